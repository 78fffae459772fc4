#pragma once

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

#include "processors/utility/FiniteSignal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Four floats stepped together: SSE2 on x86-64, a plain array elsewhere. Every operation is the
// lane-wise IEEE operation of its scalar twin (no fused multiply-add, no reordering), so a pass
// written in lanes gives bit for bit what the same statements give one value at a time. Loads
// and stores take any address.
struct FloatLanes
{
#if defined(__SSE2__)
    __m128 v;

    [[nodiscard]] static FloatLanes load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    [[nodiscard]] static FloatLanes all (float x) noexcept { return { _mm_set1_ps (x) }; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    friend FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }

    // Lanes that are not finite (NaN, infinity) become 0; the others are kept.
    [[nodiscard]] FloatLanes finiteOrZero() const noexcept
    {
        // x - x is 0 for a finite x and NaN otherwise.
        return { _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps())) };
    }

    // True when every lane is finite.
    [[nodiscard]] bool allFinite() const noexcept
    {
        return _mm_movemask_ps (_mm_cmpeq_ps (_mm_sub_ps (v, v), _mm_setzero_ps())) == 0xF;
    }

    // The std::min, std::max, std::clamp and std::abs of every lane, ties and signed zeros
    // resolved as they resolve them; `less` is a lane mask for `choose`.
    friend FloatLanes laneMin (FloatLanes a, FloatLanes b) noexcept { return { _mm_min_ps (b.v, a.v) }; }
    friend FloatLanes laneMax (FloatLanes a, FloatLanes b) noexcept { return { _mm_max_ps (b.v, a.v) }; }
    friend FloatLanes laneClamp (FloatLanes x, FloatLanes low, FloatLanes high) noexcept
    {
        return { _mm_max_ps (low.v, _mm_min_ps (high.v, x.v)) };
    }
    friend FloatLanes laneAbs (FloatLanes a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }
    friend FloatLanes laneLess (FloatLanes a, FloatLanes b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    friend FloatLanes laneChoose (FloatLanes mask, FloatLanes ifSet, FloatLanes otherwise) noexcept
    {
        return { _mm_or_ps (_mm_and_ps (mask.v, ifSet.v), _mm_andnot_ps (mask.v, otherwise.v)) };
    }
    [[nodiscard]] float largest() const noexcept
    {
        alignas (16) float x[4];
        _mm_store_ps (x, v);
        return std::max (std::max (x[0], x[1]), std::max (x[2], x[3]));
    }
#else
    float v[4];

    [[nodiscard]] static FloatLanes load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    [[nodiscard]] static FloatLanes all (float x) noexcept { return { { x, x, x, x } }; }
    void store (float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }

    friend FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return apply (a, b, [] (float x, float y) { return x + y; }); }
    friend FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return apply (a, b, [] (float x, float y) { return x - y; }); }
    friend FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return apply (a, b, [] (float x, float y) { return x * y; }); }

    [[nodiscard]] FloatLanes finiteOrZero() const noexcept
    {
        FloatLanes r = *this;
        for (auto& x : r.v)
            x = (x - x == 0.0f) ? x : 0.0f;
        return r;
    }

    [[nodiscard]] bool allFinite() const noexcept
    {
        for (auto x : v)
            if (! (x - x == 0.0f))
                return false;
        return true;
    }

    friend FloatLanes laneMin (FloatLanes a, FloatLanes b) noexcept { return apply (a, b, [] (float x, float y) { return std::min (x, y); }); }
    friend FloatLanes laneMax (FloatLanes a, FloatLanes b) noexcept { return apply (a, b, [] (float x, float y) { return std::max (x, y); }); }
    friend FloatLanes laneClamp (FloatLanes x, FloatLanes low, FloatLanes high) noexcept
    {
        for (int i = 0; i < 4; ++i)
            x.v[i] = std::clamp (x.v[i], low.v[i], high.v[i]);
        return x;
    }
    friend FloatLanes laneAbs (FloatLanes a) noexcept { return apply (a, a, [] (float x, float) { return std::abs (x); }); }
    // A mask lane is 1 (set) or 0.
    friend FloatLanes laneLess (FloatLanes a, FloatLanes b) noexcept { return apply (a, b, [] (float x, float y) { return x < y ? 1.0f : 0.0f; }); }
    friend FloatLanes laneChoose (FloatLanes mask, FloatLanes ifSet, FloatLanes otherwise) noexcept
    {
        for (int i = 0; i < 4; ++i)
            otherwise.v[i] = mask.v[i] != 0.0f ? ifSet.v[i] : otherwise.v[i];
        return otherwise;
    }
    [[nodiscard]] float largest() const noexcept { return std::max (std::max (v[0], v[1]), std::max (v[2], v[3])); }

private:
    template <typename Op>
    static FloatLanes apply (FloatLanes a, FloatLanes b, Op op) noexcept
    {
        for (int i = 0; i < 4; ++i)
            a.v[i] = op (a.v[i], b.v[i]);
        return a;
    }
#endif
};

//==============================================================================
// One statement for both widths: a pass written as a generic lambda over `float` or `FloatLanes`
// values runs four at a time over the whole groups and one at a time over the rest, and reads,
// for every value, the same operations in the same order.

template <typename Value> [[nodiscard]] Value lanesAt (const float* p) noexcept;
template <> [[nodiscard]] inline float lanesAt<float> (const float* p) noexcept { return *p; }
template <> [[nodiscard]] inline FloatLanes lanesAt<FloatLanes> (const float* p) noexcept { return FloatLanes::load (p); }

template <typename Value> [[nodiscard]] Value lanesOf (float x) noexcept;
template <> [[nodiscard]] inline float lanesOf<float> (float x) noexcept { return x; }
template <> [[nodiscard]] inline FloatLanes lanesOf<FloatLanes> (float x) noexcept { return FloatLanes::all (x); }

[[nodiscard]] inline float laneMin (float a, float b) noexcept { return std::min (a, b); }
[[nodiscard]] inline float laneMax (float a, float b) noexcept { return std::max (a, b); }
[[nodiscard]] inline float laneClamp (float x, float low, float high) noexcept { return std::clamp (x, low, high); }
[[nodiscard]] inline float laneAbs (float a) noexcept { return std::abs (a); }
[[nodiscard]] inline bool laneLess (float a, float b) noexcept { return a < b; }
[[nodiscard]] inline float laneChoose (bool set, float ifSet, float otherwise) noexcept { return set ? ifSet : otherwise; }

inline void storeLanes (float* p, float x) noexcept { *p = x; }
inline void storeLanes (float* p, FloatLanes x) noexcept { x.store (p); }

// NaN and infinity become 0, as `finiteSampleOrZero` makes them.
[[nodiscard]] inline float zeroNonFinite (float x) noexcept { return finiteSampleOrZero (x); }
[[nodiscard]] inline FloatLanes zeroNonFinite (FloatLanes x) noexcept { return x.finiteOrZero(); }

// Calls step (i, FloatLanes {}) for i = 0, 4, 8.. while four values remain, then step (i, 0.0f)
// for each value left; the second argument only tells the width.
template <typename Step>
void forEachLane (std::size_t count, Step&& step) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        step (i, FloatLanes {});
    for (; i < count; ++i)
        step (i, 0.0f);
}

// The sum of `count` terms in four interleaved partial sums (term i into sum i mod 4, each in
// order), joined as (s0 + s1) + (s2 + s3), then the terms past the last whole four added in
// order: four chains a quarter as long as one, in one lane each. Both widths give the same bits.
[[nodiscard]] inline float sumInFourLanes (const float* terms, std::size_t count) noexcept
{
    std::size_t i = 0;
    auto sums = FloatLanes::all (0.0f);
    for (; i + 4 <= count; i += 4)
        sums = sums + FloatLanes::load (terms + i);

    alignas (16) float lane[4];
    sums.store (lane);
    auto sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
    for (; i < count; ++i)
        sum += terms[i];
    return sum;
}

} // namespace Quorvane::Nimbrel::Processors
