#pragma once

#include "ui/graph_view/GraphEditAction.h"
#include "ui/graph_view/GraphEditRecords.h"

#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI::GraphEdits
{

// Whether a reported change really moved its parameter: floats by more than 1e-6, the other types
// by value; a void side counts as a change unless both are void.
[[nodiscard]] bool parameterValueChanged (const Loomwork::Parameter& parameter, const ParameterValueChange& change);

// Parameter values of one module as one undoable edit. The widget already set the new values, so
// the first perform only writes them again (nothing is dispatched twice) and reveals nothing;
// undo and redo write the old or new values and, when asked, reveal the first changed parameter.
// A module or parameter that is gone by then is skipped and the step still succeeds.
class SetParameterGraphAction final : public GraphEditAction
{
public:
    SetParameterGraphAction (Loomwork::Uuid nodeId, std::vector<ParameterValueChange> changes, int stateKind, bool revealOnApply);

    [[nodiscard]] juce::String getName() const override { return changes.size() == 1 ? "Change Parameter" : "Change Parameters"; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] GraphEditStateChange getStateChange() const override;

    [[nodiscard]] const std::vector<ParameterValueChange>& getChanges() const noexcept { return changes; }

private:
    bool applyAll (GraphViewComponent& view, bool backwards, bool reveal);

    Loomwork::Uuid nodeId;
    std::vector<ParameterValueChange> changes;
    int stateKind;
    bool revealOnApply;
    bool firstPerform = true;
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits
