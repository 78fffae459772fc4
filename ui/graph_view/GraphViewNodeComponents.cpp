// The graph view's node and cable components: building them from the graph and its editor
// records, keeping cables bound to their pins, placing cables, recording node state back, and
// the rule for which pins may be joined.

#include "ui/graph_view/GraphViewComponent.h"

#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "engine/ParameterSets.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/graph_view/RecordedNodeComponent.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Room left between a placed node and the nodes already shown.
    constexpr float recordlessNodeGap = 40.0f;

    // A missing id and a node that is not a NodeProcessor both give null, so callers treat them
    // alike. No lock is taken here: both callers read the graph with its mutex already held.
    std::shared_ptr<Loomwork::NodeProcessor> processorOf (const Loomwork::Graph& graph, Loomwork::Uuid id)
    {
        const auto found = graph.nodes.find (id);
        return found != graph.nodes.end() ? std::dynamic_pointer_cast<Loomwork::NodeProcessor> (found->second) : nullptr;
    }

    // Lets canConnectPins treat audio and modulation as one family; a pin of another kind joins
    // only its own kind.
    bool joinsAudioOrModulation (Loomwork::PinKind kind)
    {
        return kind == Loomwork::PinKind::audio || kind == Loomwork::PinKind::modulation;
    }

    // The components that `find` gives for the graph's `order`, each at its first place, then the
    // map's components the order missed, in map order. The canvas asks for this every frame under
    // the model lock: sorted pointers serve as the set of those taken, where a hash set cost an
    // allocation per module per frame, a millisecond and more with thousands of modules.
    template <typename Component, typename Map, typename Find>
    std::vector<Component*> componentsInGraphOrder (const std::vector<Loomwork::Uuid>& order, const Map& map, Find find)
    {
        // With order A, B, A and a map of A, B and C, the list starts as A, B, A, is cut to A, B
        // and ends as A, B, C. An id that `find` does not know is passed over, so no null from it
        // enters the list.
        std::vector<Component*> ordered;
        ordered.reserve (map.size());
        for (const auto id : order)
            if (auto* component = find (id))
                ordered.push_back (component);

        // A separate copy is sorted because `ordered` must keep the graph's order. Sorting puts
        // repeats side by side for adjacent_find and is what binary_search relies on below.
        std::vector<const Component*> taken (ordered.begin(), ordered.end());
        std::sort (taken.begin(), taken.end());
        if (std::adjacent_find (taken.begin(), taken.end()) != taken.end())
        {
            // An id named twice in the order keeps its first place only (never so in a sound graph).
            std::unordered_set<const Component*> seen;
            std::erase_if (ordered, [&seen] (const Component* component) { return ! seen.insert (component).second; });
            taken.erase (std::unique (taken.begin(), taken.end()), taken.end());
        }

        for (const auto& [id, component] : map)
            if (! std::binary_search (taken.begin(), taken.end(), static_cast<const Component*> (component.get())))
                ordered.push_back (component.get());
        return ordered;
    }
} // namespace

// Modules that offer an editor size host their editor; the others are plain nodes. A new host
// node takes the module's default expanded state and editor size.
std::unique_ptr<NodeComponent> GraphViewComponent::makeDefaultNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor) const
{
    if (processor != nullptr && processor->preferredEditorSize().has_value())
    {
        auto host = std::make_unique<HostNodeComponent> (theme, std::move (processor));
        host->restoreExpandedState ({});
        return host;
    }
    return std::make_unique<NodeComponent> (theme, std::move (processor));
}

//==============================================================================
NodeComponent* GraphViewComponent::findNodeComponent (Loomwork::Uuid nodeId) const
{
    const auto found = nodeComponents.find (nodeId);
    return found != nodeComponents.end() ? found->second.get() : nullptr;
}

// The shown component's own processor is preferred; the graph is searched only when there is no
// component or it holds no processor. With no graph either, the result is null.
std::shared_ptr<Loomwork::NodeProcessor> GraphViewComponent::findShownModule (Loomwork::Uuid nodeId) const
{
    if (auto* component = findNodeComponent (nodeId); component != nullptr && component->getProcessor() != nullptr)
        return component->getProcessor();
    return graph != nullptr ? Loomwork::findModuleInGraph (*graph, nodeId) : nullptr;
}

