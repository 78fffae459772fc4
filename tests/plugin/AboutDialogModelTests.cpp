// The About box: its card's heading and details, what "Copy Info" copies, and the version with
// the build identifier the build fixed.

#include "plugin/BuildInfo.h"
#include "ui/editor/AboutDialogModel.h"

#include <gtest/gtest.h>

namespace
{

namespace editor = Quorvane::Nimbrel::Plugin;

// The card's message has three lines but the copied text has four: the last card line joins
// version and build with a bar, while the copy gives each its own labelled line. The first two
// lines must be identical in both.
TEST (AboutDialogModel, TheCardShowsTheNameAsHeadingAndCopiesFourLines)
{
    const auto model = editor::buildAboutDialogModel ("0.9.0+1a2b3c4", "1a2b3c4");
    EXPECT_EQ (model.title, "About Nimbrel");
    EXPECT_EQ (model.style, Quorvane::Nimbrel::UI::GraphDialogStyle::aboutCard);
    EXPECT_EQ (model.acceptText, "Close");
    EXPECT_FALSE (model.showCancel);
    EXPECT_TRUE (model.showCopy);
    EXPECT_EQ (model.copyButtonText, "Copy Info");
    EXPECT_EQ (model.width, 620);
    EXPECT_EQ (model.preferredHeight(), 430);

    const auto message = juce::StringArray::fromLines (model.message);
    ASSERT_EQ (message.size(), 3);
    EXPECT_EQ (message[0], "Nimbrel by Quorvane Audio");
    EXPECT_EQ (message[2], "Version 0.9.0+1a2b3c4  |  Build 1a2b3c4");

    const auto copied = juce::StringArray::fromLines (model.copyText);
    ASSERT_EQ (copied.size(), 4);
    EXPECT_EQ (copied[0], message[0]);
    EXPECT_EQ (copied[1], message[1]);
    EXPECT_EQ (copied[2], "Version: 0.9.0+1a2b3c4");
    EXPECT_EQ (copied[3], "Build: 1a2b3c4");
    EXPECT_FALSE (model.copyText.endsWith ("\n"));

    ASSERT_EQ (model.credits.size(), 5);
    // A line equals its upper-case form only when it holds no lower-case letter, so digits, spaces
    // and punctuation pass.
    for (const auto& line : model.credits)
        EXPECT_EQ (line, line.toUpperCase());
}

TEST (AboutDialogModel, TheVersionCarriesAShortHexadecimalBuildIdentifier)
{
    EXPECT_EQ (editor::pluginVersionText(), "0.9.0");
    const auto build = editor::buildIdentifier();
    // The length check is needed beside the next one, because containsOnly is also true for an
    // empty string. Upper-case hexadecimal digits would fail there.
    EXPECT_EQ (build.length(), 7);
    EXPECT_TRUE (build.containsOnly ("0123456789abcdef")) << build;
    // The plain version stays free of the build; only this text joins the two with a plus sign, as
    // in 0.9.0+1a2b3c4.
    EXPECT_EQ (editor::versionWithBuildText(), "0.9.0+" + build);
}

} // namespace
