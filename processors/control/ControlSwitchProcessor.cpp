/*
 * Blends neighbouring entries of a resizable input list according to a select value. Declaration
 * and every change of the input count run the same three steps: rebuild the list, fit the select
 * range to it, then refill the cached values. Deliveries afterwards update single cached values in
 * place, and readControlOutput copies them out and hands them to blendInputs. The list is replaced
 * as a whole, while the select parameter stays the same object throughout.
 */
#include "processors/control/ControlSwitchProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/control/GroupEntryParameters.h"
#include "processors/utility/ModuleSupport.h"

#include <array>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // This one name ties together the pin group, the variable group, the parameter lookup and the
    // resize in clone, so it must be the same in all of them.
    const std::string switchInputsGroup = "inputs";
    const std::string switchInputKey = "in";
}

ControlSwitchProcessor::ControlSwitchProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void ControlSwitchProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool ControlSwitchProcessor::allowsMultipleConnections() const { return true; }
std::string ControlSwitchProcessor::displayName() const { return "ControlSwitch"; }
std::string ControlSwitchProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t ControlSwitchProcessor::nodeFlags() const { return Loomwork::NodeFlags::signalSource; }
juce::Component* ControlSwitchProcessor::createEditor (const GraphViewTheme&) { return nullptr; }
// Empty because declarePinsAndParameters adds the pins itself, together with the groups they
// belong to.
void ControlSwitchProcessor::createPins() {}

void ControlSwitchProcessor::declarePinsAndParameters()
{
    const auto selectGroup = addPinGroup (Loomwork::PinSide::input, "select", "Select", false, PinKind::parameter, true, 1, 1);
    // The pin groups come first because the select parameter, the output pin and the input
    // template below each need the id of theirs.
    const auto inputsGroup = addPinGroup (Loomwork::PinSide::input, switchInputsGroup, "Inputs", false, PinKind::parameter, true, 1, maximumInputs);
    const auto outputGroup = addPinGroup (Loomwork::PinSide::output, "output", "Output", false, PinKind::parameter, true, 1, 1);

    Loomwork::ParameterDescriptor select;
    select.key = "select";
    select.displayName = "select";
    select.floatMinimum = 0.0f;
    select.floatMaximum = 1.0f;
    select.floatDefault = cachedSelect.get();
    selectParameter = addGroupedParameter (std::move (select), selectGroup);

    output.declareIn (*this, outputGroup);

    Loomwork::ParameterDescriptor input;
    input.floatMinimum = -controlValueLimit;
    input.floatMaximum = controlValueLimit;

    Loomwork::VariableGroupDescriptor group;
    group.name = switchInputsGroup;
    group.displayName = "Inputs";
    group.instancePrefix = "in";
    group.minimum = 1;
    group.maximum = maximumInputs;
    // Two inputs match the select maximum of 1 declared above; applySelectRange recomputes that
    // maximum from the actual count.
    group.defaultCount = 2;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (entryParameterTemplate (switchInputKey, "in", std::move (input), true, inputsGroup));
    addVariableGroup (std::move (group));

    // The order matters: new records start at 0 and are filled by the refresh, which should also
    // read the select after its range has been fitted.
    rebuildSwitchInputs();
    applySelectRange();
    refreshSwitchValues();
}

// The select parameter is found once, at declaration: deliveries on the audio thread compare
// against it, so it is never rewritten while they may run.
void ControlSwitchProcessor::rebuildSwitchInputs()
{
    const auto found = groupEntryParameters (*this, switchInputsGroup, switchInputKey);
    auto table = std::make_unique<PublishedTable<Input>::Records> (found.size());

    // The table is completed before it is published, so no reader meets a record whose parameter
    // is still unset by this loop.
    for (std::size_t i = 0; i < found.size(); ++i)
        (*table)[i].parameter = found[i];

    inputs.publish (std::move (table));
}

