// The coefficient designs of the biquad family against the textbook formulas evaluated in double
// precision, and the corner, level and multiplier rules that the modules add to them.

#include "processors/filters/BiquadDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// Everything expected below is computed in double, while the designs under test return floats, so
// an error here stays far smaller than the tolerances.
constexpr double pi = std::numbers::pi;

struct Reference
{
    // Terms are kept before division by a0, so each formula can be written in its usual form;
    // expectCoefficients does the division.
    double b0, b1, b2, a0, a1, a2;
};

// BiquadCoefficients holds five terms of a section whose leading denominator term is 1, so each
// reference term is divided by a0 before comparing. The tolerance is absolute, not relative.
void expectCoefficients (const BiquadCoefficients& actual, const Reference& r, double tolerance = 4.0e-6)
{
    EXPECT_NEAR (actual.b0, r.b0 / r.a0, tolerance);
    EXPECT_NEAR (actual.b1, r.b1 / r.a0, tolerance);
    EXPECT_NEAR (actual.b2, r.b2 / r.a0, tolerance);
    EXPECT_NEAR (actual.a1, r.a1 / r.a0, tolerance);
    EXPECT_NEAR (actual.a2, r.a2 / r.a0, tolerance);
}

// Types 0 to 3 are lowpass, bandpass, highpass and notch. They share one denominator and differ
// only in their zeros: the lowpass has both at half the rate, the highpass both at 0 Hz, the
// bandpass one at each, and the notch has a pair on the unit circle at w.
Reference resonantReference (int type, double frequencyHz, double q, double rateHz)
{
    const auto w = 2.0 * pi * frequencyHz / rateHz;
    const auto k = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha, a1 = -2.0 * k, a2 = 1.0 - alpha;

    switch (type)
    {
        case 0: return { (1 - k) / 2, 1 - k, (1 - k) / 2, a0, a1, a2 };
        case 1: return { alpha, 0, -alpha, a0, a1, a2 };
        case 2: return { (1 + k) / 2, -(1 + k), (1 + k) / 2, a0, a1, a2 };
        default: return { 1, -2 * k, 1, a0, a1, a2 };
    }
}

// The shelf of amplitude a at w with separate slope terms for numerator and denominator.
Reference shelfReference (bool high, double a, double w, double beta, double numeratorBeta)
{
    // With numeratorBeta equal to beta this is the ordinary shelf. In both branches beta cancels
    // out of the gain at 0 Hz and at half the rate: the low shelf gives a * a at 0 Hz and 1 at the
    // top, the high shelf the reverse. Since a is 10^(dB/40), a * a is the full level, and a
    // different numerator slope changes only the transition.
    const auto c = std::cos (w);
    if (high)
        return { a * ((a + 1) + (a - 1) * c + numeratorBeta), -2 * a * ((a - 1) + (a + 1) * c),
                 a * ((a + 1) + (a - 1) * c - numeratorBeta), (a + 1) - (a - 1) * c + beta, 2 * ((a - 1) - (a + 1) * c),
                 (a + 1) - (a - 1) * c - beta };
    return { a * ((a + 1) - (a - 1) * c + numeratorBeta), 2 * a * ((a - 1) - (a + 1) * c),
             a * ((a + 1) - (a - 1) * c - numeratorBeta), (a + 1) + (a - 1) * c + beta, -2 * ((a - 1) + (a + 1) * c),
             (a + 1) + (a - 1) * c - beta };
}

//==============================================================================
TEST (ResonantDesign, MatchesTheCookbookSectionsForEveryType)
{
    struct Case
    {
        int type;
        float cutoffHz, q, rateHz;
        // The frequency the section must really be designed at, which differs from cutoffHz once
        // the clamp acts.
        double designedHz;
    };

    // 20000 Hz appears at two rates to bracket the upper limit: 0.49 x 44100 is 21609 Hz, so the
    // cutoff stands, but 0.49 x 32000 is 15680 Hz, which replaces it.
    const Case cases[] = {
        { 0, 1000.0f, 0.70710677f, 48000.0f, 1000.0 },
        { 1, 2500.0f, 4.0f, 44100.0f, 2500.0 },
        { 2, 120.0f, 0.5f, 96000.0f, 120.0 },
        { 3, 6000.0f, 10.0f, 48000.0f, 6000.0 },
        { 0, 20000.0f, 0.5f, 44100.0f, 20000.0 },
        { 0, 20000.0f, 0.5f, 32000.0f, 15680.0 },   // at most 0.49 x the rate
        { 2, 0.0f, 2.0f, 48000.0f, 1.0 },           // at least 1 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " at " << c.cutoffHz << " Hz, Q " << c.q << ", " << c.rateHz);
        expectCoefficients (designResonantSection (c.type, c.cutoffHz, c.q, c.rateHz),
                            resonantReference (c.type, c.designedHz, c.q, c.rateHz));
    }

    // Types just outside 0 to 3, on either side, must give an exact pass-through rather than the
    // nearest valid type.
    EXPECT_EQ (designResonantSection (4, 1000.0f, 1.0f, 48000.0f), BiquadCoefficients::identity());
    EXPECT_EQ (designResonantSection (-1, 1000.0f, 1.0f, 48000.0f), BiquadCoefficients::identity());
}

