/*
 * Builds small node graphs, compiles each into a runtime and ticks it to check how a source's
 * control value reaches the parameters cabled to it. Compiling turns the cabled outputs into slots
 * and binds their sources to the new runtime, so cables have to be in place first. A published
 * value then waits in the runtime until a working tick, one in every divider samples, delivers it.
 * The later tests cover chains and loops, advance requests, the lifetime of bindings, and
 * publishing from a second thread.
 */
#include "ControlTestNodes.h"

#include "compiler/HostAutomationRuntime.h"
#include "engine/ParameterChangeBatch.h"
#include "processors/control/AudioToControlProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <utility>
#include <cmath>
#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;
using Quorvane::Nimbrel::Processors::AudioToControlProcessor;

// Each test starts with a fresh graph holding one source and one gain node with no cable between
// them. The order of the members matters: both nodes are created in the graph, and gainParameter
// is looked up in gain, so each initialiser needs the ones above it.
struct RuntimeTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<TestControlSource> source = addCustomNode<TestControlSource> (graph, "Source");
    std::shared_ptr<FlaggedNode> gain = addGainTarget (graph);
    Parameter* gainParameter = gain->findParameter ("gain");

    // Works on the graph as it is cabled at the moment of the call. It also binds the sources to
    // the result, so a second call takes them over from an earlier runtime.
    std::shared_ptr<HostAutomationRuntime> compile (std::uint32_t divider = 1)
    {
        return compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, divider);
    }

    // The cast is unchecked, so the source node must really be a TestNode. A failed ASSERT leaves
    // only this helper; the calling test carries on without the cable.
    void cable (const NodeProcessor& from, std::uint32_t outputIndex, const Parameter& to)
    {
        const auto* pin = static_cast<const TestNode&> (from).findPin (PinDirection::output, outputIndex);
        ASSERT_NE (pin, nullptr);
        ASSERT_TRUE (graph.connect (pin->id, to.pinId).has_value());
    }

    // One call per sample, so with a divider of n a run of n samples contains exactly one working
    // tick, wherever the count stands.
    static void tickTimes (HostAutomationRuntime& runtime, int samples)
    {
        for (int i = 0; i < samples; ++i)
            tickHostAutomationRuntime (&runtime, 48000.0f);
    }
};

TEST_F (RuntimeTest, SeedsAndDeliversWithControlOriginAtTheFirstTick)
{
    // Set before compiling, so this is the value the slot starts with; no publish is needed for
    // the first delivery.
    source->findParameter ("level")->setFloatValue (2.0f);
    cable (*source, 0, *gainParameter);
    cable (*source, 0, *gain->findParameter ("trim"));

    const auto runtime = compile();
    // Both cables leave the same output, so they share one slot with two bindings.
    ASSERT_EQ (runtime->slots.size(), 1u);
    EXPECT_EQ (runtime->slots[0].bindingCount, 2u);
    EXPECT_TRUE (source->currentBinding().isBound());
    EXPECT_FLOAT_EQ (gainParameter->value, 1.0f) << "nothing before the first tick";

    ScopedListener listener (graph);
    tickTimes (*runtime, 1);
    EXPECT_FLOAT_EQ (gainParameter->value, 2.0f);
    // The same 2.0 is expected as 2.0 on gain and as 1.0 on trim, so a target's value need not
    // equal the slot's.
    EXPECT_FLOAT_EQ (gain->findParameter ("trim")->value, 1.0f);
    // Both parameters belong to one node, so it gets them together in a single batch.
    ASSERT_EQ (gain->batchCalls.size(), 1u);
    EXPECT_EQ (gain->batchCalls[0][0], std::make_pair (gainParameter, 3));
    EXPECT_EQ (gain->batchCalls[0][1].first, gain->findParameter ("trim")) << "targets in edge order";
    EXPECT_TRUE (listener->parameterNotices.empty()) << "control values never reach the listeners";
}

TEST_F (RuntimeTest, OutputsWithoutTargetsOrFeedersGetNoSlotAndAnEmptyBinding)
{
    // Nothing is cabled in this test: the added node has no pins, and the fixture's source and
    // gain stay apart.
    auto deadTarget = addCustomNode<BatchRecordingNode> (graph, "Dead", std::vector<PinDeclaration> {});
    (void) deadTarget;
    const auto runtime = compile();
    EXPECT_TRUE (runtime->slots.empty());
    EXPECT_FALSE (source->currentBinding().isBound());
    source->publish (1.0f);   // publishing through the empty binding does nothing
    tickTimes (*runtime, 1);
    EXPECT_FLOAT_EQ (gainParameter->value, 1.0f);
}

