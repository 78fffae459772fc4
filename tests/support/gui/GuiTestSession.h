#pragma once

// What every GUI test needs first: JUCE's GUI side started once per test process, with the
// embedded Roboto as the default typeface so that text renders the same on every machine.

#include <gtest/gtest.h>

namespace nimbrel::test
{

// Idempotent; components may be built and painted after it, without a display.
void initialiseGuiForTests();

// Whether an X server answers on DISPLAY for real windows (scripts/test.sh starts a virtual one).
[[nodiscard]] bool hasTestDisplay();

// For the constructor of a fixture whose tests open real windows: without a display the test
// skips, with the reason, unless NIMBREL_REQUIRE_DISPLAY=1 (set by scripts/test.sh), where a
// missing display fails. Called from the constructor, a skip or failure means that neither the
// fixture's SetUp nor its TearDown runs: a suite without a display ends at once, rather than
// tearing down windows that were never opened by a JUCE that was never started.
void requireTestDisplay();

// A fixture for tests that open real windows (see requireTestDisplay).
class RealWindowTest : public ::testing::Test
{
protected:
    RealWindowTest() { requireTestDisplay(); }
    void SetUp() override;
};

// A fixture for tests that build and paint components off screen.
class ComponentTest : public ::testing::Test
{
protected:
    void SetUp() override { initialiseGuiForTests(); }
};

} // namespace nimbrel::test
