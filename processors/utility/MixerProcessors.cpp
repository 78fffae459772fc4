/*
 * Declares the mixers' pins and parameters, keeps a table of per-input gains in step with the
 * "inputs" group, and sums the audio through it. Declaration, `prepare`, cloning and a changed
 * entry count each build a whole new table and publish it, while a changed parameter value only
 * rewrites one record of the current table. The processing methods take the table once per call
 * and multiply input i by the gains of record i, so table order must equal entry order.
 */
#include "processors/utility/MixerProcessors.h"

#include "engine/NodeNames.h"
#include "processors/utility/SpanLoops.h"

#include <algorithm>
#include <array>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::Parameter;
using Loomwork::PinKind;
using Loomwork::PinSide;

namespace
{
    // The group is declared and looked up under this one key. If the two differed,
    // `rebuildMixerChannels` would find no group and publish an empty table, which mixes to
    // silence.
    const std::string mixerInputsGroupName = "inputs";

    // The limits and default are the constants `mixerGainDbOf` uses, so the declared range and the
    // clamped range agree.
    Loomwork::ParameterDescriptor gainDescriptor()
    {
        Loomwork::ParameterDescriptor descriptor;
        descriptor.type = Loomwork::ParameterType::floatValue;
        descriptor.unit = "dB";
        descriptor.floatMinimum = mixerMinimumGainDb;
        descriptor.floatMaximum = mixerMaximumGainDb;
        descriptor.floatDefault = mixerDefaultGainDb;
        return descriptor;
    }

    // -1..1 is the range `constantPowerPan` expects, and the default 0 is the centre, as
    // `mixerPanOf` returns for a missing parameter.
    Loomwork::ParameterDescriptor panDescriptor()
    {
        Loomwork::ParameterDescriptor descriptor;
        descriptor.type = Loomwork::ParameterType::floatValue;
        descriptor.floatMinimum = -1.0f;
        descriptor.floatMaximum = 1.0f;
        descriptor.floatDefault = 0.0f;
        return descriptor;
    }

    Loomwork::VariableGroupTemplate audioInputTemplate (Loomwork::Uuid inputsGroupId)
    {
        Loomwork::VariableGroupTemplate member;
        member.isParameter = 0;
        member.key = "audio";
        member.labelPrefix = "in";
        member.direction = 0;
        member.kind = PinKind::audio;
        member.groupId = inputsGroupId;
        return member;
    }

    // The parameter of one entry of one of the module's variable groups, by template key.
    const Parameter* findEntryParameter (const Loomwork::NodeProcessor& module, const std::string& groupName,
                                         std::size_t entryIndex, std::string_view templateKey)
    {
        // Yields null for a missing group, an entry index past the end or an entry without that
        // key, so the caller needs just one check.
        const auto group = module.variableGroups.find (groupName);
        if (group == module.variableGroups.end() || entryIndex >= group->second.entries.size())
            return nullptr;

        const auto& keys = group->second.entries[entryIndex].parameterKeys;
        const auto key = keys.find (std::string (templateKey));
        return key != keys.end() ? module.findParameter (key->second) : nullptr;
    }

    void writeOutput (Loomwork::SampleAccumulators& slots, std::size_t index, float value) noexcept
    {
        // A value for a slot that does not exist is dropped, so a mixer whose output slots are not
        // yet sized writes nothing.
        if (index < slots.outputs.size())
            slots.outputs[index] = value;
    }
} // namespace

//==============================================================================
template <typename Channel>
MixerBase<Channel>::MixerBase (Loomwork::Graph* owner) : NodeProcessor (owner) {}

// Every pin is declared by `declarePinsAndParameters`.
template <typename Channel>
void MixerBase<Channel>::createPins() {}

template <typename Channel>
void MixerBase<Channel>::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    // The rebuild looks each parameter up again by key, so the records point at the parameters the
    // entries refer to at this moment.
    rebuildMixerChannels();
}

template <typename Channel>
void MixerBase<Channel>::onParameterChanged (Parameter* parameter, std::int32_t)
{
    // Records hold null for parameters their entry lacks, and `followParameter` compares
    // addresses, so a null would match such a record and reset its value to the default.
    if (parameter == nullptr)
        return;

    const auto reader = channels.read();

    // Stops at the first record that refers to the parameter. When none does, the table stays as
    // it was.
    for (auto& channel : reader.records())
        if (followParameter (channel, parameter))
            return;
}

