#include "ProcessorHarness.h"

#include "processors/utility/ClipProcessor.h"
#include "processors/utility/Decibels.h"

#include <algorithm>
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

using nimbrel::test::infinity;
using nimbrel::test::nan;

TEST (ClipCurve, ShapesMagnitudesTowardsTheLevel)
{
    struct Case
    {
        int mode;
        float magnitude, level, expected;
    };

    const Case cases[] = {
        { 0, 1.5f, 1.0f, 1.0f },
        { 0, 0.5f, 1.0f, 0.5f },
        { 7, 1.5f, 1.0f, 1.0f },                                        // unknown modes clip hard
        { 1, 0.5f, 1.0f, std::tanh (0.5f) },
        { 1, 1.0f, 0.5f, 0.5f * std::tanh (2.0f) },
        { 2, 1.0f, 1.0f, 0.5f },                                        // (2/pi) atan 1
        { 2, 3.0f, 2.0f, 2.0f * 0.63661975f * std::atan (1.5f) },
        { 3, 0.5f, 1.0f, 0.5f },                                        // the knee starts at half the level
        { 3, 0.75f, 1.0f, 0.8125f },
        { 3, 2.0f, 1.0f, 1.0f },
        { 3, 0.375f, 0.5f, 0.5f * 0.8125f },
        { 4, 0.0f, 1.0f, 0.0f },
        { 4, 1.0f, 1.0f, 1.0f - std::exp (-1.0f / 1.1f) + 0.0001f },
        { 4, 100.0f, 1.0f, 1.0f },                                      // y above 1: exactly the level
        { 0, -2.0f, 1.0f, 0.0f },                                       // a negative magnitude counts as 0
        { 1, nan, 1.0f, 0.0f },
        { 0, 1.0f, nan, 1.0e-8f },                                      // the level never goes below 1e-8
        { 0, 1.0f, 0.0f, 1.0e-8f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.mode << " " << c.magnitude << " " << c.level);
        EXPECT_FLOAT_EQ (clipCurve (static_cast<ClipMode> (c.mode), c.magnitude, c.level), c.expected);
    }
}

TEST (ClipCurve, GermaniumApproachesTheLevelFromBelow)
{
    auto previous = 0.0f;
    for (auto magnitude = 0.25f; magnitude < 8.0f; magnitude += 0.25f)
    {
        const auto shaped = clipCurve (ClipMode::germanium, magnitude, 1.0f);
        EXPECT_GT (shaped, previous);
        EXPECT_LE (shaped, 1.0f);
        previous = shaped;
    }
    EXPECT_GT (previous, 0.99f);
}

// The tanh curve runs through the inline tanh: its samples must be the library's to the bit, over
// magnitudes from silence to far past saturation and levels down to the floor.
TEST (ClipCurve, TanhGivesTheLibrarysBits)
{
    for (const auto level : { 1.0e-8f, 1.0e-3f, 0.25f, 1.0f })
        for (auto magnitude = 1.0e-9f; magnitude < 1.0e4f; magnitude *= 1.0009f)
        {
            const auto expected = level * std::tanh (magnitude / level);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (clipCurve (ClipMode::tanh, magnitude, level)), std::bit_cast<std::uint32_t> (expected))
                << "magnitude " << magnitude << ", level " << level;
        }
}

TEST (ClipDecibelsToGain, ClampsFloorsAndFallsBackToUnity)
{
    EXPECT_EQ (clipDecibelsToGain (0.0f, -96.0f, 0.0f), 1.0f);
    EXPECT_EQ (clipDecibelsToGain (12.0f, -96.0f, 0.0f), 1.0f);
    EXPECT_EQ (clipDecibelsToGain (-6.0f, -96.0f, 0.0f), decibelsToGain (-6.0f));
    EXPECT_EQ (clipDecibelsToGain (60.0f, 0.0f, 48.0f), decibelsToGain (48.0f));
    EXPECT_EQ (clipDecibelsToGain (nan, -96.0f, 0.0f), 1.0f);
    EXPECT_EQ (clipDecibelsToGain (-infinity, -96.0f, 0.0f), 1.0f);
    EXPECT_EQ (clipDecibelsToGain (-400.0f, -400.0f, 0.0f), 1.0e-8f);
}

//==============================================================================
struct Clipper : testing::Test
{
    Clipper()
    {
        graph.sampleRate = 48000.0f;
        clip = makeModule<ClipProcessor> (graph);
    }

    float step (float input) { return runSample (*clip, { input }); }

    Graph graph;
    std::shared_ptr<ClipProcessor> clip;
};

TEST_F (Clipper, ShapesDrivenInputOnOneOrBothHalves)
{
    struct Case
    {
        float mode, shape, clipLevelDb, driveDb, trimDb, input, expected;
    };

    const auto halfLevelDb = -6.0206f;
    const auto half = decibelsToGain (halfLevelDb);

    const Case cases[] = {
        { 0, 0, 0, 0, 0, 1.5f, 1.0f },                       // hard, symmetric
        { 0, 0, 0, 0, 0, -1.5f, -1.0f },
        { 0, 0, 0, 0, 0, 0.5f, 0.5f },
        { 0, 0, halfLevelDb, 0, 0, 0.9f, half },
        { 0, 0, halfLevelDb, 0, 0, -0.9f, -half },
        { 3, 0, 0, 0, 0, 0.75f, 0.8125f },                   // soft knee
        { 3, 0, 0, 0, 0, -0.75f, -0.8125f },
        { 1, 1, 0, 0, 0, -0.7f, -0.7f },                     // tanh, positive half only
        { 1, 1, 0, 0, 0, 0.7f, std::tanh (0.7f) },
        { 0, 1, 0, 0, 0, -3.0f, -3.0f },                     // hard, positive half only
        { 0, 1, 0, 0, 0, 3.0f, 1.0f },
        { 4, 0, 0, 0, 0, 0.0f, 0.0f },                       // germanium, symmetric
        { 4, 0, 0, 0, 0, -1.0f, -(1.0f - std::exp (-1.0f / 1.1f) + 0.0001f) },
        { 0, 0, 0, 6.0206f, 0, 0.25f, 0.25f * decibelsToGain (6.0206f) },   // drive
        { 0, 0, 0, 24.0f, 0, 0.5f, 1.0f },
        { 0, 0, 0, 0, -6.0f, 2.0f, decibelsToGain (-6.0f) },                  // trim after the curve
        { 0, 0, 0, 0, 0, nan, 0.0f },                        // non-finite input counts as 0
        { 0, 0, 0, 0, 0, infinity, 0.0f },
        { 0, 0, 0, 48.0f, 0, 1.0e38f, 1.0f },                // driven past the float range: 0, not NaN
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " shape " << c.shape << " level " << c.clipLevelDb << " drive "
                                         << c.driveDb << " trim " << c.trimDb << " input " << c.input);
        setParameter (*clip, "mode", c.mode, ChangeOrigin::savedValues);
        setParameter (*clip, "shape", c.shape, ChangeOrigin::savedValues);
        setParameter (*clip, "cliplev", c.clipLevelDb, ChangeOrigin::savedValues);
        setParameter (*clip, "drive", c.driveDb, ChangeOrigin::savedValues);
        setParameter (*clip, "trim", c.trimDb, ChangeOrigin::savedValues);

        if (c.input == 1.0e38f)
            EXPECT_EQ (step (c.input), 0.0f);
        else
            EXPECT_FLOAT_EQ (step (c.input), c.expected);
    }
}

TEST_F (Clipper, AsymmetricGermaniumDriftsItsBias)
{
    setParameter (*clip, "mode", 4.0f);
    setParameter (*clip, "shape", 1.0f);

    // First sample: no bias yet.
    const auto m = 0.5f;
    const auto first = 1.0f - std::exp (-m) + 0.0001f * m;
    EXPECT_FLOAT_EQ (step (m), first);

    // The bias then follows the shaped value's shortfall.
    const auto bias = -0.0004999995f * (first - m);
    const auto shifted = m + bias;
    EXPECT_FLOAT_EQ (step (m), 1.0f - std::exp (-shifted) + 0.0001f * shifted);

    // The negative half is softer.
    clip->clearBuffers();
    const auto negative = step (-0.5f);
    EXPECT_LT (std::abs (negative), first);
}

TEST_F (Clipper, EditsRampOverFiveMillisecondsAfterReset)
{
    clip->resetState();   // 240 samples at 48 kHz
    setParameter (*clip, "drive", 12.0f, ChangeOrigin::userEdit);

    const auto target = decibelsToGain (12.0f);
    EXPECT_NEAR (target, 3.98f, 0.01f);

    const auto input = 0.01f;   // stays below the clip level at every drive
    for (int sample = 1; sample <= 240; ++sample)
        ASSERT_NEAR (step (input), input * (1.0f + (target - 1.0f) * static_cast<float> (sample) / 240.0f), 1e-6f) << sample;

    EXPECT_FLOAT_EQ (step (input), input * target);
}

