/*
 * Keeps the reverb's settings and line delays as atomic words beside their parameters, and turns
 * them into complete snapshots from which the network is built. A change enters through
 * onParameterChanged or onStructuralParameterChanged, is clamped and stored, then posted to the
 * mailbox; the audio thread takes it in adoptPendingSnapshot or, failing that, at the next sample
 * or span. A new maxdelay or line count also narrows or widens the line delays and reserves the
 * network before anything is posted. prepare and resetState go round the mailbox and build
 * straight from the stored settings. One table of rows drives declaring, storing and copying.
 */
#include "processors/reverb/ReverbProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/reverb/DelayLineBank.h"
#include "processors/reverb/DiffusionRandom.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // Shared by all reverbs in the process; the constructor and clone both draw their seeds
    // through it.
    std::atomic<std::uint32_t> reverbInstances { 0 };

    // The group is declared, looked up, resized and recognised in onStructuralParameterChanged by
    // this one name, so all of these must keep using it.
    const std::string reverbLinesGroupName = "delayLines";

    // The kind picks the call that declares the parameter and the field storeSetting reads back
    // from it. time and number are stored alike and differ in one flag at declaration.
    enum class ReverbParameterKind { choice, time, number, toggle };

    // Ties a setting to its parameter. The rows stand in declaration order, which is not the order
    // of ReverbSetting: readmode is the second row but has index 16 in the settings array. Go from
    // row to array through settingIndex, not by the row's position.
    struct ReverbParameterRow
    {
        ReverbSetting setting;
        // Also the key by which copyReverbStateFrom finds the parameter in both modules.
        const char* key;
        const char* name;
        const char* unit;
        ReverbParameterKind kind;
        // For choices and toggles the range acts in storeSetting alone, so a choice's maximum must
        // follow its option list: five read modes need 0..4.
        float minimum, maximum;
    };

    // In declaration order; the range is also the clamp applied when a value is stored.
    constexpr std::array<ReverbParameterRow, reverbSettingCount> reverbParameterRows { {
        { ReverbSetting::weights, "weights", "weights", "", ReverbParameterKind::choice, 0.0f, 8.0f },
        { ReverbSetting::readmode, "readmode", "readmode", "", ReverbParameterKind::choice, 0.0f, 4.0f },
        { ReverbSetting::maxdelay, "maxdelay", "maxdelay", "ms", ReverbParameterKind::time, 100.0f, 32500.0f },
        { ReverbSetting::decay, "decay", "decay", "s", ReverbParameterKind::number, 0.0f, 1000.0f },
        { ReverbSetting::roomsize, "roomsize", "roomsize", "", ReverbParameterKind::number, 0.0f, 1.0f },
        { ReverbSetting::predelay, "predelay", "predelay", "ms", ReverbParameterKind::number, 0.0f, 1000.0f },
        { ReverbSetting::wetonly, "wetonly", "Wet Only", "", ReverbParameterKind::toggle, 0.0f, 1.0f },
        { ReverbSetting::inputdecayscale, "inputdecayscale", "inputdecayscale", "", ReverbParameterKind::number, 0.0f, 1.0f },
        { ReverbSetting::outputdecayscale, "outputdecayscale", "outputdecayscale", "", ReverbParameterKind::number, 0.0f, 1.0f },
        { ReverbSetting::lowfreq, "lowfreq", "lowfreq", "Hz", ReverbParameterKind::number, 0.0f, 1000.0f },
        { ReverbSetting::highfreq, "highfreq", "highfreq", "Hz", ReverbParameterKind::number, 1000.0f, 20000.0f },
        { ReverbSetting::lowatten, "lowatten", "lowatten", "dB", ReverbParameterKind::number, -20.0f, 0.0f },
        { ReverbSetting::highatten, "highatten", "highatten", "dB", ReverbParameterKind::number, -20.0f, 0.0f },
        { ReverbSetting::moddepth, "moddepth", "moddepth", "ms", ReverbParameterKind::number, 0.0f, 10.0f },
        { ReverbSetting::modrate, "modrate", "modrate", "", ReverbParameterKind::number, 0.0f, 1.0f },
        { ReverbSetting::modspread, "modspread", "modratespan", "", ReverbParameterKind::number, 0.0f, 1.0f },
        { ReverbSetting::modbias, "modbias", "modbias", "", ReverbParameterKind::choice, 0.0f, 2.0f },
        { ReverbSetting::panmod, "panmod", "modstereo", "", ReverbParameterKind::number, 0.0f, 2.0f },
        { ReverbSetting::gliderate, "gliderate", "gliderate", "", ReverbParameterKind::number, 0.0f, 1.0f },
    } };

    std::size_t settingIndex (ReverbSetting setting) noexcept { return static_cast<std::size_t> (setting); }

    // Every one of the nine profiles is an option, so each stored value (the default 5
    // included) reads back as itself.
    std::vector<Loomwork::ChoiceOption> weightOptions()
    {
        std::vector<Loomwork::ChoiceOption> options;
        for (std::int32_t key = 0; key < reverbProfileCount; ++key)
            options.push_back ({ key, std::string (reverbProfileFor (key).name) });
        return options;
    }

    // The default branch serves modbias, the one choice row not named above it. A further choice
    // row without its own case would silently get the modbias options.
    std::vector<Loomwork::ChoiceOption> choiceOptionsFor (ReverbSetting setting)
    {
        switch (setting)
        {
            case ReverbSetting::weights:
                return weightOptions();
            case ReverbSetting::readmode:
                return { { 0, "Linear" }, { 1, "Nearest" }, { 2, "Quantized 0.5" }, { 3, "Quantized 0.25" }, { 4, "Cubic" } };
            default:
                return { { 0, "Bipolar" }, { 1, "Unipolar +" }, { 2, "Unipolar -" } };
        }
    }

    // Must branch as choiceOptionsFor does, so that a type name stays paired with its own list of
    // options.
    const char* choiceTypeFor (ReverbSetting setting) noexcept
    {
        switch (setting)
        {
            case ReverbSetting::weights:  return "ReverbWeights";
            case ReverbSetting::readmode: return "ReverbReadMode";
            default:                      return "ReverbModBias";
        }
    }
}

ReverbProcessor::ReverbProcessor (Loomwork::Graph* owner) : NodeProcessor (owner)
{
    instanceSeed = nextInstanceSeed (reverbInstances);
}

std::string ReverbProcessor::displayName() const { return "Reverb"; }
std::string ReverbProcessor::problemText() const { return reverbNetwork.problemText(); }
std::string ReverbProcessor::typeName() const { return std::string (registeredTypeName); }

// The order within each direction matters: processSample and processAudioSpan take index 0 as left
// and index 1 as right.
void ReverbProcessor::createPins()
{
    const auto inputs = builtinInputPinGroup (PinKind::audio);
    addPin (Loomwork::PinDirection::input, inputs, PinKind::audio, "in1", "in1");
    addPin (Loomwork::PinDirection::input, inputs, PinKind::audio, "in2", "in2");
    const auto outputs = builtinOutputPinGroup (PinKind::audio);
    addPin (Loomwork::PinDirection::output, outputs, PinKind::audio, "out1", "out1");
    addPin (Loomwork::PinDirection::output, outputs, PinKind::audio, "out2", "out2");
}

void ReverbProcessor::createParameters()
{
    // Declaring parameters may set values, and no half-declared state should reach the mailbox.
    // The setter restores the old flag at every exit from the method.
    const juce::ScopedValueSetter<bool> quiet (postingSuppressed, true);

    for (const auto& row : reverbParameterRows)
    {
        const auto index = settingIndex (row.setting);
        // The parameter starts from the stored word, not from the defaults table, so settings held
        // before the declaration survive it.
        const auto current = settings[index].get();
        Loomwork::Parameter* parameter = nullptr;

        switch (row.kind)
        {
            case ReverbParameterKind::choice:
                parameter = addChoiceParameter (row.key, row.name, choiceOptionsFor (row.setting), static_cast<std::int32_t> (current),
                                                choiceTypeFor (row.setting), true);
                break;
            case ReverbParameterKind::time:
                // maxdelay is the one row of this kind. It passes false where the number rows pass
                // true, because it must change on the message thread and so has no pin.
                parameter = addFloatParameter (row.key, row.name, row.unit, false, row.minimum, row.maximum, current);
                break;
            case ReverbParameterKind::toggle:
                parameter = addToggleParameter (row.key, row.name, current != 0.0f);
                break;
            case ReverbParameterKind::number:
                parameter = addFloatParameter (row.key, row.name, row.unit, true, row.minimum, row.maximum, current);
                break;
        }

        // From here on onParameterChanged can match this parameter to its setting; the slot is the
        // setting's index, not the row's.
        settingParameters[index] = parameter;
    }

    // The count is settled before lineMaxMs is asked for the range below, since the longest delay
    // depends on it.
    const auto count = std::clamp (lineTotal.get(), minimumLines, maximumLines);
    lineTotal.set (count);

    Loomwork::ParameterDescriptor delay;
    delay.displayName = "delay";
    delay.unit = "ms";
    delay.floatMinimum = shortestLineDelayMs;
    delay.floatMaximum = lineMaxMs();
    delay.floatDefault = newLineDelayMs;

    Loomwork::VariableGroupDescriptor group;
    group.name = reverbLinesGroupName;
    group.displayName = "Delay Lines";
    group.instancePrefix = "dl";
    group.minimum = minimumLines;
    group.maximum = maximumLines;
    group.defaultCount = defaultLines;
    group.userResizable = true;
    group.templates.push_back (Loomwork::makeParameterTemplate ("delay", "delay", delay, builtinInputPinGroup (PinKind::parameter)));
    addVariableGroup (std::move (group));

    // The group is declared with the default of 20 lines, so a resize is needed just for another
    // count.
    if (count != defaultLines)
        resizePinGroup (reverbLinesGroupName, count);

    // Fetches the parameter of each line; the loop below finds its targets through these pointers.
    rebuildReverbDelayLines();

    const auto longest = lineMaxMs();
    for (std::int32_t i = 0; i < lineTotal.get(); ++i)
        if (auto* parameter = lineSettings[static_cast<std::size_t> (i)].parameter.load())
            parameter->setFloatValue (std::clamp (lineDelayMs (i), shortestLineDelayMs, longest));
}

