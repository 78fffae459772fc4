// The front-panel editing rules behind the editor's commands: the grid new controls land on,
// fresh item ids, and whether an edit changed anything at all.

#include <gtest/gtest.h>

#include "documents/FrontPanelEditing.h"

#include <limits>

using namespace Quorvane::Nimbrel::Serialization;

namespace
{
    FrontPanelItem placedAt (FrontPanelState& state, int order, float w = 150.0f, float h = 150.0f)
    {
        FrontPanelItem item;
        item.targetNodeName = "Gain";
        item.parameterKey = "value";
        item.order = order;
        item.w = w;
        item.h = h;
        placeFrontPanelItemOnGrid (state, item);
        return item;
    }

    FrontPanelItem itemWithId (const char* id, const char* page = "main", int order = 0)
    {
        FrontPanelItem item;
        item.id = id;
        item.pageId = page;
        item.order = order;
        return item;
    }
} // namespace

TEST (FrontPanelGrid, ControlsFillTheCanvasRowByRowAndWrapToTheFirstCell)
{
    // 900 x 520 leaves 856 x 416; 150 + 18 gives a pitch of 168: 5 columns, 2 rows, 10 cells.
    struct Case { int order; float x, y; };
    const Case cases[] { { 0, 0, 0 }, { 1, 168, 0 }, { 2, 336, 0 }, { 3, 504, 0 }, { 4, 672, 0 },
                         { 5, 0, 168 }, { 9, 672, 168 }, { 10, 0, 0 }, { 13, 504, 0 }, { -4, 0, 0 } };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        const auto item = placedAt (state, c.order);
        EXPECT_EQ (item.x, c.x) << "order " << c.order;
        EXPECT_EQ (item.y, c.y) << "order " << c.order;
        EXPECT_TRUE (item.manualPosition);
        EXPECT_EQ (item.w, 150.0f);
    }
}

TEST (FrontPanelGrid, LayoutSnappingRoundsTheCellToTheGrid)
{
    struct Case { float grid; int order; float x, y; };
    const Case cases[] {
        { 10.0f, 1, 170.0f, 0.0f },   // 168 / 10 = 16.8 rounds to 17
        { 10.0f, 5, 0.0f, 170.0f },
        { 25.0f, 2, 325.0f, 0.0f },   // 336 / 25 = 13.44
        { 0.0f, 1, 170.0f, 0.0f },    // an unusable grid is 10
        { std::numeric_limits<float>::quiet_NaN(), 1, 170.0f, 0.0f },
        { 1000.0f, 1, 256.0f, 0.0f }, // at most 256
    };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        state.snap.layoutEnabled = true;
        state.snap.layoutGridSize = c.grid;
        const auto item = placedAt (state, c.order);
        EXPECT_EQ (item.x, c.x) << "grid " << c.grid << " order " << c.order;
        EXPECT_EQ (item.y, c.y) << "grid " << c.grid << " order " << c.order;
    }
}

TEST (FrontPanelGrid, CanvasSizesAreRepairedAndOversizedControlsNarrowed)
{
    FrontPanelState narrow;
    narrow.canvas = { 320.0f, 520.0f };
    const auto wide = placedAt (narrow, 3, 900.0f);
    EXPECT_EQ (wide.w, 276.0f) << "320 - 44";
    EXPECT_EQ (wide.x, 0.0f) << "one column only";

    struct Case { float width, height, storedWidth, storedHeight; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] { { nan, inf, 900.0f, 520.0f }, { -inf, 10.0f, 900.0f, 220.0f }, { 10.0f, 9000.0f, 320.0f, 4096.0f } };
    for (const auto& c : cases)
    {
        FrontPanelState state;
        state.canvas = { c.width, c.height };
        const auto item = placedAt (state, 1);
        EXPECT_EQ (state.canvas.width, c.storedWidth);
        EXPECT_EQ (state.canvas.height, c.storedHeight);
        EXPECT_TRUE (std::isfinite (item.x) && std::isfinite (item.y));
        EXPECT_LE (item.x + item.w, state.canvas.width - 44.0f);
    }

    // A canvas too low for two rows keeps one row of cells: order 5 wraps to the first column.
    FrontPanelState low;
    low.canvas = { 900.0f, 300.0f };
    EXPECT_EQ (placedAt (low, 5).x, 0.0f);
    EXPECT_EQ (placedAt (low, 5).y, 0.0f);
}

TEST (FrontPanelItemIds, ACandidateInUseGetsTheFirstFreeNumber)
{
    FrontPanelState state;
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, "fp-gain-value"), "fp-gain-value");
    EXPECT_EQ (makeUniqueFrontPanelItemId (state, {}), "fp-item");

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
    state.items = { itemWithId ("a", "main", 4), itemWithId ("b", "main", 2), itemWithId ("c", "two", 9),
                    itemWithId ("d", "three", std::numeric_limits<std::int32_t>::max()) };
    EXPECT_EQ (nextFrontPanelItemOrder (state, "main"), 5);
    EXPECT_EQ (nextFrontPanelItemOrder (state, "two"), 10);
    EXPECT_EQ (nextFrontPanelItemOrder (state, "none"), 0);
    EXPECT_EQ (nextFrontPanelItemOrder (state, "three"), std::numeric_limits<std::int32_t>::max()) << "never wraps negative";
}

TEST (FrontPanelComparison, EveryStoredFieldCountsAndTheRuntimeFramesDoNot)
{
    FrontPanelState base;
    base.pages.push_back ({});
    base.items = { itemWithId ("a") };
    base.assets.push_back ({ "img", "image", "image/png", "bg.png", "00", "AA==" });

    using Change = void (*) (FrontPanelState&);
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
        auto changed = base;
        change (changed);
        EXPECT_FALSE (frontPanelStatesEqual (base, changed)) << what;
    }

    auto framed = base;
    framed.items[0].inGroupFrame = true;
    framed.items[0].groupFrameBounds = { 1.0f, 2.0f, 3.0f, 4.0f };
    EXPECT_TRUE (frontPanelStatesEqual (base, framed));
}
