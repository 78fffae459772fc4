#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// The colours the knob panels give their rotary sliders.
void setKnobSliderColours (juce::LookAndFeel& lookAndFeel);

// Sets the slider's drag style from the linear-drag preference when it or the slider's style
// changed since `applied` was stored; keeps `applied` up to date.
void applyKnobDragStyle (juce::Slider& slider, bool& applied);

} // namespace Quorvane::Nimbrel::UI
