/*
 * Holds the geometry of moving and resizing front-panel items: grid snapping, hit tests for the
 * corner handles, and new rectangles that respect minimum sizes. A single item's rectangle is only
 * returned, while a group drag writes its results into the state and reports whether anything
 * changed. Both start from the rectangles at the press plus the total distance, never from the
 * previous result.
 */
#include "ui/canvas/FrontPanelItemLayout.h"

#include "ui/canvas/FrontPanelSelection.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr float fallbackLayoutGrid = 10.0f;
    constexpr float storeThreshold = 0.01f;   // smaller changes are not worth a store

    // A corner mode moves two of these edges, for example top and left for resizeTopLeft; a move
    // sets none.
    struct MovedEdges
    {
        bool left = false, right = false, top = false, bottom = false;
    };

    MovedEdges edgesOf (int mode) noexcept
    {
        using S = FrontPanelSelection;
        return { mode == S::resizeTopLeft || mode == S::resizeBottomLeft, mode == S::resizeTopRight || mode == S::resizeBottomRight,
                 mode == S::resizeTopLeft || mode == S::resizeTopRight, mode == S::resizeBottomLeft || mode == S::resizeBottomRight };
    }

    bool differs (float a, float b) noexcept { return std::abs (a - b) > storeThreshold; }

    // Pinning counts as a change: an automatically placed item is stored and reported even when
    // its numbers stay the same.
    bool store (ser::FrontPanelItem& item, const CanvasRect& r)
    {
        const bool changed = ! item.manualPosition || differs (item.x, r.x) || differs (item.y, r.y) || differs (item.w, r.width)
                          || differs (item.h, r.height);
        if (changed)
        {
            item.x = r.x;
            item.y = r.y;
            item.w = r.width;
            item.h = r.height;
            item.manualPosition = true;
        }
        return changed;
    }
} // namespace

float snapToLayoutGrid (bool enabled, float gridSize, float value) noexcept
{
    if (! enabled)
        return value;

    // With a grid of 10, 24 becomes 20, 25 becomes 30 and -25 becomes -30.
    const auto grid = sanitiseGridSize (gridSize, fallbackLayoutGrid);
    return std::round (value / grid) * grid;   // std::round takes halves away from zero
}

FrontPanelMinimumSize frontPanelItemMinimumSize (ser::FrontPanelItemKind kind, bool hasTempoSelector) noexcept
{
    if (kind == ser::FrontPanelItemKind::group)
        return { 64.0f, 28.0f };
    if (kind == ser::FrontPanelItemKind::control && hasTempoSelector)
        return { 92.0f, 92.0f };
    return {};
}

// The square is centred on the corner, so half of its width and height lies outside the item.
CanvasRect frontPanelHandleRect (const CanvasRect& item, FrontPanelHandle corner) noexcept
{
    const bool right = corner == FrontPanelHandle::topRight || corner == FrontPanelHandle::bottomRight;
    const bool bottom = corner == FrontPanelHandle::bottomLeft || corner == FrontPanelHandle::bottomRight;
    const float half = frontPanelHandleSize * 0.5f;
    return { (right ? item.right() : item.x) - half, (bottom ? item.bottom() : item.y) - half, frontPanelHandleSize,
             frontPanelHandleSize };
}

// All four borders count as inside, so a point on the shared border of two touching items belongs
// to both.
bool frontPanelRectContains (const CanvasRect& r, ImVec2 p) noexcept
{
    return p.x >= r.x && p.x <= r.right() && p.y >= r.y && p.y <= r.bottom();
}

// On an item so small that its handles overlap, the first corner in this order wins.
FrontPanelHandle frontPanelHandleAt (const CanvasRect& item, ImVec2 point) noexcept
{
    for (auto corner : { FrontPanelHandle::topLeft, FrontPanelHandle::topRight, FrontPanelHandle::bottomLeft,
                         FrontPanelHandle::bottomRight })
        if (frontPanelRectContains (frontPanelHandleRect (item, corner), point))
            return corner;
    return FrontPanelHandle::none;
}

