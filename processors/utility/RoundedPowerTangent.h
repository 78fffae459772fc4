#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

// Powers of two and tangents for single-precision results, worked out in double precision and
// rounded to float once: within an error of about 1e-16 of the exact value before the rounding,
// so the float is the exact value correctly rounded but for the rare value that lies within that
// distance of a rounding boundary, and never more than one unit in the last place away. (The C
// library's float pow and tan are within one unit too, and mostly agree with these.)
//
// Why not the library calls: a swept filter bank works out a power and a tangent per stage at
// every control tick, from values that do not depend on one another; these have no branches on
// the value and run two at a time in SSE2 lanes, where the library takes one call each.
//
// `exp2ToFloat` and `tangentOfFloat` are the plain forms, one value at a time; `exp2ToFloats` and
// `tangentsOfFloats` run the same double operations in the same order two lanes at a time on
// x86-64 (the same roundings, so the same bits: tests compare them), the plain form elsewhere.
//
// The methods:
//  - 2^y: y = k + r with k the nearest whole number, |r| <= 1/2 exact; 2^r = e^(r ln 2) by its
//    Taylor series to the 12th power (|r ln 2| <= 0.35: the rest is below 2e-16); 2^k from the
//    exponent bits. y is held within +-200 first, beyond which every float result is 0 or
//    infinity anyway; a NaN gives NaN.
//  - tan x for |x| <= 65536: x = k pi/2 + z with k the nearest whole number and pi/2 in three
//    parts of 33 bits, each product with k exact, so z keeps its relative accuracy even next to
//    a multiple of pi/2; sin z and cos z by their Taylor series to the 15th and 16th powers
//    (|z| <= pi/4: the rest is below 1e-16); tan x = sin z / cos z for even k, -cos z / sin z for
//    odd; the sign of a zero stays. Larger, infinite and NaN arguments take the library's double tangent.
//
// Plain double arithmetic only, in this order: the build must not reassociate or fuse it (no fast
// math, no FMA contraction; the product build targets x86-64 without FMA).
namespace RoundedPowerTangentDetail
{
    // Added and taken away again, it rounds a double below 2^51 in magnitude to a whole number.
    inline constexpr double roundingShift = 6755399441055744.0;   // 1.5 x 2^52
    inline constexpr double largestPowerArgument = 200.0;
    inline constexpr double ln2 = 0.6931471805599453094;

    inline constexpr double largestTangentArgument = 65536.0;
    inline constexpr double twoOverPi = 0.63661977236758134308;
    inline constexpr double piOver2High = 1.57079632673412561417e+00;     // first 33 bits
    inline constexpr double piOver2Middle = 6.07710050630396597660e-11;   // next 33 bits
    inline constexpr double piOver2Low = 2.02226624879595063154e-21;      // the rest

    // The Taylor coefficients, exact fractions rounded once.
    inline constexpr double factorial (int n) { return n <= 1 ? 1.0 : static_cast<double> (n) * factorial (n - 1); }
    inline constexpr double e2 = 1.0 / factorial (2), e3 = 1.0 / factorial (3), e4 = 1.0 / factorial (4), e5 = 1.0 / factorial (5);
    inline constexpr double e6 = 1.0 / factorial (6), e7 = 1.0 / factorial (7), e8 = 1.0 / factorial (8), e9 = 1.0 / factorial (9);
    inline constexpr double e10 = 1.0 / factorial (10), e11 = 1.0 / factorial (11), e12 = 1.0 / factorial (12);
    inline constexpr double s1 = -e3, s2 = e5, s3 = -e7, s4 = e9, s5 = -e11, s6 = 1.0 / factorial (13), s7 = -1.0 / factorial (15);
    inline constexpr double c1 = -e2, c2 = e4, c3 = -e6, c4 = e8, c5 = -e10, c6 = e12, c7 = -1.0 / factorial (14), c8 = 1.0 / factorial (16);

    [[nodiscard]] inline double fromBits (std::uint64_t bits) noexcept
    {
        double value;
        static_assert (sizeof value == sizeof bits);
        __builtin_memcpy (&value, &bits, sizeof value);
        return value;
    }

    // The polynomials are taken in Estrin's order (pairs, then pairs of pairs, by powers of the
    // argument squared) rather than Horner's: the same terms, but about a third of the chain of
    // dependent operations, which a stage design waits for at every control tick.

    // e^u to the 12th power of u.
    [[nodiscard]] inline double exponentialSeries (double u) noexcept
    {
        const auto u2 = u * u;
        const auto u4 = u2 * u2;
        const auto u8 = u4 * u4;
        const auto low = (1.0 + 1.0 * u) + (e2 + e3 * u) * u2;
        const auto middle = (e4 + e5 * u) + (e6 + e7 * u) * u2;
        const auto high = (e8 + e9 * u) + (e10 + e11 * u) * u2;
        return (low + middle * u4) + (high + e12 * u4) * u8;
    }

