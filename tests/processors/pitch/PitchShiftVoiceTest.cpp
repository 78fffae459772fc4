// The pitch-shift voice engine on its own: ring and history sizes, the derived settings, the
// plain delay without shift, the clamps at +-4800 cents, modulation, the period tracker and its
// gate, the read window, the splice, and recorded outputs that pin the order of every
// floating-point operation, beside an independent check that the pitch moves by the ratio.

#include "PitchVoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::harmonicTone;
using nimbrel::test::makeVoice;
using nimbrel::test::measuredPeriod;
using nimbrel::test::sineTone;

//==============================================================================
TEST (PitchShiftVoiceSizes, RingAndHistoryAreThePowersOfTwoTheRateNeeds)
{
    struct Case
    {
        double rateHz;
        float maxDelayMs;
        std::int64_t ring, history;
    };

    const Case cases[] = {
        { 48000.0, 2000.0f, 262144, 16384 },       // 144000 + 96000 + 64 samples
        { 44100.0, 2000.0f, 262144, 16384 },
        { 96000.0, 2000.0f, 524288, 32768 },
        { 192000.0, 2000.0f, 1048576, 65536 },
        { 48000.0, 0.0f, 262144, 16384 },          // 3 s alone still needs 2^18
        { 8000.0, 0.0f, 32768, 4096 },            // 2000 + 64 samples of history
        { 1.0, 2000.0f, 2048, 2048 },              // rate 1 or less: r = 1, c = 3
        { 0.0, 2000.0f, 2048, 2048 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f, 2048, 2048 },
        { 1.0e9, 2000.0f, 0, 0 },                  // refused rather than allocated
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rateHz << " Hz, " << c.maxDelayMs << " ms");
        EXPECT_EQ (pitchShiftRingSizeFor (c.rateHz, c.maxDelayMs), c.ring);
        EXPECT_EQ (pitchShiftHistorySizeFor (c.rateHz), c.history);
    }

    PitchShiftVoice voice;
    EXPECT_FALSE (sizePitchShiftVoice (voice, 1.0e9, 2000.0f));
    EXPECT_TRUE (voice.ring.data.isEmpty());

    // Sized storage is zeros of the lengths above, the ring's mapped with its pages present.
    ASSERT_TRUE (sizePitchShiftVoice (voice, 96000.0, 2000.0f));
    EXPECT_EQ (voice.ring.data.size(), 524288u);
    EXPECT_EQ (voice.history.size(), 32768u);
    EXPECT_TRUE (voice.ring.data.isMapped());
    EXPECT_TRUE (std::all_of (voice.ring.data.begin(), voice.ring.data.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (voice.history.begin(), voice.history.end(), [] (float x) { return x == 0.0f; }));
}

TEST (PitchShiftVoiceSizes, PreparingOnShorterStorageUsesWhatThereIsAndNoStorageLeavesTheVoiceUnprepared)
{
    PitchShiftVoice unsized;
    preparePitchShiftVoice (unsized, 48000.0, 2000.0f);
    EXPECT_FALSE (unsized.prepared);

    auto voice = makeVoice (48000.0);
    const auto storage = voice.ring.data.get();
    preparePitchShiftVoice (voice, 192000.0, 2000.0f);   // as the audio thread does after a rate change
    EXPECT_TRUE (voice.prepared);
    EXPECT_EQ (voice.ring.data.get(), storage);
    EXPECT_EQ (voice.ring.size, 262144);
    EXPECT_EQ (voice.historyMask, 16383);
    EXPECT_EQ (voice.sampleRate, 192000.0);
    EXPECT_FLOAT_EQ (voice.minPeriod, 480.0f);

    // The window is pushed toward shorter delays: the head never leaves the ring.
    voice.shiftCents = 700.0f;
    voice.delayMs = 2000.0f;
    configurePitchShiftVoice (voice);
    for (int n = 0; n < 20000; ++n)
    {
        (void) stepPitchShiftVoice (voice, sineTone (n, 440.0, 192000.0), 0.0f);
        ASSERT_GE (voice.readDelay, 4.0f) << n;
        ASSERT_LE (voice.readDelay, static_cast<float> (voice.ring.size - 8)) << n;
    }
}

//==============================================================================
// The voice's inline rounding must be std::round to the bit: a stride through every float, the
// halves and their neighbours, signed zeros, 2^23 and beyond, infinities and NaN.
TEST (PitchShiftBufferReads, InlineRoundingEqualsTheLibrarysEverywhere)
{
    const auto same = [] (float x)
    {
        const auto expected = std::round (x), actual = pitchShiftRound (x);
        return std::isnan (expected) ? std::isnan (actual) : std::bit_cast<std::uint32_t> (actual) == std::bit_cast<std::uint32_t> (expected);
    };

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 509)
        ASSERT_TRUE (same (std::bit_cast<float> (static_cast<std::uint32_t> (bits)))) << std::bit_cast<float> (static_cast<std::uint32_t> (bits));

    for (const auto x : { 0.0f, -0.0f, 0.3f, -0.3f, 0.5f, -0.5f, 1.5f, -2.5f, 0.49999997f, -0.49999997f, 8388607.5f, 8388608.0f, -8388609.0f,
                          3.0e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN() })
        for (const auto y : { x, std::nextafter (x, 0.0f), std::nextafter (x, std::numeric_limits<float>::infinity()), std::nextafter (x, -std::numeric_limits<float>::infinity()) })
            EXPECT_TRUE (same (y)) << y;
}

