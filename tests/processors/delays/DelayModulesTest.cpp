// The plain, modulated and fine delays driven sample by sample: line lengths and rounding, what
// comes out how many samples later, the glide, the clamps, the windowed-sinc read and the
// pass-through at unusable rates.

#include "ProcessorHarness.h"

#include "engine/RealtimeThread.h"
#include "processors/delays/DelayProcessor.h"
#include "processors/delays/MicroDelayProcessor.h"
#include "processors/delays/ModDelayProcessor.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

struct Delays : testing::Test
{
    Delays() { graph.sampleRate = 48000.0f; }

    // The outputs for an impulse followed by silence.
    static std::vector<float> impulseResponse (NodeProcessor& module, int length)
    {
        std::vector<float> outputs;
        for (int n = 0; n < length; ++n)
            outputs.push_back (runSample (module, { n == 0 ? 1.0f : 0.0f }));
        return outputs;
    }

    Graph graph;
};

void stepWithModulation (NodeProcessor& module, float input, float modulationValue, float* output = nullptr)
{
    module.beginModulationInputCycle();
    module.accumulateModulationInput (0, modulationValue);
    const auto result = runSample (module, { input });
    if (output != nullptr)
        *output = result;
}

//==============================================================================
TEST (DelayLineLengths, FollowTheSinglePrecisionProductOfEachModule)
{
    struct Case
    {
        float maximumMs, rateHz;
        std::int64_t delay, modDelay, microDelay;
    };

    const Case cases[] = {
        { 1200.0f, 48000.0f, 57602, 57603, 57641 },   // 0.001 x 1200 x 48000 lands just above 57600
        { 500.0f, 44100.0f, 22051, 22052, 22090 },    // exactly 22050
        { 60000.0f, 192000.0f, 11520002, 11520003, 11520041 },   // 60 x 192000 lands above 11,520,000 too
        { 0.0f, 48000.0f, 1, 2, 42 },                 // the smallest lines
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.maximumMs << " ms at " << c.rateHz << " Hz");
        EXPECT_EQ (DelayProcessor::lineLengthFor (c.maximumMs, c.rateHz), c.delay);
        EXPECT_EQ (ModDelayProcessor::lineLengthFor (c.maximumMs, c.rateHz), c.modDelay);
        EXPECT_EQ (MicroDelayProcessor::lineLengthFor (c.maximumMs, c.rateHz), c.microDelay);
    }

    EXPECT_GT (DelayProcessor::lineLengthFor (std::numeric_limits<float>::infinity(), 48000.0f), DelayLine::maximumLength);
}

TEST_F (Delays, EveryDelayPassesItsInputThroughAtUnusableRates)
{
    auto delay = makeModule<DelayProcessor> (graph);
    auto modDelay = makeModule<ModDelayProcessor> (graph);
    auto microDelay = makeModule<MicroDelayProcessor> (graph);

    for (const auto rate : { 1.0f, 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() })
    {
        graph.sampleRate = rate;
        for (NodeProcessor* module : { static_cast<NodeProcessor*> (delay.get()), static_cast<NodeProcessor*> (modDelay.get()),
                                       static_cast<NodeProcessor*> (microDelay.get()) })
            for (const auto input : { 0.5f, -1.0f, 0.25f })
                EXPECT_EQ (runSample (*module, { input }), input) << module->typeName() << " at " << rate;
    }
}

