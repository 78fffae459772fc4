/*
 * Checks how a graph adds, moves and removes its nodes, cables, pins and listeners, and how it
 * hands out identities. The usual pattern is to build a graph with test nodes, attach a recording
 * listener or clear its log, make one change, then compare three places: the graph's maps and
 * order vectors, the calls each node recorded about its peers, and the events the listener heard.
 * Setup also leaves events and calls behind, so a log must be cleared, or the listener attached
 * late, before the step under test. Refused operations are expected to leave these places as they
 * were.
 */
#include "TestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace nimbrel::test;

namespace
{
using Events = std::vector<GraphEventKind>;

// The graph keeps cables both in the edges map and in this ordered vector of identities, so a
// removal has to be checked in both. This is a linear search of the vector.
bool edgeOrderHas (const Graph& graph, Uuid edgeId)
{
    return std::find (graph.edgeOrder.begin(), graph.edgeOrder.end(), edgeId) != graph.edgeOrder.end();
}

// Two modules with one audio cable between them, and a listener.
struct TwoNodeGraph : ::testing::Test
{
    // Members are built in this order and destroyed in reverse. The graph has to come first
    // because the nodes and the listener are made from it, and it is still alive when they go.
    Graph graph;
    std::shared_ptr<TestNode> source = addNode (graph, { audioOut(), audioOut() }, "Source");
    std::shared_ptr<TestNode> target = addNode (graph, { audioIn(), audioIn() }, "Target");
    // Declared after the nodes so that it is attached once they are in the graph. A test that
    // compares the whole event list then doesn't see the two nodeAdded events of the setup.
    ScopedListener listener { graph };
};
} // namespace

//==============================================================================
TEST (GraphNodes, AddingANodeAttachesItMirrorsItsPinsAndTellsListeners)
{
    Graph graph;
    ScopedListener listener (graph);

    // Built by hand with no graph, so that the node belongs to a different graph before it is
    // inserted. This lets the test show that addNode replaces the owner pointer, which a node made
    // for this graph could not show.
    auto node = std::make_shared<TestNode> (nullptr);
    Graph other;
    node->ownerGraph = &other;   // pins are drawn from some graph before the node is inserted
    node->id = other.generateUuid();
    node->declaredPins = { audioIn(), modOut() };
    node->declarePinsAndParameters();

    graph.addNode (node);

    EXPECT_TRUE (node->attached);
    EXPECT_EQ (node->ownerGraph, &graph);
    EXPECT_EQ (graph.nodes.at (node->id), node);
    EXPECT_EQ (graph.nodeOrder, std::vector<Uuid> { node->id });
    // The node declared two pins, one in and one out, and addNode has to copy both into the
    // graph's own pin map. They arrive with the single nodeAdded event and cause no pin event of
    // their own.
    ASSERT_EQ (graph.pins.size(), 2u);
    EXPECT_EQ (graph.pins.at (node->inputPin (0)).direction, PinDirection::input);
    EXPECT_EQ (graph.pins.at (node->outputPin (0)).kind, PinKind::modulation);
    EXPECT_EQ (listener->events, Events { GraphEventKind::nodeAdded });
}

TEST (GraphNodes, AddingANullNodeDoesNothing)
{
    Graph graph;
    ScopedListener listener (graph);

    graph.addNode (nullptr);

    EXPECT_TRUE (graph.nodes.empty());
    EXPECT_TRUE (listener->events.empty());
}

