/*
 * Turns pattern settings into per-tap numbers: times in ms, amplitudes, pan positions and finally
 * a left and a right gain. The three array-filling functions clamp the count to 0..64, write the
 * first `count` entries of the caller's array and leave the rest as they were. Nothing is kept
 * between calls, so equal settings give the same pattern again, jitter included. Amplitudes and
 * pans are worked out separately from a tap's index and the count, and meet in the gain function.
 */
#include "processors/delays/MultiTapPattern.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Returns a relative weight, not a time: computeTapTimes divides by the sum of the weights, so
    // what counts is their ratio. Three taps give 1.1, 2.1, 3.1 when linear increasing and the
    // same values backwards when decreasing. With alpha 0.5 the exponential increasing weights are
    // 1, 1.5, 2.25.
    [[nodiscard]] float tapSpacingAt (std::int32_t spacing, float alpha, int tap, int count) noexcept
    {
        const auto base = alpha > 1.0f ? 2.0f : 1.0f + alpha;
        const bool flatExponent = alpha < 0.0f || std::abs (base - 1.0f) <= 1.0e-6f;

        switch (static_cast<TapSpacing> (spacing))
        {
            case TapSpacing::linearIncreasing:      return std::max (static_cast<float> (tap) + 1.1f, 1.0e-6f);
            case TapSpacing::linearDecreasing:      return std::max (static_cast<float> (count - tap) + 0.1f, 1.0e-6f);
            case TapSpacing::exponentialIncreasing: return flatExponent ? 1.0f : std::max (std::pow (base, static_cast<float> (tap)), 1.0e-6f);
            case TapSpacing::exponentialDecreasing:
                return flatExponent ? 1.0f : std::max (std::pow (base, static_cast<float> (count - 1 - tap)), 1.0e-6f);
            case TapSpacing::constant:
            default:                                return 1.0f;
        }
    }

    // 1 when the exponent's base is (nearly) 1; otherwise base^-steps.
    [[nodiscard]] float tapExponentialAmplitude (float alpha, int steps) noexcept
    {
        if (alpha < 0.0f || std::abs ((1.0f + alpha) - 1.0f) <= 1.0e-6f)
            return 1.0f;

        const auto base = alpha > 1.0f ? 2.0f : 1.0f + alpha;
        // The negated exponent makes the level fall as steps grow: alpha 0.5 gives 1, 0.67 and
        // 0.44 for 0, 1 and 2 steps.
        return std::pow (base, -static_cast<float> (steps));
    }
} // namespace

float tapJitterFactor (std::uint32_t tap, float randomizing) noexcept
{
    // The 32-bit RXS-M-XS output permutation applied to a counter.
    auto h = 3639132858u + tap * 747796405u;
    h = (h ^ (h >> ((h >> 28u) + 4u))) * 277803737u;
    // Maps the hash to 0 up to, but not including, 1. A double holds all 32 bits exactly, where a
    // float could round the highest values up to 1.
    const auto u = static_cast<double> (h ^ (h >> 22u)) * 0x1.0p-32;
    const auto amount = static_cast<double> (std::min (randomizing, 1.0f));
    const auto factor = static_cast<float> ((2.0 * u - 1.0) * 0.85 * amount + 1.0);
    return factor > 0.05f ? factor : 0.05f;
}

void computeTapTimes (const TapTimeSettings& settings, int count, TapValues& timesMs) noexcept
{
    count = std::clamp (count, 0, maximumTaps);
    TapValues spacings {};
    auto total = 0.0f;

    for (int k = 0; k < count; ++k)
    {
        spacings[static_cast<std::size_t> (k)] = tapSpacingAt (settings.spacing, settings.delayAlpha, k, count);
        total += spacings[static_cast<std::size_t> (k)];
    }

    // Two linear increasing taps weigh 1.1 + 2.1 = 3.2, so a length of 320 ms gives a scale of 100
    // and times of 110 and 320 ms. The first tap thus sits one interval after the input, not at
    // zero.
    const auto scale = total > 1.0e-6f ? settings.lengthMs / total : settings.lengthMs;
    auto time = 0.0f;

    for (int k = 0; k < count; ++k)
    {
        auto interval = spacings[static_cast<std::size_t> (k)] * scale;
        // Jitter comes after the scaling and the sum is not scaled again, so the last tap can land
        // before or beyond the set length.
        if (settings.randomizing > 0.0f)
            interval *= tapJitterFactor (static_cast<std::uint32_t> (k), settings.randomizing);

        time += interval;
        timesMs[static_cast<std::size_t> (k)] = std::max (time, 0.0f);
    }
}

