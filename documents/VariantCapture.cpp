/*
 * Copies parameter values between a live graph and the scopes variants are stored in: one entry
 * per module, with a submodule's inner graph held in that entry's nested scope.
 * isParameterCapturedByVariant decides what a capture keeps and storedParameterValue gives its
 * stored form; captureModuleState and captureGraphScope call each other to descend through
 * submodules. The refresh, fold and sync functions then match existing entries to live modules and
 * update them in place. The last group walks from the root scope to that of one inner graph and
 * edits entries there. Loops run over node snapshots, so the graph mutex is free when a cable test
 * needs it.
 */
#include "documents/VariantCapture.h"

#include "documents/ParameterState.h"
#include "documents/VariantSet.h"
#include "engine/ParameterSets.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::Parameter;
using Loomwork::ParameterType;
using Loomwork::Uuid;

namespace
{
    // The lock lasts for this one scan of the edges, so the caller must not already hold the graph
    // mutex.
    bool isPinCabledTo (Graph& graph, const Uuid& nodeId, const Uuid& pinId)
    {
        const std::lock_guard lock (graph.mutex);
        return std::any_of (graph.edges.begin(), graph.edges.end(), [&] (const auto& entry)
                            { return entry.second.toNode == nodeId && entry.second.toPin == pinId; });
    }

    // The entry for a live node: by identity, else by its non-empty name.
    template <typename Scope>
    auto* findEntryFor (Scope& scope, const NodeProcessor& node)
    {
        using Entry = std::remove_reference_t<decltype (scope.modules.front())>;
        // Entry is const when the scope is const, which lets captureGraphScopeForNodes search its
        // read-only previous scope with the same code.
        Entry* byName = nullptr;

        for (auto& entry : scope.modules)
        {
            // An identity match ends the search at once, even after a name match. With entries A
            // "Osc" and B "Osc", node B remembers the first by name but returns the second.
            if (entry.nodeId == node.id)
                return &entry;

            // Only the first entry of that name is remembered, and unnamed nodes never match this
            // way.
            if (byName == nullptr && ! node.name.empty() && entry.nodeName.toStdString() == node.name)
                byName = &entry;
        }

        return byName;
    }

    // As `findEntryFor`, and an entry found by name is re-bound to the node.
    VariantModuleState* matchEntry (VariantScopeState& scope, const NodeProcessor& node)
    {
        auto* entry = findEntryFor (scope, node);

        if (entry != nullptr)
        {
            // Entries read from JSON have a name but no identity. Binding them here lets later
            // lookups by identity find them, and an entry found by identity picks up a renamed
            // module's new name.
            entry->nodeId = node.id;
            entry->nodeName = juce::String (node.name);
        }

        return entry;
    }

    Processors::SubmoduleProcessor* asSubmodule (const std::shared_ptr<NodeProcessor>& node)
    {
        return dynamic_cast<Processors::SubmoduleProcessor*> (node.get());
    }

    // Accepts the same parameters as a Base capture does. Cables are left to
    // foldLiveValuesIntoBase, which tests them against a set it collects once per graph.
    bool isFoldable (NodeProcessor& node, const std::string& key, const Parameter& parameter)
    {
        if (! parameter.saveable || node.isHiddenParameter (key)
            || node.isStructuralParameter (const_cast<Parameter*> (&parameter)))
            return false;

        if (dynamic_cast<Processors::IHostAutomationSource*> (&node) != nullptr)
            return key == "value";

        return true;
    }

    // Compares in the type of the parameter, not of the stored var, so a number that came back in
    // another numeric type can still count as equal.
    bool storedValueEquals (const Parameter& parameter, const juce::var& stored)
    {
        switch (parameter.type)
        {
            case ParameterType::floatValue:
            {
                const auto live = static_cast<double> (parameter.value);
                const auto saved = static_cast<double> (stored);
                // The tolerance grows with the larger magnitude but never drops below 1e-6. Live
                // 1000 against saved 1000.0005 gives a limit near 0.001, so they are equal; near
                // zero the floor of 1.0 makes it an absolute 1e-6.
                const auto limit = 1.0e-6 * std::max ({ 1.0, std::abs (live), std::abs (saved) });
                return std::abs (live - saved) <= limit;
            }
            case ParameterType::integerValue:
            case ParameterType::choiceValue:
                return varToInt32 (stored) == parameter.intValue;
            case ParameterType::toggleValue:
                return static_cast<bool> (stored) == parameter.boolValue;
            case ParameterType::textValue:
                return stored.toString().toStdString() == parameter.textValue;
        }

        // Reached only for a type outside the cases above, for which storedParameterValue gives a
        // void var; the two must stay in step.
        return stored.isVoid();
    }
} // namespace