//==============================================================================
TEST_F (Delays, DelayOutputsTheInputOfTheRoundedDelayAgo)
{
    auto delay = makeModule<DelayProcessor> (graph);
    runSample (*delay, { 0.0f });
    EXPECT_EQ (delay->lineLength(), 57602);
    EXPECT_EQ (delay->delaySamples(), 12000);   // 250 ms

    struct Case
    {
        float maximumMs, delayMs;
        int expectedSamples;
    };

    const Case cases[] = {
        { 1200.0f, 1.0f, 48 },
        { 1200.0f, 0.5f, 48 },       // at least 1 ms
        { 1200.0f, 2.51f, 120 },     // 120.48 rounds down
        { 1200.0f, 2.52f, 121 },     // 120.96 rounds up
        { 10.0f, 10.0f, 480 },       // the whole maximum: length - 2
        { 10.0f, 20.0f, 480 },       // at most the maximum
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delayMs << " ms of " << c.maximumMs);
        setParameter (*delay, "maxdelay", c.maximumMs);
        setParameter (*delay, "delayamt", c.delayMs);

        const auto response = impulseResponse (*delay, c.expectedSamples + 5);
        EXPECT_EQ (delay->delaySamples(), c.expectedSamples);
        for (int n = 0; n < static_cast<int> (response.size()); ++n)
            EXPECT_EQ (response[static_cast<std::size_t> (n)], n == c.expectedSamples ? 1.0f : 0.0f) << n;
    }
}

TEST_F (Delays, ChangingTheMaximumClampsTheDelayAndEmptiesTheLine)
{
    auto delay = makeModule<DelayProcessor> (graph);
    setParameter (*delay, "delayamt", 1.0f);

    for (int n = 0; n < 100; ++n)
        runSample (*delay, { 1.0f });

    setParameter (*delay, "maxdelay", 0.5f);   // below the 1 ms floor: clamps to 1 ms
    EXPECT_EQ (nimbrel::test::parameterValue (*delay, "maxdelay"), 1.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*delay, "delayamt"), 1.0f);
    EXPECT_EQ (delay->findParameter ("delayamt")->maximum, 1.0f);

    for (int n = 0; n < 48; ++n)
        EXPECT_EQ (runSample (*delay, { 1.0f }), 0.0f) << "the emptied line refills: " << n;
    EXPECT_EQ (runSample (*delay, { 1.0f }), 1.0f);
}

// The sample at which an impulse comes back (the largest output), or -1 if none does.
int delaysImpulsePeakAt (NodeProcessor& module, int length)
{
    module.clearBuffers();
    auto peakAt = -1;
    auto peak = 0.5f;
    for (int n = 0; n < length; ++n)
        if (const auto y = std::abs (runSample (module, { n == 0 ? 1.0f : 0.0f })); y > peak)
            peak = y, peakAt = n;
    return peakAt;
}

// Host automation moves the maximum (and the delay with it) on the audio thread: the module keeps
// the line it has, reading no further back than its length reaches (`reachShort` samples short of
// it), and the line follows the new maximum at the next plan build.
template <typename Module>
void delaysCheckMaximumMovedOnTheAudioThread (Graph& graph, int reachShort)
{
    SCOPED_TRACE (std::string (Module::registeredTypeName));
    auto module = makeModule<Module> (graph);
    for (const auto* key : { "modamt", "glidespeed" })
        if (module->findParameter (key) != nullptr)
            setParameter (*module, key, 0.0f);
    setParameter (*module, "maxdelay", 10.0f);
    setParameter (*module, "delayamt", 5.0f);
    runSample (*module, { 0.0f });
    const auto oldLength = module->lineLength();
    ASSERT_EQ (oldLength, Module::lineLengthFor (10.0f, 48000.0f));

    {
        const ScopedRealtimeThread realtime;
        setParameter (*module, "maxdelay", 100.0f, ChangeOrigin::hostAutomation);
        setParameter (*module, "delayamt", 50.0f, ChangeOrigin::hostAutomation);
        EXPECT_EQ (nimbrel::test::parameterValue (*module, "maxdelay"), 100.0f);
        EXPECT_EQ (nimbrel::test::parameterValue (*module, "delayamt"), 50.0f);
        EXPECT_NEAR (delaysImpulsePeakAt (*module, oldLength + 8), oldLength - reachShort, 1);
        EXPECT_EQ (module->lineLength(), oldLength);
    }

    nimbrel::test::preparePins (*module);   // the plan build
    runSample (*module, { 0.0f });
    EXPECT_EQ (module->lineLength(), Module::lineLengthFor (100.0f, 48000.0f));
    EXPECT_NEAR (delaysImpulsePeakAt (*module, 2500), 2400, 1);
}

TEST_F (Delays, AMaximumMovedOnTheAudioThreadKeepsTheLineUntilThePlanIsBuilt)
{
    delaysCheckMaximumMovedOnTheAudioThread<DelayProcessor> (graph, 1);
    delaysCheckMaximumMovedOnTheAudioThread<ModDelayProcessor> (graph, 2);
    delaysCheckMaximumMovedOnTheAudioThread<MicroDelayProcessor> (graph, 6);   // half the 8-point window + 2
}

//==============================================================================
TEST_F (Delays, ModDelayNeverReadsCloserThanATenthOfAMillisecond)
{
    auto modDelay = makeModule<ModDelayProcessor> (graph);
    setParameter (*modDelay, "delayamt", 1.0f);
    setParameter (*modDelay, "modamt", 100.0f);
    modDelay->clearBuffers();

    // 0.1 ms is 4.8 samples: the impulse shows 0.2 after 4 samples and 0.8 after 5.
    std::vector<float> outputs (8);
    for (int n = 0; n < 8; ++n)
        stepWithModulation (*modDelay, n == 0 ? 1.0f : 0.0f, -5.0f, &outputs[static_cast<std::size_t> (n)]);

    // The read position is a float near the end of a 57,603-sample ring: its fraction is
    // resolved to about 0.004.
    EXPECT_NEAR (outputs[4], 0.2f, 5.0e-3f);
    EXPECT_NEAR (outputs[5], 0.8f, 5.0e-3f);
    for (const auto n : { 0, 1, 2, 3, 6, 7 })
        EXPECT_EQ (outputs[static_cast<std::size_t> (n)], 0.0f) << n;
}

TEST_F (Delays, ModDelayClampsItsModulationAndCountsNonFiniteValuesAsZero)
{
    auto modDelay = makeModule<ModDelayProcessor> (graph);
    setParameter (*modDelay, "delayamt", 2.0f);
    setParameter (*modDelay, "modamt", 1.0f);

    // 2 ms + 1 x 1 ms = 144 samples for any modulation of 1 or more; 96 samples for NaN.
    for (const auto& [modulationValue, expectedSamples] : { std::pair { 1.0f, 144 }, { 40.0f, 144 }, { -3.0f, 48 },
                                                           { std::numeric_limits<float>::quiet_NaN(), 96 },
                                                           { std::numeric_limits<float>::infinity(), 96 } })
    {
        SCOPED_TRACE (modulationValue);
        modDelay->clearBuffers();
        for (int n = 0; n <= expectedSamples + 1; ++n)
        {
            float output = 0.0f;
            stepWithModulation (*modDelay, n == 0 ? 1.0f : 0.0f, modulationValue, &output);
            EXPECT_NEAR (output, n == expectedSamples ? 1.0f : 0.0f, 1.0e-3f) << n;
        }
    }
}