TEST_F (Clipper, RestoresAndControlSourcesJumpAtOnce)
{
    clip->resetState();

    for (const auto origin : { ChangeOrigin::savedValues, ChangeOrigin::controlSource })
    {
        const auto driveDb = origin == ChangeOrigin::savedValues ? 12.0f : 6.0f;
        setParameter (*clip, "drive", driveDb, origin);
        EXPECT_FLOAT_EQ (step (0.01f), 0.01f * decibelsToGain (driveDb)) << origin;
    }

    // Host automation glides like an edit.
    setParameter (*clip, "trim", -12.0f, ChangeOrigin::hostAutomation);
    EXPECT_GT (step (0.01f), 0.01f * decibelsToGain (6.0f) * decibelsToGain (-12.0f));
}

TEST_F (Clipper, WithoutResetEveryChangeJumps)
{
    setParameter (*clip, "cliplev", -6.0206f, ChangeOrigin::userEdit);
    EXPECT_FLOAT_EQ (step (1.0f), decibelsToGain (-6.0206f));
}

TEST_F (Clipper, ResetLandsARunningRampOnItsTarget)
{
    clip->resetState();
    setParameter (*clip, "trim", -6.0f, ChangeOrigin::userEdit);
    const auto gliding = step (0.5f);
    EXPECT_GT (gliding, 0.5f * decibelsToGain (-6.0f));

    clip->resetState();
    EXPECT_FLOAT_EQ (step (0.5f), 0.5f * decibelsToGain (-6.0f));

    // The new ramp length holds for later edits.
    setParameter (*clip, "trim", 0.0f, ChangeOrigin::userEdit);
    EXPECT_LT (step (0.5f), 0.5f);
}

TEST_F (Clipper, StoresUnknownModesAndShapesAsTheFirstOption)
{
    setParameter (*clip, "mode", 1.0f);
    setParameter (*clip, "shape", 1.0f);

    // Values the option snapping would never produce, delivered straight to the module.
    auto* mode = clip->findParameter ("mode");
    mode->intValue = 7;
    clip->dispatchParameterChange (mode, ChangeOrigin::userEdit);
    auto* shape = clip->findParameter ("shape");
    shape->intValue = -3;
    clip->dispatchParameterChange (shape, ChangeOrigin::userEdit);

    EXPECT_EQ (step (0.5f), 0.5f);      // hard: untouched below the level
    EXPECT_EQ (step (-1.5f), -1.0f);    // symmetric
}

TEST_F (Clipper, RefreshReadsTheParametersAndJumps)
{
    clip->resetState();
    clip->findParameter ("drive")->setFloatValue (12.0f);
    clip->findParameter ("mode")->setChoiceValue (1);

    clip->refreshDerivedValues();
    EXPECT_FLOAT_EQ (step (0.01f), std::tanh (0.01f * decibelsToGain (12.0f)));
}

TEST_F (Clipper, CloneTakesTheSettingsWithGainsInPlace)
{
    graph.addNode (clip);
    clip->resetState();
    setParameter (*clip, "mode", 3.0f);
    setParameter (*clip, "cliplev", -6.0f);
    setParameter (*clip, "drive", 6.0f);
    setParameter (*clip, "trim", -3.0f);

    const auto copy = nimbrel::test::cloneAndCheck (graph, *clip);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->findParameter ("mode")->intValue, 3);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "cliplev"), -6.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "drive"), 6.0f);
    EXPECT_EQ (nimbrel::test::parameterValue (*copy, "trim"), -3.0f);

    // No ramp in the copy: the first sample already has every gain.
    const auto level = decibelsToGain (-6.0f);
    const auto expected = clipCurve (ClipMode::softKnee, 0.2f * decibelsToGain (6.0f), level) * decibelsToGain (-3.0f);
    EXPECT_FLOAT_EQ (runSample (*copy, { 0.2f }), expected);
}

// Gains are posted from another thread while the audio thread steps: every sample must use one
// of the posted gains whole, never a mix of two requests.
TEST_F (Clipper, GainsHandedOverFromAnotherThreadArriveWhole)
{
    const auto lowDb = 3.0f, highDb = 40.0f;
    const auto input = 0.001f;
    const auto low = input * decibelsToGain (lowDb), high = input * decibelsToGain (highDb);

    std::atomic<bool> stop { false };
    std::thread editor ([&] {
        for (int i = 0; ! stop.load(); ++i)
            setParameter (*clip, "drive", (i & 1) != 0 ? highDb : lowDb, ChangeOrigin::controlSource);
    });

    int unexpected = 0;
    for (int sample = 0; sample < 200000; ++sample)
    {
        const auto output = step (input);
        if (output != low && output != high && output != input)
            ++unexpected;
    }

    stop = true;
    editor.join();
    EXPECT_EQ (unexpected, 0);
}

} // namespace

