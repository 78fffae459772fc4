#include "ui/components/UnboundEdgeComponent.h"

#include "ui/components/ThemeColourConversion.h"

namespace Quorvane::Nimbrel::UI
{

UnboundEdgeComponent::UnboundEdgeComponent (const GraphViewTheme& themeToUse)
    : theme (themeToUse)
{
    setInterceptsMouseClicks (false, false);
}

void UnboundEdgeComponent::setCableEndpoints (juce::Point<float> from, juce::Point<float> to)
{
    const auto area = juce::Rectangle<float> (from, to).getSmallestIntegerContainer().expanded (curveRoom);
    setBounds (area);
    start = from - area.getPosition().toFloat();
    end = to - area.getPosition().toFloat();
    repaint();
}

void UnboundEdgeComponent::paint (juce::Graphics& g)
{
    juce::Path line;
    line.startNewSubPath (start);
    line.lineTo (end);
    const float dashes[] { 2.0f, 3.0f };
    juce::Path dashed;
    juce::PathStrokeType (theme.cableWidth).createDashedStroke (dashed, line, dashes, 2);
    g.setColour (toColour (theme.cCableDragged));
    g.fillPath (dashed);
}

} // namespace Quorvane::Nimbrel::UI
