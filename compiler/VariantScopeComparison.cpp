/*
 * Checks a saved variant scope against a live graph and stops at the first difference.
 * variantScopeMatchesGraph takes a snapshot of the modules, collects the pins that cables drive,
 * then finds each saved module and compares its saved values, calling itself for nested scopes.
 * The check runs from the saved state to the graph only, so live modules and parameters that the
 * scope does not list have no effect, and an empty scope matches.
 */
#include "compiler/VariantScopeComparison.h"

#include "documents/ParameterState.h"
#include "engine/NestedGraphs.h"
#include "engine/ParameterSets.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::NodeProcessor;
using Loomwork::Parameter;
using Loomwork::ParameterType;

namespace
{
    bool valueMatches (const Parameter& parameter, const juce::var& saved)
    {
        switch (parameter.type)
        {
            case ParameterType::floatValue:
            {
                const auto s = static_cast<double> (saved);
                const auto l = static_cast<double> (parameter.value);
                // The floor of 1.0 makes the tolerance absolute for small numbers: 0 and 0.0000005
                // match, while around 1000 a gap of about 0.001 passes.
                return std::abs (l - s) <= 1e-6 * std::max ({ std::abs (s), std::abs (l), 1.0 });
            }
            case ParameterType::integerValue:
            case ParameterType::choiceValue: return parameter.intValue == Serialization::varToInt32 (saved);
            case ParameterType::toggleValue: return parameter.boolValue == static_cast<bool> (saved);
            case ParameterType::textValue:   return juce::String::fromUTF8 (parameter.textValue.c_str()) == saved.toString();
        }

        return false;
    }

    std::shared_ptr<NodeProcessor> findModule (const Loomwork::VariantModuleState& state,
                                               const std::vector<std::shared_ptr<NodeProcessor>>& snapshot,
                                               const std::unordered_map<Loomwork::Uuid, std::shared_ptr<NodeProcessor>>& byId)
    {
        // An id match wins even when the saved name differs; the name search below takes the first
        // match in snapshot order.
        if (const auto found = byId.find (state.nodeId); found != byId.end())
            return found->second;

        if (state.nodeName.isEmpty())
            return nullptr;

        const auto name = state.nodeName.toStdString();
        const auto found = std::find_if (snapshot.begin(), snapshot.end(), [&] (const auto& p) { return p->name == name; });
        return found != snapshot.end() ? *found : nullptr;
    }
} // namespace

bool variantScopeMatchesGraph (const Loomwork::VariantScopeState& scope, Loomwork::Graph& graph)
{
    const auto snapshot = Loomwork::snapshotProcessors (graph);
    std::unordered_set<Loomwork::Uuid> connectedPins;
    {
        // The lock ends with this block, so it is not held while values are compared or while the
        // recursion locks an inner graph's mutex.
        const std::lock_guard lock (graph.mutex);
        for (const auto& [id, edge] : graph.edges)
            connectedPins.insert (edge.toPin);
    }

    std::unordered_map<Loomwork::Uuid, std::shared_ptr<NodeProcessor>> byId;
    for (const auto& processor : snapshot)
        byId.emplace (processor->id, processor);

    for (const auto& state : scope.modules)
    {
        const auto processor = findModule (state, snapshot, byId);

        if (processor == nullptr)
            return false;

        for (const auto& [key, saved] : state.values)
        {
            const auto* parameter = processor->findParameter (key);

            if (parameter == nullptr)
                return false;

            // A missing parameter has already failed above, so a cable excuses a different value
            // but not an unknown key.
            if (! parameter->pinId.is_nil() && connectedPins.contains (parameter->pinId))
                continue;

            if (! valueMatches (*parameter, saved))
                return false;
        }

        if (state.nested != nullptr)
        {
            auto* inner = Loomwork::innerGraphOf (*processor);

            if (inner == nullptr || ! variantScopeMatchesGraph (*state.nested, *inner))
                return false;
        }
    }

    return true;
}

} // namespace Quorvane::Nimbrel::Compiler