// The search reads its candidates four at a time: each must equal the single read to the bit,
// across the ring's wrap, on every sub-sample phase, and where the oldest neighbours were not
// written since the restart (they read as silence).
TEST (PitchShiftBufferReads, FourAtOnceEqualTheSingleReadsBitForBit)
{
    PitchShiftBuffer ring;
    ring.data = ZeroedSampleBlock::allocate (64);
    ring.size = 64;
    ring.mask = 63;

    struct Case
    {
        const char* name;
        int writes;   // samples written since the restart
    };
    for (const auto& c : { Case { "partly written", 20 }, Case { "wrapped", 150 } })
    {
        ring.restart();
        std::fill (ring.data.begin(), ring.data.end(), 7.0f);   // stale samples the restart must hide
        for (int n = 0; n < c.writes; ++n)
            ring.write (std::sin (0.37f * static_cast<float> (n)) + 0.25f * static_cast<float> (n % 3));

        for (float first = 0.5f; first < 40.0f; first += 0.37f)
        {
            const float delays[4] = { first, first + 0.125f, first + 1.0f, first + 3.7f };
            float values[4] {};
            ring.readCubicClampedAt4 (ring.writeIndex, ring.written, delays, values);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (values[k]),
                           std::bit_cast<std::uint32_t> (ring.readCubicClampedAt (ring.writeIndex, ring.written, delays[k])))
                    << c.name << ", delay " << delays[k];
        }
    }
}

TEST (PitchShiftVoiceSettings, PreparationDerivesTheWorkingValues)
{
    const auto voice = makeVoice (48000.0);

    EXPECT_TRUE (voice.prepared);
    EXPECT_EQ (voice.trackerRate, 48000.0);
    EXPECT_EQ (voice.smoothedSpan, 960.0f);                        // 20 ms
    EXPECT_FLOAT_EQ (voice.maxPeriod, 48000.0f / 55.0f);           // MIDI note 33
    EXPECT_FLOAT_EQ (voice.minPeriod, 120.0f);                     // 2.5 ms
    EXPECT_FLOAT_EQ (voice.crossfadeSamples, 480.0f);              // 10 ms
    EXPECT_FLOAT_EQ (voice.maxCrossingSpan, 2400.0f);              // rate / 20 beats 1.6 x 872.7
    EXPECT_EQ (voice.gateThreshold, 0.001f);
    EXPECT_EQ (voice.ratio, 1.0f);
    EXPECT_EQ (voice.readDelay, 64.0f);
    EXPECT_FALSE (voice.headPlaced);
}

TEST (PitchShiftVoiceSettings, ShiftsGiveTheRatioAndTheShiftAmountAndClampAtFourOctaves)
{
    struct Case
    {
        float cents, ratio, shiftAmount;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f },           { 1200.0f, 2.0f, 0.4f },        { -1200.0f, 0.5f, 0.4f },
        { 700.0f, 1.4983071f, 0.23333333f }, { 3000.0f, 5.656854f, 1.0f }, { 4800.0f, 16.0f, 1.0f },
        { -4800.0f, 0.0625f, 1.0f },    { 6000.0f, 16.0f, 1.0f },       { -9600.0f, 0.0625f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cents);
        auto voice = makeVoice (48000.0);
        voice.shiftCents = c.cents;
        configurePitchShiftVoice (voice);
        EXPECT_FLOAT_EQ (voice.ratio, c.ratio);
        EXPECT_FLOAT_EQ (voice.shiftAmount, c.shiftAmount);
        EXPECT_EQ (voice.effectiveCents, std::clamp (c.cents, -4800.0f, 4800.0f));
    }
}

TEST (PitchShiftVoiceSettings, MinPitchGateLevelAndCrossfadeTimeSetPeriodThresholdAndSpliceLength)
{
    struct Case
    {
        float minPitch, gateDb, crossfadeMs;
        float maxPeriod, gateThreshold, crossfadeSamples;
    };

    const Case cases[] = {
        { 0.0f, -60.0f, 10.0f, 48000.0f / 16.351597f, 0.001f, 480.0f },
        { 47.0f, -100.0f, 0.0f, 48000.0f / 246.94165f, 0.00001f, 0.0f },
        { 21.0f, 0.0f, 100.0f, 48000.0f / 55.0f, 1.0f, 4800.0f },
        { 21.0f, -20.0f, 250.0f, 48000.0f / 55.0f, 0.1f, 4800.0f },   // crossfade time clamped to 100 ms
    };

    for (const auto& c : cases)
    {
        auto voice = makeVoice (48000.0);
        voice.minPitch = c.minPitch;
        voice.gateLevel = c.gateDb;
        voice.crossfadeTime = c.crossfadeMs;
        configurePitchShiftVoice (voice);
        EXPECT_NEAR (voice.maxPeriod, c.maxPeriod, c.maxPeriod * 1.0e-5f);
        EXPECT_FLOAT_EQ (voice.gateThreshold, c.gateThreshold);
        EXPECT_FLOAT_EQ (voice.crossfadeSamples, c.crossfadeSamples);
        EXPECT_FLOAT_EQ (voice.maxCrossingSpan, std::max (2400.0f, 1.6f * voice.maxPeriod));
    }
}

//==============================================================================
TEST (PitchShiftVoiceOutput, WithoutShiftTheInputComesOutDelayedByTheDelayPlusThreeTimesTheGain)
{
    for (const float delayMs : { 0.0f, 1.0f, 2.51f, 2000.0f })
    {
        SCOPED_TRACE (delayMs);
        auto voice = makeVoice (48000.0);
        voice.delayMs = delayMs;
        configurePitchShiftVoice (voice);
        const auto delay = static_cast<int> (std::round (0.001f * delayMs * 48000.0f)) + 3;

        std::vector<float> inputs;
        for (int n = 0; n < delay + 400; ++n)
        {
            inputs.push_back (std::sin (0.37f * static_cast<float> (n)) * (n % 5 == 0 ? -1.0f : 0.5f));
            const auto output = stepPitchShiftVoice (voice, inputs.back(), 0.0f);
            const auto expected = n >= delay ? inputs[static_cast<std::size_t> (n - delay)] * 0.92f : 0.0f;
            ASSERT_EQ (output, expected) << n;
        }
        EXPECT_FALSE (voice.splicing);
        EXPECT_EQ (voice.readDelay, static_cast<float> (delay + 1));
    }
}

