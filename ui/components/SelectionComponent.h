#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The lasso rectangle drawn while the user drags out a selection. The view sets its bounds.
// Message thread only.
class SelectionComponent : public juce::Component
{
public:
    explicit SelectionComponent (ThemeColour fillColour);

    void paint (juce::Graphics& g) override;

private:
    ThemeColour fill;
};

} // namespace Quorvane::Nimbrel::UI