// Rebuilds the list only when the graph, its order or the component maps have changed since the
// last call; otherwise a call costs one copy and one comparison of ids. The returned reference
// points into the memo, so it is good only while modelLock is held. Both callers copy it into
// their return value before their lock is released.
template <typename Item, typename Map, typename Find>
const std::vector<Item*>& GraphViewComponent::listInGraphOrder (ComponentsInOrder<Item>& memo, GraphOrder graphOrder,
                                                                const Map& map, Find find) const
{
    // The latest order is copied into kept storage under the graph's lock and compared outside it.
    memo.latestOrder.clear();
    if (graph != nullptr)
    {
        const std::scoped_lock graphLock (graph->mutex);
        const auto& order = graph->*graphOrder;
        memo.latestOrder.assign (order.begin(), order.end());
    }
    // The revision number stands in for comparing the maps: each place in this file that adds to
    // or erases from them raises it. A change that left it alone would let the memo hand out
    // pointers to deleted components.
    if (! memo.listed || memo.graph != graph || memo.mapsRevision != componentMapsRevision || memo.order != memo.latestOrder)
    {
        memo.components = componentsInGraphOrder<Item> (memo.latestOrder, map, find);
        // The swap leaves the old order in latestOrder, so the next call can clear it and reuse
        // its storage.
        std::swap (memo.order, memo.latestOrder);
        memo.graph = graph;
        memo.mapsRevision = componentMapsRevision;
        memo.listed = true;
    }
    return memo.components;
}

std::vector<NodeComponent*> GraphViewComponent::getNodeComponentsInOrder() const
{
    const juce::ScopedLock lock (modelLock);
    return listInGraphOrder (nodesInOrder, &Loomwork::Graph::nodeOrder, nodeComponents,
                             [this] (Loomwork::Uuid id) { return findNodeComponent (id); });
}

std::vector<EdgeComponent*> GraphViewComponent::getEdgeComponentsInOrder() const
{
    const juce::ScopedLock lock (modelLock);
    return listInGraphOrder (edgesInOrder, &Loomwork::Graph::edgeOrder, edgeComponents,
                             [this] (Loomwork::Uuid id) -> EdgeComponent*
    {
        const auto found = edgeComponents.find (id);
        return found != edgeComponents.end() ? found->second.get() : nullptr;
    });
}

PinComponent* GraphViewComponent::findPinComponent (Loomwork::Uuid nodeId, Loomwork::Uuid pinId) const
{
    const auto* node = findNodeComponent (nodeId);
    return node != nullptr ? node->findPin (pinId) : nullptr;
}

// Direction counts: a cable from B to A is not found when A to B is asked for. The search walks
// the whole map, and both callers hold modelLock while they use it.
EdgeComponent* GraphViewComponent::findEdgeComponentBetween (Loomwork::Uuid fromPin, Loomwork::Uuid toPin) const
{
    for (const auto& [id, edge] : edgeComponents)
        if (edge->getEdge().fromPin == fromPin && edge->getEdge().toPin == toPin)
            return edge.get();
    return nullptr;
}

//==============================================================================
void GraphViewComponent::attachNodeComponent (std::unique_ptr<NodeComponent> node)
{
    // The raw pointer stays good after the unique_ptr has moved into the map, which owns the
    // component from then on; the JUCE parent only refers to it.
    auto* raw = node.get();
    raw->setZoom (zoom);
    raw->setTransform (computeNodeComponentTransform (*raw));
    raw->setBadgesVisible (badgesShown);
    raw->addMouseListener (childrenMouseListener.get(), true);
    raw->onPinsRebuilt = [this, raw]
    {
        // The pin components were replaced: nothing may keep pointing at the old ones.
        // The drag's pins are held safely and drop out with their components.
        hidePinTooltip();
        // Stale cables go first because syncEdgeComponents judges a shown cable by its pins alone.
        // One whose edge has left the graph would be bound again if both pins still exist, and
        // would then block a new edge between the same two pins.
        removeStaleEdgeComponents();
        syncEdgeComponents();
    };
    addAndMakeVisible (*raw);
    nodeComponents[raw->getNodeId()] = std::move (node);
    ++componentMapsRevision;

    // Nodes must not cover the scroll bars, the pin tooltip or the panic-mute card.
    horizontalScrollBar.toFront (false);
    verticalScrollBar.toFront (false);
    pinTooltip->toFront (false);
    panicMuteNotice->toFront (false);
    dspOffNotice->toFront (false);
}

