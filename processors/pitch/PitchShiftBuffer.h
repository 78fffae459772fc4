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
//
// Restarting the ring never touches its samples (zeroing seconds of them would stall the audio
// thread): only `written`, the count of samples written since, starts over, and a slot older than
// that count reads as silence, exactly as if the ring had been zeroed.
struct PitchShiftBuffer
{
    double sampleRate = 48000.0;     // the rate the ring was prepared for
    std::vector<float> data;         // storage; the ring is data[0 .. size)
    std::int32_t size = 0;
    std::int32_t mask = 0;           // size - 1
    std::int32_t writeIndex = 0;     // slot of the next write
    std::int32_t written = 0;        // samples written since the last restart, at most `size`

    [[nodiscard]] std::int32_t capacity() const noexcept { return static_cast<std::int32_t> (data.size()); }

    void restart() noexcept
    {
        writeIndex = 0;
        written = 0;
    }

    void write (float value) noexcept
    {
        data[static_cast<std::size_t> (writeIndex)] = value;
        writeIndex = (writeIndex + 1) & mask;
        written = std::min (written + 1, size);
    }

    // Catmull-Rom read at a fractional delay, clamped to the range of its four neighbours so that
    // it never overshoots them.
    [[nodiscard]] float readCubicClamped (float delay) const noexcept { return readCubicClampedAt (writeIndex, written, delay); }

    // The same read as the ring stood when `writeAt` was its write slot and `writtenAt` its count
    // of written samples; valid while the slots read have not been written again since.
    [[nodiscard]] float readCubicClampedAt (std::int32_t writeAt, std::int32_t writtenAt, float delay) const noexcept
    {
        const float x = static_cast<float> (writeAt) - delay;

        // floor (x) without a library call; exact for every |x| below 2^31.
        auto i = static_cast<std::int32_t> (x);
        if (static_cast<float> (i) > x)
            --i;
        const float f = x - static_cast<float> (i);

        const float* samples = data.data();
        float p0 = samples[(i - 1) & mask];
        float p1 = samples[i & mask];
        float p2 = samples[(i + 1) & mask];
        float p3 = samples[(i + 2) & mask];

        // Slot i - 1 is the oldest of the four: when it was written since the restart, all were.
        const std::int32_t oldestAge = writeAt - i + 1;
        if (oldestAge > writtenAt)
        {
            p0 = oldestAge > writtenAt ? 0.0f : p0;
            p1 = oldestAge - 1 > writtenAt ? 0.0f : p1;
            p2 = oldestAge - 2 > writtenAt ? 0.0f : p2;
            p3 = oldestAge - 3 > writtenAt ? 0.0f : p3;
        }

        const float y = p1 + f * (0.5f * (p2 - p0)
                                  + f * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
                                         + f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));

        const float lowest = std::min (std::min (p0, p1), std::min (p2, p3));
        const float highest = std::max (std::max (p0, p1), std::max (p2, p3));
        return std::min (highest, std::max (lowest, y));
    }

    // Four reads at once, each the same to the bit as `readCubicClampedAt` with its delay: the
    // neighbours are fetched read by read, then the interpolation and the clamp run over the four
    // side by side, in a loop of fixed length the compiler turns into vector arithmetic (the same
    // operations in the same order per read, so the same roundings).
    [[gnu::always_inline]] void readCubicClampedAt4 (std::int32_t writeAt, std::int32_t writtenAt, const float (&delays)[4], float (&out)[4]) const noexcept
    {
        float p0[4], p1[4], p2[4], p3[4], f[4];
        const float* samples = data.data();

        for (int k = 0; k < 4; ++k)
        {
            const float x = static_cast<float> (writeAt) - delays[k];
            auto i = static_cast<std::int32_t> (x);
            if (static_cast<float> (i) > x)
                --i;
            f[k] = x - static_cast<float> (i);

            p0[k] = samples[(i - 1) & mask];
            p1[k] = samples[i & mask];
            p2[k] = samples[(i + 1) & mask];
            p3[k] = samples[(i + 2) & mask];

            const std::int32_t oldestAge = writeAt - i + 1;
            if (oldestAge > writtenAt)
            {
                p0[k] = 0.0f;
                p1[k] = oldestAge - 1 > writtenAt ? 0.0f : p1[k];
                p2[k] = oldestAge - 2 > writtenAt ? 0.0f : p2[k];
                p3[k] = oldestAge - 3 > writtenAt ? 0.0f : p3[k];
            }
        }

        for (int k = 0; k < 4; ++k)
        {
            const float y = p1[k] + f[k] * (0.5f * (p2[k] - p0[k])
                                            + f[k] * ((p0[k] - 2.5f * p1[k] + 2.0f * p2[k] - 0.5f * p3[k])
                                                      + f[k] * (1.5f * (p1[k] - p2[k]) + 0.5f * (p3[k] - p0[k]))));
            const float lowest = std::min (std::min (p0[k], p1[k]), std::min (p2[k], p3[k]));
            const float highest = std::max (std::max (p0[k], p1[k]), std::max (p2[k], p3[k]));
            out[k] = std::min (highest, std::max (lowest, y));
        }
    }
};

} // namespace Quorvane::Nimbrel::Processors
