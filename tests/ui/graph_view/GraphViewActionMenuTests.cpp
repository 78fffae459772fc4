// The graph action menu's entries, the "Show in Front Panel" choices, and the popup overlay's
// geometry, scrolling, choosing and closing, driven by events made in the test.

#include "GraphViewFixture.h"
#include "SyntheticMouse.h"
#include "documents/FrontPanelState.h"
#include "ui/components/UiFont.h"

#include <cmath>

namespace nimbrel::test
{
namespace
{

using MenuItem = ui::GraphViewComponent::GraphPopupMenuItem;
using MenuOverlay = ui::GraphViewComponent::GraphPopupMenuOverlay;

// The order value is given separately from the position in the list, so a test can hand over pages
// unsorted.
ns::FrontPanelPage menuTestPage (const juce::String& id, const juce::String& title, int order, bool visible)
{
    ns::FrontPanelPage page;
    page.id = id;
    page.title = title;
    page.order = order;
    page.visible = visible;
    return page;
}

// Fields that are not set here keep the item's defaults, which gives a plain command row.
MenuItem menuTestRow (const juce::String& text, int id, bool enabled = true)
{
    MenuItem item;
    item.text = text;
    item.id = id;
    item.enabled = enabled;
    return item;
}

// `count` command rows of 24 px, ids 1..count.
std::vector<MenuItem> menuTestRows (int count)
{
    // Ids start at 1 because a row with id 0 cannot be chosen.
    std::vector<MenuItem> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back (menuTestRow ("Row " + juce::String (i), i));
    return rows;
}

// One line per row: "-" for a separator, "[Heading]" for a header, else the text with its id and
// "off"/"tick" marks, so that a whole menu compares as one list.
std::vector<std::string> describeMenu (const std::vector<MenuItem>& items)
{
    std::vector<std::string> lines;
    for (const auto& item : items)
    {
        // Separators and headers are told apart before anything else, so ids and marks appear for
        // command rows alone.
        if (item.separator)
            lines.emplace_back ("-");
        else if (item.header)
            lines.push_back ("[" + item.text.toStdString() + "]");
        else
            lines.push_back (item.text.toStdString() + " " + std::to_string (item.id) + (item.enabled ? "" : " off")
                             + (item.ticked ? " tick" : "") + (item.destructive ? " warn" : ""));
    }
    return lines;
}

class GraphViewActionMenuTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        GraphViewTest::SetUp();
        view->setVisible (true);
    }

    // The returned reference lasts until the overlay is closed or replaced, and another call to
    // this method replaces it. Chosen ids are added to `chosen`.
    MenuOverlay& showRows (std::vector<MenuItem> rows, juce::Point<float> at, float width = 250.0f)
    {
        view->showPopupMenuOverlay (std::move (rows), [this] (int id) { chosen.push_back (id); }, at, width);
        return *view->getPopupMenuOverlay();
    }

    void pressOverlay (juce::Point<int> at)
    {
        // Looked up at each press, as the press itself may close the overlay. The point is in
        // overlay coordinates, which match the view's because the overlay covers it.
        auto* overlay = view->getPopupMenuOverlay();
        ASSERT_NE (overlay, nullptr);
        overlay->mouseDown (makeMouseEvent (*overlay, at.toFloat()));
    }

    // A point in the middle of row `index`, horizontally in the box.
    static juce::Point<int> rowCentre (const MenuOverlay& overlay, int index, int height = MenuOverlay::rowHeight)
    {
        // The caller passes the height for other kinds of row: 20 for a header and 8 for a
        // separator. A command row 24 px high gives its top plus 12.
        return { overlay.getMenuBox().getCentreX(), overlay.getRowTop (index) + height / 2 };
    }

    std::vector<int> chosen;
};

