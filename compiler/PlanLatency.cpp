#include "compiler/PlanLatency.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

std::uint32_t planLatencySamples (const CompiledPlan& plan)
{
    // `sampleOrder` runs every module after the sources of its forward cables, so one walk in it
    // carries each chain's latency along.
    constexpr auto largest = static_cast<std::uint64_t> (std::numeric_limits<std::uint32_t>::max());
    std::vector<std::uint64_t> arriving (plan.nodes.size(), 0);
    for (const auto index : plan.sampleOrder)
    {
        if (index >= plan.nodes.size())
            continue;
        const auto& node = plan.nodes[index];
        const auto leaving = std::min (largest, arriving[index] + node.module->processingLatency());
        for (const auto edgeIndex : node.sampleEdgesOut)
        {
            if (edgeIndex >= plan.sampleEdges.size())
                continue;
            const auto& edge = plan.sampleEdges[edgeIndex];
            if (! edge.isFeedback && edge.targetNode < arriving.size())
                arriving[edge.targetNode] = std::max (arriving[edge.targetNode], leaving);
        }
    }

    std::uint64_t latency = 0;
    for (const auto output : plan.audioOutputNodes)
        if (output < plan.nodes.size())
            latency = std::max (latency, std::min (largest, arriving[output] + plan.nodes[output].module->processingLatency()));
    return static_cast<std::uint32_t> (latency);
}

} // namespace Quorvane::Nimbrel::Compiler
