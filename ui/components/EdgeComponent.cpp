#include "ui/components/EdgeComponent.h"

#include "ui/components/ThemeColourConversion.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // How much wider the shadow is stroked than the cable, and how much activity widens it.
    constexpr float cableShadowExtraWidth = 1.6f;
    constexpr float activityWidening = 0.65f;
} // namespace

EdgeComponent::EdgeComponent (const GraphViewTheme& themeToUse, PinComponent* source, PinComponent* target,
                              ThemeColour colour, float intensity, const Loomwork::Graph::Edge& edgeToShow)
    : theme (themeToUse), sourcePin (source), targetPin (target),
      activityColour (colour), activityIntensity (intensity), edge (edgeToShow)
{
    setInterceptsMouseClicks (true, false);
}

void EdgeComponent::setPins (PinComponent* source, PinComponent* target) noexcept
{
    sourcePin = source;
    targetPin = target;
}

void EdgeComponent::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void EdgeComponent::setActivityStyle (ThemeColour colour, float intensity)
{
    activityColour = colour;
    activityIntensity = intensity;
}

void EdgeComponent::setCurveEnds (juce::Point<float> sourceEnd, juce::Point<float> targetEnd)
{
    curveStart = sourceEnd;
    curveEnd = targetEnd;
}

juce::Path EdgeComponent::makeCurve() const
{
    juce::Path curve;
    const auto bend = std::max (20.0f, std::abs (curveEnd.x - curveStart.x) * 0.5f);
    curve.startNewSubPath (curveStart);
    curve.cubicTo (curveStart.translated (bend, 0.0f), curveEnd.translated (-bend, 0.0f), curveEnd);
    return curve;
}

juce::Colour EdgeComponent::kindColour() const
{
    if (sourcePin == nullptr)
        return toColour (theme.cCableAudio);
    switch (sourcePin->getPin().kind)
    {
        case Loomwork::PinKind::audio:      return toColour (theme.cCableAudio);
        case Loomwork::PinKind::midi:       return toColour (theme.cCableMidi);
        case Loomwork::PinKind::parameter:  return toColour (theme.cCableParameter);
        case Loomwork::PinKind::modulation: return toColour (theme.cCableModulation);
    }
    return toColour (theme.cCableAudio);
}

void EdgeComponent::paint (juce::Graphics& g)
{
    const auto intensityScale = std::min (activityIntensity / 100.0f, 1.0f);
    const auto level = activityLevel * intensityScale;
    const auto baseWidth = selected ? theme.selectedCableWidth : theme.cableWidth;
    const auto width = baseWidth * (1.0f + activityWidening * level);
    const auto curve = makeCurve();

    g.setColour (toColour (theme.cCableShadow));
    g.strokePath (curve, juce::PathStrokeType (width + cableShadowExtraWidth));

    const auto colour = selected ? toColour (theme.cCableSelected)
                                 : kindColour().interpolatedWith (toColour (activityColour), activityGlow * intensityScale);
    const auto alpha = selected ? 1.0f : std::min (1.0f, 0.78f + 0.22f * level);
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.strokePath (curve, juce::PathStrokeType (width));
}

bool EdgeComponent::hitTest (int x, int y)
{
    juce::Point<float> nearest;
    makeCurve().getNearestPoint ({ static_cast<float> (x), static_cast<float> (y) }, nearest);
    return nearest.getDistanceFrom ({ static_cast<float> (x), static_cast<float> (y) }) < hitDistance;
}

} // namespace Quorvane::Nimbrel::UI
