#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include "TestHome.h"

TEST(Smoke, JuceStringWorks)
{
    EXPECT_EQ(juce::String("abc").length(), 3);
}

TEST(Smoke, HomeIsTheTestFolder)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    EXPECT_EQ(home, nimbrel::test::home());

    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    EXPECT_TRUE(appData.isAChildOf(nimbrel::test::home())) << appData.getFullPathName();
}
