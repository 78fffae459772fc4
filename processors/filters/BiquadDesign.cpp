/*
 * Turns cutoff, level, Q and gain settings into second-order coefficients divided through by a0,
 * ready for a `BiquadSection`. Each design limits its corner to 0.49 of the sample rate, converts
 * it to an angular frequency, derives a bandwidth term from Q or slope and fills in the standard
 * audio-EQ formulas. The tone shelves and the equaliser shelves meet in `shelf`; they differ in
 * how the corner moves with the gain and in how the slope term is found. Gains inside a small dead
 * band skip the arithmetic and give the identity, so a flat setting passes the signal unchanged.
 */
#include "processors/filters/BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include "processors/utility/DspMath.h"

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float highestCornerOfRate = 0.49f;   // designs stay below the Nyquist frequency

    // Tone corner rules (Hz and dB).
    constexpr float toneLowCutSlope = 0.39456266f;
    constexpr float toneLowCutOffsetHz = 3.4665816f;
    // Also the level at which the easing of high boosts ends, so a change here moves
    // `designToneHighShelf` as well as the low cut.
    constexpr float toneLowCutFullDepthDb = 15.0f;
    constexpr float toneLowestCornerHz = 5.0f;
    constexpr float toneHighestLowCornerHz = 2000.0f;
    constexpr float toneHighCutSlope = 0.45f;
    constexpr float toneHighCutOffsetHz = 394.38776f;
    constexpr float toneHighBoostSlope = 0.44f;
    constexpr float toneLevelDeadBandDb = 0.0001f;
    constexpr float toneBoostSlopeFactor = 0.53846157f;   // (1/S - 1) with S = 0.65

    // Musical shelf multipliers: 2^-0.25, 2^0.25, sqrt 2, 1/sqrt 2.
    constexpr float quarterOctaveDown = 0.8408964f;
    constexpr float quarterOctaveUp = 1.1892071f;
    constexpr float steeperSlope = 1.4142135f;
    constexpr float gentlerSlope = 0.70710677f;

    constexpr float equalizerDeadBandDb = 0.000001f;
    // Floor for Q as well as for the two shelf multipliers: it keeps the divisions by Q finite
    // when Q is zero or negative.
    constexpr float smallestMultiplier = 0.001f;

    [[nodiscard]] BiquadCoefficients normalised (float b0, float b1, float b2, float a0, float a1, float a2) noexcept
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    // Divides by 40, not 20, because A is the square root of the linear gain and the shelf and
    // peak formulas apply it twice: +6 dB gives A = 1.4125, and A squared is 1.995.
    [[nodiscard]] float shelfGain (float gainDb) noexcept { return std::pow (10.0f, gainDb / 40.0f); }

    // The shelf of amplitude A at angular frequency w; `beta` is 2 sqrt(A) alpha of the
    // denominator, `numeratorBeta` the one of the numerator.
    [[nodiscard]] BiquadCoefficients shelf (bool highShelf, float a, float w, float beta, float numeratorBeta) noexcept
    {
        const auto cosW = std::cos (w);

        // The high shelf is the low shelf mirrored about a quarter of the sample rate: `cosW`
        // changes sign throughout, and so do the two middle coefficients. An edit to one branch
        // needs its mirror image in the other.
        if (highShelf)
            return normalised (a * ((a + 1.0f) + (a - 1.0f) * cosW + numeratorBeta),
                               -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cosW),
                               a * ((a + 1.0f) + (a - 1.0f) * cosW - numeratorBeta),
                               (a + 1.0f) - (a - 1.0f) * cosW + beta,
                               2.0f * ((a - 1.0f) - (a + 1.0f) * cosW),
                               (a + 1.0f) - (a - 1.0f) * cosW - beta);

        return normalised (a * ((a + 1.0f) - (a - 1.0f) * cosW + numeratorBeta),
                           2.0f * a * ((a - 1.0f) - (a + 1.0f) * cosW),
                           a * ((a + 1.0f) - (a - 1.0f) * cosW - numeratorBeta),
                           (a + 1.0f) + (a - 1.0f) * cosW + beta,
                           -2.0f * ((a - 1.0f) + (a + 1.0f) * cosW),
                           (a + 1.0f) + (a - 1.0f) * cosW - beta);
    }

    // A tone shelf: the slope is given by sqrt((A + 1/A) x slopeFactor + 2).
    [[nodiscard]] BiquadCoefficients toneShelf (bool highShelf, float levelDb, float cornerHz, float sampleRateHz,
                                                float slopeFactor) noexcept
    {
        const auto a = shelfGain (levelDb);
        const auto w = twoPi * cornerHz / sampleRateHz;
        // `slopeFactor` stands for 1/S - 1, so a factor of 1 means S = 0.5. At A = 1 the root is
        // then sqrt(2 + 2) = 2 and alpha is simply sin(w).
        const auto alpha = std::sin (w) / 2.0f * std::sqrt ((a + 1.0f / a) * slopeFactor + 2.0f);
        const auto beta = 2.0f * std::sqrt (a) * alpha;
        return shelf (highShelf, a, w, beta, beta);
    }
} // namespace

