/*
 * Checks the envelope follower and the ducker sample by sample against expected values, most of
 * them recomputed in the test from time constants, sample rates and decibel amounts. Each test
 * builds its module through the harness on a local or fixture graph, sets parameters by name, then
 * feeds samples and compares what comes out. State carries over from one sample to the next inside
 * a module, so the order of the calls is part of each expectation. The ducker tests hold the
 * signal at 1, which lets the applied reduction be read straight from the output.
 */
#include "ProcessorHarness.h"

#include "processors/utility/Decibels.h"
#include "processors/utility/DuckProcessor.h"
#include "processors/utility/EnvelopeFollowerProcessor.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

// The reference coefficient for one-pole smoothing: the share of the old distance that is left
// after one sample. For 5 ms at 44100 Hz, n is 220.5 and the result is exp(-1/220.5), about
// 0.9955.
float pole (float timeMs, float sampleRate)
{
    // The time in samples. At one sample or less the coefficient stays at e^-1 instead of falling
    // towards 0, which also keeps a zero time from dividing by zero.
    const auto samples = timeMs * 0.001f * sampleRate;
    return samples > 1.0f ? std::exp (-1.0f / samples) : std::exp (-1.0f);
}

//==============================================================================
TEST (EnvelopeFollowerProcessor, AttackCoefficientComesFromTheClampedTimeAndTheGraphRate)
{
    struct Case
    {
        // The setting is what the test asks for; the effective time is what should remain after
        // the parameter's limits of 0.05 and 2000 ms.
        float attackSettingMs, sampleRate, effectiveAttackMs;
    };

    const Case cases[] = {
        { 5.0f, 44100.0f, 5.0f },       // n = 220.5
        { 0.01f, 44100.0f, 0.05f },     // stored as 0.05 ms: n = 2.205
        { 0.05f, 8000.0f, 0.05f },      // n = 0.4, one sample or less: e^-1
        { 2500.0f, 48000.0f, 2000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attackSettingMs);
        Graph graph;
        // The rate is set before the module is made and stepped, so the first sample already uses
        // the coefficient for this case.
        graph.sampleRate = c.sampleRate;
        const auto follower = makeModule<EnvelopeFollowerProcessor> (graph);
        setParameter (*follower, "attack", c.attackSettingMs);

        // From silence, one sample of a full-scale input rises by 1 - coefficient.
        EXPECT_FLOAT_EQ (runSample (*follower, { -1.0f }), 1.0f - pole (c.effectiveAttackMs, c.sampleRate));
    }
}

// With a constant input the envelope is a weighted mean of its old value and 1, so it may only
// climb and can't overshoot. The 5000 samples span many attack time constants, enough to pass
// 0.999.
TEST (EnvelopeFollowerProcessor, RisesTowardsAConstantInputWithoutPassingIt)
{
    Graph graph;
    const auto follower = makeModule<EnvelopeFollowerProcessor> (graph);

    auto previous = 0.0f;
    for (int sample = 0; sample < 5000; ++sample)
    {
        const auto envelope = runSample (*follower, { 1.0f });
        ASSERT_GE (envelope, previous);
        ASSERT_LE (envelope, 1.0f);
        previous = envelope;
    }
    EXPECT_GT (previous, 0.999f);
}

TEST (EnvelopeFollowerProcessor, ReleasesWithTheReleaseCoefficientAndFloorsAtZero)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto follower = makeModule<EnvelopeFollowerProcessor> (graph);
    // The shortest attack lifts the envelope well off zero in a single sample (n = 2.4 at 48 kHz),
    // which gives the release something to decay from.
    setParameter (*follower, "attack", 0.05f);
    setParameter (*follower, "release", 1.0f);

    const auto attacked = runSample (*follower, { 1.0f });
    const auto releaseCoefficient = pole (1.0f, 48000.0f);
    // One silent sample must scale the level by exactly the release coefficient, here exp(-1/48).
    EXPECT_FLOAT_EQ (runSample (*follower, { 0.0f }), attacked * releaseCoefficient);

    // One second is 1000 release time constants. Multiplication alone could stall on a tiny
    // denormal, because rounding returns such a value unchanged, so the exact zero below needs a
    // floor in the follower.
    for (int sample = 0; sample < 48000; ++sample)
        runSample (*follower, { 0.0f });
    EXPECT_EQ (runSample (*follower, { 0.0f }), 0.0f);   // never a denormal tail
}

TEST (EnvelopeFollowerProcessor, FollowsAChangeOfTheGraphRate)
{
    Graph graph;
    graph.sampleRate = 44100.0f;
    const auto follower = makeModule<EnvelopeFollowerProcessor> (graph);
    runSample (*follower, { 0.0f });

    // Only the graph's field changes here, after the follower has already run at the old rate. A
    // coefficient kept from 44100 Hz would give a larger first step than the one expected.
    graph.sampleRate = 96000.0f;
    EXPECT_FLOAT_EQ (runSample (*follower, { 1.0f }), 1.0f - pole (5.0f, 96000.0f));

    // Without a graph the module assumes 44100 Hz.
    follower->clearBuffers();
    // The envelope was cleared just before, so the first step again starts from 0 and shows the
    // coefficient alone.
    follower->setOwnerGraph (nullptr);
    EXPECT_FLOAT_EQ (runSample (*follower, { 1.0f }), 1.0f - pole (5.0f, 44100.0f));
}

TEST (EnvelopeFollowerProcessor, ClearEmptiesTheEnvelopeAndResetOnlyTheTiming)
{
    Graph graph;
    const auto follower = makeModule<EnvelopeFollowerProcessor> (graph);
    setParameter (*follower, "attack", 0.05f);
    const auto level = runSample (*follower, { 1.0f });

    // The reset must leave the level in place: the next silent sample still decays from it, using
    // the default release of 100 ms (n = 4410).
    follower->resetState();
    const auto release = pole (100.0f, 44100.0f);
    EXPECT_FLOAT_EQ (runSample (*follower, { 0.0f }), level * release);

    follower->clearBuffers();
    EXPECT_EQ (runSample (*follower, { 0.0f }), 0.0f);
}

TEST (EnvelopeFollowerProcessor, CloneCopiesTheTimesButNotTheEnvelope)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto source = nimbrel::test::makeModuleInGraph<EnvelopeFollowerProcessor> (graph);
    setParameter (*source, "attack", 20.0f);
    setParameter (*source, "release", 300.0f);
    // Gives the source a non-zero envelope, so that a copy which took it over would start too high
    // in the last check.
    runSample (*source, { 1.0f });

    const auto copy = nimbrel::test::cloneAndCheck (graph, *source);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "attack"), 20.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "release"), 300.0f);
    // From an empty envelope, 20 ms at 48 kHz (n = 960) rises by about 0.00104 on the first
    // full-scale sample.
    EXPECT_FLOAT_EQ (runSample (*copy, { 1.0f }), 1.0f - pole (20.0f, 48000.0f));
}

// Settings may change on another thread while the audio thread steps: the coefficients are
// computed on the audio thread alone, from whole settings, and the latest setting wins.
// A sample that is not a number or is infinite counts as silence: before, it made the envelope
// NaN for good, so that the module gave NaN from then on.
TEST (EnvelopeFollowerProcessor, NonFiniteInputsCountAsSilenceAndNeverStayInTheEnvelope)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    auto follower = makeModule<EnvelopeFollowerProcessor> (graph);
    // The twin is stepped in parallel and gets 0 wherever the follower gets a NaN or an infinity.
    // Exact equality at each step then shows that the bad sample had the effect of silence and
    // left no trace in later ones.
    auto twin = makeModule<EnvelopeFollowerProcessor> (graph);

    const std::vector<float> inputs { 0.5f, 0.7f, std::numeric_limits<float>::quiet_NaN(), 0.6f, std::numeric_limits<float>::infinity(),
                                      0.2f, -std::numeric_limits<float>::infinity(), 0.4f, 0.4f };
    for (const auto input : inputs)
    {
        const auto output = runSample (*follower, { input });
        EXPECT_TRUE (std::isfinite (output)) << input;
        EXPECT_EQ (output, runSample (*twin, { std::isfinite (input) ? input : 0.0f })) << input;
    }
}

// Over spans it gives the bits of per-sample steps, and picks up a new setting at the next span.
TEST (EnvelopeFollowerProcessor, SpansGiveThePerSampleBits)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    auto bySpan = makeModule<EnvelopeFollowerProcessor> (graph);
    auto bySample = makeModule<EnvelopeFollowerProcessor> (graph);

    std::vector<float> input;
    // Three stretches: a sine that moves the envelope both ways, exact silence, then a level close
    // to nothing, so that the release also runs at very small values.
    for (int i = 0; i < 400; ++i)
        input.push_back (i < 150 ? std::sin (0.3f * static_cast<float> (i)) : (i < 250 ? 0.0f : 1.0e-12f));

    std::size_t position = 0;
    // Uneven lengths, so that span starts don't fall on multiples of 64. They add up to 387
    // samples, within the 400 prepared.
    for (const std::uint32_t length : { 64u, 3u, 64u, 64u, 64u, 64u, 64u })
    {
        // The spans start at 0, 64, 67, 131 and so on, so the new release first applies at sample
        // 131. Both modules get it at the same position, before either one steps on.
        if (position > 100)
            for (auto* module : { bySpan.get(), bySample.get() })
                setParameter (*module, "release", 2.0f);

        std::vector<float> output (length);
        const float* inputs[] = { input.data() + position };
        float* outputs[] = { output.data() };
        bySpan->processAudioSpan ({ inputs, 1, outputs, 1, length });
        // The bit patterns are compared rather than the values, so even a zero of the other sign
        // would fail.
        for (std::uint32_t s = 0; s < length; ++s)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (runSample (*bySample, { input[position + s] })))
                << "sample " << position + s;
        position += length;
    }
}

TEST (EnvelopeFollowerProcessor, SettingsChangedOnAnotherThreadReachTheAudioThread)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    const auto follower = makeModule<EnvelopeFollowerProcessor> (graph);

    // The flag is the editor thread's only way out of its loop. It must be set before the join, or
    // the join would never return.
    std::atomic<bool> stop { false };
    std::thread editor ([&] {
        for (int i = 0; ! stop.load(); ++i)
            setParameter (*follower, "attack", (i & 1) != 0 ? 1.0f : 50.0f, ChangeOrigin::hostAutomation);
    });

    for (int sample = 0; sample < 100000; ++sample)
    {
        // The input switches every 64 samples, so both rising and falling steps meet the changing
        // attack time.
        const auto envelope = runSample (*follower, { (sample & 64) != 0 ? 1.0f : 0.0f });
        // Whatever attack is in force, a mean of values from 0 to 1 stays in that range. A NaN
        // fails both comparisons, so it is caught here too.
        ASSERT_TRUE (envelope >= 0.0f && envelope <= 1.0f) << sample;
    }

    stop = true;
    editor.join();

    // This comes after the join, so the editor can't overwrite the 10 ms. The envelope is then
    // cleared to make the first step predictable.
    setParameter (*follower, "attack", 10.0f);
    follower->clearBuffers();
    EXPECT_FLOAT_EQ (runSample (*follower, { 1.0f }), 1.0f - pole (10.0f, 48000.0f));
}

//==============================================================================
// The reduction in dB that a ducker applied, read from its output for an input of 1.
float reductionDbOf (float output)
{
    // The sign is turned so that attenuation reads as positive: an output of 0.5 gives 6.0206 dB.
    return -gainToDecibels (output);
}

// Holds a ducker at 48 kHz with its default settings. The tests rely on those defaults: 12 dB
// amount, 3 ms attack and a threshold of -24 dB.
struct Ducker : testing::Test
{
    Ducker()
    {
        graph.sampleRate = 48000.0f;
        duck = makeModule<DuckProcessor> (graph);
    }

    // Input 0 is the signal and input 1 the side chain. With the signal at 1, the output is the
    // gain itself.
    float step (float sideChain) { return runSample (*duck, { 1.0f, sideChain }); }

    // Drives the side chain at full scale until the reduction reaches the amount.
    void duckFully (float amountDb)
    {
        // Each check of the condition advances the ducker by one sample. The limit of 48000 keeps
        // the loop finite if the amount is never reached, and the assertion below then reports it.
        for (int sample = 0; sample < 48000 && reductionDbOf (step (1.0f)) < amountDb - 1e-4f; ++sample) {}
        ASSERT_NEAR (reductionDbOf (step (1.0f)), amountDb, 1e-4f);
    }

    Graph graph;
    std::shared_ptr<DuckProcessor> duck;
};

// A side-chain sample that is not finite counts as silence: before, one NaN or infinity left the
// detector NaN for good, and the ducker never ducked again.
TEST_F (Ducker, NonFiniteSideChainSamplesCountAsSilence)
{
    auto twin = makeModule<DuckProcessor> (graph);
    for (const auto sideChain : { 0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, std::numeric_limits<float>::infinity(), 0.0f,
                                  -std::numeric_limits<float>::infinity(), 1.0f, 1.0f })
        EXPECT_EQ (step (sideChain), runSample (*twin, { 1.0f, std::isfinite (sideChain) ? sideChain : 0.0f })) << sideChain;

    // Continues for 100 ms at full scale, so damage to the detector that shows only later would
    // also separate the two.
    for (int sample = 0; sample < 4800; ++sample)
        ASSERT_EQ (step (1.0f), runSample (*twin, { 1.0f, 1.0f })) << sample;
    EXPECT_LT (step (1.0f), 0.99f) << "it ducks";
}

TEST_F (Ducker, SilentSideChainLeavesTheSignalAlone)
{
    for (const auto input : { 0.5f, -0.25f, 1.0f })
        EXPECT_EQ (runSample (*duck, { input, 0.0f }), input);
}

TEST_F (Ducker, ReductionStartsWhenTheFastDetectorCrossesTheThreshold)
{
    // The detector attack is the attack time limited to 2 ms: here 3 ms gives 2 ms, n = 96.
    const auto detectorPole = pole (2.0f, 48000.0f);
    // The threshold as a linear level: -24 dB is about 0.0631.
    const auto thresholdLevel = std::exp2 (-24.0f * 0.1660964f);

    int expectedFirstSample = 0;
    // Repeats the detector's steps towards 1 and counts those that stay at or below the threshold.
    // After k steps the level is 1 - exp(-k/96), which first exceeds 0.0631 at k = 7, so the count
    // is 6: samples 0 to 5 pass unchanged and sample 6 is the first one reduced.
    for (auto level = 0.0f; (level = (level - 1.0f) * detectorPole + 1.0f) <= thresholdLevel; ++expectedFirstSample) {}

    for (int sample = 0; sample < expectedFirstSample; ++sample)
        ASSERT_EQ (step (1.0f), 1.0f) << sample;
    EXPECT_LT (step (1.0f), 1.0f);
}

TEST_F (Ducker, AttackAddsTheAmountOverTheAttackTimeAndStopsThere)
{
    // About 0.0833 dB per sample, so the full 12 dB takes 144 samples once the threshold is
    // crossed. The 400 samples below leave plenty to show that the reduction then holds.
    const auto stepDb = 12.0f / 144.0f;   // 12 dB over 3 ms at 48 kHz
    std::vector<float> reductions;
    for (int sample = 0; sample < 400; ++sample)
        reductions.push_back (reductionDbOf (step (1.0f)));

    const auto first = std::find_if (reductions.begin(), reductions.end(), [] (float r) { return r > 0.0f; });
    ASSERT_NE (first, reductions.end());
    EXPECT_NEAR (*first, stepDb, 1e-4f);

    // The loop ends just short of 12 dB, because the last step may be cut down to land on the
    // amount.
    for (auto it = first + 1; it != reductions.end() && *it < 12.0f - 1e-3f; ++it)
        ASSERT_NEAR (*it - *(it - 1), stepDb, 2e-4f);

    EXPECT_NEAR (reductions.back(), 12.0f, 1e-4f);
    EXPECT_NEAR (reductions[reductions.size() - 2], 12.0f, 1e-4f);
}