// Compares the full menu as one list, so a moved row, a changed id or a wrong mark shows up. The
// undo row takes its text from the hook, and the redo row is off because no hook offers a redo.
TEST_F (GraphViewActionMenuTest, MenuListsTheCommandsInSectionsWithoutAFrontPanel)
{
    view->hooks.canUndoHook = [] { return true; };
    view->hooks.getUndoDescription = [] { return std::string ("Move Nodes"); };
    // Gives the "Layout View" row its tick. The row is off at the same time, as no front panel is
    // set, so the two marks do not depend on each other.
    view->setFrontPanelViewMode (EditorViewMode::layout);
    view->setBadgesShown (true);

    const std::vector<std::string> expected {
        "Load... 100", "Save 101", "Save As... 102", "Save Submodule As... 118", "Preset Browser 113 off", "Automation Manager 120 off",
        "-", "[Edit]", "Undo Move Nodes 123", "Redo 124 off",
        "-", "Show Badges 121 tick",
        "-", "[Show in Front Panel]", "Show in Front Panel 114 off",
        "[Front Panel]", "Operate View 115 off", "Layout View 116 off tick", "Edit Graph View 117",
        "-", "[Layout]", "Auto Arrange 105", "Align Selection Horizontally 106 off", "Align Selection Vertically 107 off",
        "-", "[Safety]", "Safety Output Clamp 110", "Kill DSP on Transport Stop 119", "Panic Mute Output 111",
        "-", "Settings... 104", "About... 109",
        "-", "[Debug]", "Export Diagnostic Bundle... 108",
        "-", "Clear 103 warn",
    };
    EXPECT_EQ (describeMenu (view->buildGraphActionMenuItems()), expected);
}

// The editor's subclass answers the queries from its own state; the menu asks it for every row
// whose state the command set leaves to it.
class EditorLikeGraphView : public ui::GraphViewComponent
{
public:
    using GraphViewComponent::GraphViewComponent;
    // Each override answers for the ids it knows and hands the rest to the base class, so all
    // other rows keep their usual state.
    bool isGraphActionTicked (int id) override { return id == 110 || id == 111 || GraphViewComponent::isGraphActionTicked (id); }
    bool isGraphActionEnabled (int id) override { return id != 101 && GraphViewComponent::isGraphActionEnabled (id); }
    juce::String getGraphActionName (int id) override { return id == 103 ? "Clear Patch" : GraphViewComponent::getGraphActionName (id); }
};

TEST_F (GraphViewActionMenuTest, MenuRowsAskTheOverriddenQueries)
{
    // Shows that the menu builder goes through the virtual queries. Row 119 is not among the
    // overridden ids and therefore stays unticked.
    EditorLikeGraphView editorView (&graph);
    const auto lines = describeMenu (editorView.buildGraphActionMenuItems());
    // Whole lines are compared, so the id and every mark must match as well as the text.
    const auto has = [&] (const std::string& line) { return std::find (lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE (has ("Save 101 off"));
    EXPECT_TRUE (has ("Safety Output Clamp 110 tick"));
    EXPECT_TRUE (has ("Panic Mute Output 111 tick"));
    EXPECT_TRUE (has ("Kill DSP on Transport Stop 119"));
    EXPECT_TRUE (has ("Clear Patch 103 warn"));
}

// Ids are 1200 plus the page's index in the sorted list, counted before hidden pages are left out.
// Sorted, the pages are main 0, hidden 1 and third 2, so "third" gets 1202 and the number 1201 is
// not used.
TEST_F (GraphViewActionMenuTest, FrontPanelPagesAppearInSortedOrderAndHiddenOnesAreLeftOut)
{
    ns::FrontPanelState panel;
    panel.pages = { menuTestPage ("third", "", 2, true), menuTestPage ("main", "Main", 0, true),
                    menuTestPage ("hidden", "Hidden", 1, false) };
    view->setPatchDocument (nullptr, &panel);

    const auto choices = view->collectFrontPanelMenuEntries();
    ASSERT_EQ (choices.entries.size(), 2u);
    EXPECT_EQ (choices.entries[0].id, 1200);
    EXPECT_EQ (choices.entries[0].pageId, "main");
    EXPECT_EQ (choices.entries[0].label, "Main");
    EXPECT_EQ (choices.entries[1].id, 1202);
    EXPECT_EQ (choices.entries[1].label, "third") << "an empty title shows the page id";

    const auto items = view->buildGraphActionMenuItems();
    const auto header = std::find_if (items.begin(), items.end(), [] (const MenuItem& i) { return i.header && i.text == "Show in Front Panel"; });
    ASSERT_NE (header, items.end());
    // Makes sure that the three rows read after the header exist.
    ASSERT_GE (std::distance (header, items.end()), 4);
    // The labels are indented by two spaces in the menu but not in the collected entries.
    EXPECT_EQ ((header + 1)->text, "  Main");
    EXPECT_EQ ((header + 1)->id, 1200);
    EXPECT_EQ ((header + 2)->text, "  third");
    EXPECT_EQ ((header + 2)->id, 1202);
    EXPECT_TRUE ((header + 3)->header);
    EXPECT_EQ ((header + 3)->text, "Front Panel");
    // The panel is a local that the view was given by address, so it is detached before it goes
    // out of scope.
    view->setPatchDocument (nullptr, nullptr);
}

// Of 105 visible pages, the sorted indices 0 to 99 are offered. The last entry is therefore page
// "p99" with id 1200 + 99 = 1299.
TEST_F (GraphViewActionMenuTest, OnlyTheFirstHundredSortedPagesAreOffered)
{
    ns::FrontPanelState panel;
    // The first is "main", the page a view always keeps.
    for (int i = 0; i < 105; ++i)
        panel.pages.push_back (menuTestPage (i == 0 ? juce::String ("main") : "p" + juce::String (i), "Page " + juce::String (i), i, true));
    view->setPatchDocument (nullptr, &panel);
    const auto choices = view->collectFrontPanelMenuEntries();
    ASSERT_EQ (choices.entries.size(), 100u);
    EXPECT_EQ (choices.entries.back().id, 1299);
    EXPECT_EQ (choices.entries.back().pageId, "p99");
    view->setPatchDocument (nullptr, nullptr);
}

// Takes away one condition at a time: first the panel is missing, then the selection, then the
// view is inside another graph.
TEST_F (GraphViewActionMenuTest, ShowingInTheFrontPanelNeedsAFrontPanelTheRootGraphAndASelection)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 10, 20);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 20);
    rebuild();
    ns::FrontPanelState panel;
    view->setNodeComponentSelected (view->findNodeComponent (a->id), true);
    EXPECT_FALSE (view->canShowSelectionInFrontPanel()) << "no front panel";
    EXPECT_FALSE (view->collectFrontPanelMenuEntries().enabled);
    EXPECT_TRUE (view->collectFrontPanelMenuEntries().entries.empty());

    view->setPatchDocument (nullptr, &panel);
    view->setNodeComponentSelected (view->findNodeComponent (a->id), false);
    EXPECT_FALSE (view->canShowSelectionInFrontPanel()) << "nothing selected";

    // With a panel set and a node selected, the foreign scope graph is all that stands in the way.
    Graph other;
    view->setScopeGraph (&other);
    view->setNodeComponentSelected (view->findNodeComponent (b->id), true);
    EXPECT_FALSE (view->canShowSelectionInFrontPanel()) << "inside a submodule's graph";
    // The view goes back to the fixture's graph before the local one is destroyed.
    view->setScopeGraph (&graph);
    view->setPatchDocument (nullptr, nullptr);
}

// Two is the smallest selection that can be aligned. The two rows must change state together.
TEST_F (GraphViewActionMenuTest, AlignmentNeedsTwoSelectedNodes)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 10, 20);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 20);
    rebuild();
    // Builds the menu anew at each call, because a row's state is fixed when the menu is built.
    const auto alignRows = [&]
    {
        std::vector<bool> enabled;
        for (const auto& item : view->buildGraphActionMenuItems())
            if (item.id == 106 || item.id == 107)
                enabled.push_back (item.enabled);
        return enabled;
    };
    EXPECT_EQ (alignRows(), (std::vector<bool> { false, false })) << "none selected";
    view->setNodeComponentSelected (view->findNodeComponent (a->id), true);
    EXPECT_EQ (alignRows(), (std::vector<bool> { false, false })) << "one selected";
    view->setNodeComponentSelected (view->findNodeComponent (b->id), true);
    EXPECT_EQ (alignRows(), (std::vector<bool> { true, true })) << "two selected";
}

//==============================================================================
TEST_F (GraphViewActionMenuTest, BoxOpensUpAndLeftWhenAnchoredInTheBottomRightCorner)
{
    // Rows are 24, 20 or 8 px high, so the content height is a multiple of 4: the two heights
    // either side of 150 px.
    struct Case { int rows, headers, separators, content, boxHeight, boxY; };
    // The first case holds 5 * 24 + 20 + 8 = 148 px, the second 3 * 24 + 4 * 20 = 152 px. The box
    // adds 5 px above and below, giving 158 and 162. Anchored at the bottom of a 200 px view with
    // a margin of 8 px, its top lies at 200 - 158 - 8 = 34 or 200 - 162 - 8 = 30.
    for (const auto& c : { Case { 5, 1, 1, 148, 158, 34 }, Case { 3, 4, 0, 152, 162, 30 } })
    {
        view->setBounds (0, 0, 300, 200);
        std::vector<MenuItem> rows = menuTestRows (c.rows);
        for (int i = 0; i < c.headers; ++i)
            rows.push_back (ui::GraphViewComponent::makeMenuHeader ("H" + juce::String (i)));
        for (int i = 0; i < c.separators; ++i)
            rows.push_back (ui::GraphViewComponent::makeMenuSeparator());
        auto& overlay = showRows (rows, { 300.0f, 200.0f });
        ASSERT_EQ (overlay.getContentHeight(), c.content);
        EXPECT_EQ (overlay.getMenuBox(), juce::Rectangle<int> (300 - 250 - 8, c.boxY, 250, c.boxHeight)) << c.content;
        EXPECT_EQ (overlay.getBounds(), view->getLocalBounds()) << "the overlay covers the whole view";
        EXPECT_EQ (overlay.getMaxScroll(), 0);

        // This replaces the overlay and ends the life of the reference above, so the new box is
        // read through the view.
        showRows (rows, { 20.0f, 10.0f });
        EXPECT_EQ (view->getPopupMenuOverlay()->getMenuBox(), juce::Rectangle<int> (20, 10, 250, c.boxHeight)) << "room below and right";
        showRows (rows, { -40.0f, -40.0f });
        EXPECT_EQ (view->getPopupMenuOverlay()->getMenuBox().getPosition(), juce::Point<int> (8, 8)) << "never past the margin";
    }
}

