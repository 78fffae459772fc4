/*
 * Makes clones undoable by keeping a deletion of them. Once the clones exist, they are made the
 * whole selection and that selection is captured as a DeleteSelectionGraphAction; from then on
 * undo performs the deletion and redo undoes it. The two actions differ in their first perform:
 * one clones the selection itself, the other finds the clones in place and needs captureClones to
 * have run before it. Until a deletion is held, undo returns false.
 */
#include "ui/graph_view/CloneGraphActions.h"

#include "ui/graph_view/GraphViewComponent.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

namespace
{
    // Selects exactly the clones and the cables among them, as one group.
    void selectOnlyClones (GraphViewComponent& view, const IdentitySet& clones)
    {
        int selectedCables = 0;
        {
            // The lock covers only the walk over the components; the group flags and the
            // notification follow after it is released.
            const juce::ScopedLock lock (view.modelLock);
            for (const auto& [id, node] : view.getNodeComponents())
                view.setNodeComponentSelected (node.get(), clones.contains (id));
            for (const auto& [id, edge] : view.getEdgeComponents())
            {
                // A cable with one end on a clone and the other on an uncloned module stays
                // unselected, yet the later capture still records it, because it touches a clone.
                const bool inside = clones.contains (edge->getEdge().fromNode) && clones.contains (edge->getEdge().toNode);
                view.setEdgeComponentSelected (edge.get(), inside);
                selectedCables += inside ? 1 : 0;
            }
        }
        view.setSelectionGroups (clones.size() > 1, selectedCables > 1);
        view.notifySelectionChanged();
    }

    // The deletion of what is selected now (the clones and their cables), or null when that is nothing.
    std::unique_ptr<DeleteSelectionGraphAction> captureCloneDeletion (GraphViewComponent& view)
    {
        // The capture reads the view's current selection, so selectOnlyClones must run first;
        // otherwise other selected modules would be deleted by the undo.
        auto deletion = DeleteSelectionGraphAction::capture (view);
        return deletion->isEmpty() ? nullptr : std::move (deletion);
    }

    // Undo of both clone edits: the clones go and the selection returns to their sources.
    bool removeClonesAndReselectSources (GraphViewComponent& view, DeleteSelectionGraphAction* deletion,
                                         const IdentitySet& sourceNodes, const IdentitySet& sourceCables)
    {
        // The deletion runs before the sources are selected, because it clears the view's group
        // flags and would undo that part of the work.
        if (deletion == nullptr || ! deletion->perform (view))
            return false;
        {
            const juce::ScopedLock lock (view.modelLock);
            // Sources are matched by identity among the components present now, so one that has
            // gone since is simply passed over.
            for (const auto& [id, node] : view.getNodeComponents())
                view.setNodeComponentSelected (node.get(), sourceNodes.contains (id));
            for (const auto& [id, edge] : view.getEdgeComponents())
                view.setEdgeComponentSelected (edge.get(), sourceCables.contains (id));
        }
        view.setSelectionGroups (sourceNodes.size() > 1, sourceCables.size() > 1);
        view.notifySelectionChanged();
        view.notifyCanvasChanged();
        return true;
    }

    // Redo of both clone edits: the deletion's undo brings back the very same clones, selected.
    bool restoreClones (GraphViewComponent& view, DeleteSelectionGraphAction& deletion)
    {
        if (! deletion.undo (view))
            return false;
        const auto& nodes = deletion.getNodeRecords();
        const auto& cables = deletion.getEdgeRecords();
        // The deletion's undo sets its flags from one selected item on, while a group here needs
        // two: a single clone without cables gives false, false.
        view.setSelectionGroups (nodes.size() > 1, cables.size() > 1);
        return true;
    }

    int cloneEditSize (const DeleteSelectionGraphAction* deletion, std::size_t otherwise)
    {
        // Three clones with two cables count as 5. Before a deletion exists the caller's own count
        // stands in, and the result is at least 1.
        if (deletion != nullptr)
            return std::max (1, static_cast<int> (deletion->getNodeRecords().size() + deletion->getEdgeRecords().size()));
        return std::max (1, static_cast<int> (otherwise));
    }
} // namespace

//==============================================================================
CloneSelectionGraphAction::CloneSelectionGraphAction (juce::Point<float> cloneOffset, IdentitySet nodes, IdentitySet cables)
    : offset (cloneOffset), sourceNodes (std::move (nodes)), sourceCables (std::move (cables))
{
}

bool CloneSelectionGraphAction::perform (GraphViewComponent& view)
{
    // A held deletion means the clones were made once already. Cloning again would give new
    // identities that later steps of the history do not know.
    if (deletion == nullptr)
        return cloneFirstTime (view);
    return restoreClones (view, *deletion);
}

bool CloneSelectionGraphAction::cloneFirstTime (GraphViewComponent& view)
{
    const auto clones = view.cloneSelectedNodes (offset);
    IdentitySet cloneIds;
    // Pairs without a clone, or whose clone has no processor, are left out; if none remains the
    // edit fails and keeps no deletion.
    for (const auto& [source, clone] : clones)
        if (clone != nullptr && clone->getProcessor() != nullptr)
            cloneIds.insert (clone->getNodeId());
    if (cloneIds.empty())
        return false;

    selectOnlyClones (view, cloneIds);
    deletion = captureCloneDeletion (view);
    return deletion != nullptr;
}

bool CloneSelectionGraphAction::undo (GraphViewComponent& view)
{
    return removeClonesAndReselectSources (view, deletion.get(), sourceNodes, sourceCables);
}

int CloneSelectionGraphAction::getSizeInUnits() const
{
    return cloneEditSize (deletion.get(), sourceNodes.size());
}

//==============================================================================
ExistingCtrlDragCloneGraphAction::ExistingCtrlDragCloneGraphAction (IdentitySet nodes, IdentitySet cables)
    : sourceNodes (std::move (nodes)), sourceCables (std::move (cables))
{
}

bool ExistingCtrlDragCloneGraphAction::captureClones (GraphViewComponent& view)
{
    IdentitySet cloneIds;
    // The identities are copied out first, since selectOnlyClones rewrites the selection they are
    // read from.
    for (auto* node : view.getSelectedNodeComponents())
        cloneIds.insert (node->getNodeId());
    cloneCount = cloneIds.size();
    // An earlier deletion is dropped before the early return, so an empty selection leaves nothing
    // that undo could perform.
    deletion.reset();
    if (cloneIds.empty())
        return false;

    selectOnlyClones (view, cloneIds);
    deletion = captureCloneDeletion (view);
    return deletion != nullptr;
}

bool ExistingCtrlDragCloneGraphAction::perform (GraphViewComponent& view)
{
    if (deletion == nullptr)
        return false;
    // The first call only sets the flag, because the deletion has not been performed yet and there
    // is nothing to bring back.
    if (! performed)
    {
        performed = true;
        return true;
    }
    return restoreClones (view, *deletion);
}

bool ExistingCtrlDragCloneGraphAction::undo (GraphViewComponent& view)
{
    return removeClonesAndReselectSources (view, deletion.get(), sourceNodes, sourceCables);
}

int ExistingCtrlDragCloneGraphAction::getSizeInUnits() const
{
    return cloneEditSize (deletion.get(), static_cast<std::size_t> (cloneCount));
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits
