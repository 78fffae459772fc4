// The multi-tap delay: the default layout, the jitter of each tap, the spacing, amplitude and
// pan shapes, the pan law and the ring that already holds the longest pattern.

#include "ProcessorHarness.h"

#include "processors/delays/MultiTapsProcessor.h"

#include <cmath>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

// Fixture for tests that run a whole module. At 48 kHz the default 31.25 ms spacing is exactly
// 1500 samples, so a tap's echo falls on one output.
struct MultiTaps : testing::Test
{
    MultiTaps() { graph.sampleRate = 48000.0f; }

    std::shared_ptr<MultiTapsProcessor> make()
    {
        auto module = makeModule<MultiTapsProcessor> (graph);
        module->clearBuffers();
        return module;
    }

    // Left and right outputs for an impulse followed by silence.
    static std::vector<std::pair<float, float>> stereoImpulseResponse (MultiTapsProcessor& module, int length)
    {
        std::vector<std::pair<float, float>> outputs;
        for (int n = 0; n < length; ++n)
        {
            // The left output is what the run returns; the right one has to be read before the
            // next sample runs.
            const auto left = runSample (module, { n == 0 ? 1.0f : 0.0f });
            outputs.emplace_back (left, module.readAudioOutput (1));
        }
        return outputs;
    }

    Graph graph;
};

TEST_F (MultiTaps, TheDefaultsAreEightTapsEvery31MillisecondsFadingAndAlternating)
{
    auto module = make();
    // The last default tap lies at 12000 samples, so 12100 outputs hold the whole pattern.
    const auto response = stereoImpulseResponse (*module, 12100);

    // This stops the test on a wrong count, as the loop below reads eight taps by index.
    ASSERT_EQ (module->activeTapCount(), 8);
    // The longest delay is 8 x 1500 = 12000 samples, and the ring needs 10 more than that.
    EXPECT_EQ (module->neededRingLength(), 12010);
    EXPECT_GE (module->ringLength(), MultiTapsProcessor::ringLengthFor (48000.0f));

    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE (k);
        const auto& tap = module->tap (k);
        // Amplitudes fall linearly from 1 on the first tap to 0 on the eighth, so the last tap is
        // counted as active but is not heard.
        const auto amplitude = static_cast<float> (7 - k) / 7.0f;
        EXPECT_FLOAT_EQ (tap.timeMs, 31.25f * static_cast<float> (k + 1));
        EXPECT_EQ (tap.delay, 1500 * (k + 1));
        EXPECT_FLOAT_EQ (tap.left, k % 2 == 0 ? amplitude : 0.0f);   // even taps fully left
        EXPECT_FLOAT_EQ (tap.right, k % 2 == 0 ? 0.0f : amplitude);  // odd taps fully right

        // The impulse enters at output 0 and no two taps share a delay, so the output at a tap's
        // delay is that tap's gain alone.
        const auto& [left, right] = response[static_cast<std::size_t> (tap.delay)];
        EXPECT_FLOAT_EQ (left, tap.left);
        EXPECT_FLOAT_EQ (right, tap.right);
    }

    auto energyElsewhere = 0.0f;
    for (std::size_t n = 0; n < response.size(); ++n)
        if (n % 1500 != 0 || n == 0)
            energyElsewhere += std::abs (response[n].first) + std::abs (response[n].second);
    EXPECT_EQ (energyElsewhere, 0.0f);
}

