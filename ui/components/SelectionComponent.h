#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The lasso rectangle drawn while the user drags out a selection: one flat fill, on top of the
// nodes, transparent to the mouse. Message thread only.
class SelectionComponent : public juce::Component
{
public:
    explicit SelectionComponent (ThemeColour fillColour);

    // Spans the drag from `start` by `offset` in either direction, at least 2 x 2 pixels.
    void setLassoBounds (juce::Point<int> start, juce::Point<int> offset);

    void paint (juce::Graphics& g) override;

private:
    ThemeColour fill;
};

} // namespace Quorvane::Nimbrel::UI