EdgeComponent* GraphViewComponent::attachEdgeComponent (std::unique_ptr<EdgeComponent> edge)
{
    auto* raw = edge.get();
    updateEdgeComponentBounds (*raw);
    raw->addMouseListener (childrenMouseListener.get(), false);
    addAndMakeVisible (*raw);
    // A newly added child lands in front of its siblings, so the cable is sent back to stay behind
    // the nodes.
    raw->toBack();
    edgeComponents[raw->getEdge().id] = std::move (edge);
    ++componentMapsRevision;
    return raw;
}

// Nothing is destroyed here. The listener and parent links are undone while the component still
// exists, and the caller then erases the map entry that owns it.
void GraphViewComponent::detachAndDelete (juce::Component& component)
{
    component.removeMouseListener (childrenMouseListener.get());
    removeChildComponent (&component);
}

// Takes things down in order of dependence. Drag state and the tooltip go first, then the
// selection hook is given null while the nodes still exist, so its receiver can let go of them.
// Cables go before nodes because they hold pointers to the nodes' pins.
void GraphViewComponent::removeAllComponents()
{
    {
        const juce::ScopedLock lock (modelLock);
        reconnectingEdge = false;
        detachedEdgeId.reset();
    }
    forgetCableDragPins();
    dropNodeDrag();
    removeChildComponent (draggedCable.get());
    draggedCable->setVisible (false);
    hidePinTooltip();
    if (hooks.onNodeSelected)
        hooks.onNodeSelected (nullptr);

    const juce::ScopedLock lock (modelLock);
    for (auto& [id, edge] : edgeComponents)
        detachAndDelete (*edge);
    edgeComponents.clear();
    for (auto& [id, node] : nodeComponents)
    {
        // The callback would run the cable sync on a half-cleared view, so it is cut before the
        // node goes.
        node->onPinsRebuilt = nullptr;
        detachAndDelete (*node);
    }
    nodeComponents.clear();
    ++componentMapsRevision;
}

//==============================================================================
void GraphViewComponent::rebuildNodeComponents (Serialization::NodeDescriptorMap& records)
{
    // Only the address is kept, so the caller's map must stay alive for as long as nodeRecords
    // points at it.
    nodeRecords = &records;
    {
        // modelLock comes before the graph's mutex here and wherever else this file holds both;
        // taking them the other way round could deadlock. Without a graph the unique_lock stays
        // empty.
        const juce::ScopedLock lock (modelLock);
        std::unique_lock<std::mutex> graphLock;
        if (graph != nullptr)
            graphLock = std::unique_lock<std::mutex> (graph->mutex);

        pendingWheelZoom = 0.0f;
        // Set before any node is made, because attachNodeComponent gives each one the current
        // zoom.
        zoom = theme.defaultZoom;

        // Records whose node is no longer in the graph are dropped; without a graph that is all of
        // them.
        std::erase_if (records, [this] (const auto& entry)
        {
            return graph == nullptr || ! graph->nodes.contains (entry.first);
        });

        if (graph != nullptr)
        {
            // In the graph's node order, so that overlapping nodes stack the same way every time.
            for (const auto id : graph->nodeOrder)
            {
                const auto record = records.find (id);
                if (record == records.end() || record->second == nullptr)
                    continue;
                // A record read without its module is still this module's record.
                if (record->second->processor == nullptr)
                    record->second->processor = processorOf (*graph, id);
                if (auto node = makeRecordedNodeComponent (*record->second))
                    attachNodeComponent (std::move (node));
            }

            // Runs after the recorded nodes, whose area it measures, and before the cables, which
            // need the pin components of both end nodes.
            placeRecordlessNodes (records);

            for (const auto edgeId : graph->edgeOrder)
            {
                const auto edge = graph->edges.find (edgeId);
                if (edge == graph->edges.end())
                    continue;
                auto* from = findNodeComponent (edge->second.fromNode);
                auto* to = findNodeComponent (edge->second.toNode);
                auto* fromPin = from != nullptr ? from->findPin (edge->second.fromPin) : nullptr;
                auto* toPin = to != nullptr ? to->findPin (edge->second.toPin) : nullptr;
                if (fromPin != nullptr && toPin != nullptr)
                    attachEdgeComponent (createEdgeComponent (fromPin, toPin, edge->second));
            }
        }
    }

    // Must stay outside the block above: it locks the graph's std::mutex itself, and one thread
    // cannot take that mutex twice.
    syncEdgeComponents();
    updateContentBounds();
    setScrollPosition (false, 0.0, 0.0);
    relayoutComponents();
    notifySelectionChanged();
    // Cleared after the layout work, since placing nodes reaches childBoundsChanged, which marks
    // the state dirty. Otherwise a graph that was only loaded would be captured as if it had been
    // edited.
    uiStateDirty.store (false);

    if (isGpuRendererActive())
    {
        syncRendererVisibility();
        if (animationSequence)
            canvas->markGraphLoaded();
    }
}

