// The safety clamp's four-at-a-time form against its plain form, bit for bit, over the values
// where a vector min/max could part from `std::clamp` (bounds, signed zeros, infinities, NaNs)
// and over lengths that leave every tail.

#include "plugin/SafetyClamp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

using Quorvane::Nimbrel::Plugin::clampedSafely;
using Quorvane::Nimbrel::Plugin::clampSafely;

TEST (SafetyClamp, TheVectorFormMatchesThePlainFormBitForBit)
{
    constexpr float limit = 0.999f;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values { 0.0f, -0.0f, 0.5f, -0.5f, limit, -limit, 0.99900001f, 1.0f, -1.0f, 2.0f, -3.0f,
                                      std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), inf, -inf,
                                      std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };

    for (std::size_t length = 0; length <= 2 * values.size() + 3; ++length)
    {
        SCOPED_TRACE (length);
        std::vector<float> samples (length);
        for (std::size_t k = 0; k < length; ++k)
            samples[k] = values[(k * 7 + length) % values.size()];

        auto clamped = samples;
        clampSafely (clamped.data(), clamped.size(), limit);
        for (std::size_t k = 0; k < length; ++k)
            EXPECT_EQ (std::bit_cast<std::uint32_t> (clamped[k]), std::bit_cast<std::uint32_t> (clampedSafely (samples[k], limit)))
                << "sample " << samples[k];
    }

    EXPECT_EQ (clampedSafely (2.0f, limit), limit);
    EXPECT_EQ (clampedSafely (-inf, limit), 0.0f);
    EXPECT_EQ (std::bit_cast<std::uint32_t> (clampedSafely (-0.0f, limit)), std::bit_cast<std::uint32_t> (-0.0f));
}

} // namespace
