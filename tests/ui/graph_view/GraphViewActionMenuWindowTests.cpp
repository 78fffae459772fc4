// The graph action menu in a real window on the X display: opened from the Menu button with the
// pointer, drawn and saved as a PNG, hovered, chosen from and dismissed with Escape.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "ui/components/ThemeColourConversion.h"

namespace nimbrel::test
{
namespace
{

class GraphViewActionMenuWindowTest : public RealWindowTest
{
protected:
    // The row with this command id, in view coordinates, scrolled as the menu is now.
    static juce::Point<int> menuRowCentre (const ui::GraphViewComponent::GraphPopupMenuOverlay& overlay, int commandId)
    {
        const auto& items = overlay.getItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == commandId)
                return { overlay.getMenuBox().getX() + 60,
                         overlay.getRowTop (static_cast<int> (i)) + ui::GraphViewComponent::GraphPopupMenuOverlay::rowHeight / 2 };
        return {};
    }

    Graph graph;
};

TEST_F (GraphViewActionMenuWindowTest, MenuButtonOpensTheMenuThatDrawsHoversChoosesAndCloses)
{
    ui::GraphViewComponent view (&graph);
    view.setBadgesShown (true);
    TestWindow window (view, { 40, 40, 520, 780 });
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing() && view.getHeight() == 780; }));

    ASSERT_TRUE (xdo::moveTo (view, { 30, 20 }));
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return view.getPopupMenuOverlay() != nullptr; }));
    auto* overlay = view.getPopupMenuOverlay();
    EXPECT_EQ (overlay->getMaxScroll(), 0) << "the whole menu fits";
    EXPECT_TRUE (overlay->hasKeyboardFocus (false));

    // Hover the Edit Graph View row (the front-panel views need the canvas), then take the picture.
    ASSERT_NE (view.getViewMode(), EditorViewMode::editGraph);
    const auto chosenRow = menuRowCentre (*overlay, 117);
    ASSERT_TRUE (xdo::moveTo (view, chosenRow));
    ASSERT_TRUE (pumpUntil ([&] { return overlay->getHoveredRow() >= 0; }));
    pumpPendingMessages();
    const auto image = window.snapshot();
    const auto file = saveSnapshot (image, "graph-action-menu");
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    const GraphViewTheme theme;
    const auto box = overlay->getMenuBox();
    const auto body = juce::Colours::black.overlaidWith (ui::toColour (theme.cNodeBackground).withAlpha (0.98f));
    EXPECT_TRUE (coloursClose (probePixel (image, box.getRight() - 14, box.getBottom() - 3), body, 6)) << "body fill";
    const auto outline = juce::Colours::black.overlaidWith (ui::toColour (theme.cNodeOutlineSelected).withAlpha (0.72f));
    EXPECT_GT (countPixelsNear (image, { box.getX() + 10, box.getY(), box.getWidth() - 20, 1 }, outline, 40), box.getWidth() / 2)
        << "accent outline along the top";
    const auto hover = body.overlaidWith (ui::toColour (theme.cNodeBackgroundHover).withAlpha (0.82f));
    EXPECT_GT (countPixelsNear (image, { box.getRight() - 40, chosenRow.y - 6, 20, 12 }, hover, 6), 100) << "hovered row";
    const auto warning = body.overlaidWith (juce::Colour (255, 146, 128).withAlpha (0.96f));
    const auto clearRow = menuRowCentre (*overlay, 103);
    EXPECT_GT (countPixelsNear (image, { box.getX() + 25, clearRow.y - 8, 60, 16 }, warning, 40), 5) << "Clear in the warning colour";
    const auto tick = body.overlaidWith (ui::toColour (theme.cPanelAccent).withAlpha (0.96f));
    const auto badgesRow = menuRowCentre (*overlay, 121);
    EXPECT_GT (countPixelsNear (image, { box.getX() + 5, badgesRow.y - 8, 22, 16 }, tick, 40), 3) << "Show Badges ticked";

    // Choosing a row closes the menu and runs the command.
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return view.getPopupMenuOverlay() == nullptr; }));
    EXPECT_EQ (view.getViewMode(), EditorViewMode::editGraph);

    // Escape closes a menu without running anything.
    ASSERT_TRUE (xdo::moveTo (view, { 30, 20 }));
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return view.getPopupMenuOverlay() != nullptr; }));
    ASSERT_TRUE (xdo::key ("Escape"));
    ASSERT_TRUE (pumpUntil ([&] { return view.getPopupMenuOverlay() == nullptr; }));
    EXPECT_EQ (view.getViewMode(), EditorViewMode::editGraph);
    EXPECT_EQ (view.getEscapeCount(), 0) << "the menu took the key, the view did not count it";
}

} // namespace
} // namespace nimbrel::test
