// The reverse shifter driven sample by sample: its ring sizes, the grain settings for delay,
// length and pitch, the backward and forward slices it plays, the ranges that follow
// "maxdelay", the rate fallback and cloning.

#include "FrequencyShiftTestSupport.h"
#include "ProcessorHarness.h"
#include "SavedGraphRoundTrip.h"

#include "processors/pitch/ReverseShiftProcessor.h"
#include "processors/utility/DspMath.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::parameterValue;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

float reverseShiftInputAt (int n)
{
    return 0.1f + 0.8f * std::sin (0.002f * static_cast<float> (n));
}

float reverseShiftHannAt (int progress, int length)
{
    return 0.5f - 0.5f * std::cos (np::twoPi * static_cast<float> (progress) / static_cast<float> (length - 1));
}

struct ReverseShift : testing::Test
{
    ReverseShift() { graph.sampleRate = 48000.0f; }

    std::vector<float> play (np::ReverseShiftProcessor& module, int length)
    {
        std::vector<float> outputs;
        for (int n = 0; n < length; ++n)
            outputs.push_back (runSample (module, { reverseShiftInputAt (n) }));
        return outputs;
    }

    Graph graph;
};

TEST (ReverseShiftRing, HoldsAPowerOfTwoAboveEighteenTimesTheMaximumDelay)
{
    struct Case { float maximumMs; double rate; std::int64_t expected; };
    for (const auto& c : { Case { 660, 48000, 1 << 20 }, Case { 1, 48000, 2048 }, Case { 10000, 48000, 1 << 24 },
                           Case { 10000, 192000, 1 << 26 }, Case { 100, 48000, 1 << 17 } })
        EXPECT_EQ (np::ReverseShiftProcessor::ringLengthFor (c.maximumMs, c.rate), c.expected) << c.maximumMs << " ms at " << c.rate;
}

TEST_F (ReverseShift, DefaultsPlayTheInputInBackwardSlicesOfAHundredMilliseconds)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    const auto out = play (*module, 9000);

    const auto& grain = module->grainSettings();
    EXPECT_EQ (grain.grainSpan, 4800);
    EXPECT_EQ (grain.grainLength, 4800);
    EXPECT_EQ (grain.hop, 2400);
    EXPECT_EQ (grain.delaySamples, 0);
    EXPECT_EQ (module->ringLength(), 1 << 20);

    // Nothing until 4804 samples are in; then the newest 4800 played backwards under a Hann
    // window, alone until the second grain starts half a grain later.
    for (int n = 0; n <= 4804; ++n)
    {
        ASSERT_EQ (out[static_cast<std::size_t> (n)], 0.0f) << n;
    }
    for (int k = 1; k < 2400; ++k)
    {
        ASSERT_NEAR (out[static_cast<std::size_t> (4804 + k)], reverseShiftInputAt (4803 - k) * reverseShiftHannAt (k, 4800), 1.0e-6f) << k;
    }
    EXPECT_TRUE (module->isGrainActive (0));
    EXPECT_TRUE (module->isGrainActive (1));
}

TEST_F (ReverseShift, NormalDirectionPlaysTheSliceForwards)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    setParameter (*module, "direction", 1.0f);
    setParameter (*module, "delay_ctl", 10.0f);   // 480 samples
    const auto out = play (*module, 8000);

    // The first grain waits for span + delay + 4 samples and ends 481 samples before the newest.
    const int first = 4800 + 480 + 4;
    for (int n = 0; n <= first; ++n)
    {
        ASSERT_EQ (out[static_cast<std::size_t> (n)], 0.0f) << n;
    }
    for (int k = 1; k < 2400; ++k)
    {
        ASSERT_NEAR (out[static_cast<std::size_t> (first + k)], reverseShiftInputAt (first - 481 - 4799 + k) * reverseShiftHannAt (k, 4800), 1.0e-6f) << k;
    }
}

