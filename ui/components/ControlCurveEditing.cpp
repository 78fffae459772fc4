/*
 * Edits, evaluates and hit-tests a curve that the caller owns; nothing here is kept between calls.
 * Each edit checks its index or position against the live points, changes the CurveState in place
 * and reports whether it did, so that a refused edit leaves the curve untouched. Values come from
 * the Processors functions, which keeps the picture on the module's own shapes. CurvePlot maps
 * curve coordinates (0..1, y upwards) to pixels (y downwards) and back, and the hit tests measure
 * after that mapping, so their radii are pixels at any plot size.
 */
#include "ui/components/ControlCurveEditing.h"

#include "processors/control/CurveControlProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int curveHitSamplesPerSegment = 32;
    constexpr float curveDisplayLimit = 16777216.0f;   // 2^24: beyond it floats no longer count whole steps

    // The finite test comes first because std::clamp would hand a NaN straight back. Both
    // infinities read as 0 as well, so +infinity does not become 1.
    float curveUnit (float value) noexcept { return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f; }

    // With both ends bounded, the difference of two such values is at most 2^25, so a span
    // computed from them stays finite.
    float curveDisplayValue (float value) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, -curveDisplayLimit, curveDisplayLimit) : 0.0f;
    }

    // A segment belongs to its start point, so n points have n - 1 segments: with 5 points 0..3
    // pass, and 4, the last point, does not.
    bool isCurveSegmentIndex (const CurveState& curve, int index) noexcept
    {
        return index >= 0 && index + 1 < livePointCount (curve);
    }

    // Projects p onto the line through a and b and clamps to the ends. For a (0, 0), b (10, 0) and
    // p (13, 4), t is 130 / 100, clamped to 1, and the distance is 5, measured from b. A piece of
    // no length takes t = 0, which avoids the division and measures from a.
    float curvePieceDistance (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b) noexcept
    {
        const auto ab = b - a;
        const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
        const float t = lengthSquared > 0.0f ? std::clamp (((p - a).x * ab.x + (p - a).y * ab.y) / lengthSquared, 0.0f, 1.0f) : 0.0f;
        return p.getDistanceFrom (a + ab * t);
    }
} // namespace

int livePointCount (const CurveState& curve) noexcept
{
    // The stored count is capped before any loop or index check uses it, so a count above the
    // maximum cannot lead past maximumPoints.
    return static_cast<int> (std::min (curve.count, CurveState::maximumPoints));
}

float evaluateControlCurve (const CurveState& curve, float x) noexcept
{
    return curveUnit (Processors::curveValueAt (curve, x));
}

float evaluateCurveSegment (const CurveState& curve, int index, float u) noexcept
{
    const int n = livePointCount (curve);
    if (index < 0 || index >= n)
        return 0.0f;

    const auto& start = curve.points[static_cast<std::size_t> (index)];
    // The last point has no follower; returning here keeps the read of index + 1 below within the
    // live points.
    if (index + 1 >= n)
        return curveUnit (start.y);

    const float endY = curve.points[static_cast<std::size_t> (index + 1)].y;
    u = curveUnit (u);

    // Hold ignores u, so even at u = 1 it gives the start's y, and the jump appears only where the
    // next segment begins. The default case blends the ends by the shape's value: between y 0.2
    // and 0.8, a shape value of 0.5 gives 0.5.
    switch (static_cast<CurveSegmentKind> (start.segment))
    {
        case CurveSegmentKind::hold:   return curveUnit (start.y);
        case CurveSegmentKind::bezier: return curveUnit (Processors::bezierSegmentValue (start, endY, u));
        default:                       return curveUnit (start.y + Processors::curveSegmentShape (start.segment, u) * (endY - start.y));
    }
}

