// The graph view's own painting in a real window: the background grid and the Menu button,
// probed in a snapshot that is also saved as a PNG.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "ui/components/ThemeColourConversion.h"

namespace nimbrel::test
{
namespace
{

int paintingBrightness (juce::Colour colour)
{
    return colour.getRed() + colour.getGreen() + colour.getBlue();
}

// The brightest pixel of row y between columns x0 and x1 (a grid line covers two pixels).
int brightestInColumns (const juce::Image& image, int x0, int x1, int y)
{
    int brightest = 0;
    for (int x = x0; x <= x1; ++x)
        brightest = std::max (brightest, paintingBrightness (probePixel (image, x, y)));
    return brightest;
}

class GraphViewPaintingWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (EditorViewMode::editGraph);
        view->clearViewContents();
        view->resetViewTransform();
    }

    void TearDown() override { view.reset(); }

    Graph graph;
    std::unique_ptr<ui::GraphViewComponent> view;
};

TEST_F (GraphViewPaintingWindowTest, GridLinesAndTheMenuButtonShowOverTheBackground)
{
    view->setRelativityGridVisibility (1.0f);
    TestWindow window (*view, { 40, 40, 400, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing() && view->getWidth() == 400; }));
    ASSERT_EQ (view->getScrollOffset(), juce::Point<float> (0.0f, 0.0f));

    const auto image = window.snapshot();
    const auto file = saveSnapshot (image, "graph-view-background-and-menu");
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // Minor lines every 24 px, major ones every 96 px, on a row between two horizontal lines.
    const int row = 150;
    const int gap = brightestInColumns (image, 34, 38, row);
    const int minor = brightestInColumns (image, 47, 48, row);
    const int major = brightestInColumns (image, 95, 96, row);
    EXPECT_GT (minor, gap + 60) << "minor line";
    EXPECT_GT (major, minor + 30) << "major line";

    // The background between the lines: the gradient, darkened towards the corners.
    const GraphViewTheme theme;
    EXPECT_TRUE (coloursClose (probePixel (image, 200, 12), ui::toColour (theme.cBackgroundTop), 12)) << probePixel (image, 200, 12).toString();
    EXPECT_LT (paintingBrightness (probePixel (image, 396, 296)), paintingBrightness (probePixel (image, 204, 150)));

    // The button: its fill over the background, its outline, and light text in the middle.
    // A one-row menu in the far corner, so that its box leaves the button's place uncovered.
    view->showPopupMenuOverlay ({ { "Row", 1 } }, {}, { 390.0f, 290.0f }, 120.0f);
    view->repaint();
    pumpPendingMessages();
    const auto withoutButton = window.snapshot();
    const auto fill = ui::toColour (theme.cNodeBackground).withAlpha (0.86f);
    EXPECT_TRUE (coloursClose (probePixel (image, 14, 22), probePixel (withoutButton, 14, 22).overlaidWith (fill), 3))
        << probePixel (image, 14, 22).toString();
    const int outline = std::max (paintingBrightness (probePixel (image, 30, 7)), paintingBrightness (probePixel (image, 30, 8)));
    EXPECT_GT (outline, paintingBrightness (probePixel (withoutButton, 30, 8)) + 90) << "outline";
    EXPECT_GT (countPixelsNear (image, { 30, 16, 36, 16 }, ui::toColour (theme.cNodeText), 90), 10) << "the word Menu";

    // While the menu is open the button is not there at all.
    EXPECT_FALSE (coloursClose (probePixel (withoutButton, 14, 22), probePixel (image, 14, 22), 3));
    EXPECT_LT (countPixelsNear (withoutButton, { 30, 16, 36, 16 }, ui::toColour (theme.cNodeText), 90), 2);
}

TEST_F (GraphViewPaintingWindowTest, TheUndoNoticeShowsOverTheGraphUntilItExpires)
{
    TestWindow window (*view, { 40, 40, 600, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing() && view->getWidth() == 600; }));
    const GraphViewTheme theme;
    const juce::Rectangle<int> noticeBorderRow { 100, 48, 400, 1 };
    const auto accentNear = [&] (const juce::Image& image)
    {
        return countPixelsNear (image, noticeBorderRow, ui::toColour (theme.cPanelAccent), 60);
    };
    EXPECT_EQ (accentNear (window.snapshot()), 0) << "nothing there before";

    view->showUndoNotification ("Undid \"Add Module\" in Patch > Sub", 400, 1.0f);
    ASSERT_TRUE (view->isUndoNoticeShown());
    const auto shown = window.snapshot();
    saveSnapshot (shown, "graph-view-undo-notice");
    EXPECT_GT (accentNear (shown), 100) << "the card's top border spans the text";

    ASSERT_TRUE (pumpUntil ([&] { return ! view->isUndoNoticeShown(); }, 5000));
    pumpFor (300);
    EXPECT_EQ (accentNear (window.snapshot()), 0) << "taken down when it expires";
}

} // namespace
} // namespace nimbrel::test
