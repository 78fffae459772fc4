/*
 * Compiles small module graphs into plans, runs each plan one audio sample at a time and checks
 * what the modules received. On a step that ticks, the control side runs first and the sample-rate
 * modules follow in dependency order; a cable that closes a loop delivers its value one step late.
 * A test sets an offset on a source, runs a step and reads the input sum or call count that a
 * module downstream recorded. The meter tests check peaks and flags, which build up during metered
 * steps and can be read once published.
 */
#include "CompilerTestGraph.h"

#include <cmath>
#include <limits>

namespace
{

using namespace nimbrel::test;

// Host channels count from 1 on the modules and from 0 in the plan's bindings, so channel 1 of In
// binds to 0 and channel 2 of Out binds to 1. The chain adds no delay: 0.25 at In reaches Out as
// 0.125 within the same step.
TEST (PlanStep, HostInputThroughGainReachesHostOutput)
{
    TestGraph g;
    auto in = g.hostInput ("In", 1);
    auto gain = g.gain ("Gain", 0.5f);
    auto out = g.hostOutput ("Out", 2);
    g.connect (*in, *gain);
    g.connect (*gain, *out);

    auto plan = g.compile (2, 2);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->nodes.size(), 3u);
    EXPECT_EQ (namesOf (*plan, plan->sampleOrder), (std::vector<std::string> { "In", "Gain", "Out" }));
    EXPECT_EQ (plan->sampleEdges.size(), 2u);
    EXPECT_TRUE (plan->feedbackEdges.empty());
    ASSERT_EQ (plan->inputBindings.size(), 1u);
    EXPECT_EQ (plan->inputBindings[0].processor, in.get());
    EXPECT_EQ (plan->inputBindings[0].channel, 0);
    ASSERT_EQ (plan->outputBindings.size(), 1u);
    EXPECT_EQ (plan->outputBindings[0].processor, out.get());
    EXPECT_EQ (plan->outputBindings[0].channel, 1);

    for (const float sample : { 0.25f, -1.0f, 0.75f })
    {
        in->offset = sample;   // what the plug-in stores as the input module's host sample
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (out->lastAudioSum, 0.5f * sample);
    }
}

TEST (PlanStep, UnboundHostChannelsLeaveNothingLive)
{
    TestGraph g;
    auto in = g.hostInput ("In", 1);
    auto out = g.hostOutput ("Out", 1);
    g.connect (*in, *out);

    // With no host inputs, In has no channel to bind to. Out's channel does exist, but nothing
    // live feeds it, so the whole chain drops out and the result is an empty plan, not a null one.
    auto withoutInputs = g.compile (0, 2);
    ASSERT_NE (withoutInputs, nullptr);
    EXPECT_TRUE (withoutInputs->nodes.empty());

    auto wideEnough = g.compile (1, 1);
    ASSERT_NE (wideEnough, nullptr);
    EXPECT_EQ (wideEnough->nodes.size(), 2u);
    EXPECT_EQ (wideEnough->sampleEdges.size(), 1u);
    EXPECT_EQ (wideEnough->inputMeters.size(), 1u);
    EXPECT_EQ (wideEnough->outputMeters.size(), 1u);
}

// Source -> A -> B -> A, B -> Sink: B's output of sample n-1 reaches A at sample n.
TEST (PlanStep, LoopDelaysTheReturningCableByOneSample)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto a = g.gain ("A", 1.0f);
    auto b = g.gain ("B", 0.5f);
    auto sink = g.sink ("Sink");
    g.connect (*src, *a);
    g.connect (*a, *b);
    const auto back = g.connect (*b, *a);
    g.connect (*b, *sink);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->feedbackEdges.size(), 1u);
    // feedbackEdges holds indices into sampleEdges, not cable ids, hence the double lookup. It
    // matters which cable is picked: if A to B were delayed instead, B would lag behind A and the
    // check of B against A's current sum would fail.
    EXPECT_EQ (plan->sampleEdges[plan->feedbackEdges[0]].id, back.id);

    // The loop holds 0 before the first step. Inputs 1, 0 and 2 give A the sums 1, 0.5 and 2.25,
    // while B outputs 0.5, 0.25 and 1.125.
    float previousB = 0.0f;
    for (const float input : { 1.0f, 0.0f, 2.0f, -1.0f, 0.0f })
    {
        src->offset = input;
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (a->lastAudioSum, input + previousB);
        previousB = b->audio.outputs[0];
        EXPECT_FLOAT_EQ (previousB, 0.5f * a->lastAudioSum);
    }
}

