/*
 * Writes a graph and its nested submodule graphs into a ValueTree and reports how complete the
 * result is. writeGraphStateTree fills the tree under the graph's mutex with settings, nodes,
 * edges and descriptors, in that order. Submodules are noted meanwhile and written after the mutex
 * is released, each through another call of writeGraphStateTree whose counts and issues are added
 * to its holder's. Modules and cables that cannot be written are skipped with an issue, and the
 * rest is still written.
 */
#include "documents/GraphStateTreeWriter.h"

#include "documents/NodeParameterTree.h"
#include "documents/PinStateKeys.h"
#include "documents/Utf8Text.h"
#include "engine/NestedGraphs.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::Uuid;

namespace
{
    using Kind = GraphStateWriteIssueKind;

    // The dashed text form, which parseSavedUuid in the tree reader accepts.
    juce::String idText (Uuid id)
    {
        return utf8ToJuce (uuids::to_string (id));
    }

    // A single issue is enough to make the result incomplete, since `complete` requires an empty
    // issue list.
    void addIssue (GraphStateWriteResult& result, Kind kind, const std::string& scope, std::string message,
                   std::string source = {}, std::string target = {})
    {
        result.issues.push_back ({ kind, scope, std::move (source), std::move (target), std::move (message) });
    }

    // A submodule met while one level was written under its graph's lock: its own graph is
    // written into `entry` once that lock is released, so that a write holds one graph lock at a
    // time however deep the patch nests.
    struct PendingSubgraphTree
    {
        std::shared_ptr<Graph::Node> keptAlive;   // the submodule, should it leave its graph meanwhile
        Processors::SubmoduleProcessor* submodule = nullptr;
        juce::ValueTree entry;
        std::string scope;
    };

    // Writes the inner graph of one noted submodule and hangs it below the module entry as
    // "submodule-graph" / "GraphState". Must run without the holder's mutex, because the nested
    // call locks the inner graph.
    void writeSubmoduleGraphTree (const PendingSubgraphTree& pending, const ParameterValueProvider& storedValues, GraphStateWriteResult& result)
    {
        auto* submodule = pending.submodule;
        juce::ValueTree holder { "submodule-graph" };
        juce::ValueTree nested { "GraphState" };
        // A submodule without a name appears in issue scopes under its type name.
        const auto label = submodule->name.empty() ? submodule->typeName() : submodule->name;

        auto nestedResult = writeGraphStateTree (&submodule->innerGraph(), submodule->innerDescriptors, submodule->rateSettings,
                                                 nested, pending.scope + " / " + label, storedValues);

        // Counts and issues move up level by level, so the result for the root graph covers the
        // whole patch and one skipped cable deep inside makes the root incomplete.
        result.moduleCount += nestedResult.moduleCount;
        result.modulesWritten += nestedResult.modulesWritten;
        result.connectionCount += nestedResult.connectionCount;
        result.connectionsWritten += nestedResult.connectionsWritten;
        for (auto& issue : nestedResult.issues)
            result.issues.push_back (std::move (issue));

        holder.appendChild (nested, nullptr);
        // A ValueTree is a handle to shared data. `pending` is const, so a copy of the handle is
        // used; appending through it changes the entry that already sits in the "nodes" tree.
        auto entry = pending.entry;
        entry.appendChild (holder, nullptr);
    }