//==============================================================================
TEST (ToneDesign, LowShelfCornersMoveWithTheCut)
{
    struct Case
    {
        float levelDb, frequencyHz, expectedHz;
    };

    // A cut moves the corner to (0.39456266 f + 3.4665816) x m, where m is 2 + level / 15 and does
    // not fall below 1. At 250 Hz that is 102.1 Hz at -15 dB, 153.2 Hz at -7.5 dB and 204.2 Hz
    // just below 0 dB, so the corner jumps to 250 Hz when the level reaches 0. The 5 to 2000 Hz
    // limits apply after this: -20 dB at 0 Hz gives 3.47 Hz, raised to 5.
    const Case cases[] = {
        { -20.0f, 250.0f, 0.39456266f * 250.0f + 3.4665816f },           // 102.1 Hz: full depth below -15 dB
        { -15.0f, 250.0f, 0.39456266f * 250.0f + 3.4665816f },           // m = 2 - 1 = 1
        { -7.5f, 250.0f, (0.39456266f * 250.0f + 3.4665816f) * 1.5f },   // m = 1.5
        { -0.00001f, 250.0f, (0.39456266f * 250.0f + 3.4665816f) * 2.0f },
        { 6.0f, 250.0f, 250.0f },                                         // boosts keep the corner
        { 0.0f, 250.0f, 250.0f },
        { 6.0f, 20000.0f, 2000.0f },                                      // at most 2000 Hz
        { 6.0f, 0.0f, 5.0f },                                             // at least 5 Hz
        { -20.0f, 0.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.levelDb << " dB at " << c.frequencyHz << " Hz");
        EXPECT_NEAR (toneLowShelfCornerHz (c.levelDb, c.frequencyHz), c.expectedHz, 1.0e-4f * c.expectedHz);
    }

    // A plain number checks the result without repeating the constants used in the table.
    EXPECT_NEAR (toneLowShelfCornerHz (-20.0f, 250.0f), 102.1, 0.01);
}

// The corner comes from toneLowShelfCornerHz itself, which the previous test pins, so a failure
// here points at the shelf formula.
TEST (ToneDesign, LowShelfIsTheSlopeHalfShelfAtItsCorner)
{
    for (const auto levelDb : { -20.0f, -7.5f, 6.0f, 20.0f })
    {
        SCOPED_TRACE (levelDb);
        const auto rate = 48000.0;
        const auto corner = static_cast<double> (toneLowShelfCornerHz (levelDb, 250.0f));
        const auto a = std::pow (10.0, levelDb / 40.0), w = 2.0 * pi * corner / rate;
        // The general slope term is (a + 1/a)(1/S - 1) + 2; with S = 0.5 the bracket is 1, which
        // leaves a + 1/a + 2.
        const auto alpha = std::sin (w) / 2.0 * std::sqrt (a + 1.0 / a + 2.0);
        const auto beta = 2.0 * std::sqrt (a) * alpha;
        expectCoefficients (designToneLowShelf (levelDb, 250.0f, 48000.0f), shelfReference (false, a, w, beta, beta));
    }

    // Levels this close to zero, of either sign, must skip the shelf formula and give the exact
    // identity.
    EXPECT_EQ (designToneLowShelf (0.00009f, 250.0f, 48000.0f), BiquadCoefficients::identity());
    EXPECT_EQ (designToneLowShelf (-0.00009f, 250.0f, 48000.0f), BiquadCoefficients::identity());
}