TEST (GraphNodes, PositionDecidesWhereANodeStandsInTheOrder)
{
    // Each case adds the third node, c, again to a graph that already holds a, b, c. The position
    // counts in the order without c: taking c out leaves a, b, and position 1 then gives a, c, b,
    // written as indices 0, 2, 1.
    struct Case
    {
        const char* what;
        std::optional<std::size_t> position;
        std::vector<int> expected;   // indices into a, b, c
    };

    const Case cases[] = {
        { "re-adding without a position keeps the order", std::nullopt, { 0, 1, 2 } },
        { "position 0 moves the node to the front", 0, { 2, 0, 1 } },
        { "a middle position moves it there", 1, { 0, 2, 1 } },
        { "a position past the end appends", 99, { 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Graph graph;
        const std::shared_ptr<TestNode> nodes[] = { addNode (graph), addNode (graph), addNode (graph) };
        ScopedListener listener (graph);

        // The node is already in the graph, so this call may only move it: the map stays at three
        // entries and the order has no duplicate. A nodeAdded event is still sent, even where the
        // order ends up unchanged.
        graph.addNode (nodes[2], c.position);

        std::vector<Uuid> expected;
        for (int index : c.expected)
            expected.push_back (nodes[index]->id);

        EXPECT_EQ (graph.nodeOrder, expected);
        EXPECT_EQ (graph.nodes.size(), 3u);
        EXPECT_EQ (listener->events, Events { GraphEventKind::nodeAdded });
    }
}

TEST (GraphNodes, ANewNodeWithAPositionIsInsertedThere)
{
    Graph graph;
    auto a = addNode (graph);
    auto b = addNode (graph);
    // makeNode leaves the node outside the graph, so the next call is a first insertion and not a
    // move. Position 1 in a, b puts it between them.
    auto c = makeNode (graph);

    graph.addNode (c, 1);

    EXPECT_EQ (graph.nodeOrder, (std::vector<Uuid> { a->id, c->id, b->id }));
}

TEST (GraphNodes, RemovingANodeDropsItsCablesTellsBothEndsAndSendsOneEvent)
{
    Graph graph;
    auto hub = addNode (graph, { audioIn(), audioOut(), audioOut() }, "Hub");
    auto upstream = addNode (graph, { audioOut() }, "Up");
    auto downstream = addNode (graph, { audioIn(), audioIn(), audioOut() }, "Down");
    auto bystander = addNode (graph, { audioIn() }, "Other");

    // The hub gets one cable in and two out, both to the same neighbour, so that neighbour must be
    // told twice. The fourth cable doesn't touch the hub and has to survive its removal.
    const auto in = graph.connect (upstream->outputPin (0), hub->inputPin (0));
    const auto out1 = graph.connect (hub->outputPin (0), downstream->inputPin (0));
    const auto out2 = graph.connect (hub->outputPin (1), downstream->inputPin (1));
    const auto unrelated = graph.connect (downstream->outputPin (0), bystander->inputPin (0));
    ASSERT_TRUE (in && out1 && out2 && unrelated);

    ScopedListener listener (graph);
    graph.removeNode (hub->id);

    // Three cables go with the hub, yet no edgeRemoved event is expected. A listener has to take
    // nodeRemoved as covering the node's cables too.
    EXPECT_EQ (listener->events, Events { GraphEventKind::nodeRemoved });
    EXPECT_FALSE (hub->attached);
    EXPECT_FALSE (graph.nodes.contains (hub->id));
    EXPECT_TRUE (std::find (graph.nodeOrder.begin(), graph.nodeOrder.end(), hub->id) == graph.nodeOrder.end());

    for (const auto& edge : { *in, *out1, *out2 })
    {
        EXPECT_FALSE (graph.edges.contains (edge.id));
        EXPECT_FALSE (edgeOrderHas (graph, edge.id));
    }

    EXPECT_EQ (graph.edges.size(), 1u);
    EXPECT_EQ (graph.edgeOrder, std::vector<Uuid> { unrelated->id });

    // The removed node keeps its own pin maps, which is why its pins can still be listed here.
    // Only the graph's copies are gone.
    for (const auto& [pinId, pin] : hub->inputs)
        EXPECT_FALSE (graph.pins.contains (pinId));
    for (const auto& [pinId, pin] : hub->outputs)
        EXPECT_FALSE (graph.pins.contains (pinId));
    EXPECT_TRUE (graph.pins.contains (bystander->inputPin (0)));

    // Each cable's two ends hear of it as from removeEdge; the bystander's cable stays.
    using Calls = std::vector<TestNode::PeerCall>;
    // The order in which the cables are dropped is not part of the contract, so both sides are
    // sorted before comparing. The peer pin serves as the key because it differs between the calls
    // one node receives here.
    const auto sorted = [] (Calls calls)
    {
        std::sort (calls.begin(), calls.end(), [] (const auto& a, const auto& b) { return a.peerPin < b.peerPin; });
        return calls;
    };
    EXPECT_EQ (upstream->disconnectedCalls, (Calls { { hub->id, hub->inputPin (0) } }));
    EXPECT_EQ (sorted (downstream->disconnectedCalls),
               sorted ({ { hub->id, hub->outputPin (0) }, { hub->id, hub->outputPin (1) } }));
    EXPECT_EQ (sorted (hub->disconnectedCalls),
               sorted ({ { upstream->id, upstream->outputPin (0) }, { downstream->id, downstream->inputPin (0) },
                         { downstream->id, downstream->inputPin (1) } }));
    EXPECT_TRUE (bystander->disconnectedCalls.empty());
}

TEST (GraphNodes, RemovingAnUnknownNodeChangesNothing)
{
    Graph graph;
    auto node = addNode (graph, { audioIn() });
    ScopedListener listener (graph);

    graph.removeNode (graph.generateUuid());

    EXPECT_EQ (graph.nodes.size(), 1u);
    EXPECT_TRUE (node->attached);
    EXPECT_TRUE (listener->events.empty());
}

TEST (GraphNodes, ARemovedNodeCanBeInsertedAgainWithItsCables)
{
    Graph graph;
    auto a = addNode (graph, { audioOut() }, "A");
    auto b = addNode (graph, { audioIn() }, "B");
    // The returned edge is a copy held by the test, so it outlives the removal of the cable from
    // the graph and can be used to restore it under the same identity.
    const auto edge = graph.connect (a->outputPin (0), b->inputPin (0));
    ASSERT_TRUE (edge);

    graph.removeNode (b->id);
    EXPECT_EQ (b->ownerGraph, &graph);   // the owner pointer stays after removal

    // The node has to return before its cable, because addEdge refuses an edge whose pins or end
    // nodes the graph doesn't know. Adding the node puts its pins back in the graph's map.
    graph.addNode (b);
    ASSERT_TRUE (graph.addEdge (*edge));

    EXPECT_TRUE (b->attached);
    EXPECT_EQ (graph.edges.at (edge->id), *edge);
    EXPECT_EQ (graph.edgeOrder, std::vector<Uuid> { edge->id });
    EXPECT_TRUE (graph.pins.contains (b->inputPin (0)));
}

//==============================================================================
TEST_F (TwoNodeGraph, ConnectMakesACableAndTellsBothEndsAndTheListeners)
{
    // Output 0 goes to input 1, so an implementation that mixed up the two ends or their pin
    // indices would fail the checks below.
    const auto edge = graph.connect (source->outputPin (0), target->inputPin (1));

    ASSERT_TRUE (edge.has_value());
    EXPECT_FALSE (edge->id.is_nil());
    EXPECT_EQ (edge->fromNode, source->id);
    EXPECT_EQ (edge->fromPin, source->outputPin (0));
    EXPECT_EQ (edge->toNode, target->id);
    EXPECT_EQ (edge->toPin, target->inputPin (1));

    EXPECT_EQ (graph.edges.at (edge->id), *edge);
    EXPECT_EQ (graph.edgeOrder, std::vector<Uuid> { edge->id });

    // Each end hears of its peer and the peer's pin.
    EXPECT_EQ (source->connectedCalls, (std::vector<TestNode::PeerCall> { { target->id, target->inputPin (1) } }));
    EXPECT_EQ (target->connectedCalls, (std::vector<TestNode::PeerCall> { { source->id, source->outputPin (0) } }));
    EXPECT_EQ (listener->events, Events { GraphEventKind::edgeAdded });
}

TEST_F (TwoNodeGraph, ConnectRefusesAndStaysSilent)
{
    // This cable is the one the loop below expects to remain: the counts of 1 after each refusal
    // refer to it.
    ASSERT_TRUE (graph.connect (source->outputPin (0), target->inputPin (0)));

    // A pin that the graph knows although its node is not in the graph.
    auto stranger = makeNode (graph, { audioIn() }, "Stranger");
    // Only the pin is registered, not its node. A lookup in the pin map therefore succeeds, and
    // connect has to notice on its own that the owning node is absent.
    graph.setPin (stranger->inputs.begin()->second);

    // A node that was in the graph and left it.
    auto leaver = addNode (graph, { audioIn() }, "Leaver");
    // Read before the removal and kept by value, so the case below can use the identity of a pin
    // the graph has since forgotten.
    const auto leaverPin = leaver->inputPin (0);
    graph.removeNode (leaver->id);

    struct Case
    {
        const char* what;
        Uuid from, to;
        std::function<void()> arrange;
    };

    // The cases that need a free pair use output 1 and input 1, which have no cable, so the
    // refusal can't come from the duplicate rule. The last two change a node's answer through
    // arrange; the others leave it empty.
    const Case cases[] = {
        { "the same two pins again", source->outputPin (0), target->inputPin (0), {} },
        { "an unknown source pin", graph.generateUuid(), target->inputPin (1), {} },
        { "an unknown target pin", source->outputPin (1), graph.generateUuid(), {} },
        { "a pin of a removed node", source->outputPin (1), leaverPin, {} },
        { "a pin whose node is not in the graph", source->outputPin (1), stranger->inputPin (0), {} },
        { "the source node says no", source->outputPin (1), target->inputPin (1), [&] { source->refuseConnections = true; } },
        { "the target node says no", source->outputPin (1), target->inputPin (1), [&] { target->refuseConnections = true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both flags are reset in each round. Otherwise the refusal set for the source would still
        // hold in the last case, and the target's own refusal would never be reached.
        source->refuseConnections = target->refuseConnections = false;
        // An empty std::function converts to false, and calling one would throw
        // std::bad_function_call, so cases without a preparation step are skipped here.
        if (c.arrange)
            c.arrange();
        listener->clear();
        source->connectedCalls.clear();
        target->connectedCalls.clear();

        EXPECT_FALSE (graph.connect (c.from, c.to).has_value());

        EXPECT_EQ (graph.edges.size(), 1u);
        EXPECT_EQ (graph.edgeOrder.size(), 1u);
        EXPECT_TRUE (listener->events.empty());
        EXPECT_TRUE (source->connectedCalls.empty());
        EXPECT_TRUE (target->connectedCalls.empty());
    }
}

TEST_F (TwoNodeGraph, TheTargetIsNotAskedOnceTheSourceRefused)
{
    source->refuseConnections = true;

    EXPECT_FALSE (graph.connect (source->outputPin (0), target->inputPin (0)));
    // The source is asked first, and its refusal ends the attempt. A node therefore can't count on
    // being asked about each cable that someone tries to attach to it.
    EXPECT_EQ (source->acceptsConnectionCalls, 1);
    EXPECT_EQ (target->acceptsConnectionCalls, 0);
}

TEST (GraphConnect, ANodeMayBeCabledToItself)
{
    Graph graph;
    auto node = addNode (graph, { audioIn(), audioOut() });

    const auto edge = graph.connect (node->outputPin (0), node->inputPin (0));

    ASSERT_TRUE (edge.has_value());
    EXPECT_EQ (edge->fromNode, node->id);
    EXPECT_EQ (edge->toNode, node->id);
    // Both ends are the same node, so it gets two calls: one as the source and one as the target.
    EXPECT_EQ (node->connectedCalls.size(), 2u);
}

TEST (GraphConnect, ASingleConnectionSourceAllowsOneCablePerOutputPin)
{
    Graph graph;
    auto source = addNode (graph, { audioOut(), audioOut() }, "Source");
    auto target = addNode (graph, { audioIn(), audioIn(), audioIn() }, "Target");
    source->multipleConnections = false;

    EXPECT_TRUE (graph.connect (source->outputPin (0), target->inputPin (0)));
    // Output 0 already carries a cable, so a second one is refused although input 1 is free.
    // Output 1 is still unused and is accepted on the next line, which shows that the limit counts
    // per pin and not per node.
    EXPECT_FALSE (graph.connect (source->outputPin (0), target->inputPin (1)));
    EXPECT_TRUE (graph.connect (source->outputPin (1), target->inputPin (1)));
    EXPECT_EQ (graph.edges.size(), 2u);

    // The rule is the source's: a target that allows one connection still takes many.
    source->multipleConnections = true;
    target->multipleConnections = false;
    // Output 0 already has a cable, so this succeeds only because the source allows several again.
    // The target's flag is false at this point and has no say.
    EXPECT_TRUE (graph.connect (source->outputPin (0), target->inputPin (2)));
}

//==============================================================================
TEST_F (TwoNodeGraph, AddEdgeKeepsTheGivenIdentityAndPosition)
{
    const auto first = graph.connect (source->outputPin (0), target->inputPin (0));
    const auto second = graph.connect (source->outputPin (1), target->inputPin (1));
    ASSERT_TRUE (first && second);
    // The two connect calls above left events and peer calls behind. They are dropped so that the
    // checks below see only what addEdge causes.
    listener->clear();
    source->connectedCalls.clear();
    target->connectedCalls.clear();

    // It shares output 0 with the first cable and input 1 with the second, but the pair itself is
    // new, so the duplicate rule doesn't apply.
    const Graph::Edge restored { graph.generateUuid(), source->id, source->outputPin (0), target->id, target->inputPin (1) };
    source->refuseConnections = true;   // restoring a known cable asks nobody
    source->acceptsConnectionCalls = target->acceptsConnectionCalls = 0;

    // Position 1 in the order first, second gives first, restored, second. Both nodes and the
    // listeners are still told as for a new cable; only the question whether the nodes accept it
    // is left out.
    ASSERT_TRUE (graph.addEdge (restored, 1));

    EXPECT_EQ (graph.edges.at (restored.id), restored);
    EXPECT_EQ (graph.edgeOrder, (std::vector<Uuid> { first->id, restored.id, second->id }));
    EXPECT_EQ (source->connectedCalls, (std::vector<TestNode::PeerCall> { { target->id, target->inputPin (1) } }));
    EXPECT_EQ (target->connectedCalls, (std::vector<TestNode::PeerCall> { { source->id, source->outputPin (0) } }));
    EXPECT_EQ (listener->events, Events { GraphEventKind::edgeAdded });
    EXPECT_EQ (source->acceptsConnectionCalls, 0);
    EXPECT_EQ (target->acceptsConnectionCalls, 0);
}

TEST_F (TwoNodeGraph, AddEdgeRefusesWhatCannotBeInserted)
{
    const auto existing = graph.connect (source->outputPin (0), target->inputPin (0));
    ASSERT_TRUE (existing);
    listener->clear();

    // Builds an edge with a new identity and the correct end nodes, so that each case below can
    // spoil one thing and be refused for that reason alone.
    const auto fresh = [&] (Uuid fromPin, Uuid toPin)
    {
        return Graph::Edge { graph.generateUuid(), source->id, fromPin, target->id, toPin };
    };

    struct Case
    {
        const char* what;
        Graph::Edge edge;
    };

    // Uses the free pair of output 1 and input 1, so the repeated identity is the only ground for
    // refusal.
    auto sameId = fresh (source->outputPin (1), target->inputPin (1));
    sameId.id = existing->id;
    auto foreignFromNode = fresh (source->outputPin (1), target->inputPin (1));
    foreignFromNode.fromNode = graph.generateUuid();   // the pins exist; the node named by the edge does not
    auto foreignToNode = fresh (source->outputPin (1), target->inputPin (1));
    foreignToNode.toNode = graph.generateUuid();

    const Case cases[] = {
        { "an identity already present", sameId },
        { "the same two pins under a new identity", fresh (source->outputPin (0), target->inputPin (0)) },
        { "an unknown source pin", fresh (graph.generateUuid(), target->inputPin (1)) },
        { "an unknown target pin", fresh (source->outputPin (1), graph.generateUuid()) },
        { "a source node that is not in the graph", foreignFromNode },
        { "a target node that is not in the graph", foreignToNode },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (graph.addEdge (c.edge));
        EXPECT_EQ (graph.edges.size(), 1u);
        EXPECT_EQ (graph.edges.at (existing->id), *existing);
        EXPECT_EQ (graph.edgeOrder, std::vector<Uuid> { existing->id });
    }

    // The listener is not cleared inside the loop, so this one check covers the refusals of all
    // the cases.
    EXPECT_TRUE (listener->events.empty());
}

TEST_F (TwoNodeGraph, RemoveEdgeTellsBothEnds)
{
    // Output 1 goes to input 0, so that swapped pins would show up in the calls checked below.
    const auto edge = graph.connect (source->outputPin (1), target->inputPin (0));
    ASSERT_TRUE (edge);
    listener->clear();

    EXPECT_TRUE (graph.removeEdge (edge->id));

    EXPECT_TRUE (graph.edges.empty());
    EXPECT_TRUE (graph.edgeOrder.empty());
    EXPECT_EQ (source->disconnectedCalls, (std::vector<TestNode::PeerCall> { { target->id, target->inputPin (0) } }));
    EXPECT_EQ (target->disconnectedCalls, (std::vector<TestNode::PeerCall> { { source->id, source->outputPin (1) } }));
    EXPECT_EQ (listener->events, Events { GraphEventKind::edgeRemoved });

    listener->clear();
    // The identity is no longer known, so a repeated removal returns false and sends no event.
    EXPECT_FALSE (graph.removeEdge (edge->id));
    EXPECT_TRUE (listener->events.empty());
}

TEST_F (TwoNodeGraph, RemovingACableWhoseSourceNodeIsGoneStillSucceedsSilentlyForTheNodes)
{
    const auto edge = graph.connect (source->outputPin (0), target->inputPin (0));
    ASSERT_TRUE (edge);

    // The source leaves the map by some other route than removeNode, leaving its cable behind.
    {
        // The node map is changed directly, so the test takes the graph's mutex itself. The braces
        // release it before removeEdge runs.
        const std::scoped_lock lock (graph.mutex);
        graph.nodes.erase (source->id);
    }
    listener->clear();

    // The cable is found by its own identity, so the missing source doesn't stop the removal. With
    // one end gone neither node is told, not even the target that is still present, but the
    // listeners hear of it.
    EXPECT_TRUE (graph.removeEdge (edge->id));

    EXPECT_TRUE (graph.edges.empty());
    EXPECT_TRUE (graph.edgeOrder.empty());
    EXPECT_TRUE (target->disconnectedCalls.empty());
    EXPECT_TRUE (source->disconnectedCalls.empty());
    EXPECT_EQ (listener->events, Events { GraphEventKind::edgeRemoved });
}

TEST_F (TwoNodeGraph, DisconnectingAPinWithoutCablesOnlyForgetsThePin)
{
    const auto other = graph.connect (source->outputPin (1), target->inputPin (1));
    ASSERT_TRUE (other);
    listener->clear();

    // Despite its name, the call also removes the pin from the graph's map. The pin had no cable,
    // so neither an edgeRemoved event nor a call to the nodes follows.
    graph.disconnectPin (target->inputPin (0));

    EXPECT_FALSE (graph.pins.contains (target->inputPin (0)));
    EXPECT_EQ (graph.edges.size(), 1u);
    EXPECT_TRUE (listener->events.empty());
    EXPECT_TRUE (target->disconnectedCalls.empty());
}

TEST (GraphDisconnectPin, RemovesEveryCableOfThePinWithOneEvent)
{
    Graph graph;
    auto source = addNode (graph, { audioOut(), audioOut() }, "Source");
    auto a = addNode (graph, { audioIn() }, "A");
    auto b = addNode (graph, { audioIn() }, "B");

    const auto toA = graph.connect (source->outputPin (0), a->inputPin (0));
    const auto toB = graph.connect (source->outputPin (0), b->inputPin (0));
    // Shares its source node with the two cables above and its input with the first, but starts at
    // output 1. It must survive, which shows that cables are picked by the pin and not by the
    // node.
    const auto kept = graph.connect (source->outputPin (1), a->inputPin (0));
    ASSERT_TRUE (toA && toB && kept);

    ScopedListener listener (graph);
    graph.disconnectPin (source->outputPin (0));

    EXPECT_EQ (graph.edgeOrder, std::vector<Uuid> { kept->id });
    EXPECT_EQ (graph.edges.size(), 1u);
    EXPECT_FALSE (graph.pins.contains (source->outputPin (0)));
    // Two cables are gone but only one event is sent, so a listener can't count removed cables by
    // counting events.
    EXPECT_EQ (listener->events, Events { GraphEventKind::edgeRemoved });

    // Two pairs of calls; the order between the cables is free.
    ASSERT_EQ (source->disconnectedCalls.size(), 2u);
    const std::set<Uuid> peers { source->disconnectedCalls[0].peer, source->disconnectedCalls[1].peer };
    EXPECT_EQ (peers, (std::set<Uuid> { a->id, b->id }));
    // A is told only about the cable from output 0. Its other cable from the same source is still
    // there and causes no call.
    EXPECT_EQ (a->disconnectedCalls, (std::vector<TestNode::PeerCall> { { source->id, source->outputPin (0) } }));
    EXPECT_EQ (b->disconnectedCalls, (std::vector<TestNode::PeerCall> { { source->id, source->outputPin (0) } }));
}

TEST (GraphPins, SetPinReplacesTheStoredCopy)
{
    Graph graph;
    auto node = addNode (graph, { audioIn ("in") });
    // A copy, so the edits below don't reach the graph until setPin is called. The pin keeps its
    // identity, so the stored entry is replaced and the map stays at one pin.
    auto pin = node->inputs.at (node->inputPin (0));

    pin.displayName = "Renamed";
    pin.index = 7;
    graph.setPin (pin);

    EXPECT_EQ (graph.pins.size(), 1u);
    EXPECT_EQ (graph.pins.at (pin.id).displayName, "Renamed");
    EXPECT_EQ (graph.pins.at (pin.id).index, 7u);
}

//==============================================================================
TEST (GraphListeners, AreCalledInRegistrationOrderOnceEach)
{
    Graph graph;
    std::vector<int> calls;
    RecordingListener first, second;
    first.onEvent = [&] (const GraphEvent&) { calls.push_back (1); };
    second.onEvent = [&] (const GraphEvent&) { calls.push_back (2); };

    // Registered in the opposite order to their numbers, so the expected 2, 1 follows registration
    // and not declaration. The repeated registration below neither adds a second call nor moves
    // the listener to the end.
    graph.addListener (&second);
    graph.addListener (&first);
    graph.addListener (&second);   // already registered
    graph.addListener (nullptr);

    graph.notifyGraphChanged ({ GraphEventKind::bindingsChanged });
    EXPECT_EQ (calls, (std::vector<int> { 2, 1 }));
    EXPECT_EQ (second.events, Events { GraphEventKind::bindingsChanged });

    graph.removeListener (&second);
    graph.removeListener (nullptr);
    calls.clear();
    graph.notifyGraphChanged ({ GraphEventKind::pinsChanged });
    EXPECT_EQ (calls, std::vector<int> { 1 });

    // The listeners are declared after the graph and so are destroyed before it. Removing the last
    // one here keeps the graph from holding a pointer to an object that is gone.
    graph.removeListener (&first);
}

TEST (GraphListeners, MayRemoveThemselvesAndCallIntoTheGraphWhileBeingNotified)
{
    Graph graph;
    RecordingListener quitter, reader, late;
    std::size_t nodesSeen = 0;

    // Runs first and changes the list of listeners while the graph is still going through it. The
    // reader, registered next, must still be called and not skipped.
    quitter.onEvent = [&] (const GraphEvent&) { graph.removeListener (&quitter); graph.removeListener (&late); };
    reader.onEvent = [&] (const GraphEvent&)
    {
        const std::scoped_lock lock (graph.mutex);   // the graph no longer holds it
        nodesSeen = graph.nodes.size();
    };

    graph.addListener (&quitter);
    graph.addListener (&reader);
    graph.addListener (&late);

    addNode (graph);

    EXPECT_EQ (quitter.events.size(), 1u);
    EXPECT_EQ (nodesSeen, 1u);
    // Removed during this notification: it may still hear it, but not the next one.
    EXPECT_LE (late.events.size(), 1u);

    addNode (graph);
    EXPECT_EQ (quitter.events.size(), 1u);
    EXPECT_LE (late.events.size(), 1u);
    // Two nodes were added and the reader heard of both, so the removals made during the first
    // notification didn't cost it an event.
    EXPECT_EQ (reader.events.size(), 2u);
    EXPECT_EQ (nodesSeen, 2u);

    graph.removeListener (&reader);
}

TEST (GraphListeners, ANodeHookMayCallBackIntoTheGraph)
{
    Graph graph;
    auto source = addNode (graph, { audioOut() }, "Source");
    auto target = addNode (graph, { audioIn() }, "Target");

    // A listener that undoes every new cable from inside its notification.
    RecordingListener undoer;
    // removeEdge notifies this same handler again from inside the first call. The test of the
    // event kind ends that nesting, because the inner event is edgeRemoved.
    undoer.onEvent = [&] (const GraphEvent& event)
    {
        if (event.kind != GraphEventKind::edgeAdded)
            return;

        // The identities are copied under the lock and the lock is then released. removeEdge
        // changes edgeOrder, so looping over the original would use invalid iterators.
        std::vector<Uuid> ids;
        {
            const std::scoped_lock lock (graph.mutex);
            ids = graph.edgeOrder;
        }
        for (const auto& edgeId : ids)
            graph.removeEdge (edgeId);
    };
    graph.addListener (&undoer);

    // connect still returns the edge although the listener has already removed it. A caller can't
    // take a returned edge as proof that the cable is in the graph.
    EXPECT_TRUE (graph.connect (source->outputPin (0), target->inputPin (0)));
    EXPECT_TRUE (graph.edges.empty());
    // The removal happens inside the handler for edgeAdded, so this order needs the listener to
    // store an event before it runs onEvent.
    EXPECT_EQ (undoer.events, (Events { GraphEventKind::edgeAdded, GraphEventKind::edgeRemoved }));

    graph.removeListener (&undoer);
}

//==============================================================================
TEST (GraphIdentities, AreDistinctVersionFourRfcVariantIdentities)
{
    Graph graph;
    std::set<Uuid> seen;

    for (int i = 0; i < 2000; ++i)
    {
        const auto id = graph.generateUuid();
        const auto& bytes = id.as_bytes();
        // The high half of byte 6 must be 4, the version: 0x4A & 0xF0 gives 0x40. The top two bits
        // of byte 8 must be 10, the variant, so that byte lies between 0x80 and 0xBF.
        ASSERT_EQ (bytes[6] & 0xF0, 0x40) << uuids::to_string (id);
        ASSERT_EQ (bytes[8] & 0xC0, 0x80) << uuids::to_string (id);
        seen.insert (id);
    }

    // A set drops duplicates, so a size of 2000 means that no identity was drawn twice.
    EXPECT_EQ (seen.size(), 2000u);
}

TEST (GraphIdentities, EveryGraphDrawsItsOwnSeedAndIdentities)
{
    Graph first, second;

    EXPECT_NE (first.randomSeed, second.randomSeed);
    EXPECT_NE (first.generateUuid(), second.generateUuid());
}

//==============================================================================
TEST (GraphLifetime, DestroyingAGraphReleasesItsNodesWithoutTellingAnyone)
{
    // Declared outside the inner block so that the listener is still alive while the graph is
    // destroyed and could record an event if one were sent.
    RecordingListener listener;
    std::weak_ptr<TestNode> watched;
    std::shared_ptr<TestNode> survivor;

    {
        Graph graph;
        graph.addListener (&listener);
        auto a = addNode (graph, { audioOut() }, "A");
        survivor = addNode (graph, { audioIn() }, "B");
        ASSERT_TRUE (graph.connect (a->outputPin (0), survivor->inputPin (0)));
        watched = a;
        // Drops the test's own reference to A. The weak pointer doesn't keep it alive, so it
        // expires after the block only if the graph lets go of its nodes. B is held outside so
        // that its recorded calls can still be read.
        a.reset();
        // Setup sent events for the nodes and the cable. Clearing them last means that whatever is
        // found after the block came from the destruction.
        listener.clear();
    }

    EXPECT_TRUE (watched.expired());
    EXPECT_TRUE (listener.events.empty());
    EXPECT_TRUE (survivor->disconnectedCalls.empty());
}
