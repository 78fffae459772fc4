/*
 * Exercises the ring through which a Graph hands callables to its audio thread. A submit queues a
 * callable with a node identity, a pop runs it, and the spent callable stays in its slot until a
 * release or a later submit from an ordinary thread destroys it. Shared-pointer use counts and
 * LifeCounter reveal when that destruction happens. Further cases send commands to a forwarder or
 * parent graph, clear or destroy a loaded ring, and run a producer against a consumer.
 */
#include "TestNodes.h"

#include "engine/RealtimeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace nimbrel::test;

namespace
{
// A command that appends its number to a log when run.
std::function<void (NodeProcessor&)> appendTo (std::vector<int>& log, int number)
{
    // The log is held by reference and must still exist when the command runs; the number is
    // copied.
    return [&log, number] (NodeProcessor&) { log.push_back (number); };
}

// Pops one command and runs it on `node`; false when the ring was empty.
bool popAndRun (Graph& graph, NodeProcessor& node, Uuid* nodeId = nullptr)
{
    // The command runs on the `node` passed in, whatever identity it carries. A test that cares
    // about the addressee has to ask for `nodeId` and compare it.
    return graph.popAudioThreadCommand ([&] (const AudioThreadCommand& command)
    {
        if (nodeId != nullptr)
            *nodeId = command.nodeId;
        // Calling an empty std::function would throw, hence the test.
        if (command.apply)
            command.apply (node);
    });
}

// Members are destroyed in reverse order, so `log` goes before `graph`. Commands still queued at
// that point refer to a log that is gone, which relies on the graph destroying them without
// running them.
struct CommandRing : ::testing::Test
{
    Graph graph;
    std::shared_ptr<TestNode> node = addNode (graph, {}, "Target");
    std::vector<int> log;

    // Goes on after a refusal, so a result below `count` tells how many fitted. Refused numbers
    // never reach the log.
    int submitNumbered (int first, int count)
    {
        int accepted = 0;
        for (int i = first; i < first + count; ++i)
            accepted += graph.submitAudioThreadCommand (node->id, appendTo (log, i)) ? 1 : 0;
        return accepted;
    }

    // Runs commands until the ring is empty and returns how many there were.
    int drain()
    {
        int popped = 0;
        while (popAndRun (graph, *node))
            ++popped;
        return popped;
    }
};

// Counts live copies of itself, to see when a queued callable and its captures are destroyed.
struct LifeCounter
{
    explicit LifeCounter (std::shared_ptr<int> c) : count (std::move (c)) { ++*count; }
    LifeCounter (const LifeCounter& other) : count (other.count) { ++*count; }
    // Copies the pointer instead of moving it, because the moved-from object is still destroyed
    // later and its destructor must find the count to decrement.
    LifeCounter (LifeCounter&& other) noexcept : count (other.count) { ++*count; }
    ~LifeCounter() { --*count; }
    LifeCounter& operator= (const LifeCounter&) = delete;

    std::shared_ptr<int> count;
};
// A producer on the audio thread takes no lock and never destroys a spent callable (which may
// free what it captured): its commands wait in their slots for the message thread's release.
TEST_F (CommandRing, AudioThreadProducersNeverFreeSpentCommands)
{
    const auto token = std::make_shared<int> (0);   // its use count tells whether the callable still exists
    std::thread::id audioThread;

    std::thread audio ([&]
    {
        // Stands first so that the marking covers all submits and pops in this thread.
        const ScopedRealtimeThread realtime;
        audioThread = std::this_thread::get_id();
        EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, [token, this] (NodeProcessor&) { log.push_back (1); }));
        EXPECT_EQ (drain(), 1);

        // Every slot goes round; none may be freed here.
        int accepted = 0;
        // Nothing is popped inside this loop, so `accepted` is the number that fitted before the
        // ring refused.
        for (int i = 0; i < 200; ++i)
            accepted += graph.submitAudioThreadCommand (node->id, [this] (NodeProcessor&) { log.push_back (2); }) ? 1 : 0;
        EXPECT_EQ (accepted, static_cast<int> (Graph::realtimeCommandRingSize) - 1) << "full until the message thread releases";
        drain();
    });
    // Joining first settles the use count before it is read, and puts the release after all of the
    // audio thread's work.
    audio.join();

    // The two owners are `token` and the copy inside the spent callable.
    EXPECT_EQ (token.use_count(), 2) << "the spent callable was destroyed on the audio thread";
    graph.releaseSpentAudioThreadCommands();
    EXPECT_EQ (token.use_count(), 1);

    // Released slots take commands again.
    std::thread again ([&]
    {
        const ScopedRealtimeThread realtime;
        EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, [this] (NodeProcessor&) { log.push_back (3); }));
        EXPECT_EQ (drain(), 1);
    });
    again.join();
    EXPECT_EQ (log.back(), 3);
}

