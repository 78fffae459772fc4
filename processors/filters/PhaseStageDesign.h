#pragma once

#include "processors/utility/DspMath.h"
#include "processors/utility/RoundedPowerTangent.h"

#include <cstddef>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace Quorvane::Nimbrel::Processors
{

// The deep phase shifter's stage design from its stages' positions on the 0..127 scale, redone at
// every control tick while a modulation sweeps the centre:
//   frequency   f = clamp (60 x 2^((clamp (p, 0, 127) / 127) log2Span), 10 Hz, top)
//   coefficient c = clamp ((1 - t) / (1 + t), -0.9995, 0.9995) with t = tan (pi f / rate)
// where log2Span = log2 (top / 60); the power and the tangent are the double-precision ones
// rounded once (processors/utility/RoundedPowerTangent.h).
//
// The `...Plain` forms go stage by stage; the others take four stages at a time in SSE2 (the
// float steps four lanes wide, the power and the tangent in two double pairs), the same
// operations on the same values, so the same bits (a test compares them), and the plain form
// elsewhere. The lane forms read and write `count` rounded up to four values: arrays hold that
// many, and the values past `count` are worked out from whatever the arrays hold there.
//
// A clamp is written as the vector minimum and maximum choose (`lowest > min (v, highest)`), the
// same as std::clamp for every value but NaN, which no position or frequency is.
namespace PhaseStageDesignDetail
{
    inline constexpr float scaleTop = 127.0f;
    inline constexpr float lowestHz = 60.0f;
    inline constexpr float lowestStageHz = 10.0f;
    inline constexpr float largestFirstOrder = 0.9995f;

    [[nodiscard]] inline float held (float v, float lowest, float highest) noexcept
    {
        const auto below = v < highest ? v : highest;
        return lowest > below ? lowest : below;
    }
} // namespace PhaseStageDesignDetail

inline void phaseStageFrequenciesPlain (const float* positions, std::size_t count, double log2Span, float top, float* frequencies) noexcept
{
    using namespace PhaseStageDesignDetail;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto exponent = held (positions[i], 0.0f, scaleTop) / scaleTop;
        frequencies[i] = held (lowestHz * exp2ToFloat (static_cast<double> (exponent) * log2Span), lowestStageHz, top);
    }
}

inline void firstOrderCoefficientsPlain (const float* frequencies, std::size_t count, float rateHz, float* coefficients) noexcept
{
    using namespace PhaseStageDesignDetail;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto tangent = tangentOfFloat (pi * frequencies[i] / rateHz);
        coefficients[i] = held ((1.0f - tangent) / (1.0f + tangent), -largestFirstOrder, largestFirstOrder);
    }
}

#if defined(__SSE2__)
namespace PhaseStageDesignDetail
{
    [[nodiscard]] inline __m128 heldLanes (__m128 v, float lowest, float highest) noexcept
    {
        return _mm_max_ps (_mm_set1_ps (lowest), _mm_min_ps (v, _mm_set1_ps (highest)));
    }

    // A double function of the pairs' values, rounded back to four floats.
    template <typename PairFunction>
    [[nodiscard]] inline __m128 throughPairs (__m128 v, PairFunction function) noexcept
    {
        const auto low = _mm_cvtpd_ps (function (_mm_cvtps_pd (v)));
        const auto high = _mm_cvtpd_ps (function (_mm_cvtps_pd (_mm_movehl_ps (v, v))));
        return _mm_movelh_ps (low, high);
    }
} // namespace PhaseStageDesignDetail
#endif

inline void phaseStageFrequencies (const float* positions, std::size_t count, double log2Span, float top, float* frequencies) noexcept
{
#if defined(__SSE2__)
    using namespace PhaseStageDesignDetail;
    const auto span = _mm_set1_pd (log2Span);
    for (std::size_t i = 0; i < count; i += 4)
    {
        const auto exponent = _mm_div_ps (heldLanes (_mm_loadu_ps (positions + i), 0.0f, scaleTop), _mm_set1_ps (scaleTop));
        const auto power = throughPairs (exponent, [span] (__m128d e) { return exp2Pair (_mm_mul_pd (e, span)); });
        _mm_storeu_ps (frequencies + i, heldLanes (_mm_mul_ps (_mm_set1_ps (lowestHz), power), lowestStageHz, top));
    }
#else
    phaseStageFrequenciesPlain (positions, count, log2Span, top, frequencies);
#endif
}

// The frequencies must lie within 10 Hz and 0.49 x the rate (the angles within pi/2), as
// `phaseStageFrequencies` gives them for a rate of 1000 Hz or more.
inline void firstOrderCoefficients (const float* frequencies, std::size_t count, float rateHz, float* coefficients) noexcept
{
#if defined(__SSE2__)
    using namespace PhaseStageDesignDetail;
    const auto one = _mm_set1_ps (1.0f);
    for (std::size_t i = 0; i < count; i += 4)
    {
        const auto angle = _mm_div_ps (_mm_mul_ps (_mm_set1_ps (pi), _mm_loadu_ps (frequencies + i)), _mm_set1_ps (rateHz));
        const auto tangent = throughPairs (angle, [] (__m128d x) { return tangentPairWithin (x); });
        const auto c = _mm_div_ps (_mm_sub_ps (one, tangent), _mm_add_ps (one, tangent));
        _mm_storeu_ps (coefficients + i, heldLanes (c, -largestFirstOrder, largestFirstOrder));
    }
#else
    firstOrderCoefficientsPlain (frequencies, count, rateHz, coefficients);
#endif
}

} // namespace Quorvane::Nimbrel::Processors