bool isParameterCapturedByVariant (NodeProcessor& node, const std::string& key, const Parameter& parameter,
                                   CaptureTarget target)
{
    if (! parameter.saveable || node.isHiddenParameter (key))
        return false;

    // Tested for variants only, so the base still records modules that cannot be deleted.
    if (target == CaptureTarget::Variant && ! node.isDeletable())
        return false;

    // isStructuralParameter takes a non-const pointer, hence the cast.
    if (node.isStructuralParameter (const_cast<Parameter*> (&parameter)))
        return false;

    // Decides before the target and cable tests, so for these sources "value" is kept whether or
    // not its pin has a cable, and every other key is refused.
    if (dynamic_cast<Processors::IHostAutomationSource*> (&node) != nullptr)
        return key == "value";

    // The base keeps cabled parameters too; the cable test below concerns variants alone.
    if (target == CaptureTarget::Base)
        return true;

    // Without an owner graph or a pin there is no cable to look for, so the parameter counts as
    // free.
    if (node.ownerGraph == nullptr || parameter.pinId.is_nil())
        return true;

    return ! isPinCabledTo (*node.ownerGraph, node.id, parameter.pinId);
}

juce::var storedParameterValue (const Parameter& parameter)
{
    // The var type chosen here is the one storedValueEquals converts back to, so a change to one
    // switch needs the same change in the other.
    switch (parameter.type)
    {
        case ParameterType::floatValue: return static_cast<double> (parameter.value);
        case ParameterType::integerValue:
        case ParameterType::choiceValue: return parameter.intValue.load();
        case ParameterType::toggleValue: return parameter.boolValue.load();
        case ParameterType::textValue: return juce::String (parameter.textValue);
    }

    return {};
}

VariantModuleState captureModuleState (const std::shared_ptr<NodeProcessor>& node, CaptureTarget target, bool includeNested)
{
    VariantModuleState entry;

    // A null node yields an empty entry, which callers recognise with isEmpty and leave out.
    if (node == nullptr)
        return entry;

    entry.nodeId = node->id;
    entry.nodeName = juce::String (node->name);

    // Each key is tested on its own, and for a variant that can mean one edge scan per parameter.
    for (const auto& [key, parameter] : node->parameters)
        if (isParameterCapturedByVariant (*node, key, parameter, target))
            entry.values[key] = storedParameterValue (parameter);

    // An inner graph that yields nothing leaves `nested` null instead of attaching an empty scope.
    // With includeNested false the capture stops at this module's own parameters.
    if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()); includeNested && submodule != nullptr)
        if (auto nested = captureGraphScope (submodule->innerGraph(), target, true); ! nested.isEmpty())
            entry.nested = std::make_shared<VariantScopeState> (std::move (nested));

    return entry;
}

VariantScopeState captureGraphScope (Graph& graph, CaptureTarget target, bool includeNested)
{
    VariantScopeState scope;

    // The snapshot holds shared pointers, so the modules stay alive through the loop although the
    // graph is not locked.
    for (const auto& node : Loomwork::snapshotProcessors (graph))
        if (auto entry = captureModuleState (node, target, includeNested); ! entry.isEmpty())
            scope.modules.push_back (std::move (entry));

    return scope;
}

