/*
 * Runs one master phase per control tick and derives from it the wave and window outputs of a
 * variable number of voices. Declaration sets up the "voices" group and a first voice table;
 * `configurePins` then resolves the pins of that table to output slots, and a change of the group
 * builds a new table. The tick advances or follows the master phase, reads the published table
 * once, and works out all voice phases and windows before it writes them, because normalising
 * needs the sum of the windows. Parameter changes reach the tick through atomic settings and
 * through the offsets held in the table.
 */
#include "processors/modulation/MultiLfoProcessor.h"

#include "engine/NodeNames.h"
#include "processors/modulation/LfoWave.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    const std::string voicesGroupName = "voices";
    constexpr float maximumOffsetDegrees = MasterSettings::maximumOffsetDegrees;
    constexpr float maximumSpreadDegrees = 360.0f;
    constexpr float smallestWindowSum = 1.0e-12f;   // below it the windows share 1 equally
    // Follows from the order of declaration: "mod" is the first modulation input, "trig" the
    // second.
    constexpr std::uint32_t triggerInputSlot = 1;

    // An empty or absent group still gives one voice, and 40 entries would give 32, the size of
    // the tick's arrays.
    std::size_t clampVoiceCount (std::size_t entries) noexcept
    {
        return std::clamp<std::size_t> (entries, 1, static_cast<std::size_t> (MultiLfoProcessor::maximumVoices));
    }

    float clampOffset (float degrees) noexcept { return std::clamp (degrees, -maximumOffsetDegrees, maximumOffsetDegrees); }

    Loomwork::VariableGroupTemplate outputTemplate (const std::string& key, const std::string& label, Loomwork::Uuid group)
    {
        Loomwork::VariableGroupTemplate member;
        member.isParameter = 0;
        member.key = key;
        member.labelPrefix = label;
        member.direction = 1;
        member.kind = PinKind::modulation;
        member.groupId = group;
        return member;
    }

    // Sine squared or triangle: 0 at the cycle start, 1 at half a cycle.
    float windowAt (float u, bool sineSquared) noexcept
    {
        if (sineSquared)
        {
            const float s = std::sin (pi * u);
            return s * s;
        }
        // Both shapes give 0.5 at a quarter cycle, and with either one two voices half a cycle
        // apart sum to 1 without normalising.
        return 1.0f - 2.0f * std::abs (u - 0.5f);
    }
}

MultiLfoProcessor::MultiLfoProcessor (Loomwork::Graph* owner) : LfoProcessorBase (owner) {}

std::string MultiLfoProcessor::displayName() const { return "MultiLFO"; }
std::string MultiLfoProcessor::typeName() const { return std::string (registeredTypeName); }

// Left empty, like `createParameters`, because `declarePinsAndParameters` declares everything in
// one fixed order.
void MultiLfoProcessor::createPins() {}
void MultiLfoProcessor::createParameters() {}

void MultiLfoProcessor::declarePinsAndParameters()
{
    // "mod" has to come before "trig", since the tick reads them by slot number, 0 and 1.
    declareModInput();
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::modulation), PinKind::modulation, "trig", "Trig");
    syncPin = addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::modulation), PinKind::modulation, "sync", "Sync");

    // Called by its qualified name, as this class's own override does nothing.
    LfoProcessorBase::createParameters();
    settings.declareParameters (*this, "MultiLfoMode");
    spreadParameter = addFloatParameter ("spread", "Spread", "deg", true, -maximumSpreadDegrees, maximumSpreadDegrees, spreadDegrees.get());
    windowShapeParameter = addChoiceParameter ("windowshape", "Window Shape", { { 0, "Triangle" }, { 1, "Sine Squared" } },
                                               sineSquaredWindow.get() ? 1 : 0, "MultiLfoWindowShape", false);

    Loomwork::ParameterDescriptor normalise;
    normalise.key = "normalizewindows";
    normalise.displayName = "Normalize Windows";
    normalise.type = Loomwork::ParameterType::toggleValue;
    normalise.boolDefault = normaliseWindows.get();
    normalise.createPin = true;
    normaliseParameter = addParameter (std::move (normalise));

    // Both pin groups must exist before the templates below, which store their ids.
    voicePhasesGroup = addPinGroup (Loomwork::PinSide::input, "voicephases", "Voice Phases", false, PinKind::parameter, true, 0, -1);
    voicesGroup = addPinGroup (Loomwork::PinSide::output, voicesGroupName, "Outputs", false, PinKind::modulation, true, 0, -1);

    Loomwork::ParameterDescriptor voicePhase;
    voicePhase.displayName = "phase";
    voicePhase.unit = "deg";
    voicePhase.floatMinimum = -maximumOffsetDegrees;
    voicePhase.floatMaximum = maximumOffsetDegrees;
    voicePhase.floatDefault = 0.0f;

    Loomwork::VariableGroupDescriptor group;
    group.name = voicesGroupName;
    group.displayName = "Outputs";
    group.instancePrefix = "out";
    group.minimum = 1;
    group.maximum = maximumVoices;
    group.defaultCount = 2;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (outputTemplate ("out", "Ramp", voicesGroup));
    group.templates.push_back (outputTemplate ("window", "Window", voicesGroup));
    group.templates.push_back (Loomwork::makeParameterTemplate ("phase", "phase", voicePhase, voicePhasesGroup));
    addVariableGroup (std::move (group));

    // Comes last because it reads the group just added. The output slots are still -1 here and get
    // their numbers in `configurePins`.
    rebuildMultiLfoVoices();
}

