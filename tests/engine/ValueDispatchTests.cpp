/*
 * Sends ints through a graph of test nodes with async_dispatch and checks who receives them, how
 * often and in what order. Each test adds nodes, cables them, sends a value wrapped in std::any
 * and then reads dispatchCalls on the receivers; a node passes a value on only when
 * forwardDispatch is set. The ValueDispatch fixture runs its tests once with graph.async off and
 * once with it on, while the last test switches the flag itself. The results are read right after
 * the send without a join or wait, so both modes rely on the whole dispatch being finished when
 * async_dispatch returns.
 */
#include "TestNodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace nimbrel::test;

namespace
{
// The cast throws std::bad_any_cast unless the value holds exactly an int, so these tests send
// nothing but ints.
int valueOf (const TestNode::DispatchCall& call)
{
    return std::any_cast<int> (call.value);
}

// Every case runs with inline dispatch and with one thread per hop.
class ValueDispatch : public ::testing::TestWithParam<bool>
{
protected:
    // GetParam() is false for inline dispatch and true for one thread per hop; it is set before
    // the test body runs, so every send in the body uses the chosen mode.
    void SetUp() override { graph.async = GetParam(); }

    // The node must have an output pin at outputIndex, since the result of findPin is dereferenced
    // directly. The value travels in a local std::any, so whatever a receiver does to it is lost
    // to the caller; a test that wants to see such changes has to call async_dispatch with its own
    // std::any.
    void sendFrom (const TestNode& node, int value, std::uint32_t outputIndex = 0)
    {
        std::any v = value;
        node.findPin (PinDirection::output, outputIndex)->async_dispatch (&graph, v);
    }

    Graph graph;
};

// GoogleTest appends this text to the test name, so it must be unique per parameter and made only
// of letters, digits and underscores.
std::string modeName (const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "OneThreadPerHop" : "Inline";
}
} // namespace

// Bool() yields false and true, which gives names such as
// Modes/ValueDispatch.AMutedNodeNeitherReceivesNorSends/Inline.
INSTANTIATE_TEST_SUITE_P (Modes, ValueDispatch, ::testing::Bool(), modeName);

//==============================================================================
TEST_P (ValueDispatch, AnOutputWithTwoCablesDeliversOnceAlongEachInCableOrder)
{
    auto source = addNode (graph, { audioOut() }, "Source");
    auto first = addNode (graph, { audioIn() }, "First");
    auto second = addNode (graph, { audioIn() }, "Second");
    // This node gets no cable, so any call it records would mean a value reached a node that is
    // not connected.
    auto unrelated = addNode (graph, { audioIn() }, "Unrelated");

    std::vector<std::string> arrivals;
    // Both hooks append to one plain vector, so the test counts on the two deliveries following
    // one another even when each has its own thread.
    first->onDispatchHook = [&] (std::any&) { arrivals.push_back ("first"); };
    second->onDispatchHook = [&] (std::any&) { arrivals.push_back ("second"); };

    const auto toFirst = graph.connect (source->outputPin (0), first->inputPin (0));
    ASSERT_TRUE (toFirst);
    // The cable to `second` is made later but placed first in the cable order.
    const Graph::Edge toSecond { graph.generateUuid(), source->id, source->outputPin (0), second->id, second->inputPin (0) };
    ASSERT_TRUE (graph.addEdge (toSecond, 0));

    sendFrom (*source, 42);

    // Creation order would give first, second. The reversed result shows that the position in the
    // cable order decides.
    EXPECT_EQ (arrivals, (std::vector<std::string> { "second", "first" }));
    ASSERT_EQ (first->dispatchCalls.size(), 1u);
    ASSERT_EQ (second->dispatchCalls.size(), 1u);
    EXPECT_EQ (valueOf (first->dispatchCalls[0]), 42);
    EXPECT_EQ (first->dispatchCalls[0].pin, first->inputPin (0));
    EXPECT_EQ (second->dispatchCalls[0].pin, second->inputPin (0));
    EXPECT_TRUE (unrelated->dispatchCalls.empty());
    // Sending from an output pin goes outward only; the sending node records no call of its own.
    EXPECT_TRUE (source->dispatchCalls.empty());
}

