// The SK20 engine: its figures (drive and post gains, integration and feedback gains, the glide,
// the diode clippers), its small-signal response against the linearised two-integrator model,
// its DC behaviour, the held state at cutoff 0, and its stability: the singular Newton step, and
// a sweep of every mode, cutoff, resonance and oversampling factor over noise and full-scale
// sines.

#include "processors/filters/Sk20Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

constexpr double sk20Pi = std::numbers::pi;

// Only these four fields are set here. The drive, post boost, mode, saturation and clipper keep
// the struct's defaults until a test overwrites them, so a test that needs a unit drive has to set
// driveDb to 0 itself.
Sk20Settings sk20Settings (float cutoff, float resonance, int oversampling, bool inertia = false)
{
    Sk20Settings settings;
    settings.cutoff = cutoff;
    settings.resonance = resonance;
    settings.oversampling = oversampling;
    settings.inertia = inertia;
    return settings;
}

// The reference for the integration gain, kept in double precision so that its own rounding stays
// far below the tolerances. Cutoff 0 gives 0 and cutoff 1 gives 2 pi / m, since (10 - 1) * 2 / 9
// is 2. Cutoff 0.5 at m = 2 gives 2.16228 * 2 / 9 * pi / 2, about 0.755.
double sk20ExpectedG (double cutoff, int m) { return (std::pow (10.0, cutoff) - 1.0) * 2.0 / 9.0 * sk20Pi / m; }

// The gain and phase of the engine for a sine of `amplitude` at `w` radians per sample, from
// whole periods after a settling time.
std::complex<double> sk20MeasuredResponse (Sk20Engine& engine, double w, double amplitude)
{
    const auto period = 2.0 * sk20Pi / w;
    // The wait grows with the period so that slow sines settle too, and the fixed 2000 samples
    // cover the filter's own transient when the period is short. At w = 0.03 the period is 209.4
    // samples, so 4189 + 2000 = 6189 are thrown away.
    const auto settle = static_cast<int> (std::ceil (20.0 * period)) + 2000;
    // About 4000 samples are measured, cut down to whole periods because a partial one would leak
    // into the sum. At w = 0.03 that is 19 periods, or 3979 samples after rounding. The lower
    // bound of 1 keeps the window from being empty when a period is longer than 4000 samples.
    const auto periods = std::max (1, static_cast<int> (4000.0 / period));
    const auto count = static_cast<int> (std::round (periods * period));

    for (int n = 0; n < settle; ++n)
        (void) engine.process (static_cast<float> (amplitude * std::sin (w * n)));

    std::complex<double> sum;
    // The index carries on from the settling loop, so the input sine has no jump in phase at the
    // start of the window, and the correlation uses the same n as the input, which makes the
    // measured phase relative to it.
    for (int n = settle; n < settle + count; ++n)
        sum += static_cast<double> (engine.process (static_cast<float> (amplitude * std::sin (w * n)))) * std::polar (1.0, -w * n);

    // For an output A sin (w n + phi) the mean of the products is A e^(i phi) / 2i, so multiplying
    // by 2i and dividing by the input amplitude leaves the complex gain.
    return sum / static_cast<double> (count) * std::complex<double> (0.0, 2.0) / amplitude;
}

//==============================================================================
TEST (Sk20EngineFigures, DriveMultipliesTheInputAndThePostGainUndoesItBeforeTheBoost)
{
    struct Case
    {
        float driveDb, postBoostDb;
        double driveGain, postGain;
    };

    // The post gain is 10^((boost - drive) / 20): -6 dB of drive with 24 dB of boost gives 10^(30
    // / 20) = 31.62, and the clamped row gives 10^(-30 / 20) = 0.0316. A NaN drive counts as 0 dB,
    // which leaves the 6 dB boost alone, 1.995.
    const Case cases[] = {
        { 4.0f, 0.0f, 1.5848932, 0.6309573 },     // the defaults
        { 24.0f, 0.0f, 15.848932, 0.0630957 },
        { -6.0f, 24.0f, 0.5011872, 31.622777 },
        { 0.0f, 0.0f, 1.0, 1.0 },
        { 40.0f, -20.0f, 15.848932, 0.0316228 },  // clamped to 24 and -6
        { std::numeric_limits<float>::quiet_NaN(), 6.0f, 1.0, 1.9952623 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.driveDb << " dB drive, " << c.postBoostDb << " dB post boost");
        auto settings = sk20Settings (0.5f, 0.0f, 2);
        settings.driveDb = c.driveDb;
        settings.postBoostDb = c.postBoostDb;
        Sk20Engine engine;
        engine.configure (settings);
        // The tolerance scales with the expected gain because the rows reach from about 0.03 to
        // 31.6, where one absolute bound would be too loose at one end or too tight at the other.
        EXPECT_NEAR (engine.driveGain(), c.driveGain, 2.0e-6 * c.driveGain);
        EXPECT_NEAR (engine.postGain(), c.postGain, 2.0e-6 * c.postGain);
    }
}

TEST (Sk20EngineFigures, IntegrationGainSpansZeroToTwoPiOverMAndFeedbackIsTwiceTheResonance)
{
    struct Case
    {
        float cutoff, resonance;
        int m;
    };

    for (const auto& c : { Case { 1.0f, 0.0f, 1 }, Case { 1.0f, 1.0f, 4 }, Case { 0.0f, 0.5f, 2 }, Case { 0.5f, 0.25f, 2 },
                           Case { 0.75f, 0.9f, 8 }, Case { 0.3f, 0.6f, 5 } })
    {
        SCOPED_TRACE (testing::Message() << "cutoff " << c.cutoff << ", resonance " << c.resonance << ", m " << c.m);
        Sk20Engine engine;
        engine.configure (sk20Settings (c.cutoff, c.resonance, c.m));
        EXPECT_EQ (engine.oversamplingFactor(), c.m);
        EXPECT_NEAR (engine.integrationGain(), sk20ExpectedG (c.cutoff, c.m), 2.0e-6);
        // Exact equality holds because halving a float of this size loses no bits. The half gain
        // is the h that the stability test below hands to its own solver, so it has to agree with
        // the integration gain.
        EXPECT_EQ (engine.halfGain(), engine.integrationGain() / 2.0f);
        EXPECT_NEAR (engine.feedbackGain(), 2.0 * c.resonance, 1.0e-7);
    }

    // The upper corner of both ranges: g reaches 2 pi only without oversampling, which makes h
    // equal to pi, and k reaches 2.
    Sk20Engine full;
    full.configure (sk20Settings (1.0f, 1.0f, 1));
    EXPECT_NEAR (full.integrationGain(), 2.0 * sk20Pi, 2.0e-6);
    EXPECT_EQ (full.feedbackGain(), 2.0f);
}

// The gains are computed again only when their settings move: one engine taken through a run of
// configurations must show after each the figures of a fresh engine configured alike.
TEST (Sk20EngineFigures, AReconfiguredEngineHasTheFiguresOfAFreshOne)
{
    struct Case
    {
        float cutoff, resonance, driveDb, postBoostDb;
        int m;
    };

    // The rows move one setting at a time, so a gain whose recomputation misses one of its inputs
    // shows up in that row: first nothing changes, then the drive, the boost, the resonance, the
    // factor and the cutoff in turn. The last two rows change several at once and end on zeros of
    // both signs.
    const Case cases[] = {
        { 0.5f, 0.2f, 4.0f, 0.0f, 2 },   { 0.5f, 0.2f, 4.0f, 0.0f, 2 },  { 0.5f, 0.2f, 10.0f, 0.0f, 2 },
        { 0.5f, 0.2f, 10.0f, -3.0f, 2 }, { 0.5f, 0.7f, 10.0f, -3.0f, 2 }, { 0.5f, 0.7f, 10.0f, -3.0f, 5 },
        { 0.8f, 0.7f, 10.0f, -3.0f, 5 }, { 0.8f, 0.7f, 0.0f, 0.0f, 1 },  { 0.0f, -0.0f, -0.0f, 0.0f, 1 },
    };

    // This engine lives outside the loop on purpose: what it remembers from the previous row is
    // what is being tested. The fresh one is built anew for every row.
    Sk20Engine reconfigured;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "cutoff " << c.cutoff << ", resonance " << c.resonance << ", drive " << c.driveDb
                                         << ", post boost " << c.postBoostDb << ", m " << c.m);
        auto settings = sk20Settings (c.cutoff, c.resonance, c.m);
        settings.driveDb = c.driveDb;
        settings.postBoostDb = c.postBoostDb;
        reconfigured.configure (settings);
        Sk20Engine fresh;
        fresh.configure (settings);

        EXPECT_EQ (reconfigured.driveGain(), fresh.driveGain());
        EXPECT_EQ (reconfigured.postGain(), fresh.postGain());
        EXPECT_EQ (reconfigured.integrationGain(), fresh.integrationGain());
        // The bits are compared because == takes 0 and -0 for equal, and the last row has a
        // resonance of -0.
        EXPECT_EQ (std::bit_cast<std::uint32_t> (reconfigured.feedbackGain()), std::bit_cast<std::uint32_t> (fresh.feedbackGain()));
    }

    // With inertia the smoothed cutoff stays where it was, but a new factor rescales the gain.
    Sk20Engine gliding;
    // The first configuration snaps to its targets even with inertia, so the gain read next is
    // that of cutoff 0.5 at m = 2, about 0.755. The second configuration keeps the cutoff and
    // divides by 4 instead of 2, giving about 0.377 before any sample is processed.
    gliding.configure (sk20Settings (0.5f, 0.2f, 2, true));
    const auto before = gliding.integrationGain();
    gliding.configure (sk20Settings (0.5f, 0.2f, 4, true));
    EXPECT_FLOAT_EQ (gliding.integrationGain(), before / 2.0f);
}

