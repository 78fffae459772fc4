// The editor's window suites on a machine without a display, as a by-hand ctest runs them there.

#include "DisplaylessRun.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

// Measured before: EditorCommandsWindow skipped its first test without a display and then spun
// at full CPU in its TearDown, which pumped messages for a JUCE that was never started: a by-hand
// ctest run stalled there for a quarter of an hour. Every window suite of this binary now skips
// whole, each test with the reason, and the run ends at once.
TEST (WithoutADisplay, TheEditorsWindowSuitesSkipWholeWithTheReasonAndEndAtOnce)
{
    const auto run = runWithoutDisplay ("*Window*.*", 120000);
    ASSERT_TRUE (run.ended) << "still running after " << run.seconds << " s:\n" << run.output.getLastCharacters (4000);
    EXPECT_EQ (run.exitCode, 0) << run.output.getLastCharacters (4000);
    EXPECT_TRUE (run.output.contains ("EditorCommandsWindow.")) << run.output.getLastCharacters (4000);
    EXPECT_TRUE (run.output.contains ("[  SKIPPED ]"));
    EXPECT_TRUE (run.output.contains ("no X display (DISPLAY is not set)"));
}

} // namespace
} // namespace nimbrel::test
