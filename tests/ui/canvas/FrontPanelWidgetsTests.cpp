// New front-panel widgets (defaults, ids, the page they land on, selection and undo) and the page
// tab strip drawn by the front-panel view in headless frames.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "documents/FrontPanelModel.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/FrontPanelWidgets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;
using Kind = ser::FrontPanelItemKind;

TEST (FrontPanelWidgets, EachKindStartsWithItsDefaults)
{
    // One row holds what a new widget of that kind must start with. The prefix is checked twice,
    // as target name and as label.
    struct Case { Kind kind; const char* id; const char* prefix; const char* text; float w; float h; float fontSize; };
    const Case cases[] = {
        { Kind::text, "fp-text-0", "Text", "Text Block", 240.0f, 96.0f, 24.0f },
        { Kind::group, "fp-group-0", "Group", "Group", 360.0f, 36.0f, 14.0f },
        { Kind::inputMeter, "fp-input-0", "Input", "", 160.0f, 190.0f, 22.0f },
        { Kind::outputMeter, "fp-output-0", "Output", "", 160.0f, 190.0f, 22.0f },
    };
    for (const auto& c : cases)
    {
        // A new state for each kind, so each widget is the first on its page and its id ends in 0.
        ser::FrontPanelState state;
        const auto* item = ui::addFrontPanelWidget (state, c.kind);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->id, c.id);
        EXPECT_EQ (item->kind, c.kind);
        EXPECT_EQ (item->pageId, "main");
        EXPECT_EQ (item->targetNodeName, c.prefix);
        EXPECT_EQ (item->labelOverride, c.prefix);
        // A widget is tied to no parameter; its target name is just the prefix and names no
        // module.
        EXPECT_TRUE (item->parameterKey.isEmpty()) << c.id;
        EXPECT_EQ (item->text, c.text);
        EXPECT_EQ (item->w, c.w) << c.id;
        EXPECT_EQ (item->h, c.h) << c.id;
        EXPECT_EQ (item->fontSize, c.fontSize) << c.id;
        // The meter settings are filled in for text and group widgets too, so a reader of the item
        // need not check the kind first.
        EXPECT_EQ (item->meterOrientation, ser::FrontPanelMeterOrientation::vertical);
        EXPECT_EQ (item->meterReleaseMs, 700.0f);
        EXPECT_FALSE (item->manualPosition);
        EXPECT_TRUE (item->visible);
        EXPECT_FALSE (item->locked);
    }

    ser::FrontPanelState state;
    // A control needs a module to point at, so it cannot be made this way. The caller gets null
    // and the state stays as it was.
    EXPECT_EQ (ui::addFrontPanelWidget (state, Kind::control), nullptr);
    EXPECT_TRUE (state.items.empty());
}

TEST (FrontPanelWidgets, IdsFollowTheOrderOnThePageAndStayUnique)
{
    ser::FrontPanelState state;
    EXPECT_EQ (ui::addFrontPanelWidget (state, Kind::text)->id, "fp-text-0");
    EXPECT_EQ (ui::addFrontPanelWidget (state, Kind::text)->id, "fp-text-1");
    state.items.erase (state.items.begin());
    const auto* third = ui::addFrontPanelWidget (state, Kind::text);
    // One item was left after the removal, so an order taken from the count would be 1 and collide
    // with "fp-text-1". The next order is one past the highest on the page.
    EXPECT_EQ (third->order, 2);
    EXPECT_EQ (third->id, "fp-text-2");

    // Another page starts its orders at 0 again, so the id is taken: it gets a counter.
    ser::FrontPanelPage two;
    two.id = "two";
    state.pages.push_back (two);
    state.activePageId = "two";
    // Puts an item called "fp-group-0" on "main" while page "two" stays empty. The new group gets
    // order 0 on its own page, but ids have to be unique over the whole panel.
    state.items.push_back (state.items.front());
    state.items.back().id = "fp-group-0";
    state.items.back().pageId = "main";
    const auto* group = ui::addFrontPanelWidget (state, Kind::group);
    EXPECT_EQ (group->pageId, "two");
    // The counter starts at 2, for the second item to want this id.
    EXPECT_EQ (group->id, "fp-group-0-2");
}

TEST (FrontPanelWidgets, WithoutAnActivePageTheWidgetGoesToAMainPageMadeForIt)
{
    ser::FrontPanelState state;
    ser::FrontPanelPage other;
    other.id = "other";
    other.title = "Other";
    // Replaces the page list, so that "main" is missing and not just inactive.
    state.pages = { other };
    state.activePageId = {};
    const auto* item = ui::addFrontPanelWidget (state, Kind::outputMeter);
    EXPECT_EQ (item->pageId, "main");
    ASSERT_EQ (state.pages.size(), 2u);
    // The new page goes in front of the existing one, which is kept.
    EXPECT_EQ (state.pages.front().id, "main");
    EXPECT_EQ (state.pages.front().title, "Main");
    EXPECT_TRUE (state.pages.front().visible);
}

TEST (FrontPanelWidgets, AddingAndSelectingIsOneUndoStepThatLeavesTheWidgetAloneSelected)
{
    FakeGraphCanvasHost host;
    ui::FrontPanelSelection selection;
    EXPECT_FALSE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::text)) << "no panel";

    ser::FrontPanelState panel;
    host.frontPanel = &panel;
    // Snapping is turned on so that the position of the second widget shows whether the layout
    // grid was applied.
    panel.snap.layoutEnabled = true;
    panel.snap.layoutGridSize = 25.0f;
    // Two items are selected beforehand, so a widget that was merely added to the selection would
    // be noticed.
    selection.selectFrontPanelItem ("something", true);
    selection.selectFrontPanelItem ("else", false);
    EXPECT_FALSE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::control));
    // The refused kind must not leave an empty undo step behind.
    EXPECT_TRUE (host.frontPanelCommits.empty());

    ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::group));
    ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::group));
    ASSERT_EQ (panel.items.size(), 2u);
    // Taken after both additions; a further one could move the items and leave this reference
    // dangling.
    const auto& second = panel.items[1];
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "fp-group-1" }));
    EXPECT_EQ (selection.primaryId, "fp-group-1");
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Add Front Panel Widget", "Add Front Panel Widget" }));
    // The snapshot of the second step holds the first widget alone, so each addition can be undone
    // by itself.
    EXPECT_EQ (host.frontPanelCommitsBefore[1].items.size(), 1u) << "undo takes the widget out again";
    EXPECT_TRUE (second.manualPosition) << "placed in the cell of its order";
    // Order 1 is the second column, so x cannot be 0. Unsnapped, that column would start at 209 +
    // 18 = 227, which is no multiple of 25.
    EXPECT_GT (second.x, 0.0f);
    EXPECT_EQ (std::fmod (second.x, 25.0f), 0.0f) << "on the layout grid";
}

// On a full artboard a new widget grows the canvas to lie on it, in the same undo step, and the
// host is told so (its editor grows the Operate window); a widget that fits tells nothing.
TEST (FrontPanelWidgets, AWidgetOnAFullArtboardGrowsItAndTellsTheHost)
{
    FakeGraphCanvasHost host;
    ui::FrontPanelSelection selection;
    ser::FrontPanelState panel;
    host.frontPanel = &panel;

    ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::outputMeter));
    // The first meter fits the default canvas, so the host must not be told of any growth.
    EXPECT_EQ (host.frontPanelCanvasGrowths, 0);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::outputMeter));
    ASSERT_EQ (panel.canvas.height, 520.0f) << "eight meters fill two rows of four";
    EXPECT_EQ (host.frontPanelCanvasGrowths, 0);

    // The ninth widget has order 8, the first cell of a third row, for which 520 is too low.
    ASSERT_TRUE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::text));
    EXPECT_EQ (host.frontPanelCanvasGrowths, 1);
    const auto& text = panel.items.back();
    EXPECT_LE (text.y + text.h, panel.canvas.height - 104.0f) << "on the grown artboard";
    // The snapshot still has the old height, which shows that the growth happened inside the
    // widget's own step and not ahead of it.
    EXPECT_EQ (host.frontPanelCommitsBefore.back().canvas.height, 520.0f) << "undo shrinks it again";
}

