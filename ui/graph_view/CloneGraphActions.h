#pragma once

// The clone edits of the graph view: Ctrl+D's clone of the selection, and the record of a
// Ctrl-drag whose clones the gesture made already. Both keep, after their clones exist, a
// deletion of the clones and the cables among them: undo performs it (and gives the selection
// back to the sources), redo undoes it, which brings back the very same modules with their
// identities. Built by the view's builders (GraphViewClipboard.cpp); message thread only.

#include "ui/graph_view/DeleteSelectionGraphAction.h"
#include "ui/graph_view/GraphEditAction.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

using IdentitySet = std::unordered_set<Loomwork::Uuid>;

//==============================================================================
class CloneSelectionGraphAction final : public GraphEditAction
{
public:
    CloneSelectionGraphAction (juce::Point<float> offset, IdentitySet sourceNodes, IdentitySet sourceCables);

    [[nodiscard]] juce::String getName() const override { return sourceNodes.size() == 1 ? "Clone Node" : "Clone Nodes"; }
    // First time: clones the selection; later: brings the same clones back.
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] int getSizeInUnits() const override;

    [[nodiscard]] const DeleteSelectionGraphAction* getDeletion() const noexcept { return deletion.get(); }

private:
    bool cloneFirstTime (GraphViewComponent& view);

    juce::Point<float> offset;
    IdentitySet sourceNodes;
    IdentitySet sourceCables;
    std::unique_ptr<DeleteSelectionGraphAction> deletion;
};

//==============================================================================
class ExistingCtrlDragCloneGraphAction final : public GraphEditAction
{
public:
    ExistingCtrlDragCloneGraphAction (IdentitySet sourceNodes, IdentitySet sourceCables);

    // Takes the view's selection (the clones the drag made) as the clones this edit stands for,
    // and selects only them and the cables among them. False when nothing is selected.
    bool captureClones (GraphViewComponent& view);

    [[nodiscard]] juce::String getName() const override { return cloneCount == 1 ? "Clone Node" : "Clone Nodes"; }
    // First time: only notes it (the clones exist already); later: brings them back.
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] int getSizeInUnits() const override;

    [[nodiscard]] std::uint64_t getCloneCount() const noexcept { return cloneCount; }

private:
    IdentitySet sourceNodes;
    IdentitySet sourceCables;
    std::unique_ptr<DeleteSelectionGraphAction> deletion;
    std::uint64_t cloneCount = 0;
    bool performed = false;
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits
