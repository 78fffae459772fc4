/*
 * Computes up to 32 outputs from one input value, on demand. A shared base declares the
 * parameters, handles changes of the output count and keeps a published table that ties each
 * output pin to its two parameters; the scaler and the range mapper supply the formula. A read
 * looks the pin up in that table, loads the current parameter words and returns the limited
 * result, so no computed value is stored. The table has to be rebuilt after the output count
 * changes, or reads would work from the old list.
 */
#include "processors/control/MultiOutputControlProcessors.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/control/GroupEntryParameters.h"
#include "processors/utility/ModuleSupport.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    const std::string fanOutputsGroup = "outputs";
    constexpr float smallestInputSpan = 1.0e-9f;   // below it the mapper's input range counts as empty

    // The base class keeps a reference to its design, so the designs live at namespace scope and
    // outlast the modules. The numbers are the two per-output defaults, then the upper default of
    // the input range: a new scaler output multiplies by 1 and adds 0.
    constexpr MultiOutputControlBase::Design scalerDesign {
        "MultiOutputScaler", "MultiOutputScaler", "scales", "Scales", "mult", "offset", 1.0f, 0.0f, 100.0f
    };

    constexpr MultiOutputControlBase::Design rangeMapperDesign {
        "MultiOutputRangeMapper", "morange", "ranges", "Ranges", "min", "max", 0.0f, 1.0f, 1.0f
    };

    // Lets the formulas run with a parameter that was not found: a null pointer gives the
    // fallback.
    float valueOr (const Loomwork::Parameter* parameter, float fallback) noexcept
    {
        return parameter != nullptr ? parameter->value.load() : fallback;
    }
}

MultiOutputControlBase::MultiOutputControlBase (Loomwork::Graph* owner, const Design& designToUse)
    : NodeProcessor (owner), design (designToUse)
{
}

void MultiOutputControlBase::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool MultiOutputControlBase::allowsMultipleConnections() const { return true; }
std::string MultiOutputControlBase::displayName() const { return std::string (design.displayName); }
std::string MultiOutputControlBase::typeName() const { return std::string (design.typeName); }
juce::Component* MultiOutputControlBase::createEditor (const GraphViewTheme&) { return nullptr; }
void MultiOutputControlBase::createPins() {}

void MultiOutputControlBase::declarePinsAndParameters()
{
    const auto inputGroup = addPinGroup (Loomwork::PinSide::input, "input", "Input", false, PinKind::parameter, true, 1, 1);
    const auto entryGroup = addPinGroup (Loomwork::PinSide::input, std::string (design.entryGroupKey), std::string (design.entryGroupName),
                                         false, PinKind::parameter, true, 0, -1);
    const auto outputGroup = addPinGroup (Loomwork::PinSide::output, fanOutputsGroup, "Outputs", false, PinKind::parameter, true, 1, maximumOutputs);

    addFloatParameter ("inmin", "inmin", "", false, -controlValueLimit, controlValueLimit, 0.0f);
    addFloatParameter ("inmax", "inmax", "", false, -controlValueLimit, controlValueLimit, design.inputMaximumDefault);

    Loomwork::ParameterDescriptor in;
    in.key = "in";
    in.displayName = "in";
    // Starting bounds only; applyInputRange replaces them with the ordered values of "inmin" and
    // "inmax".
    in.floatMinimum = 0.0f;
    in.floatMaximum = design.inputMaximumDefault;
    addGroupedParameter (std::move (in), inputGroup);

    const auto perOutput = [this, entryGroup] (std::string_view key, float defaultValue)
    {
        Loomwork::ParameterDescriptor descriptor;
        descriptor.floatMinimum = -controlValueLimit;
        descriptor.floatMaximum = controlValueLimit;
        descriptor.floatDefault = defaultValue;
        return entryParameterTemplate (std::string (key), std::string (key), std::move (descriptor), true, entryGroup);
    };

    Loomwork::VariableGroupTemplate pin;
    pin.key = "out";
    pin.labelPrefix = "out";
    pin.direction = 1;
    pin.kind = PinKind::parameter;
    pin.groupId = outputGroup;

    // Each entry of this group brings one "out" pin and two parameters. The limits of 1 and
    // maximumOutputs repeat those of the output pin group above, so the two have to change
    // together.
    Loomwork::VariableGroupDescriptor group;
    group.name = fanOutputsGroup;
    group.displayName = "Outputs";
    group.instancePrefix = "out";
    group.minimum = 1;
    group.maximum = maximumOutputs;
    group.defaultCount = 1;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (std::move (pin));
    group.templates.push_back (perOutput (design.firstKey, design.firstDefault));
    group.templates.push_back (perOutput (design.secondKey, design.secondDefault));
    addVariableGroup (std::move (group));

    // The rebuild caches the parameter pointers that applyInputRange reads; in the other order it
    // would find "in" null and return without setting the bounds.
    rebuildOutputEntries();
    applyInputRange();
}

