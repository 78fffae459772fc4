#pragma once

#include "engine/GraphTypes.h"
#include "ui/canvas/CanvasHelpers.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The arithmetic and the outcomes of the canvas's gestures (node drag, lasso, cable drag, the
// ends of a gesture) and of the in-place rename, as plain values, so that they are tested without
// a graph view. Pure; message thread by use.

//==============================================================================
// Node drag.

// The grid a node drag snaps to: the patch's graph grid, 20 when it is not finite or not above 0,
// held to 2 .. 256.
[[nodiscard]] float nodeDragGridSize (float graphGridSize) noexcept;

struct NodeDragSnap
{
    bool enabled = false;          // the patch's graph snapping is on
    float gridSize = 20.0f;        // as the patch holds it (sanitised here)
    ImVec2 firstStart;             // graph position of the first dragged node at the press
};

// The graph-unit movement of every dragged node: the pointer's movement divided by the zoom (never
// by less than 0.0001). With snapping, the first node lands on the grid (nearest line, halves away
// from zero) and the others keep their places relative to it.
[[nodiscard]] ImVec2 nodeDragDelta (ImVec2 pointer, ImVec2 dragStart, float zoom, const NodeDragSnap& snap) noexcept;

// What ends a node drag.
struct NodeDragEnd
{
    bool submitMoves = false;           // one "Move Node(s)" step for the moved nodes
    bool commitClones = false;          // one step recording the clones a Ctrl drag made
    bool restoreStartPositions = false; // the dragged nodes go back where they were
    bool removeClones = false;          // the clones of a cancelled Ctrl drag are taken out again
};
// A cancelled drag leaves the graph as it was before the press: without duplication the nodes go
// back, after one the clones (which no undo step records) are removed; the nodes they were copied
// from never moved.
[[nodiscard]] NodeDragEnd decideNodeDragEnd (bool commit, bool duplicated) noexcept;

// Moves shorter than this (graph units, on either axis) are no move.
inline constexpr float smallestNodeMove = 0.001f;

struct NodeDragEntry
{
    std::optional<Loomwork::Uuid> nodeId;   // none for a component that lost its node
    ImVec2 start, current;
};
struct NodeMoveRecord
{
    Loomwork::Uuid nodeId;
    ImVec2 before, after;
};
// The moves a committed drag records: one per entry that still has its node and moved.
[[nodiscard]] std::vector<NodeMoveRecord> nodeDragMoves (const std::vector<NodeDragEntry>& entries);

//==============================================================================
// Lasso.
inline constexpr float lassoStartThreshold = 3.0f;   // px from the press before it selects

struct LassoState
{
    ImVec2 start, end;
    bool additive = false;
    bool moved = false;
};

// The lasso after the pointer reached `pointer`: it starts selecting once the pointer is 3 px or
// more from the press, and stays started.
[[nodiscard]] LassoState updateLassoState (LassoState lasso, ImVec2 pointer) noexcept;
// The rectangle the two points span.
[[nodiscard]] CanvasRect lassoRect (ImVec2 a, ImVec2 b) noexcept;

struct LassoSelection
{
    std::vector<bool> nodesSelected;   // per node frame given
    bool deselectCables = false;
};
// The selection a started lasso makes: a node is selected when its frame overlaps the rectangle
// (both with area, touching edges not counted); in additive mode a node already selected stays so.
// Nothing when the lasso has not started.
[[nodiscard]] std::optional<LassoSelection> lassoSelection (const LassoState& lasso, const std::vector<CanvasRect>& nodeFrames,
                                                            const std::vector<bool>& nodesSelectedBefore);
// A committed lasso that never started and is not additive was a click on empty space: it clears
// the selection.
[[nodiscard]] bool lassoClearsSelection (const LassoState& lasso, bool commit) noexcept;

//==============================================================================
// Cable drag.

// Where a press on a pin drags from: the pin itself, or with Shift the other end of the one cable at
// the pin, lifted off for re-routing (no drag when there is none).
enum class CableDragStart
{
    fromPin,
    reroute
};
[[nodiscard]] CableDragStart decideCableDragStart (bool shift) noexcept;

struct CableDropInput
{
    bool commit = false;
    bool rerouteHandled = false;   // the view resolved a re-routed cable itself
    bool hasSource = false, hasDrop = false;
    bool canConnect = false;       // the view accepts the two pins
    bool sourceIsInput = false, dropIsInput = false;
};
enum class CableDrop
{
    nothing,
    connectSourceToDrop,   // the source is the output
    connectDropToSource    // the drop is the output
};
// A cable connects only when committed over a pin the view accepts on the other side; a drop over
// nothing, over the same side or over a refused pin, and every cancel, makes nothing.
[[nodiscard]] CableDrop decideCableDrop (const CableDropInput& in) noexcept;

//==============================================================================
// Host editor resize.

// Where the pointer holds the node: from the pointer to the bottom-right corner of the node body.
[[nodiscard]] ImVec2 editorResizeGrabOffset (CanvasRect nodeBody, ImVec2 pointer) noexcept;

struct EditorSize
{
    int width = 0, height = 0;
    friend bool operator== (const EditorSize&, const EditorSize&) = default;
};
// The editor size the pointer asks for: the current size plus how far the held corner moved, in
// unzoomed units (the zoom taken as at least 0.001), to the nearest whole unit. The host node holds
// it to its editor's limits.
[[nodiscard]] EditorSize resizedEditorSize (CanvasRect nodeBody, ImVec2 pointer, ImVec2 grabOffset, float zoom,
                                            EditorSize current) noexcept;

//==============================================================================
// The end of whatever gesture is under way.
enum class PointerInteractionEnd
{
    release,    // the button was released
    cancel,     // a new press, focus loss, a menu or a dialog
    complete    // the release was lost: the timer ends it
};
struct GestureOutcome
{
    bool resizeCommits = false;
    bool nodeDragCommits = false;
    bool lassoCommits = false;
    bool cableConnects = false;    // a lost release never connects a cable
};
[[nodiscard]] GestureOutcome gestureOutcome (PointerInteractionEnd end) noexcept;

//==============================================================================
// In-place rename.

// The field's buffer holds at most 127 bytes of text and a terminating zero.
inline constexpr std::size_t renameBufferBytes = 128;
// The name the field opens with, cut at a code-point boundary to fit the buffer.
[[nodiscard]] std::string renameFieldText (const std::string& name);

inline constexpr const char* moduleNameUsedTitle = "Module name already used";

struct RenameOutcome
{
    enum class Kind
    {
        nothing,      // cancelled, no module, empty or unchanged name: closed silently
        renamed,
        nameTaken     // a dialog titled "Module name already used" with `message`
    } kind = Kind::nothing;
    std::string message;   // the cleaned name that was refused
};
// How a finished rename ends: `renameAccepted` is the view's answer to the typed text (asked only
// when committing a module that exists).
[[nodiscard]] RenameOutcome decideRenameOutcome (bool commit, bool hasModule, bool renameAccepted,
                                                 const std::string& typedText, const std::string& oldName);

} // namespace Quorvane::Nimbrel::UI
