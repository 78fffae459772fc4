// The front-panel view drawn in a headless ImGui frame against a fake graph view: the marquee,
// Delete, the Operate context menu, entering Operate, a pending selection, scrolling and the
// scroll bars, pruning of widget state, and panels that are missing, empty or point at nothing.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasNavigationKeys.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// The page id stays at its default, so these items show on "main" until a test moves them.
ser::FrontPanelItem panelItem (juce::String id, int order, ser::FrontPanelItemKind kind = ser::FrontPanelItemKind::control)
{
    ser::FrontPanelItem item;
    item.id = id;
    item.order = order;
    item.kind = kind;
    item.targetNodeName = "Deleted " + id;   // no such module: the item is placed all the same
    return item;
}

// The position counts from the content's corner, which the view reports as innerOrigin. Without
// the manual flag the item would go into the grid and x and y would have no effect.
ser::FrontPanelItem manualItem (juce::String id, int order, float x, float y, float w, float h)
{
    auto item = panelItem (id, order);
    item.manualPosition = true;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    return item;
}

// Order 1 puts it after the default page. Adding it gives the panel two visible pages, which is
// what brings up the tab strip.
ser::FrontPanelPage secondPage()
{
    ser::FrontPanelPage page;
    page.id = "p2";
    page.title = "Two";
    page.order = 1;
    return page;
}

// Holds the host, panel, selection, gesture and view that one editor would keep between frames.
// Tests change these directly or feed ImGui input, then call frame() and read what the view left
// behind; rectangles and scroll limits are those of the last frame drawn.
class FrontPanelViewTest : public ::testing::Test
{
protected:
    FrontPanelViewTest() : imgui ({ 1200.0f, 800.0f })
    {
        // The bounds must be set before layoutAreas(), which derives the main area from them.
        // Tests that change the bounds call it again for the same reason.
        host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 800.0f };
        host.layoutAreas();   // area (10, 64) 1180 x 726: a 900 x 520 panel is centred in it
        host.frontPanel = &panel;
        host.viewMode = ui::EditorViewMode::layout;
        // Delete reaches the view through this key mapping, so it has to be in place before a test
        // presses the key.
        ui::mapCanvasNavigationKeys (ImGui::GetIO());
        for (int i = 0; i < 5; ++i)
            panel.items.push_back (panelItem ("i" + juce::String (i), i));
    }

    void frame() { imgui.frame ([&] (ImDrawList&) { view.draw (host, selection, gesture); }); }

    ImVec2 centreOf (const std::string& id) const
    {
        const auto& r = view.itemRects.at (id);
        return { r.x + r.width * 0.5f, r.y + r.height * 0.5f };
    }

    // Press, move and release each get a frame of their own, so the view sees the press at the
    // start point before the pointer jumps. Ctrl stays down until the release has been drawn, as
    // the marquee may read it at any of the three steps.
    void drag (ImVec2 from, ImVec2 to, bool ctrl = false)
    {
        ImGui::GetIO().KeyCtrl = ctrl;
        imgui.setPointer (from);
        imgui.input().pressButton (0);
        frame();
        imgui.setPointer (to);
        frame();
        imgui.input().releaseButton (0);
        frame();
        ImGui::GetIO().KeyCtrl = false;
    }

    // The second frame lets the view see the key up; without it the next call would look like the
    // same key still held.
    void pressDelete()
    {
        imgui.input().pressKey (ImGuiKey_Delete);
        frame();
        imgui.input().releaseKey (ImGuiKey_Delete);
        frame();
    }

    // Declared first, so it is built before the other members and destroyed after them. The
    // constructor body already needs its ImGui context for GetIO().
    ImGuiHeadless imgui;
    FakeGraphCanvasHost host;
    // The host keeps a pointer to this member, so a test can edit the panel and the next frame
    // shows it.
    ser::FrontPanelState panel;
    ui::FrontPanelSelection selection;
    ui::FrontPanelEditGesture gesture;
    ui::FrontPanelView view;
};