    // sin z / z and cos z to the 15th and 16th powers of z, from w = z^2.
    [[nodiscard]] inline double sineSeries (double w) noexcept
    {
        const auto w2 = w * w;
        const auto w4 = w2 * w2;
        return ((1.0 + s1 * w) + (s2 + s3 * w) * w2) + ((s4 + s5 * w) + (s6 + s7 * w) * w2) * w4;
    }

    [[nodiscard]] inline double cosineSeries (double w) noexcept
    {
        const auto w2 = w * w;
        const auto w4 = w2 * w2;
        return (((1.0 + c1 * w) + (c2 + c3 * w) * w2) + ((c4 + c5 * w) + (c6 + c7 * w) * w2) * w4) + c8 * (w4 * w4);
    }

    // 2^y for a y within +-200.
    [[nodiscard]] inline double exp2Within (double y) noexcept
    {
        const auto k = (y + roundingShift) - roundingShift;
        const auto p = exponentialSeries ((y - k) * ln2);
        const auto scale = fromBits (static_cast<std::uint64_t> (static_cast<std::int64_t> (k) + 1023) << 52);
        return p * scale;
    }

    // tan x for |x| <= 65536.
    [[nodiscard]] inline double tangentWithin (double x) noexcept
    {
        const auto shifted = x * twoOverPi + roundingShift;
        const auto k = shifted - roundingShift;
        const auto z = ((x - k * piOver2High) - k * piOver2Middle) - k * piOver2Low;
        const auto zz = z * z;
        // z times the series rather than z plus z^3 (...): the sum would turn -0 into +0.
        const auto sine = z * sineSeries (zz);
        const auto cosine = cosineSeries (zz);

        // The low bit of the shifted sum's mantissa is k's.
        std::uint64_t bits;
        __builtin_memcpy (&bits, &shifted, sizeof bits);
        return (bits & 1u) == 0 ? sine / cosine : -cosine / sine;
    }
} // namespace RoundedPowerTangentDetail

// 2^y rounded to float.
[[nodiscard]] inline float exp2ToFloat (double y) noexcept
{
    using namespace RoundedPowerTangentDetail;
    if (std::isnan (y))
        return static_cast<float> (y);
    // As the vector minimum and maximum choose.
    const auto held = y < largestPowerArgument ? (y > -largestPowerArgument ? y : -largestPowerArgument) : largestPowerArgument;
    return static_cast<float> (exp2Within (held));
}

// tan x rounded to float.
[[nodiscard]] inline float tangentOfFloat (float x) noexcept
{
    using namespace RoundedPowerTangentDetail;
    const auto wide = static_cast<double> (x);
    if (! (std::abs (wide) <= largestTangentArgument))
        return static_cast<float> (std::tan (wide));
    return static_cast<float> (tangentWithin (wide));
}

#if defined(__SSE2__)
namespace RoundedPowerTangentDetail
{
    [[nodiscard]] inline __m128d all (double v) noexcept { return _mm_set1_pd (v); }

    // a + b v, lane by lane.
    [[nodiscard]] inline __m128d pair (double a, double b, __m128d v) noexcept { return _mm_add_pd (all (a), _mm_mul_pd (all (b), v)); }

    // The series of the plain forms above, the same operations in the same order.
    [[nodiscard]] inline __m128d exponentialSeries (__m128d u) noexcept
    {
        const auto u2 = _mm_mul_pd (u, u);
        const auto u4 = _mm_mul_pd (u2, u2);
        const auto u8 = _mm_mul_pd (u4, u4);
        const auto low = _mm_add_pd (pair (1.0, 1.0, u), _mm_mul_pd (pair (e2, e3, u), u2));
        const auto middle = _mm_add_pd (pair (e4, e5, u), _mm_mul_pd (pair (e6, e7, u), u2));
        const auto high = _mm_add_pd (pair (e8, e9, u), _mm_mul_pd (pair (e10, e11, u), u2));
        return _mm_add_pd (_mm_add_pd (low, _mm_mul_pd (middle, u4)), _mm_mul_pd (_mm_add_pd (high, _mm_mul_pd (all (e12), u4)), u8));
    }

    [[nodiscard]] inline __m128d sineSeries (__m128d w) noexcept
    {
        const auto w2 = _mm_mul_pd (w, w);
        const auto w4 = _mm_mul_pd (w2, w2);
        const auto low = _mm_add_pd (pair (1.0, s1, w), _mm_mul_pd (pair (s2, s3, w), w2));
        const auto high = _mm_add_pd (pair (s4, s5, w), _mm_mul_pd (pair (s6, s7, w), w2));
        return _mm_add_pd (low, _mm_mul_pd (high, w4));
    }

