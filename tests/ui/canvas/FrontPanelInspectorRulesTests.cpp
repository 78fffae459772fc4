// The layout inspector's decisions: page add, delete and rename; whether selected controls can form
// a group and what grouping, ungrouping, moving and removing do; the names of the undo steps.

#include "documents/FrontPanelModel.h"
#include "ui/canvas/FrontPanelInspectorRules.h"
#include "ui/components/ImGuiUserText.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using PanelKind = ser::FrontPanelItemKind;

ser::FrontPanelPage makePage (juce::String id, juce::String title, int order)
{
    ser::FrontPanelPage page;
    page.id = id;
    page.title = title;
    page.order = order;
    return page;
}

// The group id is narrowed to one byte, so a test can pass 0 to 255, and 0 stands for an item
// outside any group. Position, size and the manual flag keep the model's defaults, so an item made
// here counts as not yet placed by hand.
ser::FrontPanelItem makeItem (juce::String id, juce::String pageId, int order, PanelKind kind = PanelKind::control, int groupId = 0)
{
    ser::FrontPanelItem item;
    item.id = id;
    item.pageId = pageId;
    item.order = order;
    item.kind = kind;
    item.groupId = static_cast<std::uint8_t> (groupId);
    return item;
}

// Each page gets its place in the list as its order: { "main", "page2" } yields orders 0 and 1.
// The active page is not set here, so a test that depends on one sets it itself or checks what the
// called function leaves behind.
ser::FrontPanelState stateWithPages (std::initializer_list<const char*> ids)
{
    ser::FrontPanelState state;
    int order = 0;
    for (const auto* id : ids)
        state.pages.push_back (makePage (id, juce::String ("Title ") + id, order++));
    return state;
}

// Reads the page in display order rather than stored order by going through sortedFrontPanelItems.
// The two differ as soon as an item is moved: the vector keeps its sequence and only the order
// values change, so comparing state.items directly would miss a wrong order.
std::vector<juce::String> itemIdsOfPage (const ser::FrontPanelState& state, const juce::String& pageId)
{
    std::vector<juce::String> ids;
    for (const auto* item : ser::sortedFrontPanelItems (state))
        if (item->pageId == pageId)
            ids.push_back (item->id);
    return ids;
}

//==============================================================================
TEST (FrontPanelInspectorPages, AddedPagesTakeTheFirstFreeNumberFromTheCountUp)
{
    // The first number tried is the page count plus one, and it rises until the id is free. With
    // "main" and "page3" the count is 2, so 3 is tried, found taken, and 4 is used. The expected
    // order is one less than the number found, here 3, and not the page count.
    struct Case
    {
        std::vector<const char*> existing;
        const char* expectedId;
        const char* expectedTitle;
        int expectedOrder;
    };
    const Case cases[] = {
        { { "main" }, "page2", "Page 2", 1 },
        { { "main", "page3" }, "page4", "Page 4", 3 },          // k = 3 is taken
        { { "main", "page3", "page4", "page5" }, "page6", "Page 6", 5 },
        { { "page7", "main" }, "page3", "Page 3", 2 },          // an unrelated number is not in the way
        { {}, "page1", "Page 1", 0 },
    };

    for (const auto& c : cases)
    {
        // The existing pages are all given order 0 on purpose: the expected order of the new page
        // can then come only from its number, not from the highest order already present.
        ser::FrontPanelState state;
        for (const auto* id : c.existing)
            state.pages.push_back (makePage (id, id, 0));
        const auto before = state.pages.size();

        const auto id = ui::addFrontPanelPage (state);

        SCOPED_TRACE (c.expectedId);
        EXPECT_EQ (id, c.expectedId);
        // This has to stop the test when nothing was added, because the lines below read the last
        // page and take it to be the new one.
        ASSERT_EQ (state.pages.size(), before + 1);
        const auto& added = state.pages.back();
        EXPECT_EQ (added.id, c.expectedId);
        EXPECT_EQ (added.title, c.expectedTitle);
        EXPECT_EQ (added.order, c.expectedOrder);
        EXPECT_TRUE (added.visible);
        EXPECT_FALSE (added.advanced);
        EXPECT_FALSE (added.background.has_value());
        EXPECT_EQ (state.activePageId, c.expectedId) << "the new page is shown";
    }
}