// Mode 0 is no shelf, 1 a cut and 2 a boost. A boost below 15 dB is eased by 0.965 + 0.035 x level
// / 15, which reaches 1 at 15 dB and so joins the uneased range without a step.
TEST (ToneDesign, HighShelfModesCornersAndEasedBoosts)
{
    struct Case
    {
        float levelDb, frequencyHz, rateHz;
        int mode;
        float cornerHz, effectiveDb;
    };

    // The cut at 20000 Hz would have its corner at 9394 Hz, above the 7840 Hz allowed at a rate of
    // 16000. The boost at 10 Hz is first raised to 20 Hz and then scaled, so its corner is 8.8 Hz.
    const Case cases[] = {
        { 0.0f, 5000.0f, 48000.0f, 0, 0.0f, 0.0f },
        { 0.00009f, 5000.0f, 48000.0f, 0, 0.0f, 0.0f },
        { -6.0f, 5000.0f, 48000.0f, 1, 0.45f * 5000.0f + 394.38776f, -6.0f },
        { -6.0f, 20000.0f, 16000.0f, 1, 7840.0f, -6.0f },           // at most 0.49 x the rate
        { 20.0f, 5000.0f, 48000.0f, 2, 0.44f * 5000.0f, 20.0f },    // no easing above 15 dB
        { 7.5f, 5000.0f, 48000.0f, 2, 2200.0f, 7.36875f },          // 7.5 x (0.965 + 0.0175)
        { 6.0f, 10.0f, 48000.0f, 2, 0.44f * 20.0f, 6.0f * (0.965f + 0.035f * 6.0f / 15.0f) },   // freq at least 20 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.levelDb << " dB at " << c.frequencyHz << " Hz");
        const auto shelf = designToneHighShelf (c.levelDb, c.frequencyHz, c.rateHz);
        EXPECT_EQ (shelf.mode, c.mode);

        if (c.mode == 0)
        {
            EXPECT_EQ (shelf.coefficients, BiquadCoefficients::identity());
            // The zero corner and level in the mode 0 rows are placeholders and are not compared.
            continue;
        }

        EXPECT_FLOAT_EQ (shelf.cornerHz, c.cornerHz);
        EXPECT_FLOAT_EQ (shelf.effectiveLevelDb, c.effectiveDb);

        // The shelf is built from the eased level, not the requested one: 7.5 dB uses 7.36875 dB.
        const auto a = std::pow (10.0, shelf.effectiveLevelDb / 40.0), w = 2.0 * pi * shelf.cornerHz / c.rateHz;
        // Cuts use slope 0.5, for which the bracket is 1, and boosts the steeper 0.65.
        const auto slopeTerm = c.mode == 1 ? a + 1.0 / a + 2.0 : (a + 1.0 / a) * (1.0 / 0.65 - 1.0) + 2.0;
        const auto beta = 2.0 * std::sqrt (a) * std::sin (w) / 2.0 * std::sqrt (slopeTerm);
        expectCoefficients (shelf.coefficients, shelfReference (true, a, w, beta, beta));
    }
}

//==============================================================================
TEST (EqualizerDesign, MusicalMultipliersMoveCutsOutAndBoostsIn)
{
    struct Case
    {
        bool high;
        EqualizerCurveMode mode;
        float gainDb, corner, slope;
    };

    // In musical mode a low cut moves its corner down and a low boost up, by a quarter octave; the
    // high shelf mirrors this. The slope factor depends on the sign of the gain alone.
    const Case cases[] = {
        { false, EqualizerCurveMode::normal, -6.0f, 1.0f, 1.0f },
        { true, EqualizerCurveMode::normal, 6.0f, 1.0f, 1.0f },
        { false, EqualizerCurveMode::musical, -6.0f, 0.8408964f, 1.4142135f },
        { false, EqualizerCurveMode::musical, 6.0f, 1.1892071f, 0.70710677f },
        { true, EqualizerCurveMode::musical, -6.0f, 1.1892071f, 1.4142135f },
        { true, EqualizerCurveMode::musical, 6.0f, 0.8408964f, 0.70710677f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.high ? "high" : "low") << " mode " << static_cast<int> (c.mode) << " " << c.gainDb);
        const auto m = equalizerShelfMultipliers (c.high, c.mode, c.gainDb);
        // Exact equality holds the multipliers to these very floats; the two checks after the loop
        // tie them to 2 to the power of -0.25 and 0.25.
        EXPECT_EQ (m.corner, c.corner);
        EXPECT_EQ (m.slope, c.slope);
    }

    EXPECT_FLOAT_EQ (0.8408964f, static_cast<float> (std::pow (2.0, -0.25)));
    EXPECT_FLOAT_EQ (1.1892071f, static_cast<float> (std::pow (2.0, 0.25)));
}