// The same input through two voices gives the same output, sample for sample.
void pitchVoiceExpectSameOutputs (PitchShiftVoice& a, const std::vector<float>& modulationA, PitchShiftVoice& b,
                        const std::vector<float>& modulationB, int samples)
{
    for (int n = 0; n < samples; ++n)
    {
        const auto x = harmonicTone (n, 196.0, 48000.0);
        const auto i = static_cast<std::size_t> (n) % modulationA.size();
        const auto j = static_cast<std::size_t> (n) % modulationB.size();
        ASSERT_EQ (stepPitchShiftVoice (a, x, modulationA[i]), stepPitchShiftVoice (b, x, modulationB[j])) << n;
    }
}

TEST (PitchShiftVoiceOutput, ShiftsBeyondFourOctavesActAsFourOctavesAlsoThroughModulation)
{
    struct Case
    {
        float shift, modAmount, modulation, equivalentShift;
    };

    const Case cases[] = {
        { 6000.0f, 0.0f, 0.0f, 4800.0f },
        { -4801.0f, 0.0f, 0.0f, -4800.0f },
        { 4000.0f, 2400.0f, 1.0f, 4800.0f },      // 6400 cents through modulation
        { -3000.0f, 2400.0f, -1.0f, -4800.0f },
        { 1200.0f, 1200.0f, 1.0f, 2400.0f },      // within range: the sum
        { 1200.0f, 1200.0f, 5.0f, 2400.0f },      // the modulation counts as 1 at most
        { 1200.0f, 0.0f, 1.0f, 1200.0f },         // no amount: the modulation is ignored
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shift << " + " << c.modAmount << " x " << c.modulation);
        auto shifted = makeVoice (48000.0);
        shifted.shiftCents = c.shift;
        shifted.modAmountCents = c.modAmount;
        configurePitchShiftVoice (shifted);

        auto reference = makeVoice (48000.0);
        reference.shiftCents = c.equivalentShift;
        configurePitchShiftVoice (reference);

        pitchVoiceExpectSameOutputs (shifted, { c.modulation }, reference, { 0.0f }, 12000);
    }
}

//==============================================================================
// Recorded once from this engine: the FNV-1a hash of the bit patterns of 24000 outputs at
// 48 kHz and four of those outputs. Any change in the order of the floating-point operations
// changes them. Run with NIMBREL_RECORD_PITCH_GOLDEN=1 to print the table (only to add rows).
// The rows without a spread search run each landing search whole in the sample the head reaches
// the window's edge, and were recorded before the search could be spread: the spread search with
// no limit per step gives exactly those samples. The spread rows run the voice as the modules do.
struct PitchGolden
{
    bool harmonic;
    bool spread;
    float cents;
    std::uint64_t hash;
    std::uint32_t samples[4];
};

constexpr int pitchGoldenLength = 24000;
constexpr int pitchGoldenAt[4] = { 2000, 9000, 16000, 23999 };

const PitchGolden pitchGoldenTable[] = {
#include "PitchShiftVoiceGolden.inc"
};

PitchGolden pitchGoldenRecord (bool harmonic, bool spread, float cents)
{
    auto voice = makeVoice (48000.0);
    voice.shiftCents = cents;
    if (! spread)
        voice.searchReadsPerSecond = 0.0f;
    configurePitchShiftVoice (voice);

    PitchGolden result { harmonic, spread, cents, 14695981039346656037ull, {} };
    std::size_t recorded = 0;

    for (int n = 0; n < pitchGoldenLength; ++n)
    {
        const auto x = harmonic ? harmonicTone (n, 110.0, 48000.0) : sineTone (n, 220.0, 48000.0);
        const auto y = stepPitchShiftVoice (voice, x, 0.0f);
        result.hash ^= std::bit_cast<std::uint32_t> (y);
        result.hash *= 1099511628211ull;
        if (recorded < 4 && n == pitchGoldenAt[recorded])
            result.samples[recorded++] = std::bit_cast<std::uint32_t> (y);
    }

    return result;
}

TEST (PitchShiftVoiceGolden, SineAndHarmonicToneProduceTheRecordedSamples)
{
    const bool recording = std::getenv ("NIMBREL_RECORD_PITCH_GOLDEN") != nullptr;

    for (const bool spread : { false, true })
    for (const bool harmonic : { false, true })
    {
        for (const float cents : { -1200.0f, -700.0f, 700.0f, 1200.0f })
        {
            const auto actual = pitchGoldenRecord (harmonic, spread, cents);

            if (recording)
            {
                std::printf ("    { %s, %s, %.1ff, 0x%016llxull, { 0x%08x, 0x%08x, 0x%08x, 0x%08x } },\n", harmonic ? "true" : "false",
                             spread ? "true" : "false", static_cast<double> (cents), static_cast<unsigned long long> (actual.hash),
                             actual.samples[0], actual.samples[1], actual.samples[2], actual.samples[3]);
                continue;
            }

            SCOPED_TRACE (testing::Message() << (harmonic ? "harmonic tone" : "sine") << " at " << cents << " cents"
                                             << (spread ? ", spread search" : ""));
            const PitchGolden* expected = nullptr;
            for (const auto& row : pitchGoldenTable)
                if (row.harmonic == harmonic && row.spread == spread && row.cents == cents)
                    expected = &row;

            ASSERT_NE (expected, nullptr) << "no recorded row";
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (std::bit_cast<float> (actual.samples[i]), std::bit_cast<float> (expected->samples[i])) << "sample " << pitchGoldenAt[i];
            EXPECT_EQ (actual.hash, expected->hash);
        }
    }
}

// Independent of the engine's arithmetic: the output's mean frequency over four and a half
// seconds (after the first), from its zero crossings, is the input's times the ratio within a few
// tenths of a cent. Each splice must land where the outgoing head's material continues: landing a
// sample late replays that sample and pulled every shift flat (-3.5 cents at +1200, -11.8 at
// +2400, -1.5 at -1200 for a 440 Hz sine).
TEST (PitchShiftVoiceGolden, TheFundamentalMovesByTheShiftsRatioWithinAFewTenthsOfACent)
{
    constexpr double rateHz = 48000.0;
    constexpr int length = 264000;        // 5.5 s; the first second is left out
    constexpr double toleranceCents = 0.3;

    struct Case
    {
        bool harmonic;
        double inputHz;
        float cents;
    };

    const Case cases[] = {
        { false, 440.0, -1200.0f }, { false, 440.0, -700.0f }, { false, 440.0, 700.0f }, { false, 440.0, 1200.0f },
        { false, 440.0, 2400.0f },  { false, 220.0, -2400.0f }, { true, 440.0, -1200.0f }, { true, 440.0, 700.0f },
        { true, 440.0, 1200.0f },   { true, 440.0, -700.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.harmonic ? "harmonic tone" : "sine") << " at " << c.inputHz << " Hz, " << c.cents << " cents");
        auto voice = makeVoice (rateHz);
        voice.shiftCents = c.cents;
        configurePitchShiftVoice (voice);

        std::vector<float> outputs;
        outputs.reserve (length);
        for (int n = 0; n < length; ++n)
            outputs.push_back (stepPitchShiftVoice (voice, c.harmonic ? harmonicTone (n, c.inputHz, rateHz) : sineTone (n, c.inputHz, rateHz), 0.0f));

        const double frequency = nimbrel::test::measuredFrequency (outputs, 48000, length, rateHz);
        EXPECT_NEAR (nimbrel::test::centsBetween (c.inputHz, frequency), static_cast<double> (c.cents), toleranceCents);

        // The coarse check of the period, independent of the crossing count.
        const double expectedPeriod = rateHz / (c.inputHz * std::exp2 (static_cast<double> (c.cents) / 1200.0));
        EXPECT_NEAR (measuredPeriod (outputs, 24000, 12000, expectedPeriod), expectedPeriod, 0.01 * expectedPeriod);
    }
}

//==============================================================================
TEST (PitchShiftVoiceTracker, ASteadyToneIsTrackedAndCountsOnceTheConfidencePassesPointEight)
{
    auto voice = makeVoice (48000.0);
    const double periodSamples = 200.0;   // 240 Hz

    std::vector<float> confidences;   // at each crossing once a period was accepted
    bool firstSeen = false;

    for (int n = 0; n < 4000; ++n)
    {
        (void) stepPitchShiftVoice (voice, sineTone (n, 48000.0 / periodSamples, 48000.0), 0.0f);
        if (voice.periodValid && ! firstSeen)
        {
            firstSeen = true;
            EXPECT_EQ (voice.confidence, 0.35f);   // the first accepted interval
            EXPECT_NEAR (voice.trackedPeriod, periodSamples, 3.0f);
        }
        if (voice.periodValid && voice.samplesSinceCrossing == 0)
            confidences.push_back (voice.confidence);
    }

    ASSERT_TRUE (firstSeen);
    EXPECT_NEAR (voice.trackedPeriod, periodSamples, 0.5f);
    EXPECT_GT (voice.confidence, 0.9f);

    // Agreeing intervals move the confidence about 12 % of the way toward 1 at each crossing:
    // past 0.8 within a dozen periods.
    ASSERT_GT (confidences.size(), 12u);
    EXPECT_EQ (confidences[0], 0.35f);
    for (std::size_t i = 1; i < confidences.size(); ++i)
        EXPECT_GT (confidences[i], confidences[i - 1]) << i;
    EXPECT_LT (confidences[5], 0.8f);
    EXPECT_GT (confidences[12], 0.8f);
}

TEST (PitchShiftVoiceTracker, InputBelowTheGateLevelHoldsThePeriodAndDecaysTheConfidence)
{
    // A tone at about -69 dB RMS: below the default gate, above a gate at -80 dB.
    constexpr float quiet = 0.0005f;

    auto gated = makeVoice (48000.0);
    for (int n = 0; n < 8000; ++n)
        (void) stepPitchShiftVoice (gated, quiet * sineTone (n, 240.0, 48000.0), 0.0f);
    EXPECT_FALSE (gated.periodValid) << "crossings below the gate are not examined";

    auto open = makeVoice (48000.0);
    open.gateLevel = -80.0f;
    configurePitchShiftVoice (open);
    for (int n = 0; n < 8000; ++n)
        (void) stepPitchShiftVoice (open, quiet * sineTone (n, 240.0, 48000.0), 0.0f);
    EXPECT_TRUE (open.periodValid);

    // A tracked tone, then the same tone far below the gate: the period holds and the
    // confidence falls by 0.5 % a sample (and by 0.25 % more once no crossing was seen for long).
    auto voice = makeVoice (48000.0);
    int n = 0;
    for (; n < 6000; ++n)
        (void) stepPitchShiftVoice (voice, sineTone (n, 240.0, 48000.0), 0.0f);
    ASSERT_TRUE (voice.periodValid);

    // Let the level envelope fall below the gate first.
    for (; voice.levelPower >= 0.001f * 0.001f; ++n)
        (void) stepPitchShiftVoice (voice, 0.00001f * sineTone (n, 240.0, 48000.0), 0.0f);

    const auto period = voice.trackedPeriod;
    for (int k = 0; k < 1000; ++k, ++n)
    {
        const auto before = voice.confidence;
        const bool stale = voice.samplesSinceCrossing + 1 > 2 * 2400;
        (void) stepPitchShiftVoice (voice, 0.00001f * sineTone (n, 300.0, 48000.0), 0.0f);
        auto expected = before;
        if (stale)
            expected -= expected * 0.0025f;
        expected -= expected * 0.005f;
        ASSERT_EQ (voice.confidence, expected) << k;
    }
    EXPECT_EQ (voice.trackedPeriod, period);
    EXPECT_LT (voice.confidence, 0.01f);
}