// A module without an editor record would have no component: invisible, impossible to select or
// delete, and its cables would be dropped with it. It gets a default record instead, placed to
// the right of everything shown so that it covers nothing. Called with both locks held.
void GraphViewComponent::placeRecordlessNodes (Serialization::NodeDescriptorMap& records)
{
    // With nodes at (0, 0) sized 200 x 100 and at (300, 50) sized 100 x 100, the union runs from
    // (0, 0) to (400, 150). The new column then starts at x 440, y 0, and a first node 100 high
    // puts the second at y 140. With nothing shown the column starts at the origin.
    std::optional<juce::Rectangle<float>> shown;
    for (const auto& [id, node] : nodeComponents)
    {
        const auto area = juce::Rectangle<float> (static_cast<float> (node->getWidth()), static_cast<float> (node->getHeight()))
                              .withPosition (node->getGraphPosition());
        shown = shown.has_value() ? shown->getUnion (area) : area;
    }

    const auto left = shown.has_value() ? shown->getRight() + recordlessNodeGap : 0.0f;
    auto top = shown.has_value() ? shown->getY() : 0.0f;

    for (const auto id : graph->nodeOrder)
    {
        if (records.contains (id))
            continue;
        auto processor = processorOf (*graph, id);
        if (processor == nullptr)
            continue;

        auto node = makeDefaultNodeComponent (std::move (processor));
        node->setGraphPosition ({ left, top });
        top += static_cast<float> (node->getHeight()) + recordlessNodeGap;
        // The record is made while `node` still owns the component, as the next line moves it
        // away. Storing it lets a later rebuild from the same records treat this node as a
        // recorded one.
        records[id] = node->createUiRecord();
        attachNodeComponent (std::move (node));
    }
}

//==============================================================================
void GraphViewComponent::syncEdgeComponents()
{
    // Works in two passes: cables already shown are bound to the current pin components, or
    // removed if an end is gone; then graph edges without a component get one. A second run with
    // nothing changed adds and removes nothing.
    const juce::ScopedLock lock (modelLock);

    for (auto it = edgeComponents.begin(); it != edgeComponents.end();)
    {
        auto& edge = *it->second;
        auto* source = findPinComponent (edge.getEdge().fromNode, edge.getEdge().fromPin);
        auto* target = findPinComponent (edge.getEdge().toNode, edge.getEdge().toPin);
        if (source != nullptr && target != nullptr)
        {
            edge.setPins (source, target);
            updateEdgeComponentBounds (edge);
            ++it;
        }
        else
        {
            detachAndDelete (edge);
            // erase returns the next entry, so the loop advances by itself only in the other
            // branch.
            it = edgeComponents.erase (it);
            ++componentMapsRevision;
        }
    }

    if (graph == nullptr)
        return;

    // The edges are copied so that the graph's mutex is free again before components are built and
    // attached. An id in the order that has no entry in the edge map is left out.
    std::vector<Loomwork::Graph::Edge> graphEdges;
    {
        const std::scoped_lock graphLock (graph->mutex);
        graphEdges.reserve (graph->edgeOrder.size());
        for (const auto id : graph->edgeOrder)
            if (const auto found = graph->edges.find (id); found != graph->edges.end())
                graphEdges.push_back (found->second);
    }

    for (const auto& edge : graphEdges)
    {
        if (edgeComponents.contains (edge.id))
            continue;
        auto* source = findPinComponent (edge.fromNode, edge.fromPin);
        auto* target = findPinComponent (edge.toNode, edge.toPin);
        // An edge with an end not shown is skipped, and a later call can still pick it up. The
        // pin-pair test keeps two components from lying on top of each other when edges with
        // different ids join the same pins.
        if (source != nullptr && target != nullptr && findEdgeComponentBetween (edge.fromPin, edge.toPin) == nullptr)
            attachEdgeComponent (createEdgeComponent (source, target, edge));
    }
}

