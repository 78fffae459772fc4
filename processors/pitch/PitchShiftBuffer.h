#pragma once

#include "processors/delays/ZeroedSampleBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    ZeroedSampleBlock data;          // storage, every page present and written; the ring is data[0 .. size)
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
        data.get()[static_cast<std::size_t> (writeIndex)] = value;
        writeIndex = (writeIndex + 1) & mask;
        written = std::min (written + 1, size);
    }

    // Catmull-Rom read at a fractional delay, clamped to the range of its four neighbours so that
    // it never overshoots them.
    [[nodiscard]] float readCubicClamped (float delay) const noexcept { return readCubicClampedAt (writeIndex, written, delay); }

    // The same read as the ring stood when `writeAt` was its write slot and `writtenAt` its count
    // of written samples; valid while the slots read have not been written again since.
    [[nodiscard, gnu::always_inline]] float readCubicClampedAt (std::int32_t writeAt, std::int32_t writtenAt, float delay) const noexcept
    {
        const float x = static_cast<float> (writeAt) - delay;

        // floor (x) without a library call; exact for every |x| below 2^31.
        auto i = static_cast<std::int32_t> (x);
        if (static_cast<float> (i) > x)
            --i;
        const float f = x - static_cast<float> (i);

        const float* samples = data.get();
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

        const float* samples = data.get();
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

#if defined(__SSE2__)
    // Four reads at once in SSE2 lanes, each the same to the bit as `readCubicClampedAt` with its
    // lane's delay: the same operations in the same order per lane, so the same roundings. The
    // floor, the fraction and the slots are worked out side by side; when no lane's neighbours
    // wrap around the ring's end and all were written since the restart (every read but those
    // near the ring's start or just after a restart), each lane's four neighbours come in one
    // unaligned load and a transpose turns the four rows into the columns p0..p3. Otherwise each
    // lane is fetched as `neighboursAt` fetches it.
    [[gnu::always_inline]] __m128 readCubicClampedLanes (std::int32_t writeAt, std::int32_t writtenAt, __m128 delays) const noexcept
    {
        const auto x = _mm_sub_ps (_mm_set1_ps (static_cast<float> (writeAt)), delays);
        auto i = _mm_cvttps_epi32 (x);
        i = _mm_add_epi32 (i, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (i), x)));   // -1 where the truncation rounded up
        const auto first = _mm_and_si128 (_mm_sub_epi32 (i, _mm_set1_epi32 (1)), _mm_set1_epi32 (mask));
        const auto unwritten = _mm_cmpgt_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (writeAt + 1), i), _mm_set1_epi32 (writtenAt));
        const auto wraps = _mm_cmpgt_epi32 (first, _mm_set1_epi32 (mask - 3));

        if (_mm_movemask_epi8 (_mm_or_si128 (unwritten, wraps)) == 0)
            return cubicClampedLanes (first, _mm_sub_ps (x, _mm_cvtepi32_ps (i)));

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, delays);
        const auto a = neighboursAt (writeAt, writtenAt, lanes[0]);
        const auto b = neighboursAt (writeAt, writtenAt, lanes[1]);
        const auto c = neighboursAt (writeAt, writtenAt, lanes[2]);
        const auto d = neighboursAt (writeAt, writtenAt, lanes[3]);
        return cubicClampedLanes (_mm_setr_ps (a.p0, b.p0, c.p0, d.p0), _mm_setr_ps (a.p1, b.p1, c.p1, d.p1),
                                  _mm_setr_ps (a.p2, b.p2, c.p2, d.p2), _mm_setr_ps (a.p3, b.p3, c.p3, d.p3),
                                  _mm_setr_ps (a.f, b.f, c.f, d.f));
    }

    // Where the four reads of `readCubicClampedLanes` lie, for a caller that knows the range of
    // its delays: `anywhere`, or, when every neighbour was written since the restart, all between
    // the ring's start and the write slot (`afterStart`, positions writeAt - d of at least 1) or
    // all before the ring's start, wrapped once (`beforeStart`, positions of at most -3).
    enum class LanesAt : std::uint8_t { anywhere, afterStart, beforeStart };

    [[nodiscard]] LanesAt lanesAtFor (std::int32_t writeAt, std::int32_t writtenAt, double shallowest, double deepest) const noexcept
    {
        if (shallowest < 4.0 || deepest > static_cast<double> (size - 8) || deepest + 2.0 > static_cast<double> (writtenAt))
            return LanesAt::anywhere;
        if (deepest + 1.0 <= static_cast<double> (writeAt))
            return LanesAt::afterStart;
        if (shallowest >= static_cast<double> (writeAt) + 3.0)
            return LanesAt::beforeStart;
        return LanesAt::anywhere;
    }

    // The same four reads for delays within [4, size - 8] whose neighbours all lie where `at`
    // says (not `anywhere`): no wrap or age checks, and after the start the truncation is the floor.
    template <LanesAt at>
    [[gnu::always_inline]] __m128 readCubicClampedLanesAt (std::int32_t writeAt, __m128 delays) const noexcept
    {
        static_assert (at != LanesAt::anywhere);
        const auto x = _mm_sub_ps (_mm_set1_ps (static_cast<float> (writeAt)), delays);
        auto i = _mm_cvttps_epi32 (x);
        if constexpr (at == LanesAt::afterStart)
            return cubicClampedLanes (_mm_sub_epi32 (i, _mm_set1_epi32 (1)), _mm_sub_ps (x, _mm_cvtepi32_ps (i)));

        i = _mm_add_epi32 (i, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (i), x)));
        return cubicClampedLanes (_mm_add_epi32 (i, _mm_set1_epi32 (size - 1)), _mm_sub_ps (x, _mm_cvtepi32_ps (i)));
    }