// A host's save reads the live panel on its own thread under the document lock: a widget is
// added under that lock, so while a save holds it the panel stays as the save reads it.
TEST (FrontPanelWidgets, AWidgetIsAddedUnderTheLockAHostsSaveReadsUnder)
{
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    host.frontPanel = &panel;
    ui::FrontPanelSelection selection;

    // This thread plays the save. It has to hold the lock before the other thread starts, or the
    // widget could be added first and the test would show nothing.
    std::unique_lock saving (host.documentLock);
    std::thread canvas ([&] { EXPECT_TRUE (ui::addFrontPanelWidgetAndSelect (host, selection, Kind::text)); });
    // The limit turns a change that does not ask for the lock into a failed check instead of an
    // endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // The counter already rises when the lock is asked for, before it is granted; otherwise this
    // loop could not end while the lock is held here.
    while (host.documentLockTakes.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ (host.documentLockTakes.load(), 1) << "the change asks for the lock";
    // The panel may be read here because this thread still holds the lock that the other one needs
    // for writing.
    EXPECT_TRUE (panel.items.empty()) << "and waits for the save";
    // The lock has to be released before the join, or each thread would wait for the other.
    saving.unlock();
    canvas.join();

    ASSERT_EQ (panel.items.size(), 1u);
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Add Front Panel Widget" }));
}

TEST (FrontPanelWidgets, TabsAreAtLeastSeventyWide)
{
    EXPECT_EQ (ui::frontPanelPageTabWidth (0.0f), 70.0f);
    // A tab is 28 wider than its text, so 42 is the widest text that still fits the minimum of 70,
    // and 100 gives 128.
    EXPECT_EQ (ui::frontPanelPageTabWidth (42.0f), 70.0f);
    EXPECT_EQ (ui::frontPanelPageTabWidth (100.0f), 128.0f);
}

// A panel in Operate with three pages, of which two are visible. The hidden one lies between them
// in order, so a strip that counts hidden pages would put the second tab in the wrong place or
// switch to the wrong page.
class FrontPanelTabsViewTest : public ::testing::Test
{
protected:
    FrontPanelTabsViewTest() : imgui ({ 1200.0f, 800.0f })
    {
        host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 800.0f };
        host.layoutAreas();
        host.frontPanel = &panel;
        host.viewMode = ui::EditorViewMode::operate;
        ser::FrontPanelPage untitled, hidden;
        untitled.id = "untitled";
        // Without a title the tab has to get by with some other text, and it must still be there
        // to click.
        untitled.title = {};
        untitled.order = 2;
        hidden.id = "hidden";
        hidden.title = "Hidden";
        hidden.order = 1;
        hidden.visible = false;
        panel.pages = { ser::FrontPanelPage {}, hidden, untitled };
        // Draws once so that innerOrigin is known before a test works out where a tab is.
        frame();
    }

    void frame() { imgui.frame ([&] (ImDrawList&) { view.draw (host, selection, gesture); }); }

    // The pointer rests on the spot for one frame before the press, so that ImGui has it hovered.
    // The last frame draws the page chosen by the release.
    void clickAt (ImVec2 at)
    {
        imgui.setPointer (at);
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    // The n-th tab's middle: tabs start 5 px into the artboard, which lies 5 px outside the content
    // and, while the tabs are shown, their 34 px strip above it.
    ImVec2 tabCentre (int index, float firstWidth, bool tabsShown = true) const
    {
        // The strip is left-aligned with the content, so the first tab starts at innerOrigin.x;
        // each further tab adds a width and a gap of 8, and the point is 10 px into the tab. The
        // step uses the first tab's width for all, which is exact for the first two tabs. Down,
        // with the content at 189, the point is 189 - 5 - 34 + 17 = 167.
        const float x = view.innerOrigin.x + index * (firstWidth + 8.0f) + 10.0f;
        return { x, view.innerOrigin.y - 5.0f - (tabsShown ? 34.0f : 0.0f) + 17.0f };
    }

    ImGuiHeadless imgui;
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    ui::FrontPanelSelection selection;
    ui::FrontPanelEditGesture gesture;
    ui::FrontPanelView view;
};

TEST_F (FrontPanelTabsViewTest, AClickOnAVisiblePagesTabShowsThatPageWithoutAnUndoStep)
{
    selection.selectFrontPanelItem ("x", true);
    // Measured with the font and the function that give the tab its width, so the test does not
    // depend on the font's size.
    const float mainWidth = ui::frontPanelPageTabWidth (ImGui::CalcTextSize ("Main").x);
    clickAt (tabCentre (1, mainWidth));   // the hidden page has no tab: the second is "untitled"
    EXPECT_EQ (panel.activePageId, "untitled");
    EXPECT_TRUE (selection.selectedIds.empty()) << "another page clears the selection";
    EXPECT_TRUE (host.frontPanelCommits.empty());
    // Switching the page is still reported to the host, as a notice that carries false and without
    // a commit.
    ASSERT_FALSE (host.documentNotices.empty());
    EXPECT_FALSE (host.documentNotices.back()) << "a page switch is no document edit";

    clickAt (tabCentre (0, mainWidth));
    EXPECT_EQ (panel.activePageId, "main");
}

// The view makes the page "main" when a panel lacks it, under the document lock; a panel that
// has it is only read, every frame, without the lock.
TEST_F (FrontPanelTabsViewTest, AMissingMainPageIsMadeUnderTheDocumentLockAndOnlyThen)
{
    // The constructor has already drawn a frame, so a lock taken to make the page would be part of
    // this starting count.
    const auto takesWithMain = host.documentLockTakes.load();
    frame();
    EXPECT_EQ (host.documentLockTakes.load(), takesWithMain);

    panel.pages.erase (panel.pages.begin());
    // The active page is moved to one that still exists, so that the missing "main" is the one
    // thing the view has to put right.
    panel.activePageId = "untitled";
    frame();
    EXPECT_NE (ser::findFrontPanelPage (std::as_const (panel), "main"), nullptr);
    EXPECT_GT (host.documentLockTakes.load(), takesWithMain);
}

TEST_F (FrontPanelTabsViewTest, OneVisiblePageGetsNoStrip)
{
    // "main" is now the one visible page, as "hidden" stays hidden.
    panel.pages[2].visible = false;
    frame();
    const float mainWidth = ui::frontPanelPageTabWidth (ImGui::CalcTextSize ("Main").x);
    const auto before = imgui.drawList().CmdBuffer.Size + imgui.drawList().VtxBuffer.Size;
    // Without a strip the content moves up, so the point is worked out without its 34 px. It falls
    // where the second tab would be if the strip were drawn over the content.
    clickAt (tabCentre (1, mainWidth, false));
    EXPECT_EQ (panel.activePageId, "main");
    panel.pages[2].visible = true;
    frame();
    EXPECT_GT (imgui.drawList().VtxBuffer.Size + imgui.drawList().CmdBuffer.Size, before) << "two pages draw tabs";
}

TEST (FrontPanelWidgets, TheAddWidgetPopupAddsTheKindOfTheEntryClicked)
{
    ImGuiHeadless imgui ({ 800.0f, 600.0f });
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    host.frontPanel = &panel;
    ui::FrontPanelSelection selection;
    constexpr const char* popupId = "front-panel-add-widget-popup";
    bool popupOpen = false;   // as the last frame saw it
    // Opening, drawing and asking about the popup happen at the same level of one frame, because
    // ImGui ties a popup's id to the place it is named from.
    const auto frame = [&] (bool open)
    {
        imgui.frame ([&] (ImDrawList&)
        {
            if (open)
                ImGui::OpenPopup (popupId);
            ui::drawAddFrontPanelWidgetPopup (host, selection, popupId);
            popupOpen = ImGui::IsPopupOpen (popupId);
        });
    };

    // ImGui opens a popup at the pointer, so this point is also the corner from which the click
    // below is measured.
    imgui.setPointer ({ 100.0f, 100.0f });
    frame (true);
    // The open request lasts one frame; in this one the popup has to stay open by itself.
    frame (false);
    ASSERT_TRUE (popupOpen);
    EXPECT_TRUE (panel.items.empty()) << "an open popup adds nothing";

    // The third entry, "Input Meter": entries are one frame-height apart below the window padding.
    const auto& style = ImGui::GetStyle();
    const float rowHeight = ImGui::GetFontSize() + style.ItemSpacing.y;
    // Two and a half rows down is the middle of the third entry, which leaves half a row of
    // tolerance either way.
    imgui.setPointer ({ 100.0f + style.WindowPadding.x + 10.0f, 100.0f + style.WindowPadding.y + 2.5f * rowHeight });
    // The entry has to be hovered for a frame before the button goes down on it.
    frame (false);
    imgui.input().pressButton (0);
    frame (false);
    imgui.input().releaseButton (0);
    frame (false);
    // One more frame, so that popupOpen tells the state after the click has been handled.
    frame (false);

    // A single item also shows that the click was used once, though several frames were drawn
    // around it.
    ASSERT_EQ (panel.items.size(), 1u);
    EXPECT_EQ (panel.items[0].kind, ser::FrontPanelItemKind::inputMeter);
    EXPECT_EQ (panel.items[0].id, "fp-input-0");
    EXPECT_EQ (selection.primaryId, "fp-input-0");
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Add Front Panel Widget" }));
    EXPECT_FALSE (popupOpen) << "a chosen entry closes the popup";
}

} // namespace
