#pragma once

// Shared helpers of the diffuser and reverb tests: modules made ready at a rate, stereo steps,
// and the block processor's drain of the command ring.

#include "ProcessorHarness.h"

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <cmath>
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

} // namespace nimbrel::test::reverb
