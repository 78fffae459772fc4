#pragma once

// An edit of one module that rebuilds its pins as a whole (a Pd patch compiled or reset to its
// built-in patch) as one undoable structural step. Pins that go take their cables with them, so
// the step keeps what it needs to bring everything back: the module's parameter values and the
// cables that went, with their identities and places in the edge order. A cable is put back at
// the pin that holds its old place (the same parameter, or the same position in the same pin
// group), since a rebuilt pin has a new identity. Message thread only.

#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI::GraphEdits
{

class ModulePinsGraphAction final : public GraphEditAction
{
public:
    // Changes the module: the new state when `undoing` is false, else the old one; true when it did.
    using Change = std::function<bool (Loomwork::NodeProcessor& module, bool undoing)>;

    ModulePinsGraphAction (Loomwork::Uuid nodeId, juce::String name, Change change);

    [[nodiscard]] juce::String getName() const override { return name; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;

    // Where a pin sits on its module, which survives the pin being made again.
    struct PinPlace
    {
        bool input = true;
        std::string parameterKey;   // the pin of this parameter, when not empty
        std::string groupName;      // else the pin at `index` of the side's group of this name
        std::size_t index = 0;
    };

private:
    struct SavedCable
    {
        SavedEdgeRecord record;
        std::optional<PinPlace> from;   // set when the cable leaves this module
        std::optional<PinPlace> to;     // set when it enters this module
    };

    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> findModule (GraphViewComponent& view) const;

    Loomwork::Uuid nodeId;
    juce::String name;
    Change change;
    std::vector<std::pair<std::string, juce::var>> valuesBefore;
    std::vector<SavedCable> removedCables;
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits
