/*
 * Applies one of two stored value sets to a module; perform and undo differ only in the set they
 * pass to apply.
 */
#include "plugin/ParameterValuesAction.h"

#include "engine/ParameterChangeBatch.h"
#include "engine/ParameterSets.h"

namespace Quorvane::Nimbrel::Plugin
{

using Loomwork::ParameterType;

ParameterValuesAction::ParameterValuesAction (const std::shared_ptr<Loomwork::NodeProcessor>& moduleToChange,
                                              KeyedValues valuesBefore, KeyedValues valuesAfter)
    : module (moduleToChange), before (std::move (valuesBefore)), after (std::move (valuesAfter))
{
}

bool ParameterValuesAction::perform() { return apply (after); }
bool ParameterValuesAction::undo() { return apply (before); }

bool ParameterValuesAction::apply (const KeyedValues& values)
{
    const auto target = module.lock();

    // The weak pointer means the undo history does not keep a removed module alive; false reports
    // to the undo manager that the step failed.
    if (target == nullptr)
        return false;

    const Loomwork::ScopedParameterChangeBatch batch;

    // A key for which the module has no parameter is skipped while the others still apply, and the
    // step still counts as done.
    for (const auto& [key, value] : values)
        if (auto* parameter = target->findParameter (key))
            postStoredValue (*target, *parameter, value, Loomwork::ChangeOrigin::userEdit);

    return true;
}

void ParameterValuesAction::postStoredValue (Loomwork::NodeProcessor& target, Loomwork::Parameter& parameter,
                                             const juce::var& value, std::int32_t origin)
{
    Loomwork::postStoredParameterValue (target, parameter, value, origin);
}

} // namespace Quorvane::Nimbrel::Plugin
