/*
 * Finds the longest processing delay, in samples, along the forward cables that lead to a plan's
 * audio output nodes. The plan is first copied into plain index lists, so the walk needs only
 * these and a function giving each module's latency.
 */
#include "compiler/PlanLatency.h"

#include <algorithm>
#include <limits>

namespace Quorvane::Nimbrel::Compiler
{

PlanLatencyChains latencyChainsOf (const CompiledPlan& plan)
{
    PlanLatencyChains chains;
    chains.nodeIds.resize (plan.nodes.size());
    for (const auto& [id, index] : plan.nodeIndex)
        if (index < chains.nodeIds.size())
            chains.nodeIds[index] = id;
    chains.sampleOrder = plan.sampleOrder;
    chains.forwardTargets.resize (plan.nodes.size());
    // Redelivered and feedback cables are not listed at their source node, so they carry no
    // latency onward.
    for (std::size_t index = 0; index < plan.nodes.size(); ++index)
        for (const auto edgeIndex : plan.nodes[index].sampleEdgesOut)
            if (edgeIndex < plan.sampleEdges.size() && ! plan.sampleEdges[edgeIndex].isFeedback)
                chains.forwardTargets[index].push_back (plan.sampleEdges[edgeIndex].targetNode);
    chains.audioOutputs = plan.audioOutputNodes;
    return chains;
}

std::uint32_t chainLatencySamples (const PlanLatencyChains& chains, const std::function<std::uint32_t (std::uint32_t)>& latencyOf)
{
    // `sampleOrder` runs every module after the sources of its forward cables, so one walk in it
    // carries each chain's latency along.
    constexpr auto largest = static_cast<std::uint64_t> (std::numeric_limits<std::uint32_t>::max());
    const auto count = chains.forwardTargets.size();
    // 64 bits hold the sum of two 32-bit values, so the clamp to the largest result happens before
    // anything can wrap.
    std::vector<std::uint64_t> arriving (count, 0);
    for (const auto index : chains.sampleOrder)
    {
        if (index >= count)
            continue;
        const auto leaving = std::min (largest, arriving[index] + latencyOf (index));
        for (const auto target : chains.forwardTargets[index])
            if (target < count)
                arriving[target] = std::max (arriving[target], leaving);
    }

    // Paths of 64 and 128 samples into an output module with a latency of 10 give 128 + 10 = 138.
    // Without audio outputs the result is 0.
    std::uint64_t latency = 0;
    for (const auto output : chains.audioOutputs)
        if (output < count)
            latency = std::max (latency, std::min (largest, arriving[output] + latencyOf (output)));
    return static_cast<std::uint32_t> (latency);
}

std::uint32_t planLatencySamples (const CompiledPlan& plan)
{
    return chainLatencySamples (latencyChainsOf (plan), [&plan] (std::uint32_t index)
                                { return plan.nodes[index].module->processingLatency(); });
}

} // namespace Quorvane::Nimbrel::Compiler
