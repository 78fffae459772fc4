// The SK20 solver's tanh: within one unit in the last place of the exact value everywhere, and the
// two-lane form equal to the one-at-a-time form to the bit.

#include "processors/filters/Sk20Tanh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// Distance in units in the last place between two finite floats of any sign.
std::int64_t sk20UlpDistance (float a, float b)
{
    const auto ordered = [] (float x)
    {
        const auto bits = static_cast<std::int64_t> (std::bit_cast<std::uint32_t> (x) & 0x7fffffffu);
        return std::signbit (x) ? -bits : bits;
    };
    return std::llabs (ordered (a) - ordered (b));
}

// Every float of one sign up to where tanh is 1, at a stride, with the values around where the
// table entry changes (odd multiples of 1/64), where tanh reaches 1 in single precision and the
// cap densely.
std::vector<float> sk20TanhArguments()
{
    std::vector<float> arguments;
    for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t> (12.0f); bits += 97)
        arguments.push_back (std::bit_cast<float> (bits));

    std::vector<float> edges { 9.0f, 9.0109f, 10.0f };
    for (int j = 0; j < 320; j += 7)
        edges.push_back (static_cast<float> ((j + 0.5) / 32.0));

    for (const auto edge : edges)
    {
        const auto centre = std::bit_cast<std::uint32_t> (edge);
        for (auto bits = centre - 2048; bits != centre + 2048; ++bits)
            arguments.push_back (std::bit_cast<float> (bits));
    }
    return arguments;
}

// The same method with the argument split into its multiple of 1/32 and the rest in double
// precision (the number of the multiple from 32 |x| rounded to an integer): what the single
// precision split must give to the bit.
float sk20TanhSplitInDouble (float x)
{
    using namespace Sk20TanhDetail;

    const auto a = std::min (static_cast<double> (std::abs (x)), 10.0);
    const auto j = std::nearbyint (a * 32.0);
    const auto d = a - j / 32.0;
    const auto d2 = d * d;
    const auto tanhD = d + (d * d2) * (c3 + c5 * d2);
    const auto tanhB = multiples[static_cast<std::size_t> (j)];
    return std::copysign (static_cast<float> ((tanhB + tanhD) / (1.0 + tanhB * tanhD)), x);
}

TEST (Sk20Tanh, IsWithinOneUlpOfTheExactValueAndOdd)
{
    std::int64_t worst = 0;
    auto worstAt = 0.0f;

    for (const auto x : sk20TanhArguments())
    {
        const auto exact = static_cast<float> (std::tanh (static_cast<double> (x)));
        const auto distance = sk20UlpDistance (sk20Tanh (x), exact);
        if (distance > worst)
        {
            worst = distance;
            worstAt = x;
        }
        ASSERT_EQ (std::bit_cast<std::uint32_t> (sk20Tanh (-x)), std::bit_cast<std::uint32_t> (-sk20Tanh (x))) << x;
    }

    EXPECT_LE (worst, 1) << "at " << worstAt;
}

TEST (Sk20Tanh, KeepsZeroTinyAndHugeArgumentsExact)
{
    EXPECT_EQ (std::bit_cast<std::uint32_t> (sk20Tanh (0.0f)), 0u);
    EXPECT_EQ (std::bit_cast<std::uint32_t> (sk20Tanh (-0.0f)), 0x80000000u);
    EXPECT_EQ (sk20Tanh (1.0e-30f), 1.0e-30f);
    EXPECT_EQ (sk20Tanh (std::numeric_limits<float>::denorm_min()), std::numeric_limits<float>::denorm_min());

    for (const auto x : { 9.5f, 10.0f, 44.0f, 3.0e38f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (sk20Tanh (x), 1.0f) << x;
        EXPECT_EQ (sk20Tanh (-x), -1.0f) << x;
    }

    // Never beyond 1, which the solver's bounds rely on.
    for (auto x = 0.0f; x < 12.0f; x += 0.001f)
        ASSERT_LE (sk20Tanh (x), 1.0f);
}

TEST (Sk20Tanh, ThePairGivesTheBitsOfEachValueAlone)
{
    const auto arguments = sk20TanhArguments();
    std::size_t mismatches = 0;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        // Each lane against a partner from elsewhere in the range, of either sign.
        const auto x1 = arguments[i];
        const auto x2 = -arguments[(i * 7919) % arguments.size()];
        auto t1 = 0.0f, t2 = 0.0f;
        sk20TanhPair (x1, x2, t1, t2);
        if (std::bit_cast<std::uint32_t> (t1) != std::bit_cast<std::uint32_t> (sk20Tanh (x1))
            || std::bit_cast<std::uint32_t> (t2) != std::bit_cast<std::uint32_t> (sk20Tanh (x2)))
            ADD_FAILURE() << "at " << x1 << ", " << x2 << " (" << ++mismatches << ")";
        if (mismatches > 10)
            break;
    }
}

#if defined(__SSE2__)
TEST (Sk20Tanh, TheFourLaneFormGivesTheBitsOfEachValueAlone)
{
    const auto arguments = sk20TanhArguments();
    std::size_t mismatches = 0;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        // Lanes from all over the range and of both signs, so that the cap's minimum is taken for
        // one lane while the others are below it.
        const float x[4] { arguments[i], -arguments[(i * 7919) % arguments.size()], arguments[(i * 104729) % arguments.size()],
                           -arguments[arguments.size() - 1 - i] };
        float t[4] {};
        _mm_storeu_ps (t, sk20TanhLanes (_mm_loadu_ps (x)));
        for (int lane = 0; lane < 4; ++lane)
            if (std::bit_cast<std::uint32_t> (t[lane]) != std::bit_cast<std::uint32_t> (sk20Tanh (x[lane])) && ++mismatches <= 10)
                ADD_FAILURE() << "lane " << lane << " at " << x[lane];
    }
}
#endif

TEST (Sk20Tanh, SplitsTheArgumentInSinglePrecisionWithoutChangingABit)
{
    std::size_t mismatches = 0;

    for (const auto magnitude : sk20TanhArguments())
        for (const auto x : { magnitude, -magnitude })
            if (std::bit_cast<std::uint32_t> (sk20Tanh (x)) != std::bit_cast<std::uint32_t> (sk20TanhSplitInDouble (x))
                && ++mismatches <= 10)
                ADD_FAILURE() << "at " << x;
}

} // namespace
