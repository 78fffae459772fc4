#pragma once

// What every GUI test needs first: JUCE's GUI side started once per test process, with the
// embedded Roboto as the default typeface so that text renders the same on every machine.

#include <gtest/gtest.h>

namespace nimbrel::test
{

// Idempotent; components may be built and painted after it, without a display.
void initialiseGuiForTests();

// Whether an X display is there for real windows (scripts/test.sh runs the tests under xvfb-run).
[[nodiscard]] bool hasTestDisplay();

// A fixture for tests that open real windows. Without a display it skips, unless
// NIMBREL_REQUIRE_DISPLAY=1 (set by scripts/test.sh), where a missing display fails.
class RealWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

// A fixture for tests that build and paint components off screen.
class ComponentTest : public ::testing::Test
{
protected:
    void SetUp() override { initialiseGuiForTests(); }
};

} // namespace nimbrel::test
