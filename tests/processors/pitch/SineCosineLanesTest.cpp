// The four-at-once sine and cosine of the chorus's oscillators: within two units in the last place
// of the exact values over the angles the oscillators reach and beyond, and the SSE2 lanes equal to
// the plain form bit for bit.

#include "processors/pitch/SineCosineLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// The distance from `value` to the exact `reference` in units of the last place of float at the
// reference (the float spacing just below |reference|'s binade for values near zero is finer, so
// the unit is taken at least at 2^-149).
double sineLanesUlps (float value, double reference)
{
    const auto magnitude = static_cast<float> (std::abs (reference));
    const double ulp = std::max (static_cast<double> (std::nextafter (magnitude, std::numeric_limits<float>::infinity()) - magnitude),
                                 static_cast<double> (std::numeric_limits<float>::denorm_min()));
    return std::abs (static_cast<double> (value) - reference) / ulp;
}

TEST (SineCosineLanes, WithinTwoUnitsInTheLastPlaceOfTheExactValues)
{
    struct Range
    {
        const char* name;
        float lowest, highest, step;
    };

    // The oscillators' phases lie within +-pi, their sums with an LFO offset within +-3 pi; the
    // angles near multiples of pi/2 are where the reduction must be exact.
    const Range ranges[] = {
        { "one turn either way", -6.3f, 6.3f, 0.000731f },
        { "near zero", -0.001f, 0.001f, 0.0000013f },
        { "a few turns", -200.0f, 200.0f, 0.0137f },
        { "around pi", 3.14f, 3.1432f, 0.0000003f },
    };

    for (const auto& range : ranges)
    {
        double worstSine = 0.0, worstCosine = 0.0;
        for (float x = range.lowest; x <= range.highest; x += range.step)
        {
            float sine = 0.0f, cosine = 0.0f;
            sineCosinePlain (x, sine, cosine);
            worstSine = std::max (worstSine, sineLanesUlps (sine, std::sin (static_cast<double> (x))));
            worstCosine = std::max (worstCosine, sineLanesUlps (cosine, std::cos (static_cast<double> (x))));
        }
        EXPECT_LE (worstSine, 2.0) << range.name;
        EXPECT_LE (worstCosine, 2.0) << range.name;
    }

    for (const float x : { 0.0f, -0.0f })
    {
        float sine = 1.0f, cosine = 0.0f;
        sineCosinePlain (x, sine, cosine);
        EXPECT_EQ (std::bit_cast<std::uint32_t> (sine), std::bit_cast<std::uint32_t> (x));
        EXPECT_EQ (cosine, 1.0f);
    }
}

TEST (SineCosineLanes, TheLanesEqualThePlainFormBitForBit)
{
    std::uint32_t seed = 12345u;
    for (int n = 0; n < 200000; ++n)
    {
        float angles[4];
        for (auto& angle : angles)
        {
            seed = seed * 1664525u + 1013904223u;
            angle = (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f) * (n % 2 == 0 ? 20.0f : 16000.0f);
        }

        float sines[4], cosines[4];
        sineCosineLanes (angles, sines, cosines);
        for (int k = 0; k < 4; ++k)
        {
            float sine = 0.0f, cosine = 0.0f;
            sineCosinePlain (angles[k], sine, cosine);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (sines[k]), std::bit_cast<std::uint32_t> (sine)) << angles[k];
            ASSERT_EQ (std::bit_cast<std::uint32_t> (cosines[k]), std::bit_cast<std::uint32_t> (cosine)) << angles[k];
        }
    }
}

} // namespace
