#include "GuiTestSession.h"

#include "TestDisplay.h"

#include "ui/components/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

namespace nimbrel::test
{

namespace
{
    std::atomic<int> xErrorsSeen { 0 };

    // A plug-in's windows live in the host's X connection handling, and hosts install an X error
    // handler that reports and carries on; JUCE relies on that outside a standalone app. Without
    // a window manager (Xvfb) some window-manager properties are refused, which Xlib's default
    // handler would turn into an exit.
    int countXError (Display*, XErrorEvent*)
    {
        ++xErrorsSeen;
        return 0;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI>* guiSession = nullptr;
} // namespace

void initialiseGuiForTests()
{
    // Lives until the process exits: JUCE is started once per test process. Made before the
    // static is, so that exit shuts JUCE down before it destroys JUCE's own statics.
    static auto session = []
    {
        setAsideSilentDisplay();
        XSetErrorHandler (countXError);
        auto initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The editor's own typeface, the embedded Roboto.
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (Quorvane::Nimbrel::UI::getUiTypeface());
        return initialiser;
    }();
    guiSession = &session;
}

void keepGuiRunningThroughExit()
{
    if (guiSession != nullptr)
        (void) guiSession->release();
}

void RealWindowTest::SetUp()
{
    initialiseGuiForTests();
}

} // namespace nimbrel::test
