#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The cable that follows the pointer while the user drags from a pin, before it is bound to a
// second pin. Its two ends are given in its parent's coordinates. Message thread only.
class UnboundEdgeComponent : public juce::Component
{
public:
    explicit UnboundEdgeComponent (const GraphViewTheme& theme);

    // Places the component around both ends, with room for the curve's bend.
    void setCableEndpoints (juce::Point<float> from, juce::Point<float> to);

    void paint (juce::Graphics& g) override;

    static constexpr int curveRoom = 20;

private:
    GraphViewTheme theme;
    juce::Point<float> start, end;   // in this component's coordinates
};

} // namespace Quorvane::Nimbrel::UI