std::int32_t MultiLfoProcessor::slotOf (const Loomwork::SampleAccumulators& layout, const Loomwork::Uuid& pin)
{
    const auto found = layout.outputIndex.find (pin);
    // The tick takes -1 to mean that there is nothing to write for this pin.
    return found != layout.outputIndex.end() ? static_cast<std::int32_t> (found->second) : -1;
}

std::unique_ptr<MultiLfoProcessor::VoiceTable> MultiLfoProcessor::voicesFromGroup() const
{
    const auto group = variableGroups.find (voicesGroupName);
    const auto entryCount = group != variableGroups.end() ? group->second.entries.size() : 0;
    auto table = std::make_unique<VoiceTable> (clampVoiceCount (entryCount));

    const auto current = voices.read();
    const auto previous = current.records();

    for (std::size_t i = 0; i < table->size() && i < entryCount; ++i)
    {
        const auto& entry = group->second.entries[i];
        auto& voice = (*table)[i];

        if (const auto key = entry.parameterKeys.find ("phase"); key != entry.parameterKeys.end())
            if (const auto* parameter = findParameter (key->second))
            {
                // The pointer lets `onParameterChanged` find this voice later; the offset is read
                // now so that the new table starts from the present value.
                voice.phaseParameter = parameter;
                voice.setPhaseOffset (clampOffset (parameter->value));
            }

        if (const auto pin = entry.outputPins.find ("out"); pin != entry.outputPins.end())
            voice.outPin = pin->second;
        if (const auto pin = entry.outputPins.find ("window"); pin != entry.outputPins.end())
            voice.windowPin = pin->second;

        // Pins that stay keep their slots until the compiler hands over a new layout.
        for (const auto& old : previous)
        {
            // Matched by pin id rather than by index, so a voice that changes its place in the
            // group keeps its slot. The nil test keeps two missing pins from matching each other.
            if (! voice.outPin.is_nil() && old.outPin == voice.outPin)
                voice.outSlot = old.outSlot;
            if (! voice.windowPin.is_nil() && old.windowPin == voice.windowPin)
                voice.windowSlot = old.windowSlot;
        }
    }

    return table;
}

// Starts from the current table instead of `variableGroups`, which the message thread may be
// resizing. Slots are looked up afresh, because the old numbers belong to the previous layout.
std::unique_ptr<MultiLfoProcessor::VoiceTable> MultiLfoProcessor::voicesResolvedAgainstLayout() const
{
    const auto current = voices.read();
    const auto previous = current.records();
    auto table = std::make_unique<VoiceTable> (previous.size());

    for (std::size_t i = 0; i < previous.size(); ++i)
    {
        auto& voice = (*table)[i];
        voice.phaseParameter = previous[i].phaseParameter;
        voice.setPhaseOffset (voice.phaseParameter != nullptr ? clampOffset (voice.phaseParameter->value)
                                                              : previous[i].phaseOffsetDegrees.get());
        voice.outPin = previous[i].outPin;
        voice.windowPin = previous[i].windowPin;
        voice.outSlot = voice.outPin.is_nil() ? -1 : slotOf (modulation, voice.outPin);
        voice.windowSlot = voice.windowPin.is_nil() ? -1 : slotOf (modulation, voice.windowPin);
    }

    return table;
}

