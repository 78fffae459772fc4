#pragma once

#include "compiler/CompiledPlan.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

// The samples by which the plan's output lags its input: along every chain of cables from an
// audio input to an audio output, the latency its modules report, added up; the longest chain
// counts. Feedback cables start no chain (their delay is the loop's own). Compiler thread.
[[nodiscard]] std::uint32_t planLatencySamples (const CompiledPlan& plan);

// A plan's chains without its modules: kept by the compiler so that a module whose reported
// latency changed alone (a Pd module taking another block) needs no new plan for the host to be
// told, as a build silences the output while it runs.
struct PlanLatencyChains
{
    std::vector<Uuid> nodeIds;                              // by plan index
    std::vector<std::uint32_t> sampleOrder;                 // the plan's
    std::vector<std::vector<std::uint32_t>> forwardTargets; // by plan index: the nodes its forward cables reach
    std::vector<std::uint32_t> audioOutputs;                // the plan's audio output nodes
};

[[nodiscard]] PlanLatencyChains latencyChainsOf (const CompiledPlan& plan);

// The longest chain, each node lagging by `latencyOf (plan index)`.
[[nodiscard]] std::uint32_t chainLatencySamples (const PlanLatencyChains& chains,
                                                 const std::function<std::uint32_t (std::uint32_t)>& latencyOf);

} // namespace Quorvane::Nimbrel::Compiler
