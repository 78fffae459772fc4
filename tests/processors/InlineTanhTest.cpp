#include "processors/utility/InlineTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// The inline tanh must give the C library's bits: over a stride through every float (both
// signs, subnormals, infinities and NaN among them) and densely around each of its branch
// thresholds.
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
    const auto tally = [&] (std::uint32_t bits)
    {
        if (! check (bits) && mismatches++ == 0)
            first = bits;
    };

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 251)
        tally (static_cast<std::uint32_t> (bits));

    // tanh's own thresholds (2^-55, 1, 22, infinity) and expm1's at twice them and in between
    // (2^-25, ln2 / 2, 3 ln2 / 2, 27 ln2), and the values where the reduction's k changes.
    std::vector<float> thresholds { 0x1.0p-55f, 1.0f, 22.0f, 0x1.0p-26f, 0.1732868f, 0.5198604f, 9.357552f };
    for (int k = 2; k <= 64; ++k)
        thresholds.push_back (0.5f * (static_cast<float> (k) - 0.5f) * 0.6931472f);

    for (const auto threshold : thresholds)
        for (const auto sign : { 0u, 0x80000000u })
        {
            const auto centre = std::bit_cast<std::uint32_t> (threshold);
            for (auto bits = centre - 4096; bits != centre + 4096; ++bits)
                tally (bits | sign);
        }

    EXPECT_EQ (mismatches, 0u) << "first at " << std::bit_cast<float> (static_cast<std::uint32_t> (first));
}

} // namespace
