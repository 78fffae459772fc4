#pragma once

// Mouse and wheel events made in the test, for handlers called directly: the logic of a gesture
// without the X server in between.

#include <juce_gui_basics/juce_gui_basics.h>

namespace nimbrel::test
{

// An event at `position` in `component`'s coordinates, pressed at `downPosition` (the same point
// when not given), with these buttons and modifier keys.
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                        juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                        std::optional<juce::Point<float>> downPosition = std::nullopt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downPosition.value_or (position);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, down, now, clicks,
                             down != position);
}

inline juce::MouseWheelDetails makeWheel (float deltaX, float deltaY)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = deltaX;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

} // namespace nimbrel::test