CanvasRect dragSingleFrontPanelRect (int mode, const CanvasRect& p, ImVec2 d, FrontPanelMinimumSize m,
                                     const std::function<float (float)>& snap)
{
    const auto right = p.right();
    const auto bottom = p.bottom();
    CanvasRect r = p;

    if (mode == FrontPanelSelection::move)
    {
        r.x = snap (p.x + d.x);
        r.y = snap (p.y + d.y);
        return r;
    }

    const auto edges = edgesOf (mode);
    if (edges.left)
    {
        // The opposite edge stays put and the minimum wins over the grid. With x 100, width 100,
        // minimum 64 and grid 10, a drag of 60 snaps to 160 but is held at 136, leaving a width of
        // 64.
        r.x = std::min (snap (p.x + d.x), right - m.width);
        r.width = right - r.x;
    }
    if (edges.right)
        r.width = std::max (snap (right + d.x), p.x + m.width) - p.x;
    if (edges.top)
    {
        r.y = std::min (snap (p.y + d.y), bottom - m.height);
        r.height = bottom - r.y;
    }
    if (edges.bottom)
        r.height = std::max (snap (bottom + d.y), p.y + m.height) - p.y;

    r.width = std::max (r.width, m.width);
    r.height = std::max (r.height, m.height);
    return r;
}

bool dragFrontPanelItems (ser::FrontPanelState& state, const FrontPanelGroupDrag& drag)
{
    // Null means the item stays out of the drag: locked, on another page, or without a starting
    // rectangle. Otherwise the pointer refers into drag.startRects.
    const auto takesPart = [&] (const ser::FrontPanelItem& item) -> const CanvasRect*
    {
        if (item.locked || item.pageId != state.activePageId)
            return nullptr;
        const auto found = drag.startRects.find (item.id.toStdString());
        return found != drag.startRects.end() ? &found->second : nullptr;
    };

    bool stored = false;
    if (drag.mode == FrontPanelSelection::move)
    {
        for (auto& item : state.items)
        {
            if (const auto* r = takesPart (item))
            {
                // Each item snaps by itself in a move, so gaps between items off the grid can
                // change: with a grid of 10, items at 13 and 28 moved by 5 land on 20 and 30.
                const auto x = drag.snap (r->x + drag.delta.x);
                const auto y = drag.snap (r->y + drag.delta.y);
                if (differs (x, item.x) || differs (y, item.y))
                    stored = store (item, { x, y, r->width, r->height }) || stored;
            }
        }
        return stored;
    }

    const auto edges = edgesOf (drag.mode);
    const auto& p = drag.pressed;
    // In a resize only the pressed item's edge is snapped, and the others take over the same
    // distance. With a grid of 10, a left edge at 13 dragged by 5 snaps to 20, so every left edge
    // moves by 7 and may end off the grid.
    float dX = 0.0f, dY = 0.0f;
    if (edges.left)
        dX = drag.snap (p.x + drag.delta.x) - p.x;
    if (edges.right)
        dX = drag.snap (p.right() + drag.delta.x) - p.right();
    if (edges.top)
        dY = drag.snap (p.y + drag.delta.y) - p.y;
    if (edges.bottom)
        dY = drag.snap (p.bottom() + drag.delta.y) - p.bottom();

    // Every item gives up only what it has above its own minimum, and all move their edges alike.
    for (const auto& item : state.items)
    {
        if (const auto* r = takesPart (item))
        {
            const auto minimum = drag.minimumOf (item);
            // An item 100 wide with a minimum of 64 has a slack of 36, which limits a left edge to
            // +36 and a right edge to -36 for the whole group. An item already below its minimum
            // has none, so the group can then only grow.
            const auto slackW = std::max (r->width - minimum.width, 0.0f);
            const auto slackH = std::max (r->height - minimum.height, 0.0f);
            if (edges.left)
                dX = std::min (dX, slackW);
            if (edges.right)
                dX = std::max (dX, -slackW);
            if (edges.top)
                dY = std::min (dY, slackH);
            if (edges.bottom)
                dY = std::max (dY, -slackH);
        }
    }

    // A second pass is needed because the last item may still tighten the limits for all the
    // others.
    for (auto& item : state.items)
    {
        if (const auto* r = takesPart (item))
        {
            CanvasRect next = *r;
            if (edges.left)
            {
                // Taking dX off the width as well keeps the right edge in place.
                next.x += dX;
                next.width -= dX;
            }
            if (edges.right)
                next.width += dX;
            if (edges.top)
            {
                next.y += dY;
                next.height -= dY;
            }
            if (edges.bottom)
                next.height += dY;
            // store comes first so that || cannot skip it once an earlier item has changed.
            stored = store (item, next) || stored;
        }
    }
    return stored;
}

// Counts of 0 and 1 both give the singular, and each mode other than move is named a resize.
juce::String frontPanelDragUndoName (int mode, std::size_t itemCount)
{
    const bool plural = itemCount >= 2;
    if (mode == FrontPanelSelection::move)
        return plural ? "Move Front Panel Controls" : "Move Front Panel Control";
    return plural ? "Resize Front Panel Controls" : "Resize Front Panel Control";
}

} // namespace Quorvane::Nimbrel::UI
