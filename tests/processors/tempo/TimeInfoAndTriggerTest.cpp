/*
 * Checks the conversion of transport readings into tempo values, and a trigger that pulses on a
 * grid of intervals counted from sample 0. The value tests go through the static conversion, the
 * graph's context or real control ticks, while the trigger tests write the tick transport directly
 * and run one tick per position. The trigger remembers its next grid point between ticks, so the
 * order of ticks within a test decides what is expected.
 */
#include "TempoTestSupport.h"

#include "processors/tempo/TempoTriggerProcessor.h"
#include "processors/tempo/TimeInfoProcessor.h"

#include <cmath>

namespace
{

using namespace nimbrel::test;
using Quorvane::Loomwork::Graph;
using Quorvane::Loomwork::TransportSnapshot;
using Quorvane::Nimbrel::Processors::TempoTriggerProcessor;
using Quorvane::Nimbrel::Processors::TimeInfoProcessor;

TEST (TimeInfo, ValuesForTransportReadings)
{
    struct Case { double sampleRate; float bpm; double ppq; std::int32_t numerator; TimeInfoProcessor::Values expected; };
    // Phases wrap into 0 to 1, below zero too: at ppq 5.5 in four quarters the bar phase is 1.5 /
    // 4 = 0.375, and at -0.5 it is 3.5 / 4 = 0.875. A quarter lasts 60000 / bpm milliseconds, so
    // 90 bpm at 44100 Hz gives 666.6667 ms or 29400 samples.
    const Case cases[] {
        { 48000.0, 120.0f, 0.0, 4, { 120.0f, 500.0f, 24000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { 48000.0, 120.0f, 5.5, 4, { 120.0f, 500.0f, 24000.0f, 0.0f, 5.5f, 0.5f, 0.375f, 0.0f } },
        { 48000.0, 120.0f, -0.5, 4, { 120.0f, 500.0f, 24000.0f, 0.0f, -0.5f, 0.5f, 0.875f, 0.0f } },
        { 44100.0, 90.0f, 7.5, 6, { 90.0f, 666.6667f, 29400.0f, 0.0f, 7.5f, 0.5f, 0.25f, 0.0f } },   // 6/8: six quarters a bar
        { 44100.0, 0.0f, 3.0, 0, { 120.0f, 500.0f, 22050.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f } },      // no tempo, numerator 0 as 1
    };

    for (const auto& c : cases)
    {
        TransportSnapshot transport;
        transport.sampleRate = c.sampleRate;
        transport.bpm = c.bpm;
        transport.ppqPosition = c.ppq;
        transport.timeSigNumerator = c.numerator;
        const auto values = TimeInfoProcessor::valuesFor (transport);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ (values[i], c.expected[i]) << "ppq " << c.ppq << " value " << i;
    }

    TransportSnapshot playing;
    playing.isPlaying = true;
    // Small enough for a float to hold exactly, so the comparison needs no tolerance.
    playing.timeInSamples = 123456.0;
    EXPECT_EQ (TimeInfoProcessor::valuesFor (playing)[7], 1.0f);
    EXPECT_EQ (TimeInfoProcessor::valuesFor (playing)[3], 123456.0f);
}

TEST (TimeInfo, PublishesFreshValuesOnATransportChangeAndAnswersReads)
{
    Graph graph;
    auto info = makeModule<TimeInfoProcessor> (graph);
    EXPECT_EQ (info->nodeFlags(), 0x61u);
    EXPECT_EQ (info->displayName(), "TimeInfo");

    std::vector<std::string> keys;
    for (const auto& pin : info->valuePins())
        keys.push_back (info->outputs.at (pin).name);
    // The pin order must match the order of the values: the tests address both by the same index,
    // such as 3 for the sample position and 7 for playing.
    EXPECT_EQ (keys, (std::vector<std::string> { "bpm", "quarterMs", "quarterSamples", "samplePosition", "ppqPosition",
                                                 "beatPhase", "barPhase", "playing" }));

    // One recorder per pin, so that a value sent to the wrong pin shows up.
    std::array<PublishedValues, TimeInfoProcessor::valueCount> published;
    for (std::size_t i = 0; i < published.size(); ++i)
        info->bindControlOutput (info->valuePins()[i], published[i].binding());

    graph.context->storeSampleRate (48000.0);
    graph.context->storeHostTransport (hostAt (120.0, 5.5, 96000, true));
    info->onTransportChanged (TransportSnapshot {});   // the module reads the context itself

    // Sample position and ppq are reported independently: 5.5 quarters of 24000 samples would be
    // 132000, yet 96000 must come through unchanged.
    const float expected[] { 120.0f, 500.0f, 24000.0f, 96000.0f, 5.5f, 0.5f, 0.375f, 1.0f };
    for (std::size_t i = 0; i < published.size(); ++i)
    {
        ASSERT_EQ (published[i].entries.size(), 1u) << i;
        EXPECT_FLOAT_EQ (published[i].entries[0].value, expected[i]) << i;
        EXPECT_EQ (published[i].entries[0].origin, 3);
        // No expected value is -1, so a read that gives nothing fails here.
        EXPECT_FLOAT_EQ (info->readControlOutput (info->valuePins()[i]).value_or (-1.0f), expected[i]);
    }

    info->clearControlOutputBindings();
    info->onTransportChanged (TransportSnapshot {});
    EXPECT_EQ (published[0].entries.size(), 1u);
}

TEST (TimeInfo, StartIsOneOnlyDuringTheTickAtWhichPlaybackStarted)
{
    Graph graph;
    auto info = makeModule<TimeInfoProcessor> (graph);
    auto& context = *graph.context;

    EXPECT_EQ (runTick (*info), 0.0f);   // no tick clock yet

    context.storeHostTransport (hostAt (120.0, 0.0, 0, true));
    context.setUpTickClock (4, 0);
    context.beginControlTick();
    EXPECT_EQ (runTick (*info), 1.0f);
    context.endControlTick();
    // The host still reports playback and only the tick has moved on, so a start output that
    // merely followed the playing state would fail.
    context.beginControlTick();
    EXPECT_EQ (runTick (*info), 0.0f);
    context.endControlTick();
}

//==============================================================================
// Drives the trigger's control ticks with a hand-set per-tick transport.
class TempoTrigger : public ::testing::Test
{
protected:
    // Sets up the tick state by hand instead of through beginControlTick, so each test can choose
    // any position, jumps included.
    void SetUp() override
    {
        context.tickClockValid = true;
        context.tickTransport.sampleRate = 48000.0;
        context.tickTransport.isPlaying = true;
    }

    float tickAt (double position)
    {
        context.tickTransport.timeInSamples = position;
        return runTick (*trigger);
    }

    // The tick positions, from `start` in steps of `step`, at which "trig" was 1.
    std::vector<double> pulsesBetween (double start, double end, double step)
    {
        // The end is exclusive: a tick exactly at `end` is not run.
        std::vector<double> pulses;
        for (double position = start; position < end; position += step)
            if (tickAt (position) == 1.0f)
                pulses.push_back (position);
        return pulses;
    }

    // Must stay the first member, because the two below are initialised from it in order of
    // declaration.
    Graph graph;
    Quorvane::Loomwork::ProcessContext& context = *graph.context;
    std::shared_ptr<TempoTriggerProcessor> trigger = makeModule<TempoTriggerProcessor> (graph);
};

TEST_F (TempoTrigger, DeclaresItsPinAndParameters)
{
    EXPECT_EQ (trigger->nodeFlags(), 0x61u);
    EXPECT_EQ (trigger->parameterOrder, (std::vector<std::string> { "enabled", "interval" }));
    // The grid tests rely on this default, which makes 12000 samples at 48000 Hz.
    EXPECT_EQ (parameterValue (*trigger, "interval"), 250.0f);
    EXPECT_TRUE (trigger->findParameter ("enabled")->boolValue);
    EXPECT_TRUE (trigger->findParameter ("enabled")->hasPin);
    EXPECT_EQ (trigger->findParameter ("interval")->unit, "ms");
}

// 250 ms at 48000 Hz is a grid of 12000 samples; playback starting at 6000 does not pulse at
// once, then pulses at the first tick that reaches each grid point.
TEST_F (TempoTrigger, PulsesOnAGridAnchoredAtZero)
{
    EXPECT_EQ (pulsesBetween (6000.0, 50000.0, 4.0), (std::vector<double> { 12000.0, 24000.0, 36000.0, 48000.0 }));
}

TEST_F (TempoTrigger, ADividerOfFourPulsesUpToThreeSamplesLate)
{
    // Ticks fall on 1 + 4k, so the point at 12000 lies between 11997 and 12001 and the later tick
    // pulses, here one sample late.
    EXPECT_EQ (pulsesBetween (1.0, 40000.0, 4.0), (std::vector<double> { 12001.0, 24001.0, 36001.0 }));
}

TEST_F (TempoTrigger, StartingExactlyOnAGridPointPulsesAtOnce)
{
    EXPECT_EQ (tickAt (0.0), 1.0f);
    EXPECT_EQ (tickAt (4.0), 0.0f);
    // Without this, the next tick would pulse for passing the pending point at 12000, whatever the
    // tolerance.
    trigger->clearBuffers();
    EXPECT_EQ (tickAt (24000.0000005), 1.0f);   // within the exact-hit tolerance
    trigger->clearBuffers();
    EXPECT_EQ (tickAt (24000.01), 0.0f);
}

TEST_F (TempoTrigger, SeveralIntervalsInOneTickGiveOnePulseAndTheGridStays)
{
    setParameter (*trigger, "interval", 0.1f);   // 4.8 samples
    tickAt (0.0);
    EXPECT_EQ (tickAt (64.0), 1.0f);
    // 64 / 4.8 is 13.3, so thirteen points have passed and the fourteenth, near 67.2, is next. The
    // float 0.1f is widened to double because a plain 0.1 would differ by about 1e-6 samples, more
    // than the tolerance allows.
    EXPECT_NEAR (trigger->nextTriggerPosition(), 14 * 48000.0 * 0.001 * static_cast<double> (0.1f), 1.0e-9);
}

TEST_F (TempoTrigger, AJumpBackReArmsAndPulsesOnlyOnAnExactGridPoint)
{
    // The last tick is at 29996, which leaves 36000 as the next point before the jump.
    pulsesBetween (0.0, 30000.0, 4.0);
    EXPECT_EQ (tickAt (12001.0), 0.0f);   // back, off the grid: no pulse, next point 24000
    EXPECT_EQ (trigger->nextTriggerPosition(), 24000.0);
    EXPECT_EQ (tickAt (12000.0), 1.0f);   // back again, exactly on a point
    EXPECT_EQ (pulsesBetween (12004.0, 24004.0, 4.0), (std::vector<double> { 24000.0 }));
}

TEST_F (TempoTrigger, StoppingDisablingAndIntervalChangesDisarm)
{
    tickAt (100.0);
    ASSERT_TRUE (trigger->isArmed());

    context.tickTransport.isPlaying = false;
    EXPECT_EQ (tickAt (104.0), 0.0f);
    EXPECT_FALSE (trigger->isArmed());
    context.tickTransport.isPlaying = true;
    EXPECT_EQ (tickAt (12000.0), 1.0f);   // a restart behaves like a first start

    setParameter (*trigger, "interval", 500.0f);
    EXPECT_TRUE (trigger->isArmed());   // the tick does the re-arming
    EXPECT_EQ (tickAt (24000.0), 1.0f);  // first tick after the change: exactly on the new grid
    // 24000 lies on the old grid as well as the new one; the next point tells them apart, as 250
    // ms would give 36000.
    EXPECT_EQ (trigger->nextTriggerPosition(), 48000.0);

    setParameter (*trigger, "enabled", 0.0f);
    EXPECT_EQ (tickAt (48000.0), 0.0f);
    EXPECT_FALSE (trigger->isArmed());
    setParameter (*trigger, "enabled", 1.0f);
    // The point at 48000 went by while the trigger was disabled and is not made up for afterwards.
    EXPECT_EQ (tickAt (48004.0), 0.0f);

    context.tickTransport.timeInSamples = NAN;
    runTick (*trigger);
    EXPECT_FALSE (trigger->isArmed());

    context.tickClockValid = false;
    // 72000 is a point of the 24000 sample grid, so only the invalid clock holds the pulse back.
    EXPECT_EQ (tickAt (72000.0), 0.0f);
    EXPECT_FALSE (trigger->isArmed());
}

TEST_F (TempoTrigger, IntervalsAreSanitisedAndACloneKeepsTheSettings)
{
    graph.addNode (trigger);
    setParameter (*trigger, "interval", 1.0e9f);
    EXPECT_EQ (trigger->intervalMs(), 60000.0f);
    auto* interval = trigger->findParameter ("interval");
    // Writing the field bypasses setParameter, so the change is announced by hand. A NaN falls
    // back to the default of 250, whereas the huge value above was limited to 60000.
    interval->value = NAN;
    trigger->onParameterChanged (interval, 0);
    EXPECT_EQ (trigger->intervalMs(), 250.0f);

    // Both settings differ from their defaults, so a clone that merely started afresh would fail.
    setParameter (*trigger, "interval", 125.0f);
    setParameter (*trigger, "enabled", 0.0f);
    auto copy = std::dynamic_pointer_cast<TempoTriggerProcessor> (trigger->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (parameterValue (*copy, "interval"), 125.0f);
    EXPECT_FALSE (copy->findParameter ("enabled")->boolValue);
    EXPECT_FALSE (copy->isArmed());
}

} // namespace