    [[nodiscard]] inline __m128d cosineSeries (__m128d w) noexcept
    {
        const auto w2 = _mm_mul_pd (w, w);
        const auto w4 = _mm_mul_pd (w2, w2);
        const auto low = _mm_add_pd (pair (1.0, c1, w), _mm_mul_pd (pair (c2, c3, w), w2));
        const auto high = _mm_add_pd (pair (c4, c5, w), _mm_mul_pd (pair (c6, c7, w), w2));
        return _mm_add_pd (_mm_add_pd (low, _mm_mul_pd (high, w4)), _mm_mul_pd (all (c8), _mm_mul_pd (w4, w4)));
    }
} // namespace RoundedPowerTangentDetail

// `exp2ToFloat` of two values before the rounding to float: what its plain form rounds.
[[nodiscard]] inline __m128d exp2Pair (__m128d given) noexcept
{
    using namespace RoundedPowerTangentDetail;
    const auto held = _mm_max_pd (_mm_min_pd (given, all (largestPowerArgument)), all (-largestPowerArgument));
    const auto k = _mm_sub_pd (_mm_add_pd (held, all (roundingShift)), all (roundingShift));
    const auto u = _mm_mul_pd (_mm_sub_pd (held, k), all (ln2));
    const auto p = exponentialSeries (u);

    // 2^k from k + 1023 in the exponent field: k is whole and within +-200, so the low 32 bits
    // of each lane's conversion hold it.
    const auto kWhole = _mm_cvtpd_epi32 (k);   // lanes 0 and 1
    const auto biased = _mm_add_epi32 (kWhole, _mm_set1_epi32 (1023));
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
    const auto result = _mm_mul_pd (p, scale);
    const auto notNumber = _mm_cmpunord_pd (given, given);
    return _mm_or_pd (_mm_and_pd (notNumber, given), _mm_andnot_pd (notNumber, result));
}

// `tangentOfFloat` of two values within +-65536 before the rounding to float.
[[nodiscard]] inline __m128d tangentPairWithin (__m128d wide) noexcept
{
    using namespace RoundedPowerTangentDetail;
    const auto shifted = _mm_add_pd (_mm_mul_pd (wide, all (twoOverPi)), all (roundingShift));
    const auto k = _mm_sub_pd (shifted, all (roundingShift));
    const auto z = _mm_sub_pd (_mm_sub_pd (_mm_sub_pd (wide, _mm_mul_pd (k, all (piOver2High))), _mm_mul_pd (k, all (piOver2Middle))),
                               _mm_mul_pd (k, all (piOver2Low)));
    const auto zz = _mm_mul_pd (z, z);
    const auto sine = _mm_mul_pd (z, sineSeries (zz));
    const auto cosine = cosineSeries (zz);

    // k's low bit is the low bit of each lane's low word: compared with 1 there, and the
    // comparison spread over the lane's two words.
    const auto one = _mm_set_epi32 (0, 1, 0, 1);
    const auto lowBitSet = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castpd_si128 (shifted), one), one);
    const auto odd = _mm_castsi128_pd (_mm_shuffle_epi32 (lowBitSet, _MM_SHUFFLE (2, 2, 0, 0)));
    const auto numerator = _mm_or_pd (_mm_and_pd (odd, _mm_xor_pd (cosine, all (-0.0))), _mm_andnot_pd (odd, sine));
    const auto denominator = _mm_or_pd (_mm_and_pd (odd, sine), _mm_andnot_pd (odd, cosine));
    return _mm_div_pd (numerator, denominator);
}
#endif

// `exp2ToFloat` of `count` values.
inline void exp2ToFloats (const double* y, float* out, std::size_t count) noexcept
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2)
        _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_cvtpd_ps (exp2Pair (_mm_loadu_pd (y + i))));
#endif
    for (; i < count; ++i)
        out[i] = exp2ToFloat (y[i]);
}

// `tangentOfFloat` of `count` values.
inline void tangentsOfFloats (const float* x, float* out, std::size_t count) noexcept
{
    std::size_t i = 0;
#if defined(__SSE2__)
    using namespace RoundedPowerTangentDetail;
    for (; i + 2 <= count; i += 2)
    {
        const auto wide = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (x + i))));
        const auto magnitude = _mm_andnot_pd (all (-0.0), wide);
        // False for NaN too: such a pair takes the plain form, lane by lane.
        if (_mm_movemask_pd (_mm_cmple_pd (magnitude, all (largestTangentArgument))) != 0x3) [[unlikely]]
        {
            out[i] = tangentOfFloat (x[i]);
            out[i + 1] = tangentOfFloat (x[i + 1]);
            continue;
        }

        _mm_storel_pi (reinterpret_cast<__m64*> (out + i), _mm_cvtpd_ps (tangentPairWithin (wide)));
    }
#endif
    for (; i < count; ++i)
        out[i] = tangentOfFloat (x[i]);
}

} // namespace Quorvane::Nimbrel::Processors
