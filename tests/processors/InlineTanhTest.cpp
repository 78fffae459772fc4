#include "processors/utility/InlineTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// A stride through every float (both signs, subnormals, infinities and NaN among them), then
// dense runs around each branch threshold: tanh's own (2^-55, 1, 22, infinity), expm1's at twice
// them and in between (2^-25, ln2 / 2, 3 ln2 / 2, 27 ln2), and the values where the reduction's k
// changes.
template <typename Visit>
void visitTanhTestPatterns (std::uint32_t stride, Visit visit)
{
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += stride)
        visit (static_cast<std::uint32_t> (bits));

    std::vector<float> thresholds { 0x1.0p-55f, 1.0f, 22.0f, 0x1.0p-26f, 0.1732868f, 0.5198604f, 9.357552f };
    for (int k = 2; k <= 64; ++k)
        thresholds.push_back (0.5f * (static_cast<float> (k) - 0.5f) * 0.6931472f);

    for (const auto threshold : thresholds)
        for (const auto sign : { 0u, 0x80000000u })
        {
            const auto centre = std::bit_cast<std::uint32_t> (threshold);
            for (auto bits = centre - 4096; bits != centre + 4096; ++bits)
                visit (bits | sign);
        }
}

// The inline tanh must give the C library's bits, over every pattern of the visit above.
TEST (InlineTanh, GivesTheLibrarysBitsEverywhere)
{
    const auto check = [] (std::uint32_t bits)
    {
        const auto x = std::bit_cast<float> (bits);
        const auto expected = std::tanh (x), actual = inlineTanh (x);
        if (std::isnan (expected))
            return std::isnan (actual);
        return std::bit_cast<std::uint32_t> (actual) == std::bit_cast<std::uint32_t> (expected);
    };

    std::uint64_t mismatches = 0, first = 0;
    visitTanhTestPatterns (251, [&] (std::uint32_t bits)
    {
        if (! check (bits) && mismatches++ == 0)
            first = bits;
    });

    EXPECT_EQ (mismatches, 0u) << "first at " << std::bit_cast<float> (static_cast<std::uint32_t> (first));
}

#if NIMBREL_INLINE_TANH_FOUR
// Four lanes at a time, each lane must give the scalar form's bits (NaN payloads included) for
// the same kinds of pattern (a coarser stride, the same dense runs), with neighbours in the same vector taken from far apart in the visit, so that
// lanes side by side take different branches.
TEST (InlineTanh, FourLanesGiveTheScalarBits)
{
    std::vector<std::uint32_t> patterns;
    visitTanhTestPatterns (1021, [&] (std::uint32_t bits) { patterns.push_back (bits); });

    std::uint64_t mismatches = 0;
    float firstInput = 0.0f;
    const auto quarter = patterns.size() / 4;
    for (std::size_t i = 0; i < quarter; ++i)
    {
        alignas (16) float lanes[4], results[4];
        for (std::size_t lane = 0; lane < 4; ++lane)
            lanes[lane] = std::bit_cast<float> (patterns[lane * quarter + (i * (2 * lane + 1)) % quarter]);

        _mm_store_ps (results, inlineTanhFour (_mm_load_ps (lanes)));

        for (std::size_t lane = 0; lane < 4; ++lane)
            if (std::bit_cast<std::uint32_t> (results[lane]) != std::bit_cast<std::uint32_t> (inlineTanh (lanes[lane]))
                && mismatches++ == 0)
                firstInput = lanes[lane];
    }

    EXPECT_EQ (mismatches, 0u) << "first at " << firstInput;
}
#endif

} // namespace
