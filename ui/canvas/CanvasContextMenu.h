#pragma once

#include "engine/NodeContextMenu.h"
#include "ui/canvas/CanvasDeferredRequests.h"
#include "ui/canvas/GraphCanvasHost.h"

#include <imgui.h>
#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The canvas's one context popup, "NimbrelContextMenu", showing one of three menus: the canvas menu
// (a right click on empty graph space or a cable: "Add Module...", undo, redo), the node menu (a
// right click on a module: "Show in front panel", the module's own commands, "Clone", "Delete") and
// the front-panel control menu ("Show source in graph view"). What a menu shows is taken when it
// opens and not refreshed while it is open. Choosing an entry only records a request, carried out
// on the message thread after the frame.
//
// Threads: the openers run on the message thread and write the state under the view's model lock;
// the frame, which holds that lock, draws from it.

enum class CanvasContextMenuKind : int
{
    none = 0,
    canvas = 1,
    node = 2,
    frontPanelControl = 3
};

struct CanvasContextMenuState
{
    CanvasContextMenuKind kind = CanvasContextMenuKind::none;
    bool openRequested = false;
    juce::Point<float> viewPosition, graphPosition;
    Loomwork::Uuid nodeId;
    juce::String itemKey;                                   // front-panel control menu
    Loomwork::NodeContextMenuQuery query;                   // node menu
    std::vector<Loomwork::NodeContextMenuEntry> items;      // the module's own entries, filtered
    bool frontPanelAvailable = false;
    std::vector<FrontPanelMenuEntry> frontPanelEntries;
    juce::String undoLabel, redoLabel;
    bool undoEnabled = false, redoEnabled = false, cloneEnabled = false, deleteEnabled = false;
};

// The graph commands the menus ask the view for (100 + its GraphAction).
inline constexpr int contextMenuUndoCommand = 123;
inline constexpr int contextMenuRedoCommand = 124;
inline constexpr int contextMenuCloneCommand = 125;
inline constexpr int contextMenuDeleteCommand = 126;

// The text colour of a destructive command: (0.95, 0.38, 0.34).
inline constexpr ImU32 contextMenuDestructiveText = IM_COL32 (242, 97, 87, 255);

//==============================================================================
// Openers: fill `state` for the menu to open on the next frame. Message thread; the caller holds
// the view's model lock.
void openCanvasContextMenu (CanvasContextMenuState& state, GraphCanvasHost& view, juce::Point<float> viewPosition);
// A node without a module still gets "Clone" and "Delete". The module's entries are those it
// offers in the view's current mode (none in the preset browser, whose mode has no bit).
void openNodeContextMenu (CanvasContextMenuState& state, GraphCanvasHost& view, const NodeComponent* node,
                          juce::Point<float> viewPosition);
void openFrontPanelControlMenu (CanvasContextMenuState& state, juce::Point<float> viewPosition, const juce::String& itemKey);

// What a node menu lists, top to bottom, as the frame draws it.
struct NodeMenuLayout
{
    bool frontPanelSubmenu = false;   // "Show in front panel", with its pages
    std::vector<const Loomwork::NodeContextMenuEntry*> generalEntries;   // at the top level
    std::vector<const Loomwork::NodeContextMenuEntry*> actionEntries;    // in the "Actions" submenu
    bool separatorBeforeCloneAndDelete = false;
};
[[nodiscard]] NodeMenuLayout layoutNodeMenu (const CanvasContextMenuState& state);

//==============================================================================
// Render thread, once per frame in every view mode, inside the canvas's root window.
void drawCanvasContextMenu (CanvasContextMenuState& state, GraphCanvasHost& view, CanvasDeferredRequests& requests);

} // namespace Quorvane::Nimbrel::UI