TEST (MultiTapPattern, TheJitterOfEachTapIsFixed)
{
    const float expected[] = { 1.2706f, 0.9634f, 0.9937f, 0.4187f };
    for (std::uint32_t k = 0; k < 4; ++k)
    {
        // The factor depends on nothing but the tap index and the amount. The amount scales the
        // distance from 1: tap 0 goes from 1.2706 at full amount to 1.1353 at half.
        EXPECT_NEAR (tapJitterFactor (k, 1.0f), expected[k], 1.0e-4f) << k;
        EXPECT_NEAR (tapJitterFactor (k, 0.5f), 1.0f + (expected[k] - 1.0f) * 0.5f, 1.0e-4f) << k;
        EXPECT_EQ (tapJitterFactor (k, 3.0f), tapJitterFactor (k, 1.0f)) << "taken as 1 above 1";
    }

    // Randomised intervals, the same for the same settings.
    TapValues first {}, second {};
    // Four taps over 250 ms give even intervals of 62.5 ms, each multiplied by its own factor. The
    // total is not scaled back to the length: these factors add up to about 3.646, so the last tap
    // lands near 228 ms.
    computeTapTimes ({ 250.0f, 1.0f, 0.5f, 0 }, 4, first);
    computeTapTimes ({ 250.0f, 1.0f, 0.5f, 0 }, 4, second);
    EXPECT_NEAR (first[0], 62.5f * 1.2706f, 1.0e-2f);
    EXPECT_NEAR (first[1] - first[0], 62.5f * 0.9634f, 1.0e-2f);
    EXPECT_NEAR (first[3] - first[2], 62.5f * 0.4187f, 1.0e-2f);
    // The comparison covers the entries beyond the fourth tap too, so both arrays start out
    // zeroed.
    EXPECT_EQ (first, second);

    // No interval shrinks below 5 % of its size.
    for (std::uint32_t k = 0; k < 64; ++k)
        EXPECT_GE (tapJitterFactor (k, 1.0f), 0.05f);
}

TEST (MultiTapPattern, SpacingShapesAddUpToTheLength)
{
    struct Case
    {
        std::int32_t spacing;
        float alpha;
        std::vector<float> times;   // 4 taps over 100 ms
    };

    // Each shape gives every interval a weight, and a tap's time is the running sum of weights
    // divided by their total. Shape 1 weighs 1.1, 2.1, 3.1 and 4.1, so the second tap sits at 3.2
    // / 10.4 of the length. Shape 3 weighs (1 + alpha)^k, which is 1, 2, 4, 8 at alpha 1, and
    // shape 4 uses the same weights in reverse.
    const std::vector<Case> cases {
        { 0, 0.5f, { 25.0f, 50.0f, 75.0f, 100.0f } },
        { 1, 0.5f, { 100.0f * 1.1f / 10.4f, 100.0f * 3.2f / 10.4f, 100.0f * 6.3f / 10.4f, 100.0f } },   // k + 1.1
        { 2, 0.5f, { 100.0f * 4.1f / 10.4f, 100.0f * 7.2f / 10.4f, 100.0f * 9.3f / 10.4f, 100.0f } },   // N - k + 0.1
        { 3, 0.0f, { 25.0f, 50.0f, 75.0f, 100.0f } },                       // alpha 0: constant spacing
        { 3, 1.0f, { 100.0f / 15.0f, 300.0f / 15.0f, 700.0f / 15.0f, 100.0f } },   // each interval doubles
        { 4, 1.0f, { 800.0f / 15.0f, 1200.0f / 15.0f, 1400.0f / 15.0f, 100.0f } },
        { 9, 0.5f, { 25.0f, 50.0f, 75.0f, 100.0f } },                       // not listed: constant
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "spacing " << c.spacing << ", alpha " << c.alpha);
        TapValues times {};
        // With the jitter amount at 0 the last tap lands on the full 100 ms for every shape.
        computeTapTimes ({ 100.0f, 0.0f, c.alpha, c.spacing }, 4, times);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (times[k], c.times[k], 1.0e-4f) << k;
    }
}