TEST (Sk20EngineFigures, AnUnconfiguredEngineIsSilent)
{
    Sk20Engine engine;
    EXPECT_FALSE (engine.isConfigured());
    EXPECT_EQ (engine.oversamplingFactor(), 0);
    EXPECT_EQ (engine.process (0.8f), 0.0f);
}

TEST (Sk20EngineFigures, DiodeClippers)
{
    struct Case
    {
        float u;
        std::int32_t clipper;
        float clipped, slope;
    };

    const auto hard = Sk20Settings::hardClipper, soft = Sk20Settings::softClipper;
    // Up to and including |u| = 1 both clippers pass the value with slope 1. Beyond it the hard
    // one stays at 1 with slope 0, while the soft one goes on at a quarter of the slope: 3 gives 1
    // + 2 / 4 = 1.5 and 5 gives 1 + 4 / 4 = 2.
    const Case cases[] = {
        { 0.5f, hard, 0.5f, 1.0f },  { 1.0f, hard, 1.0f, 1.0f },    { 3.0f, hard, 1.0f, 0.0f },    { -3.0f, hard, -1.0f, 0.0f },
        { -0.25f, soft, -0.25f, 1.0f }, { 1.0f, soft, 1.0f, 1.0f }, { 3.0f, soft, 1.5f, 0.25f },  { -3.0f, soft, -1.5f, 0.25f },
        { 5.0f, soft, 2.0f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.u << (c.clipper == soft ? " soft" : " hard"));
        EXPECT_EQ (Sk20Integrators::clipDiode (c.u, c.clipper), c.clipped);
        EXPECT_EQ (Sk20Integrators::clipDiodeSlope (c.u, c.clipper), c.slope);
    }
}

//==============================================================================
TEST (Sk20EngineInertia, AFullCutoffStepGlidesToSevenTenthsThenJumps)
{
    Sk20Engine engine;
    // The first configuration puts the smoothed cutoff at 1 directly, and the four silent samples
    // leave it there because it already sits on its target.
    engine.configure (sk20Settings (1.0f, 0.0f, 2, true));
    for (int n = 0; n < 4; ++n)
        (void) engine.process (0.0f);
    ASSERT_EQ (engine.smoothedCutoff(), 1.0f);

    engine.configure (sk20Settings (0.0f, 0.0f, 2, true));
    EXPECT_EQ (engine.smoothedCutoff(), 1.0f) << "a later configuration leaves the glide to the samples";

    (void) engine.process (0.0f);
    // One sample closes 30 % of the distance from 1 to 0. The integration gain follows in that
    // same sample: (10^0.7 - 1) * 2 / 9 * pi / 2 is about 1.400.
    EXPECT_NEAR (engine.smoothedCutoff(), 0.7f, 1.0e-6);
    EXPECT_NEAR (engine.integrationGain(), sk20ExpectedG (0.7, 2), 2.0e-6);

    (void) engine.process (0.0f);
    // The value lands on the target itself, so equality is exact. A plain 30 % glide would have
    // left 0.49 here.
    EXPECT_EQ (engine.smoothedCutoff(), 0.0f);
    EXPECT_EQ (engine.integrationGain(), 0.0f);
}

TEST (Sk20EngineInertia, ASmallStepClosesThirtyPercentOfTheDistancePerSample)
{
    Sk20Engine engine;
    engine.configure (sk20Settings (0.5f, 0.2f, 1, true));
    // The second call only moves the targets. The smoothed values are still 0.5 and 0.2, so both
    // have 0.01 left to travel when the loop starts.
    engine.configure (sk20Settings (0.51f, 0.21f, 1, true));

    auto remaining = 0.01;
    for (int n = 0; n < 8; ++n)
    {
        (void) engine.process (0.0f);
        // The distance left goes 0.007, 0.0049, 0.00343 and so on to about 0.00058 after eight
        // samples, which is still hundreds of times the tolerance, so an early jump to the target
        // would fail the checks.
        remaining *= 0.7;
        EXPECT_NEAR (0.51 - engine.smoothedCutoff(), remaining, 1.0e-6) << n;
        EXPECT_NEAR (0.21 - engine.smoothedResonance(), remaining, 1.0e-6) << n;
        EXPECT_NEAR (engine.feedbackGain(), 2.0 * engine.smoothedResonance(), 1.0e-7);
        EXPECT_NEAR (engine.integrationGain(), sk20ExpectedG (engine.smoothedCutoff(), 1), 2.0e-6);
    }
}

TEST (Sk20EngineInertia, TheFirstConfigurationAndInertiaOffSnapToTheTargets)
{
    Sk20Engine engine;
    engine.configure (sk20Settings (0.2f, 0.8f, 3, true));
    EXPECT_EQ (engine.smoothedCutoff(), 0.2f);
    EXPECT_EQ (engine.smoothedResonance(), 0.8f);

    // Turning inertia off takes effect inside configure: smoothed values and gain are at the new
    // targets before a sample runs, and the sample processed at the end must not move them.
    engine.configure (sk20Settings (0.9f, 0.1f, 3, false));
    EXPECT_EQ (engine.smoothedCutoff(), 0.9f);
    EXPECT_EQ (engine.smoothedResonance(), 0.1f);
    EXPECT_NEAR (engine.integrationGain(), sk20ExpectedG (0.9, 3), 2.0e-6);
    (void) engine.process (0.3f);
    EXPECT_EQ (engine.smoothedCutoff(), 0.9f);
}

