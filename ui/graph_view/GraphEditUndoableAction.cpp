/*
 * Adapts one graph edit to an undo history. Both perform and undo go through apply, which picks
 * the view, runs the wrapped action on it and reports a success to the callbacks. Until one
 * application has succeeded, a failure goes back to the caller; after that, failures are counted,
 * passed to onSkipped and answered with true.
 */
#include "ui/graph_view/GraphEditUndoableAction.h"

#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

GraphEditUndoableAction::GraphEditUndoableAction (GraphViewComponent& viewToUse, std::unique_ptr<GraphEditAction> actionToWrap,
                                                  StateChangeCallback stateChange, ViewResolver resolver,
                                                  AppliedCallback applied, SkippedCallback skipped)
    : view (&viewToUse),
      action (std::move (actionToWrap)),
      onStateChange (std::move (stateChange)),
      resolveView (std::move (resolver)),
      onApplied (std::move (applied)),
      onSkipped (std::move (skipped))
{
}

GraphEditUndoableAction::~GraphEditUndoableAction()
{
    // The callbacks may hold what the action refers to: they go first, the view reference last.
    onSkipped = nullptr;
    onApplied = nullptr;
    resolveView = nullptr;
    onStateChange = nullptr;
    action.reset();
}

bool GraphEditUndoableAction::perform()
{
    if (! performedOnce)
    {
        // A first perform that fails is not recorded at all.
        performedOnce = apply (false, GraphEditApplyPhase::FirstPerform);
        return performedOnce;
    }

    if (! apply (false, GraphEditApplyPhase::Redo))
    {
        ++skipCount;
        if (onSkipped)
            onSkipped (action != nullptr ? action->getName() : juce::String(), GraphEditApplyPhase::Redo);
    }
    // The framework would drop the whole history on a failed redo; only this step is lost.
    return true;
}

bool GraphEditUndoableAction::undo()
{
    // The history moves past a skipped undo, so a later redo calls the action's perform although
    // its undo never ran.
    if (! apply (true, GraphEditApplyPhase::Undo))
    {
        ++skipCount;
        if (onSkipped)
            onSkipped (action != nullptr ? action->getName() : juce::String(), GraphEditApplyPhase::Undo);
    }
    return true;
}

int GraphEditUndoableAction::getSizeInUnits()
{
    return action != nullptr ? action->getSizeInUnits() : 1;
}

bool GraphEditUndoableAction::apply (bool undoing, GraphEditApplyPhase phase)
{
    // A resolver that is set decides alone: null from it fails the application, with no fallback
    // to the stored view. Without one, the safe pointer gives null once the component is deleted,
    // and so does the cast.
    auto* target = resolveView ? resolveView (phase) : dynamic_cast<GraphViewComponent*> (view.getComponent());
    if (target == nullptr || action == nullptr)
        return false;

    if (! (undoing ? action->undo (*target) : action->perform (*target)))
        return false;

    // The action describes its change after it has run, and again for the second callback.
    if (onStateChange)
        onStateChange (*target, action->getStateChange());
    if (onApplied)
        onApplied (*target, action->getStateChange(), phase);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
