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

    for (const auto location : { juce::File::userApplicationDataDirectory, juce::File::userDocumentsDirectory,
                                 juce::File::tempDirectory })
    {
        const auto folder = juce::File::getSpecialLocation(location);
        EXPECT_TRUE(folder.isAChildOf(home)) << folder.getFullPathName();
    }
}

namespace
{
// Each test starts in an empty home of its own, and an earlier test's home in the same process
// (as when a binary runs without ctest) is gone once that test has ended.
void expectAFreshHomeOfItsOwn()
{
    static juce::File earlier;
    const auto home = nimbrel::test::home();
    EXPECT_NE(home, earlier);
    EXPECT_FALSE(earlier.exists()) << earlier.getFullPathName();

    const auto children = home.findChildFiles(juce::File::findFilesAndDirectories, true);
    ASSERT_EQ(children.size(), 1) << "only the empty temporary folder";
    EXPECT_EQ(children[0], juce::File::getSpecialLocation(juce::File::tempDirectory));

    ASSERT_TRUE(home.getChildFile("left-behind.txt").replaceWithText("x"));
    earlier = home;
}

} // namespace

TEST(Smoke, EachTestHasAFreshHome) { expectAFreshHomeOfItsOwn(); }
TEST(Smoke, EachTestHasAFreshHomeToo) { expectAFreshHomeOfItsOwn(); }