TEST_P (ValueDispatch, AValueCrossesAChainOfForwardingNodesOnce)
{
    auto head = addNode (graph, { audioOut() }, "Head");
    auto previous = head;
    std::vector<std::shared_ptr<TestNode>> relays;

    // Eight relays make nine cables from head to tail. The limit that ends cable loops must still
    // let a chain of this length through.
    for (int i = 0; i < 8; ++i)
    {
        auto relay = addNode (graph, { audioIn(), audioOut() }, "Relay" + std::to_string (i));
        // Without this flag the value would stop at the first relay.
        relay->forwardDispatch = true;
        ASSERT_TRUE (graph.connect (previous->outputPin (0), relay->inputPin (0)));
        relays.push_back (relay);
        previous = relay;
    }

    auto tail = addNode (graph, { audioIn() }, "Tail");
    ASSERT_TRUE (graph.connect (previous->outputPin (0), tail->inputPin (0)));

    sendFrom (*head, 9);

    // Exactly one call per relay rules out both a lost and a doubled delivery; the name in the
    // message tells which relay failed.
    for (const auto& relay : relays)
        EXPECT_EQ (relay->dispatchCalls.size(), 1u) << relay->name;
    ASSERT_EQ (tail->dispatchCalls.size(), 1u);
    EXPECT_EQ (valueOf (tail->dispatchCalls[0]), 9);
}

TEST_P (ValueDispatch, AMutedNodeNeitherReceivesNorSends)
{
    auto source = addNode (graph, { audioOut() }, "Source");
    auto muted = addNode (graph, { audioIn(), audioOut() }, "Muted");
    auto after = addNode (graph, { audioIn() }, "After");
    // Forwarding is on, so the mute flag is the only thing that can keep values from reaching
    // "After".
    muted->forwardDispatch = true;
    muted->muted = true;
    ASSERT_TRUE (graph.connect (source->outputPin (0), muted->inputPin (0)));
    ASSERT_TRUE (graph.connect (muted->outputPin (0), after->inputPin (0)));

    sendFrom (*source, 1);
    EXPECT_TRUE (muted->dispatchCalls.empty());

    // Sent from the muted node's own output pin: nothing leaves it.
    sendFrom (*muted, 2);
    EXPECT_TRUE (after->dispatchCalls.empty());

    // Straight into its input pin, or into the node itself: still nothing.
    std::any value = 3;
    muted->findPin (PinDirection::input, 0)->async_dispatch (&graph, value);
    muted->async_dispatch (&graph, std::nullopt, value);
    EXPECT_TRUE (muted->dispatchCalls.empty());

    // The same cables carry the value once the flag is cleared, so the silence above came from
    // muting and not from wrong wiring. Exactly one call holding 4 also shows that 1, 2 and 3 were
    // dropped and not kept for later delivery.
    muted->muted = false;
    sendFrom (*source, 4);
    ASSERT_EQ (after->dispatchCalls.size(), 1u);
    EXPECT_EQ (valueOf (after->dispatchCalls[0]), 4);
}

TEST_P (ValueDispatch, NothingIsDeliveredToANodeOrPinThatIsGone)
{
    auto source = addNode (graph, { audioOut() }, "Source");
    auto target = addNode (graph, { audioIn(), audioIn() }, "Target");
    ASSERT_TRUE (graph.connect (source->outputPin (0), target->inputPin (0)));

    // The target pin leaves the graph's pin map while its cable stays.
    {
        // The map is changed directly, hence the lock. The block ends before sendFrom, so this
        // thread does not hold graph.mutex while hops that may need it run on other threads.
        const std::scoped_lock lock (graph.mutex);
        graph.pins.erase (target->inputPin (0));
    }
    sendFrom (*source, 1);
    EXPECT_TRUE (target->dispatchCalls.empty());

    // An input pin whose node is no longer in the graph.
    const auto pin = target->inputs.at (target->inputPin (1));
    graph.removeNode (target->id);
    std::any value = 2;
    pin.async_dispatch (&graph, value);
    EXPECT_TRUE (target->dispatchCalls.empty());
}

TEST_P (ValueDispatch, ACableLoopThroughForwardingNodesStops)
{
    auto a = addNode (graph, { audioIn(), audioOut() }, "A");
    auto b = addNode (graph, { audioIn(), audioOut() }, "B");
    a->forwardDispatch = b->forwardDispatch = true;
    ASSERT_TRUE (graph.connect (a->outputPin (0), b->inputPin (0)));
    ASSERT_TRUE (graph.connect (b->outputPin (0), a->inputPin (0)));

    std::any value = 5;
    a->findPin (PinDirection::input, 0)->async_dispatch (&graph, value);

    // It went round a few times and then was dropped, instead of running forever.
    const auto rounds = a->dispatchCalls.size();
    EXPECT_GE (rounds, 2u);
    EXPECT_LE (rounds, 1000u);
    // The calls alternate a, b, a, b. If the cut comes after a, b is one behind; if it comes after
    // b, both are equal. With 5 calls on a, b must have 4 or 5.
    EXPECT_GE (b->dispatchCalls.size(), rounds - 1);
    EXPECT_LE (b->dispatchCalls.size(), rounds);

    // A fresh value after the loop stopped travels again.
    const auto before = a->dispatchCalls.size();
    // The count has to grow, so the earlier cut must leave nothing behind that blocks the next
    // dispatch.
    a->findPin (PinDirection::input, 0)->async_dispatch (&graph, value);
    EXPECT_GT (a->dispatchCalls.size(), before);
}

