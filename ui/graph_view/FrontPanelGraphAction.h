#pragma once

#include "documents/FrontPanelState.h"
#include "ui/graph_view/GraphEditAction.h"

namespace Quorvane::Nimbrel::UI::GraphEdits
{

// One change of the front-panel layout, as complete snapshots before and after. The change is
// already live when the action is recorded, so the first perform writes the same state again;
// every apply replaces the view's live front panel under its model lock and then tells the
// document (outside the lock), and redo and undo drop the canvas's cached per-item state.
class FrontPanelStateGraphAction final : public GraphEditAction
{
public:
    FrontPanelStateGraphAction (juce::String undoName, Serialization::FrontPanelState before,
                                Serialization::FrontPanelState after, bool documentFlag);

    [[nodiscard]] juce::String getName() const override { return name; }
    bool perform (GraphViewComponent& view) override;
    bool undo (GraphViewComponent& view) override;
    [[nodiscard]] GraphEditStateChange getStateChange() const override { return { GraphEditStateChange::FrontPanel, {} }; }

    [[nodiscard]] const Serialization::FrontPanelState& getBefore() const noexcept { return before; }
    [[nodiscard]] const Serialization::FrontPanelState& getAfter() const noexcept { return after; }
    [[nodiscard]] bool marksDocument() const noexcept { return documentFlag; }

private:
    bool apply (GraphViewComponent& view, const Serialization::FrontPanelState& state, bool refreshCanvasCaches);

    juce::String name;
    Serialization::FrontPanelState before;
    Serialization::FrontPanelState after;
    bool documentFlag;
    bool appliedOnce = false;
};

} // namespace Quorvane::Nimbrel::UI::GraphEdits