    // Builds one module entry. For a submodule, the entry's handle is also stored in `submodules`,
    // and its inner graph is appended later.
    juce::ValueTree writeModuleEntry (const std::shared_ptr<Graph::Node>& node, NodeProcessor& module, const std::string& scope,
                                      const ParameterValueProvider& values, std::vector<PendingSubgraphTree>& submodules)
    {
        const auto typeName = module.typeName();
        juce::ValueTree entry { juce::Identifier (typeName.empty() ? juce::String ("node") : utf8ToJuce (typeName)) };
        entry.setProperty ("id", idText (module.id), nullptr);
        entry.setProperty ("name", utf8ToJuce (module.name), nullptr);
        entry.setProperty ("muted", module.muted, nullptr);

        // All three write into the entry itself, not into separate trees. Custom state therefore
        // shares one set of property names with "id", "name" and "muted", and the reader passes
        // the whole entry to loadCustomState.
        writeStructureState (module, entry);
        writeNodeParamsTree (module, entry, values);
        module.saveCustomState (entry);

        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (&module))
            submodules.push_back ({ node, submodule, entry, scope });
        return entry;
    }

    // Under the graph's mutex: the parameters whose pins a cable of this level drives take the
    // stored value, every other the live one.
    ParameterValueProvider storedValuesForCabledPins (const Graph& graph, const ParameterValueProvider& storedValues)
    {
        // An empty provider stays empty, which spares the walk over the cables when there are no
        // stored values.
        if (! storedValues)
            return {};

        // Only the target ends count: a cable drives the pin it leads to, not the one it comes
        // from.
        std::unordered_set<Uuid> cabledPins;
        for (const auto& [edgeId, edge] : graph.edges)
            cabledPins.insert (edge.toPin);

        // The set moves into the returned function, but `storedValues` is held by reference, so
        // the function must not outlive the caller's provider. writeNodes uses it only during its
        // own run.
        return [cabledPins = std::move (cabledPins), &storedValues] (Uuid nodeId, const std::string& key,
                                                                   const Loomwork::Parameter& parameter) -> std::optional<juce::var>
        {
            // A nil pin id marks a parameter without a pin, which no cable can drive. An empty
            // result means the live value: with a cable on one of two parameters, that one takes
            // the stored value and the other is written as it stands.
            if (parameter.pinId.is_nil() || ! cabledPins.contains (parameter.pinId))
                return std::nullopt;
            return storedValues (nodeId, key, parameter);
        };
    }

    // Writes the modules in the graph's order. Needs the graph's mutex held, as it reads the node
    // map, the order and the cables.
    juce::ValueTree writeNodes (Graph& graph, GraphStateWriteResult& result, const std::string& scope,
                                const ParameterValueProvider& storedValues, std::vector<PendingSubgraphTree>& submodules)
    {
        juce::ValueTree nodes { "nodes" };
        const auto values = storedValuesForCabledPins (graph, storedValues);

        // A mismatch is reported but does not stop the writing; what the order list names is still
        // saved.
        if (graph.nodeOrder.size() != graph.nodes.size())
            addIssue (result, Kind::graphUnavailable, scope, "The graph module-order sequence does not match the live module set.");

        for (const auto& nodeId : graph.nodeOrder)
        {
            // Counted before the checks, so a skipped module shows in the numbers: five ids with
            // one stale give a moduleCount of 5 and a modulesWritten of 4.
            ++result.moduleCount;
            const auto node = graph.nodes.find (nodeId);
            const auto id = uuids::to_string (nodeId);

            if (node == graph.nodes.end())
            {
                addIssue (result, Kind::nodeNotSerializable, scope, "Module order refers to missing node " + id + ".");
                continue;
            }

            auto* module = dynamic_cast<NodeProcessor*> (node->second.get());
            if (module == nullptr)
            {
                addIssue (result, Kind::nodeNotSerializable, scope, "Node " + id + " is not a NodeProcessor.");
                continue;
            }

            nodes.appendChild (writeModuleEntry (node->second, *module, scope, values, submodules), nullptr);
            ++result.modulesWritten;
        }

        return nodes;
    }

    // Text for issue messages only. A known end reads "Filter.cutoff"; without a module name the
    // module's id stands in, and without a key the pin's id in angle brackets.
    std::string describeEndpoint (const NodeProcessor* module, Uuid moduleId, const std::string& key, Uuid pinId)
    {
        const auto moduleText = module != nullptr && ! module->name.empty() ? module->name : uuids::to_string (moduleId);
        return moduleText + "." + (key.empty() ? "<pin " + uuids::to_string (pinId) + ">" : key);
    }

    // Writes one cable, or reports the first problem found with it and writes nothing.
    void writeOneEdge (const Graph& graph, const Graph::Edge& edge, juce::ValueTree& edges, GraphStateWriteResult& result,
                       const std::string& scope)
    {
        const auto* source = findProcessor (graph, edge.fromNode);
        const auto* target = findProcessor (graph, edge.toNode);
        // Keys and texts for both ends are prepared before the checks, because every issue below
        // quotes both ends whichever one is at fault.
        const auto sourceKey = pinStateKey (source, false, edge.fromPin);
        const auto targetKey = pinStateKey (target, true, edge.toPin);
        const auto sourceText = describeEndpoint (source, edge.fromNode, sourceKey, edge.fromPin);
        const auto targetText = describeEndpoint (target, edge.toNode, targetKey, edge.toPin);
        const auto prefix = "Edge " + uuids::to_string (edge.id);

        // Missing modules are checked before missing pins, so a cable whose module is gone is
        // reported as such and not as a pin problem. A cable adds at most one issue.
        if (source == nullptr)
            return addIssue (result, Kind::sourceModuleMissing, scope,
                             prefix + " refers to source node " + uuids::to_string (edge.fromNode) + ".", sourceText, targetText);
        if (target == nullptr)
            return addIssue (result, Kind::targetModuleMissing, scope,
                             prefix + " refers to target node " + uuids::to_string (edge.toNode) + ".", sourceText, targetText);
        if (sourceKey.empty())
            return addIssue (result, Kind::sourcePinNotSerializable, scope,
                             prefix + " refers to source pin " + uuids::to_string (edge.fromPin)
                                 + ", which is absent from the source module's current output schema.",
                             sourceText, targetText);
        if (targetKey.empty())
            return addIssue (result, Kind::targetPinNotSerializable, scope,
                             prefix + " refers to target pin " + uuids::to_string (edge.toPin)
                                 + ", which is absent from the target module's current input schema.",
                             sourceText, targetText);

        juce::ValueTree entry { "edge" };
        entry.setProperty ("id", idText (edge.id), nullptr);
        // Ends are stored as module id and pin key. Renaming a module therefore does not affect
        // its saved cables, unlike in the JSON form, where ends carry names.
        entry.setProperty ("src", idText (edge.fromNode), nullptr);
        entry.setProperty ("srcPin", utf8ToJuce (sourceKey), nullptr);
        entry.setProperty ("dst", idText (edge.toNode), nullptr);
        entry.setProperty ("dstPin", utf8ToJuce (targetKey), nullptr);
        edges.appendChild (entry, nullptr);
        ++result.connectionsWritten;
    }

    // Writes the cables in the graph's order. Needs the graph's mutex held.
    juce::ValueTree writeEdges (const Graph& graph, GraphStateWriteResult& result, const std::string& scope)
    {
        juce::ValueTree edges { "edges" };

        if (graph.edgeOrder.size() != graph.edges.size())
            addIssue (result, Kind::graphUnavailable, scope, "The graph connection-order sequence does not match the live cable set.");

        // Guards against an id listed twice in the order, which would otherwise save the same
        // cable twice.
        std::unordered_set<Uuid> seen;

        for (const auto& edgeId : graph.edgeOrder)
        {
            const auto id = uuids::to_string (edgeId);

            if (! seen.insert (edgeId).second)
            {
                addIssue (result, Kind::graphUnavailable, scope, "Connection order contains duplicate edge " + id + ".");
                continue;
            }

            const auto edge = graph.edges.find (edgeId);
            if (edge == graph.edges.end())
            {
                addIssue (result, Kind::graphUnavailable, scope, "Connection order refers to missing edge " + id + ".");
                continue;
            }

            // Unlike modules, cables are counted only after the checks above. Duplicate and stale
            // ids do not enter connectionCount; their issues alone make the result incomplete.
            ++result.connectionCount;
            writeOneEdge (graph, edge->second, edges, result, scope);
        }

        return edges;
    }

    // In node order, so that the same graph always gives the same tree.
    juce::ValueTree writeDescriptorTree (const Graph& graph, const NodeDescriptorMap& descriptors)
    {
        juce::ValueTree written { "descriptors" };

        // Descriptors of modules that are no longer in the graph are skipped without an issue, so
        // they do not affect `complete`.
        for (const auto& nodeId : graph.nodeOrder)
        {
            const auto record = descriptors.find (nodeId);
            if (record == descriptors.end() || record->second == nullptr || ! graph.nodes.contains (nodeId))
                continue;

            // The module id becomes the entry's type name, and that is where the reader's
            // readDescriptors looks for it.
            juce::ValueTree entry { juce::Identifier (idText (nodeId)) };
            writeNodeDescriptor (*record->second, entry);
            written.appendChild (entry, nullptr);
        }

        return written;
    }
} // namespace

