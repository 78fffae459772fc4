/*
 * Maps a control input through a curve of points to an output range. evaluateCurve scales the
 * input to 0..1, curveValueAt finds the segment around it and interpolates, and the result is
 * scaled to the output range. Bezier segments need a numeric solve first, since their x and y both
 * depend on a curve parameter. normaliseCurvePoints puts points into the sorted, spaced form,
 * running from 0 to 1, that the lookup expects. The functions keep no state between calls.
 */
#include "processors/control/ControlCurve.h"

#include "processors/control/ControlValueLimits.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float smallestSegmentWidth = 1.0e-4f;   // also the least gap between normalised points
    constexpr float flatSlope = 1.0e-5f;              // Newton stops on a slope this flat
    constexpr int newtonSteps = 5;
    constexpr int bisectionSteps = 10;
    // When Newton did not land on the curve, bisection goes on to this many halvings in all, so
    // that the parameter is found to about 1e-7 rather than 1e-3.
    constexpr int longestBisection = 24;
    constexpr float solvedResidual = 1.0e-6f;

    // One coordinate of a cubic Bezier whose ends are fixed at 0 and 1, with a and b as its inner
    // control values. With a = 1/3 and b = 2/3, at (k) is simply k and the slope is 1 throughout.
    struct BezierAxis
    {
        float a, b;

        [[nodiscard]] float at (float k) const noexcept
        {
            const float m = 1.0f - k;
            return 3.0f * m * m * k * a + 3.0f * m * k * k * b + k * k * k;
        }

        [[nodiscard]] float slope (float k) const noexcept
        {
            const float m = 1.0f - k;
            return 3.0f * m * m * a + 6.0f * m * k * (b - a) + 3.0f * k * k * (1.0f - b);
        }
    };

    // The curve parameter k at which the segment's x reaches u.
    float solveBezierParameter (const BezierAxis& axis, float u) noexcept
    {
        // Starting at u is exact for evenly spaced handles and a fair guess for others.
        float k = u;

        for (int step = 0; step < newtonSteps; ++step)
        {
            const float slope = axis.slope (k);
            if (std::abs (slope) < flatSlope)
                break;

            const float next = k - (axis.at (k) - u) / slope;
            // A step that leaves 0..1, or is NaN, ends Newton and keeps the last k that was in
            // range.
            if (! (next >= 0.0f && next <= 1.0f))
                break;

            k = next;
        }

        // Bisection tests the Newton result first and then the midpoints; the point that lies
        // closest to u is kept, so an accurate Newton result is never traded for a coarse
        // midpoint.
        float lo = 0.0f, hi = 1.0f;
        float best = k, bestResidual = std::abs (axis.at (k) - u);

        for (int step = 0; step < longestBisection; ++step)
        {
            if (step >= bisectionSteps && bestResidual <= solvedResidual)
                break;

            const float x = axis.at (k);
            if (const float residual = std::abs (x - u); residual < bestResidual)
            {
                best = k;
                bestResidual = residual;
            }

            (x < u ? lo : hi) = k;
            // With 0 <= a <= b <= 1, x never falls as k grows, so the half to keep is known from
            // one test. If Newton left k = 0.4 with x above u, hi becomes 0.4 and the next k is
            // 0.2.
            k = (lo + hi) * 0.5f;
        }

        // The loop leaves with a fresh midpoint it has not measured, so that one is tested here.
        if (const float residual = std::abs (axis.at (k) - u); residual < bestResidual)
            best = k;

        return std::clamp (best, 0.0f, 1.0f);
    }

    float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }
} // namespace

CurveState CurveState::defaultCurve() noexcept
{
    CurveState curve;
    curve.points[0] = { 0.0f, 0.0f, 0, 1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 0.0f };
    curve.points[1] = { 1.0f, 1.0f, 0, 1.0f / 3.0f, 1.0f, 2.0f / 3.0f, 1.0f };
    curve.count = 2;
    return curve;
}

// Compares only the points in use, so leftovers beyond count don't matter. The comparison is
// exact, and a NaN in a used point makes a curve unequal even to itself.
bool operator== (const CurveState& a, const CurveState& b) noexcept
{
    const auto count = std::min (a.count, CurveState::maximumPoints);

    if (count != std::min (b.count, CurveState::maximumPoints))
        return false;

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto& p = a.points[i];
        const auto& q = b.points[i];

        if (! (p.x == q.x && p.y == q.y && p.segment == q.segment && p.h1x == q.h1x && p.h1y == q.h1y
               && p.h2x == q.h2x && p.h2y == q.h2y))
            return false;
    }

    return true;
}

float curveSegmentShape (std::uint8_t kind, float u) noexcept
{
    switch (static_cast<CurveSegmentKind> (kind))
    {
        case CurveSegmentKind::hold:      return 0.0f;
        case CurveSegmentKind::smooth:    return u * u * (3.0f - 2.0f * u);
        case CurveSegmentKind::easeIn:    return u * u;
        case CurveSegmentKind::easeOut:   return 1.0f - (1.0f - u) * (1.0f - u);
        case CurveSegmentKind::easeInOut: return u < 0.5f ? 2.0f * u * u : 1.0f - 2.0f * (1.0f - u) * (1.0f - u);
        default:                          return u;
    }
}

float bezierSegmentValue (const CurvePoint& start, float endY, float u) noexcept
{
    const float a = std::clamp (start.h1x, 0.0f, 1.0f);
    // Keeping the second handle at or right of the first makes x monotonic, so the solver has a
    // definite target.
    const float b = std::clamp (start.h2x, a, 1.0f);
    const float k = solveBezierParameter ({ a, b }, u);
    const float m = 1.0f - k;
    return m * m * m * start.y + 3.0f * m * m * k * start.h1y + 3.0f * m * k * k * start.h2y + k * k * k * endY;
}

float curveValueAt (const CurveState& curve, float x) noexcept
{
    const auto n = std::min (curve.count, CurveState::maximumPoints);
    const auto& p = curve.points;

    if (n == 0)
        return 0.0f;
    if (n == 1)
        return p[0].y;

    // NaN, both infinities and negatives all become 0; a finite 1.5 becomes 1.
    x = std::isfinite (x) && x > 0.0f ? std::min (x, 1.0f) : 0.0f;

    if (x <= p[0].x)
        return p[0].y;
    if (x >= p[n - 1].x)
        return p[n - 1].y;

    std::uint32_t i = 0;
    // Stops at the first segment whose right end reaches x. An x exactly on an inner point thus
    // belongs to the segment on its left, where u is 1 on normalised points, so a hold segment
    // jumps to the next value at that point.
    while (i + 1 < n && ! (x <= p[i + 1].x))
        ++i;
    // Reached only if the last point's x is NaN, since an ordinary one would have returned above
    // or ended the search.
    if (i + 1 >= n)
        i = 0;
    i = std::min (i, n - 2);

    // The least width prevents a division by zero when points coincide. For x = 0.35 between 0.2
    // and 0.8, u is 0.25.
    const float u = (x - p[i].x) / std::max (smallestSegmentWidth, p[i + 1].x - p[i].x);
    const float y0 = p[i].y, y1 = p[i + 1].y;

    // Negated so that a NaN u also returns the start value.
    if (! (u > 0.0f))
        return y0;
    if (! (u < 1.0f))
        return y1;

    switch (static_cast<CurveSegmentKind> (p[i].segment))
    {
        case CurveSegmentKind::hold:   return y0;
        case CurveSegmentKind::bezier: return bezierSegmentValue (p[i], y1, u);
        default:                       return y0 + curveSegmentShape (p[i].segment, u) * (y1 - y0);
    }
}

float evaluateCurve (const CurveState& curve, const CurveInputs& inputs) noexcept
{
    // Taken in double because the difference of two large floats can overflow. A reversed range
    // works too: 7.5 in a range from 10 to 0 gives -2.5 / -10 = 0.25. A zero span leaves x at 0.
    const double span = static_cast<double> (inputs.inputMaximum) - inputs.inputMinimum;
    float x = 0.0f;

    if (span != 0.0)
        x = static_cast<float> (std::clamp ((static_cast<double> (inputs.in) - inputs.inputMinimum) / span, 0.0, 1.0));

    float y = curveValueAt (curve, x);
    // Bezier handles can carry y outside 0..1 on a curve that was not normalised, hence the clamp;
    // a y that is not finite becomes 0.
    y = std::isfinite (y) ? std::clamp (y, 0.0f, 1.0f) : 0.0f;

    const double out = (static_cast<double> (inputs.outputMaximum) - inputs.outputMinimum) * y + inputs.outputMinimum;
    return sanitiseControlValue (static_cast<float> (out));
}

void normaliseCurvePoints (CurveState& curve) noexcept
{
    curve.count = std::min (curve.count, CurveState::maximumPoints);

    if (curve.count < 2)
    {
        curve = CurveState::defaultCurve();
        return;
    }

    const auto n = curve.count;
    auto* begin = curve.points.begin();

    for (std::uint32_t i = 0; i < n; ++i)
    {
        auto& p = curve.points[i];
        // An x that is not finite is replaced by its even share by index: the third of five points
        // gets 2 / 4 = 0.5.
        p.x = std::clamp (finiteOr (p.x, static_cast<float> (i) / static_cast<float> (n - 1)), 0.0f, 1.0f);
        p.y = std::isfinite (p.y) && p.y > 0.0f ? std::min (p.y, 1.0f) : 0.0f;

        if (p.segment >= curveSegmentKindCount)
            p.segment = static_cast<std::uint8_t> (CurveSegmentKind::linear);

        p.h1x = std::clamp (finiteOr (p.h1x, 1.0f / 3.0f), 0.0f, 1.0f);
        p.h2x = std::clamp (finiteOr (p.h2x, 2.0f / 3.0f), 0.0f, 1.0f);
        if (p.h1x > p.h2x)
            std::swap (p.h1x, p.h2x);

        // Falls back to the point's own y, which has to be cleaned up before this.
        p.h1y = std::isfinite (p.h1y) ? std::clamp (p.h1y, 0.0f, 1.0f) : p.y;
        p.h2y = std::isfinite (p.h2y) ? std::clamp (p.h2y, 0.0f, 1.0f) : p.y;
    }

    // Stable, so points that share an x keep their given order.
    std::stable_sort (begin, begin + n, [] (const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });

    curve.points[0].x = 0.0f;
    curve.points[n - 1].x = 1.0f;

    // Pushes inner points apart from left to right, while room reserves one least gap for each
    // point still to come. Two inner points at 0.5 end up at 0.5 and 0.5001; with four points and
    // both inner ones at 1, they land at 0.9998 and 0.9999.
    for (std::uint32_t k = 1; k + 1 < n; ++k)
    {
        const float room = 1.0f - static_cast<float> (n - 1 - k) * smallestSegmentWidth;
        curve.points[k].x = std::min (room, std::max (curve.points[k - 1].x + smallestSegmentWidth, curve.points[k].x));
    }
}

} // namespace Quorvane::Nimbrel::Processors
