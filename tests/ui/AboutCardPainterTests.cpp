// The About card: its layout as a function of the content area, the marquee's text and timing,
// and what it paints at two moments.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "ui/components/AboutCardPainter.h"
#include "ui/components/GraphDialogOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace
{
using namespace Quorvane::Nimbrel::UI;

// The top block takes a third of the height, rounded down, and at most 98 px: 293 gives 97, while
// 294 and 300 both give 98. The stage gets the rest less 8 px (200 - 66 - 8 = 126), or nothing
// where too little is left: a height of 130 would leave 79 px and gets 0.
TEST (AboutCardPainter, TheTopBlockAndStageFollowTheAreaHeight)
{
    struct Row { int areaHeight, top, stageHeight; };
    for (const auto& row : { Row { 300, 98, 194 }, Row { 294, 98, 188 }, Row { 293, 97, 188 }, Row { 200, 66, 126 },
                             Row { 130, 43, 0 }, Row { 120, 40, 0 }, Row { 0, 0, 0 } })
    {
        EXPECT_EQ (aboutCardTopHeight (row.areaHeight), row.top) << row.areaHeight;
        const auto stage = aboutCardStageBounds ({ 10, 20, 400, row.areaHeight });
        EXPECT_EQ (stage.getHeight(), row.stageHeight) << row.areaHeight;
        if (row.stageHeight > 0)
        {
            // The area starts at 10, 20 so that bounds computed without its offset fail. The stage
            // begins 4 px under the top block, which leaves the other 4 px below it.
            EXPECT_EQ (stage, juce::Rectangle<int> (10, 20 + row.top + 4, 400, row.stageHeight));
        }
    }
}

TEST (AboutCardPainter, TheMarqueeJoinsTheCreditsOrScrollsItsOwnLine)
{
    // The separator follows the last credit too, so even a single credit ends with one.
    EXPECT_EQ (aboutMarqueeText ({ "Design: A", "Sound: B" }), "Design: A   ///   Sound: B   ///   ");
    EXPECT_EQ (aboutMarqueeText ({ "Solo" }), "Solo   ///   ");

    const auto builtIn = aboutMarqueeText ({});
    EXPECT_TRUE (builtIn.endsWith ("   ///   "));
    // Without the closing separator's 9 characters one "///" remains. Splitting at each slash
    // gives the first statement, two empty tokens and the second statement, hence 4 tokens and the
    // indices 0 and 3.
    const auto statements = juce::StringArray::fromTokens (builtIn.dropLastCharacters (9), "/", {});
    ASSERT_EQ (statements.size(), 4) << "two statements around one separator";
    for (const auto& statement : { statements[0].trim(), statements[3].trim() })
    {
        EXPECT_TRUE (statement.isNotEmpty());
        EXPECT_EQ (statement, statement.toUpperCase());
    }
    EXPECT_TRUE (statements[0].contains ("NIMBREL"));
}

TEST (AboutCardPainter, TheMarqueeEntersAtTheRightEdgeAndRepeatsEveryCycle)
{
    nimbrel::test::initialiseGuiForTests();
    const auto font = aboutMarqueeFont();
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);

    const juce::String text ("AB ");
    const auto width = aboutMarqueeTextWidth (font, text);
    // The marquee is wider than the plain glyphs: letter spacing adds 2.4 px over these three
    // characters.
    EXPECT_NEAR (width, font.getStringWidthFloat ("A") + font.getStringWidthFloat ("B") + font.getStringWidthFloat (" ") + 2.4f,
                 1.0e-3);

    const float stageX = 10.0f, stageWidth = 400.0f, textWidth = 310.0f;
    EXPECT_FLOAT_EQ (aboutMarqueeStartX (stageX, stageWidth, textWidth, 0.0f), 410.0f);
    EXPECT_FLOAT_EQ (aboutMarqueeStartX (stageX, stageWidth, textWidth, 1.0f), 410.0f - 62.0f);
    // The text moves left at 62 px a second and repeats after its own width plus a 90 px gap: here
    // 400 px, or about 6.45 s.
    const auto period = (textWidth + 90.0f) / 62.0f;
    EXPECT_NEAR (aboutMarqueeStartX (stageX, stageWidth, textWidth, 2.0f + period),
                 aboutMarqueeStartX (stageX, stageWidth, textWidth, 2.0f), 1.0e-3);
    EXPECT_FLOAT_EQ (aboutMarqueeStartX (stageX, stageWidth, textWidth, -5.0f), 410.0f) << "negative times count as 0";
    // A width of -500 would make the cycle -410 px. Held at 1 px, the 186 px travelled in 3 s are
    // a whole number of cycles, so the text is back at the right edge.
    EXPECT_FLOAT_EQ (aboutMarqueeStartX (stageX, stageWidth, -500.0f, 3.0f), 410.0f) << "the cycle is at least 1 px";
}

