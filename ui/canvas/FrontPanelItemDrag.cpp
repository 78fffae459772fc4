/*
 * Turns presses and pointer movement on the front panel into moves and resizes of its items. A
 * press records the gesture in the selection: a snapshot of the panel, the press point and the
 * starting rectangles. While the button is held, each update works from those starting values plus
 * the whole pointer distance, so snapping errors do not add up from frame to frame. The release,
 * or a later press that finds an old drag still open, clears the record and hands the snapshot on
 * as the "before" side of one undo step.
 */
#include "ui/canvas/FrontPanelItemDrag.h"

#include "documents/FrontPanelEditing.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelItemTargets.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr float outlineRounding = 10.0f;
    constexpr float fallbackGrid = 10.0f;

    ImU32 outlineColour (std::uint32_t argb, float alpha) noexcept
    {
        // Adding 0.5 before the cast rounds to the nearest step instead of cutting off: 0.98 gives
        // 249.9 + 0.5, so 250, and 0.58 gives 148. The alpha byte already in argb is dropped.
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return argbToImU32 ((argb & 0x00ffffffu) | (a << 24), 1.0f);
    }

    // Only the origin is subtracted and the size is kept, so canvas and screen share one scale: x
    // 350 on screen with the origin at 100 becomes 250.
    CanvasRect toCanvas (const CanvasRect& screen, ImVec2 origin) noexcept
    {
        return { screen.x - origin.x, screen.y - origin.y, screen.width, screen.height };
    }

    CanvasRect storedRect (const ser::FrontPanelItem& item) noexcept { return { item.x, item.y, item.w, item.h }; }

    // Null when no item has the id. The result points into state.items, so it must not be kept
    // across a change to that list.
    ser::FrontPanelItem* findItem (ser::FrontPanelState& state, const std::string& id)
    {
        const auto found = std::find_if (state.items.begin(), state.items.end(),
                                         [&] (const auto& item) { return item.id.toStdString() == id; });
        return found != state.items.end() ? &*found : nullptr;
    }

    // A press that hit no handle is on the item's body, which means a move.
    int dragModeFor (FrontPanelHandle handle) noexcept
    {
        switch (handle)
        {
            case FrontPanelHandle::topLeft:     return FrontPanelSelection::resizeTopLeft;
            case FrontPanelHandle::topRight:    return FrontPanelSelection::resizeTopRight;
            case FrontPanelHandle::bottomLeft:  return FrontPanelSelection::resizeBottomLeft;
            case FrontPanelHandle::bottomRight: return FrontPanelSelection::resizeBottomRight;
            case FrontPanelHandle::none:        break;
        }
        return FrontPanelSelection::move;
    }

    // An empty dragItemId is what marks the gesture as closed. The pressed rectangle, point and
    // frame number may stay behind, since the next press that opens a drag writes them again.
    void forgetDrag (FrontPanelSelection& selection)
    {
        selection.dragItemId.clear();
        selection.dragMode = FrontPanelSelection::noDrag;
        selection.dragStartRects.clear();
        selection.dragStartState.reset();
    }

    // Runs for each drawn item, so overlapping items can both accept one click. The later one then
    // replaces the drag record of the earlier one, because the same frame number keeps that record
    // from being finished as an old drag.
    void pressItem (const FrontPanelLayoutFrame& frame, const ser::FrontPanelItem& item, const CanvasRect& rect)
    {
        auto& io = ImGui::GetIO();
        if (! ImGui::IsWindowHovered (ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) || ! ImGui::IsMouseClicked (ImGuiMouseButton_Left))
            return;

        auto& selection = frame.selection;
        const auto id = item.id.toStdString();
        const auto p = io.MousePos;
        const bool selected = selection.isSelected (id);
        // Handles answer only on an item that was selected before this press. They reach past the
        // item's edges, so a hit on one counts even when the pointer is outside the rectangle.
        const auto handle = selected ? frontPanelHandleAt (rect, p) : FrontPanelHandle::none;
        const bool inside = frontPanelRectContains (rect, p);
        if (handle == FrontPanelHandle::none && ! inside)
            return;

        // A drag of an earlier frame that never saw its release is ended with its record first,
        // never overwritten.
        const int frameCount = ImGui::GetFrameCount();
        if (! selection.dragItemId.empty() && selection.dragPressFrame != frameCount)
            finishFrontPanelItemDrag (frame.host, selection);

        // Ctrl and Shift toggle only on the body; on a handle they are ignored and the resize
        // starts as usual.
        const bool toggle = handle == FrontPanelHandle::none && (io.KeyCtrl || io.KeyShift);
        if (toggle)
        {
            selection.toggle (id);
            // This is the state from before the toggle, so true means the item has just been
            // deselected.
            if (selected)
            {
                forgetDrag (selection);   // deselected: no drag
                return;
            }
        }
        else if (selected)
        {
            // The rest of the selection is kept, so pressing one of several selected items can
            // drag them all.
            selection.primaryId = id;
        }
        else
        {
            selection.selectFrontPanelItem (id, true);
        }

        // The copy is taken before anything moves, as it becomes the state that undo returns to.
        auto* state = frame.host.getFrontPanel();
        if (state != nullptr)
            selection.dragStartState = *state;
        else
            selection.dragStartState.reset();
        selection.dragItemId = id;
        // Kept in canvas coordinates. An automatically placed item starts from where it is drawn,
        // as its stored rectangle may not match.
        selection.dragPressedRect = item.manualPosition ? storedRect (item) : toCanvas (rect, frame.innerOrigin);
        selection.dragPressPoint = p;
        selection.dragPressFrame = frameCount;
        selection.dragStartRects.clear();

        // The press on a locked item still selects it and stays open until release, but noDrag
        // makes the update move nothing and the release yield no undo step.
        if (item.locked)
        {
            selection.dragMode = FrontPanelSelection::noDrag;
            return;
        }

        selection.dragMode = dragModeFor (handle);
        if (state == nullptr)
            return;

        // Collects where each selected item of the active page starts. An automatically placed
        // item without a rectangle this frame is left out and so does not follow a group drag.
        // Locked items are recorded too, but dragFrontPanelItems passes over them.
        for (const auto& other : state->items)
        {
            const auto otherId = other.id.toStdString();
            if (other.pageId != state->activePageId || ! selection.isSelected (otherId))
                continue;
            if (other.manualPosition)
                selection.dragStartRects[otherId] = storedRect (other);
            else if (const auto found = frame.itemRects.find (otherId); found != frame.itemRects.end())
                selection.dragStartRects[otherId] = toCanvas (found->second, frame.innerOrigin);
        }
    }

    void drawOutline (const FrontPanelLayoutFrame& frame, const ser::FrontPanelItem& item, const CanvasRect& rect,
                      ImDrawList& drawList)
    {
        if (frame.selection.isSelected (item.id.toStdString()))
        {
            drawList.AddRect (rect.topLeft(), rect.bottomRight(), outlineColour (frame.accent, 0.98f), outlineRounding,
                              ImDrawFlags_RoundCornersAll, 2.8f);
            const auto handleArgb = juce::Colour (frame.accent).brighter (0.35f).getARGB();
            for (auto corner : { FrontPanelHandle::topLeft, FrontPanelHandle::topRight, FrontPanelHandle::bottomLeft,
                                 FrontPanelHandle::bottomRight })
            {
                const auto h = frontPanelHandleRect (rect, corner);
                drawList.AddRectFilled (h.topLeft(), h.bottomRight(), outlineColour (handleArgb, 0.98f), 1.5f);
            }
            return;
        }

        // Members of a formed group show theirs only under the pointer: the group frame outlines them.
        if (item.inGroupFrame && ! frontPanelRectContains (rect, ImGui::GetIO().MousePos))
            return;
        drawList.AddRect (rect.topLeft(), rect.bottomRight(), outlineColour (frame.accent, 0.58f), outlineRounding,
                          ImDrawFlags_RoundCornersAll, 1.6f);
    }
} // namespace

// Only a control can resolve to a tempo selector. Without an active graph the item gets the plain
// minimum for its kind.
FrontPanelMinimumSize frontPanelItemMinimumIn (GraphCanvasHost& host, const ser::FrontPanelItem& item)
{
    bool tempo = false;
    if (item.kind == ser::FrontPanelItemKind::control)
        if (auto* graph = host.getActiveGraph())
            tempo = resolveFrontPanelItemTarget (*graph, item).tempoSelector != nullptr;
    return frontPanelItemMinimumSize (item.kind, tempo);
}

void moveOrResizeFrontPanelItems (const FrontPanelLayoutFrame& frame, const ser::FrontPanelItem& item,
                                  const CanvasRect& screenRect, ImDrawList* drawList)
{
    if (! frame.editable)
        return;

    // The press comes before the outline so that a newly selected item shows its handles in the
    // same frame. A null drawList skips only the outline.
    pressItem (frame, item, screenRect);
    if (drawList != nullptr)
        drawOutline (frame, item, screenRect, *drawList);
}

void updateFrontPanelItemDrag (const FrontPanelLayoutFrame& frame)
{
    auto& selection = frame.selection;
    if (selection.dragItemId.empty())
        return;

    // Tested before the editable and state checks below, so a release ends the gesture even when
    // Layout mode was left or the panel is gone.
    if (! ImGui::IsMouseDown (ImGuiMouseButton_Left))
    {
        finishFrontPanelItemDrag (frame.host, selection);
        return;
    }

    auto* state = frame.host.getFrontPanel();
    if (! frame.editable || state == nullptr || selection.dragMode == FrontPanelSelection::noDrag)
        return;

    auto* pressed = findItem (*state, selection.dragItemId);
    if (pressed == nullptr || pressed->locked || pressed->pageId != state->activePageId)
        return;   // gone or on another page: the release still ends the gesture

    // The distance is measured from the press point, not from the last frame. A click without
    // movement returns here and leaves an automatically placed item automatic.
    const auto p = ImGui::GetIO().MousePos;
    const ImVec2 delta { p.x - selection.dragPressPoint.x, p.y - selection.dragPressPoint.y };
    if (delta.x == 0.0f && delta.y == 0.0f)
        return;

    // The items move in place: a host's save reads them under the document lock.
    auto changing = frame.host.lockDocumentForChange();
    // Pins an automatically placed item where it is drawn. The single-item path below writes only
    // position and size, so manualPosition has to be set here.
    if (! pressed->manualPosition)
    {
        if (const auto found = frame.itemRects.find (selection.dragItemId); found != frame.itemRects.end())
        {
            const auto r = toCanvas (found->second, frame.innerOrigin);
            pressed->x = r.x;
            pressed->y = r.y;
            pressed->w = r.width;
            pressed->h = r.height;
            pressed->manualPosition = true;
        }
    }

    const bool enabled = state->snap.layoutEnabled;
    const auto grid = sanitiseGridSize (state->snap.layoutGridSize, fallbackGrid);
    const auto snap = [enabled, grid] (float v) { return snapToLayoutGrid (enabled, grid, v); };

    bool stored = false;
    // With one starting rectangle or none, only the pressed item is moved, from dragPressedRect.
    if (selection.dragStartRects.size() >= 2)
    {
        FrontPanelGroupDrag drag;
        drag.mode = selection.dragMode;
        drag.delta = delta;
        drag.pressed = selection.dragPressedRect;
        drag.startRects = selection.dragStartRects;
        drag.snap = snap;
        drag.minimumOf = [&] (const ser::FrontPanelItem& item) { return frontPanelItemMinimumIn (frame.host, item); };
        stored = dragFrontPanelItems (*state, drag);
    }
    else
    {
        const auto r = dragSingleFrontPanelRect (selection.dragMode, selection.dragPressedRect, delta,
                                                 frontPanelItemMinimumIn (frame.host, *pressed), snap);
        // Movement inside one grid step stores nothing: with a grid of 10 and a start at x 20,
        // distances of 3 and 4 both snap back to 20, so no change is announced.
        const auto differs = [] (float a, float b) { return std::abs (a - b) > 0.01f; };
        if (differs (r.x, pressed->x) || differs (r.y, pressed->y) || differs (r.width, pressed->w) || differs (r.height, pressed->h))
        {
            pressed->x = r.x;
            pressed->y = r.y;
            pressed->w = r.width;
            pressed->h = r.height;
            stored = true;
        }
    }

    if (stored)
    {
        // The lock is released before the notification, so whatever that sets off does not run
        // while it is held here.
        changing = {};   // empty when no other thread reads the document
        frame.host.notifyDocumentChanged (true);
    }
}

void finishFrontPanelItemDrag (GraphCanvasHost& host, FrontPanelSelection& selection)
{
    if (auto step = takeFrontPanelItemDragStep (selection))
        commitFrontPanelChangeSince (host, step->undoName, std::move (step->before), step->notify);
}

std::optional<FrontPanelOpenStep> takeFrontPanelItemDragStep (FrontPanelSelection& selection)
{
    // Snapshot, mode and count must be read before forgetDrag wipes them. Moving from an optional
    // leaves it engaged, so it is the reset in there that really empties it.
    auto snapshot = std::move (selection.dragStartState);
    const auto mode = selection.dragMode;
    const auto count = selection.dragStartRects.size();
    forgetDrag (selection);

    if (mode == FrontPanelSelection::noDrag || ! snapshot.has_value())
        return std::nullopt;

    // The step is returned even if the pointer never moved, as nothing is compared here. The count
    // picks the wording: a move with two starting rectangles becomes "Move Front Panel Controls".
    return FrontPanelOpenStep { std::move (*snapshot), frontPanelDragUndoName (mode, count), true };
}

} // namespace Quorvane::Nimbrel::UI