void refreshScopeFromGraph (VariantScopeState& scope, Graph& graph, CaptureTarget target)
{
    for (auto& entry : scope.modules)
    {
        // An entry whose module is not found in the graph keeps its stored values untouched.
        const auto node = Loomwork::findScopeEntryModule (graph, entry);
        if (node == nullptr)
            continue;

        entry.nodeId = node->id;
        entry.nodeName = juce::String (node->name);

        // The loop header has no increment: erase already returns the next element, and only the
        // path that keeps a value advances by hand.
        for (auto stored = entry.values.begin(); stored != entry.values.end();)
        {
            const auto parameter = node->parameters.find (stored->first);

            if (parameter == node->parameters.end()
                || ! isParameterCapturedByVariant (*node, stored->first, parameter->second, target))
            {
                // Drops a value that no longer qualifies, such as a variant's parameter that has
                // gained a cable since it was stored.
                stored = entry.values.erase (stored);
                continue;
            }

            stored->second = storedParameterValue (parameter->second);
            ++stored;
        }

        // Descends only where a nested scope is already stored, so the refresh adds no inner
        // modules either.
        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()); entry.nested != nullptr && submodule != nullptr)
            refreshScopeFromGraph (*entry.nested, submodule->innerGraph(), target);
    }

    // Erasing values can leave entries with nothing in them, so the prune follows once the loop
    // over the modules has ended.
    pruneVariantScope (scope);
}

bool foldLiveValuesIntoBase (VariantScopeState& base, Graph& graph, const VariantScopeState* variant)
{
    // Collected once per graph, so the loops below need no edge scan for each parameter.
    const auto cabledPins = Loomwork::collectCableTargetPinIds (graph);
    bool changed = false;

    for (const auto& node : Loomwork::snapshotProcessors (graph))
    {
        // Re-binding an entry does not by itself count as a change. The pointer aims into
        // base.modules, so it must not be used after the push_back below, which may move the
        // elements.
        auto* entry = matchEntry (base, *node);

        if (entry == nullptr)
        {
            // The base holds nothing for this module yet, so it is captured whole; the variant and
            // cable tests below apply to modules that already have an entry.
            if (auto captured = captureModuleState (node, CaptureTarget::Base, true); ! captured.isEmpty())
            {
                base.modules.push_back (std::move (captured));
                changed = true;
            }
            continue;
        }

        for (const auto& [key, parameter] : node->parameters)
        {
            if (! isFoldable (*node, key, parameter))
                continue;
            // While a variant holds this parameter, the live value belongs to the variant, and
            // folding it would overwrite the base's own value.
            if (variant != nullptr && findScopeValue (*variant, node->id, key).has_value())
                continue;
            if (! parameter.pinId.is_nil() && cabledPins.contains (parameter.pinId))
                continue;

            const auto stored = entry->values.find (key);
            // A key the base lacks is added. One within tolerance is left as stored, so rounding
            // noise does not report a change.
            if (stored == entry->values.end() || ! storedValueEquals (parameter, stored->second))
            {
                entry->values[key] = storedParameterValue (parameter);
                changed = true;
            }
        }

        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (node.get()))
        {
            // Gives the recursion a scope to fold into. If nothing lands there, `changed` stays as
            // it was.
            if (entry->nested == nullptr)
                entry->nested = std::make_shared<VariantScopeState>();

            // The operator |= evaluates its right side every time, where || would skip the inner
            // fold once something had changed. The variant is passed down whole, so its lookup
            // starts from the same scope at every depth.
            changed |= foldLiveValuesIntoBase (*entry->nested, submodule->innerGraph(), variant);
        }
    }

    pruneVariantScope (base);
    return changed;
}

VariantScopeState captureGraphScopeForNodes (const VariantScopeState& previous, Graph& graph,
                                             const std::unordered_set<Uuid>& members)
{
    VariantScopeState scope;

    for (const auto& node : Loomwork::snapshotProcessors (graph))
    {
        // The previous scope is only read. The new entry takes its identity and name from the live
        // node, so the result is bound to the graph even where the old one matched by name.
        const auto* old = findEntryFor (previous, *node);

        VariantModuleState entry;
        entry.nodeId = node->id;
        entry.nodeName = juce::String (node->name);

        if (members.contains (node->id))
        {
            // Stored values win over live ones for a member that had some; an old entry without
            // values counts as new. Nested capture is off because the inner modules are tested for
            // membership one by one below.
            if (old != nullptr && ! old->values.empty())
                entry.values = old->values;
            else
                entry.values = captureModuleState (node, CaptureTarget::Variant, false).values;
        }

        // Runs for non-members too, so a member deep inside keeps its place under a submodule
        // entry that holds no values of its own.
        if (auto* submodule = asSubmodule (node))
        {
            const VariantScopeState none;
            // With no earlier nested scope an empty one stands in, so inner members count as new
            // and are captured live.
            const auto& oldNested = old != nullptr && old->nested != nullptr ? *old->nested : none;

            if (auto nested = captureGraphScopeForNodes (oldNested, submodule->innerGraph(), members); ! nested.isEmpty())
                entry.nested = std::make_shared<VariantScopeState> (std::move (nested));
        }

        if (! entry.isEmpty())
            scope.modules.push_back (std::move (entry));
    }

    pruneVariantScope (scope);
    return scope;
}

