#pragma once

#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
    #include <emmintrin.h>
    #define NIMBREL_INLINE_TANH_FOUR 1
#else
    #define NIMBREL_INLINE_TANH_FOUR 0
#endif

namespace Quorvane::Nimbrel::Processors
{

// The hyperbolic tangent in single precision, computed operation for operation as the C library
// of the build computes `std::tanh (float)` (tanh from expm1, with expm1's argument reduction by
// ln 2 and its rational approximation on the reduced range): the same bits for every input, but
// inline, so that a module calling it per sample (the Clip module's tanh curve) neither waits on
// a library call nor sounds any different. Tests
// compare it with `std::tanh` over the whole float range.
//
// Plain float arithmetic only, in this order: the build must not reassociate or fuse it (no fast
// math, no FMA contraction; the product build targets x86-64 without FMA).
namespace InlineTanhDetail
{
    [[nodiscard]] inline float floatFromBits (std::uint32_t bits) noexcept { return std::bit_cast<float> (bits); }

    // exp(x) - 1 for finite |x| < 88.72 (what tanh asks of it: |x| < 44).
    [[nodiscard]] [[gnu::always_inline]] inline float expm1 (float x) noexcept
    {
        constexpr float ln2High = 6.9313812256e-01f;    // 0x3f317180: k ln2High is exact
        constexpr float ln2Low = 9.0580006145e-06f;     // 0x3717f7d1
        constexpr float inverseLn2 = 1.4426950216e+00f; // 0x3fb8aa3b
        constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f;
        constexpr float q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;
        constexpr float huge = 1.0e+30f, tiny = 1.0e-30f;

        const auto bits = std::bit_cast<std::uint32_t> (x);
        const bool negative = (bits & 0x80000000u) != 0;
        const auto magnitudeBits = bits & 0x7fffffffu;

        // Below -27 ln 2, exp(x) is lost against 1.
        if (magnitudeBits >= 0x4195b844u && negative)
            return tiny - 1.0f;

        // Argument reduction: x = k ln2 + r, r = hi - lo, |r| <= ln2 / 2, c the rounding of hi - lo.
        std::int32_t k = 0;
        float c = 0.0f;
        if (magnitudeBits > 0x3eb17218u)   // |x| > ln2 / 2
        {
            float high = 0.0f, low = 0.0f;
            if (magnitudeBits < 0x3f851592u)   // and |x| < 3 ln2 / 2
            {
                high = negative ? x + ln2High : x - ln2High;
                low = negative ? -ln2Low : ln2Low;
                k = negative ? -1 : 1;
            }
            else
            {
                k = static_cast<std::int32_t> (inverseLn2 * x + (negative ? -0.5f : 0.5f));
                const auto t = static_cast<float> (k);
                high = x - t * ln2High;
                low = t * ln2Low;
            }
            x = high - low;
            c = (high - x) - low;
        }
        else if (magnitudeBits < 0x33000000u)   // |x| < 2^-25: exp(x) - 1 is x
        {
            const auto t = huge + x;
            return x - (t - (huge + x));
        }

        // r in the primary range.
        const auto halfX = 0.5f * x;
        const auto halfXSquared = x * halfX;
        const auto r1 = 1.0f + halfXSquared * (q1 + halfXSquared * (q2 + halfXSquared * (q3 + halfXSquared * (q4 + halfXSquared * q5))));
        auto t = 3.0f - r1 * halfX;
        auto e = halfXSquared * ((r1 - t) / (6.0f - x * t));

        if (k == 0)
            return x - (x * e - halfXSquared);

        e = (x * (e - c) - c);
        e -= halfXSquared;

        if (k == -1)
            return 0.5f * (x - e) - 0.5f;

        if (k == 1)
            return x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e);

        const auto scaled = [k] (float y) { return floatFromBits (std::bit_cast<std::uint32_t> (y) + (static_cast<std::uint32_t> (k) << 23)); };

        if (k <= -2 || k > 56)
            return scaled (1.0f - (e - x)) - 1.0f;

        if (k < 23)
        {
            t = floatFromBits (0x3f800000u - (0x1000000u >> k));   // 1 - 2^-k
            return scaled (t - (e - x));
        }

        t = floatFromBits (static_cast<std::uint32_t> (0x7f - k) << 23);   // 2^-k
        return scaled ((x - (e + t)) + 1.0f);
    }
} // namespace InlineTanhDetail

[[nodiscard]] inline float inlineTanh (float x) noexcept
{
    const auto bits = std::bit_cast<std::uint32_t> (x);
    const auto magnitudeBits = bits & 0x7fffffffu;

    if (magnitudeBits >= 0x7f800000u)   // tanh (+-inf) = +-1, NaN stays NaN
        return (bits & 0x80000000u) == 0 ? 1.0f / x + 1.0f : 1.0f / x - 1.0f;

    if (magnitudeBits == 0)
        return x;

    float z;
    if (magnitudeBits >= 0x41b00000u)   // |x| >= 22: 1 within rounding
        z = 1.0f - 1.0e-30f;
    else if (magnitudeBits < 0x24000000u)   // |x| < 2^-55
        return x * (1.0f + x);
    else
    {
        // |x| >= 1: 1 - 2 / (expm1 (2|x|) + 2); below: -t / (t + 2) with t = expm1 (-2|x|). One
        // call site, so that expm1 is expanded once in the caller.
        const auto magnitude = std::bit_cast<float> (magnitudeBits);
        const bool large = magnitudeBits >= 0x3f800000u;
        const auto t = InlineTanhDetail::expm1 (large ? 2.0f * magnitude : -2.0f * magnitude);
        z = large ? 1.0f - 2.0f / (t + 2.0f) : -t / (t + 2.0f);
    }

    return (bits & 0x80000000u) == 0 ? z : -z;
}

