#pragma once

// Drives the control-rate modulation modules one control tick at a time, as the compiled plan
// does: a new modulation cycle, the inputs delivered by slot, then `updateControlInputs`.

#include "ProcessorHarness.h"

#include <initializer_list>
#include <vector>

namespace nimbrel::test
{

// One control tick with the given modulation inputs (slot order). Returns modulation output 0.
inline float runTick (Quorvane::Loomwork::NodeProcessor& module, std::initializer_list<float> modulationInputs = {})
{
    module.beginModulationInputCycle();

    std::uint32_t slot = 0;
    for (const auto value : modulationInputs)
        module.accumulateModulationInput (slot++, value);

    module.updateControlInputs();
    return module.readModulationOutput (0);
}

inline void setChoice (Quorvane::Loomwork::NodeProcessor& module, std::string_view key, std::int32_t value)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setIntValue (value);
    module.dispatchParameterChange (parameter, Quorvane::Loomwork::ChangeOrigin::userEdit);
}

// A graph at `sampleRate` whose control ticks come every `divider` samples.
inline void setControlTiming (Quorvane::Loomwork::Graph& graph, float sampleRate, std::int32_t divider)
{
    graph.sampleRate = sampleRate;
    graph.modulationResolutionDivider = divider;
}

// What a host reports for one block: a tempo and a play state, at the timeline start in 4/4.
inline Quorvane::Loomwork::HostTransportInfo hostTransport (double bpm, bool playing)
{
    Quorvane::Loomwork::HostTransportInfo info;
    info.bpm = bpm;
    info.ppqPosition = 0.0;
    info.timeInSamples = 0;
    info.isPlaying = playing;
    info.timeSignature = std::pair<std::int32_t, std::int32_t> { 4, 4 };
    return info;
}

} // namespace nimbrel::test
