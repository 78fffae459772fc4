/*
 * Routes menu and key commands between the graph view and the window that owns it. A command goes
 * to the base view first, and what that leaves unhandled goes to a confirmation or to the window's
 * hook. The tick, enabled and name queries run the other way round: the hook answers first and the
 * base view is the fallback. Any hook may be empty, so each is tested before it is called.
 */
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The commands the editor window carries out; the rest belong to the view, whose own answer
    // stands when it could not carry them out (nothing to clone, nothing to undo), so that a key
    // it did not use still reaches the host.
    bool isEditorWindowCommand (GraphViewComponent::GraphAction action) noexcept
    {
        using A = GraphViewComponent::GraphAction;
        switch (action)
        {
            case A::load: case A::save: case A::saveAs: case A::settings: case A::exportDiagnosticBundle:
            case A::about: case A::safetyOutputClamp: case A::panicMuteOutput: case A::disableDsp:
            case A::saveSubmoduleAs: case A::killDspOnTransportStop: case A::showBadges:
                return true;
            default:
                return false;
        }
    }

    GraphViewComponent::GraphAction actionOf (int commandId) noexcept
    {
        return static_cast<GraphViewComponent::GraphAction> (commandId - GraphViewComponent::firstGraphActionId);
    }
} // namespace

GraphEditor::GraphEditor (Loomwork::Graph* graphToShow) : GraphViewComponent (graphToShow) {}

// The body runs before members and base are destroyed, so whatever the hooks captured is released
// while the rest of the view is still whole.
GraphEditor::~GraphEditor()
{
    actionHook = nullptr;
    actionTickedHook = nullptr;
    actionEnabledHook = nullptr;
    actionStatusTextHook = nullptr;
    moduleTypeFilterHook = nullptr;
}

bool GraphEditor::isCommandId (int commandId) noexcept
{
    // The range is half open: the id firstGraphActionId + graphActionCount is already outside it.
    // Callers test this before actionOf, which casts without checking.
    return commandId >= firstGraphActionId && commandId < firstGraphActionId + graphActionCount;
}

void GraphEditor::resized()
{
    GraphViewComponent::resized();
}

void GraphEditor::popupMenu (const juce::MouseEvent& event)
{
    showAddModuleMenu (event.position);
}

bool GraphEditor::performGraphAction (int commandId)
{
    const auto handled = GraphViewComponent::performGraphAction (commandId);
    if (handled || ! isCommandId (commandId))
        return handled;

    const auto action = actionOf (commandId);
    // Opening the dialog already counts as handling the command, even with no hook set; nothing is
    // cleared until the user accepts.
    if (action == GraphAction::clear)
    {
        showClearGraphConfirmation();
        return true;
    }
    if (! actionHook || ! isEditorWindowCommand (action))
        return handled;

    actionHook (action);
    return true;
}

bool GraphEditor::isGraphActionTicked (int commandId)
{
    // Once set, this hook answers for the whole id range, not just for the window's own commands.
    if (isCommandId (commandId) && actionTickedHook)
        return actionTickedHook (actionOf (commandId));
    return GraphViewComponent::isGraphActionTicked (commandId);
}

bool GraphEditor::isGraphActionEnabled (int commandId)
{
    if (isCommandId (commandId) && actionEnabledHook)
        return actionEnabledHook (actionOf (commandId));
    return GraphViewComponent::isGraphActionEnabled (commandId);
}

juce::String GraphEditor::getGraphActionName (int commandId)
{
    // An empty text from the hook means it has no name to give, and the base view's name is used.
    if (isCommandId (commandId) && actionStatusTextHook)
        if (auto text = actionStatusTextHook (actionOf (commandId)); text.isNotEmpty())
            return text;
    return GraphViewComponent::getGraphActionName (commandId);
}

bool GraphEditor::acceptsModuleType (const std::string& typeName)
{
    return moduleTypeFilterHook ? moduleTypeFilterHook (typeName) : true;
}

void GraphEditor::showClearGraphConfirmation()
{
    GraphDialogModel model;
    model.title = "Clear Graph";
    model.message = "Are you sure? This will remove all modules and connections.";
    model.acceptText = "Yes";
    model.cancelText = "No";
    model.showCancel = true;
    model.width = 390;
    model.height = 150;

    // The answer comes after this method has returned, when the view may be gone. SafePointer then
    // reads as null and the cast below yields null too, so the answer is dropped.
    juce::Component::SafePointer<GraphViewComponent> safeView (this);
    showGraphDialog (std::move (model), [safeView] (bool accepted, const GraphDialogModel&)
    {
        if (! accepted)
            return;
        if (auto* editor = dynamic_cast<GraphEditor*> (safeView.getComponent()); editor != nullptr && editor->actionHook)
            editor->actionHook (GraphAction::clear);
    });
}

} // namespace Quorvane::Nimbrel::UI