//==============================================================================
// The linearised model. A step moves each integrator by h (u + u_prev), where u_prev takes the
// previous state with the current input; so with S = s / g for the trapezoidal integrator
// s = 2 (1 - z^-1) / (1 + z^-1), the input reaches the states through P = 2 / (1 + z^-1) (a half
// sample ahead), and with D = S^2 + (2 - k) S + 1 the lowpass is P / D, the bandpass P S / D
// and the highpass 1 - P (S (1 - k) + 1) / D (its DC is 0, its top 1), all times
// 10^(postboost / 20).
std::complex<double> sk20LinearResponse (std::int32_t type, double w, double g, double k)
{
    // This variable holds z^-1, one sample of delay, not z.
    const auto z = std::polar (1.0, -w);
    // This is S, already divided by g. It needs g above 0 and w below pi: at w = pi the
    // denominator 1 + z^-1 is 0.
    const auto s = 2.0 * (1.0 - z) / (1.0 + z) / g;
    const auto p = 2.0 / (1.0 + z);
    const auto d = s * s + (2.0 - k) * s + 1.0;
    // As w goes to 0, S goes to 0 while P and D go to 1, so the lowpass tends to 1, the bandpass
    // to 0 and the highpass to 1 - 1 = 0.
    return type == Sk20Settings::lowpass ? p / d : type == Sk20Settings::bandpass ? p * s / d : 1.0 - p * (s * (1.0 - k) + 1.0) / d;
}

TEST (Sk20EngineResponse, SmallSignalsWithoutOversamplingFollowTheLinearisedModel)
{
    // Both saturations are held to one model, which works because near 0 each acts as a slope of
    // 1, so the choice between them disappears for small signals.
    for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
        for (const auto resonance : { 0.0f, 0.4f })
            for (const auto saturation : { Sk20Settings::tanhSaturation, Sk20Settings::atanSaturation })
            {
                SCOPED_TRACE (testing::Message() << "type " << type << ", resonance " << resonance << ", saturation " << saturation);
                auto settings = sk20Settings (0.4f, resonance, 1);
                settings.type = type;
                settings.saturation = saturation;
                settings.driveDb = 0.0f;
                settings.postBoostDb = 6.0f;

                for (const auto w : { 0.03, 0.2, 0.7, 2.0 })
                {
                    SCOPED_TRACE (w);
                    // A new engine for each frequency keeps the ringing of the previous sine out
                    // of the measurement.
                    Sk20Engine engine;
                    engine.configure (settings);
                    // At an amplitude of 0.001 the cubic term of tanh, x^3 / 3, is about 3e-7 of
                    // the signal, far below the 0.2 % allowed.
                    const auto measured = sk20MeasuredResponse (engine, w, 1.0e-3);
                    const auto expected = sk20LinearResponse (type, w, sk20ExpectedG (0.4, 1), 2.0 * resonance) * std::pow (10.0, 6.0 / 20.0);
                    // The difference is taken between complex numbers, so an error in phase fails
                    // as well as one in gain. The small constant keeps the bound meaningful where
                    // the expected response is close to 0.
                    EXPECT_NEAR (std::abs (measured - expected), 0.0, 2.0e-3 * std::abs (expected) + 1.0e-5);
                }
            }
}

TEST (Sk20EngineResponse, OversampledSmallSignalsFollowTheModelAtTheHigherRateBehindTheResamplers)
{
    for (const auto m : { 2, 4, 8 })
        for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
        {
            SCOPED_TRACE (testing::Message() << "m " << m << ", type " << type);
            // A resonance of 0.5 makes k = 1, the last argument passed to the model below.
            auto settings = sk20Settings (0.5f, 0.5f, m);
            settings.type = type;
            settings.driveDb = 0.0f;
            settings.postBoostDb = 0.0f;

            for (const auto w : { 0.05, 0.3, 0.8 })
            {
                SCOPED_TRACE (w);
                Sk20Engine engine;
                engine.configure (settings);
                // Only magnitudes are compared, because the resamplers add a delay that the model
                // does not contain.
                const auto measured = std::abs (sk20MeasuredResponse (engine, w, 1.0e-3));
                // The integrators run m times per input sample, so the sine advances by w / m per
                // step and g is divided by m as well. For w = 0.8 and m = 8 the model is read at
                // 0.1 radians per step.
                const auto expected = std::abs (sk20LinearResponse (type, w / m, sk20ExpectedG (0.5, m), 1.0));
                EXPECT_NEAR (measured, expected, 0.02 * expected + 1.0e-4);
            }
        }
}