//==============================================================================
TEST (PitchShiftVoiceSplice, UpwardShiftsStartFarAndSpliceBackDownwardShiftsStartNearAndSpliceForward)
{
    for (const float cents : { 1200.0f, -1200.0f })
    {
        SCOPED_TRACE (cents);
        auto voice = makeVoice (48000.0);
        voice.shiftCents = cents;
        configurePitchShiftVoice (voice);

        (void) stepPitchShiftVoice (voice, 0.1f, 0.0f);
        const float placed = voice.readDelay - (1.0f - voice.ratio);   // where step 14 put the head
        if (cents > 0.0f)
            EXPECT_GT (placed, 960.0f) << "upward: at the far end of the window";
        else
            EXPECT_EQ (placed, 4.0f) << "downward: at the near end";

        int splices = 0;
        for (int n = 1; n < 24000; ++n)
        {
            const bool wasSplicing = voice.splicing;
            const float before = voice.readDelay;
            (void) stepPitchShiftVoice (voice, harmonicTone (n, 150.0, 48000.0), 0.0f);
            if (voice.splicing && ! wasSplicing)
            {
                ++splices;
                // The incoming head jumps the other way from the head's travel.
                if (cents > 0.0f)
                    EXPECT_GT (voice.spliceToDelay, before + 100.0f) << n;
                else
                    EXPECT_LT (voice.spliceToDelay, before - 100.0f) << n;
                EXPECT_EQ (voice.previousDirection, cents > 0.0f ? 1 : -1);
            }
        }
        EXPECT_GT (splices, 10);
    }
}

TEST (PitchShiftVoiceSplice, ACrossfadeTimeOfZeroGivesSplicesOfEightSamples)
{
    for (const float crossfadeMs : { 0.0f, 10.0f })
    {
        auto voice = makeVoice (48000.0);
        voice.shiftCents = 700.0f;
        voice.crossfadeTime = crossfadeMs;
        configurePitchShiftVoice (voice);

        int spliceSamples = 0, splices = 0;
        for (int n = 0; n < 20000; ++n)
        {
            const bool wasSplicing = voice.splicing;
            (void) stepPitchShiftVoice (voice, harmonicTone (n, 150.0, 48000.0), 0.0f);
            splices += voice.splicing && ! wasSplicing ? 1 : 0;
            spliceSamples += voice.splicing || wasSplicing ? 1 : 0;
        }

        ASSERT_GT (splices, 0);
        if (crossfadeMs == 0.0f)
            EXPECT_EQ (voice.spliceLength, 8);
        else
            EXPECT_GT (voice.spliceLength, 8);
    }
}

TEST (PitchShiftVoiceSplice, AModulatedRatioCrossingOneDropsTheSearchMemory)
{
    auto voice = makeVoice (48000.0);
    voice.modAmountCents = 700.0f;
    configurePitchShiftVoice (voice);

    int n = 0;
    for (; n < 12000; ++n)
        (void) stepPitchShiftVoice (voice, harmonicTone (n, 150.0, 48000.0), 1.0f);
    ASSERT_TRUE (voice.hasPreviousChoice);
    ASSERT_EQ (voice.previousDirection, 1);

    for (; n < 24000; ++n)
        (void) stepPitchShiftVoice (voice, harmonicTone (n, 150.0, 48000.0), -1.0f);
    EXPECT_EQ (voice.previousDirection, -1);
}

//==============================================================================
// What the landing search chooses, computed plainly from what the voice held when the head
// reached the edge: a coarse pass in steps of 4, a fine pass of 1 and a sub-sample pass of 1/8
// around the best, then the previous splice's offset kept unless the new choice costs less than
// 35 % of it.
float pitchReferenceCost (const PitchShiftVoice& voice, const PitchShiftSpliceSearch& search, float delay)
{
    const auto read = [&] (float d)
    { return voice.ring.readCubicClampedAt (search.writeIndex, search.written, std::clamp (d, 4.0f, search.limit)); };

    const float q = std::clamp (delay, search.searchLow, search.searchHigh);
    float energy = 0.000000001f, difference = 0.0f;
    for (int j = 0; j < search.compareLength; ++j)
    {
        const float v = read (q + static_cast<float> (j + 1) * search.ratio);
        const float h = search.recent[static_cast<std::size_t> (j)];
        energy += v * v;
        difference += (h - v) * (h - v);
    }
    const float slopeNew = read (q + 1.0f) - read (q - 1.0f);
    const float slopeDifference = search.slopeOld - slopeNew;
    const float distance = q - search.target;
    return (difference + slopeDifference * slopeDifference) / (std::sqrt ((energy + slopeNew * slopeNew) * search.energy) + 0.000000001f)
           + 0.00000001f * (distance * distance);
}

