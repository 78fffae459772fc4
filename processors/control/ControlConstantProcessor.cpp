/*
 * Stores one number and offers it in two ways: pushed through the output port when its parameter
 * changes, and returned by readControlOutput when asked. Both take it from the same atomic, so a
 * pulled value matches the last one published.
 */
#include "processors/control/ControlConstantProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/utility/ModuleSupport.h"

namespace Quorvane::Nimbrel::Processors
{

ControlConstantProcessor::ControlConstantProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void ControlConstantProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
std::string ControlConstantProcessor::displayName() const { return "ControlConstant"; }
std::string ControlConstantProcessor::typeName() const { return std::string (registeredTypeName); }
juce::Component* ControlConstantProcessor::createEditor (const GraphViewTheme&) { return nullptr; }

std::shared_ptr<Loomwork::NodeProcessor> ControlConstantProcessor::clone() const
{
    auto copy = std::make_shared<ControlConstantProcessor> (ownerGraph);
    copy->value.set (value.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void ControlConstantProcessor::createPins()
{
    output.declare (*this);
    // The parameter starts from the stored value, so a value set beforehand, as clone does, is
    // kept.
    valueParameter = addFloatParameter ("value", "Value", "", false, -controlValueLimit, controlValueLimit, value.get());
}

void ControlConstantProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    // The null test matters on its own: before createPins, valueParameter is null too and would
    // equal a null argument.
    if (parameter == nullptr || parameter != valueParameter)
        return;

    // Sanitised before it is stored, so neither path carries the raw parameter value.
    value.set (sanitiseControlValue (parameter->value));
    // The change's own origin goes on; the runtime turns a user edit into a control delivery.
    output.publish (origin, value.get());
}


std::optional<float> ControlConstantProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    return value.get();
}

} // namespace Quorvane::Nimbrel::Processors
