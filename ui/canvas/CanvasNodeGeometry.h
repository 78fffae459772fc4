#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/NodeComponent.h"

#include <imgui.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

class HostNodeComponent;

// Where the canvas draws a node component, its pins, its title, its inline editor and its handles,
// in view coordinates (canvas pixels). The drawing and every hit test take their rectangles from
// here, so a node is hit exactly where it is drawn. The functions are pure: the first group works
// on plain values (and is what the model tests check), the second reads a node component through
// a `CanvasViewTransform`; callers hold the graph view's model lock for the second group.

//==============================================================================
// The node metrics the canvas's geometry names, as the theme record holds them (matched by default
// and role: the pin column is the record's pin inset, the pin size its pin height, the title strip
// its header height and a host node's header its host title height).
struct CanvasNodeMetrics
{
    int pinColumnWidth = 6, pinSize = 12, nodeCornerRadius = 6, nodeTitleHeight = 22, hostHeaderHeight = 30;

    [[nodiscard]] static constexpr CanvasNodeMetrics fromTheme (const GraphViewTheme& t) noexcept
    {
        return { t.pinInset, t.pinHeight, t.nodeCornerRadius, t.nodeHeaderHeight, t.hostTitleHeight };
    }
};

//==============================================================================
// The graph-to-view mapping of the moment: view = graph × zoom + offset, where the offset is the
// graph area's origin minus the scroll offset.
struct CanvasViewTransform
{
    float zoom = 1.0f;
    ImVec2 offset { 0.0f, 0.0f };

    [[nodiscard]] ImVec2 graphToView (float graphX, float graphY) const noexcept
    {
        return { graphX * zoom + offset.x, graphY * zoom + offset.y };
    }
};

// What the geometry needs of one node component, in the component's own (unzoomed) units except
// for the frame.
struct NodeShape
{
    CanvasRect frame;                  // the whole component in view coordinates (pin columns included)
    float zoom = 1.0f;
    int width = 0, height = 0;         // component size, unzoomed
    bool hasInputPins = false, hasOutputPins = false;
    bool hostNode = false;             // the node hosts a module editor
    bool expanded = false;             // ... and shows it
    bool resizableEditor = false;      // ... which has size limits of its own (gets a resize handle)
    juce::Rectangle<int> content;      // the component's content bounds, local and unzoomed
};

// (x − dx, y − dy, max(w + 2 dx, 0), max(h + 2 dy, 0)).
[[nodiscard]] CanvasRect expandRect (float x, float y, float w, float h, float dx, float dy) noexcept;
[[nodiscard]] inline CanvasRect expandRect (CanvasRect r, float dx, float dy) noexcept { return expandRect (r.x, r.y, r.width, r.height, dx, dy); }
// Whether the point lies in the rectangle: left and top edges in, right and bottom edges out.
[[nodiscard]] bool rectContains (CanvasRect r, ImVec2 point) noexcept;
// Whether two rectangles with positive sizes overlap (touching edges do not).
[[nodiscard]] bool rectsOverlap (CanvasRect a, CanvasRect b) noexcept;

// The body: the frame without the pin column (`pinColumnWidth`, unzoomed) of each side that has
// pins; never of negative width.
[[nodiscard]] CanvasRect nodeBodyRect (const NodeShape& node, int pinColumnWidth) noexcept;
// The rectangle of the node's name: inset 8 × zoom left, 3 × zoom top; an expanded host node's
// header only; room for the expand button on host nodes; never narrower than 6.
[[nodiscard]] CanvasRect nodeTitleTextRect (const NodeShape& node, int pinColumnWidth, int hostHeaderHeight) noexcept;
// How a node's name fits its title rectangle `width` wide, measured with `textWidth` at the full
// font size: whole at full size when it fits; else shrunk as the canvas's other fitted labels are,
// down to `smallestNodeTitleScale` of the font; else at that size cut with "..." (`fitTitleToWidth`),
// so that it never runs on under the expand button or the pins. `shown` is empty when not even the
// dots fit.
inline constexpr float smallestNodeTitleScale = 0.8f;
struct NodeTitleFit
{
    std::string shown;
    float scale = 1.0f;
    bool whole = true;   // the whole name is shown
};
[[nodiscard]] NodeTitleFit fitNodeTitle (std::string_view name, float width,
                                         const std::function<float (std::string_view)>& textWidth);
// The title line (rename field, double-click test): at most 22 × zoom high, centred on the text.
[[nodiscard]] CanvasRect nodeTitleRect (const NodeShape& node, int pinColumnWidth, int hostHeaderHeight) noexcept;
// An expanded host node's editor area below its header; empty otherwise or when too small.
[[nodiscard]] CanvasRect inlineEditorRect (const NodeShape& node, int hostHeaderHeight) noexcept;
// The resize handle of an expanded host node with a resizable editor; empty otherwise.
[[nodiscard]] CanvasRect resizeHandleRect (const NodeShape& node, int pinColumnWidth) noexcept;
// The expand/collapse square of a host node: 18 × zoom, 7 × zoom in from the body's top right.
[[nodiscard]] CanvasRect expandButtonRect (CanvasRect body, float zoom) noexcept;

// A pin's centre: frame origin + (pin position + integer half size) × zoom.
[[nodiscard]] ImVec2 pinCentreInView (ImVec2 frameOrigin, juce::Rectangle<int> pinBounds, float zoom) noexcept;
// A pin's dot (the pin bounds inset by `dotInset` on every side, sizes not below 0) in view space.
[[nodiscard]] CanvasRect pinDotInView (ImVec2 frameOrigin, juce::Rectangle<int> pinBounds, int dotInset, float zoom) noexcept;
// The inset of a pin's dot for a pin size: max(1, round(0.2 × size)).
[[nodiscard]] int pinDotInset (int pinSize) noexcept;

//==============================================================================
// Drawing order and hit priority. Every expanded host node lies above every other node; among
// equals, a dragged, active (renamed or inspected), hovered or selected node rises, in that order
// of weight.
struct NodeRankFlags
{
    bool expandedHost = false;
    bool selected = false;
    bool hovered = false;
    bool active = false;
    bool dragged = false;
};
[[nodiscard]] int nodeDrawRank (const NodeRankFlags& flags) noexcept;

// One candidate of a hit test: its frame and rank, in the view's map order.
struct RankedFrame
{
    CanvasRect frame;
    int rank = 0;
};
// The index of the candidate with the highest rank whose frame contains the point, ties going to
// the later one (the one drawn later); -1 when none does.
[[nodiscard]] int topmostFrameAt (const std::vector<RankedFrame>& candidates, ImVec2 point) noexcept;

// The drawing order of candidates: indices sorted stably by ascending rank, so that the node drawn
// last is the one `topmostFrameAt` picks.
[[nodiscard]] std::vector<std::size_t> drawOrderByRank (const std::vector<int>& ranks);

//==============================================================================
// The same on node components. `theme` is the graph view's (its `pinInset` is the pin column
// width, its `pinHeight` the pin size and its `hostTitleHeight` the host header height).
[[nodiscard]] NodeShape makeNodeShape (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect nodeFrameBounds (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect nodeViewBounds (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect nodeTitleTextBounds (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect nodeTitleBounds (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect inlineEditorBounds (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect hostEditorResizeHandleBounds (const NodeComponent& node, const CanvasViewTransform& view);
[[nodiscard]] ImVec2 pinCentre (const PinComponent& pin, const CanvasViewTransform& view);
[[nodiscard]] CanvasRect pinDotViewBounds (const PinComponent& pin, const CanvasViewTransform& view);
// The host node of an expanded module editor, else null.
[[nodiscard]] const HostNodeComponent* asExpandedHostNode (const NodeComponent& node) noexcept;

} // namespace Quorvane::Nimbrel::UI