TEST (FrontPanelInspectorPages, AHundredPagesStayDistinctAndSurviveTheSanitiser)
{
    // "main" counts as the first page, so the 99 additions run from "page2" to "page100". Each
    // time the count plus one is still free, and no number is skipped.
    ser::FrontPanelState state = stateWithPages ({ "main" });
    for (int i = 0; i < 99; ++i)
        ui::addFrontPanelPage (state);
    ASSERT_EQ (state.pages.size(), 100u);

    std::set<juce::String> ids;
    for (const auto& page : state.pages)
        ids.insert (page.id);
    EXPECT_EQ (ids.size(), 100u);
    EXPECT_EQ (state.pages.back().id, "page100");

    auto copy = state;
    ser::sanitiseFrontPanelState (copy);
    EXPECT_EQ (copy.pages.size(), 100u) << "nothing of a large panel is dropped on load";
    EXPECT_EQ (copy.activePageId, "page100");
}

TEST (FrontPanelInspectorPages, DeletingMovesTheItemsBehindTheFallbackPagesItemsInTheirOrder)
{
    auto state = stateWithPages ({ "main", "page2" });
    // The stored sequence and the order values disagree deliberately. "p-late" is stored before
    // "p-early" but has order 9 against 2. Had the old orders been kept, "p-early" with 2 would
    // have slipped between "m1" with 0 and "m2" with 4; the expected list shows that both get new
    // orders behind "m2".
    state.items = { makeItem ("m1", "main", 0), makeItem ("p-late", "page2", 9), makeItem ("m2", "main", 4),
                    makeItem ("p-early", "page2", 2) };
    state.activePageId = "page2";

    ASSERT_TRUE (ui::canDeleteFrontPanelPage (state, "page2"));
    EXPECT_EQ (ui::deleteFrontPanelPage (state, "page2"), "main");

    ASSERT_EQ (state.pages.size(), 1u);
    EXPECT_EQ (state.pages.front().id, "main");
    EXPECT_EQ (state.activePageId, "main");
    ASSERT_EQ (state.items.size(), 4u) << "no item goes with its page";
    // Moved in stored order, each behind what is there by then.
    EXPECT_EQ (itemIdsOfPage (state, "main"), (std::vector<juce::String> { "m1", "m2", "p-late", "p-early" }));
}

TEST (FrontPanelInspectorPages, MainAndTheOnlyPageCannotBeDeletedAndOtherFallbacksArePicked)
{
    {
        // An empty string is the answer for a refused deletion, otherwise the id of the page that
        // took the items. A caller can therefore tell the two apart without asking
        // canDeleteFrontPanelPage first, and after a refusal pages and items are as before.
        auto state = stateWithPages ({ "main" });
        state.items = { makeItem ("a", "main", 0) };
        const auto before = state;
        EXPECT_FALSE (ui::canDeleteFrontPanelPage (state, "main"));
        EXPECT_TRUE (ui::deleteFrontPanelPage (state, "main").isEmpty());
        EXPECT_EQ (state.pages.size(), 1u);
        EXPECT_EQ (state.items.size(), 1u);
    }
    {
        // "main" is stored second here, so the refusal must come from its id and not from its
        // position. Unknown and empty ids are refused in the same way and leave all three pages in
        // place.
        auto state = stateWithPages ({ "page2", "main", "page3" });
        EXPECT_FALSE (ui::canDeleteFrontPanelPage (state, "main")) << "\"main\" stays even beside others";
        EXPECT_FALSE (ui::canDeleteFrontPanelPage (state, "nowhere"));
        EXPECT_FALSE (ui::canDeleteFrontPanelPage (state, ""));
        EXPECT_TRUE (ui::deleteFrontPanelPage (state, "nowhere").isEmpty());
        EXPECT_EQ (state.pages.size(), 3u);
    }
    {
        // A panel from a file without "main": the first other page takes the items.
        auto state = stateWithPages ({ "a", "b", "c" });
        // The fallback is the first page that is not the one being deleted: "b" when "a" goes, "a"
        // when "b" goes. Page "a" holds no items, so "x" arrives there with order 0, while "y" on
        // page "c" is not involved.
        state.items = { makeItem ("x", "b", 0), makeItem ("y", "c", 3) };
        EXPECT_EQ (ui::frontPanelFallbackPage (state, "a"), "b");
        EXPECT_EQ (ui::deleteFrontPanelPage (state, "b"), "a");
        EXPECT_EQ (state.items[0].pageId, "a");
        EXPECT_EQ (state.items[0].order, 0);
        EXPECT_EQ (state.activePageId, "a");
    }
    {
        // Two pages with one id (a damaged file) go together; their items are all kept.
        auto state = stateWithPages ({ "main", "dup", "dup" });
        // Pages are removed by id, so one call takes both "dup" entries and three pages become
        // one. Removing just the first match would leave a page behind whose items had already
        // gone to "main".
        state.items = { makeItem ("x", "dup", 0) };
        EXPECT_EQ (ui::deleteFrontPanelPage (state, "dup"), "main");
        EXPECT_EQ (state.pages.size(), 1u);
        EXPECT_EQ (state.items[0].pageId, "main");
    }
}

