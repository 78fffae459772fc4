#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvane::Nimbrel::UI
{

// The macro knob panel's rotary slider: a drag begun with Shift held moves the value in velocity
// mode scaled by the fine-tuning preference, and a double click may be taken over by the panel
// (restoring the stored value) before the slider sees it.
class FineTuneSlider : public juce::Slider
{
public:
    FineTuneSlider();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Answers whether it consumed the click; a click it declines is an ordinary mouse-down.
    std::function<bool (const juce::MouseEvent&)> onDoubleClick;
    bool fineDrag = false;
};

} // namespace Quorvane::Nimbrel::UI
