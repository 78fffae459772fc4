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
// The split is made in single precision, where it is exact: b is a multiple of 1/32 within 1/64
// of |x|, so |x| - b needs no rounding (for |x| >= 1/32, b lies between |x| / 2 and 2 |x|; below,
// b is 0 or 1/32 and |x| at least 1/64), and d widens to double without rounding either. Taken
// in single precision it is three short additions where the double one took five operations
// and a conversion before them, on the solver's critical path.
//
// Plain double arithmetic only, in this order: the build must not reassociate or fuse it (no fast
// math, no FMA contraction; the product build targets x86-64 without FMA).
namespace Sk20TanhDetail
{
    inline constexpr float largestArgument = 10.0f;
    inline constexpr double stepsPerUnit = 32.0;
    inline constexpr double step = 1.0 / stepsPerUnit;
    inline constexpr std::size_t tableSize = 321;   // the multiples 0 .. largestArgument
    // From 2^18 to 2^19 a float's last place is 1/32: added to an argument in 0..10 and taken
    // away again, 2^18 rounds it to the nearest multiple of 1/32 (ties to the even multiple), and
    // the sum's low 16 bits hold that multiple's number j.
    inline constexpr float roundingShift = 262144.0f;   // 2^18
    inline constexpr std::uint32_t indexBits = 0xffffu;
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
    [[nodiscard]] inline double magnitude (float a) noexcept
    {
        const auto shifted = a + roundingShift;
        const auto j = std::bit_cast<std::uint32_t> (shifted) & indexBits;
        const auto d = static_cast<double> (a - (shifted - roundingShift));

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
    const auto absolute = std::bit_cast<float> (bits & 0x7fffffffu);
    // As the vector minimum chooses: a NaN counts as the cap.
    const auto a = absolute < largestArgument ? absolute : largestArgument;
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
    const auto cap = _mm_set1_ps (largestArgument);
    auto a = _mm_andnot_ps (signBit, x);

    // Nearly every argument lies below the cap: a predicted branch keeps the minimum off the
    // critical path. A NaN compares false and takes the minimum, which chooses the cap for it.
    if ((_mm_movemask_ps (_mm_cmplt_ps (a, cap)) & 0x3) != 0x3) [[unlikely]]
        a = _mm_min_ps (a, cap);

    const auto shift = _mm_set1_ps (roundingShift);
    const auto shifted = _mm_add_ps (a, shift);
    // Lanes 0 and 1 are 16-bit words 0 and 2.
    const auto j1 = static_cast<std::uint32_t> (_mm_extract_epi16 (_mm_castps_si128 (shifted), 0));
    const auto j2 = static_cast<std::uint32_t> (_mm_extract_epi16 (_mm_castps_si128 (shifted), 2));
    const auto tanhB = _mm_loadh_pd (_mm_load_sd (&multiples[j1]), &multiples[j2]);
    const auto d = _mm_cvtps_pd (_mm_sub_ps (a, _mm_sub_ps (shifted, shift)));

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

#if defined(__SSE2__)
// tanh of the four lanes of `x`; the same bits as `sk20Tanh` of each. The solver of two SK20
// modules run side by side takes the four tangents of an iteration (two per module) with it.
[[nodiscard]] [[gnu::always_inline]] inline __m128 sk20TanhLanes (__m128 x) noexcept
{
    using namespace Sk20TanhDetail;

    const auto signBit = _mm_set1_ps (-0.0f);
    const auto cap = _mm_set1_ps (largestArgument);
    auto a = _mm_andnot_ps (signBit, x);

    // As in the pair form: the minimum only where an argument (or a NaN) reaches the cap.
    if (_mm_movemask_ps (_mm_cmplt_ps (a, cap)) != 0xf) [[unlikely]]
        a = _mm_min_ps (a, cap);

    const auto shift = _mm_set1_ps (roundingShift);
    const auto shifted = _mm_add_ps (a, shift);
    const auto words = _mm_castps_si128 (shifted);
    const auto j0 = static_cast<std::uint32_t> (_mm_extract_epi16 (words, 0));
    const auto j1 = static_cast<std::uint32_t> (_mm_extract_epi16 (words, 2));
    const auto j2 = static_cast<std::uint32_t> (_mm_extract_epi16 (words, 4));
    const auto j3 = static_cast<std::uint32_t> (_mm_extract_epi16 (words, 6));
    const auto rest = _mm_sub_ps (a, _mm_sub_ps (shifted, shift));

    // Lanes 0 and 1, then 2 and 3, in double precision.
    const auto half = [] (__m128d tanhB, __m128d d) noexcept
    {
        const auto d2 = _mm_mul_pd (d, d);
        const auto tanhD = _mm_add_pd (d, _mm_mul_pd (_mm_mul_pd (d, d2), _mm_add_pd (_mm_set1_pd (c3), _mm_mul_pd (_mm_set1_pd (c5), d2))));
        return _mm_cvtpd_ps (_mm_div_pd (_mm_add_pd (tanhB, tanhD), _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (tanhB, tanhD))));
    };
    const auto low = half (_mm_loadh_pd (_mm_load_sd (&multiples[j0]), &multiples[j1]), _mm_cvtps_pd (rest));
    const auto high = half (_mm_loadh_pd (_mm_load_sd (&multiples[j2]), &multiples[j3]), _mm_cvtps_pd (_mm_movehl_ps (rest, rest)));

    return _mm_or_ps (_mm_movelh_ps (low, high), _mm_and_ps (signBit, x));
}
#endif

} // namespace Quorvane::Nimbrel::Processors
