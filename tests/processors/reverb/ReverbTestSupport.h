#pragma once

// Shared helpers of the diffuser and reverb tests: modules made ready at a rate, stereo steps,
// and the block processor's drain of the command ring.

#include "ProcessorHarness.h"

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace nimbrel::test::reverb
{

namespace lw = Quorvane::Loomwork;

inline void useRate (lw::Graph& graph, float rateHz)
{
    graph.async = false;
    graph.sampleRate = rateHz;
    graph.context->storeSampleRate (rateHz);
}

// A module of the given class on `graph` (at `rateHz`), declared and prepared as a plan build
// leaves it.
template <typename Module>
std::shared_ptr<Module> makeReady (lw::Graph& graph, float rateHz = 48000.0f)
{
    useRate (graph, rateHz);
    return makeModule<Module> (graph);
}

// One stereo step; returns (out1, out2).
inline std::pair<float, float> runStereo (lw::NodeProcessor& module, float left, float right)
{
    runSample (module, { left, right });
    return { module.readAudioOutput (0), module.readAudioOutput (1) };
}

// The start of a block as the plug-in runs it: every queued command whose node is `module` runs
// against it; the others are dropped, as for nodes that are not in the running plan. Returns the
// number of commands that ran.
inline int drainCommands (lw::Graph& graph, lw::NodeProcessor* module)
{
    int ran = 0;
    while (graph.popAudioThreadCommand ([&] (const lw::AudioThreadCommand& command)
    {
        if (module != nullptr && command.nodeId == module->id && command.apply)
        {
            command.apply (*module);
            ++ran;
        }
    }))
    {
    }
    graph.releaseSpentAudioThreadCommands();
    return ran;
}

// The outputs for an impulse followed by silence.
inline std::vector<float> impulseResponse (lw::NodeProcessor& module, int samples)
{
    std::vector<float> out;
    out.reserve (static_cast<std::size_t> (samples));
    for (int n = 0; n < samples; ++n)
        out.push_back (runSample (module, { n == 0 ? 1.0f : 0.0f }));
    return out;
}

// A decaying tone for 3000 samples, then silence to `samples`, with a NaN, an infinity and two
// values near the float limit early on.
inline std::vector<float> awkwardDiffuserInput (int samples)
{
    std::vector<float> input;
    for (int i = 0; i < samples; ++i)
        input.push_back (i < 3000 ? std::sin (0.37f * static_cast<float> (i)) * std::exp (-0.001f * static_cast<float> (i)) : 0.0f);
    input[57] = std::numeric_limits<float>::quiet_NaN();
    input[130] = std::numeric_limits<float>::infinity();
    input[200] = 3.0e38f;
    input[201] = -3.0e38f;
    return input;
}

// Runs `input` through `bySpan` in spans of uneven lengths (1 to 256) and through `bySample` one
// sample at a time, and asserts the same bits for every sample. `betweenSpans (step)` runs
// before each span (settings changes, applied to both modules alike).
template <typename Module>
void expectSpansGiveSampleSteps (Module& bySpan, Module& bySample, const std::vector<float>& input,
                                 const std::function<void (std::size_t)>& betweenSpans = {})
{
    static constexpr std::uint32_t lengths[] { 1, 64, 13, 256, 3, 64, 255, 64, 100 };
    std::size_t position = 0;
    for (std::size_t step = 0; position < input.size(); ++step)
    {
        if (betweenSpans)
            betweenSpans (step);

        const auto length = static_cast<std::uint32_t> (std::min<std::size_t> (lengths[step % std::size (lengths)], input.size() - position));
        std::vector<float> output (length, -3.0f);
        const float* inputs[] = { input.data() + position };
        float* outputs[] = { output.data() };
        static_cast<lw::PlanStepTraits&> (bySpan).processAudioSpan ({ inputs, 1, outputs, 1, length });

        for (std::uint32_t s = 0; s < length; ++s)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (runSample (bySample, { input[position + s] })))
                << "sample " << position + s << ": " << output[s];
        position += length;
    }
}

} // namespace nimbrel::test::reverb