TEST (Sk20EngineResponse, AtDcTheLowpassGainIsThePostBoostAloneAndTheOthersBlock)
{
    for (const auto m : { 1, 4 })
        for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
        {
            SCOPED_TRACE (testing::Message() << "m " << m << ", type " << type);
            auto settings = sk20Settings (0.6f, 0.3f, m);
            settings.type = type;
            // The drive takes 0.05 up to 0.79, yet it cannot change the final level. Once the
            // integrators rest, both saturations have an input of 0, and so s2 equals the driven
            // input. The post gain of 10^(-18 / 20) = 0.126 brings that back to 0.0998, which is
            // 0.05 with 6 dB of boost.
            settings.driveDb = 24.0f;   // deep into the saturation on the way
            settings.postBoostDb = 6.0f;
            Sk20Engine engine;
            engine.configure (settings);

            auto output = 0.0f;
            for (int n = 0; n < 4000; ++n)
                output = engine.process (0.05f);

            // The resamplers' gain at DC is 1 within 1 %.
            const auto expected = type == Sk20Settings::lowpass ? 0.05 * std::pow (10.0, 6.0 / 20.0) : 0.0;
            // Without oversampling no resampler is involved, so the bound is tight. For the
            // bandpass and highpass the expected value is 0 and only the constant part of the
            // bound remains.
            EXPECT_NEAR (output, expected, m == 1 ? 1.0e-5 : 0.01 * expected + 1.0e-5);
        }
}

TEST (Sk20EngineResponse, AtCutoffZeroTheIntegratorsHoldTheirState)
{
    for (const auto type : { Sk20Settings::lowpass, Sk20Settings::highpass })
    {
        SCOPED_TRACE (type);
        auto settings = sk20Settings (0.5f, 0.0f, 1);
        settings.type = type;
        Sk20Engine engine;
        engine.configure (settings);
        for (int n = 0; n < 2000; ++n)
            (void) engine.process (0.4f);

        // Inertia is off, so the integration gain is 0 from the very next sample and no glide
        // moves the states on the way.
        settings.cutoff = 0.0f;
        engine.configure (settings);
        // Plain auto makes a copy, so these values stay fixed while the engine goes on processing
        // noise.
        const auto held = engine.integrators();
        // A state of 0 would make the checks below pass without showing that anything was held.
        ASSERT_NE (held.p2, 0.0f);

        std::mt19937 noise (3);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        for (int n = 0; n < 200; ++n)
        {
            const auto x = sample (noise);
            const auto y = engine.process (x);
            const auto expected = type == Sk20Settings::lowpass ? held.p2 * engine.postGain()
                                                                : (x * engine.driveGain() + held.p2) * engine.postGain();
            EXPECT_EQ (y, expected) << n;
        }

        // Both states must come through 200 samples of noise without a change in value, so these
        // are exact comparisons and not near ones.
        EXPECT_EQ (engine.integrators().p1, held.p1);
        EXPECT_EQ (engine.integrators().p2, held.p2);
    }
}

TEST (Sk20EngineResponse, AFactorChangeClearsTheResamplersButNotTheIntegrators)
{
    Sk20Engine engine;
    engine.configure (sk20Settings (0.5f, 0.2f, 2));
    for (int n = 0; n < 2000; ++n)
        (void) engine.process (0.4f);
    // The state is taken before the last steady sample is processed, so the equality checked after
    // the new configuration also relies on the 2000 samples having brought the integrators to a
    // full stop.
    const auto before = engine.integrators();
    const auto steady = engine.process (0.4f);

    auto settings = sk20Settings (0.0f, 0.2f, 4);   // cutoff 0: the integrators hold
    engine.configure (settings);
    EXPECT_EQ (engine.integrators().p1, before.p1);
    EXPECT_EQ (engine.integrators().p2, before.p2);

    // The cleared decimator ring fills with the held output over its 16 steps: 4 input samples.
    std::vector<float> outputs;
    for (int n = 0; n < 6; ++n)
        outputs.push_back (engine.process (0.4f));
    // After one input sample only 4 of the 16 ring entries hold the held output and the rest are
    // still zeros, hence the small first value. By the sixth sample the ring has been filled
    // completely.
    EXPECT_LT (std::abs (outputs[0]), 0.1f * std::abs (steady));
    EXPECT_NEAR (outputs[5], steady, 0.01f * std::abs (steady));

    // With cutoff 0 the integrators cannot decay by themselves, so a silent output right after
    // this call shows that both they and the resamplers were emptied.
    engine.clearState();
    EXPECT_EQ (engine.integrators().p2, 0.0f);
    EXPECT_EQ (engine.process (0.0f), 0.0f);
}

//==============================================================================
// The solver as it would run without its guards: four plain Newton iterations.
struct Sk20UnguardedSolver
{
    // The tests fill these by position, so their order matters: the two states, the half gain h,
    // the feedback gain k, then the iteration count.
    float p1 = 0.0f, p2 = 0.0f, h = 0.0f, k = 0.0f;
    int iterations = 4;
    // Keeps the smallest |det| over the solver's whole life, so it starts far above any value it
    // is meant to record. A NaN determinant leaves it as it was, because the comparison inside
    // std::min is then false.
    double smallestDeterminant = 1.0e9;

