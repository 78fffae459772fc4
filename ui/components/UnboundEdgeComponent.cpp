/*
 * Turns two cable ends in parent coordinates into bounds and local points, from which paint builds
 * the curve and cuts it into dashes.
 */
#include "ui/components/UnboundEdgeComponent.h"

#include "ui/components/EdgeComponent.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

UnboundEdgeComponent::UnboundEdgeComponent()
{
    setInterceptsMouseClicks (false, false);
}

void UnboundEdgeComponent::setCableEndpoints (juce::Point<int> from, juce::Point<int> to)
{
    mirrored = to.x < from.x;
    const auto x = std::min (from.x, to.x) - margin;
    const auto y = std::min (from.y, to.y) - margin;
    // From (100, 50) to (40, 80), the bounds are (20, 30) sized 100 x 70, with local ends (80, 20)
    // and (20, 50).
    setBounds (x, y, std::max (from.x, to.x) - x + margin, std::max (from.y, to.y) - y + margin);
    startPoint = (from - juce::Point<int> (x, y)).toFloat();
    endPoint = (to - juce::Point<int> (x, y)).toFloat();
    // Swapped ends leave the bounds unchanged, so the redraw is requested explicitly.
    repaint();
}

void UnboundEdgeComponent::paint (juce::Graphics& g)
{
    const auto curve = EdgeComponent::makeCablePath (startPoint, endPoint, mirrored);
    const float dashes[] { 2.0f, 3.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, curve, dashes, 2, {}, 1.0f);
    g.setColour (juce::Colour (cableColour));
    g.strokePath (dashed, juce::PathStrokeType (1.2f));
}

} // namespace Quorvane::Nimbrel::UI