template <typename Channel>
void MixerBase<Channel>::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != mixerInputsGroupName)
        return;

    // The rebuild comes before the callback, so a listener that asks for the channel count or a
    // record already gets the new table.
    rebuildMixerChannels();

    if (pinsChangedCallback)
        pinsChangedCallback();
}

template <typename Channel>
void MixerBase<Channel>::rebuildMixerChannels()
{
    const auto group = variableGroups.find (mixerInputsGroupName);

    if (group == variableGroups.end())
    {
        // Publishing an empty table, rather than returning early, keeps records of a group that is
        // gone from being used any longer.
        channels.publish (std::make_unique<typename PublishedTable<Channel>::Records>());
        return;
    }

    const auto& entries = group->second.entries;
    // `RelaxedFloat` deletes copying, so records can be neither copied nor moved: the table is
    // created at its final size and filled in place.
    auto table = std::make_unique<typename PublishedTable<Channel>::Records> (entries.size());

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // Starts out all null, and a key the entry lacks leaves its slot null. `bindChannel` then
        // falls back to -3 dB or centre for that value.
        std::array<Parameter*, Channel::parameterKeys.size()> found {};

        for (std::size_t k = 0; k < found.size(); ++k)
            if (const auto key = entries[i].parameterKeys.find (std::string (Channel::parameterKeys[k])); key != entries[i].parameterKeys.end())
                found[k] = findParameter (key->second);

        bindChannel ((*table)[i], found);
    }

    // Published only once every record is bound, so a reader gets the old table or the finished
    // new one. Later parameter changes go through the records' atomic floats.
    channels.publish (std::move (table));
}

template <typename Channel>
std::size_t MixerBase<Channel>::channelCount() const noexcept
{
    return channels.read().records().size();
}

template <typename Channel>
const Channel* MixerBase<Channel>::channelAt (std::size_t index) const noexcept
{
    const auto records = channels.read().records();
    // The index is the entry's position in the "inputs" group; one past the end gives null.
    return index < records.size() ? &records[index] : nullptr;
}

template <typename Channel>
void MixerBase<Channel>::declareInputsGroup (Loomwork::Uuid inputsGroupId, std::vector<Loomwork::VariableGroupTemplate> parameterTemplates)
{
    Loomwork::VariableGroupDescriptor group;
    group.name = mixerInputsGroupName;
    group.displayName = "Inputs";
    group.instancePrefix = "in";
    group.minimum = minimumInputs;
    group.maximum = maximumInputs;
    group.defaultCount = 1;
    group.step = 1;
    group.userResizable = true;

    // The audio pin comes first in each entry, followed by the parameters in the order given. The
    // templates arrive by value, which lets the loop move them out.
    group.templates.push_back (audioInputTemplate (inputsGroupId));
    for (auto& member : parameterTemplates)
        group.templates.push_back (std::move (member));

    addVariableGroup (std::move (group));
}

template <typename Channel>
void MixerBase<Channel>::copyMixerStateTo (MixerBase& copy) const
{
    const auto entryCount = variableGroupCount (mixerInputsGroupName);
    // Resizing comes first, because the loop below can only find parameters of entries the copy
    // already has.
    copy.resizePinGroup (mixerInputsGroupName, entryCount);

    for (std::int32_t i = 0; i < entryCount; ++i)
    {
        for (const auto key : Channel::parameterKeys)
        {
            auto* target = copy.findGroupParameter (mixerInputsGroupName, i, std::string (key));
            const auto* source = findEntryParameter (*this, mixerInputsGroupName, static_cast<std::size_t> (i), key);

            // A parameter missing on either side is skipped, which leaves the copy's own value in
            // place.
            if (target != nullptr && source != nullptr)
                target->setFloatValue (source->value);
        }
    }

    // Rebuilding after the loop makes the new records start from the copied values and computes
    // their linear gains from them.
    copy.rebuildMixerChannels();
    copy.muted = muted;

    // Listeners are told last, when values, table and muted flag are all in place. A copy without
    // a graph has no one to tell.
    if (copy.ownerGraph != nullptr)
        copy.ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::nodeStateChanged });
}

// The template's member bodies live in this file and the header declares these instantiations
// extern, so a mixer with another channel type needs a line both here and there.
template class MixerBase<MixerChannel>;
template class MixerBase<StereoMixerChannel>;
template class MixerBase<SurroundMixerChannel>;

//==============================================================================
MixerProcessor::MixerProcessor (Loomwork::Graph* owner) : MixerBase (owner) {}