std::string nestedTooDeeplyToSaveMessage()
{
    return "The patch nests submodules more than " + std::to_string (Loomwork::maximumSubmoduleNesting)
         + " levels deep, more than can be loaded again, so it was not saved.";
}

// Fills `tree` in place and keeps its type, which the caller chooses. When the graph is null or
// nested too deeply, the tree is left untouched.
GraphStateWriteResult writeGraphStateTree (Graph* graph, const NodeDescriptorMap& descriptors, const GraphRateSettings& settings,
                                           juce::ValueTree& tree, const std::string& scope, const ParameterValueProvider& storedValues)
{
    GraphStateWriteResult result;

    if (graph == nullptr)
    {
        addIssue (result, Kind::graphUnavailable, scope, "The graph pointer is null.");
        return result;
    }

    // Before the lock and the walk, which goes down one level per submodule: a tree the readers
    // would cut is not written at all.
    if (Loomwork::nestedLevelsBelow (*graph) > Loomwork::maximumSubmoduleNesting)
    {
        addIssue (result, Kind::graphUnavailable, scope, nestedTooDeeplyToSaveMessage());
        return result;
    }

    std::vector<PendingSubgraphTree> submodules;
    {
        // Held over nodes, edges and descriptors together, so that the cables saved refer to the
        // modules saved with them.
        const std::scoped_lock lock (graph->mutex);

        // Removes what an earlier write left, so that using the same tree again does not pile up a
        // second set of collections. The null argument means no undo manager records the changes.
        tree.removeAllProperties (nullptr);
        tree.removeAllChildren (nullptr);
        tree.setProperty ("async", graph->async, nullptr);
        tree.setProperty ("version", 1, nullptr);
        tree.appendChild (writeGraphSettingsTree (settings), nullptr);
        tree.appendChild (writeNodes (*graph, result, scope, storedValues, submodules), nullptr);
        tree.appendChild (writeEdges (*graph, result, scope), nullptr);
        tree.appendChild (writeDescriptorTree (*graph, descriptors), nullptr);
    }

    // Outside the lock, so only one graph is locked at a time. The unfiltered `storedValues` is
    // passed down because each level works out its own cabled pins.
    for (const auto& pending : submodules)
        writeSubmoduleGraphTree (pending, storedValues, result);

    // Evaluated after the submodules have been added, so it speaks for every level. For example,
    // 12 of 12 modules and 9 of 10 cables written is not complete.
    result.complete = result.issues.empty() && result.modulesWritten == result.moduleCount
                   && result.connectionsWritten == result.connectionCount;
    return result;
}

} // namespace Quorvane::Nimbrel::Serialization
