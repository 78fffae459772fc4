// The editor's window suites, and the suites that make the editor's components off screen, on a
// machine without a usable display, as a by-hand ctest runs them there.

#include "DisplaylessRun.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

// Measured before: EditorCommandsWindow skipped its first test without a display and then spun
// at full CPU in its TearDown, which pumped messages for a JUCE that was never started: a by-hand
// ctest run stalled there for a quarter of an hour. Every window suite of this binary now skips
// whole, each test with the reason, and the run ends at once; with DISPLAY naming no server or a
// stopped one too (a stopped one held each window suite in Xlib until ctest's timeout).
TEST (WithoutADisplay, TheEditorsWindowSuitesSkipWholeWithTheReasonAndEndAtOnce)
{
    expectTestsEndOnEveryUnusableDisplay ("*Window*.*", "EditorCommandsWindow", 120000);
}

// Measured before: the processor's fixture started the framework without the display check, and
// recording graph edits makes the graph view's components: with a stopped display server the
// suite waited in Xlib until ctest stopped it at 900 s. Every suite of that fixture now asks first.
TEST (WithoutADisplay, TheSuitesThatMakeTheEditorsComponentsRunOffScreen)
{
    expectSuitesRunOnEveryUnusableDisplay ({ "GraphEditRecording.*" }, 60000);
}

} // namespace
} // namespace nimbrel::test