void computeTapAmplitudes (std::int32_t shape, float alpha, int count, TapValues& amplitudes) noexcept
{
    count = std::clamp (count, 0, maximumTaps);

    // With one tap the position below would be 0 / 0; it plays at full level whatever the shape.
    if (count == 1)
    {
        amplitudes[0] = 1.0f;
        return;
    }

    const auto last = count - 1;

    for (int k = 0; k < count; ++k)
    {
        const auto x = static_cast<float> (k) / static_cast<float> (last);
        float amplitude = 1.0f;

        // The linear ramps reach 0, so the first (increasing) or last (decreasing) tap is silent.
        // The exponential shapes peak at 1 and stay above 0.
        switch (static_cast<TapAmplitude> (shape))
        {
            case TapAmplitude::linearIncreasing:      amplitude = x; break;
            case TapAmplitude::linearDecreasing:      amplitude = 1.0f - x; break;
            case TapAmplitude::exponentialIncreasing: amplitude = tapExponentialAmplitude (alpha, last - k); break;
            case TapAmplitude::exponentialDecreasing: amplitude = tapExponentialAmplitude (alpha, k); break;
            case TapAmplitude::constant:
            default:                                  break;
        }

        amplitudes[static_cast<std::size_t> (k)] = amplitude > 0.0f ? amplitude : 0.0f;
    }
}

void fillPanShape (std::int32_t shape, int count, TapValues& pans) noexcept
{
    count = std::clamp (count, 0, maximumTaps);

    // A lone tap stands in the centre for every shape, even left or right, which also avoids
    // dividing by zero below.
    if (count == 1)
    {
        pans[0] = 0.0f;
        return;
    }

    for (int k = 0; k < count; ++k)
    {
        const auto x = static_cast<float> (k) / static_cast<float> (count - 1);
        float pan = 0.0f;

        switch (static_cast<TapPan> (shape))
        {
            case TapPan::left:        pan = -1.0f; break;
            case TapPan::right:       pan = 1.0f; break;
            case TapPan::leftToRight: pan = 2.0f * x - 1.0f; break;
            case TapPan::rightToLeft: pan = 1.0f - 2.0f * x; break;

            case TapPan::spreadFromCenter:
                if (k > 0)
                {
                    // Taps after the first form pairs that move outwards, odd ones to the right
                    // and even ones to the left. Five taps give 0, 0.35, -0.35, 1, -1.
                    const auto step = (k - 1) / 2 + 1;
                    const auto half = count > 3 ? count / 2 : 1;
                    const auto v = std::pow (std::clamp (static_cast<float> (step) / static_cast<float> (half), 0.0f, 1.0f), 1.5f);
                    pan = k % 2 == 1 ? v : -v;
                }
                break;

            case TapPan::mergeToCenter:
            {
                // Pairs start at the edges and close in, right one first: four taps give 1, -1,
                // 0.35, -0.35. The step stays below `half`, so the last pair stops short of the
                // centre.
                const auto step = k / 2;
                const auto half = (count + 1) / 2;
                const auto v = std::pow (1.0f - std::clamp (static_cast<float> (step) / static_cast<float> (half), 0.0f, 1.0f), 1.5f);
                pan = k % 2 == 0 ? v : -v;
                break;
            }

            case TapPan::alternating: pan = k % 2 == 0 ? -1.0f : 1.0f; break;
            case TapPan::center:
            default:                  break;
        }

        pans[static_cast<std::size_t> (k)] = std::clamp (pan, -1.0f, 1.0f);
    }
}

TapGains tapGainsFor (float amplitude, float pan, float width) noexcept
{
    // A width of 0 centres every tap and a negative width swaps the sides. Amplitude 1 at pan -1
    // and width 0.5 gives p = -0.5, hence 0.75 left and 0.25 right.
    const auto p = pan * width;

    if (p < -1.0f)
        return { amplitude, 0.0f };
    if (p > 1.0f)
        return { 0.0f, amplitude };

    const auto leftFactor = 1.0f - p;
    const auto rightFactor = 1.0f + p;
    return { leftFactor > 0.0f ? amplitude * leftFactor / 2.0f : 0.0f, rightFactor > 0.0f ? amplitude * rightFactor / 2.0f : 0.0f };
}

} // namespace Quorvane::Nimbrel::Processors
