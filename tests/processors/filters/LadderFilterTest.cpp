// The ladder filter: its fixed-point coefficients, the saturator and input clip, the glide and
// its end, the output taps, and its small-signal response against four analytic one-poles.

#include "FilterTestSupport.h"

#include "processors/filters/LadderFilterProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

// The scale of the fixed-point values, 2^23: 8388608 stands for 1.0, so dividing by it brings them
// back to plain numbers.
constexpr double q23 = 8388608.0;

TEST (LadderDesign, FixedPointPoleAndFeedback)
{
    struct Case
    {
        float cutoffHz, resonance, rateHz;
        double g, k;
    };

    // With w = 2 pi cutoff / rate, the pole is g = 1 - exp (-w) and the feedback is k = 2.6 r (1 -
    // 0.05 w^2), not below zero. The share r is 0 at resonance 0.5, one half at 25.25 and 1 at 50.
    // In the last row w = 3.006, so the bracket is 0.548 and k about 1.43.
    const Case cases[] = {
        { 21100.0f, 0.5f, 44100.0f, 0.9505, 0.0 },        // w = 3.006
        { 21100.0f, 0.5f, 96000.0f, 0.7487, 0.0 },
        { 1000.0f, 50.0f, 48000.0f, 1.0 - std::exp (-2.0 * std::numbers::pi / 48.0),
          2.6 * (1.0 - 0.05 * std::pow (2.0 * std::numbers::pi / 48.0, 2.0)) },
        { 1000.0f, 25.25f, 48000.0f, 1.0 - std::exp (-2.0 * std::numbers::pi / 48.0),
          1.3 * (1.0 - 0.05 * std::pow (2.0 * std::numbers::pi / 48.0, 2.0)) },
        { 21100.0f, 50.0f, 44100.0f, 0.9505, 2.6 * std::max (0.0, 1.0 - 0.05 * 3.006 * 3.006) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.cutoffHz << " Hz, res " << c.resonance << " at " << c.rateHz);
        const auto design = designLadder (c.cutoffHz, c.resonance, c.rateHz);
        EXPECT_NEAR (design.g / q23, c.g, 1.0e-4);
        // The design holds a quarter of the feedback: 2.6 would not fit below 1.0 in this format,
        // while 0.65 does.
        EXPECT_NEAR (4.0 * design.k4 / q23, c.k, 2.0e-3);
    }

    // At such a cutoff exp (-w) all but vanishes, so the upper limit decides: 0.99999 x 8388608 =
    // 8388524 after rounding.
    EXPECT_EQ (designLadder (1.0e6f, 0.5f, 48000.0f).g, 8388524);   // at most 0.99999
}

TEST (LadderCore, SaturatorAndInputClip)
{
    // The curve is S(x) = 1.5703251 x + 0.0716144 x^2 - 0.6419424 x^3. The square term keeps its
    // sign for negative input, which is why the two ends differ in size.
    EXPECT_NEAR (LadderCore::saturate (8388607) / q23, 0.9999971, 1.0e-5);    // S(1) ~ 1
    EXPECT_NEAR (LadderCore::saturate (-8388608) / q23, -0.8567683, 1.0e-5);  // S(-1) ~ -0.857
    EXPECT_NEAR (LadderCore::saturate (4194304) / q23, 1.5703251 * 0.5 + 0.0716144 * 0.25 - 0.6419424 * 0.125, 1.0e-5);
    EXPECT_EQ (LadderCore::saturate (0), 0);

    // The clip is not symmetric: the top stops at 0.99999, so 0.999995 is already held, while the
    // bottom reaches the full -1.
    EXPECT_EQ (LadderCore::toFixed (2.0f), 8388524);
    EXPECT_EQ (LadderCore::toFixed (0.999995f), 8388524);
    EXPECT_EQ (LadderCore::toFixed (-3.0f), -8388608);
    EXPECT_EQ (LadderCore::toFixed (0.5f), 4194304);
    EXPECT_EQ (LadderCore::toFixed (-0.25f), -2097152);
    // NaN needs its own answer, since converting it to an integer is undefined in C++.
    EXPECT_EQ (LadderCore::toFixed (std::numeric_limits<float>::quiet_NaN()), 0);
}