TEST_F (RuntimeTest, PushesFromAnotherThreadDeliverOnlyTheLastValueAtTheNextTick)
{
    cable (*source, 0, *gainParameter);
    const auto runtime = compile();
    // Delivers the starting value, which moves gain from 1 to 0. The batch is then cleared so that
    // the counts below come from the pushes alone.
    tickTimes (*runtime, 1);
    gain->batchCalls.clear();

    for (float v : { 0.2f, 0.5f, 0.7f })
        source->publish (v);   // not the runtime's thread: held until the tick

    EXPECT_FLOAT_EQ (gainParameter->value, 0.0f);
    tickTimes (*runtime, 1);
    EXPECT_FLOAT_EQ (gainParameter->value, 0.7f);
    EXPECT_EQ (gain->batchCalls.size(), 1u);

    source->publish (1.5f);
    // 0.7 is what the last tick delivered. What counts at the tick is whether the value differs
    // from that, not whether something was pushed, so the batch count stays at 1.
    source->publish (0.7f);   // pushed back before the tick: nothing to deliver
    tickTimes (*runtime, 1);
    EXPECT_EQ (gain->batchCalls.size(), 1u);
}

TEST_F (RuntimeTest, DividerIsClampedAndWrittenBackAndTicksCountFromTheFirstCall)
{
    struct Case { std::uint32_t requested, expected; };
    // The accepted range is 1 to 64: 100 comes down to 64, 0 goes up to 1 and 4 passes unchanged.
    // The graph is expected to hold the corrected number, not the requested one.
    for (const auto [requested, expected] : { Case { 100, 64 }, Case { 0, 1 }, Case { 4, 4 } })
    {
        const auto runtime = compile (requested);
        EXPECT_EQ (runtime->divider, expected);
        EXPECT_EQ (graph.automationResolutionDivider.load(), static_cast<std::int32_t> (expected));
    }

    cable (*source, 0, *gainParameter);
    const auto runtime = compile (4);
    // Sample 0 is a working tick and delivers the old value. The 3.0 published after it has to
    // wait through samples 1 to 3 and arrives at sample 4.
    tickTimes (*runtime, 1);
    source->publish (3.0f);
    tickTimes (*runtime, 3);
    EXPECT_FLOAT_EQ (gainParameter->value, 0.0f) << "samples 1..3 are not ticks";
    tickTimes (*runtime, 1);
    EXPECT_FLOAT_EQ (gainParameter->value, 3.0f);
}

// The plug-in ticks the runtime once for a stretch of samples: it works at the samples at which
// as many single ticks work, and leaves the count where they leave it.
TEST_F (RuntimeTest, AStretchOfTicksWorksWhereSingleTicksWork)
{
    // With this flag and no onRequest the source goes on the alwaysAdvance list, so advanceCalls
    // counts the working ticks.
    source->flags = NodeFlags::advancesControlOutputs;
    cable (*source, 0, *gainParameter);
    const auto runtime = compile (4);
    ASSERT_EQ (runtime->alwaysAdvance.size(), 1u);

    std::uint32_t counter = 0;
    int expectedAdvances = 0;
    // The lengths start and end at different counts, and include zero and runs longer than the
    // divider. For example, the 9 starts at count 2, meets count 0 twice and ends at count 3.
    for (const std::uint32_t stretch : { 1u, 3u, 2u, 4u, 0u, 9u, 13u, 1u, 3u, 64u })
    {
        for (std::uint32_t s = 0; s < stretch; ++s)
        {
            // The count is checked before it moves on, so work falls on the sample that finds it
            // at 0, the very first one included.
            expectedAdvances += counter == 0 ? 1 : 0;
            counter = (counter + 1) % 4;
        }

        tickHostAutomationRuntime (runtime.get(), 48000.0f, stretch);
        EXPECT_EQ (source->advanceCalls, expectedAdvances) << "after a stretch of " << stretch;
        EXPECT_EQ (runtime->counter, counter) << "after a stretch of " << stretch;
    }
}

TEST_F (RuntimeTest, ChangesRippleThroughAChainWithinOneTick)
{
    for (const bool middlePublishes : { true, false })
    {
        // A graph of its own for each case, so the second starts with no values or bindings left
        // from the first.
        Graph chainGraph;
        auto p = addCustomNode<TestControlSource> (chainGraph, "P");
        auto q = addCustomNode<TestControlSource> (chainGraph, "Q");
        auto r = addGainTarget (chainGraph, "R");
        q->factor = 10.0f;
        // With false, the change must still get through the middle node in the same tick, so the
        // chain can't depend on Q publishing by itself.
        q->publishes = middlePublishes;
        ASSERT_TRUE (chainGraph.connect (p->outputPin (0), q->findParameter ("level")->pinId));
        ASSERT_TRUE (chainGraph.connect (q->outputPin (0), r->findParameter ("trim")->pinId));

        const auto runtime = compileHostAutomationRuntime ({ &chainGraph, nullptr }, -1, -1, 1);
        // Gets the starting values out of the way, so the 0.5 below can come only from P's change:
        // 0.05 times Q's factor of 10.
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
        p->publish (0.05f);
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
        EXPECT_FLOAT_EQ (r->findParameter ("trim")->value, 0.5f) << "middle publishes: " << middlePublishes;
    }
}

TEST_F (RuntimeTest, NonSettlingCycleEndsTheTick)
{
    // A and B drive each other's level, each adding one: the values never settle.
    auto a = addCustomNode<TestControlSource> (graph, "A");
    auto b = addCustomNode<TestControlSource> (graph, "B");
    a->flags = b->flags = NodeFlags::signalSource | NodeFlags::signalSink;
    ASSERT_TRUE (graph.connect (a->outputPin (0), b->findParameter ("level")->pinId));
    ASSERT_TRUE (graph.connect (b->outputPin (0), a->findParameter ("level")->pinId));
    // This offset makes the value come back higher after each trip round the loop, so no pass
    // finds it unchanged.
    a->offset = 1.0f;

    const auto runtime = compile();
    a->publish (1.0f);
    tickTimes (*runtime, 1);   // must return
    const auto afterFirst = a->findParameter ("level")->value;
    tickTimes (*runtime, 1);
    // Only growth is checked, since how far the value climbs in one tick depends on the runtime's
    // pass limit.
    EXPECT_GT (a->findParameter ("level")->value, afterFirst) << "the cycle goes on at the next tick";
}

TEST_F (RuntimeTest, ALoopGoesRoundAFewTimesPerTickHoweverManyOutputsThePatchHas)
{
    // The A-B loop of the test above beside a chain of eight sources into the gain's trim and
    // forty sources that never change: the pass limit follows the longest chain (eight), not the
    // fifty outputs, so the loop costs a few deliveries per tick while the chain still ends in it.
    auto a = addCustomNode<TestControlSource> (graph, "A");
    auto b = addCustomNode<TestControlSource> (graph, "B");
    a->flags = b->flags = NodeFlags::signalSource | NodeFlags::signalSink;
    ASSERT_TRUE (graph.connect (a->outputPin (0), b->findParameter ("level")->pinId));
    ASSERT_TRUE (graph.connect (b->outputPin (0), a->findParameter ("level")->pinId));
    a->offset = 1.0f;

    std::vector<std::shared_ptr<TestControlSource>> chain;
    for (int i = 0; i < 8; ++i)
    {
        chain.push_back (addCustomNode<TestControlSource> (graph, "C" + std::to_string (i)));
        if (i > 0)
        {
            ASSERT_TRUE (graph.connect (chain[chain.size() - 2]->outputPin (0), chain.back()->findParameter ("level")->pinId));
        }
    }
    cable (*chain.back(), 0, *gain->findParameter ("trim"));
    for (int i = 0; i < 40; ++i)
        cable (*addCustomNode<TestControlSource> (graph, "Q" + std::to_string (i)), 0, *gainParameter);

    const auto runtime = compile();
    // Two outputs in the loop, eight in the chain and forty single sources make fifty. The
    // fixture's own source has no cable and so no slot.
    ASSERT_EQ (runtime->slots.size(), 50u);
    EXPECT_EQ (runtime->maximumDrainPasses(), 10u) << "eight in the longest chain, and two to spare";

    tickTimes (*runtime, 1);
    a->publish (1.0f);
    chain.front()->publish (0.25f);
    // The loop already ran in the tick before, so its deliveries are dropped to count those of one
    // tick only.
    a->batchCalls.clear();
    tickTimes (*runtime, 1);
    EXPECT_FLOAT_EQ (gain->findParameter ("trim")->value, 0.25f) << "the chain ends within the tick";
    EXPECT_GT (a->batchCalls.size(), 0u);
    // Two drains of ten passes give twenty passes. A and B take turns, so A is reached in at most
    // ten of them.
    EXPECT_LE (a->batchCalls.size(), 10u) << "at most one delivery every other pass of two drains";

    const auto level = a->findParameter ("level")->value;
    tickTimes (*runtime, 1);
    EXPECT_GT (a->findParameter ("level")->value, level) << "the loop goes on at the next tick";
}