// Paints one frame off screen, without a window, over a fixed opaque fill, so that two frames
// differ only through height, time or credits. Callers initialise the GUI first, since painting
// needs fonts.
juce::Image renderAboutCard (int height, double seconds, const juce::StringArray& credits = {})
{
    juce::Image image (juce::Image::ARGB, 420, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (16, 19, 23));
    paintAboutCard (g, image.getBounds(), "Nimbrel 0.9.0\nModular effects by Quorvane Audio\nBuild for testing", credits,
                    seconds);
    return image;
}

TEST (AboutCardPainter, TheStageIsDrawnAt200PxButNotAt120AndMovesWithTime)
{
    using nimbrel::test::countPixelsNear;
    nimbrel::test::initialiseGuiForTests();

    const auto early = renderAboutCard (200, 0.0);
    const auto later = renderAboutCard (200, 2.5);
    nimbrel::test::saveSnapshot (early, "about-card-t0");
    nimbrel::test::saveSnapshot (later, "about-card-t2_5");

    const auto stage = aboutCardStageBounds (early.getBounds());
    ASSERT_EQ (stage, juce::Rectangle<int> (0, 70, 420, 126));
    // The veiled stage is darker than the card around it, and its border is drawn.
    const auto veiledStage = juce::Colour (6, 7, 12);
    // The inset by 8 px keeps the border out of the count. The veil has to show on the equivalent
    // of 20 full rows of the 110 left; waves, rings and letters may cover the rest.
    EXPECT_GT (countPixelsNear (early, stage.reduced (8), veiledStage, 10), stage.reduced (8).getWidth() * 20);
    EXPECT_GT (countPixelsNear (early, { 0, stage.getCentreY() - 20, 2, 40 }, juce::Colour (77, 98, 112), 40), 20);
    // Heading and details ink in the top block.
    EXPECT_GT (countPixelsNear (early, { 0, 0, 420, 26 }, juce::Colour (218, 230, 239), 30), 30);
    EXPECT_GT (countPixelsNear (early, { 0, 26, 420, 40 }, juce::Colour (151, 169, 184), 30), 30);

    EXPECT_GT (nimbrel::test::countDifferentPixels (early, later, 8), 2000) << "waves, rings and letters move";
    EXPECT_EQ (nimbrel::test::countDifferentPixels (early, renderAboutCard (200, 0.0), 0), 0) << "a frame is a function of time";

    // At t = 0 one copy starts at the stage's right edge and the previous one ends 90 px before it:
    // two short credit lines differ only where that previous copy runs.
    const auto withHi = renderAboutCard (200, 0.0, { "HI" });
    const auto withHj = renderAboutCard (200, 0.0, { "HJ" });
    const auto font = aboutMarqueeFont();
    // The wider of the two lines sets the cycle, as its previous copy reaches furthest to the
    // left.
    const auto cycle = std::max (aboutMarqueeTextWidth (font, aboutMarqueeText ({ "HI" })),
                                 aboutMarqueeTextWidth (font, aboutMarqueeText ({ "HJ" }))) + 90.0f;
    // The previous copy starts at 420 - cycle and ends at 330. The columns compared stop 2 px
    // before its start and resume at 332, 2 px after its end, leaving room for soft glyph edges.
    const auto firstColumn = static_cast<int> (420.0f - cycle) - 2;
    EXPECT_EQ (nimbrel::test::countDifferentPixels (withHi.getClippedImage ({ 0, 0, firstColumn, 200 }),
                                                    withHj.getClippedImage ({ 0, 0, firstColumn, 200 }), 0), 0);
    EXPECT_EQ (nimbrel::test::countDifferentPixels (withHi.getClippedImage ({ 420 - 88, 0, 88, 200 }),
                                                    withHj.getClippedImage ({ 420 - 88, 0, 88, 200 }), 0), 0);
    // Without this check the two above would also pass if no previous copy were drawn at all.
    EXPECT_GT (nimbrel::test::countDifferentPixels (withHi, withHj, 0), 0);

    const auto small = renderAboutCard (120, 1.0);
    nimbrel::test::saveSnapshot (small, "about-card-120px");
    EXPECT_TRUE (aboutCardStageBounds (small.getBounds()).isEmpty());
    // The top block is 40 px high here, so a stage would begin at row 44. The tolerance of 3 keeps
    // the fill (16, 19, 23) from counting as the veil.
    EXPECT_EQ (countPixelsNear (small, { 0, 44, 420, 76 }, veiledStage, 3), 0) << "no stage below the top block";
}

TEST (AboutCardPainter, ATinyOrEmptyAreaAndBrokenTimesPaintWithoutTrouble)
{
    nimbrel::test::initialiseGuiForTests();
    juce::Image image (juce::Image::ARGB, 40, 400, true);
    juce::Graphics g (image);
    // No pixels are checked: the test passes when each call returns. The areas are one column
    // wide, empty, and narrow but tall enough for a stage; the texts include a heading with no
    // details after it and a blank credit.
    for (const double t : { 0.0, -3.0, 1.0e9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        paintAboutCard (g, { 0, 0, 1, 300 }, "Only a heading", {}, t);
        paintAboutCard (g, { 0, 0, 0, 0 }, {}, {}, t);
        paintAboutCard (g, { 5, 5, 30, 390 }, "H\n", { "" }, t);
    }
    SUCCEED();
}

// The suite's name has to contain "Window": ctest runs suites so named one at a time, and
// TestWindow checks that the display is not shared.
struct AboutCardWindowTest : nimbrel::test::RealWindowTest {};

TEST_F (AboutCardWindowTest, TheOverlayShowsTheAnimatedCardAndRepaintsIt)
{
    GraphDialogModel model;
    model.style = GraphDialogStyle::aboutCard;
    model.title = "About Nimbrel";
    model.message = "Nimbrel 0.9.0\nModular effects by Quorvane Audio";
    model.width = 520;
    model.height = 400;
    model.showCopy = true;
    model.copyText = "Nimbrel 0.9.0";
    GraphDialogOverlay overlay (model);
    // Declared after the overlay, so it is destroyed first and detaches the overlay while that
    // still exists.
    nimbrel::test::TestWindow window (overlay, { 40, 40, 640, 520 });
    ASSERT_TRUE (window.isShowing());

    const auto first = window.snapshot();
    // Pumping, unlike sleeping, keeps the message loop running, which timers and repaints depend
    // on.
    nimbrel::test::pumpFor (400);
    const auto second = window.snapshot();
    nimbrel::test::saveSnapshot (first, "about-overlay-first");
    nimbrel::test::saveSnapshot (second, "about-overlay-second");

    const auto area = overlay.getContentArea();
    EXPECT_EQ (area.getHeight(), 400 - 72 - 78);
    // The overlay fills the frame and snapshots are taken at scale 1, so the overlay's own
    // coordinates can clip them directly.
    EXPECT_GT (nimbrel::test::countDifferentPixels (first.getClippedImage (area), second.getClippedImage (area), 8), 200);
    const auto card = overlay.getCardBounds();
    // The strip above the card must match exactly, with no tolerance, over the window's full width
    // of 640 px.
    EXPECT_EQ (nimbrel::test::countDifferentPixels (first.getClippedImage ({ 0, 0, 640, card.getY() }),
                                                    second.getClippedImage ({ 0, 0, 640, card.getY() }), 0), 0)
        << "only the content area is animated";
}

} // namespace