//==============================================================================
struct Ladder : testing::Test
{
    Ladder() { graph.sampleRate = 44100.0f; }

    Graph graph;
};

TEST_F (Ladder, AFrequencyStepGlidesAndEndsOnTheSampleWithinATenthOfAHertz)
{
    auto ladder = makeModule<LadderFilterProcessor> (graph);
    // A first sample shows the ladder at rest, so the count below covers only the glide to the new
    // frequency.
    runSample (*ladder, { 0.0f });
    ASSERT_FALSE (ladder->isGliding());

    setParameter (*ladder, "freq", 2000.0f);
    int samples = 0;
    // The sample that ends the glide is counted too. The limit of 10000 stops the loop if the
    // glide never ends.
    do
    {
        runSample (*ladder, { 0.0f });
        ++samples;
    } while (ladder->isGliding() && samples < 10000);

    EXPECT_EQ (samples, 1839);
    // Exact equality: the last step lands on the target itself instead of stopping just short of
    // it, and the coefficients are those of a direct design at 2000 Hz.
    EXPECT_EQ (ladder->currentFrequencyHz(), 2000.0f);
    EXPECT_EQ (ladder->coefficients(), designLadder (2000.0f, 0.5f, 44100.0f));
}

// Over spans it gives the bits of per-sample steps, through a glide that crosses many spans and
// a new target in mid-glide.
TEST_F (Ladder, SpansGiveThePerSampleBits)
{
    auto bySpan = makeModule<LadderFilterProcessor> (graph);
    auto bySample = makeModule<LadderFilterProcessor> (graph);
    // Above 0.5 the resonance gives some feedback, so the feedback path is compared as well.
    for (auto* module : { bySpan.get(), bySample.get() })
        setParameter (*module, "resonance", 2.0f);

    // The two sines can add up to 1.1, beyond the input clip.
    std::vector<float> input;
    for (int i = 0; i < 3000; ++i)
        input.push_back (0.8f * std::sin (0.11f * static_cast<float> (i)) + 0.3f * std::sin (1.7f * static_cast<float> (i)));

    std::size_t position = 0;
    int spansInGlide = 0;
    while (position < input.size())
    {
        // The changes depend on a span starting at exactly 64 and 1000. The lengths below see to
        // that: one span of 64 and four of 9 make 100 samples, so spans start at 0, 64, 73, 82,
        // 91, 100 and so on. Other lengths could step over these positions and leave the frequency
        // unchanged.
        if (position == 64 || position == 1000)
            for (auto* module : { bySpan.get(), bySample.get() })
                setParameter (*module, "freq", position == 64 ? 3000.0f : 600.0f);

        const auto length = static_cast<std::uint32_t> (std::min<std::size_t> (position % 5 == 0 ? 64 : 9, input.size() - position));
        std::vector<float> output (length);
        const float* inputs[] = { input.data() + position };
        float* outputs[] = { output.data() };
        bySpan->processAudioSpan ({ inputs, 1, outputs, 1, length });
        // Comparing bits is stricter than comparing floats: it also tells -0 from +0.
        for (std::uint32_t s = 0; s < length; ++s)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (runSample (*bySample, { input[position + s] })))
                << "sample " << position + s;
        position += length;
        spansInGlide += bySpan->isGliding() ? 1 : 0;
    }
    // Guards the test itself: without enough spans that end in mid-glide, equal output would say
    // little about gliding.
    EXPECT_GT (spansInGlide, 20);
}