std::shared_ptr<Loomwork::NodeProcessor> ReverbProcessor::clone() const
{
    auto copy = std::make_shared<ReverbProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->copyReverbStateFrom (*this);
    copy->instanceSeed = nextInstanceSeed (reverbInstances);   // a copy modulates in its own way
    finishClone (*this, *copy);
    return copy;
}

//==============================================================================
float ReverbProcessor::lineDelayMs (std::int32_t i) const noexcept
{
    // An index outside the array yields 0, which the callers here clamp up to the shortest delay.
    // An index between the current count and 32 still reads that slot's stored value.
    return i >= 0 && i < maximumLines ? lineSettings[static_cast<std::size_t> (i)].delayMs.get() : 0.0f;
}

float ReverbProcessor::lineMaxMs() const noexcept
{
    const auto count = std::clamp (lineTotal.get(), minimumLines, maximumLines);
    return std::max (shortestLineDelayMs, setting (ReverbSetting::maxdelay) / static_cast<float> (count));
}

// Brings lineTotal and the parameter pointers into step with the group's present entries. It runs
// after each resize and before anything that relies on the new count, such as lineMaxMs.
void ReverbProcessor::rebuildReverbDelayLines()
{
    const auto group = variableGroups.find (reverbLinesGroupName);
    const auto entries = group != variableGroups.end() ? static_cast<std::int32_t> (group->second.entries.size()) : 0;
    const auto count = std::clamp (entries, minimumLines, maximumLines);
    // The old count must be read before it is overwritten at the end, as it tells surviving lines
    // from new ones.
    const auto previous = lineTotal.get();

    for (std::int32_t i = 0; i < maximumLines; ++i)
    {
        auto& line = lineSettings[static_cast<std::size_t> (i)];
        // Slots past the old count start afresh at 20 ms. Going from 20 lines to 8 leaves the
        // delays in slots 8..19 for the moment; growing to 12 then finds a previous count of 8 and
        // resets slots 8..11, so an old delay does not come back.
        if (i >= previous)
            line.delayMs.set (newLineDelayMs);
        // Slots without an entry get null, so a removed line's parameter is no longer matched or
        // written. With fewer than four entries the count is still 4, and the slots without a
        // parameter live on their stored delay.
        line.parameter.store (i < entries && i < count ? findGroupParameter (reverbLinesGroupName, i, "delay") : nullptr);
    }

    lineTotal.set (count);
}

