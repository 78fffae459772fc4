/*
 * Places and paints the lasso rectangle, turning a signed drag offset into component bounds with a
 * positive size.
 */
#include "ui/components/SelectionComponent.h"

#include "ui/components/ThemeColourConversion.h"

#include <cstdlib>

namespace Quorvane::Nimbrel::UI
{

SelectionComponent::SelectionComponent (ThemeColour fillColour)
    : fill (fillColour)
{
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
}

void SelectionComponent::setLassoBounds (juce::Point<int> start, juce::Point<int> offset)
{
    const auto width = std::max (2, std::abs (offset.x));
    const auto height = std::max (2, std::abs (offset.y));
    // A negative offset puts the far edge at `start`: from x = 100, an offset of -30 spans 70 to
    // 100.
    setBounds (offset.x < 0 ? start.x - width : start.x, offset.y < 0 ? start.y - height : start.y, width, height);
}

void SelectionComponent::paint (juce::Graphics& g)
{
    g.fillAll (toColour (fill));
}

} // namespace Quorvane::Nimbrel::UI