const char* curveSegmentName (std::uint8_t kind) noexcept
{
    // The position in this list is the stored kind value, so the order must follow the enum. A
    // missing name would leave a null pointer at the end rather than fail to compile.
    static constexpr std::array<const char*, Processors::curveSegmentKindCount> names {
        "Linear", "Hold", "Smooth", "Ease In", "Ease Out", "Ease In/Out", "Bezier"
    };
    return kind < names.size() ? names[kind] : names[0];
}

//==============================================================================
int insertCurvePoint (CurveState& curve, float x, float y) noexcept
{
    const int n = livePointCount (curve);

    // Two live points are the least that give the new one a neighbour on both sides.
    if (n >= static_cast<int> (CurveState::maximumPoints) || n < 2 || ! std::isfinite (x))
        return -1;
    if (x <= curvePointSpacing || x >= 1.0f - curvePointSpacing)
        return -1;

    // Finds the first point at or right of x, stopping at the last one so that i - 1 and i both
    // exist. With points at 0, 0.4 and 1, x = 0.6 passes 0.4 and ends at i = 2.
    int i = 1;
    while (i < n - 1 && ! (x <= curve.points[static_cast<std::size_t> (i)].x))
        ++i;

    const auto& left = curve.points[static_cast<std::size_t> (i - 1)];
    const auto& right = curve.points[static_cast<std::size_t> (i)];
    // A click closer than the spacing to a neighbour is refused rather than moved aside: the point
    // would not appear where the user asked for it.
    const float lowest = left.x + curvePointSpacing, highest = right.x - curvePointSpacing;
    // Also refuses when the neighbours are less than two spacings apart, as lowest then exceeds
    // highest. The negated form turns a NaN bound into a refusal too.
    if (! (x >= lowest && x <= highest))
        return -1;

    // `right` refers to slot i, which the new point will occupy, so its y is used before anything
    // is written there.
    CurvePoint point;
    point.x = x;
    point.y = curveUnit (y);
    point.segment = left.segment;
    // Handle x is a fraction of the segment's width, while handle y is an absolute curve value.
    // From y 0.3 to a right neighbour at 0.9 the handles get y 0.5 and 0.7.
    point.h1x = 1.0f / 3.0f;
    point.h1y = point.y + (right.y - point.y) / 3.0f;
    point.h2x = 2.0f / 3.0f;
    point.h2y = point.y + 2.0f * (right.y - point.y) / 3.0f;

    // Runs from the top down, so each point is copied before its slot is overwritten.
    for (int k = n; k > i; --k)
        curve.points[static_cast<std::size_t> (k)] = curve.points[static_cast<std::size_t> (k - 1)];
    curve.points[static_cast<std::size_t> (i)] = point;
    curve.count = static_cast<std::uint32_t> (n + 1);
    return i;
}

bool removeCurvePoint (CurveState& curve, int index) noexcept
{
    const int n = livePointCount (curve);
    if (index <= 0 || index >= n - 1 || n <= 2)
        return false;

    // The removed point's segment shape goes with it, and the previous point's segment now reaches
    // to the next point. Removing index 2 of 5 moves points 3 and 4 down; slot 4 keeps old data
    // but lies beyond the count.
    for (int k = index; k + 1 < n; ++k)
        curve.points[static_cast<std::size_t> (k)] = curve.points[static_cast<std::size_t> (k + 1)];
    curve.count = static_cast<std::uint32_t> (n - 1);
    return true;
}

bool setCurveSegmentKind (CurveState& curve, int index, CurveSegmentKind kind) noexcept
{
    if (! isCurveSegmentIndex (curve, index))
        return false;

    auto& start = curve.points[static_cast<std::size_t> (index)];
    const auto value = static_cast<std::uint8_t> (kind);
    // Leaves before the handles are reset, so choosing Bezier again keeps handles that the user
    // has already shaped.
    if (start.segment == value)
        return false;

    start.segment = value;
    if (kind == CurveSegmentKind::bezier)
    {
        const float d = curve.points[static_cast<std::size_t> (index + 1)].y - start.y;
        start.h1x = 1.0f / 3.0f;
        start.h1y = start.y + d / 3.0f;
        start.h2x = 2.0f / 3.0f;
        start.h2y = start.y + 2.0f * d / 3.0f;
    }
    return true;
}