TEST_F (Ducker, ReleaseFollowsTheShapeCurveOverTheReleaseTime)
{
    struct Case
    {
        float shape;
        // The share of the reduction still left, where u runs from 1 at the start of the release
        // to 0 at its end. Halfway, shape 0 leaves 6 of 12 dB, while shape 1 leaves 12 * expm1(4)
        // / expm1(8), about 0.22 dB.
        float (*remaining) (float u);
    };

    const Case cases[] = {
        { 0.0f, [] (float u) { return u; } },                                              // linear in dB
        { 1.0f, [] (float u) { return std::expm1 (8.0f * u) / std::expm1 (8.0f); } },
        { 0.5f, [] (float u) { return std::expm1 (4.25f * u) / std::expm1 (4.25f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        // The ducker is shared by the cases, so each one starts from an empty detector and no
        // reduction.
        duck->clearBuffers();
        setParameter (*duck, "release", 10.0f);   // 480 samples
        setParameter (*duck, "shape", c.shape);
        duckFully (12.0f);

        // Silence the side chain; the release begins once the detector falls below the threshold.
        auto reduction = 12.0f;
        int guard = 0;
        // Runs through the samples where the detector is still above the threshold. It stops on
        // the first value below 12 dB, which is already the first release step and so matches
        // elapsed = 1 below.
        while ((reduction = reductionDbOf (step (0.0f))) >= 12.0f && ++guard < 48000) {}

        const auto releaseStep = 1.0f / 480.0f;
        for (int elapsed = 1; elapsed < 479; ++elapsed)
        {
            ASSERT_NEAR (reduction, 12.0f * c.remaining (1.0f - elapsed * releaseStep), 2e-3f) << elapsed;
            reduction = reductionDbOf (step (0.0f));
        }

        // The loop above leaves off at step 479; these three pass step 480, after which the
        // reduction must be exactly 0 and not merely small.
        for (int sample = 0; sample < 3; ++sample)
            reduction = reductionDbOf (step (0.0f));
        EXPECT_EQ (reduction, 0.0f);
    }
}

TEST_F (Ducker, ZeroAmountNeverReduces)
{
    setParameter (*duck, "amount", 0.0f);
    for (int sample = 0; sample < 1000; ++sample)
        ASSERT_EQ (step (1.0f), 1.0f);
}

TEST_F (Ducker, ReturningAboveTheThresholdCancelsARelease)
{
    // A release of 48000 samples, so the roughly 100 steps below take away only part of the
    // reduction.
    setParameter (*duck, "release", 1000.0f);
    duckFully (12.0f);

    int guard = 0;
    while (reductionDbOf (step (0.0f)) >= 12.0f && ++guard < 48000) {}
    for (int sample = 0; sample < 100; ++sample)
        step (0.0f);
    const auto partlyReleased = reductionDbOf (step (0.0f));
    ASSERT_LT (partlyReleased, 12.0f);
    ASSERT_GT (partlyReleased, 6.0f);

    // Above the threshold again (once the detector has risen), the reduction grows from where
    // the release had taken it, by attack steps.
    auto previous = partlyReleased;
    auto reduction = reductionDbOf (step (1.0f));
    // The detector needs some samples to climb back over the threshold, and the release goes on
    // meanwhile. The loop stops at the first increase, with the lowest point in `previous`.
    for (int sample = 0; sample < 200 && reduction <= previous; ++sample)
    {
        previous = reduction;
        reduction = reductionDbOf (step (1.0f));
    }
    EXPECT_GT (previous, 6.0f);
    // The first increase must be one ordinary attack step of about 0.0833 dB, so the reduction
    // neither jumps nor starts again from 0.
    EXPECT_NEAR (reduction - previous, 12.0f / 144.0f, 2e-4f);
}

TEST_F (Ducker, SettingsChangedOnAnotherThreadReachTheAudioThread)
{
    std::atomic<bool> stop { false };
    std::thread editor ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            setParameter (*duck, "amount", (i & 1) != 0 ? 6.0f : 24.0f, ChangeOrigin::controlSource);
            // The release alternates at half the pace of the amount, so the editor goes through
            // all four pairs of settings.
            setParameter (*duck, "release", (i & 2) != 0 ? 5.0f : 500.0f, ChangeOrigin::controlSource);
        }
    });

    for (int sample = 0; sample < 100000; ++sample)
    {
        // Blocks of 1024 samples, about 21 ms, give the ducker time to attack and to release while
        // the settings change.
        const auto reduction = reductionDbOf (step ((sample & 1024) != 0 ? 1.0f : 0.0f));
        ASSERT_TRUE (reduction >= 0.0f && reduction <= 24.0f + 1e-3f) << sample;
    }

    stop = true;
    editor.join();

    setParameter (*duck, "amount", 3.0f);
    // The reduction left by the loop may exceed 3 dB, and `duckFully` only waits for it to grow.
    // Clearing lets it climb from 0.
    duck->clearBuffers();
    duckFully (3.0f);
}

TEST_F (Ducker, ClearResetsDetectorAndReduction)
{
    duckFully (12.0f);
    duck->clearBuffers();
    EXPECT_EQ (step (0.0f), 1.0f);
}

TEST_F (Ducker, CloneCopiesTheSettingsButStartsUnducked)
{
    // The fixture makes its ducker with `makeModule`, so it is added to the graph here, where the
    // follower's clone test uses `makeModuleInGraph`.
    graph.addNode (duck);
    setParameter (*duck, "amount", 6.0f);
    setParameter (*duck, "threshold", -40.0f);
    duckFully (6.0f);

    const auto copy = nimbrel::test::cloneAndCheck (graph, *duck);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "amount"), 6.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "threshold"), -40.0f);
    // The source is fully ducked at this point, so unity gain on the copy's first sample shows
    // that the reduction was not carried over.
    EXPECT_EQ (runSample (*copy, { 1.0f, 0.0f }), 1.0f);

    auto reduction = 0.0f;
    for (int sample = 0; sample < 48000 && reduction < 6.0f - 1e-4f; ++sample)
        reduction = reductionDbOf (runSample (*copy, { 1.0f, 1.0f }));
    EXPECT_NEAR (reduction, 6.0f, 1e-4f);
}

} // namespace
