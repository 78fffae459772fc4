// The front-panel editor's selection: exclusive and additive picks, toggling the primary item, the
// count on the active page, and what survives a replaced state.

#include "ui/canvas/FrontPanelSelection.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace doc = Quorvane::Nimbrel::Serialization;

// Sets the id and page of each item and leaves the rest at its defaults. The pages named here are
// not added to the state's page list, and the active page stays at its default, which the counting
// test relies on being "main".
doc::FrontPanelState stateWith (std::initializer_list<std::pair<const char*, const char*>> idsAndPages)
{
    doc::FrontPanelState state;
    for (const auto& [id, page] : idsAndPages)
    {
        doc::FrontPanelItem item;
        item.id = id;
        item.pageId = page;
        state.items.push_back (item);
    }
    return state;
}

TEST (FrontPanelSelection, ExclusiveAndAdditivePicks)
{
    ui::FrontPanelSelection selection;
    selection.selectFrontPanelItem ("a", true);
    // An additive pick keeps "a" and moves the primary to the newest item.
    selection.selectFrontPanelItem ("b", false);
    EXPECT_EQ (selection.primaryId, "b");
    EXPECT_TRUE (selection.isSelected ("a"));
    EXPECT_TRUE (selection.isSelected ("b"));

    // Marks the name field as loaded for "b", so the checks below can tell a pick that resets it
    // from one that leaves it alone.
    selection.nameBufferItemId = "b";
    selection.selectFrontPanelItem ("", false);
    EXPECT_EQ (selection.selectedIds.size(), 2u) << "an empty additive pick does nothing";
    EXPECT_EQ (selection.nameBufferItemId, "b");

    selection.selectFrontPanelItem ("c", true);
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "c" }));
    EXPECT_TRUE (selection.nameBufferItemId.empty()) << "the name field reloads for the new item";

    // Unlike the additive case, an exclusive pick of nothing is how the selection gets cleared.
    selection.selectFrontPanelItem ("", true);
    EXPECT_TRUE (selection.selectedIds.empty());
    EXPECT_TRUE (selection.primaryId.empty());
    // The primary id is now empty too, so comparing ids alone would wrongly report the empty id as
    // selected.
    EXPECT_FALSE (selection.isSelected (""));
}

TEST (FrontPanelSelection, TogglingThePrimaryOffHandsItOnOrLeavesNone)
{
    ui::FrontPanelSelection selection;
    selection.selectFrontPanelItem ("a", true);
    selection.toggle ("b");
    EXPECT_EQ (selection.primaryId, "b");

    // The primary leaves and one item remains, so the heir is certain even though the selected ids
    // have no order.
    selection.toggle ("b");
    EXPECT_EQ (selection.primaryId, "a");
    EXPECT_FALSE (selection.isSelected ("b"));

    selection.toggle ("a");
    EXPECT_TRUE (selection.primaryId.empty());
    EXPECT_TRUE (selection.selectedIds.empty());

    // An empty id must not get into the set, where it would count as a selected item.
    selection.toggle ("");
    EXPECT_TRUE (selection.selectedIds.empty());
}

TEST (FrontPanelSelection, CountsOnlyTheActivePage)
{
    auto state = stateWith ({ { "a", "main" }, { "b", "main" }, { "c", "two" } });
    ui::FrontPanelSelection selection;
    EXPECT_EQ (selection.countOnActivePage (&state), 0u);

    selection.selectFrontPanelItem ("a", true);
    // The selection now spans two pages: "a" on "main" and "c" on "two". Each page should
    // therefore count one.
    selection.selectFrontPanelItem ("c", false);
    selection.primaryId = "b";   // the primary id alone does not count
    EXPECT_EQ (selection.countOnActivePage (&state), 1u);
    state.activePageId = "two";
    EXPECT_EQ (selection.countOnActivePage (&state), 1u);
    // Without a state there is no active page to count on, so the result is 0 and nothing is read
    // through the pointer.
    EXPECT_EQ (selection.countOnActivePage (nullptr), 0u);
}

TEST (FrontPanelSelection, ReplacedStateKeepsOnlyItemsThatStillExist)
{
    auto before = stateWith ({ { "a", "main" }, { "b", "main" }, { "c", "main" } });
    ui::FrontPanelSelection selection;
    selection.selectFrontPanelItem ("a", true);
    selection.selectFrontPanelItem ("c", false);
    // "c" is made the primary, the dragged item and the one loaded in both item text fields. The
    // new state lacks it, so each of these would be left naming an item that is gone.
    selection.dragItemId = "c";
    selection.dragMode = ui::FrontPanelSelection::move;
    selection.dragStartState = before;
    selection.dragStartRects["c"] = { 1.0f, 2.0f, 3.0f, 4.0f };
    selection.nameBufferItemId = "c";
    selection.pageNameBufferPageId = "main";
    selection.widgetTextBufferItemId = "c";

    const auto restored = stateWith ({ { "a", "main" }, { "b", "main" } });
    selection.refreshAfterStateChange (&restored);
    EXPECT_EQ (selection.selectedIds, (std::unordered_set<std::string> { "a" }));
    // The primary "c" is gone, so the role passes to the one selected item that is left.
    EXPECT_EQ (selection.primaryId, "a");
    EXPECT_TRUE (selection.dragItemId.empty());
    EXPECT_EQ (selection.dragMode, ui::FrontPanelSelection::noDrag);
    // The drag is dropped with its starting state and rectangles, since these describe the
    // replaced state; applying them later would bring "c" back.
    EXPECT_FALSE (selection.dragStartState.has_value());
    EXPECT_TRUE (selection.dragStartRects.empty());
    EXPECT_TRUE (selection.nameBufferItemId.empty()) << "the Name field shows the restored label";
    // The page name is dropped as well, although no item was bound to it: its title may differ in
    // the new state.
    EXPECT_TRUE (selection.pageNameBufferPageId.empty());
    EXPECT_TRUE (selection.widgetTextBufferItemId.empty());

    // With no item left there is no heir, so the primary has to become empty and not keep "a".
    const auto empty = stateWith ({});
    selection.refreshAfterStateChange (&empty);
    EXPECT_TRUE (selection.selectedIds.empty());
    EXPECT_TRUE (selection.primaryId.empty());

    selection.selectFrontPanelItem ("x", true);
    selection.marqueeActive = true;
    // A null state counts as one without items, and it also ends a marquee that is under way.
    selection.refreshAfterStateChange (nullptr);
    EXPECT_TRUE (selection.selectedIds.empty());
    EXPECT_FALSE (selection.marqueeActive);
}

} // namespace
