#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // The four neighbours of a read and its fraction, with the slots not written since the
    // restart read as silence, as `readCubicClampedAt` fetches them.
    struct Neighbours
    {
        float p0, p1, p2, p3, f;
    };

    [[nodiscard]] Neighbours neighboursAt (std::int32_t writeAt, std::int32_t writtenAt, float delay) const noexcept
    {
        const float x = static_cast<float> (writeAt) - delay;
        auto i = static_cast<std::int32_t> (x);
        if (static_cast<float> (i) > x)
            --i;

        const float* samples = data.data();
        Neighbours n { samples[(i - 1) & mask], samples[i & mask], samples[(i + 1) & mask], samples[(i + 2) & mask],
                       x - static_cast<float> (i) };

        const std::int32_t oldestAge = writeAt - i + 1;
        if (oldestAge > writtenAt)
        {
            n.p0 = 0.0f;
            n.p1 = oldestAge - 1 > writtenAt ? 0.0f : n.p1;
            n.p2 = oldestAge - 2 > writtenAt ? 0.0f : n.p2;
            n.p3 = oldestAge - 3 > writtenAt ? 0.0f : n.p3;
        }

        return n;
    }

    // Four reads at once, each the same to the bit as `readCubicClampedAt` with its delay: the
    // neighbours are fetched read by read, then the interpolation and the clamp run over the four
    // side by side in SSE2 lanes on x86-64 (the same operations in the same order per read, so the
    // same roundings), read by read elsewhere. The lanes are built in registers: stored one by
    // one and loaded as a vector, they would wait for the stores each time.
    [[gnu::always_inline]] void readCubicClampedAt4 (std::int32_t writeAt, std::int32_t writtenAt, const float (&delays)[4], float (&out)[4]) const noexcept
    {
        const auto a = neighboursAt (writeAt, writtenAt, delays[0]);
        const auto b = neighboursAt (writeAt, writtenAt, delays[1]);
        const auto c = neighboursAt (writeAt, writtenAt, delays[2]);
        const auto d = neighboursAt (writeAt, writtenAt, delays[3]);

#if defined(__SSE2__)
        const auto p0 = _mm_setr_ps (a.p0, b.p0, c.p0, d.p0), p1 = _mm_setr_ps (a.p1, b.p1, c.p1, d.p1);
        const auto p2 = _mm_setr_ps (a.p2, b.p2, c.p2, d.p2), p3 = _mm_setr_ps (a.p3, b.p3, c.p3, d.p3);
        const auto f = _mm_setr_ps (a.f, b.f, c.f, d.f);
        const auto times = [] (float k, __m128 v) { return _mm_mul_ps (_mm_set1_ps (k), v); };

        // p1 + f (0.5 (p2 - p0) + f ((p0 - 2.5 p1 + 2 p2 - 0.5 p3) + f (1.5 (p1 - p2) + 0.5 (p3 - p0))))
        const auto third = _mm_add_ps (times (1.5f, _mm_sub_ps (p1, p2)), times (0.5f, _mm_sub_ps (p3, p0)));
        const auto second = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (p0, times (2.5f, p1)), times (2.0f, p2)), times (0.5f, p3));
        const auto first = times (0.5f, _mm_sub_ps (p2, p0));
        const auto y = _mm_add_ps (p1, _mm_mul_ps (f, _mm_add_ps (first, _mm_mul_ps (f, _mm_add_ps (second, _mm_mul_ps (f, third))))));

        // std::min (a, b) is b < a ? b : a, which minps (b, a) computes; likewise for max.
        const auto lowest = _mm_min_ps (_mm_min_ps (p3, p2), _mm_min_ps (p1, p0));
        const auto highest = _mm_max_ps (_mm_max_ps (p3, p2), _mm_max_ps (p1, p0));
        _mm_storeu_ps (out, _mm_min_ps (_mm_max_ps (y, lowest), highest));
#else
        const Neighbours all[4] { a, b, c, d };
        for (int k = 0; k < 4; ++k)
        {
            const auto& n = all[k];
            const float y = n.p1 + n.f * (0.5f * (n.p2 - n.p0)
                                          + n.f * ((n.p0 - 2.5f * n.p1 + 2.0f * n.p2 - 0.5f * n.p3)
                                                   + n.f * (1.5f * (n.p1 - n.p2) + 0.5f * (n.p3 - n.p0))));
            const float lowest = std::min (std::min (n.p0, n.p1), std::min (n.p2, n.p3));
            const float highest = std::max (std::max (n.p0, n.p1), std::max (n.p2, n.p3));
            out[k] = std::min (highest, std::max (lowest, y));
        }
#endif
    }
};

} // namespace Quorvane::Nimbrel::Processors
