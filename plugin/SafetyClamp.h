#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__) || defined(_M_X64)
    #include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Plugin
{

// What the safety clamp leaves of one output sample: within +-`limit`, and 0 for a sample that
// is no finite number. The plain form, which `clampSafely` must match bit for bit.
inline float clampedSafely (float sample, float limit) noexcept
{
    return std::isfinite (sample) ? std::clamp (sample, -limit, limit) : 0.0f;
}

// Audio thread: `clampedSafely` over `count` samples in place, four at a time where SSE2 is
// there. Max then min keeps every finite sample bit for bit as `std::clamp` does (a sample equal
// to a bound is that bound; -0 stays -0), and the mask of finite samples zeroes the rest.
inline void clampSafely (float* samples, std::size_t count, float limit) noexcept
{
    std::size_t k = 0;
#if defined(__x86_64__) || defined(_M_X64)
    const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto largestFinite = _mm_set1_ps (3.40282347e+38f);
    const auto upper = _mm_set1_ps (limit);
    const auto lower = _mm_set1_ps (-limit);
    for (; k + 4 <= count; k += 4)
    {
        const auto x = _mm_loadu_ps (samples + k);
        const auto finite = _mm_cmple_ps (_mm_and_ps (x, magnitudeMask), largestFinite);   // false for NaN and infinities
        const auto held = _mm_min_ps (_mm_max_ps (x, lower), upper);
        _mm_storeu_ps (samples + k, _mm_and_ps (held, finite));
    }
#endif
    for (; k < count; ++k)
        samples[k] = clampedSafely (samples[k], limit);
}

} // namespace Quorvane::Nimbrel::Plugin