TEST (MultiTapPattern, AmplitudeAndPanShapes)
{
    // Returns just the entries in use, so that the size check in expectNear compares real tap
    // counts.
    const auto amplitudesOf = [] (std::int32_t shape, float alpha, int count)
    {
        TapValues values {};
        computeTapAmplitudes (shape, alpha, count, values);
        return std::vector<float> (values.begin(), values.begin() + count);
    };
    const auto pansOf = [] (std::int32_t shape, int count)
    {
        TapValues values {};
        fillPanShape (shape, count, values);
        return std::vector<float> (values.begin(), values.begin() + count);
    };
    const auto expectNear = [] (const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
    {
        // A failed assertion leaves only this lambda, before the loop could index past the shorter
        // vector; the calls after it still run.
        ASSERT_EQ (actual.size(), expected.size()) << what;
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR (actual[k], expected[k], 1.0e-5f) << what << " tap " << k;
    };

    expectNear (amplitudesOf (0, 0.5f, 3), { 1.0f, 1.0f, 1.0f }, "constant");
    expectNear (amplitudesOf (1, 0.5f, 3), { 0.0f, 0.5f, 1.0f }, "linear increasing");
    expectNear (amplitudesOf (2, 0.5f, 3), { 1.0f, 0.5f, 0.0f }, "linear decreasing");
    // The exponential shapes use powers of 1 + alpha and keep their loudest tap at 1: 2^-2, 2^-1,
    // 1 here, and 1.5^-k in the decreasing case.
    expectNear (amplitudesOf (3, 1.0f, 3), { 0.25f, 0.5f, 1.0f }, "exponential increasing");
    expectNear (amplitudesOf (4, 0.5f, 3), { 1.0f, 1.0f / 1.5f, 1.0f / 2.25f }, "exponential decreasing");
    expectNear (amplitudesOf (3, 0.0f, 3), { 1.0f, 1.0f, 1.0f }, "exponential with alpha 0");
    // The linear shapes divide by count - 1, which would be zero for one tap, so a single tap gets
    // full amplitude.
    expectNear (amplitudesOf (2, 0.5f, 1), { 1.0f }, "a single tap");

    expectNear (pansOf (0, 3), { -1.0f, -1.0f, -1.0f }, "left");
    expectNear (pansOf (1, 3), { 1.0f, 1.0f, 1.0f }, "right");
    expectNear (pansOf (2, 3), { 0.0f, 0.0f, 0.0f }, "center");
    expectNear (pansOf (3, 3), { -1.0f, 0.0f, 1.0f }, "left to right");
    expectNear (pansOf (4, 3), { 1.0f, 0.0f, -1.0f }, "right to left");
    // Taps go out in pairs to the right and left by (pair / 4)^1.5: 0.25^1.5 = 0.125, 0.5^1.5 =
    // 0.3536, 0.75^1.5 = 0.6495. Merge starts at the outer pair and works inwards.
    expectNear (pansOf (5, 8), { 0.0f, 0.125f, -0.125f, 0.3535534f, -0.3535534f, 0.6495191f, -0.6495191f, 1.0f }, "spread");
    expectNear (pansOf (6, 8), { 1.0f, -1.0f, 0.6495191f, -0.6495191f, 0.3535534f, -0.3535534f, 0.125f, -0.125f }, "merge");
    expectNear (pansOf (7, 4), { -1.0f, 1.0f, -1.0f, 1.0f }, "alternating");
    expectNear (pansOf (7, 1), { 0.0f }, "a single tap is centred");

    // The linear pan law, and the whole amplitude on one side beyond the ends.
    const struct { float amplitude, pan, width, left, right; } laws[] = {
        { 1.0f, 0.0f, 1.0f, 0.5f, 0.5f },  { 0.8f, -1.0f, 1.0f, 0.8f, 0.0f }, { 0.8f, -1.0f, -1.0f, 0.0f, 0.8f },
        { 1.0f, 0.5f, 1.0f, 0.25f, 0.75f }, { 1.0f, 1.0f, 0.0f, 0.5f, 0.5f },  { 0.6f, -1.0f, 1.000001f, 0.6f, 0.0f },
    };
    for (const auto& law : laws)
    {
        // Pan times width gives the position p, held to -1..1, and the gains are amplitude x (1 -
        // p) / 2 and amplitude x (1 + p) / 2. For p = 0.5 that is 0.25 and 0.75. Without the
        // limit, a width of 1.000001 would turn the right gain slightly negative.
        const auto gains = tapGainsFor (law.amplitude, law.pan, law.width);
        EXPECT_FLOAT_EQ (gains.left, law.left) << law.pan << " x " << law.width;
        EXPECT_FLOAT_EQ (gains.right, law.right) << law.pan << " x " << law.width;
    }
}

TEST_F (MultiTaps, OneTapNoTapsAndTheWidth)
{
    auto module = make();
    setParameter (*module, "numbertaps", 1.0f);
    setParameter (*module, "length", 10.0f);   // 480 samples
    auto response = stereoImpulseResponse (*module, 500);
    // A single tap has amplitude 1 and sits in the centre, where the linear law gives each side
    // half.
    EXPECT_FLOAT_EQ (response[480].first, 0.5f);
    EXPECT_FLOAT_EQ (response[480].second, 0.5f);

    // Width 0 centres every tap at half amplitude; only gains change, the times stay.
    setParameter (*module, "numbertaps", 2.0f);
    // Constant amplitude is needed here, because the default shape would fade the second of two
    // taps to 0.
    setParameter (*module, "ampshape", 0.0f);
    setParameter (*module, "width", 0.0f);
    // Emptying the ring keeps the earlier impulse out of the next response.
    module->clearBuffers();
    response = stereoImpulseResponse (*module, 500);
    for (const auto delay : { 240, 480 })
    {
        EXPECT_FLOAT_EQ (response[static_cast<std::size_t> (delay)].first, 0.5f) << delay;
        EXPECT_FLOAT_EQ (response[static_cast<std::size_t> (delay)].second, 0.5f) << delay;
    }

    // Width -1 mirrors: the first (even) tap goes right.
    setParameter (*module, "width", -1.0f);
    module->clearBuffers();
    response = stereoImpulseResponse (*module, 500);
    // The first tap's pan of -1 times the width of -1 gives a position of +1, so the whole
    // amplitude moves to the right.
    EXPECT_FLOAT_EQ (response[240].first, 0.0f);
    EXPECT_FLOAT_EQ (response[240].second, 1.0f);

    for (const auto& [key, value] : { std::pair { "numbertaps", 0.0f }, { "length", 0.0f } })
    {
        setParameter (*module, "numbertaps", 4.0f);
        setParameter (*module, "length", 10.0f);
        // Applied last, over a working four-tap pattern, so each pass tests one zero value by
        // itself.
        setParameter (*module, key, value);
        module->clearBuffers();
        response = stereoImpulseResponse (*module, 600);
        EXPECT_EQ (module->activeTapCount(), 0) << key;
        for (const auto& [left, right] : response)
            ASSERT_TRUE (left == 0.0f && right == 0.0f) << key;
    }
}

TEST_F (MultiTaps, ALongerPatternPlaysAtOnceFromTheSamplesTheRingHolds)
{
    auto module = make();
    setParameter (*module, "length", 50.0f);
    runSample (*module, { 0.0f });
    // The ring is already sized for the longest pattern although the current one is just 50 ms
    // long.
    const auto ring = module->ringLength();
    EXPECT_EQ (ring, MultiTapsProcessor::ringLengthFor (48000.0f));

    // 40000 samples cover about 833 ms, so the longer pattern set next finds ones in the ring.
    for (int n = 0; n < 40000; ++n)
        runSample (*module, { 1.0f });

    // 620 ms of jittered taps instead of 50 ms: the ring is kept and already holds them.
    setParameter (*module, "length", 650.0f);
    setParameter (*module, "randomizing", 1.0f);
    setParameter (*module, "ampshape", 0.0f);
    setParameter (*module, "numbertaps", 64.0f);
    // The new settings are picked up in this run, so the taps read below belong to the longer
    // pattern.
    runSample (*module, { 1.0f });
    EXPECT_EQ (module->ringLength(), ring);

    // Every tap reads a 1 at once, where a grown ring would be silent until it refilled.
    auto expectedLeft = 0.0f;
    for (int k = 0; k < 64; ++k)
        if (module->tap (k).delay <= 40000)
            expectedLeft += module->tap (k).left;
    // This makes sure that the pattern reaches far beyond the old 50 ms, as the test would
    // otherwise prove nothing about the ring.
    EXPECT_GT (module->tap (63).timeMs, 600.0f);
    // The ring holds no sample older than its own length, so even the longest jittered delay has
    // to stay below it.
    EXPECT_LT (module->tap (63).delay, ring);
    EXPECT_NEAR (runSample (*module, { 1.0f }), expectedLeft, 1.0e-4f);
}

} // namespace