std::string MixerProcessor::displayName() const { return "Mixer"; }
std::string MixerProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> MixerProcessor::clone() const
{
    auto copy = std::make_shared<MixerProcessor> (ownerGraph);
    // Initialisation has to precede the state copy, which resizes and fills the "inputs" group and
    // so needs it declared.
    Loomwork::initialiseNewNode (*copy);
    copyMixerStateTo (*copy);
    return copy;
}

void MixerProcessor::declarePinsAndParameters()
{
    inputsGroup = addPinGroup (PinSide::input, "inputs", "Inputs", false, PinKind::audio, true, minimumInputs, maximumInputs);
    gainsGroup = addPinGroup (PinSide::input, "gains", "Gains", false, PinKind::parameter, true, 0, -1);
    outputsGroup = addPinGroup (PinSide::output, "outputs", "Outputs", false, PinKind::audio, true, 1, 1);

    addOutputPin (PinKind::audio, outputsGroup);

    // The key "gain" must equal the one in `MixerChannel::parameterKeys`; otherwise the rebuild
    // finds no parameter and the channel stays at the default gain. The group ids are taken above
    // because the templates carry them.
    declareInputsGroup (inputsGroup, { Loomwork::makeParameterTemplate ("gain", "gain", gainDescriptor(), gainsGroup) });
    rebuildMixerChannels();
}

void MixerProcessor::processSample() noexcept
{
    const auto reader = channels.read();
    const auto records = reader.records();
    // Slots and records are sized separately, so the shorter one decides. With three slots and two
    // records the third input is left out instead of reading past the table.
    const auto count = std::min (audio.inputs.size(), records.size());

    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        sum += audio.inputs[i] * records[i].gainLinear.get();

    // With no inputs the sum is 0, so the output is overwritten with silence rather than keeping
    // its previous sample.
    writeOutput (audio, 0, sum);
}

float MixerProcessor::processCarriedSample (float input) noexcept
{
    // Needs at least one input slot. Just input 0 is replaced; the other inputs are mixed from
    // what their slots already hold.
    audio.inputs[0] = input;
    processSample();
    return audio.outputs.empty() ? 0.0f : audio.outputs[0];
}

void MixerProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.outputCount < 1)
        return;

    const auto reader = channels.read();
    const auto records = reader.records();
    const auto count = std::min<std::size_t> (span.inputCount, records.size());
    auto* out = span.outputs[0];

    // The loop adds each input onto the output, so the buffer must start at zero. This also yields
    // silence when there is nothing to mix.
    std::fill_n (out, span.samples, 0.0f);
    // Each gain is loaded once and held for the whole span. Inputs are added in ascending order as
    // in `processSample`, since float addition rounds differently in another order.
    for (std::size_t i = 0; i < count; ++i)
        accumulateScaledSpan (span.inputs[i], records[i].gainLinear.get(), out, span.samples);
}

//==============================================================================
StereoMixerProcessor::StereoMixerProcessor (Loomwork::Graph* owner) : MixerBase (owner) {}

std::string StereoMixerProcessor::displayName() const { return "StereoMixer"; }
std::string StereoMixerProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> StereoMixerProcessor::clone() const
{
    auto copy = std::make_shared<StereoMixerProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copyMixerStateTo (*copy);
    return copy;
}

void StereoMixerProcessor::declarePinsAndParameters()
{
    inputsGroup = addPinGroup (PinSide::input, "inputs", "Inputs", false, PinKind::audio, true, minimumInputs, maximumInputs);
    channelControlsGroup = addPinGroup (PinSide::input, "channelControls", "Channel Controls", false, PinKind::parameter, true, 0, -1);
    outputsGroup = addPinGroup (PinSide::output, "outputs", "Outputs", false, PinKind::audio, true, 2, 2);

    addOutputPin (PinKind::audio, outputsGroup);   // left
    addOutputPin (PinKind::audio, outputsGroup);   // right

    // Gain and pan share one pin group here, and their keys must match
    // `StereoMixerChannel::parameterKeys`.
    declareInputsGroup (inputsGroup, {
        Loomwork::makeParameterTemplate ("gain", "gain", gainDescriptor(), channelControlsGroup),
        Loomwork::makeParameterTemplate ("pan", "pan", panDescriptor(), channelControlsGroup),
    });
    rebuildMixerChannels();
}

void StereoMixerProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    // The base call rebuilds the table and reports the changed pins first, so the status callback
    // runs against the new table.
    MixerBase::onStructuralParameterChanged (groupName);

    if (groupName == mixerInputsGroupName && statusChangedCallback)
        statusChangedCallback();
}

// Until the plan has sized both output slots nothing is written.
void StereoMixerProcessor::processSample() noexcept
{
    if (audio.outputs.size() < 2)
        return;

    const auto reader = channels.read();
    const auto records = reader.records();
    const auto count = std::min (audio.inputs.size(), records.size());

    float left = 0.0f, right = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
    {
        // The input is read once and feeds both sums. At 0 dB and pan -1 it goes entirely to the
        // left; at centre each side gets about 0.7071 of it.
        const auto input = audio.inputs[i];
        left += input * records[i].leftGain.get();
        right += input * records[i].rightGain.get();
    }

    audio.outputs[0] = left;
    audio.outputs[1] = right;
}

void StereoMixerProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Both buffers are needed, so a span with fewer than two outputs is left untouched.
    if (span.outputCount < 2)
        return;

    const auto reader = channels.read();
    const auto records = reader.records();
    const auto count = std::min<std::size_t> (span.inputCount, records.size());
    auto* left = span.outputs[0];
    auto* right = span.outputs[1];

    std::fill_n (left, span.samples, 0.0f);
    std::fill_n (right, span.samples, 0.0f);
    for (std::size_t i = 0; i < count; ++i)
    {
        accumulateScaledSpan (span.inputs[i], records[i].leftGain.get(), left, span.samples);
        accumulateScaledSpan (span.inputs[i], records[i].rightGain.get(), right, span.samples);
    }
}

//==============================================================================
SurroundMixerProcessor::SurroundMixerProcessor (Loomwork::Graph* owner) : MixerBase (owner) {}

std::string SurroundMixerProcessor::displayName() const { return "SurroundMixer"; }
std::string SurroundMixerProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> SurroundMixerProcessor::clone() const
{
    auto copy = std::make_shared<SurroundMixerProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copyMixerStateTo (*copy);
    return copy;
}

void SurroundMixerProcessor::declarePinsAndParameters()
{
    inputsGroup = addPinGroup (PinSide::input, "inputs", "Inputs", false, PinKind::audio, true, minimumInputs, maximumInputs);
    gainsGroup = addPinGroup (PinSide::input, "gains", "Gains", false, PinKind::parameter, true, 0, -1);
    lrPansGroup = addPinGroup (PinSide::input, "lrpans", "Left/Right Pans", false, PinKind::parameter, true, 0, -1);
    frPansGroup = addPinGroup (PinSide::input, "frpans", "Front/Rear Pans", false, PinKind::parameter, true, 0, -1);

    // The pins are added in the order of `outputGains`: front left, front right, rear left, rear
    // right. Reordering one without the other would swap speakers.
    for (std::size_t i = 0; i < SurroundMixerChannel::outputCount; ++i)
        addBuiltinOutputPin (PinKind::audio);

    // Each kind of parameter goes to a pin group of its own, while the keys still have to match
    // `SurroundMixerChannel::parameterKeys`.
    declareInputsGroup (inputsGroup, {
        Loomwork::makeParameterTemplate ("gain", "gain", gainDescriptor(), gainsGroup),
        Loomwork::makeParameterTemplate ("lrpan", "lrpan", panDescriptor(), lrPansGroup),
        Loomwork::makeParameterTemplate ("frpan", "frpan", panDescriptor(), frPansGroup),
    });
    rebuildMixerChannels();
}

// Until the plan has sized all four output slots nothing is written.
void SurroundMixerProcessor::processSample() noexcept
{
    constexpr auto outputCount = SurroundMixerChannel::outputCount;

    if (audio.outputs.size() < outputCount)
        return;

    const auto reader = channels.read();
    const auto records = reader.records();
    const auto count = std::min (audio.inputs.size(), records.size());

    // Sums start at zero and are written out after the loop, so all four outputs are set even when
    // there are no inputs.
    std::array<float, outputCount> sums {};
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto input = audio.inputs[i];
        for (std::size_t k = 0; k < outputCount; ++k)
            sums[k] += input * records[i].outputGains[k].get();
    }

    // Writes exactly four values; the size check above guarantees the room for them.
    std::copy (sums.begin(), sums.end(), audio.outputs.begin());
}

} // namespace Quorvane::Nimbrel::Processors
