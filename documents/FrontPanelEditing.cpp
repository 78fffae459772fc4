/*
 * Hands out ids and order numbers for front panel items, works out where a page's items are drawn,
 * finds a free cell for a new item and compares whole panel states. Placement follows the drawing
 * rules: the visible items are sorted and turned into rectangles, and a row-by-row search takes
 * the first cell that overlaps none of them. Rectangles match items by index, so both lists must
 * keep the same sequence. The sorted list holds pointers into the state, valid only until its
 * items are added, removed or moved.
 */
#include "documents/FrontPanelEditing.h"

#include "documents/FrontPanelModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    constexpr float gridGap = 18.0f;
    constexpr float canvasMarginX = 44.0f;
    constexpr float canvasMarginY = 104.0f;
    constexpr float smallestUsableSide = 64.0f;
    constexpr float largestCanvasSide = 4096.0f;

    float finiteClamped (float value, float lowest, float highest, float fallback)
    {
        // std::clamp lets NaN through, so the finite test is needed as well.
        return std::isfinite (value) ? std::clamp (value, lowest, highest) : fallback;
    }

    float layoutGridStep (const FrontPanelSnap& snap)
    {
        const auto size = snap.layoutGridSize;
        // The lower limit of 2 keeps the division by this step in the placement code away from
        // zero: a size of 1 becomes 2, and one of 0 becomes 10.
        return (! std::isfinite (size) || size <= 0.0f) ? 10.0f : std::clamp (size, 2.0f, 256.0f);
    }

    bool sameBackground (const FrontPanelBackground& a, const FrontPanelBackground& b)
    {
        return a.assetId == b.assetId && a.scaling == b.scaling && a.opacity == b.opacity && a.offsetX == b.offsetX
            && a.offsetY == b.offsetY && a.scale == b.scale;
    }

    bool sameSnap (const FrontPanelSnap& a, const FrontPanelSnap& b)
    {
        return a.layoutEnabled == b.layoutEnabled && a.layoutGridSize == b.layoutGridSize && a.graphEnabled == b.graphEnabled
            && a.graphGridSize == b.graphGridSize;
    }

    bool sameAsset (const FrontPanelAsset& a, const FrontPanelAsset& b)
    {
        return a.id == b.id && a.kind == b.kind && a.mimeType == b.mimeType && a.name == b.name && a.sha256 == b.sha256
            && a.dataBase64 == b.dataBase64;
    }

    bool samePage (const FrontPanelPage& a, const FrontPanelPage& b)
    {
        if (a.id != b.id || a.title != b.title || a.order != b.order || a.visible != b.visible || a.advanced != b.advanced
            || a.background.has_value() != b.background.has_value())
            return false;
        return ! a.background.has_value() || sameBackground (*a.background, *b.background);
    }

    bool sameItem (const FrontPanelItem& a, const FrontPanelItem& b)
    {
        return a.id == b.id && a.pageId == b.pageId && a.targetNodeName == b.targetNodeName && a.parameterKey == b.parameterKey
            && a.labelOverride == b.labelOverride && a.order == b.order && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h
            && a.manualPosition == b.manualPosition && a.visible == b.visible && a.locked == b.locked && a.kind == b.kind
            && a.text == b.text && a.fontSize == b.fontSize && a.titleColor == b.titleColor && a.groupId == b.groupId
            && a.meterOrientation == b.meterOrientation && a.meterReleaseMs == b.meterReleaseMs;
    }

    template <typename Value, typename Same>
    bool sameLists (const std::vector<Value>& a, const std::vector<Value>& b, Same same)
    {
        // The four-iterator form also compares lengths, and position counts: the same items in
        // another order are not equal.
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), same);
    }
} // namespace

// Ids are compared across all pages. With "knob" and "knob-2" taken, "knob" gives "knob-3". The id
// is not reserved, so the item must be added before another id is asked for, or both can get the
// same one.
juce::String makeUniqueFrontPanelItemId (const FrontPanelState& state, const juce::String& candidate)
{
    const auto base = candidate.isEmpty() ? juce::String ("fp-item") : candidate;
    std::unordered_set<juce::String> used;
    for (const auto& item : state.items)
        used.insert (item.id);

    if (! used.contains (base))
        return base;
    // At most one more number than there are items can be needed.
    for (int n = 2;; ++n)
        if (auto numbered = base + "-" + juce::String (n); ! used.contains (numbered))
            return numbered;
}

std::int32_t nextFrontPanelItemOrder (const FrontPanelState& state, const juce::String& pageId)
{
    bool any = false;
    std::int32_t highest = 0;
    for (const auto& item : state.items)
    {
        if (item.pageId != pageId)
            continue;
        // The first item sets the value outright, so a page whose only order is -5 gives -4 rather
        // than 1.
        highest = any ? std::max (highest, item.order) : item.order;
        any = true;
    }
    // A damaged file may hold the largest order already: the next one stays there rather than wrap.
    return any ? (highest < std::numeric_limits<std::int32_t>::max() ? highest + 1 : highest) : 0;
}

float frontPanelAutomaticCellWidth (float canvasWidth) noexcept
{
    constexpr float margins = 10.0f, smallestCell = 120.0f;
    // The three gaps between the four columns and the room the last one leaves.
    constexpr float gapsAcross = 54.0f;
    const auto contentWidth = canvasWidth - margins;
    // A canvas 900 wide gives (890 - 54) / 4 = 209; one 500 wide gives 109, raised to 120.
    return contentWidth > smallestCell ? std::max (smallestCell, (contentWidth - gapsAcross) * 0.25f) : smallestCell;
}

std::vector<const FrontPanelItem*> visibleFrontPanelItemsOfPage (const FrontPanelState& state, const juce::String& pageId)
{
    std::vector<const FrontPanelItem*> items;
    for (const auto& item : state.items)
        if (item.visible && item.pageId == pageId)
            items.push_back (&item);

    std::stable_sort (items.begin(), items.end(), [] (const auto* a, const auto* b)
    {
        // Ids settle equal orders, and the stable sort keeps the state's order when the ids are
        // equal too, so automatic cells do not shift between calls.
        if (a->order != b->order)
            return a->order < b->order;
        return a->id.compare (b->id) < 0;
    });
    return items;
}

std::vector<FrontPanelRect> frontPanelItemRectsInContent (float canvasWidth, const std::vector<const FrontPanelItem*>& items)
{
    const auto cellWidth = frontPanelAutomaticCellWidth (canvasWidth);
    std::vector<FrontPanelRect> rects;
    rects.reserve (items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = *items[i];
        // A manual item still uses up its index: the automatic items after it keep their cells,
        // and its own automatic cell is left unfilled.
        if (item.manualPosition)
        {
            rects.push_back ({ item.x, item.y, item.w, item.h });
            continue;
        }
        const auto column = static_cast<float> (i % frontPanelAutomaticColumns);
        const auto row = static_cast<float> (i / frontPanelAutomaticColumns);
        rects.push_back ({ column * (cellWidth + frontPanelAutomaticColumnGap), row * frontPanelAutomaticRowStep, cellWidth,
                           frontPanelAutomaticCellHeight });
    }
    return rects;
}