TEST (FrontPanelInspectorPages, RenameTrimsAndFallsBackToTheId)
{
    // Spaces and tabs around the title are cut before it is stored. If nothing remains, the id
    // becomes the title, so a page never ends up with a blank name through a rename. The return
    // value tells whether a page with that id was found.
    auto state = stateWithPages ({ "main", "page2" });
    EXPECT_TRUE (ui::renameFrontPanelPage (state, "page2", "  Effects  "));
    EXPECT_EQ (state.pages[1].title, "Effects");
    EXPECT_TRUE (ui::renameFrontPanelPage (state, "page2", " \t "));
    EXPECT_EQ (state.pages[1].title, "page2");
    // Hash signs are kept in the model, since making them harmless to ImGui is left to the moment
    // of drawing; changing them here would alter what the user typed.
    EXPECT_TRUE (ui::renameFrontPanelPage (state, "page2", "A##B###C"));
    EXPECT_EQ (state.pages[1].title, "A##B###C") << "stored as typed";
    EXPECT_FALSE (ui::renameFrontPanelPage (state, "gone", "x"));
}

// In an ImGui label the text after "##" is not drawn, and "###" makes the id depend only on what
// follows it. Titles typed by a user may contain both, so the visible text and the id are made by
// two separate functions.
TEST (FrontPanelInspectorPages, UserTextNeitherHidesItsRestNorSharesAnImGuiIdentity)
{
    for (const juce::String text : { "A##B", "###", "####", "x###y##z", "# #", "" })
    {
        const auto shown = ui::imguiVisibleText (text.toStdString());
        EXPECT_EQ (shown.find ("##"), std::string::npos) << text;
        // Spaces are dropped from both sides before comparing, because they are the one thing the
        // function may add. "A##B" could for instance be shown as "A# #B"; without spaces both
        // read "A##B". Any other added, lost or swapped character makes the comparison fail.
        std::string withoutSpaces;
        for (const auto c : shown)
            if (c != ' ')
                withoutSpaces += c;
        std::string original;
        for (const auto c : text.toStdString())
            if (c != ' ')
                original += c;
        EXPECT_EQ (withoutSpaces, original) << "every character is still shown: " << text;
    }

    // ImGui's own string ids start over at "###": these would collide; their byte hashes do not.
    EXPECT_NE (ui::imguiIdOfText ("a###page"), ui::imguiIdOfText ("b###page"));
    // The id must also be repeatable: ImGui recognises a widget from one frame to the next by its
    // id, so the same text has to give the same value each time.
    EXPECT_EQ (ui::imguiIdOfText ("page2"), ui::imguiIdOfText ("page2"));
}

