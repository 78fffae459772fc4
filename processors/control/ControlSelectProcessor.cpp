/*
 * Keeps three cached control values and picks one of two of them when the output is read.
 * Delivered parameter changes update the caches in onParameterChanged, and readControlOutput works
 * from the caches alone, without touching the parameters. Switching is hard: there is no blend
 * between the two values.
 */
#include "processors/control/ControlSelectProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/utility/ModuleSupport.h"

namespace Quorvane::Nimbrel::Processors
{

ControlSelectProcessor::ControlSelectProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void ControlSelectProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool ControlSelectProcessor::allowsMultipleConnections() const { return true; }
std::string ControlSelectProcessor::displayName() const { return "ControlSelect"; }
std::string ControlSelectProcessor::typeName() const { return std::string (registeredTypeName); }
juce::Component* ControlSelectProcessor::createEditor (const GraphViewTheme&) { return nullptr; }

std::optional<std::pair<std::int32_t, std::int32_t>> ControlSelectProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 96, 72 };
}

std::shared_ptr<Loomwork::NodeProcessor> ControlSelectProcessor::clone() const
{
    auto copy = std::make_shared<ControlSelectProcessor> (ownerGraph);
    // The caches are filled before initialisation because createParameters passes their contents
    // to the parameters it declares.
    copy->select.set (select.get());
    copy->a.set (a.get());
    copy->b.set (b.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void ControlSelectProcessor::createPins() { output.declare (*this); }

void ControlSelectProcessor::createParameters()
{
    selectParameter = addFloatParameter ("select", "Select", "", true, 0.0f, 1.0f, select.get());
    aParameter = addFloatParameter ("a", "A (False)", "", true, -controlValueLimit, controlValueLimit, a.get());
    bParameter = addFloatParameter ("b", "B (True)", "", true, -controlValueLimit, controlValueLimit, b.get());
}

void ControlSelectProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The parameter pointers are null until createParameters has run, so a null argument would
    // otherwise match the first of them.
    if (parameter == nullptr)
        return;

    // The select is stored as it comes because it is only ever compared with 0.5, whereas a and b
    // can become the output and are sanitised first.
    if (parameter == selectParameter)
        select.set (parameter->value);
    else if (parameter == aParameter)
        a.set (sanitiseControlValue (parameter->value));
    else if (parameter == bParameter)
        b.set (sanitiseControlValue (parameter->value));
}

void ControlSelectProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    applyEachChange (*this, changes, count);
}


std::optional<float> ControlSelectProcessor::readControlOutput (Uuid pinId) const
{
    // An empty result means the pin is not this module's output, which keeps it distinct from a
    // genuine value of 0.
    if (! output.isPin (pinId))
        return std::nullopt;

    // A select of 0.5 gives b and 0.49 gives a; NaN fails the comparison and so gives a.
    return select.get() >= 0.5f ? b.get() : a.get();
}

} // namespace Quorvane::Nimbrel::Processors
