/*
 * Gives the knob panels' rotary sliders their colours and keeps their drag style in step with the
 * linear-drag preference, which is read afresh on each call.
 */
#include "ui/components/KnobSliderStyle.h"

#include "ui/components/KnobRules.h"

namespace Quorvane::Nimbrel::UI
{

void setKnobSliderColours (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffd68a38));
    lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff303945));
    lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colour (0xffe6edf3));
    lookAndFeel.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff101317));
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff2a3139));
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffe0e7ef));
}

void applyKnobDragStyle (juce::Slider& slider, bool& applied)
{
    const auto want = knobInteractionSettings().linearKnobDrag.load();
    const auto style = want ? juce::Slider::RotaryHorizontalVerticalDrag : juce::Slider::Rotary;

    // Both tests are needed. With the preference off and applied still false the flags agree, yet
    // a slider in another style must go on to be set to Rotary.
    if (want == applied && slider.getSliderStyle() == style)
        return;

    slider.setSliderStyle (style);
    applied = want;
}

} // namespace Quorvane::Nimbrel::UI