//==============================================================================
// Four controls in a row (150 wide, 40 apart) and one below the first, as drawn on screen.
class FrontPanelGroupingTest : public ::testing::Test
{
protected:
    // The tests address the items by index, so the sequence built here matters: 0 to 3 are "c0" to
    // "c3", 4 is "below", 5 "text", 6 "diagonal" and 7 "far". "far" already has group id 1 on the
    // other page and gets no rectangle, like an item of a page that is not shown.
    FrontPanelGroupingTest()
    {
        state = stateWithPages ({ "main", "other" });
        for (int i = 0; i < 4; ++i)
            state.items.push_back (makeItem ("c" + juce::String (i), "main", i));
        state.items.push_back (makeItem ("below", "main", 4));
        state.items.push_back (makeItem ("text", "main", 5, PanelKind::text));
        state.items.push_back (makeItem ("diagonal", "main", 6));
        state.items.push_back (makeItem ("far", "other", 0, PanelKind::control, 1));

        for (int i = 0; i < 4; ++i)
            rects["c" + std::to_string (i)] = { 100.0f + i * 190.0f, 200.0f, 150.0f, 150.0f };
        rects["below"] = { 100.0f, 400.0f, 150.0f, 150.0f };
        rects["text"] = { 900.0f, 400.0f, 150.0f, 60.0f };
        rects["diagonal"] = { 860.0f, 400.0f, 150.0f, 150.0f };   // below and right of c3, touching neither lane
    }

    // Starts from an empty selection on each call, so that several calls in one test do not add
    // up. Passing false to selectFrontPanelItem extends the selection; with true each id would
    // replace the one before it.
    ui::FrontPanelGrouping assess (std::initializer_list<const char*> ids)
    {
        selection = {};
        for (const auto* id : ids)
            selection.selectFrontPanelItem (id, false);
        return ui::assessFrontPanelGrouping (state, selection, rects);
    }

    ser::FrontPanelState state;
    // Screen rectangles by item id, standing in for what the last frame drew. An item without an
    // entry counts as not drawn.
    std::map<std::string, ui::CanvasRect> rects;
    ui::FrontPanelSelection selection;
};

TEST_F (FrontPanelGroupingTest, EligibilityFollowsLanesSkippedControlsAndTheSelection)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> selected;
        bool canGroup;
    };
    // A group needs at least two controls that are linked through shared rows or columns. In the
    // L-shaped case "below" and "c1" share neither, but both are neighbours of "c0", and that is
    // enough. "c0" with "c2" fails because "c1", from x 290 to 440, stands in the gap between 250
    // and 480.
    const std::vector<Case> cases = {
        { "neighbours in a row", { "c0", "c1" }, true },
        { "same row, empty distance allowed", { "c2", "c3" }, true },
        { "same row, an unselected control between", { "c0", "c2" }, false },
        { "the whole row", { "c0", "c1", "c2", "c3" }, true },
        { "stacked in a column", { "c0", "below" }, true },
        { "L-shaped", { "below", "c0", "c1" }, true },
        { "only diagonal neighbours", { "c3", "diagonal" }, false },
        { "one control", { "c0" }, false },
        { "a text block in the selection", { "c0", "c1", "text" }, false },
        { "nothing", {}, false },
    };

    for (const auto& c : cases)
    {
        // The selection is filled by hand because assess takes an initializer_list, which cannot
        // be built from the vector of a case.
        selection = {};
        for (const auto* id : c.selected)
            selection.selectFrontPanelItem (id, false);
        const auto grouping = ui::assessFrontPanelGrouping (state, selection, rects);
        EXPECT_EQ (grouping.canGroup(), c.canGroup) << c.what;
    }
}

TEST_F (FrontPanelGroupingTest, AControlNotDrawnThisFrameCannotBeGrouped)
{
    // Neighbourhood is judged from the drawn rectangles alone. Without one for "c1" its place is
    // unknown, so a selection that was eligible a moment ago is refused.
    rects.erase ("c1");
    EXPECT_FALSE (assess ({ "c0", "c1" }).canGroup());
}