void MultiOutputControlBase::rebuildOutputEntries()
{
    // Cached so that reads and range changes need no lookup by name. The release stores pair with
    // the acquire loads in readControlOutput and applyInputRange.
    inParameter.store (findParameter ("in"), std::memory_order_release);
    inMinimumParameter.store (findParameter ("inmin"), std::memory_order_release);
    inMaximumParameter.store (findParameter ("inmax"), std::memory_order_release);

    const auto firsts = groupEntryParameters (*this, fanOutputsGroup, std::string (design.firstKey));
    const auto seconds = groupEntryParameters (*this, fanOutputsGroup, std::string (design.secondKey));
    auto table = std::make_unique<PublishedTable<OutputEntry>::Records>();

    if (const auto group = variableGroups.find (fanOutputsGroup); group != variableGroups.end())
    {
        table->reserve (group->second.entries.size());

        for (std::size_t i = 0; i < group->second.entries.size(); ++i)
        {
            // Both parameter lists are indexed by entry, so they must hold one item for each
            // entry, in the same order. An entry without an "out" pin gets a nil id, which
            // readControlOutput refuses to look up.
            const auto& pins = group->second.entries[i].outputPins;
            const auto pin = pins.find ("out");
            table->push_back ({ pin != pins.end() ? pin->second : Uuid {}, firsts[i], seconds[i] });
        }
    }

    // Published even when the group was not found; the list is then empty and reads return no
    // value.
    outputs.publish (std::move (table));
}

// Any thread (a delivery to inmin or inmax arrives on the audio thread): only shared words change.
void MultiOutputControlBase::applyInputRange()
{
    auto* in = const_cast<Loomwork::Parameter*> (inParameter.load (std::memory_order_acquire));

    if (in == nullptr)
        return;

    // The ends may be given in either order, but the bounds of "in" must not be reversed: inmin 10
    // and inmax 2 give the bounds 2 and 10. The mapper still reads the unsorted ends, which is how
    // it knows that the input falls.
    const float lo = valueOr (inMinimumParameter.load (std::memory_order_acquire), 0.0f);
    const float hi = valueOr (inMaximumParameter.load (std::memory_order_acquire), design.inputMaximumDefault);
    in->minimum = std::min (lo, hi);
    in->maximum = std::max (lo, hi);
    // Sets the current value again so that it is brought inside the new bounds.
    in->setFloatValue (in->value);
}

void MultiOutputControlBase::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != fanOutputsGroup)
        return;

    // Rebuilt before the callbacks, so that a listener asking for outputPinIds gets the new list.
    rebuildOutputEntries();

    if (pinsChangedCallback)
        pinsChangedCallback();
    if (appearanceChangedCallback)
        appearanceChangedCallback();
}

void MultiOutputControlBase::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The null test matters because the cached pointers start out null, and a null parameter would
    // then match them.
    if (parameter != nullptr && (parameter == inMinimumParameter.load() || parameter == inMaximumParameter.load()))
        applyInputRange();
}

void MultiOutputControlBase::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    applyEachChange (*this, changes, count);
}

void MultiOutputControlBase::bindControlOutput (Uuid pinId, ControlOutputBinding binding)
{
    const std::scoped_lock lock (bindingsMutex);
    bindings[pinId] = binding;
}

void MultiOutputControlBase::clearControlOutputBindings()
{
    const std::scoped_lock lock (bindingsMutex);
    bindings.clear();
}

void MultiOutputControlBase::unbindRuntime (const void* runtime)
{
    const std::scoped_lock lock (bindingsMutex);

    // Clears the bindings of this runtime and leaves those of others in place. The pin keeps its
    // map entry, with an empty binding.
    for (auto& [pin, binding] : bindings)
        if (binding.context == runtime)
            binding = {};
}

