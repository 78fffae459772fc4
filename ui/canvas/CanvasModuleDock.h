#pragma once

#include "presets/PresetRecord.h"
#include "ui/canvas/CanvasDeferredRequests.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/canvas/ModuleList.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

struct ImFont;

namespace Quorvane::Nimbrel::UI
{

// The module dock: the strip at the left of the graph area (while the view's dock flag is set)
// that lists every addable module under a search field and a row of category buttons. A row is
// added by dragging it onto the graph (where it is dropped) or by a double click (at the dock's
// creation point, which then moves by 20, 20 so that modules added in a row do not stack). An "i"
// button shows a row's description.
//
// Threads: the frame (render thread, model lock held) draws and writes the state; the openers and
// the drop run on the message thread under the model lock.

struct CanvasModuleDockState
{
    bool focusSearch = false;        // next frame: focus the dock and its search field
    bool searchFocused = false;      // the search field was being edited in the last frame
    bool scrollToSelection = false;
    bool dragActive = false;         // a row is being dragged out of the dock
    bool dragSourceShown = false;    // ImGui's drag source was active in the last frame
    bool dragIsSubmodule = false;
    bool showInfo = false;           // next frame: open the information popup
    juce::Point<float> createPosition;
    CanvasRect rect;                 // the dock this frame; empty while hidden or without room
    std::array<char, 128> search {};
    std::string category;            // empty: "All"
    int selection = 0;
    std::string dragName, dragTypeName;
    std::optional<Presets::PresetRecord> dragRecord;
    std::string infoTitle, infoCategory, infoText;
};

// Whether a list entry is one of the dock's rows (a catalogue module or a saved submodule record):
// the rows it draws and its selection counts.
[[nodiscard]] inline bool isModuleDockRow (const ModuleListItem& item) noexcept
{
    return item.kind == ModuleListItemKind::catalogueModule ? item.entry != nullptr : item.record != nullptr;
}

// How far each module added from the dock moves the next one.
inline constexpr float dockCreateOffset = 20.0f;

// The category buttons after "All": the catalogue's categories that offer a module, in catalogue
// order, then "Saved Submodules" when one is available.
[[nodiscard]] std::vector<std::string> dockCategoryNames (const ModuleListSources& sources);

// The information popup's text for a row.
[[nodiscard]] std::string dockInfoText (const std::string& description);

// Message thread, model lock held. Opening focuses the search, selects the first row and ends any
// drag; `clearSearch` also empties the search and category. The caller then shows the dock through
// the view (outside the model lock).
void openModuleDock (CanvasModuleDockState& state, bool clearSearch, juce::Point<float> graphPosition);
// What hiding the dock forgets: focus, any drag and the information popup (search, category and
// selection survive).
void forgetModuleDockInteraction (CanvasModuleDockState& state);

// The release of a row dragged out of the dock, at `point` (canvas coordinates): inside the graph
// area the module is queued for creation there and the creation point moves 20, 20 beyond it; the
// drag ends wherever it was released. True when a creation was queued. Message thread, model lock held.
bool dropDockModule (CanvasModuleDockState& state, GraphCanvasHost& view, CanvasDeferredRequests& requests, juce::Point<float> point);

// The dock's keys while its search field has the focus (message thread, model lock held): the
// arrows move the selection over the listed rows (it stays 0 with no row) and bring it into view;
// Return queues the selected row's module at the creation point, which then moves by 20, 20 (with
// no row nothing is made); Escape empties the search.
void stepModuleDockSelection (CanvasModuleDockState& state, const ModuleListSources& sources, int step);
void createModuleDockSelection (CanvasModuleDockState& state, const ModuleListSources& sources, CanvasDeferredRequests& requests);
void clearModuleDockSearch (CanvasModuleDockState& state);

// Render thread, inside the frame, Edit Graph view. Returns false when the dock's close button was
// pressed this frame: any drag has ended, and the caller hides the dock through the view on the
// message thread.
bool drawModuleDock (CanvasModuleDockState& state, GraphCanvasHost& view, const ModuleListSources& sources,
                     CanvasDeferredRequests& requests, bool indexing, ImFont* italicFont);

} // namespace Quorvane::Nimbrel::UI