TEST_F (FrontPanelGroupingTest, TheFreeIdIsTheLowestUnusedOneOfThePageAndNoneWhenAllAreTaken)
{
    // Page "main" now uses ids 1 and 3, so the gap at 2 is found before 4. On "other" the item
    // "far" holds 1, which also gives 2, and a page without items starts at 1.
    state.items[0].groupId = 1;
    state.items[1].groupId = 1;
    state.items[4].groupId = 3;
    EXPECT_EQ (ui::freeFrontPanelGroupId (state, "main"), 2);
    EXPECT_EQ (ui::freeFrontPanelGroupId (state, "other"), 2) << "ids are per page";
    EXPECT_EQ (ui::freeFrontPanelGroupId (state, "empty"), 1);

    // Fills each id a byte can hold apart from 0, which means ungrouped and so can never be handed
    // out. The added items have no rectangles and therefore do not stand between "c2" and "c3",
    // which keeps the layout half of the answer true while the id half fails.
    for (int id = 1; id <= 255; ++id)
        state.items.push_back (makeItem ("used" + juce::String (id), "main", 100 + id, PanelKind::control, id));
    const auto grouping = assess ({ "c2", "c3" });
    EXPECT_EQ (grouping.freeId, 0);
    EXPECT_TRUE (grouping.canFormGroup) << "the layout allows it";
    EXPECT_FALSE (grouping.canGroup()) << "but no id is left";
}

TEST_F (FrontPanelGroupingTest, StatusTextSaysNoneOneIdOrMixed)
{
    // An ungrouped control counts as a value of its own: 3 beside none is as mixed as 3 beside 4.
    // A number is shown only when all selected controls carry the same id.
    EXPECT_EQ (assess ({ "c0", "c1" }).statusText(), "Group ID: None");
    state.items[0].groupId = 3;
    EXPECT_EQ (assess ({ "c0", "c1" }).statusText(), "Group ID: Mixed") << "one grouped, one not";
    state.items[1].groupId = 3;
    EXPECT_EQ (assess ({ "c0", "c1" }).statusText(), "Group ID: 3");
    state.items[1].groupId = 4;
    EXPECT_EQ (assess ({ "c0", "c1" }).statusText(), "Group ID: Mixed");
}

TEST_F (FrontPanelGroupingTest, GroupingPinsControlsWhereTheyAreDrawnAndUngroupingClearsTheWholeGroupOfThePage)
{
    const auto grouping = assess ({ "c0", "c1" });
    ASSERT_TRUE (grouping.canGroup());
    // The last argument is the panel's origin on screen, and positions are stored relative to it.
    // "c0" is drawn at 100, 200, so with the origin 95, 195 it is stored at 5, 5; "c1" is 190
    // further right and gets x 195. The free id is 1, although "far" uses it on the other page.
    ASSERT_TRUE (ui::groupFrontPanelItems (state, grouping, rects, { 95.0f, 195.0f }));

    for (const auto index : { 0, 1 })
    {
        const auto& item = state.items[static_cast<std::size_t> (index)];
        EXPECT_EQ (item.groupId, 1);
        EXPECT_TRUE (item.manualPosition);
        EXPECT_FLOAT_EQ (item.x, 5.0f + index * 190.0f);
        EXPECT_FLOAT_EQ (item.y, 5.0f);
        EXPECT_FLOAT_EQ (item.w, 150.0f);
    }
    // "c2" is beside the new group but was not selected, so it stays ungrouped and keeps its
    // automatic place.
    EXPECT_EQ (state.items[2].groupId, 0);
    EXPECT_FALSE (state.items[2].manualPosition);

    // "Ungroup" on one member takes the others of the page along; a page's other group ids stay.
    state.items[3].groupId = 7;
    // One selected member is enough, because ungrouping goes by the group id and page found in the
    // assessment and not by the selected items. That is why "c0" is cleared too, while id 7 on
    // this page and id 1 on "other" remain.
    const auto one = assess ({ "c1" });
    EXPECT_EQ (one.statusText(), "Group ID: 1");
    ASSERT_TRUE (ui::ungroupFrontPanelItems (state, one));
    EXPECT_EQ (state.items[0].groupId, 0) << "the unselected member";
    EXPECT_EQ (state.items[1].groupId, 0);
    EXPECT_EQ (state.items[3].groupId, 7);
    EXPECT_EQ (state.items[7].groupId, 1) << "the same id on another page is another group";

    EXPECT_FALSE (ui::ungroupFrontPanelItems (state, assess ({ "c0" }))) << "nothing grouped, nothing to do";
    // Grouping relies on the verdict passed in and refuses when canGroup is false, here because
    // "c1" lies between the two.
    EXPECT_FALSE (ui::groupFrontPanelItems (state, assess ({ "c0", "c2" }), rects, {})) << "refused as assessed";
}