TEST_F (FrontPanelViewTest, ItemsFillTheAutomaticGridOfTheCentredArtboard)
{
    frame();
    // The 900 x 520 panel in a 1180 x 726 area: origin (10 + 140, 64 + 103), content 5 further in.
    EXPECT_FLOAT_EQ (view.innerOrigin.x, 155.0f);
    EXPECT_FLOAT_EQ (view.innerOrigin.y, 172.0f);
    // Three gaps of 18 make the 54, which leaves cells of 209 and a column step of 227.
    const auto cell = (890.0f - 54.0f) * 0.25f;
    EXPECT_EQ (view.itemRects.at ("i3"), (ui::CanvasRect { 155.0f + 3.0f * (cell + 18.0f), 172.0f, cell, 158.0f }));
    EXPECT_EQ (view.itemRects.at ("i4"), (ui::CanvasRect { 155.0f, 172.0f + 176.0f, cell, 158.0f })) << "the fifth starts row two";
    EXPECT_EQ (view.maxScrollX, 0.0f);
    EXPECT_EQ (view.maxScrollY, 0.0f);
    EXPECT_EQ (panel.pages.front().id, "main") << "the main page is made when missing";
}

TEST_F (FrontPanelViewTest, APlainMarqueeReplacesTheSelectionAndACtrlMarqueeAddsToIt)
{
    frame();
    // "i4" lies outside the first marquee, so it can leave the selection only by being replaced.
    selection.selectFrontPanelItem ("i4", true);
    const auto a = view.itemRects.at ("i0");
    const auto b = view.itemRects.at ("i1");
    const auto e = view.itemRects.at ("i4");

    // From the empty second column of row two, up across the first two items.
    drag ({ b.x + 20.0f, e.y - 8.0f }, { a.x + 10.0f, a.y + 10.0f });
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "i0", "i1" }));
    EXPECT_FALSE (selection.marqueeActive);

    // A small box over the lower right corner of "i4", started 20 px to its right. The two items
    // from before must stay, and the newly caught one becomes the primary.
    drag ({ e.right() + 20.0f, e.bottom() - 5.0f }, { e.right() - 5.0f, e.bottom() - 20.0f }, true);
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "i0", "i1", "i4" }));
    EXPECT_EQ (selection.primaryId, "i4");
}

TEST_F (FrontPanelViewTest, APressCloseToAnItemOrOnThePageTabsStartsNoMarquee)
{
    frame();
    const auto a = view.itemRects.at ("i0");
    // Reads the marquee flag while the button is still down, then releases it so the next press
    // starts from rest.
    const auto pressAt = [&] (ImVec2 at)
    {
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        frame();
        const bool started = selection.marqueeActive;
        imgui.input().releaseButton (0);
        frame();
        return started;
    };

    EXPECT_FALSE (pressAt ({ a.right() + 5.0f, a.y + 20.0f })) << "5 px right of an item";
    // The gap between columns is 18 px, so 9 px is its middle and the farthest a press there can
    // be from both items. The margin kept around items must therefore be less than 9 px, or no
    // marquee could start between columns.
    EXPECT_TRUE (pressAt ({ a.right() + 9.0f, a.y + 10.0f })) << "9 px from both columns";

    panel.pages = { ser::FrontPanelPage {}, secondPage() };
    // The strip moves the items down, so a frame has to be drawn before their rectangles are read
    // again.
    frame();
    // The tab strip is 34 px high above the content's 5 px margin.
    const auto below = view.itemRects.at ("i0");
    // The strip covers 39 to 5 px above the content, so 20 px above the first row is well inside
    // it. The same x further down does start a marquee, which shows that the height makes the
    // difference.
    EXPECT_FALSE (pressAt ({ below.right() + 9.0f, below.y - 20.0f })) << "the tab strip of a panel with two pages";
    EXPECT_TRUE (pressAt ({ below.right() + 9.0f, below.y + 10.0f })) << "the gap between the first row's items";
}