void syncScopeWithGraph (VariantScopeState& scope, Graph& graph, CaptureTarget target)
{
    for (const auto& node : Loomwork::snapshotProcessors (graph))
    {
        // An existing entry is re-bound but gains no keys, even if the module now has parameters
        // it does not list.
        auto* entry = matchEntry (scope, *node);

        if (entry == nullptr)
        {
            if (auto captured = captureModuleState (node, target, true); ! captured.isEmpty())
                scope.modules.push_back (std::move (captured));
            continue;
        }

        if (auto* submodule = asSubmodule (node))
        {
            // A submodule entry may have had no nested scope so far; one is made so that its inner
            // modules can be added.
            if (entry->nested == nullptr)
                entry->nested = std::make_shared<VariantScopeState>();

            syncScopeWithGraph (*entry->nested, submodule->innerGraph(), target);
        }
    }

    pruneVariantScope (scope);
}

void upsertModuleState (VariantScopeState& scope, VariantModuleState&& entry)
{
    // An empty capture therefore never wipes what is already stored for the module.
    if (entry.isEmpty())
        return;

    // A nil identity says that none was stored: it names no module, so it matches by name only.
    auto sameModule = entry.nodeId.is_nil() ? scope.modules.end()
                                            : std::find_if (scope.modules.begin(), scope.modules.end(),
                                                            [&] (const auto& existing) { return existing.nodeId == entry.nodeId; });

    // Also tried when a real identity matches nothing: an entry B "Osc" replaces a stored A "Osc"
    // instead of being appended beside it.
    if (sameModule == scope.modules.end() && entry.nodeName.isNotEmpty())
        sameModule = std::find_if (scope.modules.begin(), scope.modules.end(),
                                   [&] (const auto& existing) { return existing.nodeName == entry.nodeName; });

    // The whole entry is replaced, nested scope included; values are not merged.
    if (sameModule != scope.modules.end())
        *sameModule = std::move (entry);
    else
        scope.modules.push_back (std::move (entry));
}

namespace
{
    // Follows the submodule path from `rootGraph` down to `target`. With `create`, missing
    // entries and nested scopes are made on the way; without, any gap ends the walk. With
    // `orByName`, a submodule without an entry of its identity takes the first entry of its name.
    VariantScopeState* walkToNestedScope (VariantScopeState& root, Graph& rootGraph, const Graph& target, bool create,
                                          bool orByName = false)
    {
        // Lists the submodule identities from the root graph downwards. With an empty path the
        // loop does not run and the root scope itself is the result.
        std::vector<Uuid> path;

        if (! Loomwork::graphContains (rootGraph, target, path))
            return nullptr;

        auto* scope = &root;
        auto* graph = &rootGraph;

        for (const auto& submoduleId : path)
        {
            // This shared pointer keeps the submodule alive for one round only; after that `graph`
            // relies on the parent graph still holding it.
            const auto node = Loomwork::findModuleInGraph (*graph, submoduleId);
            auto* submodule = asSubmodule (node);

            if (submodule == nullptr)
                return nullptr;

            auto entry = std::find_if (scope->modules.begin(), scope->modules.end(),
                                       [&] (const auto& candidate) { return candidate.nodeId == submoduleId; });

            // The entry found by name keeps its stored identity, unlike in matchEntry, so this
            // walk leaves the scope unchanged.
            if (entry == scope->modules.end() && orByName)
                entry = std::find_if (scope->modules.begin(), scope->modules.end(),
                                      [&] (const auto& candidate) { return candidate.nodeName.toStdString() == node->name; });

            if (entry == scope->modules.end())
            {
                if (! create)
                    return nullptr;

                VariantModuleState added;
                added.nodeId = submoduleId;
                added.nodeName = juce::String (node->name);
                scope->modules.push_back (std::move (added));
                // push_back may have moved the elements and invalidated `entry`, so it is taken
                // again from the end.
                entry = std::prev (scope->modules.end());
            }

            if (entry->nested == nullptr)
            {
                if (! create)
                    return nullptr;

                entry->nested = std::make_shared<VariantScopeState>();
            }

            // Nested scopes live behind shared pointers, so growth of a parent's module list does
            // not move the scope returned here.
            scope = entry->nested.get();
            graph = &submodule->innerGraph();
        }

        return scope;
    }
} // namespace