//==============================================================================
TEST (FrontPanelInspectorItems, MovingToAPageAppendsBehindItsItemsAndShowsIt)
{
    // The third argument is the number of selected items, and it decides what a move onto the
    // item's own page means: for one item it is refused, for several it is a request to put them
    // last.
    auto state = stateWithPages ({ "main", "two" });
    state.items = { makeItem ("a", "main", 0), makeItem ("b", "main", 1), makeItem ("c", "main", 2), makeItem ("t", "two", 5) };

    ui::FrontPanelSelection one;
    one.selectFrontPanelItem ("b", true);
    EXPECT_FALSE (ui::moveFrontPanelItemsToPage (state, one, 1, "main")) << "its own page: nothing happens";
    EXPECT_FALSE (ui::moveFrontPanelItemsToPage (state, one, 1, "gone"));
    ASSERT_TRUE (ui::moveFrontPanelItemsToPage (state, one, 1, "two"));
    EXPECT_EQ (itemIdsOfPage (state, "two"), (std::vector<juce::String> { "t", "b" }));
    EXPECT_EQ (state.activePageId, "two");

    // The move before switched the panel to "two". Going back puts the page of the next two items
    // in front again, so that the selection is made on the page being shown.
    state.activePageId = "main";
    ui::FrontPanelSelection two;
    // "c" is selected before "a", yet "a" arrives first: the items are appended in the sequence of
    // state.items, and the order of the clicks has no influence.
    two.selectFrontPanelItem ("c", false);
    two.selectFrontPanelItem ("a", false);
    ASSERT_TRUE (ui::moveFrontPanelItemsToPage (state, two, 2, "two"));
    EXPECT_EQ (itemIdsOfPage (state, "two"), (std::vector<juce::String> { "t", "b", "a", "c" })) << "in stored order";

    // Several onto their own page: they go behind that page's other items.
    ui::FrontPanelSelection back;
    // Before this move the page reads t, b, a, c. The two selected items go behind "a" and "c",
    // and since "b" is stored before "t" they swap places with each other as well.
    back.selectFrontPanelItem ("t", false);
    back.selectFrontPanelItem ("b", false);
    ASSERT_TRUE (ui::moveFrontPanelItemsToPage (state, back, 2, "two"));
    EXPECT_EQ (itemIdsOfPage (state, "two"), (std::vector<juce::String> { "a", "c", "b", "t" }));
}

TEST (FrontPanelInspectorItems, RemovingTakesTheSelectionOfTheActivePageOrElseThePrimaryItem)
{
    auto state = stateWithPages ({ "main", "two" });
    state.items = { makeItem ("a", "main", 0), makeItem ("b", "main", 1), makeItem ("c", "two", 0) };

    ui::FrontPanelSelection selection;
    // Both ids are in the selection, but only "a" is on the active page, so the count returned is
    // 1. Without the page check a removal would also take items the user cannot see at that
    // moment.
    selection.selectFrontPanelItem ("a", false);
    selection.selectFrontPanelItem ("c", false);   // on another page: stays
    EXPECT_EQ (ui::removeSelectedFrontPanelItems (state, selection), 1u);
    ASSERT_EQ (state.items.size(), 2u);

    // Here the set of selected ids is empty and just the primary id is set. Only then does the
    // primary item serve as the target.
    ui::FrontPanelSelection primaryOnly;
    primaryOnly.primaryId = "b";
    EXPECT_EQ (ui::removeSelectedFrontPanelItems (state, primaryOnly), 1u);
    ASSERT_EQ (state.items.size(), 1u);
    EXPECT_EQ (state.items[0].id, "c");
}

