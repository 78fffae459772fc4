#pragma once

// Runs window suites of the running test binary again in a child process without an X display,
// as a by-hand `ctest` on a machine without one does, to check that they end in bounded time.

#include <juce_core/juce_core.h>

namespace nimbrel::test
{

struct DisplaylessRun
{
    bool ended = false;       // false: still running after the time limit, and killed
    int exitCode = -1;        // the child's exit status when it ended by itself
    double seconds = 0.0;     // how long it ran
    juce::String output;      // what it printed (standard output and errors)
};

// Runs this test binary with `--gtest_filter=<filter>`, its environment less DISPLAY and
// NIMBREL_REQUIRE_DISPLAY, for at most `timeLimitMs`.
[[nodiscard]] DisplaylessRun runWithoutDisplay (const juce::String& filter, int timeLimitMs);

} // namespace nimbrel::test
