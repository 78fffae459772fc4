// The plain, modulated and fine delays driven sample by sample: line lengths and rounding, what
// comes out how many samples later, the glide, the clamps, the windowed-sinc read and the
// pass-through at unusable rates.

#include "ProcessorHarness.h"

#include "engine/RealtimeThread.h"
#include "processors/ProcessorRegistry.h"
#include "processors/delays/DelayProcessor.h"
#include "processors/delays/MicroDelayProcessor.h"
#include "processors/delays/ModDelayProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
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

void microDelaySetQuality (NodeProcessor& module, std::int32_t option)
{
    auto* quality = module.findParameter ("quality");
    ASSERT_NE (quality, nullptr);
    quality->setChoiceValue (option);
    module.dispatchParameterChange (quality, ChangeOrigin::userEdit);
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

// Over spans the delay must give the bits of per-sample steps: delays shorter than a span (read
// from samples written within it) and longer, a change of the delay and of the maximum (which
// empties the line) between spans, and inputs that are not finite.
TEST_F (Delays, DelayOverSpansGivesThePerSampleBits)
{
    auto bySpan = makeModule<DelayProcessor> (graph);
    auto bySample = makeModule<DelayProcessor> (graph);

    std::vector<float> input;
    for (int i = 0; i < 1400; ++i)
        input.push_back (std::sin (0.05f * static_cast<float> (i)) + (i % 97 == 0 ? 1.0f : 0.0f));
    input[300] = std::numeric_limits<float>::quiet_NaN();
    input[301] = -std::numeric_limits<float>::infinity();

    const std::pair<const char*, float> changes[] = { { "delayamt", 1.0f }, { "delayamt", 3.3f }, { "maxdelay", 2.0f },
                                                      { "delayamt", 1.5f }, { "delayamt", 0.5f } };
    std::size_t position = 0;
    for (const auto& [key, value] : changes)
    {
        for (auto* module : { bySpan.get(), bySample.get() })
            setParameter (*module, key, value);

        for (const std::uint32_t length : { 64u, 7u, 64u, 64u, 1u, 64u })
        {
            std::vector<float> output (length, -5.0f);
            const float* inputs[] = { input.data() + position };
            float* outputs[] = { output.data() };
            bySpan->processAudioSpan ({ inputs, 1, outputs, 1, length });

            for (std::uint32_t s = 0; s < length; ++s)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (runSample (*bySample, { input[position + s] })))
                    << key << " " << value << ", sample " << position + s;
            position += length;
        }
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

// A load sets every maximum again, most often to the value it has: the line is emptied all the
// same, on the ring the module has (the line's own tests hold it to the same ring).
template <typename Module>
void delaysCheckTheSameMaximumAgainEmptiesTheLine (Graph& graph)
{
    SCOPED_TRACE (std::string (Module::registeredTypeName));
    auto module = makeModule<Module> (graph);
    for (const auto* key : { "modamt", "glidespeed" })
        if (module->findParameter (key) != nullptr)
            setParameter (*module, key, 0.0f);
    setParameter (*module, "maxdelay", 250.0f);
    setParameter (*module, "delayamt", 1.0f);
    for (int n = 0; n < 20000; ++n)
        runSample (*module, { 1.0f });
    const auto length = module->lineLength();

    setParameter (*module, "maxdelay", 250.0f);
    for (int n = 0; n < 40; ++n)
        ASSERT_EQ (runSample (*module, { 0.0f }), 0.0f) << "nothing from before the change: " << n;
    EXPECT_EQ (module->lineLength(), length);
}

TEST_F (Delays, TheSameMaximumSetAgainEmptiesTheLine)
{
    delaysCheckTheSameMaximumAgainEmptiesTheLine<DelayProcessor> (graph);
    delaysCheckTheSameMaximumAgainEmptiesTheLine<ModDelayProcessor> (graph);
    delaysCheckTheSameMaximumAgainEmptiesTheLine<MicroDelayProcessor> (graph);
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

// Every plan build prepares every module, whatever was edited: a ModDelay empties its line then,
// but makes a new one only when its length or rate changed.
TEST_F (Delays, APlanBuildEmptiesAModDelayWithoutANewLine)
{
    auto modDelay = makeModule<ModDelayProcessor> (graph);
    setParameter (*modDelay, "maxdelay", 60000.0f);
    setParameter (*modDelay, "delayamt", 1.0f);
    setParameter (*modDelay, "modamt", 0.0f);
    runSample (*modDelay, { 0.0f });
    EXPECT_FALSE (modDelay->hasNewLineWaiting());

    for (int n = 0; n < 20; ++n)
        runSample (*modDelay, { 1.0f });

    nimbrel::test::preparePins (*modDelay);   // a plan build for an edit elsewhere
    EXPECT_FALSE (modDelay->hasNewLineWaiting()) << "the line keeps its ring";
    for (int n = 0; n < 48; ++n)
        EXPECT_EQ (runSample (*modDelay, { 0.0f }), 0.0f) << "the tail is gone: " << n;

    graph.sampleRate = 96000.0f;   // a new rate: a new ring
    nimbrel::test::preparePins (*modDelay);
    EXPECT_TRUE (modDelay->hasNewLineWaiting());
    runSample (*modDelay, { 0.0f });
    EXPECT_EQ (modDelay->lineLength(), ModDelayProcessor::lineLengthFor (60000.0f, 96000.0f));
}

// A line emptied on the audio thread is not zeroed, yet reads as if it were: a long delay
// reached by modulation right after the clear hears silence, not what the line held before.
TEST_F (Delays, AnEmptiedLineReadsAsSilenceFarBackAsItReaches)
{
    auto modDelay = makeModule<ModDelayProcessor> (graph);
    setParameter (*modDelay, "maxdelay", 100.0f);
    setParameter (*modDelay, "delayamt", 50.0f);
    setParameter (*modDelay, "modamt", 50.0f);
    setParameter (*modDelay, "glidespeed", 0.0f);

    for (int n = 0; n < 20000; ++n)
        stepWithModulation (*modDelay, 1.0f, 0.0f);

    modDelay->clearBuffers();
    for (int n = 0; n < 4000; ++n)
    {
        float output = 1.0f;
        // The read sweeps from 0.1 to 100 ms behind: everything it reaches predates the clear.
        stepWithModulation (*modDelay, 0.0f, -1.0f + 2.0f * static_cast<float> (n) / 4000.0f, &output);
        ASSERT_EQ (output, 0.0f) << n;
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

// The staged read must give the point-by-point read's bits: every quality, positions across the
// ring's wrap and on whole samples (where a point's sinc is 1), on a line written all round and on
// one only partly written since it was cleared (its unwritten slots read as silence).
TEST (MicroDelayWindow, TheStagedReadEqualsThePointByPointReadBitForBit)
{
    DelayLine line;
    ASSERT_TRUE (line.ensureSize (96, 48000.0f, false));
    ASSERT_TRUE (line.adoptPending());

    for (const auto written : { 150, 40 })
    {
        line.clear();
        for (int n = 0; n < written; ++n)
            line.write (std::sin (0.7f * static_cast<float> (n)) + 0.1f * static_cast<float> (n % 5));

        for (const auto points : { 8, 16, 32 })
            for (auto x = 0.0f; x < 96.0f; x += 0.3125f)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (readWindowedSinc (line, points, x)),
                           std::bit_cast<std::uint32_t> (readWindowedSincPlain (line, points, x)))
                    << written << " written, " << points << " points at " << x;
    }
}

// Reads that keep their weights must still give the plain read's bits: a settled delay (the
// position one sample on each time, the fraction the same within a binade), from the ring's
// start, where the offsets round, on; a slowly moving one; and changes of the points.
TEST (MicroDelayWindow, ReadsThatKeepTheirWeightsEqualThePlainReadBitForBit)
{
    DelayLine line;
    ASSERT_TRUE (line.ensureSize (200, 48000.0f, false));
    ASSERT_TRUE (line.adoptPending());
    for (int n = 0; n < 300; ++n)
        line.write (std::sin (0.41f * static_cast<float> (n)) + 0.2f * static_cast<float> (n % 7));

    MicroDelayWindowWeights kept;
    int step = 0;
    const auto check = [&] (int points, float x)
    {
        ++step;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (readWindowedSinc (line, points, x, kept)),
                   std::bit_cast<std::uint32_t> (readWindowedSincPlain (line, points, x)))
            << points << " points at " << x << ", step " << step;
    };

    for (const auto start : { 0.3f, 3.7f, 11.0625f, 15.99f })
        for (const auto points : { 8, 32, 16 })
            for (int k = 0; k < 40; ++k)
                check (points, start + static_cast<float> (k));

    for (auto x = 20.0f; x < 60.0f; x += 0.9999f)
        check (8, x);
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

TEST_F (Delays, MicroDelayShorterThanHalfItsWindowNeverReadsAheadOfTheInput)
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
    for (int n = 0; n < 200; ++n)
        outputs.push_back (runSample (*microDelay, { n < 10 ? 1.0f : 0.0f }));

    EXPECT_EQ (microDelay->lineLength(), 89);
    for (int n = 12; n < 200; ++n)
        EXPECT_EQ (outputs[static_cast<std::size_t> (n)], 0.0f) << "sample " << n << " read old samples";

    // The ones come out one sample later, not at the four-sample half of the 8-point window.
    EXPECT_NEAR (outputs[0], 0.0f, 1.0e-6f);
    EXPECT_NEAR (outputs[1], 1.0f, 1.0e-6f);
    EXPECT_NEAR (outputs[10], 1.0f, 1.0e-6f);
    EXPECT_NEAR (outputs[11], 0.0f, 1.0e-6f);
}

// Every delay plays at its own length in every quality: a slow sine comes out as the sine of
// that many samples ago, whether the delay is below, at or above half the window.
TEST_F (Delays, MicroDelayPlaysEveryShortDelayAtItsOwnLength)
{
    auto microDelay = makeModule<MicroDelayProcessor> (graph);
    setParameter (*microDelay, "modamt", 0.0f);
    const auto omega = 2.0 * std::numbers::pi * 300.0 / 48000.0;

    for (const auto quality : { 0, 1, 2 })
        for (const auto delaySamples : { 0.02f * 48.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.75f, 3.5f, 4.0f, 7.25f, 12.5f, 20.0f })
        {
            SCOPED_TRACE (testing::Message() << "quality " << quality << ", " << delaySamples << " samples");
            microDelaySetQuality (*microDelay, quality);
            setParameter (*microDelay, "delayamt", delaySamples * 1000.0f / 48000.0f);
            microDelay->resetState();

            for (int n = 0; n < 400; ++n)
            {
                const auto y = runSample (*microDelay, { static_cast<float> (std::sin (omega * n)) });
                if (n >= 100)
                {
                    ASSERT_NEAR (y, std::sin (omega * (n - static_cast<double> (delaySamples))), 2.0e-3) << n;
                }
            }
        }
}

// A delay modulated through 0 moves from the delayed signal into the dry input without a jump:
// no step between two outputs is larger than the input's own steps allow.
TEST_F (Delays, MicroDelayModulatedThroughZeroMakesNoJump)
{
    auto microDelay = makeModule<MicroDelayProcessor> (graph);
    setParameter (*microDelay, "delayamt", 0.05f);
    setParameter (*microDelay, "modamt", 0.1f);
    microDelaySetQuality (*microDelay, 2);
    microDelay->resetState();

    const auto omega = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    auto previous = 0.0f;
    auto largestStep = 0.0f;

    for (int n = 0; n < 9600; ++n)
    {
        // The delay swings between -0.05 and 0.15 ms, crossing 0 eight times.
        const auto modulationValue = static_cast<float> (std::sin (2.0 * std::numbers::pi * n / 2400.0));
        float y = 0.0f;
        stepWithModulation (*microDelay, static_cast<float> (std::sin (omega * n)), modulationValue, &y);
        if (n > 100)
            largestStep = std::max (largestStep, std::abs (y - previous));
        previous = y;
    }

    // The sine moves by at most 2 sin(omega / 2) ~ 0.131 per sample; a jump to a reading 16
    // samples old would be several times that.
    EXPECT_LT (largestStep, 0.16f);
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

    // A delay of 20.5 samples lies beyond half of every window: the impulse spreads over the
    // N - 2 points that carry weight, symmetrically around 20.5.
    setParameter (*microDelay, "delayamt", 20500.0f / 48000.0f);
    setParameter (*microDelay, "modamt", 0.0f);

    for (const auto& [option, points] : { std::pair { 0, 8 }, { 1, 16 }, { 2, 32 } })
    {
        SCOPED_TRACE (option);
        quality->setChoiceValue (option);
        microDelay->dispatchParameterChange (quality, ChangeOrigin::userEdit);
        microDelay->resetState();

        const auto response = impulseResponse (*microDelay, 60);
        const auto heard = std::count_if (response.begin(), response.end(), [] (float y) { return std::abs (y) > 1.0e-7f; });
        EXPECT_EQ (heard, points - 2);
        EXPECT_NEAR (response[20], response[21], 1.0e-5f);
        EXPECT_GT (response[20], 0.5f);
    }

    // Below half the window the window narrows: half a sample is read between the input and the
    // sample before it in every quality.
    setParameter (*microDelay, "delayamt", 500.0f / 48000.0f);
    for (const auto option : { 0, 1, 2 })
    {
        quality->setChoiceValue (option);
        microDelay->dispatchParameterChange (quality, ChangeOrigin::userEdit);
        microDelay->resetState();

        const auto response = impulseResponse (*microDelay, 40);
        EXPECT_NEAR (response[0], 0.5f, 1.0e-6f) << option;
        EXPECT_NEAR (response[1], 0.5f, 1.0e-6f) << option;
        for (std::size_t n = 2; n < response.size(); ++n)
            EXPECT_EQ (response[n], 0.0f) << option << " at " << n;
    }
}

//==============================================================================
// The instance's budget for delay memory

// Modules whose lines would pass the budget get none: they stay silent and say why, and what
// they would have taken is never allocated. A module removed gives its share back, and a refused
// one is sized again at the next plan build.
TEST_F (Delays, LinesBeyondTheMemoryBudgetAreRefusedAndSaySo)
{
    const auto& budget = graph.context->bufferBudget;
    const auto lineBytes = 4 * ModDelayProcessor::lineLengthFor (60000.0f, 48000.0f);   // 11.5 MB
    budget->setLimitBytes (5 * lineBytes + lineBytes / 2);

    std::vector<std::shared_ptr<ModDelayProcessor>> delays;
    for (int i = 0; i < 500; ++i)
    {
        auto module = std::make_shared<ModDelayProcessor> (&graph);
        initialiseNewNode (*module);
        setParameter (*module, "maxdelay", 60000.0f);
        nimbrel::test::preparePins (*module);
        delays.push_back (module);
    }

    EXPECT_EQ (budget->usedBytes(), 5 * lineBytes);
    for (std::size_t i = 0; i < delays.size(); ++i)
    {
        auto& module = *delays[i];
        const bool sized = i < 5;
        EXPECT_EQ (module.hasAllocationFailed(), ! sized) << i;
        EXPECT_EQ (module.problemText().empty(), sized) << i;
        if (i == 5 || i == 499)
        {
            EXPECT_NE (module.problemText().find ("budget for delay memory"), std::string::npos) << module.problemText();
            EXPECT_NE (module.problemText().find ("11.0 MB"), std::string::npos) << module.problemText();
            for (int n = 0; n < 100; ++n)
                EXPECT_EQ (runSample (module, { 1.0f }), 0.0f) << "silent";
        }
    }

    // One sized delay goes: its share comes back, and the next plan build sizes a refused one.
    delays.erase (delays.begin());
    EXPECT_EQ (budget->usedBytes(), 4 * lineBytes);
    nimbrel::test::preparePins (*delays[4]);
    EXPECT_FALSE (delays[4]->hasAllocationFailed());
    EXPECT_TRUE (delays[4]->problemText().empty());
    EXPECT_EQ (budget->usedBytes(), 5 * lineBytes);

    // A plan build that keeps a line's length charges it once, however often it runs.
    for (int build = 0; build < 3; ++build)
        for (auto& module : delays)
            nimbrel::test::preparePins (*module);
    EXPECT_EQ (budget->usedBytes(), 5 * lineBytes);

    delays.clear();
    EXPECT_EQ (budget->usedBytes(), 0);
}

// Every module with a patch-sized buffer takes it from the budget; each one refused is silent.
TEST_F (Delays, EveryDelayModuleKeepsToTheBudget)
{
    const auto& budget = graph.context->bufferBudget;
    budget->setLimitBytes (256 * 1024);   // less than any of these asks for, the reverb's predelay included

    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> modules {
        { "DelayProcessor", { { "maxdelay", 60000.0f } } },
        { "ModDelayProcessor", { { "maxdelay", 60000.0f } } },
        { "MicroDelayProcessor", { { "maxdelay", 60000.0f } } },
        { "ReverseDelayProcessor", { { "maxdelay", 60000.0f } } },
        { "LoopSamplerProcessor", { { "maxcapture", 60000.0f }, { "active", 1.0f } } },
        { "ReverbProcessor", { { "maxdelay", 32500.0f } } },
    };

    for (const auto& [typeName, settings] : modules)
    {
        SCOPED_TRACE (typeName);
        auto module = createProcessor (typeName, &graph);
        ASSERT_NE (module, nullptr);
        initialiseNewNode (*module);
        for (const auto& [key, value] : settings)
            setParameter (*module, key, value);
        nimbrel::test::preparePins (*module);

        EXPECT_NE (module->problemText().find ("budget for delay memory"), std::string::npos) << module->problemText();
        EXPECT_EQ (budget->usedBytes(), 0);
        for (int n = 0; n < 200; ++n)
        {
            module->beginAudioInputCycle();
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t> (module->audio.inputs.size()); ++i)
                module->accumulateAudioInput (i, n % 7 == 0 ? 1.0f : 0.25f);
            module->processSample();
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t> (module->audio.outputs.size()); ++i)
                ASSERT_EQ (module->readAudioOutput (i), 0.0f) << "output " << i << " at " << n;
        }
    }
}

} // namespace
