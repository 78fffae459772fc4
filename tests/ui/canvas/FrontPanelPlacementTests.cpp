// The front panel's artboard position, scroll extent and the automatic grid of its items.

#include "ui/canvas/FrontPanelPlacement.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace doc = Quorvane::Nimbrel::Serialization;

// The w and h defaults matter for manual items: an automatic item of 150 x 150 still comes back as
// a 209 x 158 cell in the tests below. The page is left at its default, which the last test here
// matches with "main".
doc::FrontPanelItem placedItem (juce::String id, int order, bool manual = false, float x = 0, float y = 0,
                                float w = 150, float h = 150)
{
    doc::FrontPanelItem item;
    item.id = id;
    item.order = order;
    item.manualPosition = manual;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    return item;
}

// The list points into the caller's vector, so that vector must outlive the list and must not grow
// while the list is in use. The callers here keep theirs as named locals for that reason.
std::vector<const doc::FrontPanelItem*> pointers (const std::vector<doc::FrontPanelItem>& items)
{
    std::vector<const doc::FrontPanelItem*> list;
    for (const auto& item : items)
        list.push_back (&item);
    return list;
}

// The canvas is 900 x 520 and the area starts at (100, 50) instead of zero, so a placement that
// leaves out the area's own offset gives wrong origins.
ui::FrontPanelPlacementInput areaOf (float width, float height, float scrollX = 0, float scrollY = 0)
{
    return { 900.0f, 520.0f, { 100.0f, 50.0f, width, height }, scrollX, scrollY };
}

TEST (FrontPanelPlacement, SmallPanelIsCentredWithoutScrolling)
{
    const auto placement = ui::placeFrontPanel (areaOf (1200.0f, 800.0f), {});
    // The spare room is halved and added to the area's corner: 100 + (1200 - 900) / 2 = 250 across
    // and 50 + (800 - 520) / 2 = 190 down.
    EXPECT_FLOAT_EQ (placement.originX, 250.0f);
    EXPECT_FLOAT_EQ (placement.originY, 190.0f);
    EXPECT_FLOAT_EQ (placement.maxScrollX, 0.0f);
    EXPECT_FLOAT_EQ (placement.maxScrollY, 0.0f);
    // The content lies 5 inside the artboard on each side, so it starts at 250 + 5 and 190 + 5 and
    // is 10 smaller both ways.
    EXPECT_EQ (placement.content, (ui::CanvasRect { 255.0f, 195.0f, 890.0f, 510.0f }));
    // Four columns share the content with three gaps of 18: (890 - 54) / 4 = 209.
    EXPECT_FLOAT_EQ (placement.cellWidth, 209.0f);
}

TEST (FrontPanelPlacement, AutomaticGridFillsFourColumnsAndManualItemsTakeAnIndex)
{
    const std::vector<doc::FrontPanelItem> items {
        placedItem ("a", 0), placedItem ("b", 1), placedItem ("m", 2, true, 40, 300, 80, 60),
        placedItem ("c", 3), placedItem ("d", 4),
    };
    const auto placement = ui::placeFrontPanel (areaOf (1200.0f, 800.0f), pointers (items));
    const float cx = placement.content.x, cy = placement.content.y, step = 209.0f + 18.0f;

    ASSERT_EQ (placement.itemRects.size(), 5u);
    EXPECT_EQ (placement.itemRects[0], (ui::CanvasRect { cx, cy, 209.0f, 158.0f }));
    EXPECT_EQ (placement.itemRects[1], (ui::CanvasRect { cx + step, cy, 209.0f, 158.0f }));
    // A manual position counts from the content's corner, not the artboard's, and the item keeps
    // its own size.
    EXPECT_EQ (placement.itemRects[2], (ui::CanvasRect { cx + 40.0f, cy + 300.0f, 80.0f, 60.0f }));
    // The manual item used up index 2, so "c" goes to the fourth column and the third stays empty.
    EXPECT_EQ (placement.itemRects[3], (ui::CanvasRect { cx + 3 * step, cy, 209.0f, 158.0f }));
    // Index 4 wraps to column 0. Rows are 176 apart: a cell height of 158 plus the gap of 18.
    EXPECT_EQ (placement.itemRects[4], (ui::CanvasRect { cx, cy + 176.0f, 209.0f, 158.0f })) << "fifth starts row two";
}

