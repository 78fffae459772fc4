#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The rotary knobs of the module panels: a dark round body with a track arc, a value arc and a
// pointer, in the slider's rotary fill (value), outline (rim and track) and thumb (pointer)
// colours; a smaller thumb on small sliders; a value box aligned left.
class GraphControlLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    int getSliderThumbRadius (juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
};

} // namespace Quorvane::Nimbrel::UI
