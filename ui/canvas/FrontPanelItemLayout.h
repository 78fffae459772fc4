#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"

#include <functional>
#include <map>
#include <string>

namespace Quorvane::Nimbrel::UI
{

// The arithmetic of moving and resizing front-panel items in Layout, without ImGui: the grid
// snap, the smallest size of each kind, the corner handles and what a drag makes of the stored
// rectangles. Positions are canvas coordinates (screen minus the panel's content origin).

// `value` unchanged when snapping is off; else the nearest multiple of the grid (halves away from
// zero), the grid size made usable first (not finite or not above 0 -> 10, then 2 .. 256).
[[nodiscard]] float snapToLayoutGrid (bool enabled, float gridSize, float value) noexcept;

// The smallest size a resize leaves an item. A group divider may be as low as 28 but not narrower
// than 64: the stored panel's own rules put a narrower divider back to its default width of 320.
struct FrontPanelMinimumSize
{
    float width = 64.0f;
    float height = 64.0f;
};
[[nodiscard]] FrontPanelMinimumSize frontPanelItemMinimumSize (Serialization::FrontPanelItemKind kind,
                                                               bool hasTempoSelector) noexcept;

// The corner handles of a selected item: 11 by 11 pixels centred on each corner.
enum class FrontPanelHandle
{
    none,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight
};
inline constexpr float frontPanelHandleSize = 11.0f;
[[nodiscard]] CanvasRect frontPanelHandleRect (const CanvasRect& item, FrontPanelHandle corner) noexcept;
// The first handle (top-left, top-right, bottom-left, bottom-right) holding `point`, edges included.
[[nodiscard]] FrontPanelHandle frontPanelHandleAt (const CanvasRect& item, ImVec2 point) noexcept;
// Edges included.
[[nodiscard]] bool frontPanelRectContains (const CanvasRect& r, ImVec2 point) noexcept;

// What a drag of `mode` (FrontPanelSelection's DragMode) by `delta` makes of the pressed item's
// rectangle as it was at the press, for a drag of that item alone. `snap` is applied to the moved
// edges; the minimum size holds the edges that do not move.
[[nodiscard]] CanvasRect dragSingleFrontPanelRect (int mode, const CanvasRect& pressed, ImVec2 delta,
                                                   FrontPanelMinimumSize minimum,
                                                   const std::function<float (float)>& snap);

// The same for several items together: every unlocked item of the active page with a start
// rectangle moves by the same snapped amount, or has the same edges moved by the same amount,
// held back so that none falls below its own minimum. Changes `state` in place and pins every
// item it stores; true when anything was stored.
struct FrontPanelGroupDrag
{
    int mode = 0;
    ImVec2 delta;
    CanvasRect pressed;                                 // the pressed item's rectangle at the press
    std::map<std::string, CanvasRect> startRects;       // by item id
    std::function<float (float)> snap;
    std::function<FrontPanelMinimumSize (const Serialization::FrontPanelItem&)> minimumOf;
};
bool dragFrontPanelItems (Serialization::FrontPanelState& state, const FrontPanelGroupDrag& drag);

// The undo step's name of a finished drag: move for mode 1, resize for 2 .. 5; plural for two or
// more items.
[[nodiscard]] juce::String frontPanelDragUndoName (int mode, std::size_t itemCount);

} // namespace Quorvane::Nimbrel::UI
