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
    // The file in the test's home that takes what the child prints: children run side by side
    // need one each.
    juce::String outputFileName = "child-run-output.txt";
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

// For suites that build components off screen or instantiate the plug-in's bundle, which open the
// display as they do (the framework's desktop, the bundle's framework): each of `filters` ("Suite.*"
// or one test of a suite) must run its tests whole and pass, within `timeLimitMs`, without a
// display, with DISPLAY naming no server, and with a server that takes connections and never
// answers. Against that last one each filter runs in a process of its own (side by side), since
// the first suite to ask the shared display check sets a silent display aside for the whole
// process, and would hide a suite after it that does not ask.
void expectSuitesRunOnEveryUnusableDisplay (const juce::StringArray& filters, int timeLimitMs);

// Runs the tests `filter` picks of this binary three times: without a display, with DISPLAY
// naming no server, and with a server that takes connections and never answers. Each run must
// end within `timeLimitMs` with every test passed or skipped, `suite` among them, and the tests
// that skipped must give the reason for that display.
void expectTestsEndOnEveryUnusableDisplay (const juce::String& filter, const juce::String& suite, int timeLimitMs);

} // namespace nimbrel::test