TEST (PlanStep, SelfCableIsFeedback)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto a = g.gain ("A", 0.5f);
    auto sink = g.sink ("Sink");
    g.connect (*src, *a);
    g.connect (*a, *a);
    g.connect (*a, *sink);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->feedbackEdges.size(), 1u);

    src->offset = 1.0f;
    // After the first, each sum is 1 plus half the sum before it: 1 + 0.5, then 1 + 0.75, then 1 +
    // 0.875.
    const float expected[] = { 1.0f, 1.5f, 1.75f, 1.875f };
    for (const float value : expected)
    {
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (a->lastAudioSum, value);
    }
}

TEST (PlanStep, CablesIntoOneInputSum)
{
    TestGraph g;
    auto first = g.source ("First", 0.25f);
    auto second = g.source ("Second", 0.5f);
    auto sink = g.sink ("Sink");
    g.connect (*first, *sink);
    g.connect (*second, *sink);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);

    // Repeated steps show that the sum starts afresh for each sample. If the first delivery added
    // to the old value instead of replacing it, the second step would read 1.5.
    for (int i = 0; i < 3; ++i)
    {
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (sink->lastAudioSum, 0.75f);
    }
}

// A module whose cables, in edge order, first add into an input that already has a value and then
// fill an input of their own: the plan runs the filling first, and both inputs still get the same.
TEST (PlanStep, AModulesLaterDeliveryBeforeItsFirstOneStillSums)
{
    TestGraph g;
    auto src = g.source ("Src", 0.25f);
    auto split = g.add ("Split", { .audioIn = 1, .audioOut = 2 });
    // Split puts its input plus this offset on both outputs: 0.25 + 0.5 = 0.75. X therefore gets
    // 0.25 + 0.75 = 1, and Y gets 0.75.
    split->offset = 0.5f;
    auto x = g.sink ("X");
    auto y = g.sink ("Y");

    g.connect (*src, *x);
    g.connect (*src, *split);
    g.connect (*split, *x, lw::PinKind::audio, lw::PinKind::audio, 0, 0);   // a second cable into X: adds
    g.connect (*split, *y, lw::PinKind::audio, lw::PinKind::audio, 1, 0);   // the first into Y: stores

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (x->lastAudioSum, 1.0f);
        EXPECT_FLOAT_EQ (y->lastAudioSum, 0.75f);
    }
}

