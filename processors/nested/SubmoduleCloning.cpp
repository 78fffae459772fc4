// The deep copy of a submodule: its inner modules, cables and editor records under new identities.

#include "processors/nested/SubmoduleProcessor.h"

#include "engine/NodeNames.h"
#include "processors/nested/ClonedPinMatching.h"

#include <mutex>
#include <unordered_map>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::Graph;
using Loomwork::NodeProcessor;
using Loomwork::PinSide;
using Loomwork::Uuid;

namespace
{
    // Sets a flag for a scope and puts back what it held, also when the scope is left by an exception.
    class ScopedFlag
    {
    public:
        explicit ScopedFlag (bool& flagToSet) : flag (flagToSet), previous (flagToSet) { flag = true; }
        ~ScopedFlag() { flag = previous; }
        ScopedFlag (const ScopedFlag&) = delete;
        ScopedFlag& operator= (const ScopedFlag&) = delete;

    private:
        bool& flag;
        bool previous;
    };

    struct ClonedIdentities
    {
        std::unordered_map<Uuid, Uuid> nodes;
        std::unordered_map<Uuid, Uuid> pins;

        [[nodiscard]] const Uuid* find (const std::unordered_map<Uuid, Uuid>& map, const Uuid& id) const
        {
            const auto found = map.find (id);
            return found != map.end() ? &found->second : nullptr;
        }
    };

    // A clone answers with pins it declared itself: make them name it and lay them out.
    void adoptClonedPins (NodeProcessor& copy)
    {
        copy.rebuildPinLocationMap (PinSide::input);
        copy.rebuildPinLocationMap (PinSide::output);
        copy.refreshPinLayout();

        for (auto* pins : { &copy.inputs, &copy.outputs })
            for (auto& [pinId, pin] : *pins)
                pin.node = copy.id;
    }
} // namespace

std::shared_ptr<NodeProcessor> SubmoduleProcessor::clone() const
{
    auto copy = std::make_shared<SubmoduleProcessor> (ownerGraph);
    copy->submoduleName = submoduleName;
    Loomwork::initialiseNewNode (*copy);

    if (ownerGraph == nullptr)
        copy->id = copy->inner.generateUuid();

    copy->name = name;
    copy->muted = muted;
    copy->copyInnerGraphFrom (*this);
    return copy;
}

void SubmoduleProcessor::clearInnerGraph()
{
    inner.clearAudioThreadCommands();

    // The modules die after the lock is let go: a module's destructor may take locks of its own.
    std::unordered_map<Uuid, std::shared_ptr<Graph::Node>> released;
    {
        const std::scoped_lock lock (inner.mutex);
        inner.edges.clear();
        inner.edgeOrder.clear();
        inner.pins.clear();
        released.swap (inner.nodes);
        inner.nodeOrder.clear();
    }

    for (auto& [id, node] : released)
        node->attached = false;

    innerDescriptors.clear();
    boundary.clear();
    portList.clear();
}

void SubmoduleProcessor::copyInnerGraphFrom (const SubmoduleProcessor& source)
{
    const ScopedFlag suspend (suspended);
    clearInnerGraph();

    const auto& from = source.inner;
    inner.async = from.async;
    inner.sampleRate = from.sampleRate.load();
    inner.modulationResolutionDivider = from.modulationResolutionDivider.load();
    inner.automationResolutionDivider = from.automationResolutionDivider.load();
    rateSettings = source.rateSettings;

    ClonedIdentities cloned;

    for (const auto& nodeId : from.nodeOrder)
    {
        const auto found = from.nodes.find (nodeId);
        if (found == from.nodes.end())
            continue;

        const auto* original = dynamic_cast<const NodeProcessor*> (found->second.get());
        auto copy = original != nullptr ? original->clone() : nullptr;
        if (copy == nullptr)
            continue;

        copy->setOwnerGraph (&inner);
        copy->name = original->name;
        copy->muted = original->muted;
        adoptClonedPins (*copy);

        cloned.nodes[original->id] = copy->id;
        matchClonedPins (original->inputs, copy->inputs, cloned.pins);
        matchClonedPins (original->outputs, copy->outputs, cloned.pins);
        inner.addNode (copy);
    }

    for (const auto& edgeId : from.edgeOrder)
    {
        const auto found = from.edges.find (edgeId);
        if (found == from.edges.end())
            continue;

        const auto& edge = found->second;
        const auto* fromNode = cloned.find (cloned.nodes, edge.fromNode);
        const auto* fromPin = cloned.find (cloned.pins, edge.fromPin);
        const auto* toNode = cloned.find (cloned.nodes, edge.toNode);
        const auto* toPin = cloned.find (cloned.pins, edge.toPin);

        if (fromNode != nullptr && fromPin != nullptr && toNode != nullptr && toPin != nullptr)
            inner.addEdge (Graph::Edge { inner.generateUuid(), *fromNode, *fromPin, *toNode, *toPin });
    }

    for (const auto& [nodeId, descriptor] : source.innerDescriptors)
    {
        const auto* copiedId = cloned.find (cloned.nodes, nodeId);
        if (descriptor == nullptr || copiedId == nullptr)
            continue;

        auto record = std::make_unique<Serialization::NodeDescriptor> (*descriptor);
        record->nodeData = descriptor->nodeData.createCopy();
        const auto node = inner.nodes.find (*copiedId);
        record->processor = node != inner.nodes.end() ? std::dynamic_pointer_cast<NodeProcessor> (node->second) : nullptr;
        innerDescriptors[*copiedId] = std::move (record);
    }

    for (const auto& [nodeId, node] : inner.nodes)
        if (auto* processor = dynamic_cast<NodeProcessor*> (node.get()))
            processor->refreshDerivedValues();

    rebuildSubmodulePins (false);
}

} // namespace Quorvane::Nimbrel::Processors
