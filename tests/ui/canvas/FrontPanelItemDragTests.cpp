// Moving and resizing front-panel items with the pointer in Layout, in headless frames of the
// front-panel view against a fake graph view: selection by press and toggle, one undo step per
// gesture and none for a click, handles, locked items, and drags whose release arrives while the
// item is out of sight, on another page, or while the panel is not drawn at all.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "documents/FrontPanelEditing.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

class FrontPanelDragViewTest : public ::testing::Test
{
protected:
    // The ImGui display and the host's bounds have the same size, so pointer positions and item
    // rectangles share one coordinate system. The panel and the Layout mode have to be set before
    // the frame at the end, which draws the view once and so fills itemRects; without it pointIn
    // would find nothing.
    FrontPanelDragViewTest() : imgui ({ 1200.0f, 800.0f })
    {
        host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 800.0f };
        host.layoutAreas();
        host.frontPanel = &panel;
        host.viewMode = ui::EditorViewMode::layout;
        for (int i = 0; i < 4; ++i)
        {
            ser::FrontPanelItem item;
            item.id = "i" + juce::String (i);
            item.order = i;
            item.targetNodeName = "Gone " + item.id;
            panel.items.push_back (item);
        }
        frame();
    }

    // Selection and gesture are passed in afresh for each frame but live in the fixture, which is
    // how a drag continues from one frame to the next.
    void frame() { imgui.frame ([&] (ImDrawList&) { view.draw (host, selection, gesture); }); }

    // The default offset lands well inside the item and away from its corners, where a resize
    // handle would take the press. The rectangle comes from the last frame that drew the view, so
    // the item must have been visible then; at() throws for an id that was not.
    ImVec2 pointIn (const std::string& id, float dx = 30.0f, float dy = 40.0f) const
    {
        const auto& r = view.itemRects.at (id);
        return { r.x + dx, r.y + dy };
    }

    // Ctrl is set for the one frame that sees the press and cleared after it, so the moves and the
    // release that follow run without it.
    void press (ImVec2 at, bool ctrl = false)
    {
        ImGui::GetIO().KeyCtrl = ctrl;
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        frame();
        ImGui::GetIO().KeyCtrl = false;
    }

    void moveTo (ImVec2 at)
    {
        imgui.setPointer (at);
        frame();
    }

    // The first frame handles the release. The second draws the panel once more, so that itemRects
    // shows the state after the gesture when the next step of a test reads it.
    void release()
    {
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    // Returns a reference into panel.items, so tests can change an item directly before a frame.
    // The id must exist, and adding items can invalidate the reference.
    ser::FrontPanelItem& item (const char* id)
    {
        return *std::find_if (panel.items.begin(), panel.items.end(), [&] (const auto& i) { return i.id == id; });
    }

    // Members are destroyed in reverse order of declaration, so imgui outlives the view, the
    // gesture and the selection.
    ImGuiHeadless imgui;
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    ui::FrontPanelSelection selection;
    ui::FrontPanelEditGesture gesture;
    ui::FrontPanelView view;
};

TEST_F (FrontPanelDragViewTest, AClickSelectsWithoutAStepAndADragIsOneStep)
{
    const auto at = pointIn ("i1");
    press (at);
    release();
    EXPECT_EQ (selection.primaryId, "i1");
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "i1" }));
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "a click without movement records nothing";

    // Both are copies, taken before the press: drawing rebuilds the rectangles and the drag
    // changes the panel, and the checks below need the values from before.
    const auto start = view.itemRects.at ("i1");
    const auto before = panel;
    press (at);
    moveTo ({ at.x + 15.0f, at.y + 10.0f });
    moveTo ({ at.x + 40.0f, at.y + 25.0f });
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "nothing is recorded while the button is held";
    release();

    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Control" }));
    EXPECT_FALSE (host.frontPanelCommitsBefore[0].items[1].manualPosition) << "the step's before is the press's state";
    EXPECT_TRUE (ser::frontPanelStatesEqual (host.frontPanelCommitsBefore[0], before));
    EXPECT_TRUE (item ("i1").manualPosition);
    // Stored positions are relative to the panel's inner origin, the rectangles are on screen. The
    // shift is 40, 25, the distance of the last pointer position from the press. If each move were
    // added to the one before, it would be 55, 35.
    EXPECT_FLOAT_EQ (item ("i1").x, start.x - view.innerOrigin.x + 40.0f);
    EXPECT_FLOAT_EQ (item ("i1").y, start.y - view.innerOrigin.y + 25.0f);
    EXPECT_FLOAT_EQ (item ("i1").w, start.width);
    EXPECT_TRUE (selection.dragItemId.empty());
    EXPECT_FALSE (selection.dragStartState.has_value());
}

