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

} // namespace GraphEdits

} // namespace Quorvane::Nimbrel::UI