TEST_F (RuntimeTest, AdvanceListsAndRequests)
{
    source->flags = NodeFlags::advancesControlOutputs;
    // Together with the flag above, this puts the source on the demandAdvance list, where it is
    // advanced only after a request.
    source->onRequest = true;
    source->ramping = true;
    source->rampTarget = 3.0f;
    cable (*source, 0, *gainParameter);
    const auto runtime = compile (2);
    ASSERT_EQ (runtime->demandAdvance.size(), 1u);

    tickTimes (*runtime, 2);
    EXPECT_EQ (source->advanceCalls, 0) << "idle until requested";

    source->requestAdvance();   // from this (non-audio) thread: held until the next tick
    // The two samples before brought the count back to 0, so this single sample is a working tick.
    // The elapsed count of 2 is the divider: the samples one working tick stands for.
    tickTimes (*runtime, 1);
    EXPECT_EQ (source->advanceCalls, 1);
    EXPECT_EQ (source->lastElapsed, 2u);
    EXPECT_FLOAT_EQ (gainParameter->value, 1.0f) << "a value published in advance reaches its target in the same tick";
    tickTimes (*runtime, 2);
    EXPECT_EQ (source->advanceCalls, 1) << "advance answered false: dropped out";

    source->requestDuringAdvance = true;
    source->requestAdvance();
    // The count is at 1 here, so each pair of samples holds one working tick. The first answers
    // the request above, the second the one made during that advance, which takes the calls from 1
    // to 3.
    tickTimes (*runtime, 2);
    tickTimes (*runtime, 2);
    EXPECT_EQ (source->advanceCalls, 3) << "a request during advance keeps it for one more tick";
}

TEST_F (RuntimeTest, DiscardedRuntimeLeavesNoSourceBoundToIt)
{
    cable (*source, 0, *gainParameter);
    auto published = compile();
    // The second compile takes the binding from the first runtime, although that one is still
    // alive.
    auto discarded = compile();
    EXPECT_EQ (source->currentBinding().context, discarded.get());
    discarded.reset();
    // Destroying the bound runtime clears the binding; it does not hand it back to the older
    // runtime.
    EXPECT_EQ (source->currentBinding().context, nullptr) << "must not point at freed memory";
    source->publish (2.0f);   // safe: nothing bound

    auto next = compile();
    // The source is bound to next by now, so a runtime being destroyed may clear only a binding
    // that still points to itself.
    published.reset();   // retiring an older runtime leaves the newer binding alone
    EXPECT_EQ (source->currentBinding().context, next.get());
}

// A source whose value moves while a build binds it: what a controller does when it moves the
// source on the audio thread in the middle of a compile, before the new runtime reaches it.
class SourceMovedWhileBound : public TestControlSource
{
public:
    using TestControlSource::TestControlSource;

    // Runs inside the compile and moves the level just before the real binding is made, so a
    // starting value read earlier is already out of date.
    void bindControlOutput (Uuid pinId, Binding binding) override
    {
        // The exchange empties moveTo, so one assignment causes one move and later binds leave the
        // level alone. Nothing is published here, so the runtime can learn of the move only by
        // reading the source after binding it.
        if (moveTo.has_value())
            findParameter ("level")->setFloatValue (*std::exchange (moveTo, std::nullopt));
        TestControlSource::bindControlOutput (pinId, binding);
    }

    // Empty means the next bind moves nothing.
    std::optional<float> moveTo;
};

