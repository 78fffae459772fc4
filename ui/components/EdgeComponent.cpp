/*
 * Draws a cable between two pins as a shadowed Bezier curve and decides whether the pointer is on
 * it. Painting, hit testing and partial repaints each call updatePath first, which rebuilds the
 * shared path from the pins' present positions. computeStroke turns selection, pin kind and
 * activity into the colour and widths that paint uses. The pins are held as plain pointers and are
 * dereferenced on these calls, so they must stay alive until setPins replaces them.
 */
#include "ui/components/EdgeComponent.h"

#include "ui/components/ThemeColourConversion.h"
#include "ui/components/ThemeRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // How much wider the shadow is stroked than the cable, and how much activity widens it.
    constexpr float cableShadowExtraWidth = 1.6f;
    // At full activity the cable is 1.65 times its normal width.
    constexpr float activityWidening = 0.65f;
    // Flattening tolerance of the curve when the pointer is tested against it.
    constexpr float cableHitTolerance = 0.6f;
    // Length of one piece of a repaint along the curve (pixels), and the tolerance of the curve
    // when it is cut into pieces.
    constexpr float cableRepaintPieceLength = 32.0f;
    constexpr float cableRepaintTolerance = 0.5f;
} // namespace

EdgeComponent::EdgeComponent (const GraphViewTheme& themeToUse, PinComponent* source, PinComponent* target,
                              ThemeColour colour, float intensity, const Loomwork::Graph::Edge& edgeToShow)
    : theme (themeToUse), sourcePin (source), targetPin (target),
      activityColour (colour), activityIntensity (intensity), edge (edgeToShow)
{
    setOpaque (false);
    setBufferedToImage (false);
    setInterceptsMouseClicks (true, false);
}

void EdgeComponent::setPins (PinComponent* source, PinComponent* target) noexcept
{
    sourcePin = source;
    targetPin = target;
}

bool EdgeComponent::connectsPins (const PinComponent* a, const PinComponent* b) const noexcept
{
    // Direction does not matter: the same two pins match in either order.
    return (a == sourcePin && b == targetPin) || (a == targetPin && b == sourcePin);
}

void EdgeComponent::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

// Only stores the values; unlike setSelected it asks for no repaint, so the caller has to.
void EdgeComponent::setActivityStyle (ThemeColour colour, float intensity)
{
    activityColour = colour;
    activityIntensity = intensity;
}

juce::Path EdgeComponent::makeCablePath (juce::Point<float> start, juce::Point<float> end, bool mirrored)
{
    // The control points lie half the horizontal distance out: from (0, 0) to (100, 40) they are
    // (50, 0) and (50, 40), or (-50, 0) and (150, 40) when mirrored. Pins directly above each
    // other get a straight line.
    const auto bend = std::abs (end.x - start.x) * 0.5f;
    const auto outward = mirrored ? -bend : bend;
    juce::Path curve;
    curve.startNewSubPath (start);
    curve.cubicTo (start.translated (outward, 0.0f), end.translated (-outward, 0.0f), end);
    return curve;
}

const juce::Path& EdgeComponent::updatePath()
{
    // With a pin missing the path stays empty: nothing is stroked, the pointer hits nothing, and
    // repaintAlongCurve falls back to a full repaint.
    path.clear();
    if (sourcePin == nullptr || targetPin == nullptr)
        return path;

    const auto sourceDot = sourcePin->getPinDotBounds();
    const auto targetDot = targetPin->getPinDotBounds();
    const auto start = getLocalPoint (sourcePin, juce::Point<int> (sourceDot.getRight(), sourceDot.getY() + sourceDot.getHeight() / 2));
    const auto end = getLocalPoint (targetPin, juce::Point<int> (targetDot.getX(), targetDot.getY() + targetDot.getHeight() / 2));
    path = makeCablePath (start.toFloat(), end.toFloat(), rightToLeft);
    return path;
}

EdgeComponent::Stroke EdgeComponent::computeStroke() const
{
    // Intensity is a percentage that scales both level and glow. At intensity 50 and level 0.8,
    // level becomes 0.4, so the width grows by 0.65 * 0.4 = 26 % and an unselected cable's opacity
    // is 0.78 + 0.088 = 0.868.
    const auto strength = std::clamp (activityIntensity * 0.01f, 0.0f, 1.0f);
    const auto level = std::clamp (activityLevel, 0.0f, 1.0f) * strength;
    const auto tint = std::clamp (activityGlow, 0.0f, 1.0f) * strength;

    const auto kind = sourcePin != nullptr ? sourcePin->getPin().kind : Loomwork::PinKind::parameter;
    const auto colour = cableColourFor (theme, kind, selected).interpolatedWith (toColour (activityColour), tint);
    const auto width = (selected ? theme.selectedCableWidth : theme.cableWidth) * (1.0f + activityWidening * level);
    return { colour.withAlpha (selected ? 1.0f : std::min (1.0f, 0.78f + 0.22f * level)), width, width + cableShadowExtraWidth };
}

void EdgeComponent::paint (juce::Graphics& g)
{
    updatePath();
    const auto stroke = computeStroke();
    // The shadow goes first, so the cable covers its middle and 0.8 px shows on each side.
    g.setColour (toColour (theme.cCableShadow));
    g.strokePath (path, juce::PathStrokeType (stroke.shadowWidth));
    g.setColour (stroke.colour);
    g.strokePath (path, juce::PathStrokeType (stroke.width));
}

// Invalidates a chain of small boxes along the curve, because one box around a long diagonal cable
// would be mostly empty. It covers the curve at the pins' current positions, not where it was
// painted before they moved.
void EdgeComponent::repaintAlongCurve()
{
    updatePath();
    if (path.isEmpty())
    {
        repaint();
        return;
    }

    // As wide as the broadest stroke either the old or the new paint draws (the shadow of a
    // selected cable at full activity), plus the flattening, the joints and the antialiasing.
    const auto widest = std::max (theme.cableWidth, theme.selectedCableWidth) * (1.0f + activityWidening) + cableShadowExtraWidth;
    // With both cable widths at 2, the widest stroke is 2 * 1.65 + 1.6 = 4.9 and the margin 2.45 +
    // 0.5 + 2 = 4.95 px.
    const auto margin = 0.5f * widest + cableRepaintTolerance + 2.0f;

    juce::PathFlatteningIterator segments (path, {}, cableRepaintTolerance);
    juce::Rectangle<float> piece;
    float pieceLength = 0.0f;
    bool pieceOpen = false;
    while (segments.next())
    {
        const juce::Line<float> segment (segments.x1, segments.y1, segments.x2, segments.y2);
        const juce::Rectangle<float> box (segment.getStart(), segment.getEnd());
        piece = pieceOpen ? piece.getUnion (box) : box;
        pieceOpen = true;
        pieceLength += segment.getLength();
        // Pieces close at the first segment that reaches the length, so lengths of 20 and 15 make
        // one 35 px piece.
        if (pieceLength >= cableRepaintPieceLength)
        {
            repaint (piece.expanded (margin).getSmallestIntegerContainer());
            pieceOpen = false;
            pieceLength = 0.0f;
        }
    }
    // The remainder at the end of the curve is shorter than a full piece and still needs its
    // repaint.
    if (pieceOpen)
        repaint (piece.expanded (margin).getSmallestIntegerContainer());
}

// Reads the path as updatePath last left it. The distance is taken from the cable's centre line,
// so activity and selection do not change the reach.
bool EdgeComponent::isNearCurve (juce::Point<float> point) const
{
    if (path.isEmpty())
        return false;
    juce::Point<float> nearest;
    path.getNearestPoint (point, nearest, {}, cableHitTolerance);
    return nearest.getDistanceFrom (point) < hitDistance;
}

// The component's rectangle is far larger than the cable, so away from the curve this returns
// false and the click goes to whatever lies beneath.
bool EdgeComponent::hitTest (int x, int y)
{
    // The pins may have moved since the last paint.
    updatePath();
    return isNearCurve ({ static_cast<float> (x), static_cast<float> (y) });
}

} // namespace Quorvane::Nimbrel::UI