// An inner graph reaches the outer ring through its parent link, from the audio thread too.
TEST (CommandRingForwarding, AnInnerGraphWithAParentSendsItsCommandsUpFromAnyThread)
{
    Graph outer;
    Graph inner (outer.context);
    auto innerNode = addNode (inner, {}, "Inner");
    // The link is a plain pointer. `outer` is declared first and therefore outlives `inner`.
    inner.setAudioThreadCommandParent (&outer);
    std::vector<int> log;

    // This submit returns before the other thread starts, which fixes the expected order of 1,
    // then 2.
    EXPECT_TRUE (innerNode->submitAudioThreadCommandForThis (appendTo (log, 1)));
    std::thread audio ([&]
    {
        const ScopedRealtimeThread realtime;
        EXPECT_TRUE (innerNode->submitAudioThreadCommandForThis ([&log] (NodeProcessor&) { log.push_back (2); }));
    });
    audio.join();

    EXPECT_EQ (inner.queuedAudioThreadCommandCount(), 0u);
    EXPECT_EQ (outer.queuedAudioThreadCommandCount(), 2u);
    while (popAndRun (outer, *innerNode))
    {
    }
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
}

} // namespace

//==============================================================================
TEST_F (CommandRing, Holds255CommandsAndRefusesThe256th)
{
    EXPECT_EQ (submitNumbered (0, 255), 255);
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 255u);

    // Checked after the drain, to show that a refused callable was not kept and run later.
    bool ranRefused = false;
    EXPECT_FALSE (graph.submitAudioThreadCommand (node->id, [&] (NodeProcessor&) { ranRefused = true; }));
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 255u);

    // One pop makes room for exactly one more: number 255 gets in and 256 is refused.
    ASSERT_TRUE (popAndRun (graph, *node));
    EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, appendTo (log, 255)));
    EXPECT_FALSE (graph.submitAudioThreadCommand (node->id, appendTo (log, 256)));

    // The 254 left from the first batch plus number 255. With number 0 already run, the log ends
    // up holding 0 to 255.
    EXPECT_EQ (drain(), 255);
    EXPECT_FALSE (ranRefused);

    std::vector<int> expected;
    for (int i = 0; i <= 255; ++i)
        expected.push_back (i);
    EXPECT_EQ (log, expected);
}

TEST_F (CommandRing, RunsCommandsInSubmissionOrderWithTheirNodeIdentity)
{
    auto other = addNode (graph, {}, "Other");
    ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, appendTo (log, 1)));
    ASSERT_TRUE (graph.submitAudioThreadCommand (other->id, appendTo (log, 2)));

    Uuid first, second;
    ASSERT_TRUE (popAndRun (graph, *node, &first));
    // Both commands run on `node` although the second is addressed to `other`; the reported
    // identity is what tells them apart.
    ASSERT_TRUE (popAndRun (graph, *node, &second));
    EXPECT_FALSE (popAndRun (graph, *node));

    EXPECT_EQ (first, node->id);
    EXPECT_EQ (second, other->id);
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
}

TEST_F (CommandRing, AnEmptyCallableIsAcceptedButNotQueued)
{
    // True here means there was nothing to do, not that something was queued, so callers cannot
    // take it as a promise that a command will run.
    EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, {}));
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 0u);
    EXPECT_FALSE (popAndRun (graph, *node));

    // Not even a full ring refuses it.
    submitNumbered (0, 255);
    EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, {}));
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 255u);
}

TEST_F (CommandRing, KeepsOrderAcrossTheWrapOfItsIndices)
{
    // One at a time, well past the end of the slots.
    for (int i = 0; i < 600; ++i)
    {
        ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, appendTo (log, i)));
        ASSERT_TRUE (popAndRun (graph, *node));
        // Checking the count in each round catches an index that is wrong just at the wrap, which
        // a check after the loop could miss.
        ASSERT_EQ (graph.queuedAudioThreadCommandCount(), 0u);
    }

    ASSERT_EQ (log.size(), 600u);
    EXPECT_EQ (log.back(), 599);
    // Only the log starts afresh. The ring's indices stay where 600 commands have left them.
    log.clear();

    // A full ring whose contents straddle the wrap.
    EXPECT_EQ (submitNumbered (0, 200), 200);
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE (popAndRun (graph, *node));
    EXPECT_EQ (submitNumbered (200, 300), 205);   // 50 still queued, so 205 more fit
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 255u);
    EXPECT_EQ (drain(), 255);

    std::vector<int> expected;
    // 150 run singly plus 255 drained make 405 numbers, 0 to 404. Numbers 405 to 499 were refused.
    for (int i = 0; i < 405; ++i)
        expected.push_back (i);
    EXPECT_EQ (log, expected);
}

TEST_F (CommandRing, AForwarderTakesEveryCommandInsteadOfTheRing)
{
    std::vector<Uuid> forwardedIds;
    bool answer = true;

    // The forwarder's answer becomes the result of the submit. This one runs the callable at once,
    // so a false answer does not mean that nothing ran.
    graph.setAudioThreadCommandForwarder ([&] (Uuid nodeId, std::function<void (NodeProcessor&)> apply)
    {
        forwardedIds.push_back (nodeId);
        apply (*node);
        return answer;
    });

    EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, appendTo (log, 1)));
    answer = false;
    EXPECT_FALSE (graph.submitAudioThreadCommand (node->id, appendTo (log, 2)));

    EXPECT_EQ (forwardedIds, (std::vector<Uuid> { node->id, node->id }));
    // Number 2 is logged even though its submit returned false.
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 0u);
    EXPECT_FALSE (popAndRun (graph, *node));

    // An empty callable still never reaches the forwarder.
    EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, {}));
    EXPECT_EQ (forwardedIds.size(), 2u);

    // Removing the forwarder sends commands to the ring again.
    graph.setAudioThreadCommandForwarder ({});
    EXPECT_TRUE (graph.submitAudioThreadCommand (node->id, appendTo (log, 3)));
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 1u);
}

TEST (CommandRingForwarding, AnInnerGraphCanForwardIntoItsOuterGraphsRing)
{
    Graph outer;
    Graph inner (outer.context);
    auto innerNode = addNode (inner, {}, "Inner");
    std::vector<int> log;

    inner.setAudioThreadCommandForwarder ([&outer] (Uuid nodeId, std::function<void (NodeProcessor&)> apply)
    {
        // Passing on the outer ring's answer lets the inner caller learn of a refusal there.
        return outer.submitAudioThreadCommand (nodeId, std::move (apply));
    });

    EXPECT_TRUE (innerNode->submitAudioThreadCommandForThis (appendTo (log, 7)));
    EXPECT_EQ (inner.queuedAudioThreadCommandCount(), 0u);
    EXPECT_EQ (outer.queuedAudioThreadCommandCount(), 1u);

    Uuid target;
    ASSERT_TRUE (popAndRun (outer, *innerNode, &target));
    // The identity survives the hop, so the outer graph can still tell which inner node was meant.
    EXPECT_EQ (target, innerNode->id);
    EXPECT_EQ (log, std::vector<int> { 7 });
}

TEST_F (CommandRing, ANodeSubmitsForItselfThroughItsOwnerGraph)
{
    ASSERT_TRUE (node->submitAudioThreadCommandForThis (appendTo (log, 5)));

    Uuid target;
    ASSERT_TRUE (popAndRun (graph, *node, &target));
    EXPECT_EQ (target, node->id);
    EXPECT_EQ (log, std::vector<int> { 5 });

    // Built without an owner graph, this node has nowhere to send the command, and the submit
    // reports false.
    TestNode orphan (nullptr);
    EXPECT_FALSE (orphan.submitAudioThreadCommandForThis (appendTo (log, 6)));
}

//==============================================================================
TEST_F (CommandRing, PoppingDoesNotDestroyTheCallableButReleasingSpentCommandsDoes)
{
    auto captured = std::make_shared<int> (0);
    ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, [captured] (NodeProcessor&) { ++*captured; }));
    // One owner is the local pointer, the other the copy in the queued callable.
    ASSERT_EQ (captured.use_count(), 2);

    ASSERT_TRUE (popAndRun (graph, *node));
    EXPECT_EQ (*captured, 1);
    EXPECT_EQ (captured.use_count(), 2) << "the audio thread must not free what the command captured";

    graph.releaseSpentAudioThreadCommands();
    EXPECT_EQ (captured.use_count(), 1);
}

TEST_F (CommandRing, ReleasingSpentCommandsLeavesQueuedOnesAlone)
{
    auto lives = std::make_shared<int> (0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, [counter = LifeCounter (lives)] (NodeProcessor&) {}));
    // Exactly three shows that temporaries made while queueing are already gone, so later counts
    // reflect the ring's slots alone.
    ASSERT_EQ (*lives, 3);

    ASSERT_TRUE (popAndRun (graph, *node));
    graph.releaseSpentAudioThreadCommands();
    EXPECT_EQ (*lives, 2);
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 2u);

    EXPECT_EQ (drain(), 2);
    // Both remaining commands have run by now, yet their callables still exist; the release below
    // is what destroys them.
    EXPECT_EQ (*lives, 2);
    graph.releaseSpentAudioThreadCommands();
    EXPECT_EQ (*lives, 0);
}

