/*
 * Turns a node's frame, size and flags into the rectangles of its parts, and ranks nodes for
 * drawing and hit testing. The functions on components, near the end, read the node into plain
 * values, most of them through `makeNodeShape`, and pass these to the plain functions above with
 * metrics from the node's theme. The title and the resize handle are derived from the body, the
 * inline editor from the content bounds. `drawOrderByRank` and `topmostFrameAt` must settle equal
 * ranks the same way, or a click would reach a node other than the one seen on top. Nothing is
 * cached, so a rectangle holds only for the layout and transform it was made from.
 */
#include "ui/canvas/CanvasNodeGeometry.h"

#include "ui/components/HostNodeComponent.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Insets of the title text inside the body, at zoom 1.
    constexpr float titleInsetLeft = 8.0f, titleInsetTop = 3.0f;
    constexpr float titleInsetsWidth = 16.0f, titleInsetsHeight = 6.0f;
    constexpr float expandButtonRoom = 30.0f;     // kept free for the expand button on host nodes
    constexpr float narrowestTitle = 6.0f;
    constexpr float titleLineHeight = 22.0f;
    // The inline editor's insets below the header: left and top, and the wider right and bottom
    // ones that leave room for a resize handle.
    constexpr float editorInsetLeft = 7.0f, editorInsetTop = 5.0f, editorInsetHandle = 18.0f;
    // Compared with unzoomed sizes, so zooming alone does not make an editor appear or vanish.
    constexpr int smallestEditorSide = 4;
    // `handleSide` and `handleMargin` are scaled by the zoom; `smallestHandleSide` is in view
    // pixels, which keeps the handle large enough to grab when zoomed out.
    constexpr float handleSide = 14.0f, smallestHandleSide = 8.0f, handleMargin = 2.0f;
    constexpr float expandButtonSide = 18.0f, expandButtonMargin = 7.0f;

    // Ranks: an expanded host node starts above anything a plain node can reach.
    constexpr int expandedHostBase = 10000;
} // namespace

// Negative insets shrink the rectangle, and the origin moves by the full inset even when the size
// stops at 0: a width of 10 with dx -6 gives x + 6 and width 0.
CanvasRect expandRect (float x, float y, float w, float h, float dx, float dy) noexcept
{
    return { x - dx, y - dy, std::max (w + 2.0f * dx, 0.0f), std::max (h + 2.0f * dy, 0.0f) };
}

