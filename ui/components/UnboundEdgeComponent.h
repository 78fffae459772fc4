#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The cable that follows the pointer while the user drags from a pin, before it is bound to a
// second pin: the cable's S-curve, dashed, in one fixed colour. It ignores the mouse. Its two ends
// are given in its parent's coordinates. Message thread only.
class UnboundEdgeComponent : public juce::Component
{
public:
    UnboundEdgeComponent();

    // Places the component around both ends with `margin` pixels to spare on every side.
    void setCableEndpoints (juce::Point<int> from, juce::Point<int> to);

    [[nodiscard]] juce::Point<float> getStartPoint() const noexcept { return startPoint; }
    [[nodiscard]] juce::Point<float> getEndPoint() const noexcept { return endPoint; }
    [[nodiscard]] bool isMirrored() const noexcept { return mirrored; }

    void paint (juce::Graphics& g) override;

    static constexpr int margin = 20;
    // The dragged cable's colour (the theme's default for it; this component takes no theme).
    static constexpr juce::uint32 cableColour = 0xB0C5D7E3;

private:
    juce::Point<float> startPoint, endPoint;   // in this component's coordinates
    bool mirrored = false;
};

} // namespace Quorvane::Nimbrel::UI