TEST_F (FrontPanelViewTest, WithTwoPagesTheItemsStartBelowTheTabStrip)
{
    // Both modes have to agree, or the items would jump by the strip's height when the user
    // switches between them.
    for (const auto mode : { ui::EditorViewMode::layout, ui::EditorViewMode::operate })
    {
        host.viewMode = mode;
        // Back to one page at the start of each round, as the round before left two.
        panel.pages = { ser::FrontPanelPage {} };
        frame();
        EXPECT_FLOAT_EQ (view.innerOrigin.y, 172.0f) << "one page: no strip";

        // The artboard grows by the 34 px strip and stays centred in the 726 px area: it starts at
        // 64 + (726 - 554) / 2 = 150, the strip ends at 184 and the content starts 5 px lower.
        panel.pages = { ser::FrontPanelPage {}, secondPage() };
        frame();
        EXPECT_FLOAT_EQ (view.innerOrigin.y, 189.0f);
        for (const auto& [id, r] : view.itemRects)
            EXPECT_GE (r.y, 184.0f) << id << " lies under the tabs";
        EXPECT_EQ (view.maxScrollY, 0.0f) << "the grown artboard still fits the area";
    }
}

TEST_F (FrontPanelViewTest, DeleteRemovesTheSelectionOfTheActivePageAsOneStep)
{
    // A sixth item, on a page that is not shown.
    panel.items.push_back (panelItem ("other", 9));
    panel.items.back().pageId = "p2";
    frame();

    // Set directly, because the point is a selection that reaches over two pages.
    selection.selectedIds = { "i1", "other" };
    selection.primaryId = "i1";
    pressDelete();
    ASSERT_EQ (host.frontPanelCommits.size(), 1u);
    EXPECT_EQ (host.frontPanelCommits[0], "Delete Front Panel Control");
    // Five items would mean the snapshot was taken after the removal, and undo could not bring
    // "i1" back.
    EXPECT_EQ (host.frontPanelCommitsBefore[0].items.size(), 6u) << "the step's before holds every item";
    EXPECT_EQ (panel.items.size(), 5u);
    EXPECT_TRUE (std::none_of (panel.items.begin(), panel.items.end(), [] (const auto& i) { return i.id == "i1"; }));
    EXPECT_TRUE (std::any_of (panel.items.begin(), panel.items.end(), [] (const auto& i) { return i.id == "other"; }))
        << "an item of another page stays though selected";
    EXPECT_TRUE (selection.selectedIds.empty());

    // Only a primary item: that one goes.
    selection.primaryId = "i2";
    pressDelete();
    EXPECT_EQ (host.frontPanelCommits.size(), 2u);
    EXPECT_EQ (panel.items.size(), 4u);

    // In Operate, and with nothing selected, Delete does nothing.
    pressDelete();
    host.viewMode = ui::EditorViewMode::operate;
    selection.primaryId = "i3";
    pressDelete();
    // The count still stands at 2 after both presses, the one without a selection and the one in
    // Operate.
    EXPECT_EQ (host.frontPanelCommits.size(), 2u);
}

TEST_F (FrontPanelViewTest, ARightClickInOperateOpensTheMenuOfTheTopmostControlOnly)
{
    host.viewMode = ui::EditorViewMode::operate;
    // "under" covers 10 to 160 across and 40 to 190 down, "over" 60 to 210 and 80 to 230. The
    // click 20 px into "over" is at (80, 100), which both contain; the higher order is drawn later
    // and has to win.
    panel.items = { manualItem ("under", 0, 10.0f, 40.0f, 150.0f, 150.0f), manualItem ("over", 1, 60.0f, 80.0f, 150.0f, 150.0f),
                    manualItem ("text", 2, 400.0f, 40.0f, 150.0f, 150.0f) };
    // A text widget stands apart from the others, so a menu opened for it could not come from a
    // control beneath.
    panel.items[2].kind = ser::FrontPanelItemKind::text;
    std::vector<std::string> menus;
    view.openControlMenu = [&] (const std::string& id, ImVec2) { menus.push_back (id); };
    frame();

    for (const auto& id : { "over", "text" })
    {
        const auto at = view.itemRects.at (id);
        imgui.setPointer ({ at.x + 20.0f, at.y + 20.0f });
        imgui.input().pressButton (1);
        frame();
        imgui.input().releaseButton (1);
        frame();
    }
    // One entry proves both rules: "under" got no menu of its own, and the text widget opened
    // none.
    EXPECT_EQ (menus, (std::vector<std::string> { "over" }));
}

TEST_F (FrontPanelViewTest, EnteringOperateClearsTheSelectionAndEndsAnOpenEdit)
{
    host.viewMode = ui::EditorViewMode::layout;
    // The view has to draw once in Layout, so that the later frame is a change of mode and not its
    // first sight of Operate.
    frame();
    selection.selectFrontPanelItem ("i0", true);
    selection.marqueeActive = true;
    // A widget edit was opened in Layout.
    imgui.frame ([&] (ImDrawList&) {
        // The edit is begun right after a widget inside a running ImGui frame. The view is not
        // drawn in this frame, so it cannot end the edit before the switch.
        ImGui::Button ("field");
        gesture.begin (host, "field", "Change Label", true);
    });
    ASSERT_TRUE (gesture.isOpen());

    host.viewMode = ui::EditorViewMode::operate;
    frame();
    EXPECT_TRUE (selection.selectedIds.empty());
    EXPECT_TRUE (selection.primaryId.empty());
    // An edit left open would outlast the field it belongs to, as Operate does not show the layout
    // fields.
    EXPECT_FALSE (gesture.isOpen());
}

TEST_F (FrontPanelViewTest, APendingSelectionSelectsTheItemAndShowsItsPage)
{
    panel.pages = { ser::FrontPanelPage {}, secondPage() };
    // The item is on the page that is not active, so selecting it alone would leave it out of
    // sight.
    panel.items.push_back (panelItem ("added", 0));
    panel.items.back().pageId = "p2";
    host.pendingFrontPanelItem = "added";
    frame();
    EXPECT_EQ (panel.activePageId, "p2");
    EXPECT_EQ (selection.primaryId, "added");
    // The rectangles cover the shown page alone: the new item has one and the items of "main" have
    // lost theirs.
    EXPECT_EQ (view.itemRects.count ("added"), 1u);
    EXPECT_EQ (view.itemRects.count ("i0"), 0u);

    host.pendingFrontPanelItem = "gone";
    frame();
    EXPECT_EQ (panel.activePageId, "p2") << "an unknown item leaves the page";
}

TEST_F (FrontPanelViewTest, ManualItemsWidenTheExtentAndTheWheelScrolls)
{
    host.layout.bounds = { 0.0f, 0.0f, 700.0f, 500.0f };
    host.layoutAreas();   // area 680 x 426
    // The item reaches 880 + 100, and with 5 px margins on both sides the extent is 990. Its lower
    // edge is well within the canvas, so the height stays 520.
    panel.items = { manualItem ("far", 0, 880.0f, 10.0f, 100.0f, 100.0f) };
    frame();
    EXPECT_FLOAT_EQ (view.maxScrollX, 990.0f - 680.0f);
    EXPECT_FLOAT_EQ (view.maxScrollY, 520.0f - 426.0f);

    imgui.setPointer ({ 300.0f, 300.0f });
    // A negative wheel step moves the view down. One step is 58 px, below the limit of 94, so no
    // clamp hides the step size.
    ImGui::GetIO().MouseWheel = -1.0f;
    frame();
    EXPECT_FLOAT_EQ (view.scrollY, 58.0f);
    EXPECT_FLOAT_EQ (view.scrollX, 0.0f);

    // ImGui clears the wheel at the end of a frame, so it is set again for each step.
    ImGui::GetIO().MouseWheel = -1.0f;
    ImGui::GetIO().KeyShift = true;
    frame();
    ImGui::GetIO().KeyShift = false;
    EXPECT_FLOAT_EQ (view.scrollX, 58.0f) << "Shift turns the wheel sideways";

    // Ten steps would be 580 px, far past the limit of 94.
    ImGui::GetIO().MouseWheel = -10.0f;
    frame();
    EXPECT_FLOAT_EQ (view.scrollY, view.maxScrollY) << "held to the end";

    // Both axes are scrolled at this point, so both resets are put to the test.
    panel.activePageId = "p2";
    frame();
    EXPECT_EQ (view.scrollX, 0.0f) << "another page starts unscrolled";
    EXPECT_EQ (view.scrollY, 0.0f);
}

TEST_F (FrontPanelViewTest, DraggingTheVerticalThumbScrolls)
{
    // The area is 326 high, which leaves 520 - 326 = 194 to scroll, while 1180 is wide enough for
    // the 900 px canvas.
    host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 400.0f };
    host.layoutAreas();   // area 1180 x 326, only the vertical bar
    frame();
    ASSERT_GT (view.maxScrollY, 1.0f);
    ASSERT_EQ (view.maxScrollX, 0.0f);

    const auto area = host.layout.mainArea;
    // The press is 4 px in from the right edge and 5 px below the top, where the thumb lies while
    // the view is unscrolled. The pointer ends 50 px below the area, so the thumb has to stop at
    // its end and the drag must go on outside the bar.
    drag ({ area.getRight() - 4.0f, area.getY() + 5.0f }, { area.getRight() - 4.0f, area.getBottom() + 50.0f });
    EXPECT_FLOAT_EQ (view.scrollY, view.maxScrollY);
    EXPECT_FALSE (view.barDragY.dragging);
}

TEST_F (FrontPanelViewTest, WidgetStateOfControlsNoLongerDrawnIsForgotten)
{
    frame();
    ASSERT_EQ (view.controlStates.size(), 5u);
    panel.items.erase (panel.items.begin());
    // Pruning may run at intervals and not in every frame, so enough frames are drawn for it to
    // come round.
    for (int i = 0; i < 400; ++i)
        frame();
    EXPECT_EQ (view.controlStates.count ("i0"), 0u);
    // The four controls still drawn keep their state; dropping everything would pass the check
    // above.
    EXPECT_EQ (view.controlStates.size(), 4u);
}

TEST_F (FrontPanelViewTest, WithoutAPanelTheViewAsksForTheGraphAndAnEmptyPageDrawsItsText)
{
    panel.items.clear();
    // Measures what the view itself adds to the draw list, leaving out whatever was there before
    // it.
    const auto vertices = [&]
    {
        int count = 0;
        imgui.frame ([&] (ImDrawList& d) {
            const auto before = d.VtxBuffer.Size;
            view.draw (host, selection, gesture);
            count = d.VtxBuffer.Size - before;
        });
        return count;
    };
    // The comma sets the mode before the frame is drawn, and operateText is taken first because it
    // is a statement of its own.
    const auto operateText = (host.viewMode = ui::EditorViewMode::operate, vertices());
    const auto layoutText = (host.viewMode = ui::EditorViewMode::layout, vertices());
    EXPECT_GT (operateText, 200) << "the artboard and a line of text";
    EXPECT_GT (layoutText, operateText) << "the longer text and the layout decorations";

    // The mode was Layout until here, so the change to the graph comes from the view and goes
    // through the host.
    host.frontPanel = nullptr;
    frame();
    EXPECT_EQ (host.viewMode, ui::EditorViewMode::editGraph);
}

TEST_F (FrontPanelViewTest, DegenerateCanvasSizesAndManyItemsStayBounded)
{
    panel.canvas.width = std::numeric_limits<float>::quiet_NaN();
    panel.canvas.height = 1.0e9f;
    panel.items.clear();
    for (int i = 0; i < 2000; ++i)
        panel.items.push_back (panelItem ("m" + juce::String (i), i));
    frame();
    // The view writes the repaired size back into the panel: a width that is not a number becomes
    // 900, and the huge height is cut to 4096.
    EXPECT_EQ (panel.canvas.width, 900.0f);
    EXPECT_EQ (panel.canvas.height, 4096.0f);
    EXPECT_EQ (view.itemRects.size(), 2000u);
    EXPECT_LE (view.controlStates.size(), 2000u);
    // Two thousand items in four columns make 500 rows, an extent of 500 x 176 + 10 = 88010. The
    // scroll range follows the items past the canvas limit but has to stay a finite number.
    EXPECT_TRUE (std::isfinite (view.maxScrollY));
}

} // namespace