TEST (PlanStep, ResetClearsHeldValuesAndRestartsTheTick)
{
    TestGraph g;
    auto src = g.source ("Src", 1.0f);
    auto a = g.gain ("A", 1.0f);
    auto sink = g.sink ("Sink");
    auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    auto modSink = g.add ("ModSink", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
    g.connect (*src, *a);
    g.connect (*a, *a);
    g.connect (*a, *sink);
    g.connect (*lfo, *modSink, lw::PinKind::modulation, lw::PinKind::modulation);

    auto plan = g.compile (2, 2, 4);
    ASSERT_NE (plan, nullptr);
    for (int i = 0; i < 3; ++i)
        cc::runCompiledPlanStep (plan.get(), false);
    EXPECT_FLOAT_EQ (a->lastAudioSum, 3.0f);
    EXPECT_EQ (plan->stepCounter, 3u);
    EXPECT_EQ (lfo->tickCount, 1);

    cc::resetCompiledPlan (plan.get());
    // Both the counter and the held value have to go back. A counter left at 3 would keep the next
    // step from ticking, and a held value left at 3 would make A read 4. The module's own
    // tickCount is not reset, so it goes on to 2.
    EXPECT_EQ (plan->stepCounter, 0u);
    EXPECT_FLOAT_EQ (plan->sampleEdges[plan->feedbackEdges[0]].heldValue, 0.0f);

    cc::runCompiledPlanStep (plan.get(), false);
    EXPECT_FLOAT_EQ (a->lastAudioSum, 1.0f);   // the loop starts again from 0
    EXPECT_EQ (lfo->tickCount, 2);             // the first step after a reset ticks
}

// The requested divider is clamped to the range 1 to 64, so 0 and -3 become 1 and 65 becomes 64.
// The graph's setting reads back as the clamped number and agrees with the plan.
TEST (PlanStep, ControlTicksFollowTheDivider)
{
    struct Case { int requested; std::uint32_t used; };
    for (const auto c : { Case { 1, 1 }, Case { 0, 1 }, Case { 4, 4 }, Case { 64, 64 }, Case { 65, 64 }, Case { -3, 1 } })
    {
        TestGraph g;
        auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
        auto sink = g.add ("ModSink", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
        g.connect (*lfo, *sink, lw::PinKind::modulation, lw::PinKind::modulation);

        auto plan = g.compile (2, 2, c.requested);
        ASSERT_NE (plan, nullptr);
        EXPECT_EQ (plan->divider, c.used) << c.requested;
        EXPECT_EQ (g.graph.modulationResolutionDivider.load(), static_cast<int> (c.used));

        // Just enough steps to end on the fourth tick. A divider of 4 gives 13 steps with ticks at
        // 0, 4, 8 and 12; one step fewer would give three ticks.
        const int steps = 3 * static_cast<int> (c.used) + 1;
        for (int i = 0; i < steps; ++i)
            cc::runCompiledPlanStep (plan.get(), false);

        EXPECT_EQ (lfo->tickCount, 4) << c.requested;   // steps 0, d, 2d and 3d
        EXPECT_EQ (sink->tickCount, 4) << c.requested;
    }
}

// A modulation source runs once per tick, but an audio input is summed anew for each sample. The
// plan lists such a cable in redeliveredEdges and hands over the last ticked value on the steps
// between, here steps 1 to 3.
TEST (PlanStep, ControlSourceIsRedeliveredEverySampleBetweenTicks)
{
    TestGraph g;
    auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    auto sink = g.sink ("Sink");
    g.connect (*lfo, *sink, lw::PinKind::modulation, lw::PinKind::audio);

    auto plan = g.compile (2, 2, 4);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->redeliveredEdges.size(), 1u);

    lfo->offset = 0.3f;
    for (int i = 0; i < 4; ++i)
    {
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (sink->lastAudioSum, 0.3f) << i;
        lfo->offset = 0.9f;   // only the next tick picks this up
    }
    cc::runCompiledPlanStep (plan.get(), false);
    EXPECT_FLOAT_EQ (sink->lastAudioSum, 0.9f);
}

TEST (PlanStep, AudioIntoModulationInputIsReadAtTheTickFromThePreviousStep)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto follower = g.add ("Follower", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
    g.connect (*src, *follower, lw::PinKind::audio, lw::PinKind::modulation);

    auto plan = g.compile (2, 2, 2);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->controlEdgeOrder.size(), 1u);

    std::vector<float> seen;
    // The tick comes before the sample modules, so a value set on a ticking step (1, 3 or 5) is
    // too late for that tick. Steps 1 and 3 do not tick, and the follower keeps the sum it had.
    for (const float value : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
    {
        src->offset = value;
        cc::runCompiledPlanStep (plan.get(), false);
        seen.push_back (follower->lastModulationSum);
    }
    // Ticks at steps 0, 2, 4 read the source's output of the step before.
    EXPECT_EQ (seen, (std::vector<float> { 0.0f, 0.0f, 2.0f, 2.0f, 4.0f }));
}

TEST (PlanStep, ControlChainRunsInOrderWithinOneTick)
{
    TestGraph g;
    auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    auto scale = g.add ("Scale", { .modulationIn = 1, .modulationOut = 1 });
    auto sink = g.add ("ModSink", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
    // Doubles the control value, so 0.25 from Lfo arrives as 0.5. With Scale run ahead of Lfo,
    // ModSink would not see the new value within this one step.
    scale->gain = 2.0f;
    // Cables entered downstream first, so only the dependency order can put Lfo first.
    g.connect (*scale, *sink, lw::PinKind::modulation, lw::PinKind::modulation);
    g.connect (*lfo, *scale, lw::PinKind::modulation, lw::PinKind::modulation);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (namesOf (*plan, plan->controlOrder), (std::vector<std::string> { "Lfo", "Scale", "ModSink" }));

    lfo->offset = 0.25f;
    cc::runCompiledPlanStep (plan.get(), false);
    EXPECT_FLOAT_EQ (sink->lastModulationSum, 0.5f);
}

// One module with needsTickTransport is enough to make the plan advance its context's clock at a
// tick. Without it, the step leaves the transport time and the pending play start as they were.
TEST (PlanStep, TickClockAdvancesOnlyWhenAModuleNeedsIt)
{
    for (const bool needsClock : { false, true })
    {
        TestGraph g;
        auto clocked = g.add ("Clocked", { .modulationOut = 1,
                                           .flags = lw::NodeFlags::signalSource | (needsClock ? lw::NodeFlags::needsTickTransport : 0u) });
        auto sink = g.add ("ModSink", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
        g.connect (*clocked, *sink, lw::PinKind::modulation, lw::PinKind::modulation);

        auto plan = g.compile (2, 2, 4);
        ASSERT_NE (plan, nullptr);
        EXPECT_EQ (plan->advancesTickClock, needsClock);
        ASSERT_EQ (plan->context, g.graph.context);

        auto& context = *plan->context;
        // Done on the context that plan and graph share. One tick then moves timeInSamples from 0
        // to 4, the same number as the divider.
        context.setUpTickClock (4, 0);
        context.playStartPending = true;

        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_DOUBLE_EQ (context.tickTransport.timeInSamples, needsClock ? 4.0 : 0.0);
        EXPECT_EQ (context.playStartPending.load(), ! needsClock);   // consumed by the tick
        EXPECT_FALSE (context.playStartedThisTick);                    // true only during the tick
    }
}

// Apart from the checks on the empty plan, this passes by not crashing. An empty graph compiles to
// a plan with a null context, so stepping and resetting must not depend on one.
TEST (PlanStep, NullAndEmptyPlansStepWithoutEffect)
{
    cc::runCompiledPlanStep (nullptr, true);
    cc::resetCompiledPlan (nullptr);

    TestGraph g;
    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_TRUE (plan->nodes.empty());
    EXPECT_EQ (plan->context, nullptr);
    cc::runCompiledPlanStep (plan.get(), true);
    cc::resetCompiledPlan (plan.get());
}

//==============================================================================
TEST (PlanMeters, StepMetersEveryMeteredOutputThroughThePlan)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case { float value; float peak; std::uint32_t flags; };
    // Peaks are magnitudes, so -0.75 reads 0.75. The limit is strict: exactly 1 raises no flag.
    // NaN and infinity both read as an infinite peak with nonFinite alone, while the largest
    // finite float is merely above unity.
    const Case cases[] = {
        { 0.5f, 0.5f, 0 },
        { -0.75f, 0.75f, 0 },
        { 1.0f, 1.0f, 0 },
        { 1.0001f, 1.0001f, cc::MeterFlags::aboveUnity },
        { -2.0f, 2.0f, cc::MeterFlags::aboveUnity },
        { std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), cc::MeterFlags::aboveUnity },
        { std::numeric_limits<float>::quiet_NaN(), inf, cc::MeterFlags::nonFinite },
        { -inf, inf, cc::MeterFlags::nonFinite },
    };

    for (const auto& c : cases)
    {
        TestGraph g;
        auto src = g.source ("Src", c.value);
        auto sink = g.sink ("Sink");
        g.connect (*src, *sink);

        auto plan = g.compile();
        ASSERT_NE (plan, nullptr);
        ASSERT_EQ (plan->edgeMeters.size(), 1u);
        auto& meter = plan->edgeMeters[0];

        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_EQ (meter.peak, 0.0f) << "metering off";

        cc::runCompiledPlanStep (plan.get(), true);
        EXPECT_EQ (meter.peak, c.peak) << c.value;
        EXPECT_EQ (meter.flags, c.flags) << c.value;

        // Publishing moves the running peak and flags to the readable side and clears them, so the
        // next interval starts from 0.
        cc::publishMeters (plan->edgeMeters);
        const auto reading = meter.readPublished();
        EXPECT_EQ (reading.peak, c.peak);
        EXPECT_EQ (reading.flags, c.flags);
        EXPECT_EQ (meter.peak, 0.0f);
        EXPECT_EQ (meter.flags, 0u);
    }
}

TEST (PlanMeters, PeakHoldsTheLargestMagnitudeAndFlagsStick)
{
    // The -1.5 sets the peak to 1.5 and raises aboveUnity, the NaN takes the peak to infinity and
    // adds nonFinite, and the closing 0.1 undoes neither.
    cc::PlanMeter meter;
    for (const float v : { 0.2f, -1.5f, 0.9f, std::numeric_limits<float>::quiet_NaN(), 0.1f })
        meter.update (v);
    EXPECT_EQ (meter.peak, std::numeric_limits<float>::infinity());
    EXPECT_EQ (meter.flags, cc::MeterFlags::aboveUnity | cc::MeterFlags::nonFinite);

    meter.clear();
    EXPECT_EQ (meter.readPublished().peak, 0.0f);
    meter.update (0.5f);
    meter.update (0.25f);
    EXPECT_EQ (meter.peak, 0.5f);
}

// Audio meters belong to outputs, not cables, so Src has one meter although it feeds two sinks.
// Its key is built from module id and pin, and the key map and the module's own meter list both
// lead to index 0.
TEST (PlanMeters, OneMeterPerOutputWhateverTheNumberOfCables)
{
    TestGraph g;
    auto src = g.source ("Src", 0.5f);
    auto first = g.sink ("First");
    auto second = g.sink ("Second");
    auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    g.connect (*src, *first);
    g.connect (*src, *second);
    g.connect (*lfo, *second, lw::PinKind::modulation, lw::PinKind::audio);   // modulation sources get no meter

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->edgeMeters.size(), 1u);
    const auto key = cc::endpointKey (src->id, TestGraph::pinOf (*src, false, lw::PinKind::audio));
    ASSERT_TRUE (plan->edgeMeterKeys.contains (key));
    EXPECT_EQ (plan->edgeMeterKeys.at (key), 0u);
    EXPECT_EQ (plan->nodes[planIndexOf (*plan, *src)].meters, (std::vector<std::uint32_t> { 0 }));
    EXPECT_TRUE (plan->pinMeterIndices.empty());
    EXPECT_TRUE (plan->cableMeterIndices.empty());
}

} // namespace