TEST_F (CommandRing, AProducerFreesSpentCommandsWhenItSubmitsAgain)
{
    auto captured = std::make_shared<int> (0);
    ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, [captured] (NodeProcessor&) {}));
    ASSERT_TRUE (popAndRun (graph, *node));
    ASSERT_EQ (captured.use_count(), 2);

    // This thread is not marked as real-time, so its submit may free the spent callable without an
    // explicit release.
    ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, appendTo (log, 1)));
    EXPECT_EQ (captured.use_count(), 1);
}

TEST_F (CommandRing, ClearingDestroysQueuedCommandsWithoutRunningThem)
{
    auto lives = std::make_shared<int> (0);
    bool ran = false;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, [&ran, counter = LifeCounter (lives)] (NodeProcessor&) { ran = true; }));
    ASSERT_TRUE (popAndRun (graph, *node));
    // The pop above set the flag. Resetting it means that only a command run by the clearing could
    // set it again.
    ran = false;

    graph.clearAudioThreadCommands();

    EXPECT_FALSE (ran);
    EXPECT_EQ (*lives, 0) << "queued and spent commands alike are gone";
    EXPECT_EQ (graph.queuedAudioThreadCommandCount(), 0u);
    EXPECT_FALSE (popAndRun (graph, *node));

    // The ring is usable afterwards, with its full capacity.
    EXPECT_EQ (submitNumbered (0, 300), 255);
}

TEST (CommandRingLifetime, DestroyingTheGraphDestroysQueuedCommandsWithoutRunningThem)
{
    // Declared outside the block so that both can be read once the graph is gone.
    auto lives = std::make_shared<int> (0);
    bool ran = false;

    {
        Graph graph;
        auto node = addNode (graph);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (graph.submitAudioThreadCommand (node->id, [&ran, counter = LifeCounter (lives)] (NodeProcessor&) { ran = true; }));
        ASSERT_TRUE (popAndRun (graph, *node));
        ran = false;
        // One spent and two queued callables are alive here, so the graph's destruction has to
        // deal with both kinds.
        ASSERT_EQ (*lives, 3);
    }

    EXPECT_EQ (*lives, 0);
    EXPECT_FALSE (ran);
}

//==============================================================================
TEST (CommandRingThreads, AProducerAndTheAudioThreadExchangeManyCommandsInOrder)
{
    // Far more than the 255 commands the ring holds, so slots are reused many times during the
    // exchange.
    constexpr int total = 10000;
    Graph graph;
    auto node = addNode (graph);

    std::vector<int> received;   // touched by the consumer only
    // With room for all of them, push_back does not reallocate while the consumer runs commands.
    received.reserve (total);
    std::atomic<bool> producerDone { false };
    auto captured = std::make_shared<int> (0);
    // Bounds both loops, so a stalled exchange ends in a failed assertion instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    std::thread producer ([&]
    {
        for (int i = 0; i < total; ++i)
        {
            // Each attempt builds a new callable with its own copy of `captured`, and a refused
            // one must be destroyed as well. The number is captured by value, so a retry sends the
            // same one.
            while (! graph.submitAudioThreadCommand (node->id, [&received, i, captured] (NodeProcessor&) { received.push_back (i); }))
            {
                // Leaves `producerDone` false, which the assertion after the joins reports.
                if (std::chrono::steady_clock::now() > deadline)
                    return;
                std::this_thread::yield();
            }
        }
        producerDone = true;
    });

    std::thread consumer ([&]
    {
        const auto run = [&] (const AudioThreadCommand& command) { command.apply (*node); };

        while (std::chrono::steady_clock::now() < deadline)
        {
            if (! graph.popAudioThreadCommand (run))
            {
                // The flag must be read before the count. Once it is true nothing more can arrive,
                // so zero is final; in the other order, the last command could slip in between the
                // two reads.
                if (producerDone && graph.queuedAudioThreadCommandCount() == 0)
                    break;
                std::this_thread::yield();
            }
        }
    });

    // With both threads joined, `received` can be read here without a lock.
    producer.join();
    consumer.join();

    ASSERT_TRUE (producerDone);
    ASSERT_EQ (received.size(), static_cast<std::size_t> (total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ (received[static_cast<std::size_t> (i)], i);

    graph.releaseSpentAudioThreadCommands();
    // A single owner left means that the copies in all 10000 commands, and in any refused
    // attempts, have been destroyed.
    EXPECT_EQ (captured.use_count(), 1);
}