TEST_F (Ladder, ClearingEndsTheGlideAtItsTarget)
{
    auto ladder = makeModule<LadderFilterProcessor> (graph);
    setParameter (*ladder, "freq", 5000.0f);
    runSample (*ladder, { 0.0f });
    EXPECT_TRUE (ladder->isGliding());

    // Clearing jumps to the target, and the next sample must not start the glide again.
    ladder->clearBuffers();
    EXPECT_FALSE (ladder->isGliding());
    EXPECT_EQ (ladder->currentFrequencyHz(), 5000.0f);
    runSample (*ladder, { 0.0f });
    EXPECT_FALSE (ladder->isGliding());
}

TEST_F (Ladder, TapsOfAFilterWithoutFeedback)
{
    // Without feedback the saturator sees the input alone: silence in after an impulse means S = 0,
    // so the highpass tap is -y4 and the bandpass tap is the 12 dB tap minus y4.
    std::shared_ptr<LadderFilterProcessor> taps[4];
    for (int type = 0; type < 4; ++type)
    {
        taps[type] = makeModule<LadderFilterProcessor> (graph);
        setParameter (*taps[type], "type", static_cast<float> (type));
        setParameter (*taps[type], "freq", 3000.0f);
        // Clearing ends the glide to 3000 Hz, so all four filters run with the same coefficients
        // from the first sample on.
        taps[type]->clearBuffers();
    }

    for (int n = 0; n < 200; ++n)
    {
        const auto input = n == 0 ? 0.9f : 0.0f;
        float out[4];
        for (int type = 0; type < 4; ++type)
            out[type] = runSample (*taps[type], { input });

        // Sample 0 is left out because the impulse itself is still in the saturator there.
        if (n > 0)
        {
            EXPECT_EQ (out[3], -out[0]) << n;
            // The difference is taken between two outputs already converted to float, so it may be
            // off by a step or so of 2^-23, about 1.2e-7.
            EXPECT_NEAR (out[2], out[1] - out[0], 2.0e-7f) << n;
        }
    }
}

TEST_F (Ladder, HoldsTheSaturatedLevelOfAConstantInput)
{
    auto ladder = makeModule<LadderFilterProcessor> (graph);
    float output = 0.0f;
    for (int n = 0; n < 20000; ++n)
        output = runSample (*ladder, { 0.5f });

    // Each one-pole passes a constant at gain 1, so without feedback the output settles at S(0.5),
    // about 0.7228. The tolerance is about 17 fixed-point steps.
    EXPECT_NEAR (output, LadderCore::saturate (LadderCore::toFixed (0.5f)) / q23, 2.0e-6);
}

TEST_F (Ladder, SmallSignalsFollowFourOnePolesBehindTheSaturatorSlope)
{
    auto ladder = makeModule<LadderFilterProcessor> (graph);

    for (const auto cutoffHz : { 500.0f, 2500.0f })
    {
        setParameter (*ladder, "freq", cutoffHz);
        // Ends the glide, so the coefficients read below stay in force for all the probes.
        ladder->clearBuffers();
        runSample (*ladder, { 0.0f });
        const auto g = ladder->coefficients().g / q23;

        for (const auto probeHz : { 100.0, 1000.0, 4000.0 })
        {
            SCOPED_TRACE (testing::Message() << cutoffHz << " Hz at " << probeHz);
            const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * probeHz / 44100.0);
            // The gain of one stage y += g (x - y), which is 1 at 0 Hz and falls as the frequency
            // rises.
            const auto stage = std::abs (g / (1.0 - (1.0 - g) * z1));
            // Four equal stages give the fourth power, and the factor is the linear term of the
            // saturator. At x = 0.01 its square term adds less than 0.05 percent to that.
            const auto expected = 1.5703251 * std::pow (stage, 4.0);

            // A small sine keeps the saturator in its linear part; the fixed point limits the
            // agreement to about a percent at the lowest levels.
            const auto measured = nimbrel::test::measuredSineGain (*ladder, probeHz, 44100, 0.01);
            EXPECT_NEAR (measured, expected, 0.02 * expected + 2.0e-4);
        }
    }
}

} // namespace
