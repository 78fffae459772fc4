// What the canvas's pointer gestures need of the view beyond the component view's own gestures:
// taking back the clones of a cancelled Ctrl drag, and the in-place rename as an undo step.

#include "ui/graph_view/GraphViewComponent.h"

#include "engine/NodeProcessor.h"
#include "ui/graph_view/RenameNodeGraphAction.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

void GraphViewComponent::discardCtrlDragClones (std::vector<Loomwork::Uuid> clones, std::vector<Loomwork::Uuid> sourceNodes,
                                                std::vector<Loomwork::Uuid> sourceCables)
{
    const auto listed = [] (const std::vector<Loomwork::Uuid>& ids, Loomwork::Uuid id)
    {
        return std::find (ids.begin(), ids.end(), id) != ids.end();
    };

    bool removed = false;
    {
        const juce::ScopedLock lock (modelLock);
        // A clone's cables go with it.
        for (const auto id : clones)
            removed = removeNodeAndComponent (id) || removed;
        for (const auto& [id, node] : nodeComponents)
            setNodeComponentSelected (node.get(), listed (sourceNodes, id));
        for (const auto& [id, edge] : edgeComponents)
            setEdgeComponentSelected (edge.get(), listed (sourceCables, id));
    }
    setSelectionGroups (sourceNodes.size() > 1, sourceCables.size() > 1);
    if (removed)
        markUiStateDirty();
    finishGraphEdit (true);
}

bool GraphViewComponent::renameNodeUndoable (Loomwork::Uuid nodeId, const juce::String& newName)
{
    const auto module = findShownModule (nodeId);
    if (module == nullptr)
        return false;
    const auto before = module->name;
    if (! canRenameNode (*module, newName))
        return false;

    // Performed at once here, on the message thread.
    submitGraphEditAction (std::make_unique<GraphEdits::RenameNodeGraphAction> (nodeId, before, newName));
    return module->name != before;
}

} // namespace Quorvane::Nimbrel::UI