    static float slope (float u) { const auto t = std::tanh (u); return 1.0f - t * t; }

    float step (float v)
    {
        const auto clip = [] (float u) { return std::max (-1.0f, std::min (1.0f, u)); };
        // The explicit half of the trapezoidal rule: previous states with the current input. Both
        // terms stay constant through the iterations.
        const auto before1 = std::tanh (v - p1 - clip (k * p2));
        const auto before2 = std::tanh (p1 - p2 + clip (k * p2));
        // The previous state is the first guess, so a solver whose steps are all rejected ends
        // where it began.
        auto s1 = p1, s2 = p2;

        for (int i = 0; i < iterations; ++i)
        {
            const auto q = k * s2;
            const auto clipSlope = std::abs (q) <= 1.0f ? 1.0f : 0.0f;
            const auto u1 = v - s1 - clip (q), u2 = s1 - s2 + clip (q);
            // The residuals are 0 when s1 and s2 satisfy the implicit step. The Newton loop moves
            // both states together because each equation contains the other state.
            const auto r1 = s1 - p1 - h * (std::tanh (u1) + before1);
            const auto r2 = s2 - p2 - h * (std::tanh (u2) + before2);
            const auto a = h * slope (u1), b = h * slope (u2);
            // The derivatives of r1 and r2 by s1 and s2. The feedback enters u1 with a minus and
            // u2 with a plus, so k lowers j22: with k = 2 inside the clipper's linear range j22 is
            // 1 - b, which reaches 0 when b is 1.
            const auto j11 = 1.0f + a, j12 = a * k * clipSlope, j21 = -b, j22 = 1.0f + b * (1.0f - k * clipSlope);
            const auto det = j11 * j22 - j12 * j21;
            smallestDeterminant = std::min (smallestDeterminant, static_cast<double> (std::abs (det)));
            // The 2 by 2 system is solved by its explicit inverse. Dividing by det without looking
            // at its size is what sets this solver apart from the engine's.
            const auto next1 = s1 - (j22 * r1 - j12 * r2) / det;
            const auto next2 = s2 - (j11 * r2 - j21 * r1) / det;
            s1 = next1;
            s2 = next2;
        }

        p1 = s1;
        p2 = s2;
        return s2;
    }
};

TEST (Sk20EngineStability, ASingularNewtonStepKeepsTheIterate)
{
    // Lowpass, tanh, hard clip, k = 2, h = 1.5: from (p1, 0) with a saturating input, a = 0 and
    // det = 1 - h tanh'(p1), which is 0 at tanh (p1) = sqrt (1 - 1/h). Find the float p1 nearest
    // to it.
    Sk20StepCoefficients coefficients;
    // With s2 = 0 the clipper is in its linear range, so det is 1 + b (1 - 2) = 1 - b. For h = 1.5
    // it vanishes at tanh (p1) = sqrt (1 / 3) = 0.577, that is at p1 of about 0.658.
    coefficients.h = 1.5f;
    coefficients.k = 2.0f;
    const auto determinant = [&] (float p1) { return 1.0f - coefficients.h * Sk20UnguardedSolver::slope (p1); };

    auto p1 = static_cast<float> (std::atanh (std::sqrt (1.0 - 1.0 / coefficients.h)));
    // The search starts one float below the rounded root and walks upwards through 64 neighbours,
    // keeping the one with the smallest determinant. The counter is a float because one auto
    // declaration can hold only one type.
    for (auto candidate = std::nextafter (p1, 0.0f), n = 0.0f; n < 64.0f; ++n, candidate = std::nextafter (candidate, 2.0f))
        if (std::abs (determinant (candidate)) < std::abs (determinant (p1)))
            p1 = candidate;
    // A precondition of the test: if no float came this close to the root, the plain step below
    // would not be thrown far enough to show anything.
    ASSERT_LT (std::abs (determinant (p1)), 1.0e-6f);

    // A plain Newton step from there divides by that determinant and lands far away.
    Sk20UnguardedSolver unguarded { p1, 0.0f, coefficients.h, coefficients.k, 1 };
    (void) unguarded.step (50.0f);
    // Dividing by a determinant of exactly 0 gives a value that is not finite, and by a tiny one a
    // huge value. Which of them happens depends on the float found, so both count.
    EXPECT_TRUE (! std::isfinite (unguarded.p2) || std::abs (unguarded.p2) > 1.0e4f) << unguarded.p2;

    Sk20Integrators integrators { p1, 0.0f };
    (void) integrators.step (50.0f, coefficients);
    // The first guess is the old state and the step from it is refused, so later iterations meet
    // the same singular point and the state comes out unchanged to the last bit.
    EXPECT_EQ (integrators.p1, p1);
    EXPECT_EQ (integrators.p2, 0.0f);
}