bool moveCurvePoint (CurveState& curve, int index, float x, float y) noexcept
{
    const int n = livePointCount (curve);
    if (index < 0 || index >= n)
        return false;

    auto& point = curve.points[static_cast<std::size_t> (index)];
    float newX = point.x;
    if (index > 0 && index < n - 1)
    {
        const float lowest = curve.points[static_cast<std::size_t> (index - 1)].x + curvePointSpacing;
        const float highest = curve.points[static_cast<std::size_t> (index + 1)].x - curvePointSpacing;
        // std::clamp needs ordered bounds. When the neighbours are less than two spacings apart,
        // the std::max makes both bounds `lowest`, and the point lands there.
        newX = std::clamp (curveUnit (x), lowest, std::max (lowest, highest));
    }
    const float newY = curveUnit (y);

    if (newX == point.x && newY == point.y)
        return false;

    // The vertical step has to be taken before point.y is overwritten. Only y is carried to the
    // handles: their x is a fraction of the segment and follows by itself.
    const float dy = newY - point.y;
    point.x = newX;
    point.y = newY;

    const auto bezier = static_cast<std::uint8_t> (CurveSegmentKind::bezier);
    // A point moved from 0.5 to 0.7 takes a handle at 0.9 to 1.0, as 1.1 is clamped.
    if (index < n - 1 && point.segment == bezier)
        point.h1y = std::clamp (point.h1y + dy, 0.0f, 1.0f);
    if (index > 0)
        if (auto& previous = curve.points[static_cast<std::size_t> (index - 1)]; previous.segment == bezier)
            previous.h2y = std::clamp (previous.h2y + dy, 0.0f, 1.0f);
    return true;
}

bool moveCurveHandle (CurveState& curve, int index, bool secondHandle, float x, float y) noexcept
{
    if (! isCurveSegmentIndex (curve, index))
        return false;

    auto& start = curve.points[static_cast<std::size_t> (index)];
    const float startX = start.x, endX = curve.points[static_cast<std::size_t> (index + 1)].x;
    // Turns the curve position into a fraction of the segment: x 0.3 between 0.2 and 0.6 gives
    // 0.25. The spacing as least divisor covers points that share an x.
    const float t = std::clamp ((curveUnit (x) - startX) / std::max (curvePointSpacing, endX - startX), 0.0f, 1.0f);
    const float newY = curveUnit (y);

    float& handleX = secondHandle ? start.h2x : start.h1x;
    float& handleY = secondHandle ? start.h2y : start.h1y;
    // The other handle is the limit: with h2x at 0.6, dragging the first to 0.8 stops it at 0.6.
    const float newX = secondHandle ? std::max (start.h1x, t) : std::min (start.h2x, t);

    if (newX == handleX && newY == handleY)
        return false;

    handleX = newX;
    handleY = newY;
    return true;
}

//==============================================================================
CurvePlot CurvePlot::insideCanvas (juce::Rectangle<float> canvas) noexcept
{
    return { canvas.getX() + 40.0f, canvas.getY() + 18.0f, canvas.getRight() - 12.0f, canvas.getBottom() - 28.0f };
}

juce::Point<float> CurvePlot::toPixel (float curveX, float curveY) const noexcept
{
    // Pixel y grows downwards, hence the subtraction from bottom: with top 18 and bottom 218, a
    // curve y of 0.25 lies at 168.
    return { left + curveUnit (curveX) * (right - left), bottom - curveUnit (curveY) * (bottom - top) };
}

