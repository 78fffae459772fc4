// The arithmetic of moving and resizing front-panel items: the grid snap, the smallest size of each
// kind, the corner handles, a drag of one item and of several together, and the undo names.

#include "ui/canvas/FrontPanelItemLayout.h"
#include "ui/canvas/FrontPanelSelection.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Sel = ui::FrontPanelSelection;

// The drag functions take snapping as a callable. noSnap returns its input, so the expected
// numbers are plain sums, while snap10 runs the real snap on a grid of 10.
const auto noSnap = [] (float v) { return v; };
const auto snap10 = [] (float v) { return ui::snapToLayoutGrid (true, 10.0f, v); };

ser::FrontPanelItem placed (juce::String id, float x, float y, float w, float h)
{
    ser::FrontPanelItem item;
    item.id = id;
    item.manualPosition = true;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    return item;
}

TEST (FrontPanelItemLayout, SnappingRoundsHalvesAwayFromZeroOnAUsableGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A grid that is zero, negative or not a number is replaced by 10, so 26 becomes 30. Other
    // values are held between 2 and 256: with grid 1 the value 3 is 1.5 steps of 2 and rounds to
    // 4, and with grid 1000 the value 300 is nearest to one step of 256.
    struct Case { bool enabled; float grid; float value; float expected; };
    const Case cases[] = {
        { false, 10.0f, 13.3f, 13.3f },   // off: unchanged
        { true, 10.0f, 17.0f, 20.0f },    // x 13 dragged by 4
        { true, 10.0f, 15.0f, 20.0f },    // a half goes up ...
        { true, 10.0f, -15.0f, -20.0f },  // ... and away from zero below it
        { true, 10.0f, -14.0f, -10.0f },
        { true, 0.0f, 26.0f, 30.0f },     // no grid: 10
        { true, nan, 26.0f, 30.0f },
        { true, -4.0f, 26.0f, 30.0f },
        { true, 1.0f, 3.0f, 4.0f },       // held to 2
        { true, 1000.0f, 300.0f, 256.0f },// held to 256
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ui::snapToLayoutGrid (c.enabled, c.grid, c.value), c.expected)
            << c.enabled << " grid " << c.grid << " value " << c.value;
}

TEST (FrontPanelItemLayout, EachKindHasItsMinimumSize)
{
    using K = ser::FrontPanelItemKind;
    // The tempo flag enlarges only a control; text ignores it and stays at 64 by 64. A divider is
    // the one kind with different limits per axis, 28 high but still 64 wide.
    struct Case { K kind; bool tempo; float w; float h; };
    const Case cases[] = {
        { K::control, false, 64.0f, 64.0f }, { K::control, true, 92.0f, 92.0f }, { K::text, false, 64.0f, 64.0f },
        { K::text, true, 64.0f, 64.0f },     { K::group, false, 64.0f, 28.0f },  { K::inputMeter, false, 64.0f, 64.0f },
        { K::outputMeter, false, 64.0f, 64.0f },
    };
    for (const auto& c : cases)
    {
        const auto m = ui::frontPanelItemMinimumSize (c.kind, c.tempo);
        EXPECT_EQ (m.width, c.w) << static_cast<int> (c.kind) << " " << c.tempo;
        EXPECT_EQ (m.height, c.h) << static_cast<int> (c.kind) << " " << c.tempo;
    }
}

TEST (FrontPanelItemLayout, HandlesAreElevenPixelSquaresOnTheCornersEdgesIncluded)
{
    // A handle is centred on its corner and reaches 5.5 to each side. The bottom-right corner is
    // at 300, 150, so its square starts at 294.5, 144.5. A point at x 94.5 is just on the top-left
    // square, one at 94 has missed it. Half of each handle lies outside the item, so a hit test on
    // the item alone would lose those presses.
    const ui::CanvasRect r { 100.0f, 50.0f, 200.0f, 100.0f };
    EXPECT_EQ (ui::frontPanelHandleRect (r, ui::FrontPanelHandle::bottomRight), (ui::CanvasRect { 294.5f, 144.5f, 11.0f, 11.0f }));
    EXPECT_EQ (ui::frontPanelHandleAt (r, { 94.5f, 44.5f }), ui::FrontPanelHandle::topLeft) << "outer corner, edge in";
    EXPECT_EQ (ui::frontPanelHandleAt (r, { 305.0f, 50.0f }), ui::FrontPanelHandle::topRight);
    EXPECT_EQ (ui::frontPanelHandleAt (r, { 100.0f, 155.5f }), ui::FrontPanelHandle::bottomLeft);
    EXPECT_EQ (ui::frontPanelHandleAt (r, { 300.0f, 150.0f }), ui::FrontPanelHandle::bottomRight);
    EXPECT_EQ (ui::frontPanelHandleAt (r, { 94.0f, 50.0f }), ui::FrontPanelHandle::none);
    EXPECT_EQ (ui::frontPanelHandleAt (r, { 200.0f, 100.0f }), ui::FrontPanelHandle::none);
    EXPECT_TRUE (ui::frontPanelRectContains (r, { 300.0f, 150.0f }));
    EXPECT_FALSE (ui::frontPanelRectContains (r, { 300.1f, 150.0f }));
}

