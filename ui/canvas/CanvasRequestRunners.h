#pragma once

// The message-thread side of the canvas's deferred requests: what each one does to the graph view
// once it arrives. Message thread only.

#include "ui/canvas/CanvasDeferredRequests.h"

#include <optional>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
struct CanvasGraphState;
struct VariableGroupEdit;

// The handlers a canvas installs on its requests: each runs its request through `view`; `state` is
// the canvas's graph state (a created module becomes its inspected node). Both outlive the handlers.
[[nodiscard]] CanvasRequestHandlers makeCanvasRequestHandlers (GraphCanvasHost& view, CanvasGraphState& state);

// The variable-group edit a mutation asks for; none for a kind outside the three.
[[nodiscard]] std::optional<VariableGroupEdit> toVariableGroupEdit (const StructuralMutation& mutation);

// The mutations of one frame, in order, as one undoable step; mutations of nodes without a component
// in the view, or of an unknown kind, are left out, and nothing is submitted when none is left or
// none changes anything.
void applyStructuralMutations (GraphCanvasHost& view, const std::vector<StructuralMutation>& mutations);

// Makes the module (by registry type name, or from a saved submodule record through the view's
// owner) as one undoable step; then it is the only selected node and the inspected one. Returns the
// new module's identity, or none when nothing was made; a module the view shows no component of
// (its owner refused the edit) leaves the selection alone.
std::optional<Loomwork::Uuid> createRequestedModule (GraphCanvasHost& view, CanvasGraphState& state,
                                                     const PendingModuleCreate& request);

// A module's own context-menu command: with an undo, one undoable step named by its label (the
// command id when it has none); without, run once outside the undo history, and the view's owner
// is told what it changed. Nothing when the module is gone or no longer offers the command.
void runModuleContextCommand (GraphCanvasHost& view, const PendingModuleContextAction& request);

} // namespace Quorvane::Nimbrel::UI
