// Powers of two and tangents worked out in double precision and rounded to float: within one unit
// in the last place of the exact values (and nearly always the exact value correctly rounded) over
// dense sweeps and at the edges, and the SSE2 lanes equal to the plain forms bit for bit.

#include "processors/utility/RoundedPowerTangent.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

constexpr float roundedInfinity = std::numeric_limits<float>::infinity();

// The distance from `value` to the exact `reference` in units of the last place of float at the
// reference (at least 2^-149, float's finest spacing).
long double roundedUlps (float value, long double reference)
{
    if (std::isinf (value) && std::isinf (static_cast<float> (reference)) && std::signbit (value) == std::signbit (reference))
        return 0.0L;
    const auto magnitude = static_cast<float> (std::abs (reference));
    const auto ulp = std::max (static_cast<long double> (std::nextafter (magnitude, roundedInfinity) - magnitude),
                               static_cast<long double> (std::numeric_limits<float>::denorm_min()));
    return std::abs (static_cast<long double> (value) - reference) / ulp;
}

struct Tally
{
    long double worst = 0.0L;
    std::uint64_t values = 0, notCorrectlyRounded = 0;

    void add (float value, long double reference)
    {
        worst = std::max (worst, roundedUlps (value, reference));
        ++values;
        if (std::bit_cast<std::uint32_t> (value) != std::bit_cast<std::uint32_t> (static_cast<float> (reference)))
            ++notCorrectlyRounded;
    }
};

TEST (RoundedPowerTangent, PowersOfTwoAreCorrectlyRoundedAlmostEverywhere)
{
    // Every float result from the smallest subnormal to the largest float, densely, and the
    // arguments a swept filter bank gives (0 .. 9, the powers of a frequency span).
    struct Range
    {
        const char* name;
        double lowest, highest, step;
    };
    const Range ranges[] = {
        { "the whole float range", -151.0, 129.0, 0.000137 },
        { "a filter bank's span", 0.0, 9.0, 0.0000031 },
        { "near zero", -1.0e-6, 1.0e-6, 1.3e-11 },
    };

    for (const auto& range : ranges)
    {
        Tally tally;
        for (auto y = range.lowest; y <= range.highest; y += range.step)
            tally.add (exp2ToFloat (y), std::exp2 (static_cast<long double> (y)));
        EXPECT_LE (tally.worst, 1.0L) << range.name;
        EXPECT_LE (tally.notCorrectlyRounded * 100000, tally.values) << range.name << ": " << tally.notCorrectlyRounded << " of " << tally.values;
    }

    // Whole powers are exact; beyond the float range the results are 0 and infinity.
    for (int k = -149; k <= 127; ++k)
        EXPECT_EQ (exp2ToFloat (k), std::ldexp (1.0f, k)) << k;
    const std::pair<double, float> edges[] = {
        { 0.0, 1.0f }, { -0.0, 1.0f }, { 128.0, roundedInfinity }, { 1.0e300, roundedInfinity },
        { std::numeric_limits<double>::infinity(), roundedInfinity }, { -150.5, 0.0f }, { -1.0e300, 0.0f },
        { -std::numeric_limits<double>::infinity(), 0.0f },
    };
    for (const auto& [y, expected] : edges)
        EXPECT_EQ (exp2ToFloat (y), expected) << y;
    EXPECT_TRUE (std::isnan (exp2ToFloat (std::numeric_limits<double>::quiet_NaN())));
}

TEST (RoundedPowerTangent, TangentsAreCorrectlyRoundedAlmostEverywhere)
{
    // A stride through every float of either sign (subnormals, huge values, infinities and NaN
    // among them), then dense runs around multiples of pi/4, where the reduction's quadrant
    // changes and where the tangent passes through 0 and its poles.
    Tally tally;
    const auto check = [&tally] (float x)
    {
        const auto actual = tangentOfFloat (x);
        if (! std::isfinite (x))
        {
            EXPECT_TRUE (std::isnan (actual)) << x;
            return;
        }
        tally.add (actual, std::tan (static_cast<long double> (x)));
    };

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 509)
        check (std::bit_cast<float> (static_cast<std::uint32_t> (bits)));

    for (int quarter = -400; quarter <= 400; ++quarter)
    {
        const auto centre = std::bit_cast<std::uint32_t> (static_cast<float> (quarter * 0.78539816339744830962L));
        for (auto bits = centre - 2000; bits != centre + 2000; ++bits)
            check (std::bit_cast<float> (bits));
    }
    for (const auto x : { 65535.99f, 65536.0f, 65536.01f, 1.0e30f, std::numeric_limits<float>::max() })
        for (const auto sign : { 1.0f, -1.0f })
            check (sign * x);

    EXPECT_LE (tally.worst, 1.0L);
    EXPECT_LE (tally.notCorrectlyRounded * 100000, tally.values) << tally.notCorrectlyRounded << " of " << tally.values;

    // Zeros keep their sign and subnormals are their own tangents.
    for (const auto x : { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), 1.0e-39f })
        EXPECT_EQ (std::bit_cast<std::uint32_t> (tangentOfFloat (x)), std::bit_cast<std::uint32_t> (x)) << x;
}

TEST (RoundedPowerTangent, TheLanesEqualThePlainFormsBitForBit)
{
    const auto sameBits = [] (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b) || (std::isnan (a) && std::isnan (b)); };

    // Odd counts for the tail; values out of the fast range, NaN and infinities next to ordinary
    // ones in the same pair.
    std::vector<float> angles { 0.3f, -0.0f, 1.5707964f, 70000.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f,
                                -roundedInfinity, 1.0e-40f, 65536.0f, -1.539f, 3.0e38f };
    std::vector<double> exponents { 0.5, -0.0, 128.5, -300.0, std::numeric_limits<double>::quiet_NaN(), 8.6,
                                    std::numeric_limits<double>::infinity(), -149.7, 199.99, -200.01, 3.3 };
    std::uint32_t seed = 2024u;
    for (int n = 0; n < 400000; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto unit = static_cast<float> (seed >> 8) / 16777216.0f;
        angles.push_back ((unit - 0.5f) * (n % 3 == 0 ? 3.2f : (n % 3 == 1 ? 200.0f : 140000.0f)));
        exponents.push_back ((static_cast<double> (unit) - 0.5) * (n % 2 == 0 ? 20.0 : 320.0));
    }

    std::vector<float> tangents (angles.size()), powers (exponents.size());
    tangentsOfFloats (angles.data(), tangents.data(), angles.size());
    exp2ToFloats (exponents.data(), powers.data(), exponents.size());

    for (std::size_t i = 0; i < angles.size(); ++i)
        ASSERT_TRUE (sameBits (tangents[i], tangentOfFloat (angles[i]))) << angles[i];
    for (std::size_t i = 0; i < exponents.size(); ++i)
        ASSERT_TRUE (sameBits (powers[i], exp2ToFloat (exponents[i]))) << exponents[i];
}

} // namespace
