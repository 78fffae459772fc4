#include "compiler/StepPairing.h"

#include "compiler/CompiledPlan.h"
#include "engine/PlanStepTraits.h"

#include <algorithm>
#include <typeinfo>

namespace Quorvane::Nimbrel::Compiler
{

namespace
{
    const Loomwork::PlanStepTraits* pairingTraitsOf (const PlanNode& node) noexcept
    {
        return dynamic_cast<const Loomwork::PlanStepTraits*> (node.module);
    }

    // Only modules of one type are asked: a module pairs only with one of its own kind, and most
    // graphs hold many modules of which few share a type.
    bool modulesPair (const PlanNode& first, const PlanNode& second) noexcept
    {
        if (first.module == second.module || typeid (*first.module) != typeid (*second.module))
            return false;

        const auto* a = pairingTraitsOf (first);
        const auto* b = pairingTraitsOf (second);
        return a != nullptr && b != nullptr && a->pairsWith (*b) && b->pairsWith (*a);
    }

    // Every plan node that `start` reaches through forward sample edges, itself included.
    std::vector<bool> reachedFrom (const CompiledPlan& plan, std::uint32_t start)
    {
        std::vector<bool> reached (plan.nodes.size(), false);
        std::vector<std::uint32_t> pending { start };
        reached[start] = true;

        while (! pending.empty())
        {
            const auto node = pending.back();
            pending.pop_back();

            for (const auto edgeIndex : plan.nodes[node].sampleEdgesOut)
            {
                const auto target = plan.sampleEdges[edgeIndex].targetNode;
                if (target < reached.size() && ! reached[target])
                {
                    reached[target] = true;
                    pending.push_back (target);
                }
            }
        }

        return reached;
    }
} // namespace

std::vector<std::uint32_t> pairLikeSteps (CompiledPlan& plan)
{
    std::vector<std::uint32_t> pairs;
    auto& order = plan.sampleOrder;

    // Only modules that pair with some other one are looked at again.
    std::vector<bool> candidate (plan.nodes.size(), false);
    std::size_t candidates = 0;
    for (const auto index : order)
        for (const auto other : order)
            if (other != index && modulesPair (plan.nodes[index], plan.nodes[other]))
            {
                candidate[index] = true;
                ++candidates;
                break;
            }

    if (candidates < 2)
        return pairs;

    std::vector<bool> paired (plan.nodes.size(), false);
    for (std::size_t first = 0; first + 1 < order.size();)
    {
        const auto a = order[first];
        if (! candidate[a] || paired[a])
        {
            ++first;
            continue;
        }

        // The nearest later partner it does not reach; a pair already made stays whole, so the
        // search ends there.
        const auto reached = reachedFrom (plan, a);
        auto second = first + 1;
        for (; second < order.size() && ! paired[order[second]]; ++second)
        {
            const auto b = order[second];
            if (candidate[b] && ! reached[b] && modulesPair (plan.nodes[a], plan.nodes[b]))
                break;
        }

        if (second == order.size() || paired[order[second]])
        {
            ++first;
            continue;
        }

        // Between the two: what the first reaches goes after the second, the rest before the
        // first. Those now before it are looked at next, as they were after it before.
        std::vector<std::uint32_t> before, after;
        for (auto i = first + 1; i < second; ++i)
            (reached[order[i]] ? after : before).push_back (order[i]);

        const auto b = order[second];
        auto at = std::copy (before.begin(), before.end(), order.begin() + static_cast<std::ptrdiff_t> (first));
        *at++ = a;
        *at++ = b;
        std::copy (after.begin(), after.end(), at);

        paired[a] = paired[b] = true;
        pairs.push_back (static_cast<std::uint32_t> (first + before.size()));
    }

    std::sort (pairs.begin(), pairs.end());
    return pairs;
}

} // namespace Quorvane::Nimbrel::Compiler
