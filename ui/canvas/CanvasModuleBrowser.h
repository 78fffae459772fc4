#pragma once

#include "ui/canvas/CanvasDeferredRequests.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/canvas/ModuleList.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace Quorvane::Nimbrel::UI
{

// The module browser: a floating window of the canvas for adding one module at a chosen point of
// the graph. A search field over the module list, the ranked results as two-line rows (grouped
// under their categories while nothing is searched), hover and the arrow keys move one selection,
// a click or Return queues the creation of the selected module at the point the browser was opened
// for and closes it. Drawn in the Edit Graph view only.
//
// Threads: the frame (render thread, model lock held) draws and writes the state; the openers run
// on the message thread under the model lock.

struct CanvasModuleBrowserState
{
    bool open = false;
    bool focusSearch = false;          // next frame: focus the window and its search field
    bool scrollToSelection = false;    // next frame: bring the selected row to the middle
    juce::Point<float> position;       // requested opening point, then the window's place
    juce::Point<float> graphPosition;  // where a chosen module is created
    CanvasRect rect;                   // the window this frame; empty while closed
    juce::Point<float> size;           // remembered size; 0 or not finite: the default
    std::array<char, 128> search {};
    int selection = 0;
    std::optional<juce::Point<float>> lastPointer;   // the pointer at the last frame drawn; none before the first
};

// What moved the selection in one frame: typing (back to the first row), the arrow keys (Down +1,
// Up -1) and the row under the pointer, with whether the pointer moved since the last frame.
struct ModuleBrowserSelectionStep
{
    bool searchChanged = false;
    int arrowStep = 0;
    std::optional<int> hoveredRow;
    bool pointerMoved = false;
};

// The row selected after `step`, over `rowCount` rows (0 with none). A hovered row takes the
// selection only in a frame in which the pointer moved and no key moved it: the browser opens where
// the pointer rests, and the row that happens to lie under it must not take back, frame after
// frame, what was typed or stepped to (Return would add that row instead of the one shown).
[[nodiscard]] int nextModuleBrowserSelection (int selection, int rowCount, const ModuleBrowserSelectionStep& step) noexcept;

// Where the window goes in a graph area: its size (the remembered one held to the limits, else the
// default 420 x 520), the limits themselves (the area less 10 px on each side, the minimum 340 x 280
// within that) and the position (the requested point held so the window stays 10 px inside).
struct ModuleBrowserGeometry
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float minimumWidth = 0.0f, minimumHeight = 0.0f, maximumWidth = 0.0f, maximumHeight = 0.0f;
};
[[nodiscard]] ModuleBrowserGeometry moduleBrowserGeometry (CanvasRect graphArea, juce::Point<float> rememberedSize,
                                                           juce::Point<float> requestedPosition) noexcept;

// Where the browser opens for Shift+Tab: at the pointer when it lies in the graph area, else the
// area's centre (half the canvas without an area).
[[nodiscard]] juce::Point<float> moduleBrowserOpeningPoint (CanvasRect graphArea, juce::Point<float> canvasSize,
                                                            juce::Point<float> pointer) noexcept;

// The catalogue's part of the module list as the view offers it now; the canvas adds the saved
// submodules from its preset model. Asks the view: message thread.
[[nodiscard]] ModuleListSources moduleListSourcesOf (GraphCanvasHost& view);

// The catalogue's registered module types that the view's shown scope does not take. Message
// thread: the view's filter reads the editor's scope stack, which changes there.
[[nodiscard]] std::vector<std::string> refusedCatalogueModuleTypes (GraphCanvasHost& view);

// The part of the module list from `catalog` (the view's), refusing exactly `refusedTypes`: what a
// frame builds its list from, with the copy of refusedCatalogueModuleTypes that the message thread
// made.
[[nodiscard]] ModuleListSources moduleListSourcesRefusing (const Presets::ModuleCatalog& catalog, std::vector<std::string> refusedTypes);

// Message thread, model lock held.
void openModuleBrowser (CanvasModuleBrowserState& state, juce::Point<float> viewPosition, juce::Point<float> graphPosition);
void closeModuleBrowser (CanvasModuleBrowserState& state);

// Queues the creation of the list entry (a catalogue type or a saved submodule record) at `graphPosition`.
void requestModuleListCreation (CanvasDeferredRequests& requests, const ModuleListItem& item, juce::Point<float> graphPosition);

// Render thread, inside the frame. `indexing`: the preset library is still being read. Returns
// false when the browser closed during this frame (a choice, Escape or its close button); the
// caller then runs its own closing (the pointer buttons).
bool drawModuleBrowser (CanvasModuleBrowserState& state, GraphCanvasHost& view, const ModuleListSources& sources,
                        CanvasDeferredRequests& requests, bool indexing);

} // namespace Quorvane::Nimbrel::UI
