#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

// The hyperbolic tangent of single-precision values, computed in double precision and rounded
// once: within one unit in the last place of the exact value (almost always the exact value
// correctly rounded), where the C library's float tanh is off by up to two.
//
// Why not the library call: the SK20 solver needs two tangents per Newton iteration, one after the
// other on its critical path, and the library's form (an expm1 with two divisions and branches
// on the argument's range) is the longest part of that path. This form has no branches, one
// division and a short polynomial, and `sk20TanhPair` computes both tangents of an iteration in
// the two lanes of one SSE2 register. `sk20Tanh` is the same computation one value at a time, in
// plain C++: the pair must equal it bit for bit (tests compare them), and the solver's plain form
// runs it.
//
// The method: |x| (capped at 10, where tanh is 1 in single precision) is split into the nearest
// multiple b of 1/32 and the rest d, |d| <= 1/64; then
//   tanh (b + d) = (tanh b + tanh d) / (1 + tanh b tanh d)
// with tanh b from a table of the 321 multiples (computed once per process in double precision)
// and tanh d = d - d^3 / 3 + 2 d^5 / 15, whose error is below 4e-12 of tanh d. For |x| < 1/64,
// b = 0 and the result is tanh d alone, so small arguments keep their relative accuracy down to
// the smallest float, and zero its sign.
//
// Plain double arithmetic only, in this order: the build must not reassociate or fuse it (no fast
// math, no FMA contraction; the product build targets x86-64 without FMA).
namespace Sk20TanhDetail
{
    inline constexpr double largestArgument = 10.0;
    inline constexpr double stepsPerUnit = 32.0;
    inline constexpr double step = 1.0 / stepsPerUnit;
    inline constexpr std::size_t tableSize = 321;   // the multiples 0 .. largestArgument
    // Added and taken away again, rounds to the nearest integer, which it also leaves in the low
    // bits of its sum.
    inline constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52
    inline constexpr double c3 = -1.0 / 3.0, c5 = 2.0 / 15.0;

    // tanh (j / 32): made before main, never written again.
    inline const std::array<double, tableSize> multiples = []
    {
        std::array<double, tableSize> values {};
        for (std::size_t j = 0; j < tableSize; ++j)
            values[j] = std::tanh (static_cast<double> (j) * step);
        return values;
    }();

    // tanh a for 0 <= a <= 10.
    [[nodiscard]] inline double magnitude (double a) noexcept
    {
        const auto shifted = a * stepsPerUnit + roundingShift;
        const auto j = static_cast<std::uint32_t> (std::bit_cast<std::uint64_t> (shifted));
        const auto d = a - (shifted - roundingShift) * step;

        const auto d2 = d * d;
        const auto tanhD = d + (d * d2) * (c3 + c5 * d2);
        const auto tanhB = multiples[j];
        return (tanhB + tanhD) / (1.0 + tanhB * tanhD);
    }
} // namespace Sk20TanhDetail

[[nodiscard]] inline float sk20Tanh (float x) noexcept
{
    using namespace Sk20TanhDetail;

    const auto bits = std::bit_cast<std::uint32_t> (x);
    const auto widened = static_cast<double> (std::bit_cast<float> (bits & 0x7fffffffu));
    // As the vector minimum chooses: a NaN counts as the cap.
    const auto a = widened < largestArgument ? widened : largestArgument;
    const auto z = static_cast<float> (magnitude (a));
    return std::bit_cast<float> (std::bit_cast<std::uint32_t> (z) | (bits & 0x80000000u));
}

// tanh of two values at once; the same bits as `sk20Tanh` of each.
inline void sk20TanhPair (float x1, float x2, float& tanh1, float& tanh2) noexcept
{
#if defined(__SSE2__)
    using namespace Sk20TanhDetail;

    // Lanes 0 and 1 hold x1 and x2 (the upper two are not used): from broadcasts, which keep the
    // values in vector registers, where setting single lanes would pass them through integer ones.
    const auto x = _mm_unpacklo_ps (_mm_set1_ps (x1), _mm_set1_ps (x2));
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto a = _mm_min_pd (_mm_cvtps_pd (_mm_andnot_ps (signBit, x)), _mm_set1_pd (largestArgument));

    const auto shifted = _mm_add_pd (_mm_mul_pd (a, _mm_set1_pd (stepsPerUnit)), _mm_set1_pd (roundingShift));
    const auto indices = _mm_castpd_si128 (shifted);
    const auto j1 = static_cast<std::uint32_t> (_mm_cvtsi128_si32 (indices));
    const auto j2 = static_cast<std::uint32_t> (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (indices, _MM_SHUFFLE (2, 2, 2, 2))));
    const auto tanhB = _mm_loadh_pd (_mm_load_sd (&multiples[j1]), &multiples[j2]);
    const auto d = _mm_sub_pd (a, _mm_mul_pd (_mm_sub_pd (shifted, _mm_set1_pd (roundingShift)), _mm_set1_pd (step)));

    const auto d2 = _mm_mul_pd (d, d);
    const auto tanhD = _mm_add_pd (d, _mm_mul_pd (_mm_mul_pd (d, d2), _mm_add_pd (_mm_set1_pd (c3), _mm_mul_pd (_mm_set1_pd (c5), d2))));
    const auto sum = _mm_add_pd (tanhB, tanhD);
    const auto t = _mm_div_pd (sum, _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (tanhB, tanhD)));

    const auto withSign = _mm_or_ps (_mm_cvtpd_ps (t), _mm_and_ps (signBit, x));
    tanh1 = _mm_cvtss_f32 (withSign);
    tanh2 = _mm_cvtss_f32 (_mm_shuffle_ps (withSign, withSign, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    tanh1 = sk20Tanh (x1);
    tanh2 = sk20Tanh (x2);
#endif
}

} // namespace Quorvane::Nimbrel::Processors