void ControlSwitchProcessor::applySelectRange()
{
    if (selectParameter == nullptr)
        return;

    const auto count = static_cast<float> (variableGroupCount (switchInputsGroup));
    selectParameter->minimum = 0.0f;
    // The select counts from 0, so 5 inputs give a maximum of 4; the outer max keeps an empty
    // group from giving -1.
    selectParameter->maximum = std::max (0.0f, count - 1.0f);
    // Setting the value to itself passes it through setFloatValue again now that the limits have
    // changed.
    selectParameter->setFloatValue (selectParameter->value);
}

void ControlSwitchProcessor::refreshSwitchValues()
{
    cachedSelect.set (selectParameter != nullptr ? selectParameter->value.load() : 0.0f);

    const auto reader = inputs.read();
    for (auto& input : reader.records())
        input.value.set (input.parameter != nullptr ? sanitiseControlValue (input.parameter->value) : 0.0f);
}

void ControlSwitchProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != switchInputsGroup)
        return;

    rebuildSwitchInputs();
    applySelectRange();
    refreshSwitchValues();

    // Called last, so that a listener finds the new list, range and cached values already in
    // place.
    if (pinsChangedCallback)
        pinsChangedCallback();
}

void ControlSwitchProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == selectParameter)
    {
        cachedSelect.set (parameter->value);
        return;
    }

    const auto reader = inputs.read();
    // Matching is by address; a parameter that is not in the current list changes nothing.
    for (auto& input : reader.records())
        if (input.parameter == parameter)
            input.value.set (sanitiseControlValue (parameter->value));
}

void ControlSwitchProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    applyEachChange (*this, changes, count);
}

float ControlSwitchProcessor::blendInputs (const float* values, std::size_t count, float select) noexcept
{
    if (count == 0)
        return 0.0f;
    if (count == 1)
        return values[0];

    // Take values 10, 20, 40 and select 1.25: last is 2, i is 1, j is 2 and t is 0.25, so the
    // result is 20 + 20 * 0.25 = 25.
    const auto last = static_cast<float> (count - 1);
    // NaN, negative and infinite selects all fall back to the first input, and finite ones beyond
    // the end stop at the last. The result must be finite and not negative before it is converted
    // to an index.
    const float s = std::isfinite (select) && select > 0.0f ? std::min (select, last) : 0.0f;
    const auto i = static_cast<std::size_t> (std::floor (s));
    // At the last input j equals i, which keeps the read inside the array; t is then 0 and the
    // input comes through unchanged.
    const auto j = std::min (i + 1, count - 1);
    const float t = s - static_cast<float> (i);
    return sanitiseControlValue (values[i] + (values[j] - values[i]) * t);
}

std::optional<float> ControlSwitchProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    const auto reader = inputs.read();
    const auto table = reader.records();
    // A fixed array on the stack keeps this read-back from allocating for its copy, and the min
    // below stops a longer table from overrunning it.
    std::array<float, maximumInputs> values {};
    const auto count = std::min<std::size_t> (table.size(), maximumInputs);

    for (std::size_t i = 0; i < count; ++i)
        values[i] = table[i].value.get();

    return blendInputs (values.data(), count, cachedSelect.get());
}

std::shared_ptr<Loomwork::NodeProcessor> ControlSwitchProcessor::clone() const
{
    auto copy = std::make_shared<ControlSwitchProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    // The copy gets the same number of inputs before any values are copied, since each value needs
    // an entry to land in.
    copy->resizePinGroup (switchInputsGroup, variableGroupCount (switchInputsGroup));

    // Taken from the cached word, so the copy starts from the select that this module's own output
    // uses.
    if (copy->selectParameter != nullptr)
        copy->selectParameter->setFloatValue (cachedSelect.get());

    copyGroupEntryValues (*this, *copy, switchInputsGroup, switchInputKey);

    // The copied values sit in the parameters so far; these two calls bring them into the list and
    // the select cache that readControlOutput uses.
    copy->rebuildSwitchInputs();
    copy->refreshSwitchValues();
    finishClone (*this, *copy);
    return copy;
}

} // namespace Quorvane::Nimbrel::Processors
