/*
 * Turns a graph, and the graphs inside its submodules, into one JSON object tree. writeGraphState
 * writes nodes, cables and descriptors under the graph's mutex, so the three arrays describe the
 * same moment. Submodules met on the way are only noted; once the mutex is released,
 * writeGraphState calls itself for each inner graph and puts the result into the node entry made
 * earlier. Whatever cannot be named or found is left out without a message.
 */
#include "documents/GraphStateJsonWriter.h"

#include "documents/JsonText.h"
#include "documents/NodeParameterJson.h"
#include "documents/PinEndpointTokens.h"
#include "documents/Utf8Text.h"
#include "documents/ValueTreeJson.h"
#include "engine/NestedGraphs.h"
#include "engine/NodeProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;

namespace
{
    // A submodule met while one level was written under its graph's lock: its own graph is
    // written into `entry` once that lock is released, so that a write holds one graph lock at a
    // time however deep the patch nests (a lock per level held at once is a lock order of its
    // own, and more locks than a thread checker follows).
    struct PendingSubgraph
    {
        std::shared_ptr<Graph::Node> keptAlive;   // the submodule, should it leave its graph meanwhile
        Processors::SubmoduleProcessor* submodule = nullptr;
        juce::DynamicObject::Ptr entry;
    };

    // The returned var and `object` share one reference-counted object. Properties set through
    // `object` later therefore still show up in a var that has already been stored in an array,
    // which the late "subgraph" property relies on.
    juce::var makeObject (juce::DynamicObject::Ptr& object)
    {
        object = new juce::DynamicObject();
        return juce::var (object.get());
    }

    // Lets the module save into a temporary tree, then splits it: properties go to "stateProps",
    // child trees to "state". A key is left out when it would be empty, so a state with two
    // properties and no children yields "stateProps" alone.
    void writeCustomState (const NodeProcessor& processor, juce::DynamicObject& entry)
    {
        const auto typeName = processor.typeName();
        // A juce::Identifier must not be empty, hence the stand-by type "node" for a module
        // without a type name.
        juce::ValueTree state { juce::Identifier (typeName.empty() ? juce::String ("node") : utf8ToJuce (typeName)) };
        processor.saveCustomState (state);

        if (state.getNumProperties() > 0)
        {
            juce::DynamicObject::Ptr properties;
            const auto propertiesVar = makeObject (properties);

            for (int i = 0; i < state.getNumProperties(); ++i)
            {
                const auto name = state.getPropertyName (i);
                properties->setProperty (name, state.getProperty (name));
            }

            entry.setProperty ("stateProps", propertiesVar);
        }

        juce::Array<juce::var> children;
        // Children of these two types never reach "state"; a state that holds nothing else gets no
        // "state" key at all.
        for (const auto& child : state)
            if (! child.hasType ("params") && ! child.hasType ("structure"))
                children.add (valueTreeToJson (child));

        if (! children.isEmpty())
            entry.setProperty ("state", children);
    }

    // The entry is complete on return except for a submodule's "subgraph": its pointer is kept in
    // `submodules` so that writeGraphState can add that property later.
    juce::var writeNodeEntry (const std::shared_ptr<Graph::Node>& node, NodeProcessor& processor,
                              const ParameterValueProvider& provider, std::vector<PendingSubgraph>& submodules)
    {
        juce::DynamicObject::Ptr entry;
        auto entryVar = makeObject (entry);

        entry->setProperty ("type", utf8ToJuce (processor.typeName()));
        entry->setProperty ("name", utf8ToJuce (processor.name));
        entry->setProperty ("muted", processor.muted);
        writeNodeParamsJson (processor, *entry, provider);
        writeCustomState (processor, *entry);

        if (auto* submodule = dynamic_cast<Processors::SubmoduleProcessor*> (&processor))
            submodules.push_back ({ node, submodule, entry });

        return entryVar;
    }