TEST_F (ReverseShift, PitchSetsHowManyOutputSamplesAGrainTakes)
{
    struct Case { float cents; int length; int hop; };
    for (const auto& c : { Case { 1200, 2400, 1200 }, Case { -1200, 9600, 4800 }, Case { -4800, 76800, 38400 },
                           Case { 4800, 300, 150 } })
    {
        SCOPED_TRACE (c.cents);
        auto module = makeModule<np::ReverseShiftProcessor> (graph);
        setParameter (*module, "pitch_ctl", c.cents);
        runSample (*module, { 0.0f });
        EXPECT_EQ (module->grainSettings().grainSpan, 4800);
        EXPECT_EQ (module->grainSettings().grainLength, c.length);
        EXPECT_EQ (module->grainSettings().hop, c.hop);
    }

    // An octave up, forwards: a 500 Hz sine comes out at 1000 Hz.
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    setParameter (*module, "direction", 1.0f);
    setParameter (*module, "pitch_ctl", 1200.0f);
    setParameter (*module, "length_ctl", 40.0f);
    std::vector<float> outputs;
    for (int n = 0; n < 24000; ++n)
    {
        const auto y = runSample (*module, { nimbrel::test::freqshift::sineAt (n, 500.0, 48000.0) });
        if (n >= 4800)
            outputs.push_back (y);
    }
    EXPECT_EQ (nimbrel::test::freqshift::dominantFrequency (outputs, { 250, 500, 750, 1000, 1500, 2000 }, 48000.0), 1000.0);
}

TEST_F (ReverseShift, MaximumDelayBoundsTheDelayAndTheLength)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    setParameter (*module, "delay_ctl", 300.0f);
    setParameter (*module, "length_ctl", 200.0f);
    EXPECT_EQ (parameterValue (*module, "delay_ctl"), 300.0f);

    setParameter (*module, "maxdelay", 50.0f);
    EXPECT_EQ (parameterValue (*module, "delay_ctl"), 50.0f);
    EXPECT_EQ (parameterValue (*module, "length_ctl"), 50.0f);
    EXPECT_EQ (module->findParameter ("delay_ctl")->maximum, 50.0f);
    EXPECT_EQ (module->findParameter ("length_ctl")->maximum, 50.0f);
    EXPECT_EQ (module->findParameter ("length_ctl")->minimum, 1.0f);

    // A value beyond the maximum that reaches the module anyway is clamped to it.
    auto* delay = module->findParameter ("delay_ctl");
    delay->value = 5000.0f;
    module->dispatchParameterChange (delay, ChangeOrigin::controlSource);
    runSample (*module, { 0.0f });
    EXPECT_EQ (module->ringLength(), 1 << 16);   // 18 x 2400 + 64 samples
    EXPECT_EQ (module->grainSettings().delaySamples, 2400);
    EXPECT_EQ (module->grainSettings().grainSpan, 2400);

    // Raising it widens the ranges again but keeps the values.
    setParameter (*module, "maxdelay", 2000.0f);
    EXPECT_EQ (module->findParameter ("delay_ctl")->maximum, 2000.0f);
    EXPECT_EQ (parameterValue (*module, "length_ctl"), 50.0f);
}

TEST_F (ReverseShift, ANewMaximumDropsTheStoredAudioAndRunningGrains)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    setParameter (*module, "length_ctl", 10.0f);
    play (*module, 3000);
    EXPECT_TRUE (module->isGrainActive (0));

    setParameter (*module, "maxdelay", 400.0f);
    EXPECT_EQ (runSample (*module, { 1.0f }), 0.0f);
    EXPECT_EQ (module->samplesWritten(), 1);
    EXPECT_FALSE (module->isGrainActive (0));
}

