/*
 * Puts saved cables back into a staging graph, one after another. Each saved edge has its module
 * keys resolved to modules, then its pin texts to pin ids, and then goes through validation, which
 * also inserts it. The first step that fails records one issue and drops that cable, and the rest
 * carry on. An index of the cables already present answers the duplicate and single-connection
 * checks, so it has to match the staging graph's edges throughout.
 */
#include "documents/SavedConnections.h"

#include "documents/PinStateKeys.h"
#include "engine/NodeNames.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::Uuid;

namespace
{
    SavedConnectionResult refused (std::string message)
    {
        return { false, std::move (message) };
    }

    // An unknown key and a key stored with a null module look the same to the caller: both are
    // missing.
    std::shared_ptr<NodeProcessor> findModule (const RestoredModuleMap& modules, const std::string& key)
    {
        const auto found = modules.find (key);
        return found != modules.end() ? found->second : nullptr;
    }

    // The edge itself says which naming its pin texts use. State keys go to resolvePinStateKey,
    // other texts are looked up by name, and neither falls back on the other.
    std::optional<Uuid> resolvePin (const std::shared_ptr<NodeProcessor>& module, bool inputSide, const SavedEdge& edge)
    {
        const auto& pinText = inputSide ? edge.targetPin : edge.sourcePin;

        if (edge.pinsAreStateKeys)
            return resolvePinStateKey (module.get(), inputSide, pinText);

        return Loomwork::resolvePinByName (module, inputSide, pinText);
    }

    void restoreOneEdge (Graph& staging, SavedCableIndex& cables, const RestoredModuleMap& modules, const SavedEdge& edge,
                         GraphLoadReport& report, const std::string& scope)
    {
        // Returns nothing, so `return reject (...)` records the issue and leaves restoreOneEdge in
        // one statement.
        const auto reject = [&] (GraphLoadIssueKind kind, std::string message)
        {
            report.issues.push_back ({ kind, scope, {}, edge.sourceText, edge.targetText, std::move (message) });
        };

        const auto source = findModule (modules, edge.sourceModule);
        if (source == nullptr)
            return reject (GraphLoadIssueKind::sourceModuleMissing, "The source module was not restored.");

        const auto target = findModule (modules, edge.targetModule);
        if (target == nullptr)
            return reject (GraphLoadIssueKind::targetModuleMissing, "The target module was not restored.");

        const auto sourcePin = resolvePin (source, false, edge);
        if (! sourcePin.has_value())
            return reject (GraphLoadIssueKind::sourcePinMissing, "The saved source pin no longer exists on this module.");

        const auto targetPin = resolvePin (target, true, edge);
        if (! targetPin.has_value())
            return reject (GraphLoadIssueKind::targetPinMissing, "The saved target pin no longer exists on this module.");

        // Does more than check: on success the edge is already in `staging` and in `cables`.
        auto result = validateSavedConnections (staging, cables, *sourcePin, *targetPin, edge.edgeId);
        if (! result.ok)
            return reject (GraphLoadIssueKind::connectionRejected, std::move (result.message));

        ++report.connectionsRestored;
    }
} // namespace

// Starts from the edges already in the graph, so a saved cable that repeats one of them is refused
// too.
SavedCableIndex::SavedCableIndex (const Graph& staging)
{
    for (const auto& [edgeId, edge] : staging.edges)
        add (edge.fromPin, edge.toPin);
}

bool SavedCableIndex::hasCable (const Uuid& sourcePin, const Uuid& targetPin) const
{
    return cables.contains ({ sourcePin, targetPin });
}

// The source pin is also kept on its own, so that asking whether it feeds anything needs no
// target.
void SavedCableIndex::add (const Uuid& sourcePin, const Uuid& targetPin)
{
    sourcePins.insert (sourcePin);
    cables.insert ({ sourcePin, targetPin });
}

std::size_t SavedCableIndex::PinPairHash::operator() (const std::pair<Uuid, Uuid>& pins) const noexcept
{
    const std::hash<Uuid> hash;
    // The factor makes the order count, so a pair and its reverse normally hash differently.
    return hash (pins.first) * 31u + hash (pins.second);
}

// Indexes every edge of the graph on each call. To add many cables, build one index and use the
// overload that takes it.
SavedConnectionResult validateSavedConnections (Graph& staging, Uuid sourcePin, Uuid targetPin, std::optional<Uuid> savedEdgeId)
{
    SavedCableIndex cables (staging);
    return validateSavedConnections (staging, cables, sourcePin, targetPin, savedEdgeId);
}

// `cables` must describe the edges of `staging` on entry. Edges, edge order and index are written
// only after the last check, so a refusal adds no cable to any of them.
SavedConnectionResult validateSavedConnections (Graph& staging, SavedCableIndex& cables, Uuid sourcePin, Uuid targetPin,
                                                std::optional<Uuid> savedEdgeId)
{
    const auto source = staging.pins.find (sourcePin);
    if (source == staging.pins.end())
        return refused ("The source pin is not present in the staging graph.");

    const auto target = staging.pins.find (targetPin);
    if (target == staging.pins.end())
        return refused ("The target pin is not present in the staging graph.");

    const auto sourceOwner = staging.nodes.find (source->second.node);
    // A null owner is refused like a missing one, because both owners are dereferenced below.
    if (sourceOwner == staging.nodes.end() || sourceOwner->second == nullptr)
        return refused ("The source pin owner is not present in the staging graph.");

    const auto targetOwner = staging.nodes.find (target->second.node);
    if (targetOwner == staging.nodes.end() || targetOwner->second == nullptr)
        return refused ("The target pin owner is not present in the staging graph.");

    if (! sourceOwner->second->acceptsConnection (&staging, source->second, target->second))
        return refused ("The source module rejected this connection.");

    if (! targetOwner->second->acceptsConnection (&staging, source->second, target->second))
        return refused ("The target module rejected this connection.");

    // Comes before the duplicate check, so a repeated cable from a single-connection source is
    // refused with this message, not the one about duplicates.
    if (! sourceOwner->second->allowsMultipleConnections() && cables.hasCableFrom (sourcePin))
        return refused ("The source module does not permit more than one outgoing connection.");

    // Compares the pins, not the edge ids: the same cable saved under a second id is still a
    // duplicate.
    if (cables.hasCable (sourcePin, targetPin))
        return refused ("The connection is duplicated in the saved state.");

    const auto edgeId = savedEdgeId.has_value() ? *savedEdgeId : staging.generateUuid();
    // Without this check, emplace would keep the older edge while edgeOrder received the same id
    // twice.
    if (staging.edges.contains (edgeId))
        return refused ("The saved edge UUID is duplicated.");

    staging.edges.emplace (edgeId, Graph::Edge { edgeId, source->second.node, sourcePin, target->second.node, targetPin });
    staging.edgeOrder.push_back (edgeId);
    cables.add (sourcePin, targetPin);
    return { true, {} };
}

void restoreSavedEdges (Graph& staging, const RestoredModuleMap& modules, const std::vector<SavedEdge>& edges,
                        GraphLoadReport& report, const std::string& scope)
{
    // Clamped before the cast, since the report counts in 32 bits. Each declared edge then adds
    // either one restored connection or one issue.
    report.connectionsDeclared += static_cast<std::int32_t> (std::min<std::size_t> (edges.size(), INT32_MAX));

    // Shared by the whole run, so each accepted cable is seen by the next check. Of two identical
    // edges, the first is restored and the second refused.
    SavedCableIndex cables (staging);

    // The saved order matters: when a source allows one connection, the first acceptable cable
    // gets it.
    for (const auto& edge : edges)
        restoreOneEdge (staging, cables, modules, edge, report, scope);
}

} // namespace Quorvane::Nimbrel::Serialization
