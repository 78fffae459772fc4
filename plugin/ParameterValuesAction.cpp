#include "plugin/ParameterValuesAction.h"

#include "engine/ParameterChangeBatch.h"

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

    if (target == nullptr)
        return false;

    const Loomwork::ScopedParameterChangeBatch batch;

    for (const auto& [key, value] : values)
        if (auto* parameter = target->findParameter (key))
            postStoredValue (*target, *parameter, value, Loomwork::ChangeOrigin::userEdit);

    return true;
}

void ParameterValuesAction::postStoredValue (Loomwork::NodeProcessor& target, Loomwork::Parameter& parameter,
                                             const juce::var& value, std::int32_t origin)
{
    switch (parameter.type)
    {
        case ParameterType::floatValue:
            Loomwork::postFloatParameterChange (&target, &parameter, static_cast<float> (static_cast<double> (value)), origin);
            break;
        case ParameterType::integerValue:
        case ParameterType::choiceValue:
            Loomwork::postIntParameterChange (&target, &parameter, static_cast<int> (value), origin);
            break;
        case ParameterType::toggleValue:
            Loomwork::postBoolParameterChange (&target, &parameter, static_cast<bool> (value), origin);
            break;
        case ParameterType::textValue:
            Loomwork::postStringParameterChange (&target, &parameter, value.toString().toStdString(), origin);
            break;
    }
}

} // namespace Quorvane::Nimbrel::Plugin