TEST_F (RuntimeTest, ANewRuntimeStartsFromTheValueItsSourceHasOnceBound)
{
    auto moving = addCustomNode<SourceMovedWhileBound> (graph, "Moving");
    moving->findParameter ("level")->setFloatValue (2.0f);
    cable (*moving, 0, *gainParameter);
    const auto first = compile();
    tickTimes (*first, 1);
    ASSERT_FLOAT_EQ (gainParameter->value, 2.0f);

    // The move from 2.0 to 3.0 happens within the compile below. A start value taken before the
    // bind would deliver 2.0 again.
    moving->moveTo = 3.0f;
    const auto next = compile();
    tickTimes (*next, 1);
    EXPECT_FLOAT_EQ (gainParameter->value, 3.0f) << "the new runtime's first tick put back the value from before the move";
}

// A2C's audio reaches a gain-like module's parameter through the runtime, on an audio thread,
// once every automation-divider samples.
TEST_F (RuntimeTest, AudioToControlCableDrivesAGainParameterAtTheDivider)
{
    graph.sampleRate = 48000.0f;
    auto converter = std::make_shared<AudioToControlProcessor> (&graph);
    converter->id = graph.generateUuid();
    converter->name = "A2C";
    converter->declarePinsAndParameters();
    graph.addNode (converter);
    // With the filter off the output follows the input sample for sample, so the expected values
    // can be read straight from the ramp.
    converter->findParameter ("filter")->setBoolValue (false);
    converter->onParameterChanged (converter->findParameter ("filter"), 0);

    Uuid converterIn, converterOut;
    for (const auto& [id, pin] : converter->inputs) if (pin.kind == PinKind::audio) converterIn = id;
    for (const auto& [id, pin] : converter->outputs) converterOut = id;
    ASSERT_TRUE (graph.connect (converterOut, gainParameter->pinId).has_value());
    converter->prepare ({ converterIn }, {});

    const auto runtime = compile (4);
    ASSERT_EQ (runtime->slots.size(), 1u);
    converter->clearBuffers();

    std::vector<float> seen;
    std::thread audio ([&]
    {
        // Makes the runtime the current one on this thread while the block lives, unlike the tests
        // above that publish with none set.
        const ScopedCurrentHostAutomationRuntime block (runtime.get());
        for (int sample = 0; sample < 12; ++sample)
        {
            converter->beginAudioInputCycle();
            converter->accumulateAudioInput (0, 0.1f * static_cast<float> (sample + 1));
            converter->processSample();
            // The tick comes after processSample, so a working tick delivers the value of its own
            // sample and not the one before.
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
            seen.push_back (gainParameter->value);
        }
    });
    audio.join();

    // The input climbs by 0.1 per sample from 0.1. With a divider of 4 the working ticks are
    // samples 0, 4 and 8, which carry 0.1, 0.5 and 0.9, each held for four samples.
    const std::vector<float> expected { 0.1f, 0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 0.9f, 0.9f };
    ASSERT_EQ (seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR (seen[i], expected[i], 1e-6f) << "sample " << i;
}

// Another thread publishes while the audio thread ticks; every value is whole, and the last one
// arrives.
TEST_F (RuntimeTest, PushesFromASecondThreadWhileTheAudioThreadTicks)
{
    cable (*source, 0, *gainParameter);
    const auto runtime = compile (1);
    std::atomic<bool> done { false };
    std::atomic<bool> torn { false };

    std::thread audio ([&]
    {
        while (! done.load())
        {
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
            const auto v = gainParameter->value;
            // The pusher sends only 1, 2 and 3, and 0 is the starting value. A fraction or a
            // number outside that range would be a mix of two writes.
            if (v != 0.0f && (v < 1.0f || v > 3.0f || v != std::floor (v)))
                torn = true;
        }
        // The last publish comes before done is set, but the loop's last tick may have run before
        // both. This extra tick guarantees that the final value is picked up.
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
    });

    std::thread pusher ([&]
    {
        for (int i = 0; i < 20000; ++i)
        {
            source->publish (static_cast<float> (1 + i % 3));
            // Mixes advance requests into the pushes, so both ways into the runtime are used while
            // it ticks.
            if (i % 64 == 0)
                source->requestAdvance();
        }
        source->publish (2.0f);
        done = true;
    });

    // Both threads are joined before gainParameter is read here, because the audio thread writes
    // it without a lock.
    pusher.join();
    audio.join();
    EXPECT_FALSE (torn.load());
    EXPECT_FLOAT_EQ (gainParameter->value, 2.0f);
}
} // namespace