// A load sizes the ring on "maxdelay", on the restore's refresh and on the compile's prepare: the
// same length at the same rate keeps the ring (a new one maps 8 MB of pages at 2 s),
// and the module starts again on it exactly as on a new one.
TEST_F (ReverseShift, SizingAgainAtTheSameLengthKeepsTheRingAndStartsAgain)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    setParameter (*module, "maxdelay", 2000.0f);
    setParameter (*module, "delay_ctl", 30.0f);
    play (*module, 12000);
    const auto* ring = module->ringAddress();
    ASSERT_NE (ring, nullptr);

    for (const auto* step : { "refresh", "prepare", "maxdelay" })
    {
        SCOPED_TRACE (step);
        if (std::string_view (step) == "refresh")
            module->refreshDerivedValues();
        else if (std::string_view (step) == "prepare")
            nimbrel::test::preparePins (*module);
        else
            setParameter (*module, "maxdelay", 2001.0f);   // the same length of ring

        EXPECT_EQ (runSample (*module, { 0.0f }), 0.0f);
        EXPECT_EQ (module->ringAddress(), ring);
        EXPECT_EQ (module->samplesWritten(), 1);
        EXPECT_FALSE (module->isGrainActive (0));
        for (int n = 0; n < 20000; ++n)
            ASSERT_EQ (runSample (*module, { 0.0f }), 0.0f) << n;
        play (*module, 12000);
    }

    // Another length, or another rate, still brings a ring of its own.
    setParameter (*module, "maxdelay", 400.0f);
    (void) runSample (*module, { 0.0f });
    EXPECT_NE (module->ringAddress(), ring);
    EXPECT_EQ (module->ringLength(), np::ReverseShiftProcessor::ringLengthFor (400.0f, 48000.0));
}

// A prepare at another rate brings a ring of that rate's length, zeros throughout, and the module
// plays its backward slices at the new rate from the first grain on; back at the first rate too.
TEST_F (ReverseShift, PreparedAtAnotherRateItPlaysOnARingOfThatRate)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    play (*module, 12000);

    for (const auto rateHz : { 96000.0f, 44100.0f, 48000.0f })
    {
        SCOPED_TRACE (rateHz);
        graph.sampleRate = rateHz;
        nimbrel::test::preparePins (*module);
        (void) runSample (*module, { 0.0f });

        const auto length = np::ReverseShiftProcessor::ringLengthFor (660.0f, rateHz);
        ASSERT_EQ (module->ringLength(), length);
        const auto* ring = static_cast<const float*> (module->ringAddress());
        EXPECT_EQ (std::count (ring, ring + length, 0.0f), length);

        module->resetState();
        const auto span = static_cast<int> (std::lround (0.1f * rateHz));
        const auto out = play (*module, span + 4 + span / 2);
        EXPECT_EQ (module->grainSettings().grainSpan, span);
        for (int n = 0; n <= span + 4; ++n)
        {
            ASSERT_EQ (out[static_cast<std::size_t> (n)], 0.0f) << n;
        }
        for (int k = 1; k < span / 2; ++k)
        {
            ASSERT_NEAR (out[static_cast<std::size_t> (span + 4 + k)], reverseShiftInputAt (span + 3 - k) * reverseShiftHannAt (k, span), 1.0e-6f) << k;
        }
    }
}

TEST_F (ReverseShift, AResetOrClearForgetsTheStoredAudio)
{
    for (const bool clear : { false, true })
    {
        SCOPED_TRACE (clear ? "clearBuffers" : "resetState");
        auto module = makeModule<np::ReverseShiftProcessor> (graph);
        setParameter (*module, "delay_ctl", 30.0f);
        play (*module, 12000);

        if (clear)
        {
            module->clearBuffers();
        }
        else
        {
            module->resetState();
        }
        EXPECT_EQ (module->samplesWritten(), 0);

        // Silence in: the grains never reach the audio from before.
        for (int n = 0; n < 20000; ++n)
        {
            ASSERT_EQ (runSample (*module, { 0.0f }), 0.0f) << n;
        }
    }
}

TEST_F (ReverseShift, ANonFiniteInputIsStoredAsSilence)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    std::vector<float> outputs;
    for (int n = 0; n < 6000; ++n)
    {
        const auto input = n == 4000 ? nimbrel::test::nan : n == 4001 ? nimbrel::test::infinity : reverseShiftInputAt (n);
        outputs.push_back (runSample (*module, { input }));
        ASSERT_TRUE (std::isfinite (outputs.back())) << n;
    }

    // The first grain plays sample 4803 - k at output 4804 + k: the bad samples as 0, their
    // neighbours untouched.
    EXPECT_EQ (outputs[4804 + 803], 0.0f);
    EXPECT_EQ (outputs[4804 + 802], 0.0f);
    EXPECT_NEAR (outputs[4804 + 804], reverseShiftInputAt (3999) * reverseShiftHannAt (804, 4800), 1.0e-6f);
}

