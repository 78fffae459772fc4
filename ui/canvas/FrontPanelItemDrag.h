#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelItemLayout.h"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
struct FrontPanelSelection;

// Moving and resizing front-panel items with the pointer in Layout: a press on an item selects it
// (Ctrl or Shift toggles it) and starts a drag of the selection, or of its size by a corner
// handle of a selected item; the live panel follows the pointer, and the whole gesture becomes one
// undo step when the button is let go.
//
// The press is seen by the item drawn under the pointer, but the drag itself is followed and
// ended once per frame for the whole panel, whatever is drawn: a dragged item that scrolled out
// of sight, or a page that changed under the drag, still ends the gesture with its undo step.
//
// Render thread, inside a frame under the view's model lock.
struct FrontPanelLayoutFrame
{
    GraphCanvasHost& host;
    FrontPanelSelection& selection;
    ImVec2 innerOrigin;                                   // screen position of canvas (0, 0)
    const std::map<std::string, CanvasRect>& itemRects;   // this frame's screen rectangles, by id
    std::uint32_t accent = 0;
    bool editable = false;                                // Layout mode; nothing happens otherwise
};

// After one item was drawn: the press on it, then its outline (and its handles when selected).
void moveOrResizeFrontPanelItems (const FrontPanelLayoutFrame& frame, const Serialization::FrontPanelItem& item,
                                  const CanvasRect& screenRect, ImDrawList* drawList);

// Once per frame, after the items: follows the held pointer, or ends the drag on release.
void updateFrontPanelItemDrag (const FrontPanelLayoutFrame& frame);

// Ends an open drag now, recording its undo step when the panel changed since the press.
void finishFrontPanelItemDrag (GraphCanvasHost& host, FrontPanelSelection& selection);

// Ends an open drag and hands its step over unrecorded, for a caller that records it once it has
// let go of the model lock (the window closing); nothing when no drag is open.
[[nodiscard]] std::optional<FrontPanelOpenStep> takeFrontPanelItemDragStep (FrontPanelSelection& selection);

// The item's smallest size in the shown graph (a control of a tempo selector needs more room).
[[nodiscard]] FrontPanelMinimumSize frontPanelItemMinimumIn (GraphCanvasHost& host, const Serialization::FrontPanelItem& item);

} // namespace Quorvane::Nimbrel::UI