#endif

    // Four reads at once, each the same to the bit as `readCubicClampedAt` with its delay: in SSE2
    // lanes on x86-64, read by read elsewhere.
    [[gnu::always_inline]] void readCubicClampedAt4 (std::int32_t writeAt, std::int32_t writtenAt, const float (&delays)[4], float (&out)[4]) const noexcept
    {
#if defined(__SSE2__)
        _mm_storeu_ps (out, readCubicClampedLanes (writeAt, writtenAt, _mm_loadu_ps (delays)));
#else
        for (int k = 0; k < 4; ++k)
            out[k] = readCubicClampedAt (writeAt, writtenAt, delays[k]);
#endif
    }

#if defined(__SSE2__)
private:
    // The interpolation and the clamp of `readCubicClampedAt`, lane by lane, for neighbours that
    // start at the slots `first` (one unaligned load of four per lane, transposed into columns).
    [[gnu::always_inline]] __m128 cubicClampedLanes (__m128i first, __m128 f) const noexcept
    {
        alignas (16) std::int32_t slots[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (slots), first);
        const float* samples = data.get();
        auto p0 = _mm_loadu_ps (samples + slots[0]);
        auto p1 = _mm_loadu_ps (samples + slots[1]);
        auto p2 = _mm_loadu_ps (samples + slots[2]);
        auto p3 = _mm_loadu_ps (samples + slots[3]);
        _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
        return cubicClampedLanes (p0, p1, p2, p3, f);
    }

    [[gnu::always_inline]] static __m128 cubicClampedLanes (__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 f) noexcept
    {
        const auto times = [] (float k, __m128 v) { return _mm_mul_ps (_mm_set1_ps (k), v); };

        // p1 + f (0.5 (p2 - p0) + f ((p0 - 2.5 p1 + 2 p2 - 0.5 p3) + f (1.5 (p1 - p2) + 0.5 (p3 - p0))))
        const auto third = _mm_add_ps (times (1.5f, _mm_sub_ps (p1, p2)), times (0.5f, _mm_sub_ps (p3, p0)));
        const auto second = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (p0, times (2.5f, p1)), times (2.0f, p2)), times (0.5f, p3));
        const auto first = times (0.5f, _mm_sub_ps (p2, p0));
        const auto y = _mm_add_ps (p1, _mm_mul_ps (f, _mm_add_ps (first, _mm_mul_ps (f, _mm_add_ps (second, _mm_mul_ps (f, third))))));

        // std::min (a, b) is b < a ? b : a, which minps (b, a) computes; likewise for max.
        const auto lowest = _mm_min_ps (_mm_min_ps (p3, p2), _mm_min_ps (p1, p0));
        const auto highest = _mm_max_ps (_mm_max_ps (p3, p2), _mm_max_ps (p1, p0));
        return _mm_min_ps (_mm_max_ps (y, lowest), highest);
    }
#endif
};

} // namespace Quorvane::Nimbrel::Processors
