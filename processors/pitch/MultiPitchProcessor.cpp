/*
 * Feeds one mono input to four pitch-shift voices and writes each voice to its own output, with
 * the size of a resizable group deciding how many are stepped. Settings travel in stages: a
 * parameter change is stored in the shared values or the voice's table entry, a request is posted,
 * and the next sample hands the stored values and the count to the voices. Declaring comes first,
 * since it creates the groups and parameters whose handles the table holds. Preparation sizes the
 * voices and may allocate only when called from prepare or configurePins; a failure silences every
 * output.
 */
#include "processors/pitch/MultiPitchProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    const std::string multiPitchVoicesGroup = "voices";

    Loomwork::ParameterDescriptor multiPitchFloat (const std::string& key, const std::string& unit, float lowest, float highest,
                                                   float defaultValue)
    {
        Loomwork::ParameterDescriptor descriptor;
        descriptor.key = key;
        descriptor.displayName = key;
        descriptor.unit = unit;
        descriptor.type = Loomwork::ParameterType::floatValue;
        descriptor.floatMinimum = lowest;
        descriptor.floatMaximum = highest;
        descriptor.floatDefault = defaultValue;
        return descriptor;
    }

    // Describes one pin that each instance of the voice group gets. Direction is coded as 0 for
    // input and 1 for output, and the group id must belong to a pin group that already exists.
    Loomwork::VariableGroupTemplate multiPitchPinTemplate (const std::string& key, bool isInput, PinKind kind, Loomwork::Uuid group)
    {
        Loomwork::VariableGroupTemplate member;
        member.isParameter = 0;
        member.key = key;
        member.labelPrefix = key;
        member.direction = isInput ? 0 : 1;
        member.kind = kind;
        member.groupId = group;
        return member;
    }
} // namespace

MultiPitchProcessor::MultiPitchProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string MultiPitchProcessor::displayName() const { return "MultiPitch"; }
std::string MultiPitchProcessor::typeName() const { return std::string (registeredTypeName); }

// Empty because the pins are made in declarePinsAndParameters, together with the groups they
// belong to.
void MultiPitchProcessor::createPins() {}

//==============================================================================
void MultiPitchProcessor::declarePinsAndParameters()
{
    using namespace PitchShiftRanges;

    // The group's own resizes below must not rebuild the table from parameters that have only
    // their defaults yet: a clone's stored entries are restored afterwards.
    declaring = true;

    // The pin groups come first because the ids returned here are passed to the pin, the shared
    // parameters and the voice templates below.
    audioGroup = addPinGroup (Loomwork::PinSide::input, "audio", "Audio", false, PinKind::audio, true, 1, 1);
    sharedControlsGroup = addPinGroup (Loomwork::PinSide::input, "sharedControls", "Controls", false, PinKind::parameter, true, 0, -1);
    modInputsGroup = addPinGroup (Loomwork::PinSide::input, "mods", "Mod Inputs", false, PinKind::modulation, true, 1, voiceCapacity);
    voiceControlsGroup = addPinGroup (Loomwork::PinSide::input, "voiceControls", "Voice Controls", false, PinKind::parameter, true, 0, -1);
    outputsGroup = addPinGroup (Loomwork::PinSide::output, "voices", "Outputs", false, PinKind::audio, true, 1, voiceCapacity);
    audioInputPin = addPin (Loomwork::PinDirection::input, audioGroup, PinKind::audio, {}, {});

    // The shared defaults are whatever sharedValues holds at this moment, so in a clone they are
    // the values copied from its source.
    sharedParameters.minPitch = addGroupedParameter (multiPitchFloat ("minpitch", "", lowestMinPitch, highestMinPitch, sharedValues.minPitch.get()),
                                             sharedControlsGroup);
    sharedParameters.gateLevel = addGroupedParameter (multiPitchFloat ("gatelevel", "dB", lowestGateDb, highestGateDb, sharedValues.gateLevel.get()),
                                              sharedControlsGroup);
    sharedParameters.crossfadeTime = addGroupedParameter (multiPitchFloat ("crossfadetime", "ms", lowestCrossfadeMs, highestCrossfadeMs,
                                                                   sharedValues.crossfadeTime.get()),
                                                  sharedControlsGroup);

    // A new node has 0 stored entries and gets a count of 1; a clone of a three-voice node has 3
    // and keeps 3.
    const auto storedEntries = entryCount.get();
    const auto count = std::clamp (storedEntries, 1, voiceCapacity);
    for (auto i = count; i < voiceCapacity; ++i)
        voiceParameters[static_cast<std::size_t> (i)].clear();
    // Clears entries that are in use now but were never stored. With 0 stored this is entry 0,
    // while the loop above clears 1 to 3; with 3 stored it does nothing.
    for (auto i = std::max (storedEntries, 0); i < count; ++i)
        voiceParameters[static_cast<std::size_t> (i)].clear();
    // Must be set before the table is synced below, which clears every entry at or beyond the
    // previous count and would otherwise drop a clone's values.
    entryCount.set (count);

    Loomwork::VariableGroupDescriptor group;
    group.name = multiPitchVoicesGroup;
    group.displayName = "Voices";
    group.instancePrefix = "v";
    group.minimum = 1;
    group.maximum = voiceCapacity;
    group.defaultCount = 1;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (multiPitchPinTemplate ("mod", true, PinKind::modulation, modInputsGroup));
    group.templates.push_back (multiPitchPinTemplate ("out", false, PinKind::audio, outputsGroup));
    group.templates.push_back (Loomwork::makeParameterTemplate (
        "shift", "shift", multiPitchFloat ("shift", "cents", -widestShiftCents, widestShiftCents, 0.0f), voiceControlsGroup));
    group.templates.push_back (Loomwork::makeParameterTemplate (
        "modamt", "modamt", multiPitchFloat ("modamt", "cents", -widestModAmountCents, widestModAmountCents, 0.0f), voiceControlsGroup));
    group.templates.push_back (Loomwork::makeParameterTemplate (
        "delayamt", "delayamt", multiPitchFloat ("delayamt", "ms", lowestDelayMs, highestDelayMs, 0.0f), voiceControlsGroup));
    addVariableGroup (std::move (group));

    // The group starts with its default of one instance, so only a larger stored count needs a
    // resize.
    if (storedEntries > 1)
        resizePinGroup (multiPitchVoicesGroup, count);   // a clone's voice count

    declaring = false;

    // The order matters: the sync fetches the handles, the write pushes the stored values through
    // them, and the request then passes the same values to the voices.
    syncVoiceParameterTable();
    writeParameterValues();
    applyMultiPitchSettings();
}

// Message thread: the entries follow the instance count (new ones start at zero, surplus ones
// are dropped) and take the handles of their instance's parameters. Values are kept.
void MultiPitchProcessor::syncVoiceParameterTable()
{
    const auto previous = entryCount.get();
    const auto count = std::clamp (variableGroupCount (multiPitchVoicesGroup), 1, voiceCapacity);

    for (std::int32_t i = 0; i < voiceCapacity; ++i)
    {
        auto& entry = voiceParameters[static_cast<std::size_t> (i)];

        // Growing from 2 to 4 clears entries 2 and 3 because they are at or beyond the previous
        // count; shrinking from 4 to 2 clears the same two because they are at or beyond the new
        // one. Entries 0 and 1 keep their values either way.
        if (i >= count || i >= previous)
            entry.clear();

        if (i < count)
        {
            entry.parameters.shift.set (findGroupParameter (multiPitchVoicesGroup, i, "shift"));
            entry.parameters.modAmount.set (findGroupParameter (multiPitchVoicesGroup, i, "modamt"));
            entry.parameters.delay.set (findGroupParameter (multiPitchVoicesGroup, i, "delayamt"));
        }
    }

    entryCount.set (count);
}

// The parameters' current values into the stored values (handles and values are single words,
// so any thread that may read parameters can do this).
void MultiPitchProcessor::copyParameterValues()
{
    sharedParameters.copyInto (sharedValues);

    const auto count = entryCount.get();
    for (std::int32_t i = 0; i < count; ++i)
    {
        auto& entry = voiceParameters[static_cast<std::size_t> (i)];
        entry.parameters.copyInto (entry.values);
    }
}

// Message thread: the stored values into the parameters, without dispatch.
void MultiPitchProcessor::writeParameterValues()
{
    // Since nothing is dispatched, onParameterChanged does not run for these writes, and callers
    // post the settings request themselves.
    sharedParameters.writeFrom (sharedValues);

    const auto count = entryCount.get();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const auto& entry = voiceParameters[static_cast<std::size_t> (i)];
        entry.parameters.writeFrom (entry.values);
    }
}

// Any thread: the audio thread hands the stored values to all four voices before its next
// sample (voices beyond the count get no shift, modulation or delay).
void MultiPitchProcessor::applyMultiPitchSettings() noexcept
{
    settingsRequest.post();
}

void MultiPitchProcessor::applyToVoices() noexcept
{
    const auto count = entryCount.get();
    // The audio thread's own copy of the count, so the number of stepped voices changes together
    // with the values handed over below.
    steppedVoices = count;

    for (std::int32_t i = 0; i < voiceCapacity; ++i)
        applyPitchShiftValues (voices[static_cast<std::size_t> (i)], sharedValues,
                               i < count ? &voiceParameters[static_cast<std::size_t> (i)].values : nullptr);
}

//==============================================================================
void MultiPitchProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    // Shared parameters are tried first, then the voices in use until one matches. A parameter
    // that belongs to neither posts no request.
    auto found = sharedParameters.store (parameter, sharedValues);

    const auto count = entryCount.get();
    for (std::int32_t i = 0; i < count && ! found; ++i)
    {
        auto& entry = voiceParameters[static_cast<std::size_t> (i)];
        found = entry.parameters.store (parameter, entry.values);
    }

    if (found)
        applyMultiPitchSettings();
}

