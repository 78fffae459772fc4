#pragma once

#include <cstdint>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

struct CompiledPlan;

// A step's part in a pair of like modules run side by side.
enum class PairRole : std::uint8_t
{
    none,
    runsPair,    // runs its module and the next step's together
    ranInPair    // its module ran in the step before: only its deliveries and meters are left
};

// Compiler thread, once `sampleOrder` and the forward sample edges of the plan nodes are final.
//
// Some modules spend their sample on one long dependent chain of arithmetic (an iterative solver),
// so the core mostly waits on latency; two such modules run side by side
// (`Loomwork::PlanStepTraits::processSamplePair`) let it overlap the two chains. This finds the
// pairs: two modules that pair with each other, where neither reaches the other through forward
// sample edges (feedback edges carry last sample's values, so they order nothing within the
// sample). Walking the order from the start, each unpaired module takes the nearest later one it
// pairs with. The two are brought next to each other: the modules between them that the first
// one reaches move after the second, keeping their order, and the others stay before the first.
// No module then runs before one it reads from in the same sample, so every sample computes what
// it did. Returns the positions in the new `sampleOrder` whose module runs with the next one.
[[nodiscard]] std::vector<std::uint32_t> pairLikeSteps (CompiledPlan& plan);

} // namespace Quorvane::Nimbrel::Compiler