TEST (EqualizerDesign, ShelvesMoveTheirCornerInThePrewarpedDomainAndScaleOnlyTheNumeratorSlope)
{
    struct Case
    {
        bool high;
        float gainDb, frequencyHz, q, rateHz, cornerMultiplier, slopeMultiplier;
    };

    const Case cases[] = {
        { false, -6.0f, 1000.0f, 1.0f, 48000.0f, 1.0f, 1.0f },
        { false, 9.0f, 200.0f, 0.7f, 44100.0f, 1.1892071f, 0.70710677f },
        { true, -12.0f, 8000.0f, 2.0f, 48000.0f, 1.1892071f, 1.4142135f },
        { true, 18.0f, 19000.0f, 0.5f, 44100.0f, 0.8408964f, 0.70710677f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.high ? "high" : "low") << " " << c.gainDb << " dB at " << c.frequencyHz);
        const double rate = c.rateHz;
        const auto f0 = std::min (0.49 * rate, std::max (1.0, static_cast<double> (c.frequencyHz)));
        // The multiplier acts on tan(pi f / rate), not on the frequency. 19000 Hz at 44100 with
        // 0.8408964 becomes about 18446 Hz, where plain scaling would give 15977 Hz.
        auto f1 = std::atan (std::tan (pi * f0 / rate) * c.cornerMultiplier) * rate / pi;
        f1 = std::min (0.49 * rate, std::max (1.0, std::min (0.499 * rate, f1)));
        const auto a = std::pow (10.0, c.gainDb / 40.0), w = 2.0 * pi * f1 / rate;
        // Here the slope comes from Q. Only the numerator's copy is scaled below, so the poles do
        // not depend on slopeMultiplier.
        const auto beta = 2.0 * std::sqrt (a) * std::sin (w) / (2.0 * c.q);
        expectCoefficients (computeShelfCoefficients (c.high, c.gainDb, c.frequencyHz, c.q, c.rateHz, c.cornerMultiplier,
                                                      c.slopeMultiplier),
                            shelfReference (c.high, a, w, beta, c.slopeMultiplier * beta), 2.0e-5);
    }
}

TEST (EqualizerDesign, PeakNarrowsWithItsGainInMusicalMode)
{
    for (const auto mode : { 0, 1 })
        for (const auto gainDb : { -12.0f, 6.0f })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " " << gainDb << " dB");
            const auto a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * 2000.0 / 48000.0;
            auto alpha = std::sin (w) / (2.0 * 3.0);
            // Scaling alpha by a acts like a Q of 3 / a: about 5.99 at -12 dB and 2.12 at 6 dB. It
            // also cancels the a in alpha / a, so the poles no longer depend on the gain.
            if (mode == 1)
                alpha *= a;
            expectCoefficients (designEqualizerBand (1, mode, 2000.0f, 3.0f, gainDb, 48000.0f),
                                { 1 + alpha * a, -2 * std::cos (w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos (w), 1 - alpha / a });
        }
}

TEST (EqualizerDesign, NoGainIsTheIdentityForEveryTypeAndMode)
{
    // -0.000001 dB still counts as no gain, while 0.00001 dB, checked after the loops, must
    // already give a real section.
    for (const auto type : { 0, 1, 2 })
        for (const auto mode : { 0, 1 })
            for (const auto gainDb : { 0.0f, 0.0000005f, -0.000001f })
                EXPECT_EQ (designEqualizerBand (type, mode, 1000.0f, 1.0f, gainDb, 48000.0f), BiquadCoefficients::identity())
                    << type << " " << mode << " " << gainDb;

    // An unknown type is the identity even with 6 dB of gain.
    EXPECT_EQ (designEqualizerBand (3, 0, 1000.0f, 1.0f, 6.0f, 48000.0f), BiquadCoefficients::identity());
    EXPECT_NE (designEqualizerBand (1, 0, 1000.0f, 1.0f, 0.00001f, 48000.0f), BiquadCoefficients::identity());
}

} // namespace