void MultiLfoProcessor::rebuildMultiLfoVoices()
{
    // The lock spans both reading the old table and publishing the new one. Otherwise two builders
    // could start from the same table, and the later publish would undo the other's new voices or
    // slots.
    const std::scoped_lock lock (voiceTableBuilder);
    voices.publish (voicesFromGroup());
}

void MultiLfoProcessor::resolveMultiLfoVoicePins()
{
    const std::scoped_lock lock (voiceTableBuilder);
    syncSlot.set (slotOf (modulation, syncPin));
    voices.publish (voicesResolvedAgainstLayout());
}

void MultiLfoProcessor::configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                                       const std::vector<Loomwork::Uuid>& modulationOutputIds)
{
    // The base call comes first, because the slots are looked up in the layout held by
    // `modulation`.
    NodeProcessor::configurePins (modulationInputIds, modulationOutputIds);
    resolveMultiLfoVoicePins();
}

void MultiLfoProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != voicesGroupName)
        return;

    // Published before the callbacks run, so that whatever they set off finds the new voice count.
    rebuildMultiLfoVoices();

    if (pinsChangedCallback)
        pinsChangedCallback();
    if (appearanceChangedCallback)
        appearanceChangedCallback();
}

void MultiLfoProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // Each helper returns true once it has taken the parameter, which ends the search here. The
    // null test must stay first, as the code below dereferences the pointer.
    if (parameter == nullptr || applyWaveParameter (parameter) || settings.apply (parameter))
        return;

    if (parameter == spreadParameter)
        spreadDegrees.set (std::clamp (parameter->value.load(), -maximumSpreadDegrees, maximumSpreadDegrees));
    else if (parameter == windowShapeParameter)
        sineSquaredWindow.set (parameter->intValue != 0);
    else if (parameter == normaliseParameter)
        normaliseWindows.set (parameter->boolValue);
    else
    {
        // What is left may be a voice's phase. The offset is atomic and is changed inside the
        // published table, so no rebuild is needed; a parameter that belongs to no voice changes
        // nothing.
        const auto reader = voices.read();
        for (auto& voice : reader.records())
            if (voice.phaseParameter == parameter)
                voice.setPhaseOffset (clampOffset (parameter->value));
    }
}

std::shared_ptr<Loomwork::NodeProcessor> MultiLfoProcessor::clone() const
{
    auto copy = std::make_shared<MultiLfoProcessor> (ownerGraph);
    // The settings are copied before `initialiseNewNode`, because the parameters take their
    // defaults from them.
    copy->copyWaveSettingsFrom (*this);
    copy->settings.copyFrom (settings);
    copy->spreadDegrees.set (spreadDegrees.get());
    copy->sineSquaredWindow.set (sineSquaredWindow.get());
    copy->normaliseWindows.set (normaliseWindows.get());
    copy->master.copyFrom (master);
    Loomwork::initialiseNewNode (*copy);

    const auto count = variableGroupCount (voicesGroupName);
    // A new node starts with the group's default of two voices, so the group is brought to the
    // source's count before the phases are copied by voice index.
    copy->resizePinGroup (voicesGroupName, count);
    for (std::int32_t i = 0; i < count; ++i)
    {
        auto* target = copy->findGroupParameter (voicesGroupName, i, "phase");
        const auto group = variableGroups.find (voicesGroupName);
        const auto& keys = group->second.entries[static_cast<std::size_t> (i)].parameterKeys;
        const auto key = keys.find ("phase");
        const auto* source = key != keys.end() ? findParameter (key->second) : nullptr;

        if (target != nullptr && source != nullptr)
            target->setFloatValue (source->value);
    }

    // Builds the table again from the resized group and the phase values just set.
    copy->rebuildMultiLfoVoices();
    copy->master.phase.set (master.phase.get());
    finishClone (*this, *copy);
    return copy;
}

void MultiLfoProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    master.clear();
}