//==============================================================================
// Outside loops the plan runs the module over spans: every sample of a span must have the bits
// that per-sample steps give it, for every curve and shape, through a ramp, across levels where
// the knee and the ceiling are reached, and for inputs that are not finite, signed zeros and
// denormals included; spans of odd lengths leave tails that the four-wide loop does not cover.
TEST (ClipSpans, GiveTheBitsOfPerSampleSteps)
{
    constexpr auto big = std::numeric_limits<float>::max();
    constexpr auto tiny = std::numeric_limits<float>::denorm_min();

    std::vector<float> input;
    for (int i = 0; i < 900; ++i)
        input.push_back (1.7f * std::sin (0.037f * static_cast<float> (i)) * std::cos (0.0021f * static_cast<float> (i)));
    for (const auto special : { nimbrel::test::nan, infinity, -infinity, big, -big, 0.0f, -0.0f, tiny, -tiny, 0.5f, -0.5f, 1.0f, -1.0f })
        input.insert (input.begin() + 37 * static_cast<std::ptrdiff_t> (input.size() % 23), special);

    struct Setting
    {
        float mode, shape, clipLevelDb, driveDb, trimDb;
    };

    const Setting settings[] = {
        { 0, 0, 0.0f, 0.0f, 0.0f },        // Hard
        { 0, 0, -9.0f, 12.0f, -4.0f },
        { 3, 0, -0.3f, 0.0f, 0.0f },       // Soft Knee as the factory patches' safety clips
        { 3, 0, -6.0f, 20.0f, -12.0f },
        { 1, 0, -0.5f, 6.0f, -6.0f },      // Tanh
        { 2, 0, -3.0f, 3.0f, 0.0f },       // Atan
        { 4, 0, 0.0f, 9.0f, -9.0f },       // Germanium
        { 0, 1, -6.0f, 0.0f, 0.0f },       // positive half only
        { 3, 1, -3.0f, 6.0f, 0.0f },
        { 4, 1, -2.0f, 9.0f, -3.0f },      // asymmetric Germanium and its bias
    };

    Graph graph;
    graph.sampleRate = 48000.0f;

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (testing::Message() << "mode " << setting.mode << ", shape " << setting.shape << ", level " << setting.clipLevelDb
                                         << " dB, drive " << setting.driveDb << " dB");
        auto bySpan = makeModule<ClipProcessor> (graph);
        auto bySample = makeModule<ClipProcessor> (graph);

        for (auto* module : { bySpan.get(), bySample.get() })
        {
            setParameter (*module, "mode", setting.mode);
            setParameter (*module, "shape", setting.shape);
            setParameter (*module, "cliplev", setting.clipLevelDb);
            setParameter (*module, "drive", setting.driveDb);
            setParameter (*module, "trim", setting.trimDb);
            module->resetState();
            // An edit after the reset: the first few hundred samples ramp.
            setParameter (*module, "drive", setting.driveDb + 2.0f, ChangeOrigin::userEdit);
        }

        std::size_t position = 0;
        for (const std::uint32_t length : { 1u, 7u, 64u, 3u, 64u, 64u, 61u, 64u, 5u, 64u, 64u, 64u, 64u, 64u, 64u, 64u, 64u })
        {
            const auto samples = std::min<std::size_t> (length, input.size() - position);
            std::vector<float> output (samples, -7.0f);
            const float* inputs[] = { input.data() + position };
            float* outputs[] = { output.data() };
            bySpan->processAudioSpan ({ inputs, 1, outputs, 1, static_cast<std::uint32_t> (samples) });

            for (std::size_t s = 0; s < samples; ++s)
            {
                const auto x = input[position + s];
                ASSERT_EQ (std::bit_cast<std::uint32_t> (output[s]), std::bit_cast<std::uint32_t> (runSample (*bySample, { x })))
                    << "sample " << position + s << " (input " << x << "): " << output[s];
            }
            position += samples;
        }
    }
}

// Inside feedback loops the plan hands the input over in a register: the same samples again.
TEST_F (Clipper, CarriedSamplesGiveTheBitsOfPerSampleSteps)
{
    auto twin = makeModule<ClipProcessor> (graph);
    for (auto* module : { clip.get(), twin.get() })
    {
        setParameter (*module, "mode", 1.0f);
        setParameter (*module, "drive", 6.0f);
        module->resetState();
        setParameter (*module, "trim", -3.0f, ChangeOrigin::userEdit);
    }

    for (int i = 0; i < 600; ++i)
    {
        const auto x = 0.9f * std::sin (0.05f * static_cast<float> (i));
        const auto carried = twin->processCarriedSample (x);
        ASSERT_EQ (std::bit_cast<std::uint32_t> (carried), std::bit_cast<std::uint32_t> (step (x))) << i;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (twin->audio.outputs[0]), std::bit_cast<std::uint32_t> (carried)) << i;
    }
}