// With the right and bottom edges out, a point on the edge shared by two adjoining rectangles
// belongs to one of them only, and an empty rectangle contains nothing.
bool rectContains (CanvasRect r, ImVec2 p) noexcept
{
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// The area tests are needed because a rectangle of zero width lying inside another would pass the
// four edge comparisons.
bool rectsOverlap (CanvasRect a, CanvasRect b) noexcept
{
    return a.hasArea() && b.hasArea() && a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Works in whole unzoomed units and scales at the end. The left column is taken first and the
// right one gets at most what remains: with a column of 6 on both sides, a width of 100 leaves 88,
// while a width of 8 gives 6 to the left, 2 to the right and 0 to the body.
CanvasRect nodeBodyRect (const NodeShape& node, int pinColumnWidth) noexcept
{
    auto width = node.width;
    auto left = 0;
    if (node.hasInputPins)
    {
        left = std::min (width, pinColumnWidth);
        width -= left;
    }
    if (node.hasOutputPins)
        width -= std::min (width, pinColumnWidth);
    // The `std::min` calls above already stop at 0; this catches a node width that was negative
    // from the start.
    width = std::max (width, 0);
    return { node.frame.x + static_cast<float> (left) * node.zoom, node.frame.y,
             static_cast<float> (width) * node.zoom, static_cast<float> (node.height) * node.zoom };
}

// For a body of 100 by 50 at zoom 1, a plain node's text gets 84 by 44. A host node's gets 54 by
// 44, and with a header height of 30 its height drops to 24 once expanded.
CanvasRect nodeTitleTextRect (const NodeShape& node, int pinColumnWidth, int hostHeaderHeight) noexcept
{
    const auto body = nodeBodyRect (node, pinColumnWidth);
    const auto z = node.zoom;
    auto h = body.height;
    if (node.hostNode && node.expanded)
        h = std::min (body.height, static_cast<float> (hostHeaderHeight) * z);
    h = std::max (h - titleInsetsHeight * z, 0.0f);

    auto w = std::max (body.width - titleInsetsWidth * z, 0.0f);
    if (node.hostNode)
        w -= std::min (w, expandButtonRoom * z);
    // This floor is in view pixels and not scaled, so on a very small body the text rectangle can
    // be wider than the room inside it.
    if (w <= narrowestTitle)
        w = narrowestTitle;
    return { body.x + titleInsetLeft * z, body.y + titleInsetTop * z, w, h };
}

NodeTitleFit fitNodeTitle (std::string_view name, float width, const std::function<float (std::string_view)>& textWidth)
{
    // Written as a negated comparison so that a NaN width is turned away too. An empty name counts
    // as shown whole; a name that cannot be measured or has no room does not.
    if (name.empty() || ! (width > 0.0f) || ! textWidth)
        return { {}, 1.0f, name.empty() };

    const auto fullWidth = textWidth (name);
    if (fullWidth <= width)
        return { std::string (name), 1.0f, true };
    // Takes text width to grow in proportion to the font scale. A name 100 wide in a width of 90
    // is drawn at 0.9; in a width of 60 it is cut to 75 at full size, which takes 60 at scale 0.8.
    if (fullWidth * smallestNodeTitleScale <= width)
        return { std::string (name), width / fullWidth, true };

    // At the smallest size the rectangle holds 1 / scale times as much of the full-size text.
    return { fitTitleToWidth (name, width / smallestNodeTitleScale, textWidth), smallestNodeTitleScale, false };
}

CanvasRect nodeTitleRect (const NodeShape& node, int pinColumnWidth, int hostHeaderHeight) noexcept
{
    const auto text = nodeTitleTextRect (node, pinColumnWidth, hostHeaderHeight);
    // Text lower than one line gives its whole height to the title. Otherwise the line is centred:
    // 22 in a text height of 44 starts 11 down.
    const auto height = std::min (titleLineHeight * node.zoom, text.height);
    return { text.x, text.y + text.height * 0.5f - height * 0.5f, text.width, height };
}

CanvasRect inlineEditorRect (const NodeShape& node, int hostHeaderHeight) noexcept
{
    if (! node.hostNode || ! node.expanded)
        return {};

    const auto z = node.zoom;
    auto h = node.content.getHeight();
    const auto w = node.content.getWidth();
    // A header taller than the content takes all of it, which leaves a height of 0 and so an empty
    // result below.
    const auto header = std::min (h, hostHeaderHeight);
    h -= header;
    if (h <= smallestEditorSide || w <= smallestEditorSide)
        return {};

    const auto left = node.frame.x + static_cast<float> (node.content.getX()) * z + editorInsetLeft * z;
    const auto top = node.frame.y + static_cast<float> (node.content.getY() + header) * z + editorInsetTop * z;
    const auto rightInset = (node.resizableEditor ? editorInsetHandle : editorInsetLeft) * z;
    const auto bottomInset = (node.resizableEditor ? editorInsetHandle : editorInsetTop) * z;
    // For content of 300 by 200 and a header of 30 at zoom 1, a fixed editor gets 286 by 160 and a
    // resizable one 275 by 147. Content just over the smallest side can still end at 0 here, so
    // callers must expect a rectangle without area.
    return { left, top, std::max (static_cast<float> (w) * z - editorInsetLeft * z - rightInset, 0.0f),
             std::max (static_cast<float> (h) * z - editorInsetTop * z - bottomInset, 0.0f) };
}

CanvasRect resizeHandleRect (const NodeShape& node, int pinColumnWidth) noexcept
{
    if (! node.hostNode || ! node.expanded || ! node.resizableEditor)
        return {};
    const auto body = nodeBodyRect (node, pinColumnWidth);
    const auto z = node.zoom;
    // At zoom 0.5 the scaled side would be 7, so 8 is used. The handle is placed back from the
    // body's bottom right corner, so the extra size grows inwards.
    const auto side = std::max (handleSide * z, smallestHandleSide);
    return { body.right() - side - handleMargin * z, body.bottom() - side - handleMargin * z, side, side };
}

// Does not check for a host node; that is up to the caller. The button starts 25 × zoom before the
// body's right edge and the title text ends 38 × zoom before it, so they stay apart until the
// title reaches its smallest width.
CanvasRect expandButtonRect (CanvasRect body, float zoom) noexcept
{
    const auto side = expandButtonSide * zoom;
    return { body.right() - side - expandButtonMargin * zoom, body.y + expandButtonMargin * zoom, side, side };
}

ImVec2 pinCentreInView (ImVec2 frameOrigin, juce::Rectangle<int> pin, float zoom) noexcept
{
    // The halves are integer halves, summed in integers, as the pin component finds its centre.
    const auto x = pin.getX() + pin.getWidth() / 2;
    // A pin at 5 with a size of 13 has its centre at 11, not 11.5; a fractional half would shift
    // the point by half the zoom.
    const auto y = pin.getY() + pin.getHeight() / 2;
    return { frameOrigin.x + static_cast<float> (x) * zoom, frameOrigin.y + static_cast<float> (y) * zoom };
}

int pinDotInset (int pinSize) noexcept
{
    // A size of 12 gives 2.4, rounded to 2; a size of 2 gives 0, raised to 1.
    return std::max (1, static_cast<int> (std::lround (0.2f * static_cast<float> (pinSize))));
}

CanvasRect pinDotInView (ImVec2 frameOrigin, juce::Rectangle<int> pin, int dotInset, float zoom) noexcept
{
    const auto x = pin.getX() + dotInset, y = pin.getY() + dotInset;
    const auto w = std::max (pin.getWidth() - 2 * dotInset, 0), h = std::max (pin.getHeight() - 2 * dotInset, 0);
    return { frameOrigin.x + static_cast<float> (x) * zoom, frameOrigin.y + static_cast<float> (y) * zoom,
             static_cast<float> (w) * zoom, static_cast<float> (h) * zoom };
}

//==============================================================================
int nodeDrawRank (const NodeRankFlags& f) noexcept
{
    // Flags add up instead of replacing each other. All four on a plain node make 1000, far below
    // the base of 10000. Among expanded hosts selection is the heaviest single flag.
    if (f.expandedHost)
        return expandedHostBase + (f.selected ? 2000 : 0) + (f.hovered ? 500 : 0) + (f.active ? 700 : 0) + (f.dragged ? 900 : 0);
    return (f.selected ? 100 : 0) + (f.hovered ? 200 : 0) + (f.active ? 300 : 0) + (f.dragged ? 400 : 0);
}

int topmostFrameAt (const std::vector<RankedFrame>& candidates, ImVec2 point) noexcept
{
    int best = -1;
    int bestRank = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& c = candidates[i];
        if (! rectContains (c.frame, point))
            continue;
        // The first hit is taken whatever its rank. After that `>=` lets a later equal win: ranks
        // 100, 300, 300 under the point give index 2.
        if (best < 0 || c.rank >= bestRank)
        {
            best = static_cast<int> (i);
            bestRank = c.rank;
        }
    }
    return best;
}

std::vector<std::size_t> drawOrderByRank (const std::vector<int>& ranks)
{
    std::vector<std::size_t> order (ranks.size());
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    // Stability keeps equal ranks in their given order, as the `>=` in `topmostFrameAt` expects:
    // ranks 300, 0, 300 give the order 1, 0, 2. Both functions need the candidates in the same
    // order.
    std::stable_sort (order.begin(), order.end(), [&ranks] (std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    return order;
}

//==============================================================================
const HostNodeComponent* asExpandedHostNode (const NodeComponent& node) noexcept
{
    const auto* host = dynamic_cast<const HostNodeComponent*> (&node);
    return host != nullptr && host->isExpanded() ? host : nullptr;
}

NodeShape makeNodeShape (const NodeComponent& node, const CanvasViewTransform& view)
{
    NodeShape shape;
    shape.frame = nodeFrameBounds (node, view);
    shape.zoom = view.zoom;
    shape.width = node.getWidth();
    shape.height = node.getHeight();
    shape.hasInputPins = node.hasInputPins();
    shape.hasOutputPins = node.hasOutputPins();
    if (const auto* host = dynamic_cast<const HostNodeComponent*> (&node))
    {
        shape.hostNode = true;
        shape.expanded = host->isExpanded();
        shape.resizableEditor = host->hasConstrainedEditor();
        // Otherwise `content` stays empty, which is harmless because `inlineEditorRect` returns
        // before reading it.
        if (shape.expanded)
            shape.content = node.getContentBounds();
    }
    return shape;
}

CanvasRect nodeFrameBounds (const NodeComponent& node, const CanvasViewTransform& view)
{
    const auto position = node.getGraphPosition();
    // Only the position takes the offset; sizes are just scaled. A node at 100, 50 with zoom 0.5
    // and offset 20, 10 starts at 70, 35.
    const auto origin = view.graphToView (position.x, position.y);
    return { origin.x, origin.y, static_cast<float> (node.getWidth()) * view.zoom, static_cast<float> (node.getHeight()) * view.zoom };
}

CanvasRect nodeViewBounds (const NodeComponent& node, const CanvasViewTransform& view)
{
    // This is the body, not the frame: a point over a pin column lies outside it.
    return nodeBodyRect (makeNodeShape (node, view), CanvasNodeMetrics::fromTheme (node.getTheme()).pinColumnWidth);
}

CanvasRect nodeTitleTextBounds (const NodeComponent& node, const CanvasViewTransform& view)
{
    const auto metrics = CanvasNodeMetrics::fromTheme (node.getTheme());
    return nodeTitleTextRect (makeNodeShape (node, view), metrics.pinColumnWidth, metrics.hostHeaderHeight);
}

CanvasRect nodeTitleBounds (const NodeComponent& node, const CanvasViewTransform& view)
{
    const auto metrics = CanvasNodeMetrics::fromTheme (node.getTheme());
    return nodeTitleRect (makeNodeShape (node, view), metrics.pinColumnWidth, metrics.hostHeaderHeight);
}

CanvasRect inlineEditorBounds (const NodeComponent& node, const CanvasViewTransform& view)
{
    return inlineEditorRect (makeNodeShape (node, view), CanvasNodeMetrics::fromTheme (node.getTheme()).hostHeaderHeight);
}

CanvasRect hostEditorResizeHandleBounds (const NodeComponent& node, const CanvasViewTransform& view)
{
    return resizeHandleRect (makeNodeShape (node, view), CanvasNodeMetrics::fromTheme (node.getTheme()).pinColumnWidth);
}

ImVec2 pinCentre (const PinComponent& pin, const CanvasViewTransform& view)
{
    const auto* owner = pin.getOwner();
    // Without an owner there is no frame to place the pin in, so the result is 0, 0.
    if (owner == nullptr)
        return {};
    const auto frame = nodeFrameBounds (*owner, view);
    return pinCentreInView (frame.topLeft(), pin.getBounds(), view.zoom);
}

CanvasRect pinDotViewBounds (const PinComponent& pin, const CanvasViewTransform& view)
{
    const auto* owner = pin.getOwner();
    if (owner == nullptr)
        return {};
    const auto frame = nodeFrameBounds (*owner, view);
    // The inset comes from the theme's pin size, not from this pin's bounds.
    return pinDotInView (frame.topLeft(), pin.getBounds(), pinDotInset (CanvasNodeMetrics::fromTheme (owner->getTheme()).pinSize), view.zoom);
}

} // namespace Quorvane::Nimbrel::UI