TEST_F (FrontPanelDragViewTest, CtrlAddsToTheSelectionAndMovesItAllButDeselectsWithoutADrag)
{
    press (pointIn ("i0"));
    release();
    const auto i0 = view.itemRects.at ("i0");
    const auto i2 = view.itemRects.at ("i2");

    const auto at = pointIn ("i2");
    // The press itself extends the selection, and the drag that starts with it takes both items
    // along by -20, 30. The step is therefore named in the plural, and "i1" between them is not
    // pinned.
    press (at, true);
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "i0", "i2" }));
    EXPECT_EQ (selection.primaryId, "i2");
    moveTo ({ at.x - 20.0f, at.y + 30.0f });
    release();
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Controls" }));
    EXPECT_FLOAT_EQ (item ("i0").x, i0.x - view.innerOrigin.x - 20.0f);
    EXPECT_FLOAT_EQ (item ("i2").y, i2.y - view.innerOrigin.y + 30.0f);
    EXPECT_FALSE (item ("i1").manualPosition);

    const auto x2 = item ("i2").x;
    // The same Ctrl press on a selected item takes it out. The pointer then moves with the button
    // held, so an unwanted drag would show in the x of "i2" or as a second step.
    press (pointIn ("i2"), true);
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "i0" }));
    EXPECT_TRUE (selection.dragItemId.empty()) << "deselecting starts no drag";
    moveTo ({ at.x + 100.0f, at.y });
    release();
    EXPECT_FLOAT_EQ (item ("i2").x, x2);
    EXPECT_EQ (host.frontPanelCommits.size(), 1u);
}

TEST_F (FrontPanelDragViewTest, AHandleOfASelectedItemResizesItAndALockedItemStays)
{
    item ("i3").manualPosition = true;
    item ("i3").x = 500.0f;
    item ("i3").y = 300.0f;
    item ("i3").w = 150.0f;
    item ("i3").h = 120.0f;
    item ("i0").locked = true;
    frame();

    // A click comes first because handles work only on an item that is already selected; the press
    // on the corner below would otherwise miss the item.
    press (pointIn ("i3"));
    release();
    const auto r = view.itemRects.at ("i3");
    press ({ r.right() + 4.0f, r.bottom() + 4.0f });   // outside the item, on its handle
    // The pointer went down 4 outside the corner, so the change is -504, 26 and not -500, 30. The
    // width of 150 would turn negative and is held at 64, the height goes from 120 to 146, and the
    // top-left corner stays at 500, 300.
    moveTo ({ r.right() - 500.0f, r.bottom() + 30.0f });
    release();
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Resize Front Panel Control" }));
    EXPECT_EQ (ser::FrontPanelRect ({ item ("i3").x, item ("i3").y, item ("i3").w, item ("i3").h }),
               (ser::FrontPanelRect { 500.0f, 300.0f, 64.0f, 146.0f }));

    const auto locked = pointIn ("i0");
    press (locked);
    moveTo ({ locked.x + 80.0f, locked.y + 80.0f });
    release();
    EXPECT_EQ (selection.primaryId, "i0") << "a locked item can be selected";
    EXPECT_FALSE (item ("i0").manualPosition) << "but not moved";
    EXPECT_EQ (host.frontPanelCommits.size(), 1u);
}

TEST_F (FrontPanelDragViewTest, ADragEndsWithItsStepThoughItsItemIsOutOfSightOrOnAnotherPage)
{
    // Dragged far out of the window: the item is no longer drawn when the button is let go.
    const auto at = pointIn ("i0");
    // The end of a drag must not hang on the drawing of the dragged item: after these moves it
    // lies far beyond the 1200 by 800 window, and the release still has to record the step and
    // clear the drag.
    press (at);
    moveTo ({ at.x + 3000.0f, at.y + 2500.0f });
    moveTo ({ at.x + 6000.0f, at.y + 5000.0f });
    release();
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Control" }));
    EXPECT_TRUE (selection.dragItemId.empty());

    // The page changes under a drag (a pending selection elsewhere, say).
    ser::FrontPanelPage two;
    two.id = "p2";
    two.order = 1;
    // The default page comes first so that the existing items still have their page. The new item
    // is appended, which leaves "i1" at index 1 for the check of the recorded state.
    panel.pages = { ser::FrontPanelPage {}, two };
    ser::FrontPanelItem other;
    other.id = "elsewhere";
    other.pageId = "p2";
    panel.items.push_back (other);
    frame();
    const auto at1 = pointIn ("i1");
    press (at1);
    moveTo ({ at1.x + 30.0f, at1.y });
    // The page is switched between two frames with the button held. From the next frame on "i1" is
    // not among the drawn items, yet exactly one more step is expected, with the state from before
    // its press.
    panel.activePageId = "p2";
    moveTo ({ at1.x + 60.0f, at1.y });
    release();
    ASSERT_EQ (host.frontPanelCommits.size(), 2u);
    EXPECT_FALSE (host.frontPanelCommitsBefore[1].items[1].manualPosition);
    EXPECT_TRUE (selection.dragItemId.empty());
    EXPECT_FALSE (selection.dragStartState.has_value());
}

TEST_F (FrontPanelDragViewTest, APressAfterAnUnseenReleaseRecordsTheEarlierDragFirst)
{
    const auto at = pointIn ("i0");
    press (at);
    moveTo ({ at.x + 50.0f, at.y });
    // The button is let go while the panel is not drawn (another view is shown).
    imgui.input().releaseButton (0);
    // These frames let ImGui consume the release without calling the view. When the view is drawn
    // again the button is already up, so there is no release event left for it and the drag is
    // still open.
    imgui.frame ([] (ImDrawList&) {});
    imgui.frame ([] (ImDrawList&) {});
    ASSERT_FALSE (selection.dragItemId.empty());
    const auto movedX = item ("i0").x;

    // The order inside this press matters. The open drag is recorded first, with the state from
    // its own press, and only then is the start state of the new gesture taken. The other way
    // round, undoing the second gesture would also undo the first move.
    press (pointIn ("i2"));
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Control" }));
    EXPECT_FALSE (host.frontPanelCommitsBefore[0].items[0].manualPosition);
    EXPECT_EQ (selection.dragItemId, "i2");
    ASSERT_TRUE (selection.dragStartState.has_value());
    EXPECT_FLOAT_EQ (selection.dragStartState->items[0].x, movedX) << "the new gesture starts from the moved panel";
    release();
    EXPECT_EQ (host.frontPanelCommits.size(), 1u);

    // The same before a press on empty space, which starts a marquee.
    const auto at3 = pointIn ("i3");
    press (at3);
    moveTo ({ at3.x, at3.y + 20.0f });
    imgui.input().releaseButton (0);
    imgui.frame ([] (ImDrawList&) {});
    imgui.frame ([] (ImDrawList&) {});
    // The point must not lie on an item, since only a press on empty space opens a marquee. That
    // path starts no item drag, so it has to close the one left open by itself.
    press ({ view.innerOrigin.x + 20.0f, view.innerOrigin.y + 400.0f });
    EXPECT_TRUE (selection.marqueeActive);
    EXPECT_EQ (host.frontPanelCommits.size(), 2u);
    EXPECT_TRUE (selection.dragItemId.empty());
    release();
}

TEST_F (FrontPanelDragViewTest, EnteringOperateMidDragKeepsTheStep)
{
    const auto at = pointIn ("i1");
    press (at);
    moveTo ({ at.x + 20.0f, at.y + 20.0f });
    host.viewMode = ui::EditorViewMode::operate;
    // One frame in Operate is enough. The button is still held and no release has come, so it is
    // the change of mode that ends the drag and records what was moved so far.
    frame();
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Control" }));
    EXPECT_TRUE (selection.dragItemId.empty());
}

