// The front-panel editing rules behind the editor's commands: the grid new controls land on,
// fresh item ids, and whether an edit changed anything at all.

#include <gtest/gtest.h>

#include "documents/FrontPanelEditing.h"

#include <limits>
#include <tuple>

using namespace Quorvane::Nimbrel::Serialization;

namespace
{
    // Adds `count` controls to the "main" page one after another, each placed as the editor places
    // a new one, and returns the last.
    FrontPanelItem placeControls (FrontPanelState& state, int count, float w = 150.0f, float h = 150.0f)
    {
        // The count must be at least 1 when the state starts without items, because the return
        // value is read from the end of the list.
        for (int i = 0; i < count; ++i)
        {
            FrontPanelItem item;
            item.id = "c" + juce::String (i);
            item.targetNodeName = "Gain " + juce::String (i);
            item.parameterKey = "value";
            // The order is taken before the item joins the list, so the item does not count
            // itself: on an empty page the orders run 0, 1, 2.
            item.order = nextFrontPanelItemOrder (state, item.pageId);
            item.w = w;
            item.h = h;
            state.items.push_back (item);
            // The stored element is passed, not the local copy, because placement writes position
            // and size into the item it is given. The item is already in the page's list by then,
            // so it must not block its own cell: the first control still lands at 0, 0.
            placeFrontPanelItemOnGrid (state, state.items.back());
        }
        return state.items.back();
    }

    FrontPanelItem itemWithId (const char* id, const char* page = "main", int order = 0)
    {
        // Position and size keep their defaults and manualPosition stays unset, so the panel lays
        // such an item out automatically and ignores its x and y.
        FrontPanelItem item;
        item.id = id;
        item.pageId = page;
        item.order = order;
        return item;
    }

    FrontPanelItem manualItem (const char* id, float x, float y, float w, float h, const char* page = "main")
    {
        auto item = itemWithId (id, page);
        // Without this flag the coordinates below would not count, as the item would be drawn in
        // an automatic cell.
        item.manualPosition = true;
        std::tie (item.x, item.y, item.w, item.h) = std::tuple (x, y, w, h);
        return item;
    }

    bool overlap (const FrontPanelRect& a, const FrontPanelRect& b)
    {
        // The comparisons are strict, so rectangles that only share an edge do not overlap: one
        // from 0 to 150 and one starting at 150 give 150 < 150, which is false.
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }
} // namespace

TEST (FrontPanelGrid, ControlsFillTheCanvasRowByRowAndThenGrowItDownwards)
{
    // 900 x 520 leaves 856 x 416; 150 + 18 gives a pitch of 168: 5 columns, 2 rows, 10 cells on
    // the canvas. A full canvas grows down by a row for the next control, which lies on it.
    struct Case { int count; float x, y, canvasHeight; };
    // The fifth control sits at 4 * 168 = 672 and ends at 822, inside 856. The eleventh starts the
    // third row at 2 * 168 = 336, and the canvas becomes 336 + 150 + 104 = 590 high. The twelfth
    // shares that row and adds nothing, while the sixteenth opens the next one: 504 + 150 + 104 =
    // 758.
    const Case cases[] { { 1, 0, 0, 520 }, { 2, 168, 0, 520 }, { 5, 672, 0, 520 }, { 6, 0, 168, 520 }, { 10, 672, 168, 520 },
                         { 11, 0, 336, 590 }, { 12, 168, 336, 590 }, { 16, 0, 504, 758 } };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        const auto item = placeControls (state, c.count);
        EXPECT_EQ (item.x, c.x) << c.count << " controls";
        EXPECT_EQ (item.y, c.y) << c.count << " controls";
        EXPECT_EQ (state.canvas.height, c.canvasHeight) << c.count << " controls";
        EXPECT_EQ (state.canvas.width, 900.0f);
        EXPECT_TRUE (item.manualPosition);
        EXPECT_EQ (item.w, 150.0f);
    }
}

// On a full artboard, widgets of other sizes (an output meter, a text block) and controls still
// land on it, each covering nothing, and the canvas says whether it grew. At its largest height
// the canvas keeps a new item on it rather than below it.
TEST (FrontPanelGrid, NewItemsOnAFullArtboardLieOnItAndCoverNothing)
{
    FrontPanelState state;
    // Ten controls fill 5 columns by 2 rows, and the assertion below confirms that the canvas has
    // not grown yet. Otherwise the additions would not start from a full artboard.
    placeControls (state, 10);
    ASSERT_EQ (state.canvas.height, 520.0f);

    struct Added { const char* id; FrontPanelItemKind kind; float w, h; };
    for (const auto& added : { Added { "meter", FrontPanelItemKind::outputMeter, 160, 190 },
                               Added { "text", FrontPanelItemKind::text, 240, 96 },
                               Added { "knob", FrontPanelItemKind::control, 150, 150 } })
    {
        auto item = itemWithId (added.id, "main", nextFrontPanelItemOrder (state, "main"));
        item.kind = added.kind;
        item.w = added.w;
        item.h = added.h;
        state.items.push_back (item);
        // The height is read before the call because placement may raise it. The returned flag
        // must agree with the real change, both when the canvas grew and when the item found room
        // on it.
        const auto heightBefore = state.canvas.height;
        const bool grew = placeFrontPanelItemOnGrid (state, state.items.back());
        EXPECT_EQ (grew, state.canvas.height > heightBefore) << added.id;
    }
    EXPECT_GT (state.canvas.height, 520.0f);

    // Both lists run in parallel: rects[i] is where items[i] is drawn. The rectangles are computed
    // from the canvas width, so they have to be taken after the last placement.
    const auto items = visibleFrontPanelItemsOfPage (state, "main");
    const auto rects = frontPanelItemRectsInContent (state.canvas.width, items);
    for (std::size_t i = 0; i < rects.size(); ++i)
    {
        const auto& r = rects[i];
        // The usable area is smaller than the canvas by 44 in width and 104 in height, so an item
        // on a 900 x 520 canvas must end by 856 and 416.
        EXPECT_TRUE (r.x >= 0 && r.y >= 0 && r.x + r.w <= state.canvas.width - 44.0f && r.y + r.h <= state.canvas.height - 104.0f)
            << items[i]->id << " lies off the artboard at " << r.x << ", " << r.y;
        // Starting at i + 1 compares each pair once and never an item with itself.
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE (overlap (rects[i], rects[j])) << items[i]->id << " and " << items[j]->id;
    }

    FrontPanelState tallest;
    // The content is 276 wide and 3992 high. Cell 23 ends at 22 * 168 + 150 = 3846, but a further
    // one would end at 4014, so the last three controls find no free cell and the canvas has no
    // height left to gain.
    tallest.canvas = { 320.0f, 4096.0f };
    const auto last = placeControls (tallest, 26);   // one column of 23 cells, then three more
    EXPECT_EQ (tallest.canvas.height, 4096.0f);
    EXPECT_LE (last.y + last.h, 4096.0f - 104.0f);
}

TEST (FrontPanelGrid, ANewItemTakesTheFirstCellThatCoversNothingOnItsPage)
{
    // What the page already holds, in the panel's own coordinates, and where a new 150 x 150
    // control lands. Automatic items sit in cells 209 wide and 158 high, 227 apart.
    const auto automaticAt = [] (const char* id, int order)
    {
        auto item = itemWithId (id, "main", order);
        item.w = 60.0f;   // an automatic item's own size is not where it is drawn
        return item;
    };
    // It covers the first cell exactly, so only its visibility can explain a new control landing
    // at 0, 0.
    auto hidden = manualItem ("hidden", 0, 0, 150, 150);
    hidden.visible = false;

    struct Case { const char* what; std::vector<FrontPanelItem> page; float x, y; };
    // The automatic knobs are drawn from 0 to 209 and from 227 to 436. Cells at 0, 168 and 336
    // each touch one of them, so 504 is the first free one; with the stored width of 60, 336 would
    // wrongly look free. The text block lies at y 100 to 140 and blocks the whole first row, but
    // ends before the second at 168. The last case shows that the cell follows from free space,
    // not from the number of items.
    const Case cases[] {
        { "two automatic knobs in the first row", { automaticAt ("repeats-l", 0), automaticAt ("repeats-r", 1) }, 504, 0 },
        { "a meter on the first cell", { manualItem ("meter", 10, 10, 60, 240) }, 168, 0 },
        { "a text block across the row", { manualItem ("text", 0, 100, 856, 40) }, 0, 168 },
        { "items of another page", { manualItem ("elsewhere", 0, 0, 856, 416, "p2") }, 0, 0 },
        { "a hidden item", { hidden }, 0, 0 },
        { "a free first cell among others", { manualItem ("b", 168, 0, 150, 150), manualItem ("c", 0, 168, 150, 150) }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        state.items = c.page;
        const auto item = placeControls (state, 1);
        EXPECT_EQ (item.x, c.x) << c.what;
        EXPECT_EQ (item.y, c.y) << c.what;
    }
}

TEST (FrontPanelGrid, ControlsAddedToAFullPanelNeverCoverOneAnother)
{
    // The content area is 456 x 196, or 89376 square units, while 14 controls of 120 x 90 need
    // 151200. They cannot all fit on the starting canvas, so the test also covers the rows added
    // below it, around one automatic and one placed item.
    FrontPanelState state;
    state.canvas = { 500.0f, 300.0f };
    state.items = { itemWithId ("auto-0", "main", 0), manualItem ("wide", 100, 180, 300, 60) };
    placeControls (state, 14, 120.0f, 90.0f);

    const auto items = visibleFrontPanelItemsOfPage (state, "main");
    // An automatic item's stored x, y and size do not say where it is drawn, so the comparison
    // uses the laid-out rectangles.
    const auto rects = frontPanelItemRectsInContent (state.canvas.width, items);
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE (overlap (rects[i], rects[j])) << items[i]->id << " and " << items[j]->id;
}

TEST (FrontPanelGrid, LayoutSnappingRoundsTheCellToTheGrid)
{
    struct Case { float grid; int count; float x, y; };
    // The finished cell position is rounded, not the pitch. With a grid of 25 the third cell at
    // 336 becomes 13 * 25 = 325, whereas rounding the pitch first would give 2 * 175 = 350. With
    // the grid capped at 256, 168 / 256 = 0.66 rounds to 1, hence 256.
    const Case cases[] {
        { 10.0f, 2, 170.0f, 0.0f },   // 168 / 10 = 16.8 rounds to 17
        { 10.0f, 6, 0.0f, 170.0f },
        { 25.0f, 3, 325.0f, 0.0f },   // 336 / 25 = 13.44
        { 0.0f, 2, 170.0f, 0.0f },    // an unusable grid is 10
        { std::numeric_limits<float>::quiet_NaN(), 2, 170.0f, 0.0f },
        { 1000.0f, 2, 256.0f, 0.0f }, // at most 256
    };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        state.snap.layoutEnabled = true;
        state.snap.layoutGridSize = c.grid;
        const auto item = placeControls (state, c.count);
        EXPECT_EQ (item.x, c.x) << "grid " << c.grid << ", " << c.count << " controls";
        EXPECT_EQ (item.y, c.y) << "grid " << c.grid << ", " << c.count << " controls";
    }
}

TEST (FrontPanelGrid, CanvasSizesAreRepairedAndOversizedControlsNarrowed)
{
    FrontPanelState narrow;
    narrow.canvas = { 320.0f, 520.0f };
    // Placement writes the reduced width back into the item. At 276 it fills the whole content
    // width.
    const auto wide = placeControls (narrow, 1, 900.0f);
    EXPECT_EQ (wide.w, 276.0f) << "320 - 44";
    EXPECT_EQ (wide.x, 0.0f) << "one column only";

    struct Case { float width, height, storedWidth, storedHeight; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Values that are not finite, including negative infinity, fall back to the default 900 or
    // 520. Finite ones go to the nearest limit: 10 becomes 320 in width or 220 in height, and 9000
    // becomes 4096. The repaired size is stored in the state as part of placing an item.
    const Case cases[] { { nan, inf, 900.0f, 520.0f }, { -inf, 10.0f, 900.0f, 220.0f }, { 10.0f, 9000.0f, 320.0f, 4096.0f } };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        state.canvas = { c.width, c.height };
        const auto item = placeControls (state, 2);
        EXPECT_EQ (state.canvas.width, c.storedWidth);
        EXPECT_EQ (state.canvas.height, c.storedHeight);
        EXPECT_TRUE (std::isfinite (item.x) && std::isfinite (item.y));
        EXPECT_LE (item.x + item.w, state.canvas.width - 44.0f);
    }

    // A canvas too low for two rows keeps one row of cells on it: the sixth control goes below,
    // and the canvas grows to hold it.
    FrontPanelState low;
    // The content is 196 high, less than the 168 + 150 = 318 that two rows take up, so the five
    // columns of the first row are the only cells on the canvas.
    low.canvas = { 900.0f, 300.0f };
    const auto sixth = placeControls (low, 6);
    EXPECT_EQ (sixth.x, 0.0f);
    EXPECT_EQ (sixth.y, 168.0f);
    EXPECT_EQ (low.canvas.height, 168.0f + 150.0f + 104.0f);
}

TEST (FrontPanelItemIds, ACandidateInUseGetsTheFirstFreeNumber)
{
    FrontPanelState state;
    // A free candidate comes back unchanged, and an empty one is replaced by a fixed name that
    // then follows the same numbering.
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, "fp-gain-value"), "fp-gain-value");
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, {}), "fp-item");

    // The plain name counts as the first, so numbering starts at 2.
    state.items = { itemWithId ("fp-gain-value"), itemWithId ("fp-item") };
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, "fp-gain-value"), "fp-gain-value-2");
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, {}), "fp-item-2");

    state.items.push_back (itemWithId ("fp-gain-value-2"));
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, "fp-gain-value"), "fp-gain-value-3");
}

TEST (FrontPanelItemOrder, NextOrderCountsOnlyThatPage)
{
    FrontPanelState state;
    EXPECT_EQ (nextFrontPanelItemOrder (state, "main"), 0);
    // The result is one more than the page's highest order, wherever that item stands in the list:
    // 4 comes before 2 here and still gives 5. A page without items starts at 0.
    state.items = { itemWithId ("a", "main", 4), itemWithId ("b", "main", 2), itemWithId ("c", "two", 9),
                    itemWithId ("d", "three", std::numeric_limits<std::int32_t>::max()) };
    EXPECT_EQ (nextFrontPanelItemOrder (state, "main"), 5);
    EXPECT_EQ (nextFrontPanelItemOrder (state, "two"), 10);
    EXPECT_EQ (nextFrontPanelItemOrder (state, "none"), 0);
    // Adding 1 to the largest value would overflow a signed integer, so the order stays at the
    // maximum and the new item shares it with the old one.
    EXPECT_EQ (nextFrontPanelItemOrder (state, "three"), std::numeric_limits<std::int32_t>::max()) << "never wraps negative";
}

TEST (FrontPanelComparison, EveryStoredFieldCountsAndTheRuntimeFramesDoNot)
{
    FrontPanelState base;
    // The changes below index the first page, item and asset directly, so the base needs one of
    // each.
    base.pages.push_back ({});
    base.items = { itemWithId ("a") };
    base.assets.push_back ({ "img", "image", "image/png", "bg.png", "00", "AA==" });

    using Change = void (*) (FrontPanelState&);
    // The lambdas capture nothing and therefore convert to the plain function pointer type. Giving
    // a page a background counts as a change even when all its values are defaults, and a NaN must
    // differ from the number it replaces.
    const std::pair<const char*, Change> changes[] {
        { "accent", [] (FrontPanelState& s) { s.accent = 0xFF000000u; } },
        { "canvas", [] (FrontPanelState& s) { s.canvas.height = 600.0f; } },
        { "background", [] (FrontPanelState& s) { s.background.opacity = 0.5f; } },
        { "snap", [] (FrontPanelState& s) { s.snap.graphEnabled = true; } },
        { "active page", [] (FrontPanelState& s) { s.activePageId = "two"; } },
        { "asset", [] (FrontPanelState& s) { s.assets[0].sha256 = "01"; } },
        { "asset count", [] (FrontPanelState& s) { s.assets.clear(); } },
        { "page title", [] (FrontPanelState& s) { s.pages[0].title = "Other"; } },
        { "page background", [] (FrontPanelState& s) { s.pages[0].background = FrontPanelBackground {}; } },
        { "item position", [] (FrontPanelState& s) { s.items[0].x = 1.0f; } },
        { "item meter", [] (FrontPanelState& s) { s.items[0].meterReleaseMs = 20.0f; } },
        { "item colour", [] (FrontPanelState& s) { s.items[0].titleColor = "#ffffff"; } },
        { "item count", [] (FrontPanelState& s) { s.items.push_back (itemWithId ("b")); } },
        { "not a number", [] (FrontPanelState& s) { s.items[0].w = std::numeric_limits<float>::quiet_NaN(); } },
    };
    for (const auto& [what, change] : changes)
    {
        // Each change is applied to a fresh copy, so a field that the comparison skips cannot be
        // hidden by an earlier change.
        auto changed = base;
        change (changed);
        EXPECT_FALSE (frontPanelStatesEqual (base, changed)) << what;
    }

    // The frame fields are derived from the layout and not stored, so a difference in them alone
    // must not count as an edit.
    auto framed = base;
    framed.items[0].inGroupFrame = true;
    framed.items[0].groupFrameBounds = { 1.0f, 2.0f, 3.0f, 4.0f };
    EXPECT_TRUE (frontPanelStatesEqual (base, framed));
}