TEST (FrontPanelPlacement, ExtentsGrowWithManualItemsAndAutomaticRows)
{
    // A manual item past the right edge: the panel scrolls by up to 990 - area width.
    const std::vector<doc::FrontPanelItem> wide { placedItem ("m", 0, true, 880, 10, 100, 50) };
    // The requested scroll of 5000 is far past the end. The extent is the item's right edge plus
    // both 5 margins, 880 + 100 + 10 = 990, which leaves 990 - 700 = 290 to scroll.
    const auto scrolled = ui::placeFrontPanel (areaOf (700.0f, 800.0f, 5000.0f, 0.0f), pointers (wide));
    EXPECT_FLOAT_EQ (scrolled.extentWidth, 990.0f);
    EXPECT_FLOAT_EQ (scrolled.maxScrollX, 290.0f);
    EXPECT_FLOAT_EQ (scrolled.scrollX, 290.0f) << "clamped";
    // A scrolling axis starts at the area's edge less the scroll, giving -190, and is not centred.
    EXPECT_FLOAT_EQ (scrolled.originX, 100.0f - 290.0f);

    // Thirteen automatic items make four rows: 4 x 176 + 10 = 714 beats the 520 canvas.
    std::vector<doc::FrontPanelItem> many;
    for (int i = 0; i < 13; ++i)
        many.push_back (placedItem (juce::String (i), i));
    // The area is 600 high, so 714 - 600 = 114 can be scrolled; the negative request tests the
    // lower clamp.
    const auto tall = ui::placeFrontPanel (areaOf (1200.0f, 600.0f, 0.0f, -20.0f), pointers (many));
    EXPECT_FLOAT_EQ (tall.extentHeight, 714.0f);
    EXPECT_FLOAT_EQ (tall.maxScrollY, 114.0f);
    EXPECT_FLOAT_EQ (tall.scrollY, 0.0f);
    EXPECT_FLOAT_EQ (tall.originY, 50.0f) << "scrollable: not centred";
}

TEST (FrontPanelPlacement, ThePageTabsStripLiesAboveTheContentAndGrowsTheArtboard)
{
    // The manual item ends at 462 + 48 = 510, exactly the content height, so it shows whether the
    // strip takes room away from the content or adds to the artboard.
    const std::vector<doc::FrontPanelItem> items { placedItem ("a", 0), placedItem ("m", 1, true, 40, 462, 80, 48) };
    auto input = areaOf (1200.0f, 800.0f);
    input.pageTabStripHeight = 34.0f;
    const auto placement = ui::placeFrontPanel (input, pointers (items));

    // 520 + 34 high, centred in 800: the strip from 173 to 207, the content 5 below it.
    EXPECT_FLOAT_EQ (placement.artboardHeight, 554.0f);
    EXPECT_FLOAT_EQ (placement.originY, 173.0f);
    EXPECT_EQ (placement.content, (ui::CanvasRect { 255.0f, 212.0f, 890.0f, 510.0f }));
    for (const auto& r : placement.itemRects)
        EXPECT_GE (r.y, placement.originY + 34.0f) << "no item under a tab";
    EXPECT_FLOAT_EQ (placement.itemRects[1].bottom(), placement.originY + 554.0f - 5.0f) << "the bottom item still fits";

    // In a low area the strip counts towards the scrolling extent.
    auto low = areaOf (1200.0f, 500.0f);
    low.pageTabStripHeight = 34.0f;
    // 554 - 500 = 54; without the strip it would be 20.
    EXPECT_FLOAT_EQ (ui::placeFrontPanel (low, pointers (items)).maxScrollY, 54.0f);
}

TEST (FrontPanelPlacement, NarrowCanvasKeepsTheMinimumContent)
{
    // Less the margins this canvas would leave 90 x 40 of content, below the minimum of 120 x 80.
    // A quarter share of 120 less the gaps would be 16.5, yet the cell is expected to be as wide
    // as the whole content.
    ui::FrontPanelPlacementInput input { 100.0f, 50.0f, { 0.0f, 0.0f, 400.0f, 400.0f }, 0.0f, 0.0f };
    const auto placement = ui::placeFrontPanel (input, {});
    EXPECT_FLOAT_EQ (placement.contentWidth, 120.0f);
    EXPECT_FLOAT_EQ (placement.contentHeight, 80.0f);
    EXPECT_FLOAT_EQ (placement.cellWidth, 120.0f);
}

TEST (FrontPanelPlacement, VisibleItemsOfAPageByOrderThenId)
{
    doc::FrontPanelState state;
    // "b" stands before "a" with the same order, so the id has to break the tie. "h" and "x" have
    // the lowest order and would come first if the visibility or page filter failed.
    state.items = { placedItem ("b", 2), placedItem ("a", 2), placedItem ("z", 1), placedItem ("h", 0),
                    placedItem ("x", 0) };
    state.items[3].visible = false;
    state.items[4].pageId = "other";

    std::vector<juce::String> ids;
    for (const auto* item : ui::visibleFrontPanelItemsOfPage (state, "main"))
        ids.push_back (item->id);
    EXPECT_EQ (ids, (std::vector<juce::String> { "z", "a", "b" }));
    // A page id that no item carries gives an empty list.
    EXPECT_TRUE (ui::visibleFrontPanelItemsOfPage (state, "none").empty());
}

} // namespace