TEST_F (Delays, ModDelayGlidesAtItsSpeedAndJumpsWhenTheMaximumDropsBelowIt)
{
    auto modDelay = makeModule<ModDelayProcessor> (graph);
    runSample (*modDelay, { 0.0f });
    EXPECT_EQ (modDelay->glidePositionMs(), 10.0f);

    setParameter (*modDelay, "delayamt", 510.0f);   // 500 ms at 500 ms/s: one second of audio
    for (int n = 0; n < 47000; ++n)
        runSample (*modDelay, { 0.0f });
    EXPECT_NEAR (modDelay->glidePositionMs(), 10.0f + 47000.0f * 500.0f / 48000.0f, 1.0f);
    EXPECT_LT (modDelay->glidePositionMs(), 505.0f);

    // Single-precision steps of 500/48000 ms lose a little at 500 ms: the glide ends a few samples
    // after the second.
    for (int n = 0; n < 1050; ++n)
        runSample (*modDelay, { 0.0f });
    EXPECT_EQ (modDelay->glidePositionMs(), 510.0f);

    setParameter (*modDelay, "glidespeed", 0.0f);   // no glide: the position takes the target at once
    setParameter (*modDelay, "delayamt", 20.0f);
    runSample (*modDelay, { 0.0f });
    EXPECT_EQ (modDelay->glidePositionMs(), 20.0f);

    setParameter (*modDelay, "glidespeed", 1.0f);
    setParameter (*modDelay, "delayamt", 300.0f);
    runSample (*modDelay, { 0.0f });
    setParameter (*modDelay, "maxdelay", 100.0f);   // below the target: both jump to 100 ms
    EXPECT_EQ (nimbrel::test::parameterValue (*modDelay, "delayamt"), 100.0f);
    EXPECT_EQ (modDelay->findParameter ("modamt")->maximum, 100.0f);
    runSample (*modDelay, { 0.0f });
    EXPECT_EQ (modDelay->glidePositionMs(), 100.0f);
}

//==============================================================================
TEST (MicroDelayWindow, HannWeightsOverThePointsWithZeroEnds)
{
    for (const auto points : { 8, 16, 32 })
    {
        SCOPED_TRACE (points);
        EXPECT_EQ (microDelayWindowWeight (points, 0), 0.0f);
        EXPECT_NEAR (microDelayWindowWeight (points, points - 1), 0.0f, 1.0e-6f);

        for (int j = 0; j < points; ++j)
            EXPECT_NEAR (microDelayWindowWeight (points, j), 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * j / (points - 1)), 1.0e-6)
                << j;
    }

    EXPECT_NEAR (microDelayWindowWeight (8, 1), 0.1882551, 1.0e-6);
    EXPECT_NEAR (microDelayWindowWeight (8, 3), 0.9504844, 1.0e-6);
    EXPECT_EQ (MicroDelayProcessor::pointsForQuality (0), 8);
    EXPECT_EQ (MicroDelayProcessor::pointsForQuality (1), 16);
    EXPECT_EQ (MicroDelayProcessor::pointsForQuality (2), 32);
    EXPECT_EQ (MicroDelayProcessor::pointsForQuality (7), 32);
}

TEST (MicroDelayWindow, InterpolatesASlowSineBetweenItsSamples)
{
    DelayLine line;
    ASSERT_TRUE (line.ensureSize (256, 48000.0f, false));
    ASSERT_TRUE (line.adoptPending());

    const auto w = 2.0 * std::numbers::pi / 64.0;   // 64 samples per period
    for (int n = 0; n < 256; ++n)
        line.write (static_cast<float> (std::sin (w * n)));

    for (const auto points : { 8, 16, 32 })
        for (const auto x : { 100.0f, 100.25f, 100.5f, 171.75f })
        {
            SCOPED_TRACE (testing::Message() << points << " points at " << x);
            const auto tolerance = points == 8 ? 2.0e-2 : 5.0e-3;
            EXPECT_NEAR (readWindowedSinc (line, points, x), std::sin (w * x), tolerance);
        }
}

TEST_F (Delays, MicroDelayGivesTheDryInputForNoDelayAndForNegativeTimes)
{
    auto microDelay = makeModule<MicroDelayProcessor> (graph);
    setParameter (*microDelay, "delayamt", 0.0f);
    setParameter (*microDelay, "modamt", 0.0f);
    microDelay->clearBuffers();

    for (const auto input : { 0.5f, -0.25f, 1.0f })
        EXPECT_EQ (runSample (*microDelay, { input }), input);

    setParameter (*microDelay, "delayamt", 1.0f);
    setParameter (*microDelay, "modamt", 1.0f);
    microDelay->clearBuffers();

    for (const auto& [modulationValue, input] : { std::pair { -2.0f, 0.5f }, { -1.5f, -0.75f },
                                                  { std::numeric_limits<float>::quiet_NaN(), 0.25f } })
    {
        float output = 0.0f;
        stepWithModulation (*microDelay, input, modulationValue, &output);
        EXPECT_EQ (output, input) << modulationValue;
    }
}

