#pragma once

#include <bit>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The hyperbolic tangent in single precision, computed operation for operation as the C library
// of the build computes `std::tanh (float)` (tanh from expm1, with expm1's argument reduction by
// ln 2 and its rational approximation on the reduced range): the same bits for every input, but
// inline, so that a module calling it per sample (the SK20 solver's two saturations per iteration,
// the Clip module's tanh curve) neither waits on a library call nor sounds any different. Tests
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

} // namespace Quorvane::Nimbrel::Processors