TEST (Sk20EngineStability, WhereTheUnguardedSolverJumpsTheEngineStaysBounded)
{
    // Full cutoff and resonance without oversampling: the determinant passes close to 0.
    auto settings = sk20Settings (1.0f, 1.0f, 1);
    Sk20Engine engine;
    engine.configure (settings);
    // It takes its gains from the engine, h of about pi and k = 2, so both solvers run the same
    // filter and differ in the way they solve it. The iteration count stays at its default of 4.
    Sk20UnguardedSolver unguarded { 0.0f, 0.0f, engine.halfGain(), engine.feedbackGain() };

    std::mt19937 noise (1);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    auto unguardedPeak = 0.0f, enginePeak = 0.0f;

    for (int n = 0; n < 20000; ++n)
    {
        // Blocks of 2000 samples alternate, a sine in the even ones and noise in the odd ones.
        const auto x = (n / 2000) % 2 != 0 ? sample (noise) : std::sin (0.05f * static_cast<float> (n));
        const auto y = engine.process (x);
        ASSERT_TRUE (std::isfinite (y)) << n;
        enginePeak = std::max (enginePeak, std::abs (y));

        // The bare solver has no gain stages, so the engine's drive and post gain are applied
        // around it to make the two peaks comparable.
        const auto reference = unguarded.step (x * engine.driveGain()) * engine.postGain();
        // A state that is not finite would stay so for the rest of the run. Such samples are left
        // out of the peak and the solver starts again from 0, so it can go on meeting small
        // determinants.
        if (std::isfinite (reference))
            unguardedPeak = std::max (unguardedPeak, std::abs (reference));
        else
            unguarded.p1 = unguarded.p2 = 0.0f;
    }

    // These two checks prove that the signal does reach the dangerous region. Without them the
    // bound on the engine's peak could pass on an input that was simply harmless.
    EXPECT_LT (unguarded.smallestDeterminant, 1.0e-3);
    EXPECT_GT (unguardedPeak, 100.0f);
    EXPECT_LT (enginePeak, 5.0f);
}

TEST (Sk20EngineStability, EveryModeCutoffResonanceAndFactorStaysFiniteAndBoundedOnNoiseAndFullScaleSines)
{
    // One generator serves the whole sweep, so each combination hears a different stretch of
    // noise, and a failing one can be reproduced exactly only by running the loops from the start.
    std::mt19937 noise (11);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (int m = 1; m <= 8; ++m)
        for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
            for (const auto saturation : { Sk20Settings::tanhSaturation, Sk20Settings::atanSaturation })
                for (const auto clipper : { Sk20Settings::hardClipper, Sk20Settings::softClipper })
                    for (const auto cutoff : { 0.0f, 0.5f, 0.9f, 1.0f })
                        for (const auto resonance : { 0.0f, 0.9f, 1.0f })
                            for (const auto driveDb : { -6.0f, 24.0f })
                            {
                                auto settings = sk20Settings (cutoff, resonance, m);
                                settings.type = type;
                                settings.saturation = saturation;
                                settings.clipper = clipper;
                                settings.driveDb = driveDb;
                                Sk20Engine engine;
                                engine.configure (settings);
                                auto peak = 0.0f;

                                // A full-scale sine near a third of the rate, then noise.
                                for (int n = 0; n < 300; ++n)
                                {
                                    const auto x = n < 150 ? std::sin (2.1f * static_cast<float> (n)) : sample (noise);
                                    const auto y = engine.process (x);
                                    // std::max (peak, NaN) would return the old peak and hide the
                                    // failure. Turning such a sample into infinity makes it stick,
                                    // since later finite samples cannot lower it, and the bound
                                    // below then fails.
                                    peak = std::isfinite (y) ? std::max (peak, std::abs (y)) : std::numeric_limits<float>::infinity();
                                }

                                ASSERT_LT (peak, 32.0f) << "m " << m << ", type " << type << ", saturation " << saturation
                                                        << ", clipper " << clipper << ", cutoff " << cutoff << ", resonance "
                                                        << resonance << ", drive " << driveDb;
                                ASSERT_TRUE (std::isfinite (engine.integrators().p1) && std::isfinite (engine.integrators().p2));
                            }
}

