#pragma once

// The one check of the X display that every test needing one asks (the window suites, the hosted
// editor's suite, and the framework's start in a GUI test process). Opening a display with Xlib
// waits without a limit for the server's answer, and a server that is stopped (a suspended Xvfb)
// accepts connections and never answers: the check first does the connection set-up itself with a
// time limit, so a test run with a dead or stalled display ends in bounded time, each window test
// skipping with the reason.

#include <juce_core/juce_core.h>

namespace nimbrel::test
{

// How long a server may take to answer the connection set-up before it counts as silent.
inline constexpr int displayAnswerLimitMs = 5000;

// Why real windows cannot open on DISPLAY, or an empty string when they can: DISPLAY unset or set
// aside, no server there, a server that did not answer within displayAnswerLimitMs, or one that
// refused this client. Asked for each test, since a display can go away in the middle of a run; a
// display found silent stays silent for the rest of the process, so that only the first test of a
// suite waits for it.
[[nodiscard]] juce::String missingDisplayReason();

// Whether an X server answers on DISPLAY for real windows (scripts/test.sh starts a virtual one).
[[nodiscard]] bool hasTestDisplay();

// For the constructor of a fixture whose tests open real windows (or the SetUp of one that has no
// other place): without a display the test skips, with the reason, unless
// NIMBREL_REQUIRE_DISPLAY=1 (set by scripts/test.sh), where a missing display fails. Called from
// the constructor, a skip or failure means that neither the fixture's SetUp nor its TearDown runs:
// a suite without a display ends at once, rather than tearing down windows that were never opened
// by a JUCE that was never started.
void requireTestDisplay();

// For whatever opens a real window, moves the pointer or types keys. ctest runs the window suites
// (named ...Window..., or Editor... in the editor's tests) one at a time and every other suite
// beside them, setting NIMBREL_DISPLAY_SHARED=1 for the others: a window or a move from one of
// those would take the pointer or the focus from the window suite running then. Such a test
// fails here, with the reason, rather than making the window suite beside it fail now and then.
void expectDisplayToItself();

// Before the framework's GUI side starts in a process: the framework opens DISPLAY as it starts
// (":0.0" when DISPLAY is empty) and would wait for ever on a silent server. When DISPLAY names
// one, DISPLAY is pointed at no display for the rest of the process, so the framework starts
// without one, and the window tests skip with the silent server's reason.
void setAsideSilentDisplay();

} // namespace nimbrel::test
