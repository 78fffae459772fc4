#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

// Sine and cosine of four angles at once (radians, |x| below 8192), within two units in the last
// place of float of the exact values: the angle is reduced to the nearest multiple of pi/2 in three
// exact steps (pi/4's leading bits times a whole number lose nothing), and the remainder, within
// pi/4 of it, goes through the minimax polynomials of sine and cosine of single precision; the
// quadrant picks which one and its sign. The chorus's oscillators call it for four voices together
// instead of the library's sine and cosine one at a time.
//
// `sineCosinePlain` is the reference form, one angle at a time; `sineCosineLanes` runs the same
// operations in the same order in SSE2 lanes on x86-64 (the same roundings, so the same bits) and
// the plain form elsewhere. A test holds the lanes to the plain form bit for bit and the plain form
// to the exact values within the bound.
inline void sineCosinePlain (float x, float& sine, float& cosine) noexcept
{
    constexpr float fourOverPi = 1.27323954473516f;
    constexpr float piOver4High = 0.78515625f;                  // 8 bits: times j < 2^15, exact
    constexpr float piOver4Middle = 2.4187564849853515625e-4f;
    constexpr float piOver4Low = 3.77489497744594108e-8f;

    const float magnitude = std::abs (x);
    const float quarters = magnitude * fourOverPi;
    // Even: the nearest multiple of pi/2, in quarters of pi. (Out of range, and for NaN, 0 instead
    // of a conversion without a value; the result is then meaningless, or NaN, either way.)
    const auto octant = quarters < 1.0e9f ? (static_cast<std::int32_t> (quarters) + 1) & ~1 : 0;
    const auto y = static_cast<float> (octant);
    const float z = ((magnitude - y * piOver4High) - y * piOver4Middle) - y * piOver4Low;
    const float zz = z * z;

    const float sinePolynomial = ((-1.9515295891e-4f * zz + 8.3321608736e-3f) * zz - 1.6666654611e-1f) * zz * z + z;
    const float cosinePolynomial = ((2.443315711809948e-5f * zz - 1.388731625493765e-3f) * zz + 4.166664568298827e-2f) * zz * zz - 0.5f * zz + 1.0f;

    const bool swapped = (octant & 2) != 0;
    float s = swapped ? cosinePolynomial : sinePolynomial;
    float c = swapped ? sinePolynomial : cosinePolynomial;
    if ((octant & 4) != 0)
        s = -s;
    if (((octant + 2) & 4) != 0)
        c = -c;
    sine = std::signbit (x) ? -s : s;
    cosine = c;
}

// `x`, `sine` and `cosine` each hold four floats.
inline void sineCosineLanes (const float* x, float* sine, float* cosine) noexcept
{
#if defined(__SSE2__)
    const auto angle = _mm_loadu_ps (x);
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto magnitude = _mm_andnot_ps (signBit, angle);

    const auto truncated = _mm_cvttps_epi32 (_mm_mul_ps (magnitude, _mm_set1_ps (1.27323954473516f)));
    const auto octant = _mm_and_si128 (_mm_add_epi32 (truncated, _mm_set1_epi32 (1)), _mm_set1_epi32 (~1));
    const auto y = _mm_cvtepi32_ps (octant);
    const auto z = _mm_sub_ps (_mm_sub_ps (_mm_sub_ps (magnitude, _mm_mul_ps (y, _mm_set1_ps (0.78515625f))),
                                           _mm_mul_ps (y, _mm_set1_ps (2.4187564849853515625e-4f))),
                               _mm_mul_ps (y, _mm_set1_ps (3.77489497744594108e-8f)));
    const auto zz = _mm_mul_ps (z, z);

    auto sinePolynomial = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (-1.9515295891e-4f), zz), _mm_set1_ps (8.3321608736e-3f));
    sinePolynomial = _mm_sub_ps (_mm_mul_ps (sinePolynomial, zz), _mm_set1_ps (1.6666654611e-1f));
    sinePolynomial = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (sinePolynomial, zz), z), z);

    auto cosinePolynomial = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.443315711809948e-5f), zz), _mm_set1_ps (1.388731625493765e-3f));
    cosinePolynomial = _mm_add_ps (_mm_mul_ps (cosinePolynomial, zz), _mm_set1_ps (4.166664568298827e-2f));
    cosinePolynomial = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_mul_ps (cosinePolynomial, zz), zz), _mm_mul_ps (_mm_set1_ps (0.5f), zz)),
                                   _mm_set1_ps (1.0f));

    const auto swapped = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (octant, _mm_set1_epi32 (2)), _mm_set1_epi32 (2)));
    auto s = _mm_or_ps (_mm_and_ps (swapped, cosinePolynomial), _mm_andnot_ps (swapped, sinePolynomial));
    auto c = _mm_or_ps (_mm_and_ps (swapped, sinePolynomial), _mm_andnot_ps (swapped, cosinePolynomial));

    // Bit 2 of the octant, moved to the sign bit, negates; so does the angle's own sign for the sine.
    const auto sineNegated = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (octant, _mm_set1_epi32 (4)), 29));
    const auto cosineNegated = _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (_mm_add_epi32 (octant, _mm_set1_epi32 (2)), _mm_set1_epi32 (4)), 29));
    s = _mm_xor_ps (_mm_xor_ps (s, sineNegated), _mm_and_ps (angle, signBit));
    c = _mm_xor_ps (c, cosineNegated);

    _mm_storeu_ps (sine, s);
    _mm_storeu_ps (cosine, c);
#else
    for (int k = 0; k < 4; ++k)
        sineCosinePlain (x[k], sine[k], cosine[k]);
#endif
}

} // namespace Quorvane::Nimbrel::Processors
