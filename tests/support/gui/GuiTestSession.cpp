#include "GuiTestSession.h"

#include "ui/components/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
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

    bool environmentFlag (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr && juce::String (value) == "1";
    }
} // namespace

void initialiseGuiForTests()
{
    // Lives until the process exits: JUCE is started once per test process.
    static const auto session = []
    {
        XSetErrorHandler (countXError);
        auto initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The editor's own typeface, the embedded Roboto.
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (Quorvane::Nimbrel::UI::getUiTypeface());
        return initialiser;
    }();
    (void) session;
}

bool hasTestDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}

void RealWindowTest::SetUp()
{
    if (! hasTestDisplay())
    {
        if (environmentFlag ("NIMBREL_REQUIRE_DISPLAY"))
            FAIL() << "no X display: GUI tests run under xvfb-run (scripts/test.sh)";
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    initialiseGuiForTests();
}

} // namespace nimbrel::test
