/*
 * Shows a caller's component in a real window on the X display, by hosting it in a black frame
 * that it fills. The constructor opens the frame and pumps messages until it shows, and the
 * destructor takes it down and pumps again. In between, the queries go through the frame's peer,
 * which exists only while the frame is on the desktop.
 */
#include "TestWindow.h"

#include "MessagePump.h"
#include "TestDisplay.h"

namespace nimbrel::test
{

// The desktop window: the content fills it.
struct TestWindow::Frame : public juce::Component
{
    explicit Frame (juce::Component& contentToShow) : shown (contentToShow)
    {
        setOpaque (true);
        addAndMakeVisible (shown);
    }

    // The content belongs to the caller, so it is detached here, not deleted.
    ~Frame() override { removeChildComponent (&shown); }

    void resized() override { shown.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::Component& shown;
};

TestWindow::TestWindow (juce::Component& contentToShow, juce::Rectangle<int> screenBounds)
    : frame (std::make_unique<Frame> (contentToShow)), content (contentToShow)
{
    expectDisplayToItself();
    frame->setBounds (screenBounds);
    frame->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    frame->setVisible (true);
    frame->toFront (true);
    (void) pumpUntil ([this] { return isShowing(); });
    // Also reached when the wait above ran out, so tests assert isShowing() themselves.
    pumpPendingMessages();
}

TestWindow::~TestWindow()
{
    frame->removeFromDesktop();
    frame.reset();
    pumpPendingMessages();
}

bool TestWindow::isShowing() const
{
    auto* peer = frame->getPeer();
    return peer != nullptr && frame->isShowing() && content.isShowing();
}

bool TestWindow::hasDisplayFocus() const
{
    auto* peer = frame->getPeer();
    return peer != nullptr && peer->isFocused();
}

bool TestWindow::waitForDisplayFocus (int timeoutMs)
{
    return pumpUntil ([this]
    {
        // Checked before each request: a window that has the focus asks for nothing, and one
        // without it asks again at every poll.
        if (hasDisplayFocus())
            return true;
        if (auto* peer = frame->getPeer())
            peer->grabFocus();
        return false;
    }, timeoutMs);
}

juce::String TestWindow::getWindowId() const
{
    auto* peer = frame->getPeer();
    return peer != nullptr ? juce::String (static_cast<juce::uint64> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())))
                           : juce::String();
}

juce::Image TestWindow::snapshot() const
{
    // The frame paints the window's black background under the content.
    return frame->createComponentSnapshot (frame->getLocalBounds(), true, 1.0f);
}

} // namespace nimbrel::test