void GraphViewComponent::removeStaleEdgeComponents()
{
    const juce::ScopedLock lock (modelLock);
    if (graph == nullptr)
        return;

    // Ids are gathered first because erasing inside the loop would invalidate its iterator. It
    // also lets the components be destroyed after the graph's mutex is released.
    std::vector<Loomwork::Uuid> stale;
    {
        const std::scoped_lock graphLock (graph->mutex);
        for (const auto& [id, edge] : edgeComponents)
            if (! graph->edges.contains (id))
                stale.push_back (id);
    }
    for (const auto id : stale)
    {
        detachAndDelete (*edgeComponents.at (id));
        edgeComponents.erase (id);
        ++componentMapsRevision;
    }
}

bool GraphViewComponent::captureNodeUiState (Serialization::NodeDescriptorMap& records)
{
    nodeRecords = &records;
    // The flag is cleared before the nodes are read, so a change made during the capture sets it
    // again and is picked up next time; clearing it afterwards could lose that change. A result of
    // false means the records were left as they were.
    if (! uiStateDirty.exchange (false))
        return false;

    const juce::ScopedLock lock (modelLock);
    std::unique_lock<std::mutex> graphLock;
    if (graph != nullptr)
        graphLock = std::unique_lock<std::mutex> (graph->mutex);

    for (const auto& [id, node] : nodeComponents)
    {
        if (node->getProcessor() == nullptr)
            continue;
        // A node that gives no record, or one without a module, leaves its earlier entry in place
        // instead of overwriting it.
        if (auto record = node->createUiRecord(); record != nullptr && record->processor != nullptr)
            records[id] = std::move (record);
    }
    return true;
}

//==============================================================================
NodeComponent* GraphViewComponent::addNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor,
                                                     juce::Point<float> graphPosition)
{
    if (processor == nullptr)
        return nullptr;
    // The size is held in its own variable, so it can still be read once the processor has been
    // moved into the call.
    if (const auto size = processor->preferredEditorSize(); size.has_value())
        return addHostNodeComponent (std::move (processor), size->first, size->second, graphPosition);
    return addSizedNodeComponent (std::move (processor), 0, 0, graphPosition, false);
}

NodeComponent* GraphViewComponent::addHostNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor, int width, int height,
                                                         juce::Point<float> graphPosition)
{
    return addSizedNodeComponent (std::move (processor), width, height, graphPosition, true);
}

// Builds the component, attaches it and adds the module to the graph, all under modelLock, so a
// thread that takes that lock sees both or neither. The processor is not moved into the component
// because the graph needs it afterwards. The returned pointer does not own the node; the map does.
NodeComponent* GraphViewComponent::addSizedNodeComponent (std::shared_ptr<Loomwork::NodeProcessor> processor, int width, int height,
                                                          juce::Point<float> graphPosition, bool hostsEditor)
{
    if (processor == nullptr)
        return nullptr;

    NodeComponent* added = nullptr;
    {
        const juce::ScopedLock lock (modelLock);
        std::unique_ptr<NodeComponent> node;
        if (hostsEditor)
        {
            auto host = std::make_unique<HostNodeComponent> (theme, processor);
            host->restoreExpandedState ({});
            // A host that starts collapsed keeps its own size, and the given width and height are
            // not used.
            if (host->isExpanded())
                host->setExpandedSize (width, height);
            node = std::move (host);
        }
        else
        {
            node = std::make_unique<NodeComponent> (theme, processor);
            node->ensureMinimumSize (width, height);
        }
        node->setGraphPosition (graphPosition);
        added = node.get();
        attachNodeComponent (std::move (node));
        if (graph != nullptr)
            graph->addNode (processor);
    }
    afterNodeComponentAdded();
    return added;
}