// The solver skips what cannot change its result (the first iteration's saturations, the
// iterations after a fixed point): over every mode and a spread of settings and signals, loud ones
// that drive it to the box's edges and the singular Jacobian included, it must give the plain
// four-iteration form's samples and state to the bit.
TEST (Sk20EngineSolver, EqualsThePlainFourIterationFormBitForBit)
{
    std::mt19937 noise (5);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
        for (const auto saturation : { Sk20Settings::tanhSaturation, Sk20Settings::atanSaturation })
            for (const auto clipper : { Sk20Settings::hardClipper, Sk20Settings::softClipper })
                for (const auto h : { 0.0f, 0.01f, 0.2f, 0.7f, 1.5f, 3.5f })
                    for (const auto k : { 0.0f, 1.1f, 2.0f })
                        for (const auto amplitude : { 0.001f, 1.0f, 60.0f })
                        {
                            Sk20StepCoefficients coefficients { h, k, type, saturation, clipper };
                            // Each solver carries its own state through the 400 samples, so a
                            // difference of one bit is fed back into later samples and not
                            // corrected.
                            Sk20Integrators fast, plain;

                            for (int n = 0; n < 400; ++n)
                            {
                                // The sample is drawn once and given to both forms, since a second
                                // draw from the generator would feed them different noise.
                                const auto v = amplitude * (n < 200 ? std::sin (0.3f * static_cast<float> (n)) : sample (noise));
                                const auto expected = plain.referenceStep (v, coefficients);
                                const auto actual = fast.step (v, coefficients);
                                // Comparing bits also tells 0 from -0 and lets two identical NaNs
                                // pass as equal, neither of which == would do.
                                ASSERT_EQ (std::bit_cast<std::uint32_t> (actual), std::bit_cast<std::uint32_t> (expected))
                                    << "type " << type << ", saturation " << saturation << ", clipper " << clipper << ", h " << h
                                    << ", k " << k << ", amplitude " << amplitude << ", sample " << n;
                                ASSERT_EQ (std::bit_cast<std::uint32_t> (fast.p1), std::bit_cast<std::uint32_t> (plain.p1));
                            }
                        }
}

// The solver's tanh is within an ulp of the exact value, where the C library's is within two:
// short of self-oscillation (k below 2) and where four iterations converge (h up to 1.5, every
// factor from 2 up and most of the range without oversampling), the samples stay within a
// millionth of the run's peak of what the library's tanh gives. At k = 2 the filter rings
// without decay and at h near pi the four iterations do not converge, so there any difference in
// the last place, the library's own from one build to the next included, moves the samples more.
TEST (Sk20EngineSolver, StaysWithinAMillionthOfTheLibraryTanhForm)
{
    std::mt19937 noise (7);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
        for (const auto clipper : { Sk20Settings::hardClipper, Sk20Settings::softClipper })
            for (const auto h : { 0.01f, 0.2f, 0.7f, 1.5f })
                for (const auto k : { 0.0f, 1.1f, 1.6f })
                    for (const auto amplitude : { 0.001f, 1.0f, 60.0f })
                    {
                        // The saturation is fixed to tanh because the reference's library option
                        // replaces only that function.
                        Sk20StepCoefficients coefficients { h, k, type, Sk20Settings::tanhSaturation, clipper };
                        // The two states are not brought back together during the 4000 samples, so
                        // the bound covers the difference that has built up through the feedback
                        // and not just that of one step.
                        Sk20Integrators fast, library;
                        std::vector<float> expected, actual;

                        for (int n = 0; n < 4000; ++n)
                        {
                            const auto v = amplitude * (n < 2000 ? std::sin (0.3f * static_cast<float> (n)) : sample (noise));
                            expected.push_back (library.referenceStep (v, coefficients, Sk20ReferenceTanh::library));
                            actual.push_back (fast.step (v, coefficients));
                        }

                        // Starting the peak at 1 gives quiet runs an absolute bound: at amplitude
                        // 0.001 the limit is 1e-6, not a millionth of a thousandth, which would be
                        // finer than the rounding allows. Louder runs scale it with their own
                        // peak.
                        auto peak = 1.0f, worst = 0.0f;
                        for (std::size_t n = 0; n < expected.size(); ++n)
                        {
                            peak = std::max (peak, std::abs (expected[n]));
                            worst = std::max (worst, std::abs (actual[n] - expected[n]));
                        }
                        EXPECT_LE (worst, 1.0e-6f * peak) << "type " << type << ", clipper " << clipper << ", h " << h
                                                          << ", k " << k << ", amplitude " << amplitude;
                    }
}

TEST (Sk20EngineStability, NonFiniteAndHugeInputsLeaveTheStateFinite)
{
    for (const auto type : { Sk20Settings::lowpass, Sk20Settings::bandpass, Sk20Settings::highpass })
        for (const auto m : { 1, 3 })
        {
            SCOPED_TRACE (testing::Message() << "type " << type << ", m " << m);
            auto settings = sk20Settings (0.8f, 1.0f, m);
            settings.type = type;
            settings.clipper = Sk20Settings::softClipper;
            // This drive multiplies by 15.85, so the inputs of 3e38, finite in themselves,
            // overflow a float once they are driven.
            settings.driveDb = 24.0f;
            Sk20Engine engine;
            engine.configure (settings);

            // The inputs run in this order through one engine, so the ordinary 0.5 at the end
            // checks that it still works after the NaN, the infinity and the huge values. Forty
            // samples of each give the resamplers at m = 3 time to fill with them.
            for (const auto x : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0e38f, 3.0e38f, 0.5f })
                for (int n = 0; n < 40; ++n)
                {
                    ASSERT_TRUE (std::isfinite (engine.process (x))) << x;
                    ASSERT_TRUE (std::isfinite (engine.integrators().p1) && std::isfinite (engine.integrators().p2)) << x;
                }
        }
}

} // namespace