// Message thread. The voices are not cleared: one that becomes active again continues from the
// state it had.
void MultiPitchProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != multiPitchVoicesGroup || declaring)
        return;

    // Handles must be current before the copy, which reads the parameters through them. At the
    // second sync the previous count already equals the new one, so the values just copied are
    // kept.
    syncVoiceParameterTable();
    copyParameterValues();
    syncVoiceParameterTable();
    applyMultiPitchSettings();

    if (pinsChangedCallback)
        pinsChangedCallback();
    if (appearanceChangedCallback)
        appearanceChangedCallback();
}

std::shared_ptr<Loomwork::NodeProcessor> MultiPitchProcessor::clone() const
{
    // Values and count are copied before the node is initialised because declaring reads both. The
    // source's handles copied in the loop are only temporary: the sync replaces them with the
    // copy's own.
    auto copy = std::make_shared<MultiPitchProcessor> (ownerGraph);
    copy->sharedValues.copyFrom (sharedValues);
    copy->entryCount.set (entryCount.get());

    for (std::size_t i = 0; i < voiceParameters.size(); ++i)
    {
        const auto& from = voiceParameters[i];
        auto& to = copy->voiceParameters[i];
        to.values.copyFrom (from.values);
        to.parameters.copyFrom (from.parameters);
    }

    // Declaring the copy restores the count and the values, with the copy's own handles.
    Loomwork::initialiseNewNode (*copy);
    copy->resizePinGroup (multiPitchVoicesGroup, variableGroupCount (multiPitchVoicesGroup));
    copy->writeParameterValues();
    copy->syncVoiceParameterTable();
    copy->applyMultiPitchSettings();
    finishClone (*this, *copy);
    return copy;
}

//==============================================================================
void MultiPitchProcessor::prepareMultiPitch (bool mayAllocate)
{
    const auto rateHz = resolvePitchShiftRate (ownerGraph, cachedSampleRate.get());
    cachedSampleRate.set (rateHz);

    auto sized = true;
    // The call stands to the left of the && so that every voice is attempted; with the operands
    // swapped, one failure would skip the remaining voices.
    for (auto& voice : voices)
        sized = preparePitchShiftVoiceFor (voice, rateHz, mayAllocate) && sized;

    if (! sized)
    {
        allocationFailed.set (true);
        return;
    }

    // Only a preparation that may allocate lifts the failure. After a failed prepare, a resetState
    // that succeeds on the existing rings still leaves the outputs silent.
    if (mayAllocate)
        allocationFailed.set (false);

    // The parameters are read afresh and handed over directly, without waiting for a request,
    // before the voices are cleared.
    copyParameterValues();
    applyToVoices();

    for (auto& voice : voices)
        clearPitchShiftVoice (voice);
}

void MultiPitchProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    prepareMultiPitch (true);
}

void MultiPitchProcessor::configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                                         const std::vector<Loomwork::Uuid>& modulationOutputIds)
{
    NodeProcessor::configurePins (modulationInputIds, modulationOutputIds);
    // Prepares only when some voice is not ready, so rewiring the modulation of a running module
    // does not clear its voices.
    if (std::any_of (voices.begin(), voices.end(), [] (const auto& voice) { return ! voice.prepared; }))
        prepareMultiPitch (true);
}

void MultiPitchProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    for (auto& voice : voices)
        clearPitchShiftVoice (voice);
}

// Audio thread: a new start at the current rate, on the rings sized for the last preparation.
void MultiPitchProcessor::resetState()
{
    prepareMultiPitch (false);
}

void MultiPitchProcessor::processSample() noexcept
{
    // Taken before any voice steps, so all four outputs of a sample use the same settings.
    if (settingsRequest.take())
        applyToVoices();

    // Read once per sample. If the preparation below fails, the flag it sets silences the module
    // from the next sample on and also stops further attempts here; in the current sample, voices
    // still unprepared pass the input through unchanged.
    const bool failed = allocationFailed.get();
    if (! failed && ! (voices[0].prepared && voices[1].prepared && voices[2].prepared && voices[3].prepared))
        prepareMultiPitch (false);

    const float input = finiteOrZero (readInputSlot (audio, 0));

    // Runs over all four voices rather than the stepped ones, so unused outputs are written too:
    // with two voices stepped, outputs 2 and 3 receive 0.
    for (std::int32_t i = 0; i < voiceCapacity; ++i)
    {
        auto& voice = voices[static_cast<std::size_t> (i)];
        float output = 0.0f;

        if (! failed && i < steppedVoices)
            output = voice.prepared ? stepPitchShiftVoice (voice, input, finiteOrZero (readInputSlot (modulation, static_cast<std::uint32_t> (i))))
                                    : input;

        writeOutputSlot (audio, static_cast<std::uint32_t> (i), output);
    }
}

} // namespace Quorvane::Nimbrel::Processors
