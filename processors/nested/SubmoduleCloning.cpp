// The deep copy of a submodule: its inner modules, cables and editor records under new identities.

#include "processors/nested/SubmoduleProcessor.h"

#include "engine/NestedGraphs.h"
#include "engine/NodeNames.h"
#include "processors/nested/ClonedPinMatching.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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

    // The modules of inner graphs being released on this thread, while the outermost release
    // runs: a submodule dying inside it adds its own modules here instead of freeing them, so a
    // chain of nested submodules is freed in a loop rather than by nested destructor calls.
    thread_local std::vector<std::shared_ptr<Graph::Node>>* modulesBeingReleased = nullptr;

    void releaseModules (std::vector<std::shared_ptr<Graph::Node>>&& modules)
    {
        if (modulesBeingReleased != nullptr)
        {
            for (auto& module : modules)
                modulesBeingReleased->push_back (std::move (module));
            return;
        }

        auto pending = std::move (modules);
        modulesBeingReleased = &pending;

        while (! pending.empty())
        {
            // Out of the list before it dies: its destructor may append to the list.
            auto module = std::move (pending.back());
            pending.pop_back();
            module.reset();
        }

        modulesBeingReleased = nullptr;
    }
} // namespace

std::shared_ptr<SubmoduleProcessor> SubmoduleProcessor::makeEmptyCopy (Graph* owner) const
{
    auto copy = std::make_shared<SubmoduleProcessor> (owner);
    copy->submoduleName = submoduleName;
    Loomwork::initialiseNewNode (*copy);

    if (owner == nullptr)
        copy->id = copy->inner.generateUuid();

    copy->name = name;
    copy->muted = muted;
    return copy;
}

std::shared_ptr<NodeProcessor> SubmoduleProcessor::clone() const
{
    auto copy = makeEmptyCopy (ownerGraph);
    copy->copyInnerGraphFrom (*this);
    return copy;
}

void SubmoduleProcessor::clearInnerGraph()
{
    inner.clearAudioThreadCommands();

    // The modules die after the lock is let go: a module's destructor may take locks of its own.
    std::vector<std::shared_ptr<Graph::Node>> released;
    {
        const std::scoped_lock lock (inner.mutex);
        inner.edges.clear();
        inner.edgeOrder.clear();
        inner.pins.clear();
        released.reserve (inner.nodes.size());
        for (auto& [id, node] : inner.nodes)
            released.push_back (std::move (node));
        inner.nodes.clear();
        inner.nodeOrder.clear();
    }

    for (auto& node : released)
        if (node != nullptr)
            node->attached = false;

    // The records and the port list hold modules too: let them go before the modules are freed.
    innerDescriptors.clear();
    boundary.clear();
    portList.clear();
    releaseModules (std::move (released));
}

void SubmoduleProcessor::copyInnerGraphFrom (const SubmoduleProcessor& source)
{
    // Every nested submodule of `source`, holders before what they hold, each with an empty copy
    // made in the copy of its holder's inner graph.
    std::vector<std::pair<const SubmoduleProcessor*, SubmoduleProcessor*>> levels { { &source, this } };
    CopiedSubmodules copies;

    rateSettings = source.rateSettings;
    inner.async = source.inner.async;
    Loomwork::followGraphTiming (inner, ownerGraph != nullptr ? static_cast<const Graph&> (*ownerGraph) : source.inner);

    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        auto [from, to] = levels[i];

        for (const auto& nodeId : from->inner.nodeOrder)
        {
            const auto found = from->inner.nodes.find (nodeId);
            const auto* nested = found != from->inner.nodes.end() ? dynamic_cast<const SubmoduleProcessor*> (found->second.get()) : nullptr;

            if (nested == nullptr || nested == &source || copies.contains (nested))
                continue;

            auto copy = nested->makeEmptyCopy (&to->inner);
            copy->rateSettings = nested->rateSettings;
            copy->inner.async = nested->inner.async;
            levels.emplace_back (nested, copy.get());
            copies.emplace (nested, std::move (copy));
        }
    }

    // Deepest first: a submodule's external pins come from its inner ports, so each level is
    // copied after every level it holds.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        level->second->copyInnerLevelFrom (*level->first, copies);
}

void SubmoduleProcessor::copyInnerLevelFrom (const SubmoduleProcessor& source, const CopiedSubmodules& copies)
{
    const ScopedFlag suspend (suspended);
    clearInnerGraph();

    const auto& from = source.inner;
    ClonedIdentities cloned;

    for (const auto& nodeId : from.nodeOrder)
    {
        const auto found = from.nodes.find (nodeId);
        if (found == from.nodes.end())
            continue;

        const auto* original = dynamic_cast<const NodeProcessor*> (found->second.get());
        if (original == nullptr)
            continue;

        std::shared_ptr<NodeProcessor> copy;

        if (const auto* nested = dynamic_cast<const SubmoduleProcessor*> (original))
        {
            // Already filled, its inner modules already pointed at its inner graph.
            const auto made = copies.find (nested);
            if (made == copies.end())
                continue;

            made->second->adoptOwner (&inner);
            copy = made->second;
        }
        else
        {
            copy = original->clone();
            if (copy == nullptr)
                continue;

            copy->setOwnerGraph (&inner);
        }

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
