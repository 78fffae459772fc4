/*
 * Holds one patch level and carries out its edits: modules, pins and cables live in maps, with
 * lists beside them for the order of modules and cables. Adding or removing a module or cable
 * changes these under `mutex`, releases it, calls the hooks of modules whose cables changed and
 * then tells the listeners. Notification has two detours: on the audio thread an event becomes a
 * bit that deliverDeferredGraphEvents sends later, and under a structure lock it waits for the
 * release. Nested graphs share the outermost graph's structure lock, found by walking the parent
 * links.
 */
#include "engine/Graph.h"

#include "engine/NodeProcessor.h"
#include "engine/RealtimeThread.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Quorvane::Loomwork
{

namespace
{
    void eraseAll (std::vector<Uuid>& order, Uuid id)
    {
        order.erase (std::remove (order.begin(), order.end(), id), order.end());
    }

    // A given position moves an existing entry to min(position, length); no position appends
    // the id only when it is absent.
    void placeInOrder (std::vector<Uuid>& order, Uuid id, std::optional<std::size_t> position)
    {
        if (position.has_value())
        {
            if (auto it = std::find (order.begin(), order.end(), id); it != order.end())
                order.erase (it);

            // The length is taken after the erase, so the moved id does not count: A moved to 2 in
            // A, B, C gives B, C, A, and so does 9.
            const auto index = std::min (*position, order.size());
            order.insert (order.begin() + static_cast<std::ptrdiff_t> (index), id);
            return;
        }

        if (std::find (order.begin(), order.end(), id) == order.end())
            order.push_back (id);
    }

    std::mt19937 seededFromRandomDevice()
    {
        std::random_device device ("default");
        // One word for each element of the generator's state, 624 in all, so the seed is not
        // limited to a single 32-bit value.
        std::array<std::uint32_t, std::mt19937::state_size> seedData {};
        for (auto& word : seedData)
            word = device();
        std::seed_seq sequence (seedData.begin(), seedData.end());
        return std::mt19937 (sequence);
    }

    // Peers of one removed cable, told after the mutex is released.
    struct DisconnectNotice
    {
        std::shared_ptr<Graph::Node> fromNode, toNode;
        Uuid fromPin, toPin;

        void send() const
        {
            // Each side is handed its peer and the peer's pin, not its own. The shared pointers
            // keep both modules alive until the notice is gone.
            fromNode->onDisconnected (toNode, toPin);
            toNode->onDisconnected (fromNode, fromPin);
        }
    };
} // namespace

//==============================================================================
void Graph::Node::onConnected (std::shared_ptr<Node>, Uuid) {}
void Graph::Node::onDisconnected (std::shared_ptr<Node>, Uuid) {}
void Graph::Node::setOwnerGraph (Graph*) {}
void Graph::Node::onDispatch (Graph*, const std::optional<Pin>&, std::any&) {}
bool Graph::Node::allowsMultipleConnections() const { return true; }
bool Graph::Node::acceptsConnection (Graph*, const Pin&, const Pin&) { return true; }

void Graph::Listener::onGraphParameterChanged (NodeProcessor&, const Parameter&, const std::string&)
{
    // A listener that does not override this still learns of the change, but not which module,
    // parameter or key it was.
    onGraphChanged (GraphEvent { GraphEventKind::parameterChanged });
}

//==============================================================================
Graph::Graph (ProcessContext* parentContext)
    : context (parentContext != nullptr ? parentContext : &ownContext),
      rng (seededFromRandomDevice())
{
    const std::uint64_t high = rng();
    const std::uint64_t low = rng();
    randomSeed = (high << 32) + low;
}

Graph::~Graph()
{
    // A module can outlive its graph (an undo step or a caller holds it): it is detached first, so
    // that nothing of it, its own threads included, reaches this graph after it is gone. One that
    // already belongs to another graph (moved out of a staging graph) is left as it is.
    for (const auto& [nodeId, node] : nodes)
        if (const auto* module = dynamic_cast<const NodeProcessor*> (node.get()); module != nullptr && module->ownerGraph == this)
            node->setOwnerGraph (nullptr);

    // Notices of this graph waiting for the structure lock to be released are dropped with it.
    StructureLock::dropCallsFor (this);

    // Queued commands are destroyed without running, then finished ones are freed, while the map
    // still holds the modules. The audio thread must have stopped draining this graph by now.
    clearAudioThreadCommands();
    releaseSpentAudioThreadCommands();

    edges.clear();
    edgeOrder.clear();
    pins.clear();
    nodes.clear();
    nodeOrder.clear();
}

//==============================================================================
void Graph::addNode (std::shared_ptr<Node> node, std::optional<std::size_t> position)
{
    if (node == nullptr)
        return;

    // Called before the mutex is taken, so an override may use locking methods of this graph; one
    // thread cannot take a std::mutex twice.
    node->setOwnerGraph (this);

    {
        const std::scoped_lock lock (mutex);

        for (const auto& [pinId, pin] : node->inputs)
            pins[pinId] = pin;
        for (const auto& [pinId, pin] : node->outputs)
            pins[pinId] = pin;

        // A module new to the node map is not in the order either: appending it needs no search,
        // which keeps a reader adding thousands of modules linear.
        const bool known = nodes.contains (node->id);
        nodes[node->id] = node;

        if (known || position.has_value())
            placeInOrder (nodeOrder, node->id, position);
        else
            nodeOrder.push_back (node->id);

        node->attached = true;
    }

    notifyGraphChanged (GraphEvent { GraphEventKind::nodeAdded });
}

void Graph::removeNode (Uuid nodeId)
{
    // The modules at the other ends of the node's cables are told as a cable removal tells them
    // (a knob drops its link, a generator leaves trigger mode). The notices hold the removed node,
    // so its last owner may now let go of it after the mutex is released.
    std::vector<DisconnectNotice> notices;

    {
        const std::scoped_lock lock (mutex);

        const auto found = nodes.find (nodeId);
        if (found == nodes.end())
            return;

        for (auto it = edges.begin(); it != edges.end();)
        {
            const auto& edge = it->second;

            if (edge.fromNode == nodeId || edge.toNode == nodeId)
            {
                const auto sourceOwner = nodes.find (edge.fromNode);
                const auto targetOwner = nodes.find (edge.toNode);

                // Pointers and pin ids are copied now, because erasing the cable invalidates
                // `edge` and the node itself leaves the map below.
                if (sourceOwner != nodes.end() && targetOwner != nodes.end())
                    notices.push_back ({ sourceOwner->second, targetOwner->second, edge.fromPin, edge.toPin });

                eraseAll (edgeOrder, it->first);
                it = edges.erase (it);
            }
            else
            {
                ++it;
            }
        }

        auto& node = *found->second;
        for (const auto& [pinId, pin] : node.inputs)
            pins.erase (pinId);
        for (const auto& [pinId, pin] : node.outputs)
            pins.erase (pinId);

        node.attached = false;
        nodes.erase (found);
        eraseAll (nodeOrder, nodeId);
    }

    for (const auto& notice : notices)
        notice.send();

    notifyGraphChanged (GraphEvent { GraphEventKind::nodeRemoved });
}

std::optional<Graph::Edge> Graph::connect (Uuid sourcePin, Uuid targetPin)
{
    Edge edge;
    std::shared_ptr<Node> sourceNode, targetNode;

    {
        const std::scoped_lock lock (mutex);

        for (const auto& [edgeId, existing] : edges)
            if (existing.fromPin == sourcePin && existing.toPin == targetPin)
                return std::nullopt;

        const auto source = pins.find (sourcePin);
        const auto target = pins.find (targetPin);
        if (source == pins.end() || target == pins.end())
            return std::nullopt;

        const auto sourceOwner = nodes.find (source->second.node);
        const auto targetOwner = nodes.find (target->second.node);
        if (sourceOwner == nodes.end() || targetOwner == nodes.end())
            return std::nullopt;

        sourceNode = sourceOwner->second;
        targetNode = targetOwner->second;

        // Both nodes are asked while the mutex is held, so an override must not call a method of
        // this graph that locks it, or the thread deadlocks. A refusal leaves the graph unchanged
        // and sends no event.
        if (! sourceNode->acceptsConnection (this, source->second, target->second))
            return std::nullopt;
        if (! targetNode->acceptsConnection (this, source->second, target->second))
            return std::nullopt;

        // Only the source node's answer counts here: if it is false, a source pin that already
        // carries a cable takes no second one.
        if (! sourceNode->allowsMultipleConnections())
            for (const auto& [edgeId, existing] : edges)
                if (existing.fromPin == sourcePin)
                    return std::nullopt;

        edge = Edge { generateUuid(), source->second.node, sourcePin, target->second.node, targetPin };
        edges.emplace (edge.id, edge);
        edgeOrder.push_back (edge.id);
    }

    // The local shared pointers keep both modules alive through the hooks, which run unlocked and
    // find the cable already in the maps.
    sourceNode->onConnected (targetNode, targetPin);
    targetNode->onConnected (sourceNode, sourcePin);
    notifyGraphChanged (GraphEvent { GraphEventKind::edgeAdded });
    return edge;
}

bool Graph::addEdge (const Edge& edge, std::optional<std::size_t> position)
{
    std::shared_ptr<Node> sourceNode, targetNode;

    {
        const std::scoped_lock lock (mutex);

        // The cable brings its own id, so the id must be unused as well as the pin pair. The nodes
        // are not asked to accept it, as they are in `connect`.
        if (edges.contains (edge.id))
            return false;

        for (const auto& [edgeId, existing] : edges)
            if (existing.fromPin == edge.fromPin && existing.toPin == edge.toPin)
                return false;

        if (! pins.contains (edge.fromPin) || ! pins.contains (edge.toPin))
            return false;

        const auto sourceOwner = nodes.find (edge.fromNode);
        const auto targetOwner = nodes.find (edge.toNode);
        if (sourceOwner == nodes.end() || targetOwner == nodes.end())
            return false;

        sourceNode = sourceOwner->second;
        targetNode = targetOwner->second;

        edges.emplace (edge.id, edge);
        placeInOrder (edgeOrder, edge.id, position);
    }

    sourceNode->onConnected (targetNode, edge.toPin);
    targetNode->onConnected (sourceNode, edge.fromPin);
    notifyGraphChanged (GraphEvent { GraphEventKind::edgeAdded });
    return true;
}

bool Graph::removeEdge (Uuid edgeId)
{
    std::optional<DisconnectNotice> notice;

    {
        const std::scoped_lock lock (mutex);

        const auto found = edges.find (edgeId);
        if (found == edges.end())
            return false;

        const auto& edge = found->second;
        const auto sourceOwner = nodes.find (edge.fromNode);
        const auto targetOwner = nodes.find (edge.toNode);

        if (sourceOwner != nodes.end() && targetOwner != nodes.end())
            notice = DisconnectNotice { sourceOwner->second, targetOwner->second, edge.fromPin, edge.toPin };

        edges.erase (found);
        eraseAll (edgeOrder, edgeId);
    }

    if (notice.has_value())
        notice->send();

    notifyGraphChanged (GraphEvent { GraphEventKind::edgeRemoved });
    return true;
}

void Graph::disconnectPin (Uuid pinId)
{
    std::vector<DisconnectNotice> notices;

    {
        const std::scoped_lock lock (mutex);

        for (auto it = edges.begin(); it != edges.end();)
        {
            const auto& edge = it->second;

            if (edge.fromPin != pinId && edge.toPin != pinId)
            {
                ++it;
                continue;
            }

            const auto sourceOwner = nodes.find (edge.fromNode);
            const auto targetOwner = nodes.find (edge.toNode);

            if (sourceOwner != nodes.end() && targetOwner != nodes.end())
                notices.push_back ({ sourceOwner->second, targetOwner->second, edge.fromPin, edge.toPin });

            eraseAll (edgeOrder, it->first);
            it = edges.erase (it);
        }

        // The pin goes even when it had no cables, but only from this graph's map: the module's
        // own pin maps are untouched, and `connect` refuses the id until setPin or addNode
        // registers it again.
        pins.erase (pinId);
    }

    for (const auto& notice : notices)
        notice.send();

    // However many cables went, the listeners get one event.
    if (! notices.empty())
        notifyGraphChanged (GraphEvent { GraphEventKind::edgeRemoved });
}

void Graph::setPin (const Pin& pin)
{
    const std::scoped_lock lock (mutex);
    pins[pin.id] = pin;
}

//==============================================================================
void Graph::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const std::scoped_lock lock (mutex);
    // A second add has no effect, so an event reaches a listener once and one removal is enough.
    // The pointer is not owned: a listener must be removed before it is destroyed.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void Graph::removeListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const std::scoped_lock lock (mutex);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void Graph::notifyGraphChanged (const GraphEvent& event)
{
    if (isRealtimeThread())
    {
        const auto kind = static_cast<std::uint32_t> (event.kind);
        // The mask has 32 bits, and shifting by 32 or more is undefined. Repeats of one kind
        // before the next delivery merge into its single bit.
        if (kind < 32)
            deferredEvents.fetch_or (std::uint32_t { 1 } << kind, std::memory_order_release);
        // Raised after the bit is set, so a thread that reads the new count with acquire ordering
        // also finds the bit.
        deferredEventsNoted.fetch_add (1, std::memory_order_release);
        return;
    }

    if (StructureLock::isHeldByThisThread())
    {
        // The whole call is repeated once the lock is released; passing `this` lets the destructor
        // drop it if the graph goes first.
        StructureLock::callWhenReleased ([this, event] { notifyGraphChanged (event); }, this);
        return;
    }

    // Listeners are called from a copy with the mutex free, so a callback may add or remove
    // listeners without deadlock or a broken iteration.
    std::vector<Listener*> copy;
    {
        const std::scoped_lock lock (mutex);
        copy = listeners;
    }

    for (auto* listener : copy)
        if (listener != nullptr)
            listener->onGraphChanged (event);
}

std::atomic<std::uint64_t> Graph::deferredEventsNoted { 0 };

void Graph::deliverDeferredGraphEvents()
{
    // The exchange reads and clears the bits in one step, so an event noted during delivery stays
    // for the next call.
    auto kinds = deferredEvents.exchange (0, std::memory_order_acquire);

    while (kinds != 0)
    {
        // The lowest set bit is sent first and then cleared: binary 1010 sends kind 1, then kind
        // 3, whatever order the events came in.
        const auto kind = std::countr_zero (kinds);
        kinds &= kinds - 1;
        notifyGraphChanged (GraphEvent { static_cast<GraphEventKind> (kind) });
    }
}

void Graph::notifyParameterChanged (NodeProcessor& node, const Parameter& parameter, const std::string& key)
{
    // The audio thread can note only a kind, so the listeners later get onGraphChanged without
    // module, parameter or key.
    if (isRealtimeThread())
        return notifyGraphChanged (GraphEvent { GraphEventKind::parameterChanged });

    if (StructureLock::isHeldByThisThread())
    {
        // The module is kept until then; a parameter keeps its address once retired.
        StructureLock::callWhenReleased ([this, module = node.weak_from_this().lock(), &node, &parameter, key]
                                         { notifyParameterChanged (node, parameter, key); },
                                         this);
        return;
    }

    std::vector<Listener*> copy;
    {
        const std::scoped_lock lock (mutex);
        copy = listeners;
    }

    for (auto* listener : copy)
        if (listener != nullptr)
            listener->onGraphParameterChanged (node, parameter, key);
}

Uuid Graph::generateUuid()
{
    return uuidGenerator();
}

void Graph::setParentContext (ProcessContext* parent)
{
    if (parent != nullptr)
    {
        context = parent;
        return;
    }

    // The rate is stored before the switch, so `context` never points at this graph's own context
    // with an outdated rate.
    ownContext.storeSampleRate (static_cast<double> (sampleRate.load()));
    context = &ownContext;
}

StructureLock Graph::lockStructure()
{
    // A nesting deeper than this is no patch's: the walk stops there rather than loop forever.
    constexpr int deepestNesting = 256;

    // With graph A inside B inside C, locking any of them takes C's mutex, so structural changes
    // at different levels exclude each other. A graph without a parent uses its own.
    auto* outermost = this;
    for (int depth = 0; depth < deepestNesting; ++depth)
    {
        auto* parent = outermost->commandParent.load (std::memory_order_acquire);
        if (parent == nullptr)
            break;
        outermost = parent;
    }

    return StructureLock (outermost->structureMutex);
}

} // namespace Quorvane::Loomwork
