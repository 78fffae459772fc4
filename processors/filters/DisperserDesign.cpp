/*
 * Turns disperser settings into the coefficients and timings an engine plays, with no state kept
 * between calls. A snapshot settles the sample rate first and builds the design with it; the build
 * limits the shared fields, then fills either the single biquad pair or the list of section gains.
 * The glide and fade helpers resolve their rate by the same fallback rule.
 */
#include "processors/filters/DisperserDesign.h"

#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float disperserFallbackRateHz = 44100.0f;
    constexpr float disperserTwoPi = 6.2831855f;            // 2 pi in single precision
    constexpr float disperserHighestTunedShare = 0.49f;      // of the rate
    constexpr float disperserLowestCentre = 0.55f;
    constexpr float disperserCentreSpan = 0.39999998f;       // 0.95 - 0.55 in single precision
    constexpr float disperserLargestHalfWidth = 0.35f;
    constexpr float disperserLargestCoefficient = 0.985f;    // keeps every section lossy
    constexpr float disperserCurveOctaves = 4.0f;            // curve 0..1 gives exponents 1/4..4

    // Holds a setting in its range; a value that is not finite counts as 0 first.
    float disperserClamp (float value, float lowest, float highest) noexcept { return std::clamp (finiteOrZero (value), lowest, highest); }

    // NaN fails the comparison, so it takes the fallback along with zero and negative rates.
    float disperserRate (float sampleRateHz) noexcept { return sampleRateHz >= 1.0f ? sampleRateHz : disperserFallbackRateHz; }

    // 3000 Hz with pinch 0.5 at a rate of 44100 gives omega 0.427 and alpha 0.415, hence A2 =
    // 0.414 and A1 = -1.287.
    void designTunedBiquad (DisperserDesign& design, const DisperserSettings& settings, float sampleRateHz) noexcept
    {
        auto f = disperserClamp (settings.frequencyHz, 20.0f, 20000.0f);
        auto rate = disperserFallbackRateHz;

        if (sampleRateHz >= 1.0f)
        {
            rate = sampleRateHz;
            // Keeps omega below pi, so that alpha stays positive and A2 inside -1..1; beyond half
            // the rate the section would be unstable. The fallback rate needs no cap, since 20000
            // / 44100 is about 0.454.
            f = std::min (f, disperserHighestTunedShare * rate);
        }

        const auto omega = disperserTwoPi * f / rate;
        const auto alpha = std::sin (omega) / (2.0f * disperserClamp (settings.pinch, 0.05f, 10.0f));
        design.biquadA2 = (1.0f - alpha) / (1.0f + alpha);
        design.biquadA1 = -2.0f * std::cos (omega) / (1.0f + alpha);
    }

    // Each stage's position x in 0..1 picks its coefficient on a curve between the bounds; in
    // grouped mode the stages of one group share the position of the group's middle.
    void designSectionChain (DisperserDesign& design, const DisperserSettings& settings) noexcept
    {
        const auto centre = disperserLowestCentre + disperserClamp (settings.character, 0.0f, 1.0f) * disperserCentreSpan;
        const auto halfWidth = disperserLargestHalfWidth * disperserClamp (settings.spread, 0.0f, 1.0f);
        const auto lo = centre - halfWidth;
        // Only the upper bound is cut, so the range can be lopsided: character 0.5 and spread 0.7
        // give 0.75 +- 0.245, held to 0.505..0.985. The lower bound stays at about 0.2 or more, so
        // the direction alone decides the sign.
        const auto hi = std::min (centre + halfWidth, disperserLargestCoefficient);
        // An exponent above 1 crowds the stages towards lo, one below 1 towards hi; curve 0.5
        // spaces them evenly.
        const auto exponent = std::exp2 ((disperserClamp (settings.curve, 0.0f, 1.0f) - 0.5f) * disperserCurveOctaves);
        const auto sign = settings.direction == static_cast<std::int32_t> (ModDisperserDirection::lowFrequenciesLate) ? 1.0f : -1.0f;
        const auto grouped = design.mode == static_cast<std::int32_t> (ModDisperserMode::grouped);
        const auto groups = std::clamp (settings.groupCount, 1, disperserMostGroups);
        const auto count = static_cast<float> (design.stageCount);

        for (std::int32_t i = 0; i < design.stageCount; ++i)
        {
            auto x = (static_cast<float> (i) + 0.5f) / count;

            if (grouped)
            {
                const auto g = static_cast<float> (groups);
                // Of 80 stages in 4 groups, stage 25 has x = 0.31875, falls in group 1 and takes
                // 1.5 / 4 = 0.375.
                x = (std::min (std::floor (x * g), g - 1.0f) + 0.5f) / g;
            }

            design.coefficients[static_cast<std::size_t> (i)] = sign * (lo + (hi - lo) * std::pow (x, exponent));
        }
    }
} // namespace