//==============================================================================
BiquadCoefficients designResonantSection (std::int32_t type, float cutoffHz, float q, float sampleRateHz) noexcept
{
    // The argument order matters: a NaN cutoff fails the comparison inside `std::max` and leaves 1
    // Hz. The upper limit is applied last, so it wins even where 0.49 of the rate is below 1 Hz;
    // at 48 kHz it is 23520 Hz.
    const auto f = std::min (std::max (1.0f, cutoffHz), highestCornerOfRate * sampleRateHz);
    const auto w = twoPi * f / sampleRateHz;
    const auto s = std::sin (w);
    const auto k = std::cos (w);
    const auto alpha = s / (2.0f * q);
    const auto a0 = 1.0f + alpha, a1 = -2.0f * k, a2 = 1.0f - alpha;

    // The four types share one denominator and so the same poles; only the numerator, which places
    // the zeros, depends on the type.
    switch (static_cast<ResonantFilterType> (type))
    {
        case ResonantFilterType::lowpass:
            return normalised ((1.0f - k) / 2.0f, 1.0f - k, (1.0f - k) / 2.0f, a0, a1, a2);
        case ResonantFilterType::bandpass:
            return normalised (alpha, 0.0f, -alpha, a0, a1, a2);
        case ResonantFilterType::highpass:
            return normalised ((1.0f + k) / 2.0f, -(1.0f + k), (1.0f + k) / 2.0f, a0, a1, a2);
        case ResonantFilterType::notch:
            return normalised (1.0f, -2.0f * k, 1.0f, a0, a1, a2);
        default:
            return BiquadCoefficients::identity();
    }
}

//==============================================================================
float toneLowShelfCornerHz (float levelDb, float frequencyHz) noexcept
{
    auto f = frequencyHz;

    if (! (levelDb >= 0.0f))
    {
        // For -6 dB at 100 Hz the multiplier is 2 - 0.4 = 1.6 and the corner (39.46 + 3.47) x 1.6
        // = 68.7 Hz. Both arms give 1 at -15 dB, so the corner does not jump there.
        const auto multiplier = -levelDb / toneLowCutFullDepthDb > 1.0f ? 1.0f : 2.0f + levelDb / toneLowCutFullDepthDb;
        f = (toneLowCutSlope * f + toneLowCutOffsetHz) * multiplier;
    }

    return std::clamp (f, toneLowestCornerHz, toneHighestLowCornerHz);
}

BiquadCoefficients designToneLowShelf (float levelDb, float frequencyHz, float sampleRateHz) noexcept
{
    const auto cornerHz = toneLowShelfCornerHz (levelDb, frequencyHz);

    if (std::abs (levelDb) < toneLevelDeadBandDb)
        return BiquadCoefficients::identity();

    // The rate limit follows the 5..2000 Hz range and matters only at sample rates below about
    // 4082 Hz, where 0.49 of the rate drops under 2000 Hz.
    return toneShelf (false, levelDb, std::min (highestCornerOfRate * sampleRateHz, cornerHz), sampleRateHz, 1.0f);
}

// A level inside the dead band takes neither branch and returns the defaults: identity
// coefficients, mode 0, corner 0 Hz.
ToneHighShelf designToneHighShelf (float levelDb, float frequencyHz, float sampleRateHz) noexcept
{
    const auto f = std::clamp (frequencyHz, 20.0f, 20000.0f);
    const auto highestCorner = highestCornerOfRate * sampleRateHz;
    ToneHighShelf result;

    if (levelDb < -toneLevelDeadBandDb)
    {
        result.mode = 1;
        // A cut at 8000 Hz gets its corner at 0.45 x 8000 + 394.4 = 3994 Hz; a boost there gets
        // 3520 Hz.
        result.cornerHz = std::min (highestCorner, toneHighCutSlope * f + toneHighCutOffsetHz);
        result.effectiveLevelDb = levelDb;
        result.coefficients = toneShelf (true, levelDb, result.cornerHz, sampleRateHz, 1.0f);
    }
    else if (levelDb > toneLevelDeadBandDb)
    {
        // Small boosts are eased a little; above 15 dB the level is used as set.
        result.mode = 2;
        result.cornerHz = std::min (highestCorner, toneHighBoostSlope * f);
        // At +7.5 dB the factor is 0.965 + 0.0175 = 0.9825, giving about 7.37 dB. The factor
        // reaches exactly 1 at 15 dB, so the two arms join without a step.
        result.effectiveLevelDb = levelDb > toneLowCutFullDepthDb
                                      ? levelDb
                                      : levelDb * (0.965f + 0.035f * levelDb / toneLowCutFullDepthDb);
        result.coefficients = toneShelf (true, result.effectiveLevelDb, result.cornerHz, sampleRateHz, toneBoostSlopeFactor);
    }

    return result;
}

