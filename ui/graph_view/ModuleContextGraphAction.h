#pragma once

// A command from a module's own context menu that supplies its undo, as one undoable step named by
// the command's label. Message thread only.

#include "engine/GraphTypes.h"
#include "engine/NodeContextMenu.h"
#include "ui/graph_view/GraphEditAction.h"

namespace Quorvane::Nimbrel::UI
{

// What a module command's change kind tells the view's owner: the kind as given (0 structure,
// 1 visible parameters, 2 hidden parameters only), with the module's identity text for the
// parameter kinds.
[[nodiscard]] GraphEditStateChange makeNodeStateChange (int changeKind, Loomwork::Uuid nodeId);

namespace GraphEdits
{

class ModuleContextGraphEditAction final : public GraphEditAction
{
public:
    // `command` has a perform and an undo; an empty label is named by `commandId`.
    ModuleContextGraphEditAction (Loomwork::Uuid nodeId, std::string commandId, Loomwork::NodeContextMenuCommand command);

    [[nodiscard]] juce::String getName() const override { return name; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] GraphEditStateChange getStateChange() const override;

private:
    bool run (GraphViewComponent& view, bool undoing);

    Loomwork::Uuid nodeId;
    juce::String name;
    Loomwork::NodeContextMenuCommand command;
};

} // namespace GraphEdits

} // namespace Quorvane::Nimbrel::UI