TEST (FrontPanelInspectorItems, TitleColoursStoreEightHexDigitsOrTheDefault)
{
    // The value is read as alpha, red, green, blue from the top byte down. White is stored as
    // empty text, so the default needs no entry, while black is a colour of its own and keeps its
    // digits. The alpha byte is replaced by FF: 001A2B3C becomes FF1A2B3C.
    EXPECT_TRUE (ui::frontPanelTitleColourText (0xFFFFFFFFu).isEmpty()) << "white is the default";
    EXPECT_EQ (ui::frontPanelTitleColourText (0xFF1A2B3Cu), "FF1A2B3C");
    EXPECT_EQ (ui::frontPanelTitleColourText (0x001A2B3Cu), "FF1A2B3C") << "always opaque";
    EXPECT_EQ (ui::frontPanelTitleColourText (0xFF000000u), "FF000000");

    auto control = makeItem ("a", "main", 0);
    auto divider = makeItem ("d", "main", 0, PanelKind::group);
    EXPECT_EQ (ui::effectiveFrontPanelTitleColour (control), 0xFFFFFFFFu);
    EXPECT_EQ (ui::effectiveFrontPanelTitleColour (divider), 0xFFFFFFFFu);
    // Reading accepts six digits with a hash sign as well as eight without. In both forms the
    // result is opaque, so the 80 in "80102030" is replaced by FF. Text that is no colour gives
    // the same white as empty text.
    control.titleColor = "#102030";
    EXPECT_EQ (ui::effectiveFrontPanelTitleColour (control), 0xFF102030u);
    control.titleColor = "80102030";
    EXPECT_EQ (ui::effectiveFrontPanelTitleColour (control), 0xFF102030u) << "made opaque";
    control.titleColor = "not a colour";
    EXPECT_EQ (ui::effectiveFrontPanelTitleColour (control), 0xFFFFFFFFu);
}

TEST (FrontPanelInspectorNames, TitleColourLabelsAndUndoNamesFollowTheKinds)
{
    struct Case
    {
        std::vector<PanelKind> kinds;
        const char* label;
        const char* change;
        const char* reset;
    };
    // The label and the undo names follow different rules. The label depends on which kinds occur:
    // controls and meters share "Title color", and only a real mixture gets the long form. The
    // undo names depend on the number first: from two items on they say "Text Colors", even for
    // two dividers labelled "Header color".
    const Case cases[] = {
        { { PanelKind::control }, "Title color", "Change Front Panel Title Color", "Reset Front Panel Title Color" },
        { { PanelKind::inputMeter }, "Title color", "Change Front Panel Title Color", "Reset Front Panel Title Color" },
        { { PanelKind::group }, "Header color", "Change Front Panel Header Color", "Reset Front Panel Header Color" },
        { { PanelKind::text }, "Text color", "Change Front Panel Text Color", "Reset Front Panel Text Color" },
        { { PanelKind::group, PanelKind::group }, "Header color", "Change Front Panel Text Colors", "Reset Front Panel Text Colors" },
        { { PanelKind::text, PanelKind::text }, "Text color", "Change Front Panel Text Colors", "Reset Front Panel Text Colors" },
        { { PanelKind::control, PanelKind::text }, "Text / title / header color", "Change Front Panel Text Colors",
          "Reset Front Panel Text Colors" },
        { { PanelKind::control, PanelKind::outputMeter }, "Title color", "Change Front Panel Text Colors", "Reset Front Panel Text Colors" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::frontPanelTitleColourLabel (c.kinds), c.label) << c.change;
        EXPECT_EQ (ui::frontPanelTitleColourUndoName (c.kinds), c.change) << c.label;
        EXPECT_EQ (ui::frontPanelTitleColourResetUndoName (c.kinds), c.reset) << c.label;
    }

    // The singular is for exactly one item here; 2 and 40 share the plural, and the number itself
    // does not appear in the name.
    EXPECT_EQ (ui::frontPanelDeleteUndoName (1), "Delete Front Panel Control");
    EXPECT_EQ (ui::frontPanelDeleteUndoName (2), "Delete Front Panel Controls");
    EXPECT_EQ (ui::frontPanelDeleteUndoName (40), "Delete Front Panel Controls");
}

} // namespace