    juce::Array<juce::var> writeEdges (const Graph& graph)
    {
        juce::Array<juce::var> edges;

        // Ids in the order list that no longer have a cable are skipped, as is a cable with an end
        // that is not a known processor.
        for (const auto& edgeId : graph.edgeOrder)
        {
            const auto edge = graph.edges.find (edgeId);
            if (edge == graph.edges.end())
                continue;

            const auto* source = findProcessor (graph, edge->second.fromNode);
            const auto* target = findProcessor (graph, edge->second.toNode);
            if (source == nullptr || target == nullptr)
                continue;

            // The flag tells the target's side from the source's. An empty token means the pin
            // cannot be named, and a cable with only one named end could not be connected again,
            // so it is dropped.
            const auto sourceToken = pinEndpointToken (*source, false, edge->second.fromPin);
            const auto targetToken = pinEndpointToken (*target, true, edge->second.toPin);
            if (sourceToken.empty() || targetToken.empty())
                continue;

            juce::DynamicObject::Ptr cable;
            auto cableVar = makeObject (cable);
            // Module name, a dot, then the pin token: a module "Osc" with token "out" gives
            // "Osc.out".
            cable->setProperty ("from", utf8ToJuce (source->name + "." + sourceToken));
            cable->setProperty ("to", utf8ToJuce (target->name + "." + targetToken));
            edges.add (cableVar);
        }

        return edges;
    }

    // In node order, so that the same graph always gives the same text.
    juce::Array<juce::var> writeDescriptorArray (const Graph& graph, const NodeDescriptorMap& descriptors)
    {
        juce::Array<juce::var> written;

        for (const auto& nodeId : graph.nodeOrder)
        {
            // The map is keyed by node id, but the entry carries the module's name, because ids
            // are not part of this format.
            const auto record = descriptors.find (nodeId);
            const auto* processor = findProcessor (graph, nodeId);

            if (record == descriptors.end() || record->second == nullptr || processor == nullptr)
                continue;

            juce::ValueTree tree { "descriptor" };
            tree.setProperty ("node", utf8ToJuce (processor->name), nullptr);
            writeNodeDescriptor (*record->second, tree);
            written.add (valueTreeToJson (tree));
        }

        return written;
    }
} // namespace

juce::var writeGraphState (Graph* graph, const NodeDescriptorMap& descriptors, const GraphRateSettings& settings,
                           const ParameterValueProvider& provider)
{
    // Checked before the mutex is taken and before anything is created, so a refused graph costs
    // no partial document.
    if (graph == nullptr || Loomwork::nestedLevelsBelow (*graph) > Loomwork::maximumSubmoduleNesting)
        return {};

    juce::DynamicObject::Ptr root;
    auto rootVar = makeObject (root);
    std::vector<PendingSubgraph> submodules;

    {
        const std::scoped_lock lock (graph->mutex);

        root->setProperty ("type", "GraphState");
        root->setProperty ("async", graph->async);
        root->setProperty ("version", 1);
        root->setProperty ("settings", writeGraphSettings (settings));

        juce::Array<juce::var> nodes;
        // Stale ids and nodes that are not NodeProcessors produce no entry, so "nodes" can be
        // shorter than the order list.
        for (const auto& nodeId : graph->nodeOrder)
        {
            const auto node = graph->nodes.find (nodeId);
            if (node == graph->nodes.end())
                continue;

            if (auto* processor = dynamic_cast<NodeProcessor*> (node->second.get()))
                nodes.add (writeNodeEntry (node->second, *processor, provider, submodules));
        }

        root->setProperty ("nodes", nodes);
        root->setProperty ("edges", writeEdges (*graph));

        if (auto written = writeDescriptorArray (*graph, descriptors); ! written.isEmpty())
            root->setProperty ("descriptors", written);
    }

    // Must stay outside the block above: each call locks the inner graph's own mutex. The shared
    // pointer in each pending record keeps the raw submodule pointer valid now that the holder's
    // graph is unlocked.
    for (const auto& pending : submodules)
        pending.entry->setProperty ("subgraph", writeGraphState (&pending.submodule->innerGraph(), pending.submodule->innerDescriptors,
                                                                 pending.submodule->rateSettings, provider));

    return rootVar;
}

juce::String graphStateToText (const juce::var& document)
{
    return writeJsonText (document, true);
}

} // namespace Quorvane::Nimbrel::Serialization