float pitchReferenceLanding (const PitchShiftVoice& voice)
{
    const auto& s = voice.search;
    float bestCost = std::numeric_limits<float>::max(), bestOffset = 0.0f;
    float choice = std::clamp (s.target, s.searchLow, s.searchHigh);

    const auto consider = [&] (float offset)
    {
        const float candidate = std::clamp (s.target + offset, s.searchLow, s.searchHigh);
        const float cost = pitchReferenceCost (voice, s, candidate);
        if (cost < bestCost)
        {
            bestCost = cost;
            bestOffset = offset;
            choice = candidate;
        }
    };

    for (float offset = s.offLow; offset <= s.offHigh; offset += 4.0f)
        consider (offset);
    const float fineHigh = std::min (bestOffset + 4.0f, s.offHigh);
    for (float offset = std::max (bestOffset - 4.0f, s.offLow); offset <= fineHigh; offset += 1.0f)
        consider (offset);
    float relative = choice - s.target;
    const float subHigh = std::min (relative + 1.0f, s.offHigh) + 0.0001f;
    for (float offset = std::max (relative - 1.0f, s.offLow); offset <= subHigh; offset += 0.125f)
        consider (offset);
    relative = choice - s.target;

    if (voice.hasPreviousChoice && s.offLow <= voice.previousOffset && voice.previousOffset <= s.offHigh
        && std::abs (relative - voice.previousOffset) > std::max (3.0f, 0.33f * s.period))
    {
        const float previous = std::clamp (s.target + voice.previousOffset, s.searchLow, s.searchHigh);
        const float previousCost = pitchReferenceCost (voice, s, previous);
        if (! (0.35f * previousCost > bestCost && previousCost - bestCost > 0.0000001f))
            choice = previous;
    }

    return std::clamp (choice, 4.0f, s.limit);
}

// The search spread over the steps after the edge lands exactly where the whole search, run at
// once on what the voice held at the edge, lands; the head plays on meanwhile, the landing point
// is carried by the drift of those steps, and no search takes more steps than the window keeps
// room for.
TEST (PitchShiftVoiceSplice, ASearchSpreadOverStepsLandsWhereTheWholeSearchLands)
{
    struct Case
    {
        double rateHz;
        float cents, modAmount, minPitch;
        bool noise;
    };

    const Case cases[] = {
        { 48000.0, 700.0f, 0.0f, 21.0f, false },   { 48000.0, -1200.0f, 0.0f, 21.0f, false },
        { 48000.0, 200.0f, 0.0f, 0.0f, true },     { 96000.0, 2400.0f, 0.0f, 21.0f, false },
        { 48000.0, 300.0f, 900.0f, 21.0f, false }, // modulated across a ratio of 1
        { 192000.0, -700.0f, 0.0f, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rateHz << " Hz, " << c.cents << " cents");
        auto voice = makeVoice (c.rateHz);
        voice.shiftCents = c.cents;
        voice.modAmountCents = c.modAmount;
        voice.minPitch = c.minPitch;
        voice.searchReadsPerSecond = 37.0f * static_cast<float> (c.rateHz);   // a comparison spans steps
        configurePitchShiftVoice (voice);
        ASSERT_EQ (voice.searchReadsPerStep, 37);

        int checked = 0, longest = 0, steps = 0;
        float expected = 0.0f;
        const int samples = static_cast<int> (c.rateHz) * 3 / 2;
        const auto limit = static_cast<float> (voice.ring.size - 8);

        for (int n = 0; n < samples && checked < 12; ++n)
        {
            const bool wasRunning = voice.search.running;
            const bool wasSplicing = voice.splicing;
            const float x = c.noise ? 0.5f * std::sin (0.001f * static_cast<float> ((static_cast<std::int64_t> (n) * 7919) % 100003)) : harmonicTone (n, 196.0, c.rateHz);
            (void) stepPitchShiftVoice (voice, x, std::sin (static_cast<float> (n) * 0.0004f));

            if (! wasRunning && voice.search.running)
            {
                expected = pitchReferenceLanding (voice);   // the voice as the search began
                steps = 1;
                continue;
            }

            if (wasRunning)
            {
                ++steps;
                if (! voice.search.running)
                {
                    ASSERT_TRUE (voice.splicing && ! wasSplicing) << n;
                    EXPECT_EQ (voice.search.choice, expected) << n;
                    // The crossfade's first step has moved the incoming head by one more drift.
                    if (c.modAmount == 0.0f)
                    {
                        EXPECT_NEAR (voice.spliceToDelay, std::clamp (expected + voice.search.carried, 4.0f, limit) + (1.0f - voice.ratio),
                                     0.001f) << n;
                    }
                    longest = std::max (longest, steps);
                    ++checked;
                }
            }
        }

        EXPECT_GE (checked, 3);
        EXPECT_GT (longest, 100) << "the searches were spread";
    }
}