juce::Point<float> CurvePlot::toCurve (juce::Point<float> pixel) const noexcept
{
    const float width = right - left, height = bottom - top;
    // A canvas smaller than its margins gives a negative size; anything below one pixel yields 0
    // instead of a division.
    return { width >= 1.0f ? curveUnit ((pixel.x - left) / width) : 0.0f,
             height >= 1.0f ? curveUnit ((bottom - pixel.y) / height) : 0.0f };
}

juce::Point<float> CurvePlot::handlePosition (const CurveState& curve, int index, bool secondHandle) noexcept
{
    if (! isCurveSegmentIndex (curve, index))
        return {};

    const auto& start = curve.points[static_cast<std::size_t> (index)];
    // Undoes the fraction that moveCurveHandle stores: start 0.2, span 0.4 and h1x 0.25 give x
    // 0.3. An index without a segment gives (0, 0).
    const float span = curve.points[static_cast<std::size_t> (index + 1)].x - start.x;
    return secondHandle ? juce::Point<float> { start.x + start.h2x * span, start.h2y }
                        : juce::Point<float> { start.x + start.h1x * span, start.h1y };
}

int hitTestCurvePoint (const CurveState& curve, const CurvePlot& plot, juce::Point<float> mouse) noexcept
{
    int found = -1;
    // Squared distances are compared, which needs no root; exactly 9 pixels away still counts.
    float nearest = curvePickRadius * curvePickRadius;

    for (int i = 0; i < livePointCount (curve); ++i)
    {
        const auto& p = curve.points[static_cast<std::size_t> (i)];
        const auto offset = plot.toPixel (p.x, p.y) - mouse;
        if (const float squared = offset.x * offset.x + offset.y * offset.y; squared <= nearest)
        {
            nearest = squared;
            found = i;
        }
    }
    return found;
}

int hitTestCurveSegment (const CurveState& curve, const CurvePlot& plot, juce::Point<float> mouse, float radius) noexcept
{
    int found = -1;
    float nearest = radius;

    for (int i = 0; i + 1 < livePointCount (curve); ++i)
    {
        const float startX = curve.points[static_cast<std::size_t> (i)].x;
        const float span = curve.points[static_cast<std::size_t> (i + 1)].x - startX;
        auto previous = plot.toPixel (startX, evaluateCurveSegment (curve, i, 0.0f));

        // Measures to the pieces between samples, not to the samples, so a steep stretch with
        // widely spaced samples can still be picked.
        for (int step = 1; step <= curveHitSamplesPerSegment; ++step)
        {
            const float u = static_cast<float> (step) / curveHitSamplesPerSegment;
            const auto next = plot.toPixel (startX + u * span, evaluateCurveSegment (curve, i, u));
            if (const float distance = curvePieceDistance (mouse, previous, next); distance <= nearest)
            {
                nearest = distance;
                found = i;
            }
            previous = next;
        }
    }
    return found;
}

//==============================================================================
CurveDisplayRange readCurveDisplayRange (const Processors::CurveControlProcessor& module, const CurveState& curve) noexcept
{
    const auto inputs = module.currentInputs();
    CurveDisplayRange range;
    range.inputMin = curveDisplayValue (inputs.inputMinimum);
    range.inputMax = curveDisplayValue (inputs.inputMaximum);
    range.outputMin = curveDisplayValue (inputs.outputMinimum);
    range.outputMax = curveDisplayValue (inputs.outputMaximum);

    const double span = static_cast<double> (range.inputMax) - range.inputMin;
    const double in = curveDisplayValue (inputs.in);
    // Signs cancel for a reversed range: minimum 10, maximum 0 and input 7.5 give -2.5 / -10 =
    // 0.25.
    range.normalisedInput = span != 0.0 ? static_cast<float> (std::clamp ((in - range.inputMin) / span, 0.0, 1.0)) : 0.0f;
    // Uses the curve passed in, so the marker sits on the line the caller draws.
    range.normalisedOutput = evaluateControlCurve (curve, range.normalisedInput);
    range.valid = true;
    return range;
}

} // namespace Quorvane::Nimbrel::UI
