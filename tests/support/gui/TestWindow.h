#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nimbrel::test
{

// A real top-level window on the X display holding one content component (not owned). The
// constructor returns once the window is showing and its content laid out; the destructor takes
// it off the desktop. Message thread only.
class TestWindow
{
public:
    TestWindow (juce::Component& content, juce::Rectangle<int> screenBounds);
    ~TestWindow();

    TestWindow (const TestWindow&) = delete;
    TestWindow& operator= (const TestWindow&) = delete;

    [[nodiscard]] bool isShowing() const;
    // Whether the X server's keyboard focus is in this window: keys typed through the server
    // (xdotool) reach it only then, whatever component has the framework's focus.
    [[nodiscard]] bool hasDisplayFocus() const;
    // Asks the X server for the keyboard focus, as a click on the window would (the server takes
    // the request only once the window is viewable), until the window has it; false when it did
    // not come within `timeoutMs`.
    [[nodiscard]] bool waitForDisplayFocus (int timeoutMs = 20000);
    [[nodiscard]] juce::Component& getContent() const noexcept { return content; }
    // The native window id, as xdotool takes it.
    [[nodiscard]] juce::String getWindowId() const;

    // The window as it paints now (the same drawing code as on screen), content over black.
    [[nodiscard]] juce::Image snapshot() const;

private:
    struct Frame;
    std::unique_ptr<Frame> frame;
    juce::Component& content;
};

} // namespace nimbrel::test