bool DisperserDesign::hasSameStages (const DisperserDesign& other) const noexcept
{
    if (! hasSameShape (other))
        return false;

    if (mode == static_cast<std::int32_t> (ModDisperserMode::tunedBiquad))
        return biquadA2 == other.biquadA2 && biquadA1 == other.biquadA1;

    const auto count = static_cast<std::size_t> (std::clamp (stageCount, 0, maximumStages));
    return std::equal (coefficients.begin(), coefficients.begin() + static_cast<std::ptrdiff_t> (count), other.coefficients.begin());
}

DisperserDesign buildDisperserDesign (const DisperserSettings& settings, float sampleRateHz) noexcept
{
    DisperserDesign design;
    // Mode and count must be set before the branch: the section chain reads both from the design
    // and divides by the count, hence the minimum of 1. The rate affects only the tuned biquad.
    design.mode = std::clamp (settings.mode, 0, 2);
    design.stageCount = std::clamp (settings.stageCount, 1, DisperserDesign::maximumStages);
    design.amount = disperserClamp (settings.amount, 0.0f, 1.0f);
    design.modAmount = disperserClamp (settings.modAmount, 0.0f, 1.0f);

    if (design.mode == static_cast<std::int32_t> (ModDisperserMode::tunedBiquad))
        designTunedBiquad (design, settings, sampleRateHz);
    else
        designSectionChain (design, settings);

    return design;
}

DisperserSnapshot makeDisperserSnapshot (const DisperserSettings& settings, float graphRateHz, bool reset) noexcept
{
    DisperserSnapshot snapshot;
    snapshot.sampleRate = disperserRate (graphRateHz);
    snapshot.design = buildDisperserDesign (settings, snapshot.sampleRate);
    snapshot.motion = settings.motion;
    snapshot.glideMs = disperserClamp (settings.glideMs, 0.0f, disperserLongestGlideMs);
    snapshot.reset = reset;
    return snapshot;
}

float disperserGlideCoefficient (float glideMs, float sampleRateHz) noexcept
{
    // Negated so that NaN, like zero or less, also moves at once.
    if (! (glideMs > 0.0f))
        return 1.0f;

    const auto samples = std::min (glideMs, disperserLongestGlideMs) * disperserRate (sampleRateHz) * 0.001f;
    // 50 ms at 44100 is 2205 samples, a share of about 0.00045; the share never exceeds 0.632
    // here.
    return samples > 1.0f ? 1.0f - std::exp (-1.0f / samples) : 1.0f - std::exp (-1.0f);
}

std::int32_t disperserFadeLength (float glideMs, float sampleRateHz) noexcept
{
    // Held far below the 32-bit limit, whatever rate the host reports.
    constexpr float longestFade = 1 << 30;
    const auto samples = disperserClamp (glideMs, 0.0f, disperserLongestGlideMs) * disperserRate (sampleRateHz) * 0.001f;
    // 50 ms at 44100 gives 2205; a glide of 0 ms or NaN gives 1.
    return std::max (static_cast<std::int32_t> (std::lround (std::min (samples, longestFade))), 1);
}

} // namespace Quorvane::Nimbrel::Processors
