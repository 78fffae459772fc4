#include "ui/graph_view/ParameterGraphActions.h"

#include "documents/ParameterState.h"
#include "engine/Parameter.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI::GraphEdits
{

namespace
{
    // Float values closer than this are the same value: a widget's round trip through text or a
    // slider position must not record an edit.
    constexpr double unchangedFloatTolerance = 1e-6;
} // namespace

bool parameterValueChanged (const Loomwork::Parameter& parameter, const ParameterValueChange& change)
{
    if (change.before.isVoid() || change.after.isVoid())
        return ! (change.before.isVoid() && change.after.isVoid());

    switch (parameter.type)
    {
        case Loomwork::ParameterType::floatValue:
            return std::abs (static_cast<double> (change.before) - static_cast<double> (change.after)) > unchangedFloatTolerance;
        case Loomwork::ParameterType::toggleValue:
            return static_cast<bool> (change.before) != static_cast<bool> (change.after);
        case Loomwork::ParameterType::textValue:
            return change.before.toString() != change.after.toString();
        case Loomwork::ParameterType::integerValue:
        case Loomwork::ParameterType::choiceValue:
            return Serialization::varToInt32 (change.before) != Serialization::varToInt32 (change.after);
    }
    return true;
}

//==============================================================================
SetParameterGraphAction::SetParameterGraphAction (Loomwork::Uuid module, std::vector<ParameterValueChange> changed, int kind,
                                                  bool reveal)
    : nodeId (module), changes (std::move (changed)), stateKind (kind), revealOnApply (reveal)
{
}

bool SetParameterGraphAction::perform (GraphViewComponent& view)
{
    // The widget set these values already: the first perform writes them again and shows nothing.
    const bool reveal = ! firstPerform && revealOnApply;
    firstPerform = false;
    return applyAll (view, false, reveal);
}

bool SetParameterGraphAction::undo (GraphViewComponent& view)
{
    return applyAll (view, true, revealOnApply);
}

bool SetParameterGraphAction::applyAll (GraphViewComponent& view, bool backwards, bool reveal)
{
    // A parameter that is gone (its group shrank) is passed over; the step counts as skipped only
    // when none of its values could be written.
    bool applied = changes.empty();
    for (const auto& change : changes)
        applied = view.applyParameterValue (nodeId, change, backwards ? change.before : change.after) || applied;

    if (reveal && ! changes.empty())
        view.scheduleParameterReveal (nodeId, changes.front().parameterId);
    return applied;
}

GraphEditStateChange SetParameterGraphAction::getStateChange() const
{
    return { stateKind, juce::String (uuids::to_string (nodeId)) };
}

} // namespace Quorvane::Nimbrel::UI::GraphEdits