// The search works out four candidates' costs at once, side by side, ahead of the reads they
// stand for; one by one (the plain form) the voice must play the same samples to the bit and end
// each search in the same step. The cases reach every placement of the four reads: a ring still
// filling (reads of unwritten slots), the write slot before and after the ring's wrap, storage
// shorter than the rate asks for with the longest delay (a window at the ring's far end, where
// working ahead is refused), a modulated ratio, noise and no limit per step.
TEST (PitchShiftVoiceSplice, CostsWorkedOutFourAtOnceEqualThoseOneByOne)
{
    struct Case
    {
        const char* name;
        double rateHz, storageRateHz;
        float cents, modAmount, delayMs, readsPerSecond;
        bool noise;
        int seconds;
        bool worksAhead;
    };

    const Case cases[] = {
        { "a tone an octave up past the ring's wrap", 48000.0, 48000.0, 1200.0f, 0.0f, 90.0f, 3.0e6f, false, 6, true },
        { "noise a fifth down, modulated", 48000.0, 48000.0, -700.0f, 900.0f, 0.0f, 3.0e6f, true, 2, true },
        { "noise two octaves up without a limit per step", 96000.0, 96000.0, 2400.0f, 0.0f, 260.0f, 0.0f, true, 1, true },
        { "short storage, the longest delay", 192000.0, 48000.0, -1200.0f, 0.0f, 2000.0f, 3.0e6f, true, 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PitchShiftVoice voices[2];
        for (auto& voice : voices)
        {
            ASSERT_TRUE (sizePitchShiftVoice (voice, c.storageRateHz, 2000.0f));
            voice.shiftCents = c.cents;
            voice.modAmountCents = c.modAmount;
            voice.delayMs = c.delayMs;
            voice.minPitch = c.noise ? 0.0f : 21.0f;
            voice.searchReadsPerSecond = c.readsPerSecond;
            preparePitchShiftVoice (voice, c.rateHz, 2000.0f);
            ASSERT_TRUE (voice.prepared);
        }
        voices[1].searchInLanes = false;

        int known = 0, splices = 0;
        const int samples = static_cast<int> (c.rateHz) * c.seconds;
        for (int n = 0; n < samples; ++n)
        {
            const float x = c.noise ? 0.5f * std::sin (0.001f * static_cast<float> ((static_cast<std::int64_t> (n) * 7919) % 100003))
                                    : harmonicTone (n, 196.0, c.rateHz);
            const float modulation = std::sin (static_cast<float> (n) * 0.0004f);
            const bool wasSplicing = voices[0].splicing;
            const auto inLanes = stepPitchShiftVoice (voices[0], x, modulation);
            const auto oneByOne = stepPitchShiftVoice (voices[1], x, modulation);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (inLanes), std::bit_cast<std::uint32_t> (oneByOne)) << n;
            ASSERT_EQ (voices[0].search.running, voices[1].search.running) << n;
            ASSERT_FALSE (voices[1].search.costKnown) << n;
            known += voices[0].search.costKnown ? 1 : 0;
            splices += ! wasSplicing && voices[0].splicing ? 1 : 0;
        }

        EXPECT_GT (splices, 5);
        if (c.worksAhead)
            EXPECT_GT (known, 0) << "costs were worked out ahead";
        else
            EXPECT_EQ (known, 0) << "a window at the ring's far end works nothing out ahead";
    }
}

// Without a limit the whole search runs in the sample in which the head reaches the edge, and the
// crossfade begins there.
TEST (PitchShiftVoiceSplice, WithoutALimitTheSearchEndsInTheStepItBegins)
{
    auto voice = makeVoice (96000.0);
    voice.shiftCents = 700.0f;
    voice.searchReadsPerSecond = 0.0f;
    configurePitchShiftVoice (voice);
    EXPECT_EQ (voice.searchReadsPerStep, 0);

    int splices = 0;
    for (int n = 0; n < 96000; ++n)
    {
        const bool wasSplicing = voice.splicing;
        (void) stepPitchShiftVoice (voice, harmonicTone (n, 196.0, 96000.0), 0.0f);
        ASSERT_FALSE (voice.search.running) << n;
        if (voice.splicing && ! wasSplicing)
        {
            ++splices;
            EXPECT_EQ (voice.search.carried, 0.0f);
        }
    }
    EXPECT_GT (splices, 10);
}

//==============================================================================
TEST (PitchShiftVoiceLifecycle, ClearingSilencesTheRingsButKeepsThePeriodTracker)
{
    auto voice = makeVoice (48000.0);
    voice.shiftCents = -700.0f;
    configurePitchShiftVoice (voice);

    for (int n = 0; n < 8000; ++n)
        (void) stepPitchShiftVoice (voice, sineTone (n, 240.0, 48000.0), 0.0f);

    const auto period = voice.trackedPeriod;
    const auto confidence = voice.confidence;
    clearPitchShiftVoice (voice);

    EXPECT_TRUE (voice.periodValid);
    EXPECT_EQ (voice.trackedPeriod, period);
    EXPECT_EQ (voice.confidence, confidence);
    EXPECT_FALSE (voice.headPlaced);
    EXPECT_FALSE (voice.splicing);
    EXPECT_EQ (voice.historyCount, 0);
    EXPECT_EQ (voice.smoothedSpan, 960.0f);

    for (int n = 0; n < 200; ++n)
        EXPECT_EQ (stepPitchShiftVoice (voice, 0.0f, 0.0f), 0.0f) << "the rings are silent";

    // Preparing again starts the tracker over too.
    preparePitchShiftVoice (voice, 48000.0, 2000.0f);
    EXPECT_FALSE (voice.periodValid);
    EXPECT_EQ (voice.confidence, 0.0f);
}

// A clear leaves the old samples in the rings (zeroing seconds of them would stall the audio
// thread) but reads them as silence: a cleared voice plays exactly as the same voice whose rings
// were zeroed, also where the head reaches a second back into what was written before.
TEST (PitchShiftVoiceLifecycle, AClearReadsTheOldSamplesAsSilenceExactlyAsZeroedRings)
{
    for (const float cents : { -700.0f, 0.0f, 1200.0f })
    {
        SCOPED_TRACE (cents);
        auto voice = makeVoice (48000.0);
        voice.shiftCents = cents;
        voice.delayMs = 1000.0f;
        configurePitchShiftVoice (voice);

        for (int n = 0; n < 150000; ++n)   // past the ring's length once
            (void) stepPitchShiftVoice (voice, harmonicTone (n, 233.0, 48000.0), 0.0f);
        clearPitchShiftVoice (voice);

        auto zeroed = voice;
        std::fill (zeroed.ring.data.begin(), zeroed.ring.data.end(), 0.0f);
        std::fill (zeroed.history.begin(), zeroed.history.end(), 0.0f);

        for (int n = 0; n < 72000; ++n)
        {
            const float x = sineTone (n, 311.0, 48000.0);
            ASSERT_EQ (stepPitchShiftVoice (voice, x, 0.0f), stepPitchShiftVoice (zeroed, x, 0.0f)) << n;
        }
    }
}