std::optional<float> MultiOutputControlBase::readControlOutput (Uuid pinId) const
{
    // A nil id could otherwise match an entry whose pin was not found.
    if (pinId.is_nil())
        return std::nullopt;

    const InputSettings input { inParameter.load (std::memory_order_acquire), inMinimumParameter.load (std::memory_order_acquire),
                                inMaximumParameter.load (std::memory_order_acquire) };
    // The reader stays in scope for the whole walk, because the records belong to the published
    // table and not to this call.
    const auto reader = outputs.read();

    for (const auto& entry : reader.records())
        if (entry.pin == pinId)
            return sanitiseControlValue (transfer (input, entry));

    return std::nullopt;
}

std::vector<Uuid> MultiOutputControlBase::outputPinIds() const
{
    std::vector<Uuid> ids;
    const auto reader = outputs.read();

    for (const auto& entry : reader.records())
        ids.push_back (entry.pin);

    return ids;
}

void MultiOutputControlBase::copySettingsFrom (const MultiOutputControlBase& source)
{
    // The outputs have to exist before the per-output values can be copied into them.
    resizePinGroup (fanOutputsGroup, source.variableGroupCount (fanOutputsGroup));

    // The ends first, so that "in" is clamped into the copied range and not the default one.
    for (const auto* key : { "inmin", "inmax", "in" })
    {
        auto* target = findParameter (key);
        const auto* from = source.findParameter (key);

        // Calling the handler directly makes a changed end update the bounds of "in" before the
        // loop reaches "in" itself. With a source range of 0 to 500 and "in" at 300, the default
        // upper bound of 100 would otherwise cut the value.
        if (target != nullptr && from != nullptr && target->setFloatValue (from->value))
            onParameterChanged (target, Loomwork::ChangeOrigin::userEdit);
    }

    for (const auto key : { design.firstKey, design.secondKey })
        copyGroupEntryValues (source, *this, fanOutputsGroup, std::string (key));

    // The resize changed the entries, so the table is built again from the final set of pins and
    // parameters.
    rebuildOutputEntries();
    finishClone (source, *this);
}

//==============================================================================
MultiOutputScaler::MultiOutputScaler (Loomwork::Graph* owner) : MultiOutputControlBase (owner, scalerDesign) {}

std::shared_ptr<Loomwork::NodeProcessor> MultiOutputScaler::clone() const
{
    auto copy = std::make_shared<MultiOutputScaler> (ownerGraph);
    // Has to precede copySettingsFrom, which finds parameters by name and silently skips those
    // that are missing.
    Loomwork::initialiseNewNode (*copy);
    copy->copySettingsFrom (*this);
    return copy;
}

// A missing factor counts as 1 and a missing offset as 0. With "in" at 2, a factor of 1.5 and an
// offset of 1 the output is 4.
float MultiOutputScaler::transfer (const InputSettings& input, const OutputEntry& entry) const noexcept
{
    float v = valueOr (input.in, 0.0f);

    if (entry.a != nullptr)
        v *= entry.a->value.load();

    return v + valueOr (entry.b, 0.0f);
}

//==============================================================================
MultiOutputRangeMapper::MultiOutputRangeMapper (Loomwork::Graph* owner) : MultiOutputControlBase (owner, rangeMapperDesign) {}

std::shared_ptr<Loomwork::NodeProcessor> MultiOutputRangeMapper::clone() const
{
    auto copy = std::make_shared<MultiOutputRangeMapper> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->copySettingsFrom (*this);
    return copy;
}

float MultiOutputRangeMapper::transfer (const InputSettings& input, const OutputEntry& entry) const noexcept
{
    const float x = valueOr (input.in, 0.0f);
    float t = 0.0f;

    // Without either end the input is taken as already normalised.
    if (input.inMinimum == nullptr && input.inMaximum == nullptr)
    {
        t = std::clamp (x, 0.0f, 1.0f);
    }
    else
    {
        const float lo = valueOr (input.inMinimum, 0.0f);
        const float span = valueOr (input.inMaximum, 1.0f) - lo;

        // The sign of the span is kept: with inmin 10 and inmax 2 an input of 4 gives -6 / -8 =
        // 0.75. For an empty range the division is skipped and t stays 0, so the output rests at
        // its minimum.
        if (std::abs (span) > smallestInputSpan)
            t = std::clamp ((x - lo) / span, 0.0f, 1.0f);
    }

    const float minimum = valueOr (entry.a, 0.0f);
    const float maximum = valueOr (entry.b, 1.0f);
    // Also works with minimum above maximum, where the output falls as t rises: 20 to 10 at t =
    // 0.25 gives 17.5.
    return (maximum - minimum) * t + minimum;
}

} // namespace Quorvane::Nimbrel::Processors
