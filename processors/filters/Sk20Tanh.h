#pragma once

#include <bit>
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
// on the argument's range) is the longest part of that path. This form has no branches and one
// division, and `sk20TanhPair` computes both tangents of an iteration in the two lanes of one
// SSE2 register. `sk20Tanh` is the same computation one value at a time, in plain C++: the
// pair must equal it bit for bit (tests compare them), and the solver's plain form runs it.
//
// The method: tanh |x| = -m / (2 + m) with m = exp(-2|x|) - 1, where exp(y) - 1 is
// 2^n (exp(r) - 1) + (2^n - 1) after the reduction y = n ln 2 + r, |r| <= ln 2 / 2, and
// exp(r) - 1 = r q(r) with q the Taylor polynomial of degree 7 (relative error below 1e-9, a
// hundredth of a float's last place), evaluated in Estrin's order for a short dependency chain.
// For n = 0 that is r q(r) alone, so small arguments keep their relative accuracy down to the
// smallest float. |x| is capped at 10, where tanh is 1 in single precision. One ln 2 is enough for
// the reduction: n is at most 29, so n ln 2 is off by a few units of 1e-15, far below what the
// result keeps.
//
// Plain double arithmetic only, in this order: the build must not reassociate or fuse it (no fast
// math, no FMA contraction; the product build targets x86-64 without FMA).
namespace Sk20TanhDetail
{
    inline constexpr double ln2 = 0.6931471805599453;
    inline constexpr double minusTwoOverLn2 = -2.8853900817779268;   // -2 / ln 2
    // Added and taken away again, rounds to the nearest integer, which it also leaves in the low
    // bits of its sum.
    inline constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52
    inline constexpr std::uint64_t exponentBias = 1023;
    inline constexpr double largestArgument = 10.0;

    // 1 / (j + 1)!, j = 0..7.
    inline constexpr double q0 = 1.0, q1 = 1.0 / 2.0, q2 = 1.0 / 6.0, q3 = 1.0 / 24.0;
    inline constexpr double q4 = 1.0 / 120.0, q5 = 1.0 / 720.0, q6 = 1.0 / 5040.0, q7 = 1.0 / 40320.0;

    // tanh a for 0 <= a <= 10.
    [[nodiscard]] inline double magnitude (double a) noexcept
    {
        const auto y = -2.0 * a;
        const auto shifted = a * minusTwoOverLn2 + roundingShift;
        const auto n = shifted - roundingShift;
        const auto r = y - n * ln2;

        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto low = (q0 + q1 * r) + (q2 + q3 * r) * r2;
        const auto high = (q4 + q5 * r) + (q6 + q7 * r) * r2;
        const auto expm1r = r * (low + high * r4);

        // 2^n from n's bits in the shifted sum: only its low 12 bits survive the shift,
        // and n + 1023 lies in 994..1023.
        const auto scale = std::bit_cast<double> ((std::bit_cast<std::uint64_t> (shifted) + exponentBias) << 52);

        // -m and 2 + m, each from 2^n (exp(r) - 1) in one addition; 1 - 2^n and 1 + 2^n are exact.
        const auto scaled = scale * expm1r;
        return ((1.0 - scale) - scaled) / ((1.0 + scale) + scaled);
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

    const auto y = _mm_mul_pd (_mm_set1_pd (-2.0), a);
    const auto shifted = _mm_add_pd (_mm_mul_pd (a, _mm_set1_pd (minusTwoOverLn2)), _mm_set1_pd (roundingShift));
    const auto n = _mm_sub_pd (shifted, _mm_set1_pd (roundingShift));
    const auto r = _mm_sub_pd (y, _mm_mul_pd (n, _mm_set1_pd (ln2)));

    const auto term = [] (double c0, double c1, __m128d v) { return _mm_add_pd (_mm_set1_pd (c0), _mm_mul_pd (_mm_set1_pd (c1), v)); };
    const auto r2 = _mm_mul_pd (r, r);
    const auto r4 = _mm_mul_pd (r2, r2);
    const auto low = _mm_add_pd (term (q0, q1, r), _mm_mul_pd (term (q2, q3, r), r2));
    const auto high = _mm_add_pd (term (q4, q5, r), _mm_mul_pd (term (q6, q7, r), r2));
    const auto expm1r = _mm_mul_pd (r, _mm_add_pd (low, _mm_mul_pd (high, r4)));

    const auto biased = _mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (static_cast<long long> (exponentBias)));
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (biased, 52));
    const auto scaled = _mm_mul_pd (scale, expm1r);
    const auto one = _mm_set1_pd (1.0);
    const auto t = _mm_div_pd (_mm_sub_pd (_mm_sub_pd (one, scale), scaled), _mm_add_pd (_mm_add_pd (one, scale), scaled));

    const auto withSign = _mm_or_ps (_mm_cvtpd_ps (t), _mm_and_ps (signBit, x));
    tanh1 = _mm_cvtss_f32 (withSign);
    tanh2 = _mm_cvtss_f32 (_mm_shuffle_ps (withSign, withSign, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    tanh1 = sk20Tanh (x1);
    tanh2 = sk20Tanh (x2);
#endif
}

} // namespace Quorvane::Nimbrel::Processors
