#pragma once

#include "ui/graph_view/GraphEditAction.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Quorvane::Nimbrel::UI
{

// The adapter that lets an undo history hold a graph edit. Each application finds its view (the
// resolver's answer, else the view it was built with while that still exists), applies the action
// against it and tells the callbacks of every success.
//
// A step that cannot be applied later (its view is gone, the resolver finds none, or the graph
// changed so that the action refuses) is skipped: the history keeps every other step undoable and
// redoable, and `onSkipped` is told so that the user can be shown a notice. Only a failed first
// perform reports failure, so that the history does not record an edit that never happened.
// Message thread; holds no lock itself.
class GraphEditUndoableAction : public juce::UndoableAction
{
public:
    using StateChangeCallback = std::function<void (GraphViewComponent&, const GraphEditStateChange&)>;
    using ViewResolver = std::function<GraphViewComponent* (GraphEditApplyPhase)>;
    using AppliedCallback = std::function<void (GraphViewComponent&, const GraphEditStateChange&, GraphEditApplyPhase)>;
    using SkippedCallback = std::function<void (const juce::String& actionName, GraphEditApplyPhase)>;

    GraphEditUndoableAction (GraphViewComponent& view, std::unique_ptr<GraphEditAction> action,
                             StateChangeCallback onStateChange, ViewResolver resolveView, AppliedCallback onApplied,
                             SkippedCallback onSkipped = {});
    ~GraphEditUndoableAction() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    [[nodiscard]] GraphEditAction* getAction() const noexcept { return action.get(); }
    // How often an undo or redo of this step was skipped.
    [[nodiscard]] int getSkipCount() const noexcept { return skipCount; }

private:
    // True when the action was applied.
    bool apply (bool undoing, GraphEditApplyPhase phase);

    juce::Component::SafePointer<juce::Component> view;
    std::unique_ptr<GraphEditAction> action;
    StateChangeCallback onStateChange;
    ViewResolver resolveView;
    AppliedCallback onApplied;
    SkippedCallback onSkipped;
    bool performedOnce = false;
    int skipCount = 0;
};

} // namespace Quorvane::Nimbrel::UI