// Finds a cell for the item, which may already be in the state, and returns true only when the
// canvas grew. The canvas and the item are put in range first because the sizes and divisions
// below depend on them.
bool placeFrontPanelItemOnGrid (FrontPanelState& state, FrontPanelItem& item)
{
    state.canvas.width = finiteClamped (state.canvas.width, 320.0f, 4096.0f, 900.0f);
    state.canvas.height = finiteClamped (state.canvas.height, 220.0f, 4096.0f, 520.0f);
    sanitiseFrontPanelItem (item);

    const auto maxW = std::max (smallestUsableSide, state.canvas.width - canvasMarginX);
    const auto maxH = std::max (smallestUsableSide, state.canvas.height - canvasMarginY);
    item.w = std::min (item.w, maxW);
    item.h = std::min (item.h, maxH);

    const auto pitchX = item.w + gridGap;
    const auto pitchY = item.h + gridGap;
    // The gap is added because the last column needs none after it: a canvas 900 wide gives maxW
    // 856, and for items 200 wide 874 / 218 gives 4 columns, which take 4 * 200 + 3 * 18 = 854.
    const auto columns = std::max (1, static_cast<int> (std::floor ((maxW + gridGap) / pitchX)));
    const auto rowsOnCanvas = std::max (1, static_cast<int> (std::floor ((maxH + gridGap) / pitchY)));

    // What the new item must not cover: the page's other visible items where the panel draws them.
    auto others = visibleFrontPanelItemsOfPage (state, item.pageId);
    auto taken = frontPanelItemRectsInContent (state.canvas.width, others);
    float lowestBottom = 0.0f;
    // Going backwards keeps the lower indices of both lists paired after an erase. The item is
    // recognised by its address, so a visible copy of it in the state would count as an obstacle.
    for (std::size_t i = others.size(); i-- > 0;)
    {
        if (others[i] == &item)
            taken.erase (taken.begin() + static_cast<std::ptrdiff_t> (i));
        else
            lowestBottom = std::max (lowestBottom, taken[i].y + taken[i].h);
    }

    const auto cellAt = [&] (int index)
    {
        const auto row = index / columns;
        auto x = static_cast<float> (index % columns) * pitchX;
        auto y = static_cast<float> (row) * pitchY;
        if (state.snap.layoutEnabled)
        {
            const auto grid = layoutGridStep (state.snap);
            x = std::round (x / grid) * grid;
            y = std::round (y / grid) * grid;
        }
        // Rounding can push the last column past the right edge, so x is clamped after snapping,
        // which may leave it off the grid.
        x = std::clamp (x, 0.0f, std::max (0.0f, maxW - item.w));
        // Rows past the canvas are only there for a page whose canvas is full.
        if (row < rowsOnCanvas)
            y = std::clamp (y, 0.0f, std::max (0.0f, maxH - item.h));
        return FrontPanelRect { x, y, item.w, item.h };
    };
    const auto overlapsAny = [&] (const FrontPanelRect& cell)
    {
        return std::any_of (taken.begin(), taken.end(), [&] (const FrontPanelRect& r)
        {
            // The strict comparisons count cells that only touch as free.
            return cell.x < r.x + r.w && r.x < cell.x + cell.w && cell.y < r.y + r.h && r.y < cell.y + cell.h;
        });
    };

    // A row that starts below every item (after snapping, which moves a cell by up to half a grid
    // step) is free, so the search ends there at the latest.
    const auto snapSlack = state.snap.layoutEnabled ? layoutGridStep (state.snap) : 0.0f;
    // With the lowest bottom at 600, a grid step of 10 and a pitch of 118, ceil (610 / 118) + 1
    // gives 7 rows, the last starting at 708 before snapping.
    const auto rowsToSearch = std::max (rowsOnCanvas, static_cast<int> (std::ceil ((lowestBottom + snapSlack) / pitchY)) + 1);
    auto cell = cellAt (0);
    for (int index = 0; index < rowsToSearch * columns; ++index)
    {
        cell = cellAt (index);
        if (! overlapsAny (cell))
            break;
    }

    // A cell below the canvas (every cell on it is taken) makes the canvas grow down to hold it,
    // with the same margin below as the rest: an item past the artboard's edge is cut off in
    // Operate. A canvas already at its largest keeps the item on it, over another if need be.
    bool grew = false;
    if (cell.y + item.h > maxH)
    {
        // On a canvas 520 high maxH is 416; without snapping, an item 100 high in the fourth row,
        // at 354, ends at 454, so the canvas grows to 558.
        const auto needed = cell.y + item.h + canvasMarginY;
        if (needed <= largestCanvasSide)
        {
            grew = needed > state.canvas.height;
            state.canvas.height = std::max (state.canvas.height, needed);
        }
        else
        {
            cell.y = std::max (0.0f, maxH - item.h);
        }
    }

    item.x = cell.x;
    item.y = cell.y;
    // Without this flag the item would be drawn in an automatic cell and its x and y ignored.
    item.manualPosition = true;
    return grew;
}

bool frontPanelStatesEqual (const FrontPanelState& a, const FrontPanelState& b)
{
    // Numbers are compared exactly, with no tolerance, so the smallest change to a size or
    // position counts as a difference.
    return a.accent == b.accent && a.canvas.width == b.canvas.width && a.canvas.height == b.canvas.height
        && sameBackground (a.background, b.background) && sameSnap (a.snap, b.snap) && a.activePageId == b.activePageId
        && sameLists (a.assets, b.assets, sameAsset) && sameLists (a.pages, b.pages, samePage)
        && sameLists (a.items, b.items, sameItem);
}

} // namespace Quorvane::Nimbrel::Serialization
