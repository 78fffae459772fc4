#include "ui/canvas/CanvasRequestRunners.h"

#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/graph_view/ModuleContextGraphAction.h"
#include "ui/graph_view/VariableGroupGraphAction.h"

namespace Quorvane::Nimbrel::UI
{

std::optional<VariableGroupEdit> toVariableGroupEdit (const StructuralMutation& mutation)
{
    VariableGroupEdit edit;
    switch (mutation.kind)
    {
        case static_cast<std::int32_t> (StructuralMutationKind::insertEntry): edit.kind = VariableGroupEdit::Kind::insertAt; break;
        case static_cast<std::int32_t> (StructuralMutationKind::removeEntry): edit.kind = VariableGroupEdit::Kind::removeAt; break;
        case static_cast<std::int32_t> (StructuralMutationKind::setGroupCount): edit.kind = VariableGroupEdit::Kind::resizeTo; break;
        default: return std::nullopt;
    }
    edit.groupName = mutation.key;
    edit.argument = mutation.value;
    return edit;
}

namespace
{
    using StructuralStep = std::vector<GraphEdits::VariableGroupEditsGraphAction::NodeEdit>;

    // Adds the edit one mutation asks of its node to the step being built; nothing when the view
    // shows no component with a module for the node or the kind is none of the three. The caller
    // holds the view's model lock; the step's edits are applied together when it is submitted.
    void applyStructuralMutation (GraphCanvasHost& view, const StructuralMutation& mutation, StructuralStep& step)
    {
        const auto* node = view.findNodeComponent (mutation.node);
        auto edit = toVariableGroupEdit (mutation);
        if (node != nullptr && node->getProcessor() != nullptr && edit.has_value())
            step.push_back ({ mutation.node, std::move (*edit) });
    }
} // namespace

void applyStructuralMutations (GraphCanvasHost& view, const std::vector<StructuralMutation>& mutations)
{
    StructuralStep edits;
    {
        const juce::ScopedLock lock (view.getModelLock());
        for (const auto& mutation : mutations)
            applyStructuralMutation (view, mutation, edits);
    }

    // Applied in order under the model lock with one re-layout after them, as one step that the
    // compiler and the host's dirty flag hear of (see VariableGroupEditsGraphAction).
    if (! edits.empty())
        view.submitGraphEditAction (std::make_unique<GraphEdits::VariableGroupEditsGraphAction> (std::move (edits)));
}

std::optional<Loomwork::Uuid> createRequestedModule (GraphCanvasHost& view, CanvasGraphState& state,
                                                     const PendingModuleCreate& request)
{
    std::optional<Loomwork::Uuid> created;

    if (request.sourceKind == PendingModuleCreate::fromSavedRecord)
    {
        if (! request.record.has_value())
            return std::nullopt;
        created = view.createModuleFromSavedRecord (*request.record, request.graphPosition);
    }
    else if (request.sourceKind == PendingModuleCreate::byTypeName)
    {
        auto* graph = view.getGraph();
        auto processor = graph != nullptr ? Processors::createProcessor (request.typeName, graph) : nullptr;
        if (processor == nullptr)
            return std::nullopt;
        Loomwork::initialiseNewNode (*processor);
        created = processor->id;
        view.addNodeUndoable (std::move (processor), request.graphPosition);
    }

    if (! created.has_value())
        return std::nullopt;

    bool selectionChanged = false;
    {
        const juce::ScopedLock lock (view.getModelLock());
        // A module the view's owner refused to add leaves the selection alone.
        auto* createdNode = view.findNodeComponent (*created);
        if (createdNode == nullptr)
            return std::nullopt;

        for (auto* node : view.getSelectedNodeComponents())
            selectionChanged = view.setNodeComponentSelected (node, false) || selectionChanged;
        for (auto* edge : view.getSelectedEdgeComponents())
            selectionChanged = view.setEdgeComponentSelected (edge, false) || selectionChanged;

        selectionChanged = view.setNodeComponentSelected (createdNode, true) || selectionChanged;
        state.inspectedNode = createdNode;
    }
    view.applyZoomToNodeComponents();
    if (selectionChanged)
        view.notifySelectionChanged();
    return created;
}

void runModuleContextCommand (GraphCanvasHost& view, const PendingModuleContextAction& request)
{
    const auto module = view.findShownModule (request.node);
    if (module == nullptr)
        return;

    auto command = module->createContextMenuCommand (request.commandId, request.query);
    if (! command.has_value() || ! command->perform)
        return;

    if (command->undo)
    {
        view.submitGraphEditAction (std::make_unique<GraphEdits::ModuleContextGraphEditAction> (
            request.node, request.commandId, std::move (*command)));
        return;
    }

    // A one-shot action, outside the undo history.
    bool changed = false;
    {
        const juce::ScopedLock lock (view.getModelLock());
        changed = command->perform (*module);
    }
    if (! changed)
        return;

    if (command->stateChangeKind != GraphEditStateChange::HiddenParameter)
        view.applyZoomToNodeComponents();
    view.notifyGraphStateChange (makeNodeStateChange (command->stateChangeKind, request.node));
    view.repaintGraphView();
}

CanvasRequestHandlers makeCanvasRequestHandlers (GraphCanvasHost& view, CanvasGraphState& state)
{
    CanvasRequestHandlers handlers;
    handlers.applyStructuralMutations = [&view] (std::vector<StructuralMutation> mutations)
    {
        applyStructuralMutations (view, mutations);
    };
    handlers.createModule = [&view, &state] (PendingModuleCreate request) { createRequestedModule (view, state, request); };
    handlers.performGraphContextAction = [&view] (PendingGraphContextAction request)
    {
        view.performGraphAction (request.commandId);
    };
    handlers.runModuleContextAction = [&view] (PendingModuleContextAction request) { runModuleContextCommand (view, request); };
    // The dock is shown through the view's dock flag; the dock's own state (search, create position)
    // is set by its opener, which replaces this one.
    handlers.openModuleDock = [&view] (PendingModuleDockOpen) { view.setModuleDockVisible (true); };
    return handlers;
}

} // namespace Quorvane::Nimbrel::UI