// The voice keeps figures of its rate and settings between steps (gaps, spans, the read window's
// delay, the search's steps). A voice that has played, then is set and prepared again, must play
// exactly as a fresh voice with those settings: at another rate, with another delay, and with
// another read budget while its search radius stays where it was (its last input decayed to
// silence, so the fallback period stands again).
TEST (PitchShiftVoiceLifecycle, AVoiceSetAndPreparedAgainPlaysAsAFreshOne)
{
    struct Case
    {
        double firstRateHz, secondRateHz;
        float secondDelayMs, secondReadsPerSample, secondMinPitch, cents;
    };

    const Case cases[] = {
        { 48000.0, 48000.0, 0.0f, 37.0f, 21.0f, 700.0f },    // only the read budget changes
        { 48000.0, 48000.0, 90.0f, 62.5f, 21.0f, 700.0f },   // only the delay changes
        { 96000.0, 44100.0, 170.0f, 62.5f, 0.0f, 700.0f },
        { 44100.0, 96000.0, 0.0f, 62.5f, 21.0f, 700.0f },
        { 96000.0, 48000.0, 0.0f, 62.5f, 21.0f, 1900.0f },   // the ring write blends a low-passed input
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.firstRateHz << " -> " << c.secondRateHz << " Hz, " << c.secondDelayMs << " ms, "
                                         << c.secondReadsPerSample << " reads, " << c.cents << " cents");
        const auto storageRate = std::max (c.firstRateHz, c.secondRateHz);
        const auto settle = [&] (PitchShiftVoice& voice, double rateHz)
        {
            voice.shiftCents = c.cents;
            voice.delayMs = c.secondDelayMs;
            voice.minPitch = c.secondMinPitch;
            voice.searchReadsPerSecond = c.secondReadsPerSample * static_cast<float> (rateHz);
        };

        PitchShiftVoice used;
        ASSERT_TRUE (sizePitchShiftVoice (used, storageRate, 2000.0f));
        preparePitchShiftVoice (used, c.firstRateHz, 2000.0f);
        used.shiftCents = c.cents;
        configurePitchShiftVoice (used);
        const auto firstSamples = static_cast<int> (c.firstRateHz);
        for (int n = 0; n < firstSamples; ++n)
            (void) stepPitchShiftVoice (used, n < firstSamples / 2 ? harmonicTone (n, 196.0, c.firstRateHz) : 0.0f, 0.0f);

        settle (used, c.secondRateHz);
        preparePitchShiftVoice (used, c.secondRateHz, 2000.0f);

        PitchShiftVoice fresh;
        ASSERT_TRUE (sizePitchShiftVoice (fresh, storageRate, 2000.0f));
        settle (fresh, c.secondRateHz);
        preparePitchShiftVoice (fresh, c.secondRateHz, 2000.0f);

        for (int n = 0; n < 30000; ++n)
        {
            const auto x = harmonicTone (n, 233.0, c.secondRateHz);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (stepPitchShiftVoice (used, x, 0.0f)),
                       std::bit_cast<std::uint32_t> (stepPitchShiftVoice (fresh, x, 0.0f)))
                << n;
        }
    }
}

// Every length at its maximum at 192 kHz (the longest delay, crossfade and period), with shifts
// at both ends and a modulation that swings across the whole range: the head stays in the ring,
// the output finite, and every search ends.
TEST (PitchShiftVoiceLifecycle, EveryLengthAtItsMaximumAt192kHzStaysInTheRingAndEveryShiftSplices)
{
    for (const float cents : { 4800.0f, -4800.0f, 200.0f, 2400.0f })
    {
        SCOPED_TRACE (cents);
        auto voice = makeVoice (192000.0);
        voice.shiftCents = cents;
        voice.modAmountCents = cents == 2400.0f ? 2400.0f : 0.0f;
        voice.minPitch = 0.0f;
        voice.crossfadeTime = 100.0f;
        voice.delayMs = 2000.0f;
        configurePitchShiftVoice (voice);

        int splices = 0;
        for (int n = 0; n < 480000; ++n)
        {
            const bool wasSplicing = voice.splicing;
            const float x = 0.5f * std::sin (0.001f * static_cast<float> ((static_cast<std::int64_t> (n) * 7919) % 100003));
            const float y = stepPitchShiftVoice (voice, x, std::sin (static_cast<float> (n) * 0.00003f));
            ASSERT_TRUE (std::isfinite (y)) << n;
            ASSERT_GE (voice.readDelay, 4.0f) << n;
            ASSERT_LE (voice.readDelay, static_cast<float> (voice.ring.size - 8)) << n;
            splices += voice.splicing && ! wasSplicing ? 1 : 0;
        }
        EXPECT_GT (splices, 2);
    }
}

TEST (PitchShiftVoiceLifecycle, HugeInputsNeverLeaveTheVoiceStuckOrItsOutputNonFinite)
{
    auto voice = makeVoice (48000.0);
    voice.shiftCents = 3000.0f;   // the anti-alias blend is on
    configurePitchShiftVoice (voice);

    for (int n = 0; n < 3000; ++n)
    {
        const float x = n % 3 == 0 ? 3.0e38f : n % 3 == 1 ? -3.0e38f : 1.0e30f;
        ASSERT_TRUE (std::isfinite (stepPitchShiftVoice (voice, x, 0.0f))) << n;
    }

    EXPECT_TRUE (std::isfinite (voice.levelPower));
    EXPECT_TRUE (std::isfinite (voice.dcY1));
    EXPECT_TRUE (std::isfinite (voice.antiAliasState));

    // Ordinary input afterwards is shifted again.
    float loudest = 0.0f;
    for (int n = 0; n < 24000; ++n)
    {
        const auto y = stepPitchShiftVoice (voice, sineTone (n, 220.0, 48000.0), 0.0f);
        ASSERT_TRUE (std::isfinite (y)) << n;
        if (n > 12000)
            loudest = std::max (loudest, std::abs (y));
    }
    EXPECT_GT (loudest, 0.1f);
    EXPECT_LT (loudest, 1.0f);
    EXPECT_GT (voice.levelPower, 0.0f);
}

} // namespace
