#include "ui/components/SelectionComponent.h"

#include "ui/components/ThemeColourConversion.h"

namespace Quorvane::Nimbrel::UI
{

SelectionComponent::SelectionComponent (ThemeColour fillColour)
    : fill (fillColour)
{
    setInterceptsMouseClicks (false, false);
}

void SelectionComponent::paint (juce::Graphics& g)
{
    g.fillAll (toColour (fill));
}

} // namespace Quorvane::Nimbrel::UI
