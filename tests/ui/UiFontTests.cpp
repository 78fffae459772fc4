// The editor's shared typeface: made once from the embedded font, fonts of any height on it, and
// the default typeface when the font data are missing.

#include "GuiTestSession.h"
#include "presets/EmbeddedResources.h"
#include "ui/components/UiFont.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::UI;

TEST (UiFont, TheTypefaceIsMadeOnceEvenWhenManyThreadsAskFirst)
{
    std::vector<juce::Typeface::Ptr> seen (8);
    {
        std::vector<std::thread> threads;
        for (auto& slot : seen)
            threads.emplace_back ([&slot] { slot = getUiTypeface(); });
        for (auto& thread : threads)
            thread.join();
    }

    ASSERT_NE (seen.front(), nullptr);
    for (const auto& typeface : seen)
        EXPECT_EQ (typeface.get(), seen.front().get());
    EXPECT_EQ (uiTypefaceCreationCount(), 1);
    EXPECT_EQ (seen.front()->getName(), "Roboto");
}

TEST (UiFont, FontsOfEveryHeightShareTheOneTypeface)
{
    nimbrel::test::initialiseGuiForTests();
    const auto typeface = getUiTypeface();
    for (const float height : { 12.0f, 13.5f, 14.0f, 17.0f, 17.5f, 40.0f })
    {
        const auto font = makeUiFont (height);
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_FALSE (font.isBold());
        EXPECT_EQ (font.getTypefacePtr().get(), typeface.get()) << height;

        const auto bold = makeBoldUiFont (height);
        EXPECT_FLOAT_EQ (bold.getHeight(), height);
        EXPECT_TRUE (bold.isBold());
        EXPECT_EQ (bold.getTypefaceName(), "Roboto");
    }
    EXPECT_EQ (uiTypefaceCreationCount(), 1);

    // A height that is not a number still gives a drawable font.
    EXPECT_GT (makeUiFont (std::numeric_limits<float>::quiet_NaN()).getHeight(), 0.0f);
}

TEST (UiFont, MissingOrUnreadableFontDataGiveTheDefaultTypeface)
{
    nimbrel::test::initialiseGuiForTests();
    const auto fallbackName = juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, 0).getTypefacePtr()->getName();
    const char garbage[] = "not a font file at all, just some bytes";

    for (const auto& typeface : { makeTypefaceFromFontData (nullptr, 0), makeTypefaceFromFontData (garbage, 0),
                                  makeTypefaceFromFontData (garbage, static_cast<int> (sizeof (garbage))) })
    {
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), fallbackName);
        EXPECT_GT (typeface->getStringWidth ("M"), 0.0f);
    }

    const auto name = Quorvane::Nimbrel::Presets::embeddedResourceName ("Roboto-Regular.ttf");
    const auto bytes = Quorvane::Nimbrel::Presets::findInterfaceResource (name.c_str());
    ASSERT_NE (bytes.data, nullptr);
    EXPECT_EQ (makeTypefaceFromFontData (bytes.data, bytes.sizeBytes)->getName(), "Roboto");

    // The start of the real file: a believable header whose tables run past the end.
    for (const int cut : { 12, 200, 1000 })
        EXPECT_EQ (makeTypefaceFromFontData (bytes.data, cut)->getName(), fallbackName) << cut;
}

} // namespace
