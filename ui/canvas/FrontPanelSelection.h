#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI
{

// The front-panel editor's transient state that is not part of the patch: which items are
// selected, which one the inspector shows, the drag in progress, and which item or page each edit
// buffer was last loaded from (an empty id forces a reload).
struct FrontPanelSelection
{
    enum DragMode : int
    {
        noDrag = 0,
        move = 1,
        resizeTopLeft = 2,
        resizeTopRight = 3,
        resizeBottomLeft = 4,
        resizeBottomRight = 5
    };

    std::string primaryId;                    // the item the inspector shows; normally selected too
    std::unordered_set<std::string> selectedIds;
    std::string dragItemId;
    int dragMode = noDrag;
    std::optional<Serialization::FrontPanelState> dragStartState;   // the gesture's "before"
    std::map<std::string, CanvasRect> dragStartRects;               // canvas coordinates
    CanvasRect dragPressedRect;                                     // the pressed item's, canvas coordinates
    ImVec2 dragPressPoint;                                          // screen coordinates
    int dragPressFrame = -1;                                        // the frame the drag began in
    std::string nameBufferItemId;
    std::string pageNameBufferPageId;
    std::string widgetTextBufferItemId;
    bool marqueeActive = false;

    // Nothing selected, no drag, no marquee; the name field reloads.
    void clearFrontPanelSelection();

    [[nodiscard]] bool isSelected (const std::string& id) const;

    // The selected items of the state's active page (the primary id alone does not count).
    [[nodiscard]] std::size_t countOnActivePage (const Serialization::FrontPanelState* state) const;

    // Adds `id` and makes it primary; `exclusive` drops the others first. An empty id with
    // `exclusive` clears the selection; without it, does nothing.
    void selectFrontPanelItem (const std::string& id, bool exclusive);

    // Adds or removes `id`. Removing the primary item hands that role to another selected item,
    // or to none.
    void toggle (const std::string& id);

    // After the whole state was replaced (an undo, say): every edit buffer reloads, the drag ends,
    // and only ids of items that still exist stay selected.
    void refreshAfterStateChange (const Serialization::FrontPanelState* state);
};

} // namespace Quorvane::Nimbrel::UI
