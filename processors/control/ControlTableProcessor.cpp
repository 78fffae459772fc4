/*
 * Outputs one entry of a resizable list of constants, chosen by an index parameter. Declaring the
 * parameters, resizing the entries group, refreshing derived values and cloning all lead to
 * `rebuildTableEntries`, which gathers the parameter pointers and publishes them as a new table.
 * `readControlOutput` takes the latest table and loads the live values through those pointers. An
 * edited value therefore needs no handling, while a change in the number of entries needs a
 * rebuild.
 */
#include "processors/control/ControlTableProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/control/GroupEntryParameters.h"
#include "processors/utility/ModuleSupport.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Declaration, rebuild and clone all find the entries by this group name and key, so they must
    // keep using the same pair.
    const std::string tableEntriesGroup = "entries";
    const std::string tableEntryKey = "value";
}

ControlTableProcessor::ControlTableProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void ControlTableProcessor::onConnected (std::shared_ptr<Node>, Uuid) {}
void ControlTableProcessor::onDisconnected (std::shared_ptr<Node>, Uuid) {}
void ControlTableProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool ControlTableProcessor::allowsMultipleConnections() const { return true; }
std::string ControlTableProcessor::displayName() const { return "ControlTable"; }
std::string ControlTableProcessor::typeName() const { return std::string (registeredTypeName); }
juce::Component* ControlTableProcessor::createEditor (const GraphViewTheme&) { return nullptr; }
void ControlTableProcessor::createPins() {}
void ControlTableProcessor::refreshDerivedValues() { rebuildTableEntries(); }

// The output reads the parameters directly; nothing is cached.
void ControlTableProcessor::onParameterChanged (Loomwork::Parameter*, std::int32_t) {}
void ControlTableProcessor::onParametersChanged (const ParameterChange*, std::size_t) {}

void ControlTableProcessor::declarePinsAndParameters()
{
    const auto controlsGroup = addPinGroup (Loomwork::PinSide::input, "controls", "Controls", false, Loomwork::PinKind::parameter, true, 0, -1);
    const auto outputGroup = addPinGroup (Loomwork::PinSide::output, "output", "Output", false, Loomwork::PinKind::parameter, true, 1, 1);

    Loomwork::ParameterDescriptor index;
    index.key = "index";
    index.displayName = "index";
    index.floatMinimum = 0.0f;
    // The range stays 0 to 63 however few entries exist; the read clamps to the last one present.
    index.floatMaximum = static_cast<float> (maximumEntries - 1);
    addGroupedParameter (std::move (index), controlsGroup);

    output.declareIn (*this, outputGroup);

    Loomwork::ParameterDescriptor entry;
    entry.floatMinimum = -controlValueLimit;
    entry.floatMaximum = controlValueLimit;

    Loomwork::VariableGroupDescriptor group;
    group.name = tableEntriesGroup;
    group.displayName = "Entries";
    group.instancePrefix = "t";
    group.minimum = 1;
    group.maximum = maximumEntries;
    group.defaultCount = 1;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (entryParameterTemplate (tableEntryKey, "t", std::move (entry), false));
    addVariableGroup (std::move (group));

    rebuildTableEntries();
}

void ControlTableProcessor::rebuildTableEntries()
{
    // Pairs with the acquire load in `readControlOutput`. The index pointer and the table are
    // published one after the other, not as a unit.
    indexParameter.store (findParameter ("index"), std::memory_order_release);
    const auto found = groupEntryParameters (*this, tableEntriesGroup, tableEntryKey);
    entries.publish (std::make_unique<PublishedTable<const Loomwork::Parameter*>::Records> (found.begin(), found.end()));
}

void ControlTableProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != tableEntriesGroup)
        return;

    rebuildTableEntries();

    // Comes after the rebuild, so a listener that reads the output already gets the resized table.
    if (pinsChangedCallback)
        pinsChangedCallback();
}

std::optional<float> ControlTableProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    // One snapshot serves the whole read: the empty check, the clamp and the lookup agree on the
    // size even if a rebuild publishes another table meanwhile.
    const auto reader = entries.read();
    const auto table = reader.records();

    // Has to precede the size() - 1 below, which would wrap around on an empty table.
    if (table.empty())
        return 0.0f;

    const auto* index = indexParameter.load (std::memory_order_acquire);
    const float position = index != nullptr ? index->value.load() : 0.0f;
    // Truncated toward zero; NaN and negatives choose the first entry.
    const auto last = static_cast<float> (table.size() - 1);
    // Clamped as a float before the cast, since converting a value too large for size_t is
    // undefined. With three entries, 1.9 gives 1 and 7 gives 2; positive infinity gives 0, not the
    // last entry.
    const auto k = std::isfinite (position) && position > 0.0f ? static_cast<std::size_t> (std::min (std::trunc (position), last)) : 0;
    const auto* entry = table[k];
    return entry != nullptr ? entry->value.load() : 0.0f;
}

std::shared_ptr<Loomwork::NodeProcessor> ControlTableProcessor::clone() const
{
    auto copy = std::make_shared<ControlTableProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    // The copy needs as many entries as the source before their values can be copied across.
    copy->resizePinGroup (tableEntriesGroup, variableGroupCount (tableEntriesGroup));

    if (auto* index = copy->findParameter ("index"); index != nullptr)
        if (const auto* sourceIndex = findParameter ("index"))
            index->setFloatValue (sourceIndex->value);

    copyGroupEntryValues (*this, *copy, tableEntriesGroup, tableEntryKey);

    copy->rebuildTableEntries();
    finishClone (*this, *copy);
    return copy;
}

} // namespace Quorvane::Nimbrel::Processors
