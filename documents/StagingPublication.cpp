/*
 * Moves a finished staging graph into the destination and checks that its cables survived the
 * move. The caller collects connection keys from the staging graph first, publishes, then passes
 * those keys to the verification, which collects them again from the destination and compares the
 * two sets. Each function takes the graph mutexes itself, so callers must not already hold them.
 */
#include "documents/StagingPublication.h"

#include "documents/PinEndpointTokens.h"
#include "engine/NodeProcessor.h"

#include <mutex>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::NodeProcessor;

void publishStagingGraph (Loomwork::Graph& staging, Loomwork::Graph& destination)
{
    decltype (destination.nodes) oldNodes;
    decltype (destination.pins) oldPins;
    decltype (destination.edges) oldEdges;
    decltype (destination.edgeOrder) oldEdgeOrder;

    {
        std::unique_lock destinationLock (destination.mutex, std::defer_lock);
        std::unique_lock stagingLock (staging.mutex, std::defer_lock);
        // `std::lock` takes both mutexes without deadlock whatever order another thread uses. The
        // two graphs must be different objects, or one mutex would be locked twice.
        std::lock (destinationLock, stagingLock);

        // Replaced modules may outlive the old map through other shared pointers, so they are
        // marked detached before the map is moved away.
        for (auto& [id, node] : destination.nodes)
            if (node != nullptr)
                node->attached = false;

        oldNodes = std::move (destination.nodes);
        oldPins = std::move (destination.pins);
        oldEdges = std::move (destination.edges);
        oldEdgeOrder = std::move (destination.edgeOrder);

        destination.async = staging.async;
        destination.nodes = std::move (staging.nodes);
        destination.nodeOrder = std::move (staging.nodeOrder);
        destination.pins = std::move (staging.pins);
        destination.edges = std::move (staging.edges);
        destination.edgeOrder = std::move (staging.edgeOrder);
        // A moved-from container is only promised to be valid, not empty; clearing makes the
        // staging graph empty for certain.
        staging.nodes.clear();
        staging.nodeOrder.clear();
        staging.pins.clear();
        staging.edges.clear();
        staging.edgeOrder.clear();

        for (auto& [id, node] : destination.nodes)
        {
            if (node == nullptr)
                continue;

            node->attached = true;

            // Repoints the module at its new graph, since the staging graph may be destroyed soon
            // after publication.
            if (auto processor = std::dynamic_pointer_cast<NodeProcessor> (node))
                processor->setOwnerGraph (&destination);
        }
    }

    // Outside the locks: a processor whose last owner was the old node map dies here.
    oldEdgeOrder.clear();
    oldEdges.clear();
    oldPins.clear();
    oldNodes.clear();
}

ConnectionKeyMap collectConnectionKeys (Loomwork::Graph& graph)
{
    ConnectionKeyMap keys;
    const std::lock_guard lock (graph.mutex);

    for (const auto& [edgeId, edge] : graph.edges)
    {
        const auto from = graph.nodes.find (edge.fromNode);
        const auto to = graph.nodes.find (edge.toNode);

        // A cable with a missing end module, or one whose pins yield no token, gets no key and so
        // plays no part in the comparison.
        if (from == graph.nodes.end() || to == graph.nodes.end())
            continue;

        const auto* source = dynamic_cast<const NodeProcessor*> (from->second.get());
        const auto* target = dynamic_cast<const NodeProcessor*> (to->second.get());

        if (source == nullptr || target == nullptr)
            continue;

        const auto sourceToken = pinEndpointToken (*source, false, edge.fromPin);
        const auto targetToken = pinEndpointToken (*target, true, edge.toPin);

        if (sourceToken.empty() || targetToken.empty())
            continue;

        // The key uses module ids, so two modules with the same name stay distinct, while the
        // stored texts use names for messages. Cables that share both endpoints collapse into one
        // entry, so verification compares distinct connections rather than numbers of cables.
        auto key = uuids::to_string (source->id) + "." + sourceToken + "\n" + uuids::to_string (target->id) + "." + targetToken;
        keys.try_emplace (std::move (key), source->name + "." + sourceToken, target->name + "." + targetToken);
    }

    return keys;
}

void verifyPublishedConnections (const ConnectionKeyMap& before, Loomwork::Graph& destination,
                                 GraphLoadReport& report, const std::string& scope)
{
    const auto after = collectConnectionKeys (destination);

    // With A and B before and B and C after, A is reported and lowers the restored count, while C
    // is reported by the second loop and leaves the count alone. Either issue keeps the load from
    // being marked complete.
    for (const auto& [key, texts] : before)
    {
        if (after.contains (key))
            continue;

        report.issues.push_back ({ GraphLoadIssueKind::connectionRejected, scope, {}, texts.first, texts.second,
                                   "The connection existed in the staging graph but was absent after publication." });

        if (report.connectionsRestored > 0)
            --report.connectionsRestored;
    }

    for (const auto& [key, texts] : after)
        if (! before.contains (key))
            report.issues.push_back ({ GraphLoadIssueKind::connectionRejected, scope, {}, texts.first, texts.second,
                                       "An unexpected connection appeared while publishing the staging graph." });
}

} // namespace Quorvane::Nimbrel::Serialization
