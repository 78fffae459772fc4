/*
 * Runs a module's own context menu command as an undoable step on the graph view. Both directions
 * go through one routine, which looks the module up by id, calls the command's matching callback
 * under the view's model lock, and refreshes the view only when the callback reports a change. If
 * the module can't be found or the callback is empty, the step fails.
 */
#include "ui/graph_view/ModuleContextGraphAction.h"

#include "engine/NodeProcessor.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

GraphEditStateChange makeNodeStateChange (int changeKind, Loomwork::Uuid nodeId)
{
    GraphEditStateChange change;
    change.kind = changeKind;
    if (changeKind == GraphEditStateChange::Parameter || changeKind == GraphEditStateChange::HiddenParameter)
        change.nodeId = juce::String (uuids::to_string (nodeId));
    return change;
}

namespace GraphEdits
{

// The name is built from the label before the command is moved into its member; this relies on
// `name` being declared ahead of `command` in the class.
ModuleContextGraphEditAction::ModuleContextGraphEditAction (Loomwork::Uuid module, std::string commandId,
                                                            Loomwork::NodeContextMenuCommand moduleCommand)
    : nodeId (module),
      name (juce::String::fromUTF8 ((moduleCommand.label.empty() ? commandId : moduleCommand.label).c_str())),
      command (std::move (moduleCommand))
{
}

GraphEditStateChange ModuleContextGraphEditAction::getStateChange() const
{
    return makeNodeStateChange (command.stateChangeKind, nodeId);
}

bool ModuleContextGraphEditAction::perform (GraphViewComponent& view) { return run (view, false); }
bool ModuleContextGraphEditAction::undo (GraphViewComponent& view) { return run (view, true); }

bool ModuleContextGraphEditAction::run (GraphViewComponent& view, bool undoing)
{
    const auto& change = undoing ? command.undo : command.perform;
    const auto module = view.findShownModule (nodeId);
    if (module == nullptr || ! change)
        return false;

    bool changed = false;
    {
        // The canvas's frames read the module under this lock.
        const juce::ScopedLock lock (view.modelLock);
        changed = change (*module);
    }
    // A callback that changed nothing makes the step fail, with no repaint.
    if (! changed)
        return false;

    // A command that changed only parameter values leaves the module's shape alone.
    if (command.stateChangeKind != GraphEditStateChange::HiddenParameter)
        view.applyZoomToNodeComponents();
    view.repaint();
    return true;
}

} // namespace GraphEdits

} // namespace Quorvane::Nimbrel::UI
