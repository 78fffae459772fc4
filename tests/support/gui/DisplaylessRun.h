#pragma once

// Runs the running test binary again in a child process: window suites without an X display, as a
// by-hand `ctest` on a machine without one does, or with one that cannot be used (no server, or a
// stopped one), to check that they end in bounded time; or a test that ends its own process (a host
// calling exit() with an editor open).

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace nimbrel::test
{

struct TestBinaryRun
{
    bool ended = false;       // false: still running after the time limit, and killed
    int exitCode = -1;        // the child's exit status when it ended by itself; 128 + the signal that ended it
    double seconds = 0.0;     // how long it ran
    juce::String output;      // what it printed (standard output and errors)
};
using DisplaylessRun = TestBinaryRun;

// How the child differs from this process: its arguments after the program's name, the
// environment variables it goes without, and those it is given ("NAME=value", in place of this
// process's value).
struct TestBinaryRunOptions
{
    juce::StringArray arguments;
    std::vector<std::string> removedVariables;
    std::vector<std::string> addedVariables;
    int timeLimitMs = 120000;
};

// Runs this test binary as `options` say, for at most their time limit; what it prints goes to a
// file in the test's home.
[[nodiscard]] TestBinaryRun runThisTestBinary (const TestBinaryRunOptions& options);

// Runs this test binary with `--gtest_filter=<filter>`, its environment less
// NIMBREL_REQUIRE_DISPLAY and with DISPLAY unset, or set to `unusableDisplay` when one is given,
// for at most `timeLimitMs`.
[[nodiscard]] DisplaylessRun runWithoutDisplay (const juce::String& filter, int timeLimitMs,
                                                const juce::String& unusableDisplay = {});

// A local X display on which a server takes connections and never answers, as a stopped Xvfb
// does: a socket listening at the display's address that accepts nothing. Gone with the object.
class SilentDisplayServer
{
public:
    SilentDisplayServer();
    ~SilentDisplayServer();

    SilentDisplayServer (const SilentDisplayServer&) = delete;
    SilentDisplayServer& operator= (const SilentDisplayServer&) = delete;

    // ":<number>", or empty when no display number was free.
    [[nodiscard]] juce::String displayName() const;

private:
    int listener = -1;
    int number = -1;
};

// A local X display name with no server behind it, or empty when none was found.
[[nodiscard]] juce::String deadDisplayName();

// Runs the tests `filter` picks of this binary three times: without a display, with DISPLAY
// naming no server, and with a server that takes connections and never answers. Each run must
// end within `timeLimitMs` with every test passed or skipped, `suite` among them, and the tests
// that skipped must give the reason for that display.
void expectTestsEndOnEveryUnusableDisplay (const juce::String& filter, const juce::String& suite, int timeLimitMs);

} // namespace nimbrel::test