// The box may take 100 - 2 * 8 = 84 px, of which 74 are left for rows inside the inset. Ten rows
// need 240 px, so the scroll ends at 240 - 74 = 166.
TEST_F (GraphViewActionMenuTest, ShortViewScrollsTheRowsByTheWheelNeverPastTheLastRow)
{
    view->setBounds (0, 0, 400, 100);
    auto& overlay = showRows (menuTestRows (10), { 10.0f, 10.0f });
    EXPECT_EQ (overlay.getMenuBox().getHeight(), 84);
    EXPECT_EQ (overlay.getMenuBox().getY(), 8);
    const int maxScroll = 240 - 74;
    EXPECT_EQ (overlay.getMaxScroll(), maxScroll);

    struct Step { float delta; int scroll; };
    // A wheel step of 1.0 moves 92 px. From 92, another half step gives 138, and a full step would
    // give 230 but stops at 166. A quarter step back takes off 23, and the large step stops at 0.
    // A delta that is not a number leaves the offset as it is.
    for (const auto& step : { Step { -1.0f, 92 }, Step { -0.5f, 138 }, Step { -1.0f, maxScroll }, Step { 0.25f, maxScroll - 23 },
                              Step { 5.0f, 0 }, Step { std::nanf (""), 0 } })
    {
        overlay.mouseWheelMove (makeMouseEvent (overlay, { 50.0f, 50.0f }), makeWheel (0.0f, step.delta));
        EXPECT_EQ (overlay.getScrollOffset(), step.scroll) << step.delta;
    }

    // Scrolled down, the press lands on the row that is shown there.
    overlay.mouseWheelMove (makeMouseEvent (overlay, { 50.0f, 50.0f }), makeWheel (0.0f, -1.0f));
    // The press is 2 px into the rows, after the box top at 8 and the inset of 5. With 92 px
    // scrolled away that is 94 px into the content, and 94 / 24 falls in the row with index 3,
    // whose id is 4.
    pressOverlay ({ 50, 8 + 5 + 2 });
    EXPECT_EQ (chosen, std::vector<int> { 4 }) << "92 px down: the fourth row is at the top";
}

// An offset that was valid in a short view can be too large once the view has grown. It has to be
// limited again on resizing, or the rows would stay shifted with no way to scroll.
TEST_F (GraphViewActionMenuTest, GrowingTheViewKeepsTheScrollInRange)
{
    view->setBounds (0, 0, 400, 100);
    auto& overlay = showRows (menuTestRows (10), { 10.0f, 10.0f });
    overlay.mouseWheelMove (makeMouseEvent (overlay, { 50.0f, 50.0f }), makeWheel (0.0f, -10.0f));
    ASSERT_EQ (overlay.getScrollOffset(), overlay.getMaxScroll());
    view->setBounds (0, 0, 400, 400);
    // Sets the overlay's bounds directly, so the check does not depend on how the view passes on
    // its new size.
    overlay.setBounds (view->getLocalBounds());
    // 240 px of rows and the 10 px of inset fit into 400 px less the margins, so nothing is left
    // to scroll.
    EXPECT_EQ (overlay.getMaxScroll(), 0);
    EXPECT_EQ (overlay.getScrollOffset(), 0);
}