// The copy gets its own module, cloned from the source's, and a component of the source's kind and
// size, shifted by `offset` in graph coordinates. If the module cannot be cloned, null is returned
// before the view or the graph has changed.
NodeComponent* GraphViewComponent::cloneNodeComponent (NodeComponent& source, juce::Point<float> offset)
{
    if (source.getProcessor() == nullptr)
        return nullptr;

    NodeComponent* added = nullptr;
    {
        const juce::ScopedLock lock (modelLock);
        const auto width = source.getWidth(), height = source.getHeight();
        auto clone = source.getProcessor()->clone();
        if (clone == nullptr)
            return nullptr;
        // The clone gets its owner graph before a unique name is asked for, and its name before
        // the component is built, so the component starts from a finished module.
        clone->setOwnerGraph (graph);
        auto base = clone->name;
        clone->name = Loomwork::makeUniqueNodeName (*clone, base);

        auto node = source.createSameKind (clone);
        node->setSize (width, height);
        node->ensureMinimumSize (width, height);
        node->setGraphPosition (source.getGraphPosition() + offset);
        added = node.get();
        attachNodeComponent (std::move (node));
        if (graph != nullptr)
            graph->addNode (clone);
    }
    afterNodeComponentAdded();
    return added;
}

// Both ways of adding a node end here, after they have released modelLock.
void GraphViewComponent::afterNodeComponentAdded()
{
    markUiStateDirty();
    refreshLayout();
}

std::pair<EdgeComponent*, bool> GraphViewComponent::connectPinComponents (PinComponent* source, PinComponent* target)
{
    if (source == nullptr || target == nullptr || graph == nullptr)
        return { nullptr, false };

    EdgeComponent* added = nullptr;
    {
        const juce::ScopedLock lock (modelLock);
        // The graph decides first. If it refuses, no component is made and the view stays
        // unchanged; if it accepts, the edge it returns supplies the id under which the component
        // is stored.
        const auto edge = graph->connect (source->getPin().id, target->getPin().id);
        if (! edge.has_value())
            return { nullptr, false };
        added = attachEdgeComponent (createEdgeComponent (source, target, *edge));
    }
    updateContentBounds();
    if (isGpuRendererActive())
        notifyCanvas();
    else
        relayoutComponents();
    return { added, true };
}

// Can be called repeatedly for the same edge: a cable already joining the pins is returned, and
// the graph is told only of an edge id it does not hold. An existing cable can be selected by this
// call but not deselected, while a new one takes `selected` as given.
EdgeComponent* GraphViewComponent::ensureEdgeComponent (const Loomwork::Graph::Edge& edge, bool selected,
                                                        std::optional<std::size_t> edgeOrderPosition)
{
    const juce::ScopedLock lock (modelLock);
    auto* source = findPinComponent (edge.fromNode, edge.fromPin);
    auto* target = findPinComponent (edge.toNode, edge.toPin);
    if (source == nullptr || target == nullptr || graph == nullptr)
        return nullptr;

    if (auto* existing = findEdgeComponentBetween (edge.fromPin, edge.toPin))
    {
        if (selected && ! existing->isSelected())
            existing->setSelected (true);
        return existing;
    }

    bool known = false;
    {
        const std::scoped_lock graphLock (graph->mutex);
        known = graph->edges.contains (edge.id);
    }
    if (! known && ! graph->addEdge (edge, edgeOrderPosition))
        return nullptr;

    // Components are stored by edge id, so one already held under this id is returned as it is
    // rather than replaced.
    if (const auto found = edgeComponents.find (edge.id); found != edgeComponents.end())
        return found->second.get();

    auto component = createEdgeComponent (source, target, edge);
    component->setSelected (selected);
    return attachEdgeComponent (std::move (component));
}

std::unique_ptr<EdgeComponent> GraphViewComponent::createEdgeComponent (PinComponent* source, PinComponent* target,
                                                                        const Loomwork::Graph::Edge& edge) const
{
    return std::make_unique<EdgeComponent> (theme, source, target, cableActivityColour, cableActivityIntensity, edge);
}