// A loop that fans out doubles its hops every round: the depth limit alone would let it run for
// an astronomically long time (and, with one thread per hop, start as many threads).
TEST_P (ValueDispatch, ALoopWithFanOutStopsAfterABoundedAmountOfWork)
{
    auto hub = addNode (graph, { audioIn(), audioOut() }, "Hub");
    auto left = addNode (graph, { audioIn(), audioOut() }, "Left");
    auto right = addNode (graph, { audioIn(), audioOut() }, "Right");
    hub->forwardDispatch = left->forwardDispatch = right->forwardDispatch = true;
    ASSERT_TRUE (graph.connect (hub->outputPin (0), left->inputPin (0)));
    ASSERT_TRUE (graph.connect (hub->outputPin (0), right->inputPin (0)));
    ASSERT_TRUE (graph.connect (left->outputPin (0), hub->inputPin (0)));
    ASSERT_TRUE (graph.connect (right->outputPin (0), hub->inputPin (0)));

    sendFrom (*hub, 1);

    // Without a limit, round r makes 2^r calls on left and right together and 2^r more on the hub:
    // 4, then 8, then 16 in total. Eight full rounds come to 1020 calls, so the ninth would break
    // the upper bound below.
    const auto calls = hub->dispatchCalls.size() + left->dispatchCalls.size() + right->dispatchCalls.size();
    EXPECT_GE (calls, 8u) << "it went round a few times";
    EXPECT_LE (calls, 1024u) << "every hop of the dispatch counts, each thread too";
}

TEST_P (ValueDispatch, ASelfLoopStopsAndTheCallerThreadIsLeftAsItWas)
{
    auto node = addNode (graph, { audioIn(), audioOut() }, "Echo");
    node->forwardDispatch = true;
    ASSERT_TRUE (graph.connect (node->outputPin (0), node->inputPin (0)));

    // Three attempts on one thread: a hop count left over from the first would cut the later ones
    // short.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Cleared so that the bounds below apply to this attempt alone.
        node->dispatchCalls.clear();
        sendFrom (*node, attempt);
        EXPECT_GE (node->dispatchCalls.size(), 2u);
        EXPECT_LE (node->dispatchCalls.size(), 1000u);
    }

    // The hop budget is per dispatch: the same thread still reaches an ordinary target.
    auto plain = addNode (graph, { audioIn() }, "Plain");
    auto source = addNode (graph, { audioOut() }, "Source");
    ASSERT_TRUE (graph.connect (source->outputPin (0), plain->inputPin (0)));
    sendFrom (*source, 1);
    EXPECT_EQ (plain->dispatchCalls.size(), 1u);
}

TEST_P (ValueDispatch, OnlyInlineDispatchLetsTheSenderSeeChangesToTheValue)
{
    auto source = addNode (graph, { audioOut() }, "Source");
    auto target = addNode (graph, { audioIn() }, "Target");
    target->onDispatchHook = [] (std::any& v) { v = std::any_cast<int> (v) + 100; };
    ASSERT_TRUE (graph.connect (source->outputPin (0), target->inputPin (0)));

    std::any value = 1;
    // Called directly and not through sendFrom, because the test must look at the very std::any it
    // passed in.
    source->findPin (PinDirection::output, 0)->async_dispatch (&graph, value);

    // The hook turns 1 into 101. Inline, the receiver works on the sender's object, so 101 comes
    // back; with a thread per hop the sender still has 1.
    EXPECT_EQ (std::any_cast<int> (value), GetParam() ? 1 : 101);
}

// A plain TEST and not a fixture case, because it needs both modes in one run on the same graph.
TEST (ValueDispatchThreads, EachHopRunsOnANewThreadWhenAsync)
{
    Graph graph;
    graph.async = true;
    auto source = addNode (graph, { audioOut() }, "Source");
    auto target = addNode (graph, { audioIn() }, "Target");
    ASSERT_TRUE (graph.connect (source->outputPin (0), target->inputPin (0)));

    // A default-constructed id stands for no thread, so the first check below proves that the hook
    // ran at all and the second that it ran away from this thread.
    std::thread::id receiver;
    target->onDispatchHook = [&] (std::any&) { receiver = std::this_thread::get_id(); };

    std::any value = 1;
    source->findPin (PinDirection::output, 0)->async_dispatch (&graph, value);
    EXPECT_NE (receiver, std::thread::id {});
    EXPECT_NE (receiver, std::this_thread::get_id());

    // The flag takes effect on the next dispatch with no change to nodes or cables; the hook then
    // overwrites receiver with this thread's id.
    graph.async = false;
    source->findPin (PinDirection::output, 0)->async_dispatch (&graph, value);
    EXPECT_EQ (receiver, std::this_thread::get_id());
}