// The requested 250 px is a wish, not a limit: a long label widens the box, a narrow view narrows
// it, and 120 px is the least it gets for a tiny request.
TEST_F (GraphViewActionMenuTest, WidthGrowsWithTheLongestLabelUpToTheView)
{
    // The label is measured here with the UI font, so the expected width follows the fonts
    // installed on the machine.
    const auto font = Quorvane::Nimbrel::UI::makeUiFont (13.0f);
    juce::String label;
    while (font.getStringWidthFloat (label) < 260.0f)
        label << "m";
    // The label is at least 260 px wide and the row adds 47 px, so the result is 307 or more and
    // exceeds the requested width.
    const auto expected = static_cast<int> (std::ceil (font.getStringWidthFloat (label) + 47.0f));

    view->setBounds (0, 0, 600, 300);
    auto rows = menuTestRows (2);
    rows.push_back (menuTestRow (label, 3));
    EXPECT_EQ (showRows (rows, { 10.0f, 10.0f }).getMenuBox().getWidth(), expected);

    view->setBounds (0, 0, 250, 300);
    // The same label no longer fits, so the box gets the view's width less 8 px on each side.
    EXPECT_EQ (showRows (rows, { 10.0f, 10.0f }).getMenuBox().getWidth(), 250 - 16);
    EXPECT_EQ (showRows (menuTestRows (1), { 10.0f, 10.0f }, 50.0f).getMenuBox().getWidth(), 120) << "at least 120";
}

//==============================================================================
TEST_F (GraphViewActionMenuTest, OnlyEnabledCommandRowsCanBeChosen)
{
    // Four rows that cannot be chosen, each for a different reason, come before one that can.
    std::vector<MenuItem> rows { ui::GraphViewComponent::makeMenuHeader ("Head"), ui::GraphViewComponent::makeMenuSeparator(),
                                 menuTestRow ("Off", 7, false), menuTestRow ("No id", 0), menuTestRow ("On", 9) };
    auto& overlay = showRows (rows, { 20.0f, 20.0f });
    const int heights[] = { 20, 8, 24, 24, 24 };
    // Stops before the last row, which is the one that can be chosen and would close the overlay.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (overlay.hitTestRow (rowCentre (overlay, i, heights[i])), -1) << i;
        pressOverlay (rowCentre (overlay, i, heights[i]));
        // Comparing addresses shows that the same overlay stayed open and was not replaced by a
        // new one.
        EXPECT_EQ (view->getPopupMenuOverlay(), &overlay) << "still open after pressing row " << i;
    }
    const auto box = overlay.getMenuBox();
    // Level with the row that can be chosen, but 2 px from the box's edge and so inside its 5 px
    // inset.
    pressOverlay ({ box.getX() + 2, rowCentre (overlay, 4).y });
    EXPECT_NE (view->getPopupMenuOverlay(), nullptr) << "the box's inset is no row";
    EXPECT_TRUE (chosen.empty());

    // Hovering marks the row that a press would choose. Leaving the overlay clears the mark,
    // whatever the position of the exit event.
    overlay.mouseMove (makeMouseEvent (overlay, rowCentre (overlay, 4).toFloat()));
    EXPECT_EQ (overlay.getHoveredRow(), 4);
    overlay.mouseExit (makeMouseEvent (overlay, { 0.0f, 0.0f }));
    EXPECT_EQ (overlay.getHoveredRow(), -1);
}

// The order matters because a callback may open another menu. If the overlay were closed after the
// call, the new menu would be closed with it.
TEST_F (GraphViewActionMenuTest, ChoosingARowClosesTheOverlayBeforeCallingBackOnce)
{
    // Opened just to find the centre of the second row. The next menu has the same rows, anchor
    // and width, so the point holds for it too, whereas this reference ends when it opens.
    auto& overlay = showRows (menuTestRows (3), { 20.0f, 20.0f });
    const auto at = rowCentre (overlay, 1);
    // Starts as true, so the check below can pass only if the callback ran and found no overlay.
    bool openDuringCallback = true;
    int calls = 0;
    view->showPopupMenuOverlay (menuTestRows (3), [&] (int id)
    {
        ++calls;
        chosen.push_back (id);
        openDuringCallback = view->getPopupMenuOverlay() != nullptr;
        // A callback may open the next menu at once: the closed overlay is gone by then.
        view->showPopupMenuOverlay (menuTestRows (1), [] (int) {}, { 5.0f, 5.0f }, 120.0f);
    }, { 20.0f, 20.0f }, 250.0f);
    pressOverlay (at);
    EXPECT_EQ (calls, 1);
    // The row with index 1 carries id 2, as the ids start at 1.
    EXPECT_EQ (chosen, std::vector<int> { 2 });
    EXPECT_FALSE (openDuringCallback);
    ASSERT_NE (view->getPopupMenuOverlay(), nullptr);
    EXPECT_EQ (view->getPopupMenuOverlay()->getItems().size(), 1u);
    // The overlay's index is the last one among the children, which puts it in front of everything
    // else in the view.
    EXPECT_EQ (view->getNumChildComponents(), view->getIndexOfChildComponent (view->getPopupMenuOverlay()) + 1)
        << "one overlay, on top";
}