// Fits every active line to the limit that follows from the current maxdelay and count. The
// rebuild comes first because lineMaxMs divides by the count it stores.
void ReverbProcessor::applyLineDelayLimits()
{
    rebuildReverbDelayLines();
    const auto longest = lineMaxMs();

    for (std::int32_t i = 0; i < lineTotal.get(); ++i)
    {
        auto& line = lineSettings[static_cast<std::size_t> (i)];
        line.delayMs.set (std::clamp (finiteOrZero (line.delayMs.get()), shortestLineDelayMs, longest));

        if (auto* parameter = line.parameter.load())
        {
            // The range is moved before the value is set, so that the value is written under its
            // new limits.
            parameter->minimum = shortestLineDelayMs;
            parameter->maximum = longest;
            parameter->setFloatValue (std::clamp (finiteOrZero (parameter->value), shortestLineDelayMs, longest));
            // Where a parameter exists its value wins over the stored delay, and reading it back
            // keeps the two equal.
            line.delayMs.set (parameter->value);
        }
    }
}

// Sizes the network for the stored count and maxdelay, so both must be up to date. The handlers
// call it before posting and prepare before building, so the network is sized before a snapshot
// asks for the new size. Without a graph the rate is passed as 0.
void ReverbProcessor::reserveNetwork()
{
    const auto rateHz = ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed) : 0.0f;
    reverbNetwork.reserve (lineTotal.get(), setting (ReverbSetting::maxdelay), rateHz, bufferBudgetOf (ownerGraph));
}

// The index is a position in ReverbSetting order, so the row has to be searched for. The search
// result is used unchecked, which holds as long as each setting has a row.
void ReverbProcessor::storeSetting (std::int32_t index, const Loomwork::Parameter& parameter) noexcept
{
    const auto& row = *std::find_if (reverbParameterRows.begin(), reverbParameterRows.end(),
                                      [index] (const auto& candidate) { return settingIndex (candidate.setting) == static_cast<std::size_t> (index); });
    float value = 0.0f;

    switch (row.kind)
    {
        case ReverbParameterKind::choice: value = static_cast<float> (parameter.intValue.load()); break;
        case ReverbParameterKind::toggle: value = parameter.boolValue.load() ? 1.0f : 0.0f; break;
        case ReverbParameterKind::time:
        // std::clamp does not stop a NaN, so the value is made finite first. For highfreq a
        // non-finite value becomes 0 and then the row's minimum of 1000 Hz.
        case ReverbParameterKind::number: value = finiteOrZero (parameter.value); break;
    }

    settings[static_cast<std::size_t> (index)].set (std::clamp (value, row.minimum, row.maximum));
}

void ReverbProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // A null pointer would otherwise match any slot of settingParameters that is still empty.
    if (parameter == nullptr)
        return;

    const auto found = std::find (settingParameters.begin(), settingParameters.end(), parameter);
    if (found != settingParameters.end())
    {
        const auto index = static_cast<std::int32_t> (found - settingParameters.begin());
        // Read before storing, so the comparison below is between clamped values: with decay at
        // 1000, an incoming 1200 is stored as 1000 again and posts nothing.
        const auto before = settings[static_cast<std::size_t> (index)].get();
        storeSetting (index, *parameter);

        // Handled ahead of the comparison, so it posts even for an equal value. The line limits
        // and the reservation both read the stored maxdelay, hence their place after storeSetting,
        // and the snapshot asks for a reset.
        if (index == static_cast<std::int32_t> (ReverbSetting::maxdelay))
        {
            applyLineDelayLimits();
            reserveNetwork();
            submitRuntimeSnapshotUpdate (true);
            return;
        }

        // A cable may deliver the same value at every control tick (a choice such as "weights"
        // moves only when its rounded value does): only a change is worth a rebuild.
        if (settings[static_cast<std::size_t> (index)].get() != before)
            submitRuntimeSnapshotUpdate (false);
        return;
    }

    // A line's delay moves its read position; the tail stays.
    for (std::int32_t i = 0; i < lineTotal.get(); ++i)
    {
        auto& line = lineSettings[static_cast<std::size_t> (i)];
        if (line.parameter.load() != parameter)
            continue;

        line.delayMs.set (std::clamp (finiteOrZero (parameter->value), shortestLineDelayMs, lineMaxMs()));
        submitRuntimeSnapshotUpdate (false);
        return;
    }
}

void ReverbProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != reverbLinesGroupName)
        return;

    // The same three steps as for maxdelay, in the same order: the limits adopt the new count, the
    // reservation sizes for it, and the snapshot carries both.
    applyLineDelayLimits();
    reserveNetwork();
    submitRuntimeSnapshotUpdate (true);
}

// Settings come first, then the line count, then the delays, because the limit applied to the
// delays is worked out from the other two. Nothing is posted from here; the copy's network gets
// this state at its next build.
void ReverbProcessor::copyReverbStateFrom (const ReverbProcessor& other)
{
    const juce::ScopedValueSetter<bool> quiet (postingSuppressed, true);

    for (const auto& row : reverbParameterRows)
        (void) copyParameterValue (other, row.key, *this);
    // The words are copied as well as the parameters, so the settings match the source even where
    // a parameter was not copied or its handler did not run.
    for (std::size_t i = 0; i < settings.size(); ++i)
        settings[i].set (other.settings[i].get());

    resizePinGroup (reverbLinesGroupName, std::clamp (other.lineCount(), minimumLines, maximumLines));
    rebuildReverbDelayLines();

    const auto longest = lineMaxMs();
    for (std::int32_t i = 0; i < lineTotal.get(); ++i)
    {
        auto& line = lineSettings[static_cast<std::size_t> (i)];
        line.delayMs.set (std::clamp (other.lineDelayMs (i), shortestLineDelayMs, longest));

        if (auto* parameter = line.parameter.load())
        {
            parameter->minimum = shortestLineDelayMs;
            parameter->maximum = longest;
            parameter->setFloatValue (line.delayMs.get());
        }
    }
}

// The seed is saved so that a restored reverb modulates exactly as the saved one did.
void ReverbProcessor::saveCustomState (juce::ValueTree& state) const
{
    // The detour through a 64-bit integer keeps seeds above 2147483647 positive; loading narrows
    // them back to the same 32 bits.
    state.setProperty ("modulationSeed", static_cast<juce::int64> (instanceSeed), nullptr);
}

void ReverbProcessor::loadCustomState (const juce::ValueTree& state)
{
    // State without the property leaves the seed from the constructor in place. A loaded seed
    // reaches the network at its next build or reset, as nothing is posted here.
    if (state.hasProperty ("modulationSeed"))
        instanceSeed = static_cast<std::uint32_t> (static_cast<juce::int64> (state["modulationSeed"]));
}

