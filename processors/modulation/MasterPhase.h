#pragma once

#include "engine/NodeProcessor.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Phase offsets are set in degrees; phases run over 0..1.
inline constexpr float degreesPerCycle = 360.0f;

// The master phase of the synchronized and multi LFOs: it moves by rate / tick rate per control
// tick, and a rising "trig" edge brings it back to the cycle start, either at once or by gliding
// there over a share of one period (the trigger slew), taking the shorter way round.
//
// The fields belong to the audio thread's tick; they are relaxed atomics so that a clone on the
// message thread may copy them while the tick runs.
class MasterPhase
{
public:
    static constexpr float triggerThreshold = 0.5f;

    // One master-mode tick. `hasTrigger` tells whether the module has a "trig" input at all;
    // `slewPercent` is the slew in percent of one period.
    void advance (float rateHz, float ticksPerSecond, bool hasTrigger, float trigger, float slewPercent) noexcept;

    // Cancels a running slew (a slave follows its master and never glides).
    void stopSlew() noexcept;

    void clear() noexcept;
    void copyFrom (const MasterPhase& source) noexcept;

    RelaxedAtomic<float> phase { 0.0f };          // cycles, in [0, 1)
    RelaxedAtomic<float> lastTrigger { 0.0f };    // "trig" at the previous tick
    RelaxedAtomic<std::int32_t> slewTicksLeft { 0 };
    RelaxedAtomic<float> slewStep { 0.0f };       // cycles added per tick while a slew runs

private:
    // Audio thread only (the tick): rate / tick rate, worked out again only when either moves
    // (compared bit for bit, so the step is the very quotient a fresh division gives). Starts
    // unset; a clone works its own out.
    [[nodiscard]] float stepPerTick (float rateHz, float ticksPerSecond) noexcept;

    std::uint32_t stepRateBits = 0, stepTickRateBits = 0;
    float step = 0.0f;
    bool hasStep = false;
};

//==============================================================================
// The settings that go with a master phase: Master or Slave mode, the trigger slew and the
// phase offset of the output, with their parameters "trigslew", "mode" and "phase". Written by
// parameter handlers as atomic words, read by the tick.
class MasterSettings
{
public:
    static constexpr float maximumSlewPercent = 1000.0f;
    static constexpr float maximumOffsetDegrees = 180.0f;

    // Declares "trigslew", "mode" (with the option type `modeTypeName`) and "phase", in that
    // order, with the current settings as defaults.
    void declareParameters (Loomwork::NodeProcessor& module, const std::string& modeTypeName);

    // Applies a change of one of the three parameters; false for any other parameter.
    bool apply (const Loomwork::Parameter* parameter) noexcept;

    // Clone, before the copy declares its parameters.
    void copyFrom (const MasterSettings& source) noexcept;

    RelaxedAtomic<bool> slave { false };
    RelaxedAtomic<float> phaseOffsetDegrees { 0.0f };   // -180..180
    RelaxedAtomic<float> triggerSlewPercent { 0.0f };   // 0..1000

private:
    const Loomwork::Parameter* triggerSlewParameter = nullptr;
    const Loomwork::Parameter* modeParameter = nullptr;
    const Loomwork::Parameter* phaseParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