// Each way of dismissing the menu must remove the overlay from the view's children and leave the
// callback alone.
TEST_F (GraphViewActionMenuTest, OutsidePressEscapeAndANewMenuCloseWithoutCallingBack)
{
    // Counted before any menu is open, as the number to return to after each closing.
    const auto children = view->getNumChildComponents();
    showRows (menuTestRows (3), { 20.0f, 20.0f });
    // The box spans 20 to 270 across and 20 to 102 down, so this point is well outside it.
    pressOverlay ({ 390, 290 });
    EXPECT_EQ (view->getPopupMenuOverlay(), nullptr);
    EXPECT_EQ (view->getNumChildComponents(), children);

    auto& overlay = showRows (menuTestRows (3), { 20.0f, 20.0f });
    // Escape counts only without modifiers. Keys that are not used return false, so they remain
    // free for other handlers.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (view->getPopupMenuOverlay(), &overlay);
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (view->getPopupMenuOverlay(), nullptr);

    showRows (menuTestRows (3), { 20.0f, 20.0f });
    showRows (menuTestRows (2), { 20.0f, 20.0f });
    EXPECT_EQ (view->getPopupMenuOverlay()->getItems().size(), 2u);
    EXPECT_EQ (view->getNumChildComponents(), children + 1) << "the first overlay is gone";
    view->closePopupMenuOverlay();
    // A second call with nothing open must do no harm.
    view->closePopupMenuOverlay();
    EXPECT_EQ (view->getNumChildComponents(), children);
    EXPECT_TRUE (chosen.empty());
}

// Follows a command from the press that opens the menu to its effect on the view, without calling
// the menu functions directly.
TEST_F (GraphViewActionMenuTest, MenuButtonOpensTheGraphMenuAndAChosenRowRunsItsCommand)
{
    view->mouseDown (makeMouseEvent (*view, { 20.0f, 20.0f }));
    auto* overlay = view->getPopupMenuOverlay();
    ASSERT_NE (overlay, nullptr);
    // The whole menu is taller than the 300-px view: the box fills it less the margins and scrolls.
    EXPECT_EQ (overlay->getMenuBox(), juce::Rectangle<int> (20, 8, 250, 284));
    // 23 commands, 6 headers and 8 separators make 736 px, far more than the 274 px the box leaves
    // for rows.
    EXPECT_EQ (overlay->getContentHeight(), 23 * 24 + 6 * 20 + 8 * 8);

    // Edit Graph View: the front-panel views need the canvas, which this view does not have.
    ASSERT_NE (view->getViewMode(), EditorViewMode::editGraph);
    const auto& items = overlay->getItems();
    const auto chosenRow = std::find_if (items.begin(), items.end(), [] (const MenuItem& i) { return i.id == 117; });
    ASSERT_NE (chosenRow, items.end());
    // Worked out before the press, because the item list belongs to the overlay and goes with it.
    const auto index = static_cast<int> (std::distance (items.begin(), chosenRow));
    // Two wheel units scroll by 184 px. The wanted row starts 372 px into the content, so its
    // centre moves from y = 397, below the view, to y = 213.
    overlay->mouseWheelMove (makeMouseEvent (*overlay, { 50.0f, 50.0f }), makeWheel (0.0f, -2.0f));
    const auto at = rowCentre (*overlay, index);
    ASSERT_TRUE (overlay->getMenuBox().reduced (5).contains (at)) << "the row is scrolled into view";
    overlay->mouseDown (makeMouseEvent (*overlay, at.toFloat()));
    // The menu closes, and the mode change shows that the id chosen was passed on as a command.
    EXPECT_EQ (view->getPopupMenuOverlay(), nullptr);
    EXPECT_EQ (view->getViewMode(), EditorViewMode::editGraph);
}

} // namespace
} // namespace nimbrel::test