TEST_F (Delays, MicroDelayShorterThanHalfItsWindowNeverReadsAheadOfTheWriteIndex)
{
    // A 1 ms line at 48 kHz holds 49 + 40 = 89 samples. Ten ones, then silence: once the ring has wrapped,
    // the ones are its oldest samples, just ahead of the write index.
    auto microDelay = makeModule<MicroDelayProcessor> (graph);
    setParameter (*microDelay, "maxdelay", 1.0f);
    setParameter (*microDelay, "delayamt", 1000.0f / 48000.0f);   // one sample
    setParameter (*microDelay, "modamt", 0.0f);
    microDelay->clearBuffers();
    ASSERT_EQ (MicroDelayProcessor::lineLengthFor (1.0f, 48000.0f), 89);

    std::vector<float> outputs;
    for (int n = 0; n < 96; ++n)
        outputs.push_back (runSample (*microDelay, { n < 10 ? 1.0f : 0.0f }));

    EXPECT_EQ (microDelay->lineLength(), 89);
    for (int n = 20; n < 96; ++n)
        EXPECT_EQ (outputs[static_cast<std::size_t> (n)], 0.0f) << "sample " << n << " read old samples";

    // The ones come out with the four-sample floor of the 8-point window.
    EXPECT_NEAR (outputs[4], 1.0f, 1.0e-3f);
    EXPECT_NEAR (outputs[13], 1.0f, 1.0e-3f);
    EXPECT_LT (std::abs (outputs[15]), 0.05f);
}

TEST_F (Delays, MicroDelaySmoothsItsSettingsOverTwentyMilliseconds)
{
    auto microDelay = makeModule<MicroDelayProcessor> (graph);
    runSample (*microDelay, { 0.0f });
    EXPECT_EQ (microDelay->smoothedDelayMs(), 10.0f);

    setParameter (*microDelay, "delayamt", 20.0f);
    runSample (*microDelay, { 0.0f });
    const auto a = std::exp (-1.0f / (48000.0f * 20.0f * 0.001f));
    EXPECT_FLOAT_EQ (microDelay->smoothedDelayMs(), 10.0f + 10.0f * (1.0f - a));

    for (int n = 0; n < 48000; ++n)
        runSample (*microDelay, { 0.0f });
    EXPECT_EQ (microDelay->smoothedDelayMs(), 20.0f);   // lands on the target, not just short of it

    setParameter (*microDelay, "maxdelay", 5.0f);   // the smoothed delay is held within the maximum
    runSample (*microDelay, { 0.0f });
    EXPECT_LE (microDelay->smoothedDelayMs(), 5.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*microDelay, "delayamt"), 5.0f);
}

TEST_F (Delays, MicroDelayQualityOptionsSelectTheirWindows)
{
    auto microDelay = makeModule<MicroDelayProcessor> (graph);
    auto* quality = microDelay->findParameter ("quality");
    ASSERT_NE (quality, nullptr);

    // A 0.5-sample delay reads at half the window: 4, 8 and 16 samples for 8, 16 and 32 points.
    setParameter (*microDelay, "delayamt", 500.0f / 48000.0f);
    setParameter (*microDelay, "modamt", 0.0f);

    for (const auto& [option, expectedDelay] : { std::pair { 0, 4 }, { 1, 8 }, { 2, 16 } })
    {
        quality->setChoiceValue (option);
        microDelay->dispatchParameterChange (quality, ChangeOrigin::userEdit);
        microDelay->clearBuffers();

        const auto response = impulseResponse (*microDelay, 40);
        const auto peak = std::max_element (response.begin(), response.end()) - response.begin();
        EXPECT_EQ (peak, expectedDelay) << option;
        EXPECT_NEAR (response[static_cast<std::size_t> (peak)], 1.0f, 1.0e-3f);
    }
}

} // namespace