//==============================================================================
ShelfMultipliers equalizerShelfMultipliers (bool highShelf, EqualizerCurveMode mode, float gainDb) noexcept
{
    if (mode != EqualizerCurveMode::musical || gainDb == 0.0f)
        return {};

    const auto cut = gainDb < 0.0f;
    // The equality covers four cases in one test: a low boost and a high cut raise the corner, a
    // low cut and a high boost lower it.
    const auto corner = cut == highShelf ? quarterOctaveUp : quarterOctaveDown;
    return { corner, cut ? steeperSlope : gentlerSlope };
}

BiquadCoefficients computeShelfCoefficients (bool highShelf, float gainDb, float frequencyHz, float q, float sampleRateHz,
                                             float cornerMultiplier, float slopeMultiplier) noexcept
{
    const auto f0 = std::min (highestCornerOfRate * sampleRateHz, std::max (1.0f, frequencyHz));

    // The corner moves in the prewarped domain, so a multiplier means the same near Nyquist.
    auto f1 = std::atan (std::tan (pi * f0 / sampleRateHz) * std::max (cornerMultiplier, smallestMultiplier)) * sampleRateHz / pi;
    // Limited again because the multiplier can push the corner out of range. The warped move
    // itself is gentle near the top: at 48 kHz, 20 kHz with a multiplier of 1.189 lands near 20.6
    // kHz, where a plain product would give 23.8 kHz.
    f1 = std::min (highestCornerOfRate * sampleRateHz, std::max (1.0f, std::min (0.499f * sampleRateHz, f1)));

    const auto a = shelfGain (gainDb);
    const auto w = twoPi * f1 / sampleRateHz;
    const auto alpha = std::sin (w) / (2.0f * std::max (q, smallestMultiplier));
    const auto beta = 2.0f * std::sqrt (a) * alpha;
    // The numerator's beta cancels in b0 + b1 + b2 and in b0 - b1 + b2, so the slope multiplier
    // reshapes the transition but leaves the gain at DC and at Nyquist alone.
    return shelf (highShelf, a, w, beta, std::max (slopeMultiplier, smallestMultiplier) * beta);
}

BiquadCoefficients designEqualizerBand (std::int32_t type, std::int32_t mode, float frequencyHz, float q, float gainDb,
                                        float sampleRateHz) noexcept
{
    if (std::abs (gainDb) <= equalizerDeadBandDb)
        return BiquadCoefficients::identity();

    const auto curveMode = static_cast<EqualizerCurveMode> (mode);

    switch (static_cast<EqualizerBandType> (type))
    {
        case EqualizerBandType::peak:
        {
            const auto f = std::min (highestCornerOfRate * sampleRateHz, std::max (1.0f, frequencyHz));
            const auto a = shelfGain (gainDb);
            const auto w = twoPi * f / sampleRateHz;
            // In the musical mode this term is scaled by `a`, so `alpha / a` below falls back to
            // the unscaled value: the denominator then depends on frequency and Q alone, and the
            // gain acts through the numerator.
            auto alpha = std::sin (w) / (2.0f * std::max (q, smallestMultiplier));

            if (curveMode == EqualizerCurveMode::musical)
                alpha *= a;   // the band narrows as it grows

            const auto cosW = std::cos (w);
            // At the centre frequency the gain is (alpha x a) / (alpha / a) = a squared whatever
            // alpha is, so both curve modes reach the set gain there.
            return normalised (1.0f + alpha * a, -2.0f * cosW, 1.0f - alpha * a, 1.0f + alpha / a, -2.0f * cosW, 1.0f - alpha / a);
        }

        case EqualizerBandType::lowShelf:
        case EqualizerBandType::highShelf:
        {
            const auto high = static_cast<EqualizerBandType> (type) == EqualizerBandType::highShelf;
            const auto multipliers = equalizerShelfMultipliers (high, curveMode, gainDb);
            return computeShelfCoefficients (high, gainDb, frequencyHz, q, sampleRateHz, multipliers.corner, multipliers.slope);
        }

        default:
            return BiquadCoefficients::identity();
    }
}

} // namespace Quorvane::Nimbrel::Processors