TEST_F (FrontPanelDragViewTest, FiveHundredControlsMoveTogetherAndDegenerateSizesResizeToTheMinimum)
{
    panel.items.clear();
    for (int i = 0; i < 500; ++i)
    {
        ser::FrontPanelItem control;
        control.id = "c" + juce::String (i);
        control.order = i;
        control.targetNodeName = "Deleted module";
        control.manualPosition = true;
        // The items form a grid of 25 columns and 20 rows with 70 between starts, which leaves
        // gaps of 6 between items 64 wide. "c499" sits in column 24 at x 1680, outside the 1200
        // wide window.
        control.x = static_cast<float> (i % 25) * 70.0f;
        control.y = static_cast<float> (i / 25) * 70.0f;
        control.w = control.h = 64.0f;
        panel.items.push_back (control);
    }
    panel.items[0].w = 0.0f;
    panel.items[0].h = 1e9f;
    frame();
    for (const auto& control : panel.items)
        selection.selectedIds.insert (control.id.toStdString());

    const auto at = pointIn ("c30", 20.0f, 20.0f);
    press (at);
    // The start rectangles must cover the whole selection and not just the drawn items. Otherwise
    // "c499" would stay behind instead of reaching 1690.
    EXPECT_EQ (selection.dragStartRects.size(), 500u);
    moveTo ({ at.x + 10.0f, at.y + 5.0f });
    release();
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Controls" }));
    EXPECT_EQ (item ("c499").x, 24.0f * 70.0f + 10.0f);
    EXPECT_EQ (item ("c0").y, 5.0f);

    selection.selectFrontPanelItem ("c0", true);
    const auto r = view.itemRects.at ("c0");   // a copy: each frame rebuilds the rectangles
    press ({ r.x, r.y });   // the top-left handle of a zero-wide, 1e9-high item
    moveTo ({ r.x + 50.0f, r.y + 50.0f });
    release();
    EXPECT_EQ (host.frontPanelCommits.back(), "Resize Front Panel Control");
    EXPECT_EQ (item ("c0").w, 64.0f) << "held to the minimum";
    // Floats near 1e9 are 64 apart, so the difference cannot be held exactly and rounds to 1e9 -
    // 64. Writing the expected value as the same float expression gives both sides the same
    // rounding.
    EXPECT_EQ (item ("c0").h, 1e9f - 50.0f);
}

// A host saves on a thread of its own, reading the panel under the document lock only: a drag
// moves the items under that lock too, so a save never reads an item half moved.
TEST_F (FrontPanelDragViewTest, ADragMovesItsItemsUnderTheLockAHostsSaveReadsUnder)
{
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    // The copy is declared outside the locked block, so the lock is held for the copying alone and
    // the drag gets its turn between two saves. The yield serves the same end.
    std::thread save ([&]
    {
        while (! stop.load())
        {
            ser::FrontPanelState copy;
            {
                const std::scoped_lock lock (host.documentLock);
                copy = panel;
            }
            ++saves;
            std::this_thread::yield();
        }
    });

    const auto at = pointIn ("i1");
    press (at);
    // Read after the press, so that locks taken by the press do not count towards the twenty
    // moves. Each step changes the position by 2, 1, so none of them can be skipped as unchanged.
    const auto takesBefore = host.documentLockTakes.load();
    for (int step = 1; step <= 20; ++step)
        moveTo ({ at.x + 2.0f * static_cast<float> (step), at.y + static_cast<float> (step) });
    EXPECT_GE (host.documentLockTakes.load() - takesBefore, 20) << "each step moves the item under the lock";
    release();
    // Waits until the other thread has really copied the panel at least twice; on a busy machine
    // the drag could be over before it first runs. The thread uses the fixture's panel and lock,
    // so it is joined before the test returns. Until then only EXPECT is used: an ASSERT would
    // leave early, and destroying a thread not yet joined ends the program.
    while (saves.load() < 2)
        std::this_thread::yield();
    stop = true;
    save.join();

    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Control" }));
    EXPECT_TRUE (item ("i1").manualPosition);
}

} // namespace