TEST (FrontPanelItemLayout, OneItemMovesSnappedAndResizesDownToItsMinimum)
{
    // The right edge is at 163 and the bottom at 170, and a resize keeps the corner opposite the
    // handle fixed. Dragging the top-left far past it stops at 163 - 64 = 99 and 170 - 64 = 106,
    // or at 71 and 78 with the minimum of 92. Limiting only the size and not the position would
    // push the item along.
    const ui::CanvasRect p { 13.0f, 20.0f, 150.0f, 150.0f };
    const ui::FrontPanelMinimumSize knob {}, tempo { 92.0f, 92.0f };
    struct Case { const char* what; int mode; ImVec2 delta; ui::FrontPanelMinimumSize m; bool snapped; ui::CanvasRect expected; };
    // Snapping applies to the moving edge and not to the size. In the bottom-right case the edges
    // 167 and 174 both go to 170, which gives a width of 157 and a height of 150. The left edge at
    // 13 is off the grid and stays there.
    const Case cases[] = {
        { "move snapped", Sel::move, { 4.0f, 0.0f }, knob, true, { 20.0f, 20.0f, 150.0f, 150.0f } },
        { "move free", Sel::move, { 4.0f, -30.0f }, knob, false, { 17.0f, -10.0f, 150.0f, 150.0f } },
        { "top-left past the far corner", Sel::resizeTopLeft, { 400.0f, 400.0f }, knob, false, { 99.0f, 106.0f, 64.0f, 64.0f } },
        { "top-left, tempo selector", Sel::resizeTopLeft, { 400.0f, 400.0f }, tempo, false, { 71.0f, 78.0f, 92.0f, 92.0f } },
        { "top-left grows", Sel::resizeTopLeft, { -3.0f, -10.0f }, knob, false, { 10.0f, 10.0f, 153.0f, 160.0f } },
        { "top-right", Sel::resizeTopRight, { 20.0f, -400.0f }, knob, false, { 13.0f, -380.0f, 170.0f, 550.0f } },
        { "top-right to the minimum", Sel::resizeTopRight, { -400.0f, 400.0f }, knob, false, { 13.0f, 106.0f, 64.0f, 64.0f } },
        { "bottom-left", Sel::resizeBottomLeft, { 50.0f, 10.0f }, knob, false, { 63.0f, 20.0f, 100.0f, 160.0f } },
        { "bottom-right snapped", Sel::resizeBottomRight, { 4.0f, 4.0f }, knob, true, { 13.0f, 20.0f, 157.0f, 150.0f } },
        { "bottom-right to the minimum", Sel::resizeBottomRight, { -1e9f, -1e9f }, knob, false, { 13.0f, 20.0f, 64.0f, 64.0f } },
    };
    for (const auto& c : cases)
    {
        // The choice is between two results and not between two callables, because noSnap and
        // snap10 are lambdas of different types.
        const auto r = c.snapped ? ui::dragSingleFrontPanelRect (c.mode, p, c.delta, c.m, snap10)
                                 : ui::dragSingleFrontPanelRect (c.mode, p, c.delta, c.m, noSnap);
        EXPECT_EQ (r, c.expected) << c.what << ": " << r.x << ", " << r.y << " " << r.width << " x " << r.height;
    }
}

class FrontPanelGroupDragTest : public ::testing::Test
{
protected:
    FrontPanelGroupDragTest()
    {
        // "locked" and "away" also get start rectangles, as if they had been selected. It is
        // therefore up to dragFrontPanelItems to leave out locked items and those of other pages.
        // "unselected" has none, and that alone marks it as not taking part.
        state.items = { placed ("a", 0.0f, 0.0f, 200.0f, 100.0f), placed ("b", 300.0f, 0.0f, 80.0f, 100.0f),
                        placed ("c", 0.0f, 200.0f, 120.0f, 150.0f), placed ("locked", 500.0f, 0.0f, 150.0f, 150.0f),
                        placed ("away", 0.0f, 0.0f, 150.0f, 150.0f), placed ("unselected", 700.0f, 0.0f, 150.0f, 150.0f) };
        state.items[3].locked = true;
        state.items[4].pageId = "p2";
        for (const auto& item : state.items)
            if (item.id != "unselected")
                drag.startRects[item.id.toStdString()] = { item.x, item.y, item.w, item.h };
        drag.pressed = drag.startRects.at ("a");
        drag.snap = noSnap;
        drag.minimumOf = [] (const ser::FrontPanelItem& item) { return ui::frontPanelItemMinimumSize (item.kind, false); };
    }

