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

    float finiteClamped (float value, float lowest, float highest, float fallback)
    {
        return std::isfinite (value) ? std::clamp (value, lowest, highest) : fallback;
    }

    float layoutGridStep (const FrontPanelSnap& snap)
    {
        const auto size = snap.layoutGridSize;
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
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), same);
    }
} // namespace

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
        highest = any ? std::max (highest, item.order) : item.order;
        any = true;
    }
    // A damaged file may hold the largest order already: the next one stays there rather than wrap.
    return any ? (highest < std::numeric_limits<std::int32_t>::max() ? highest + 1 : highest) : 0;
}

void placeFrontPanelItemOnGrid (FrontPanelState& state, FrontPanelItem& item)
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
    const auto columns = std::max (1, static_cast<int> (std::floor ((maxW + gridGap) / pitchX)));
    const auto rows = static_cast<int> (std::floor ((maxH + gridGap) / pitchY));
    const auto cells = rows < 2 ? columns : columns * rows;

    const auto index = std::max (0, item.order) % cells;
    const auto row = index / columns;
    const auto column = index % columns;

    auto x = static_cast<float> (column) * pitchX;
    auto y = static_cast<float> (row) * pitchY;
    if (state.snap.layoutEnabled)
    {
        const auto grid = layoutGridStep (state.snap);
        x = std::round (x / grid) * grid;
        y = std::round (y / grid) * grid;
    }

    item.x = std::clamp (x, 0.0f, std::max (0.0f, maxW - item.w));
    item.y = std::clamp (y, 0.0f, std::max (0.0f, maxH - item.h));
    item.manualPosition = true;
}

bool frontPanelStatesEqual (const FrontPanelState& a, const FrontPanelState& b)
{
    return a.accent == b.accent && a.canvas.width == b.canvas.width && a.canvas.height == b.canvas.height
        && sameBackground (a.background, b.background) && sameSnap (a.snap, b.snap) && a.activePageId == b.activePageId
        && sameLists (a.assets, b.assets, sameAsset) && sameLists (a.pages, b.pages, samePage)
        && sameLists (a.items, b.items, sameItem);
}

} // namespace Quorvane::Nimbrel::Serialization