TEST_F (ReverseShift, ARateOfAThousandHertzOrLessCountsAsFortyEightThousand)
{
    graph.sampleRate = 800.0f;
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    EXPECT_EQ (module->effectiveRateHz(), 48000.0f);
    runSample (*module, { 0.0f });
    EXPECT_EQ (module->grainSettings().grainSpan, 4800);
    EXPECT_EQ (module->ringLength(), 1 << 20);
}

TEST_F (ReverseShift, DeclaresItsParametersWithPinsOnAllButTheMaximum)
{
    auto module = makeModule<np::ReverseShiftProcessor> (graph);
    EXPECT_EQ (module->displayName(), "ReverseShift");
    EXPECT_EQ (module->parameterOrder, (std::vector<std::string> { "maxdelay", "delay_ctl", "length_ctl", "pitch_ctl", "direction" }));
    EXPECT_TRUE (module->findParameter ("maxdelay")->pinId.is_nil());
    for (const auto* key : { "delay_ctl", "length_ctl", "pitch_ctl", "direction" })
    {
        EXPECT_FALSE (module->findParameter (key)->pinId.is_nil()) << key;
    }
    EXPECT_EQ (parameterValue (*module, "maxdelay"), 660.0f);
    EXPECT_EQ (parameterValue (*module, "length_ctl"), 100.0f);
    EXPECT_EQ (module->findParameter ("direction")->options[0].label, "Reverse");
}

TEST_F (ReverseShift, AClonePlaysLikeItsSource)
{
    auto source = nimbrel::test::makeModuleInGraph<np::ReverseShiftProcessor> (graph);
    setParameter (*source, "maxdelay", 300.0f);
    setParameter (*source, "delay_ctl", 12.0f);
    setParameter (*source, "length_ctl", 35.0f);
    setParameter (*source, "pitch_ctl", -350.0f);
    setParameter (*source, "direction", 1.0f);

    auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    for (const auto& key : source->parameterOrder)
    {
        EXPECT_EQ (parameterValue (*copy, key), parameterValue (*source, key)) << key;
    }
    EXPECT_EQ (copy->findParameter ("delay_ctl")->maximum, 300.0f);

    source->clearBuffers();
    for (int n = 0; n < 8000; ++n)
    {
        ASSERT_EQ (runSample (*copy, { reverseShiftInputAt (n) }), runSample (*source, { reverseShiftInputAt (n) })) << n;
    }
}

// A delay and a length beyond the default maximum come back from a patch and from host state,
// whichever order the values are restored in.
TEST_F (ReverseShift, SettingsBeyondTheDefaultMaximumSurviveASaveAndRestore)
{
    for (const auto& restore : { nimbrel::test::restoreThroughPatch, nimbrel::test::restoreThroughHostState })
    {
        Graph source;
        source.async = false;
        source.sampleRate = 48000.0f;
        auto module = nimbrel::test::makeModuleInGraph<np::ReverseShiftProcessor> (source);
        setParameter (*module, "maxdelay", 3000.0f);
        setParameter (*module, "delay_ctl", 1500.0f);
        setParameter (*module, "length_ctl", 2500.0f);

        Graph destination;
        destination.async = false;
        destination.sampleRate = 48000.0f;
        ASSERT_TRUE (restore (source, destination).published);
        ASSERT_EQ (destination.nodes.size(), 1u);
        auto restored = std::dynamic_pointer_cast<np::ReverseShiftProcessor> (destination.nodes.begin()->second);
        ASSERT_NE (restored, nullptr);

        EXPECT_EQ (parameterValue (*restored, "maxdelay"), 3000.0f);
        EXPECT_EQ (parameterValue (*restored, "delay_ctl"), 1500.0f);
        EXPECT_EQ (parameterValue (*restored, "length_ctl"), 2500.0f);
        EXPECT_EQ (restored->findParameter ("delay_ctl")->maximum, 3000.0f);

        nimbrel::test::preparePins (*restored);
        runSample (*restored, { 0.0f });
        EXPECT_EQ (restored->grainSettings().delaySamples, 72000);
        EXPECT_EQ (restored->grainSettings().grainSpan, 120000);
    }
}

} // namespace