VariantScopeState* findNestedScope (VariantScopeState& root, Graph& rootGraph, const Graph& target)
{
    return walkToNestedScope (root, rootGraph, target, false);
}

VariantScopeState* findOrCreateNestedScope (VariantScopeState& root, Graph& rootGraph, const Graph& target)
{
    return walkToNestedScope (root, rootGraph, target, true);
}

// Suits scopes read from JSON, whose entries carry names but no identities until something binds
// them.
VariantScopeState* findNestedScopeByIdOrName (VariantScopeState& root, Graph& rootGraph, const Graph& target)
{
    return walkToNestedScope (root, rootGraph, target, false, true);
}

bool removeNodesFromScope (VariantScopeState& root, Graph& rootGraph, const Graph& target, const std::vector<Uuid>& nodeIds)
{
    auto* scope = findNestedScope (root, rootGraph, target);

    if (scope == nullptr)
        return false;

    const auto before = scope->modules.size();
    // Matches by identity alone; an entry that only shares a name with a listed module stays.
    std::erase_if (scope->modules, [&] (const auto& entry)
                   { return std::find (nodeIds.begin(), nodeIds.end(), entry.nodeId) != nodeIds.end(); });
    const bool removed = scope->modules.size() != before;

    // Starts from the root because emptying an inner scope can leave the submodule entries above
    // it empty. `removed` is worked out first, as `scope` may no longer exist afterwards.
    pruneVariantScope (root);
    return removed;
}

bool recaptureNodesInScope (VariantScopeState& root, Graph& rootGraph, Graph& target, const std::vector<Uuid>& nodeIds,
                            CaptureTarget captureTarget)
{
    // May add empty entries along the path; the prune from the root at the end deals with those
    // that received nothing.
    auto* scope = findOrCreateNestedScope (root, rootGraph, target);

    if (scope == nullptr)
        return false;

    bool captured = false;

    for (const auto& id : nodeIds)
    {
        // Looks for the module in `target`, not from the root, and skips identities it does not
        // find.
        const auto node = Loomwork::findModuleInGraph (target, id);

        if (node == nullptr)
            continue;

        if (auto entry = captureModuleState (node, captureTarget, true); ! entry.isEmpty())
        {
            upsertModuleState (*scope, std::move (entry));
            captured = true;
        }
    }

    pruneVariantScope (root);
    return captured;
}

namespace
{
    void collectIds (const VariantScopeState& scope, std::unordered_set<Uuid>& ids)
    {
        for (const auto& entry : scope.modules)
        {
            // A submodule entry that holds only a nested scope adds its inner modules but not
            // itself. The set can thus serve as the membership for captureGraphScopeForNodes
            // without making that submodule a member.
            if (! entry.values.empty() && ! entry.nodeId.is_nil())
                ids.insert (entry.nodeId);

            if (entry.nested != nullptr)
                collectIds (*entry.nested, ids);
        }
    }
} // namespace

std::unordered_set<Uuid> collectScopeModuleIds (const VariantScopeState& scope)
{
    std::unordered_set<Uuid> ids;
    collectIds (scope, ids);
    return ids;
}

} // namespace Quorvane::Nimbrel::Serialization