//==============================================================================
ReverbRuntimeSnapshot ReverbProcessor::makeReverbSnapshot (bool reset) const noexcept
{
    // Every field is filled on each call, so a snapshot stands alone and may replace an earlier
    // one that was not taken. Delays past the count keep their initial value.
    ReverbRuntimeSnapshot s;
    s.count = std::clamp (lineTotal.get(), minimumLines, maximumLines);
    s.sampleRate = effectiveSampleRate (ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed) : 0.0f);
    s.weights = static_cast<std::int32_t> (setting (ReverbSetting::weights));
    s.readmode = static_cast<std::int32_t> (setting (ReverbSetting::readmode));
    s.maxdelay = setting (ReverbSetting::maxdelay);
    s.decay = setting (ReverbSetting::decay);
    s.roomsize = setting (ReverbSetting::roomsize);
    s.predelay = setting (ReverbSetting::predelay);
    s.wetonly = setting (ReverbSetting::wetonly) != 0.0f ? 1 : 0;
    s.inputdecayscale = setting (ReverbSetting::inputdecayscale);
    s.outputdecayscale = setting (ReverbSetting::outputdecayscale);
    s.lowfreq = setting (ReverbSetting::lowfreq);
    s.lowatten = setting (ReverbSetting::lowatten);
    s.highfreq = setting (ReverbSetting::highfreq);
    s.highatten = setting (ReverbSetting::highatten);
    s.moddepth = setting (ReverbSetting::moddepth);
    s.modrate = setting (ReverbSetting::modrate);
    s.modspread = setting (ReverbSetting::modspread);
    s.modbias = static_cast<std::int32_t> (setting (ReverbSetting::modbias));
    s.panmod = setting (ReverbSetting::panmod);
    s.gliderate = setting (ReverbSetting::gliderate);

    const auto longest = lineMaxMs();
    // Clamped again because maxdelay or the count may have been stored since the delay was.
    for (std::int32_t i = 0; i < s.count; ++i)
        s.delays[static_cast<std::size_t> (i)] = std::clamp (lineDelayMs (i), shortestLineDelayMs, longest);

    s.reset = reset;
    return s;
}

void ReverbProcessor::submitRuntimeSnapshotUpdate (bool reset)
{
    if (! postingSuppressed)
        postRuntimeSnapshot (*this, mailbox, makeReverbSnapshot (reset));
}

// The queued command's work: the module may queue a command again once this one has run.
void ReverbProcessor::adoptPendingSnapshot() noexcept
{
    // The wake is released before the snapshot is taken: one posted in between can then queue its
    // own command instead of finding the wake still claimed.
    mailbox.releaseWake();
    applyWaitingSnapshot();
}

// Reached from the queued command and from both processing methods; whichever comes first builds,
// and a later call that finds nothing leaves the network as it is.
void ReverbProcessor::applyWaitingSnapshot() noexcept
{
    ReverbRuntimeSnapshot snapshot;
    if (mailbox.take (snapshot))
        reverbNetwork.build (snapshot, snapshot.reset, instanceSeed);
}

void ReverbProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    reserveNetwork();
    // A waiting snapshot is dropped because the build below reads the same stored settings afresh;
    // left in place, it would cause a second build at the first sample. The wake is freed too, in
    // case its command does not run.
    mailbox.discard();
    mailbox.releaseWake();
    reverbNetwork.build (makeReverbSnapshot (true), true, instanceSeed);
}

// Rebuilds from the stored settings but neither reserves nor frees the wake, so it relies on the
// sizes from the last reservation.
void ReverbProcessor::resetState()
{
    mailbox.discard();
    reverbNetwork.build (makeReverbSnapshot (true), true, instanceSeed);
}

void ReverbProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    // Resets the network's running state with the module's seed and leaves its configuration
    // alone; a waiting snapshot stays in the mailbox.
    reverbNetwork.resetState (instanceSeed);
}

void ReverbProcessor::processSample() noexcept
{
    // A snapshot whose command was refused or dropped (the module was not yet in the running
    // plan) is taken here; the command's wake stays claimed until a command runs or prepare.
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    // Tested after the snapshot is taken, so the network stays up to date even while pins are
    // missing. The outputs are then left untouched.
    if (audio.inputs.size() < 2 || audio.outputs.size() < 2)
        return;

    reverbNetwork.process (audio.inputs[0], audio.inputs[1], audio.outputs[0], audio.outputs[1]);
}

void ReverbProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Checked once per span, so a snapshot that arrives midway waits for the next span or its
    // command, whereas processSample looks before each sample.
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    if (span.inputCount < 2 || span.outputCount < 2)
        return;

    const auto* left = span.inputs[0];
    const auto* right = span.inputs[1];
    auto* outLeft = span.outputs[0];
    auto* outRight = span.outputs[1];

    // Both inputs are read before either output is written: an input array may be an output.
    for (std::uint32_t s = 0; s < span.samples; ++s)
        reverbNetwork.process (left[s], right[s], outLeft[s], outRight[s]);
}

} // namespace Quorvane::Nimbrel::Processors