    // An unknown id gives an empty rectangle, which matches none of the expected ones, so a
    // misspelt id fails the check.
    ui::CanvasRect rectOf (const char* id) const
    {
        for (const auto& item : state.items)
            if (item.id == id)
                return { item.x, item.y, item.w, item.h };
        return {};
    }

    ser::FrontPanelState state;
    ui::FrontPanelGroupDrag drag;
};

TEST_F (FrontPanelGroupDragTest, ALeftHandleStopsWhereTheNarrowestReachesItsMinimum)
{
    // All items share one change of width, so the selection keeps its shape. Down to 64, "a" could
    // give 136, "b" 16 and "c" 56, and the smallest of these replaces the requested 100. The
    // bottom edges are not limited, and each item grows by 5.
    drag.mode = Sel::resizeBottomLeft;
    drag.delta = { 100.0f, 5.0f };
    ASSERT_TRUE (ui::dragFrontPanelItems (state, drag));
    // b is 80 wide: 16 above its minimum, so every left edge moves by 16.
    EXPECT_EQ (rectOf ("a"), (ui::CanvasRect { 16.0f, 0.0f, 184.0f, 105.0f }));
    EXPECT_EQ (rectOf ("b"), (ui::CanvasRect { 316.0f, 0.0f, 64.0f, 105.0f }));
    EXPECT_EQ (rectOf ("c"), (ui::CanvasRect { 16.0f, 200.0f, 104.0f, 155.0f }));
    EXPECT_EQ (rectOf ("locked"), (ui::CanvasRect { 500.0f, 0.0f, 150.0f, 150.0f }));
    EXPECT_EQ (rectOf ("away"), (ui::CanvasRect { 0.0f, 0.0f, 150.0f, 150.0f })) << "another page";

    // The two axes are limited separately. The width again gives way by 16 because of "b". In
    // height "a" and "b" can lose 36 and "c" 86, so each top edge moves down by 36. "a" is back at
    // x 0 because the calculation uses the start rectangles and not the result of the first drag.
    drag.mode = Sel::resizeTopRight;
    drag.delta = { -1000.0f, 1000.0f };
    ui::dragFrontPanelItems (state, drag);
    EXPECT_EQ (rectOf ("a"), (ui::CanvasRect { 0.0f, 36.0f, 184.0f, 64.0f })) << "from the start rectangles again";
    EXPECT_EQ (rectOf ("b"), (ui::CanvasRect { 300.0f, 36.0f, 64.0f, 64.0f }));
}

TEST_F (FrontPanelGroupDragTest, AMoveShiftsTheUnlockedSelectionOfThePageBySnappedSteps)
{
    // On the grid of 10 the shift of 13 becomes 10 and -4 becomes 0. The pressed item and the
    // others move by the same amount, so the distances between them do not change.
    drag.mode = Sel::move;
    drag.delta = { 13.0f, -4.0f };
    drag.snap = snap10;
    ASSERT_TRUE (ui::dragFrontPanelItems (state, drag));
    EXPECT_EQ (rectOf ("a"), (ui::CanvasRect { 10.0f, 0.0f, 200.0f, 100.0f }));
    EXPECT_EQ (rectOf ("b"), (ui::CanvasRect { 310.0f, 0.0f, 80.0f, 100.0f }));
    EXPECT_EQ (rectOf ("c"), (ui::CanvasRect { 10.0f, 200.0f, 120.0f, 150.0f }));
    EXPECT_EQ (rectOf ("locked").x, 500.0f);
    EXPECT_EQ (rectOf ("away").x, 0.0f);
    EXPECT_EQ (rectOf ("unselected").x, 700.0f);

    // The result says whether an item changed. Positions are computed from the start rectangles,
    // so repeating the same delta gives the same numbers and returns false; adding the delta to
    // the current positions would have moved the items by another 10.
    EXPECT_FALSE (ui::dragFrontPanelItems (state, drag)) << "the same step again stores nothing";
}

TEST (FrontPanelItemLayout, UndoNamesSayMoveOrResizeAndCount)
{
    // A count of 0 is worded like 1, so the plural starts at two. The corner does not matter to
    // the wording: the two resize modes tried here both read "Resize".
    EXPECT_EQ (ui::frontPanelDragUndoName (Sel::move, 1), "Move Front Panel Control");
    EXPECT_EQ (ui::frontPanelDragUndoName (Sel::move, 0), "Move Front Panel Control");
    EXPECT_EQ (ui::frontPanelDragUndoName (Sel::move, 3), "Move Front Panel Controls");
    EXPECT_EQ (ui::frontPanelDragUndoName (Sel::resizeBottomLeft, 1), "Resize Front Panel Control");
    EXPECT_EQ (ui::frontPanelDragUndoName (Sel::resizeTopLeft, 2), "Resize Front Panel Controls");
}

} // namespace