//==============================================================================
void GraphViewComponent::updateEdgeComponentBounds (EdgeComponent& edge)
{
    auto* source = edge.getSourcePin();
    auto* target = edge.getTargetPin();
    if (source == nullptr || target == nullptr)
        return;

    // Both corners are converted, not just one, so that the dot's size in the view includes the
    // zoom and any other transform of its node.
    const auto dotInView = [this] (PinComponent& pin)
    {
        const auto dot = pin.getPinDotBounds().toFloat();
        return juce::Rectangle<float> (getLocalPoint (&pin, dot.getTopLeft()), getLocalPoint (&pin, dot.getBottomRight()));
    };
    const auto sourceDot = dotInView (*source);
    const auto targetDot = dotInView (*target);
    const auto area = sourceDot.getUnion (targetDot).getSmallestIntegerContainer();

    // The bounds alone cannot tell which end is the source. With 10 x 10 dots, a source at (300,
    // 40) and a target at (120, 90) give an area from (120, 40) to (310, 100) and set this flag.
    // It is set before setBounds, which can run the cable's resize handling at once.
    edge.rightToLeft = targetDot.getX() < sourceDot.getX();
    edge.setBounds (area);
}

void GraphViewComponent::updateAllEdgeComponents()
{
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, edge] : edgeComponents)
    {
        updateEdgeComponentBounds (*edge);
        // JUCE does nothing when setBounds gets the rectangle a component already has, yet the
        // ends may have changed places inside it, so the repaint is asked for explicitly.
        edge->repaint();
    }
}

// Looks only for cables with at least one end on a selected node, which spares the others a new
// layout on each step of a drag.
void GraphViewComponent::updateCablesOfSelectedNodes()
{
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, edge] : edgeComponents)
    {
        const auto ownerSelected = [] (const PinComponent* pin)
        {
            return pin != nullptr && pin->getOwner() != nullptr && pin->getOwner()->isSelected();
        };
        if (ownerSelected (edge->getSourcePin()) || ownerSelected (edge->getTargetPin()))
        {
            updateEdgeComponentBounds (*edge);
            edge->repaint();
        }
    }
}

void GraphViewComponent::childBoundsChanged (juce::Component* child)
{
    if (dynamic_cast<NodeComponent*> (child) != nullptr)
        markUiStateDirty();
    // While updates are suspended, moving many nodes does not lay out the cables once per node;
    // whoever suspends them must update the cables afterwards.
    if (cableUpdateSuspendCount > 0)
        return;
    // Moving a cable's bounds makes JUCE call this method again for that cable. The repetition
    // ends because JUCE reports only bounds that really changed, and a cable already in place
    // keeps its own.
    updateAllEdgeComponents();
}

void GraphViewComponent::applyZoomToNodeComponents()
{
    {
        const juce::ScopedLock lock (modelLock);
        for (auto& [id, node] : nodeComponents)
            node->setZoom (zoom);
    }
    markUiStateDirty();
}

// The hook gets one node even when several are selected, the first in map order, or null when none
// is. It is called after modelLock is released, so the receiver's work does not run under that
// lock.
void GraphViewComponent::notifySelectionChanged()
{
    if (! hooks.onNodeSelected)
        return;
    NodeComponent* first = nullptr;
    {
        const juce::ScopedLock lock (modelLock);
        for (const auto& [id, node] : nodeComponents)
            if (node->isSelected())
            {
                first = node.get();
                break;
            }
    }
    hooks.onNodeSelected (first);
}

//==============================================================================
bool GraphViewComponent::canConnectPins (const PinComponent* a, const PinComponent* b) const
{
    if (a == nullptr || b == nullptr || a->getOwner() == nullptr || b->getOwner() == nullptr)
        return false;

    const auto aId = a->getPin().id, bId = b->getPin().id;
    {
        const juce::ScopedLock lock (modelLock);
        for (const auto& [id, edge] : edgeComponents)
        {
            // A cable being reconnected is ignored, so it can be dropped back on the pins it came
            // from. An empty detachedEdgeId equals no id, so every cable then counts.
            if (detachedEdgeId == id)
                continue;
            const auto& e = edge->getEdge();
            if ((e.fromPin == aId && e.toPin == bId) || (e.fromPin == bId && e.toPin == aId))
                return false;
        }
    }

    const auto kindA = a->getPin().kind, kindB = b->getPin().kind;
    // Equal kinds pass, and so does audio with modulation in either order; any other mix is
    // refused.
    if (kindA != kindB && ! (joinsAudioOrModulation (kindA) && joinsAudioOrModulation (kindB)))
        return false;

    return a->getOwner() != b->getOwner();
}

} // namespace Quorvane::Nimbrel::UI