// `count` must be above 0, which the tick ensures by returning early on an empty table; the
// initial count of 0 therefore matches no real call and forces the first calculation.
void MultiLfoProcessor::updateVoiceSpacing (std::size_t count) noexcept
{
    const float offsetDegrees = settings.phaseOffsetDegrees.get();
    const float spread = spreadDegrees.get();
    const auto offsetBits = std::bit_cast<std::uint32_t> (offsetDegrees);
    const auto spreadBits = std::bit_cast<std::uint32_t> (spread);

    if (count == spacing.count && offsetBits == spacing.offsetDegreesBits && spreadBits == spacing.spreadDegreesBits)
        return;

    spacing.offsetDegreesBits = offsetBits;
    spacing.spreadDegreesBits = spreadBits;
    spacing.count = count;
    spacing.offsetCycles = offsetDegrees / degreesPerCycle;
    // Divided by the count, not by one less: 360 degrees over 4 voices gives steps of 0.25, so the
    // last voice sits at 0.75 instead of falling on the first.
    spacing.stepCycles = spread / degreesPerCycle / static_cast<float> (count);
}

void MultiLfoProcessor::updateControlInputs() noexcept
{
    // Cleared before any early return, so that an output this tick does not write holds 0 and not
    // an old value.
    std::fill (modulation.outputs.begin(), modulation.outputs.end(), 0.0f);

    const auto ticksPerSecond = controlTickRate();
    if (! ticksPerSecond.has_value())
        return;

    const float modInput = readInputSlot (modulation, modInputSlot);
    const bool hasTrigger = modulation.inputs.size() > triggerInputSlot;
    const float trigger = hasTrigger ? readInputSlot (modulation, triggerInputSlot) : 0.0f;

    if (settings.slave.get())
    {
        // In slave mode "mod" is the phase itself, not a change of frequency: 1.25 becomes 0.25,
        // and -0.25 becomes 0.75.
        master.phase.set (std::isfinite (modInput) ? wrapPhase (modInput) : 0.0f);
        // Kept up to date so that a trigger held high across the change to master mode is not
        // taken for a new edge.
        master.lastTrigger.set (trigger);
    }
    else
    {
        master.advance (modulatedRateHz (modInput), *ticksPerSecond, hasTrigger, trigger, settings.triggerSlewPercent.get());
    }

    const float masterPhaseNow = master.phase.get();
    // "sync" carries the bare master phase, without offset or spread, in the form that the "mod"
    // input of a slave expects.
    if (const auto slot = syncSlot.get(); slot >= 0)
        writeOutputSlot (modulation, static_cast<std::uint32_t> (slot), masterPhaseNow);

    // One read serves the whole tick, so the count, offsets and slots below belong to the same
    // table.
    const auto reader = voices.read();
    const auto table = reader.records();
    const auto count = std::min<std::size_t> (table.size(), maximumVoices);
    if (count == 0)
        return;

    // Both written for every voice below before they are read.
    std::array<float, maximumVoices> voicePhases, windows;
    updateVoiceSpacing (count);
    const float base = spacing.offsetCycles + masterPhaseNow;
    const float step = spacing.stepCycles;
    const bool sineSquared = sineSquaredWindow.get();
    float sum = 0.0f;

    for (std::size_t i = 0; i < count; ++i)
    {
        const float own = table[i].phaseOffsetCycles.get();
        // With 4 voices over 360 degrees, no offsets and the master at 0.6, the phases are 0.6,
        // 0.85, 0.1 and 0.35, the last two wrapped from 1.1 and 1.35.
        voicePhases[i] = wrapPhase (static_cast<float> (i) * step + base + own);
        windows[i] = windowAt (voicePhases[i], sineSquared);
        sum += windows[i];
    }

    if (normaliseWindows.get())
    {
        // Triangle windows of 0.8, 0.3, 0.2 and 0.7 sum to 2, so they become 0.4, 0.15, 0.1 and
        // 0.35. A single voice at its cycle start has a sum of 0 and gets 1 instead of a division
        // by zero.
        const float scale = sum > smallestWindowSum ? 1.0f / sum : 0.0f;
        for (std::size_t i = 0; i < count; ++i)
            windows[i] = sum > smallestWindowSum ? windows[i] * scale : 1.0f / static_cast<float> (count);
    }

    const auto shape = waveShapeNow();
    for (std::size_t i = 0; i < count; ++i)
    {
        // A voice whose pin has no slot is skipped only here; its window has already counted
        // towards the sum.
        if (table[i].outSlot >= 0)
            writeOutputSlot (modulation, static_cast<std::uint32_t> (table[i].outSlot), shape.at (voicePhases[i]));
        if (table[i].windowSlot >= 0)
            writeOutputSlot (modulation, static_cast<std::uint32_t> (table[i].windowSlot), windows[i]);
    }
}

} // namespace Quorvane::Nimbrel::Processors
