/*
 * Drags a rotary slider in normal or velocity mode, decided once per press from whether Shift was
 * held at mouse-down.
 */
#include "ui/components/FineTuneSlider.h"

#include "ui/components/KnobRules.h"

namespace Quorvane::Nimbrel::UI
{

FineTuneSlider::FineTuneSlider() : juce::Slider (juce::Slider::Rotary, juce::Slider::TextBoxBelow) {}

void FineTuneSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() >= 2 && onDoubleClick && onDoubleClick (e))
        return;

    fineDrag = e.mods.isShiftDown();
    setVelocityModeParameters (knobInteractionSettings().fineTuningFactor.load(), 1, 0.0, false,
                               juce::ModifierKeys::ctrlAltCommandModifiers);
    // Set before the base class sees the press, so that the drag starts in the chosen mode.
    setVelocityBasedMode (fineDrag);
    juce::Slider::mouseDown (e);
}

void FineTuneSlider::mouseUp (const juce::MouseEvent& e)
{
    // The base class ends the drag first, still in the mode it ran in.
    juce::Slider::mouseUp (e);
    fineDrag = false;
    setVelocityBasedMode (false);
}

} // namespace Quorvane::Nimbrel::UI
