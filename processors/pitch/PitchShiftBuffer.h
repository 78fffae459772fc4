#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// The input ring of one pitch-shift voice. A delay d (in samples, fractional) names the position
// `writeIndex` - d: delay 1 is the sample written last.
//
// `data` is the storage that was sized off the audio thread; the ring uses its first `size`
// slots (a power of two, at least 2048, never more than the storage holds), so preparing the
// ring again for another rate on the audio thread never allocates.
struct PitchShiftBuffer
{
    double sampleRate = 48000.0;     // the rate the ring was prepared for
    std::vector<float> data;         // storage; the ring is data[0 .. size)
    std::int32_t size = 0;
    std::int32_t mask = 0;           // size - 1
    std::int32_t writeIndex = 0;     // slot of the next write

    [[nodiscard]] std::int32_t capacity() const noexcept { return static_cast<std::int32_t> (data.size()); }

    // Catmull-Rom read at a fractional delay, clamped to the range of its four neighbours so that
    // it never overshoots them.
    [[nodiscard]] float readCubicClamped (float delay) const noexcept
    {
        const float x = static_cast<float> (writeIndex) - delay;
        const float whole = std::floor (x);
        const auto i = static_cast<std::int32_t> (whole);
        const float f = x - whole;

        const float* samples = data.data();
        const float p0 = samples[(i - 1) & mask];
        const float p1 = samples[i & mask];
        const float p2 = samples[(i + 1) & mask];
        const float p3 = samples[(i + 2) & mask];

        const float y = p1 + f * (0.5f * (p2 - p0)
                                  + f * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                                         + f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));

        const float lowest = std::min (std::min (p0, p1), std::min (p2, p3));
        const float highest = std::max (std::max (p0, p1), std::max (p2, p3));
        return std::min (highest, std::max (lowest, y));
    }
};

} // namespace Quorvane::Nimbrel::Processors
