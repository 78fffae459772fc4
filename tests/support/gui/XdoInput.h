#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nimbrel::test
{

// Real pointer and keyboard input through xdotool, as a user would give it: the X server moves
// the pointer and delivers the events, and the window receives them through the message loop.
// Moves and buttons return once the windows have received them, keys once xdotool has finished;
// pump the message loop to see what the windows made of them. Message thread only.
namespace xdo
{
    // Moves the pointer to a point in screen coordinates and returns once the window of this
    // process under it (or the one it left) has received the pointer there, or, away from them,
    // once the X server has it there; false when that did not happen within 10 s. Where the
    // pointer already rests at the point, it goes a pixel aside and back, so the windows see it.
    bool moveTo (juce::Point<int> screenPoint);
    // Moves the pointer to a point of `component` (its local coordinates).
    bool moveTo (const juce::Component& component, juce::Point<int> localPoint);
    // A click, a press or a release where the pointer is; each returns once the window of this
    // process under the pointer has received it (false when it did not within 10 s), or, away
    // from the windows, or for the wheel's buttons (4 to 7), once xdotool has run.
    bool click (int button = 1);
    bool press (int button = 1);
    bool release (int button = 1);
    // A key or chord in xdotool's names: "Return", "ctrl+z", "Delete".
    bool key (const juce::String& keys);

    // Runs xdotool with these arguments; true when it ran and exited with 0.
    bool run (const juce::StringArray& arguments);
} // namespace xdo

} // namespace nimbrel::test
