// The editor's window suites on a machine without a usable display, as a by-hand ctest runs them there.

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

} // namespace
} // namespace nimbrel::test
