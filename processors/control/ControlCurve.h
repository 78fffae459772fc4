#pragma once

#include <array>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// The shape of the segment that starts at a curve point.
enum class CurveSegmentKind : std::uint8_t
{
    linear = 0,
    hold = 1,
    smooth = 2,
    easeIn = 3,
    easeOut = 4,
    easeInOut = 5,
    bezier = 6
};

inline constexpr std::uint8_t curveSegmentKindCount = 7;

// One point of a transfer curve on the unit square. The handles belong to the segment that
// starts here: their x is relative to the segment (0 its start, 1 its end), their y absolute.
struct CurvePoint
{
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t segment = static_cast<std::uint8_t> (CurveSegmentKind::linear);
    float h1x = 1.0f / 3.0f;
    float h1y = 1.0f / 3.0f;
    float h2x = 2.0f / 3.0f;
    float h2y = 2.0f / 3.0f;
};

// A whole curve, always copied as one value: up to 32 points, of which the first `count` are
// meaningful.
struct CurveState
{
    static constexpr std::uint32_t maximumPoints = 32;

    std::array<CurvePoint, maximumPoints> points {};
    std::uint32_t count = 0;

    // The straight line from (0, 0) to (1, 1).
    [[nodiscard]] static CurveState defaultCurve() noexcept;

    // Same count and the same fields in every meaningful point (NaN never equals).
    friend bool operator== (const CurveState& a, const CurveState& b) noexcept;
};

// What the curve is evaluated with: the input and the two ranges, each already a sanitised
// control value.
struct CurveInputs
{
    float in = 0.0f;
    float inputMinimum = 0.0f;
    float inputMaximum = 1.0f;
    float outputMinimum = 0.0f;
    float outputMaximum = 1.0f;
};

// s(u) of a segment kind for u in 0..1 (any unknown kind is linear; Bezier is not a fixed shape).
[[nodiscard]] float curveSegmentShape (std::uint8_t kind, float u) noexcept;

// The value at u (0..1) of the Bezier segment from `start` to a point of value `endY`.
[[nodiscard]] float bezierSegmentValue (const CurvePoint& start, float endY, float u) noexcept;

// The curve's value (0..1) at x.
[[nodiscard]] float curveValueAt (const CurveState& curve, float x) noexcept;

// The input normalised against its range, looked up on the curve and mapped onto the output
// range: a finite control value. No allocation; any thread.
[[nodiscard]] float evaluateCurve (const CurveState& curve, const CurveInputs& inputs) noexcept;

// Makes any curve usable: 2..32 points, every field finite and in range, sorted by x, the ends at
// x = 0 and 1, and neighbouring points at least 1e-4 apart wherever there is room.
void normaliseCurvePoints (CurveState& curve) noexcept;

} // namespace Quorvane::Nimbrel::Processors