#if NIMBREL_INLINE_TANH_FOUR
// `inlineTanh` of four floats at once in SSE2: every lane computes what the scalar form computes
// for its value, the same operations on the same operands in the same order, and where the scalar
// form branches (on the magnitude, on expm1's reduction and on its k) every branch's value is
// computed and the lane's own is selected. So each lane has the scalar form's bits (a test checks
// them over the same stride through every float), without its branches, which a signal's varying
// magnitudes mispredict. x86-64 only; elsewhere callers use `inlineTanh` per sample.
[[nodiscard]] inline __m128 inlineTanhFour (__m128 x) noexcept
{
    constexpr float ln2High = 6.9313812256e-01f, ln2Low = 9.0580006145e-06f, inverseLn2 = 1.4426950216e+00f;
    constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f;
    constexpr float q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;

    const auto all = [] (float v) { return _mm_set1_ps (v); };
    const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    const auto selectInt = [] (__m128i mask, __m128i a, __m128i b) { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); };
    const auto asFloat = [] (__m128i v) { return _mm_castsi128_ps (v); };
    // The magnitude's bits are at most 0x7fffffff, so signed comparisons order them as unsigned ones.
    const auto magnitudeBits = _mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (0x7fffffff));
    const auto atLeast = [] (__m128i v, std::int32_t threshold) { return _mm_castsi128_ps (_mm_cmpgt_epi32 (v, _mm_set1_epi32 (threshold - 1))); };
    const auto below = [] (__m128i v, std::int32_t threshold) { return _mm_castsi128_ps (_mm_cmplt_epi32 (v, _mm_set1_epi32 (threshold))); };
    const auto signBit = all (-0.0f);
    const auto signOfX = _mm_and_ps (x, signBit);
    const auto magnitude = asFloat (magnitudeBits);

    //==============================================================================
    // 0 < |x| < 22: expm1 of y = 2|x| (|x| >= 1) or -2|x| (below).
    const auto large = atLeast (magnitudeBits, 0x3f800000);
    const auto twice = _mm_mul_ps (all (2.0f), magnitude);
    const auto y = select (large, twice, _mm_mul_ps (all (-2.0f), magnitude));
    const auto negative = _mm_andnot_ps (large, _mm_castsi128_ps (_mm_set1_epi32 (-1)));
    const auto yMagnitudeBits = _mm_castps_si128 (twice);   // |y| = 2|x| exactly

    // The reduction y = k ln2 + r: near one ln2 (k = +-1) or by rounding y / ln2.
    const auto reduced = _mm_castsi128_ps (_mm_cmpgt_epi32 (yMagnitudeBits, _mm_set1_epi32 (0x3eb17218)));
    const auto nearOne = below (yMagnitudeBits, 0x3f851592);
    const auto highNear = select (negative, _mm_add_ps (y, all (ln2High)), _mm_sub_ps (y, all (ln2High)));
    const auto lowNear = select (negative, all (-ln2Low), all (ln2Low));
    const auto kNear = selectInt (_mm_castps_si128 (negative), _mm_set1_epi32 (-1), _mm_set1_epi32 (1));
    const auto kRounded = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (all (inverseLn2), y), select (negative, all (-0.5f), all (0.5f))));
    const auto kRoundedFloat = _mm_cvtepi32_ps (kRounded);
    const auto highRounded = _mm_sub_ps (y, _mm_mul_ps (kRoundedFloat, all (ln2High)));
    const auto lowRounded = _mm_mul_ps (kRoundedFloat, all (ln2Low));
    const auto high = select (nearOne, highNear, highRounded);
    const auto low = select (nearOne, lowNear, lowRounded);
    const auto rReduced = _mm_sub_ps (high, low);
    const auto cReduced = _mm_sub_ps (_mm_sub_ps (high, rReduced), low);
    const auto r = select (reduced, rReduced, y);
    const auto c = _mm_and_ps (reduced, cReduced);
    const auto k = _mm_and_si128 (_mm_castps_si128 (reduced), selectInt (_mm_castps_si128 (nearOne), kNear, kRounded));

    // The rational approximation on the reduced range.
    const auto halfR = _mm_mul_ps (all (0.5f), r);
    const auto halfRSquared = _mm_mul_ps (r, halfR);
    const auto h = halfRSquared;
    const auto plus = [] (float constant, __m128 v) { return _mm_add_ps (_mm_set1_ps (constant), v); };
    const auto inner = plus (q3, _mm_mul_ps (h, plus (q4, _mm_mul_ps (h, all (q5)))));
    const auto r1 = plus (1.0f, _mm_mul_ps (h, plus (q1, _mm_mul_ps (h, plus (q2, _mm_mul_ps (h, inner))))));
    const auto t = _mm_sub_ps (all (3.0f), _mm_mul_ps (r1, halfR));
    const auto e = _mm_mul_ps (halfRSquared, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (all (6.0f), _mm_mul_ps (r, t))));

    const auto kIs = [&k] (std::int32_t value) { return _mm_castsi128_ps (_mm_cmpeq_epi32 (k, _mm_set1_epi32 (value))); };
    const auto resultK0 = _mm_sub_ps (r, _mm_sub_ps (_mm_mul_ps (r, e), halfRSquared));
    const auto e2 = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (r, _mm_sub_ps (e, c)), c), halfRSquared);
    const auto eMinusR = _mm_sub_ps (e2, r);
    const auto resultKMinus1 = _mm_sub_ps (_mm_mul_ps (all (0.5f), _mm_sub_ps (r, e2)), all (0.5f));
    const auto resultK1 = select (_mm_cmplt_ps (r, all (-0.25f)),
                                  _mm_mul_ps (all (-2.0f), _mm_sub_ps (e2, _mm_add_ps (r, all (0.5f)))),
                                  _mm_add_ps (all (1.0f), _mm_mul_ps (all (2.0f), _mm_sub_ps (r, e2))));
    const auto exponentShift = _mm_slli_epi32 (k, 23);
    const auto scaled = [&exponentShift] (__m128 v) { return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (v), exponentShift)); };
    const auto twoToMinusK = asFloat (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), k), 23));
    const auto resultFar = _mm_sub_ps (scaled (_mm_sub_ps (all (1.0f), eMinusR)), all (1.0f));
    // 1 - 2^-k is exact in single precision for these k, so the subtraction gives the scalar
    // form's bit pattern for it.
    const auto resultMiddle = scaled (_mm_sub_ps (_mm_sub_ps (all (1.0f), twoToMinusK), eMinusR));
    const auto resultHigh = scaled (_mm_add_ps (_mm_sub_ps (r, _mm_add_ps (e2, twoToMinusK)), all (1.0f)));

    const auto kFar = _mm_or_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (k, _mm_set1_epi32 (-1))),
                                 _mm_castsi128_ps (_mm_cmpgt_epi32 (k, _mm_set1_epi32 (56))));
    const auto kMiddle = _mm_castsi128_ps (_mm_cmplt_epi32 (k, _mm_set1_epi32 (23)));
    auto expm1 = select (kMiddle, resultMiddle, resultHigh);
    expm1 = select (kFar, resultFar, expm1);
    expm1 = select (kIs (1), resultK1, expm1);
    expm1 = select (kIs (-1), resultKMinus1, expm1);
    expm1 = select (kIs (0), resultK0, expm1);
    // |y| < 2^-25, unreduced: exp(y) - 1 is y.
    expm1 = select (_mm_andnot_ps (reduced, below (yMagnitudeBits, 0x33000000)), y, expm1);

    const auto sum = _mm_add_ps (expm1, all (2.0f));
    const auto z = select (large, _mm_sub_ps (all (1.0f), _mm_div_ps (all (2.0f), sum)),
                           _mm_div_ps (_mm_xor_ps (expm1, signBit), sum));

    //==============================================================================
    // The other magnitudes, each as the scalar form treats it.
    auto result = _mm_xor_ps (z, signOfX);
    result = select (atLeast (magnitudeBits, 0x41b00000), _mm_xor_ps (_mm_sub_ps (all (1.0f), all (1.0e-30f)), signOfX), result);
    result = select (below (magnitudeBits, 0x24000000), _mm_mul_ps (x, _mm_add_ps (all (1.0f), x)), result);
    // +-infinity: 1 / x +- 1 is +-1 exactly; a NaN gives itself, quietened, as that sum does.
    const auto notNumber = _mm_cmpunord_ps (x, x);
    const auto infinite = select (notNumber, _mm_add_ps (x, x), _mm_or_ps (all (1.0f), signOfX));
    result = select (atLeast (magnitudeBits, 0x7f800000), infinite, result);
    return select (_mm_castsi128_ps (_mm_cmpeq_epi32 (magnitudeBits, _mm_setzero_si128())), x, result);
}
#endif

} // namespace Quorvane::Nimbrel::Processors
