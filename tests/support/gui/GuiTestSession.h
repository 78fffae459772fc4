#pragma once

// What every GUI test needs first: JUCE's GUI side started once per test process, with the
// embedded Roboto as the default typeface so that text renders the same on every machine.

#include "TestDisplay.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{

// Idempotent; components may be built and painted after it, without a display. A display that
// takes connections and never answers is set aside first (setAsideSilentDisplay).
void initialiseGuiForTests();

// For a test that ends its process with exit() while windows are open, as a host may: JUCE is
// not shut down by exit's destructors (it would free its windows' objects under them).
void keepGuiRunningThroughExit();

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
