#pragma once

// Resizing a module's variable pin group from the editors ("+", "-" and the count control) as one
// undoable structural edit. Removing entries deletes their pins and with them their cables, so the
// edit keeps what it needs to bring everything back: the entry count, every entry's parameter
// values, and the cables that went, with their identities and places in the edge order. Message
// thread only.

#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI
{

// One resize of a variable group as the editors ask for it.
struct VariableGroupEdit
{
    enum class Kind
    {
        insertAt,   // open a block of entries at `argument`
        removeAt,   // take out the block holding entry `argument`
        resizeTo    // add or delete entries at the end until the count is `argument` (clamped)
    };

    Kind kind = Kind::resizeTo;
    std::string groupName;
    std::int32_t argument = 0;
};

// Applies the edit to the module; true when the entry count changed. The caller announces it.
bool applyVariableGroupEdit (Loomwork::NodeProcessor& module, const VariableGroupEdit& edit);

// Sets the group's entry count to `count` held to the group's range (the maximum wins when the
// range is empty): entries are added or taken off at the end, then the group's ports, the pin
// order and the pin layout are rebuilt and the module hears of the structural change. False when
// there is no such group or the count stays as it was. The caller holds the view's model lock and
// announces the change.
bool resizeVariablePinGroup (Loomwork::NodeProcessor& module, const std::string& groupKey, std::int32_t count);

// Tells the module's node component and the graph's listeners that the pins changed.
void announceVariableGroupChange (Loomwork::NodeProcessor& module);

namespace GraphEdits
{

class VariableGroupGraphAction final : public GraphEditAction
{
public:
    VariableGroupGraphAction (Loomwork::Uuid nodeId, VariableGroupEdit edit);

    [[nodiscard]] juce::String getName() const override;
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;

    // The two halves without the view's refresh after an edit, for a step made of several edits
    // that refreshes once. `applyEdit` is true when the count changed; a revert that was refused
    // changed nothing, one that lost cables brought the entries back without them.
    enum class RevertOutcome { reverted, cablesLost, refused };
    bool applyEdit (GraphViewComponent& view);
    RevertOutcome revertEdit (GraphViewComponent& view);

private:
    // Where a pin sits in the group, which survives its entry being deleted and made again.
    struct PinSlot
    {
        enum class Side { input, output, parameter };

        std::size_t position = 0;
        Side side = Side::input;
        std::string memberKey;
    };

    struct SavedGroupCable
    {
        SavedEdgeRecord record;
        std::optional<PinSlot> fromSlot;
        std::optional<PinSlot> toSlot;
    };

    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> findModule (GraphViewComponent& view) const;

    Loomwork::Uuid nodeId;
    VariableGroupEdit edit;
    std::int32_t countBefore = 0;
    std::vector<std::vector<juce::var>> valuesBefore;
    std::vector<SavedGroupCable> removedCables;
};

// Several variable-group edits made together (those the canvas asked for in one frame) as one
// undoable step: applied in order, under the view's model lock, then the view is refreshed and
// its node components re-laid out once. Undo reverts the edits that changed something, last
// first. Named after the first edit's kind.
class VariableGroupEditsGraphAction final : public GraphEditAction
{
public:
    struct NodeEdit
    {
        Loomwork::Uuid nodeId;
        VariableGroupEdit edit;
    };

    explicit VariableGroupEditsGraphAction (std::vector<NodeEdit> edits);

    [[nodiscard]] juce::String getName() const override;
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;

private:
    void refresh (GraphViewComponent& view);

    std::vector<VariableGroupGraphAction> steps;
    std::vector<bool> changed;
};

} // namespace GraphEdits

} // namespace Quorvane::Nimbrel::UI
