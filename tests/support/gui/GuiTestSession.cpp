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

namespace
{
    // Why real windows cannot open here, or nothing when an X server answers on DISPLAY. Asked
    // for each test: a display can go away in the middle of a run.
    juce::String missingDisplayReason()
    {
        const auto* name = std::getenv ("DISPLAY");
        if (name == nullptr || *name == '\0')
            return "no X display (DISPLAY is not set)";
        if (auto* display = XOpenDisplay (name))
        {
            XCloseDisplay (display);
            return {};
        }
        return "no X display (no X server answers on DISPLAY=" + juce::String (name) + ")";
    }
} // namespace

bool hasTestDisplay()
{
    return missingDisplayReason().isEmpty();
}

void requireTestDisplay()
{
    const auto reason = missingDisplayReason();
    if (reason.isEmpty())
        return;
    if (environmentFlag ("NIMBREL_REQUIRE_DISPLAY"))
        FAIL() << reason << " but NIMBREL_REQUIRE_DISPLAY=1: window tests run on a virtual display (scripts/test.sh)";
    GTEST_SKIP() << reason << ": window tests run on a virtual display (scripts/test.sh)";
}

void RealWindowTest::SetUp()
{
    initialiseGuiForTests();
}

} // namespace nimbrel::test
