/*
 * Connects the disperser's parameters to the engine that processes its audio, handing over whole
 * snapshots instead of single values. A parameter change is limited and stored, then a snapshot of
 * all settings and the graph's sample rate goes into a mailbox, from which the processing side
 * applies it. Construction, cloning, preparing and resetting take a direct path that discards the
 * mailbox and applies the current settings with a reset. That path changes the audio state without
 * the mailbox between, so it must not overlap with processing.
 */
#include "processors/filters/ModDisperserProcessor.h"

#include "engine/NodeNames.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <array>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // `clone` walks these keys to copy parameter values, so they have to match the names given in
    // `createParameters`; a key left out would leave that parameter of the copy at its initial
    // value.
    constexpr std::array<const char*, 13> disperserParameterKeys {
        "mode", "motion", "stages", "amount", "character", "spread", "curve", "direction", "groups", "frequency", "pinch", "glide", "modamt",
    };

    // The choice handlers keep a known option and send anything else to the default.
    std::int32_t disperserModeFrom (std::int32_t value) noexcept { return value == 1 || value == 2 ? value : 0; }
    // The fallback is 1 (Glide), not 0: a stored 7 becomes 1, while 0 and 2 pass unchanged.
    std::int32_t disperserMotionFrom (std::int32_t value) noexcept { return value == 0 || value == 2 ? value : 1; }
    std::int32_t disperserDirectionFrom (std::int32_t value) noexcept { return value == 1 ? 1 : 0; }
} // namespace

// Applying the settings here gives the audio side a design before `prepare` has been called.
ModDisperserProcessor::ModDisperserProcessor (Loomwork::Graph* owner) : NodeProcessor (owner)
{
    applyCurrentSettings();
}

std::string ModDisperserProcessor::displayName() const { return "ModDisperser"; }
std::string ModDisperserProcessor::typeName() const { return std::string (registeredTypeName); }

void ModDisperserProcessor::createPins()
{
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::audio), PinKind::audio, "in", "In");
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::audio), PinKind::modulation, "mod", "Mod");
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::audio), PinKind::audio, "out", "Out");
}

void ModDisperserProcessor::createParameters()
{
    // Files each parameter under the index of its key. `onParameterChanged` finds the pointer and
    // turns its position back into the key, so a parameter declared under the wrong key would
    // change another setting.
    const auto declare = [this] (DisperserKey key, Loomwork::Parameter* parameter) { parameterFor[static_cast<std::size_t> (key)] = parameter; };

    declare (DisperserKey::mode, addChoiceParameterWithOptions ("mode", "Mode", { { 0, "Continuous" }, { 1, "Grouped" }, { 2, "Tuned Biquad" } },
                                                                mode.get(), "ModDisperserMode"));
    declare (DisperserKey::motion, addChoiceParameterWithOptions ("motion", "Motion", { { 0, "Static" }, { 1, "Glide" }, { 2, "Crossfade" } },
                                                                  motion.get(), "ModDisperserMotion"));
    declare (DisperserKey::stages, addIntRangeParameter ("stages", "Stages", 1, DisperserDesign::maximumStages, stageCount.get()));
    declare (DisperserKey::amount, addFloatParameter ("amount", "Amount", "", 0.0f, 1.0f, amount.get()));
    declare (DisperserKey::character, addFloatParameter ("character", "Character", "", 0.0f, 1.0f, character.get()));
    declare (DisperserKey::spread, addFloatParameter ("spread", "Spread", "", 0.0f, 1.0f, spread.get()));
    declare (DisperserKey::curve, addFloatParameter ("curve", "Curve", "", 0.0f, 1.0f, curve.get()));
    declare (DisperserKey::direction, addChoiceParameterWithOptions ("direction", "Direction", { { 0, "HF Late" }, { 1, "LF Late" } },
                                                                     direction.get(), "ModDisperserDirection"));
    declare (DisperserKey::groups, addIntRangeParameter ("groups", "Groups", 1, disperserMostGroups, groupCount.get()));
    declare (DisperserKey::frequency, addFloatParameter ("frequency", "Frequency", "Hz", 20.0f, 20000.0f, frequencyHz.get()));
    declare (DisperserKey::pinch, addFloatParameter ("pinch", "Pinch", "", 0.05f, 10.0f, pinch.get()));
    declare (DisperserKey::glide, addFloatParameter ("glide", "Glide", "ms", 0.0f, disperserLongestGlideMs, glideMs.get()));
    declare (DisperserKey::modamt, addFloatParameter ("modamt", "Mod Amount", "", 0.0f, 1.0f, modAmount.get()));
}

// Stores one changed setting, limited to its range, and submits a snapshot of them all. Choices
// and counts are read from the integer value, the others from the float.
void ModDisperserProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    const auto found = std::find (parameterFor.begin(), parameterFor.end(), parameter);
    // The null test is needed besides the search, because a slot not yet filled holds null and
    // would match a null argument.
    if (parameter == nullptr || found == parameterFor.end())
        return;

    const auto whole = parameter->intValue.load();
    const auto value = parameter->value.load();

    switch (static_cast<DisperserKey> (found - parameterFor.begin()))
    {
        case DisperserKey::mode:      mode.set (disperserModeFrom (whole)); break;
        case DisperserKey::motion:    motion.set (disperserMotionFrom (whole)); break;
        case DisperserKey::stages:    stageCount.set (std::clamp (whole, 1, DisperserDesign::maximumStages)); break;
        case DisperserKey::groups:    groupCount.set (std::clamp (whole, 1, disperserMostGroups)); break;
        case DisperserKey::direction: direction.set (disperserDirectionFrom (whole)); break;
        case DisperserKey::amount:    amount.set (clampSetting (value, 0.0f, 1.0f)); break;
        case DisperserKey::character: character.set (clampSetting (value, 0.0f, 1.0f)); break;
        case DisperserKey::spread:    spread.set (clampSetting (value, 0.0f, 1.0f)); break;
        case DisperserKey::curve:     curve.set (clampSetting (value, 0.0f, 1.0f)); break;
        case DisperserKey::modamt:    modAmount.set (clampSetting (value, 0.0f, 1.0f)); break;
        case DisperserKey::frequency: frequencyHz.set (clampSetting (value, 20.0f, 20000.0f)); break;
        case DisperserKey::pinch:     pinch.set (clampSetting (value, 0.05f, 10.0f)); break;
        case DisperserKey::glide:     glideMs.set (clampSetting (value, 0.0f, disperserLongestGlideMs)); break;
        // `count` is not a setting, so it returns without submitting a snapshot.
        case DisperserKey::count:     return;
    }

    // No reset is asked for, unlike the direct path in `applyCurrentSettings`.
    submitRuntimeSnapshotUpdate (false);
}

// Reads the settings one after another, not as one locked set, so a change made on another thread
// meanwhile may be only partly included. A handler submits after its own store, so its change is
// in the snapshot it builds.
DisperserSettings ModDisperserProcessor::settings() const noexcept
{
    DisperserSettings s;
    s.mode = mode.get();
    s.motion = motion.get();
    s.direction = direction.get();
    s.stageCount = stageCount.get();
    s.groupCount = groupCount.get();
    s.amount = amount.get();
    s.character = character.get();
    s.spread = spread.get();
    s.curve = curve.get();
    s.frequencyHz = frequencyHz.get();
    s.pinch = pinch.get();
    s.glideMs = glideMs.get();
    s.modAmount = modAmount.get();
    return s;
}

// Copies only the stored settings: the parameters keep their values and nothing reaches the audio
// side until the caller applies it.
void ModDisperserProcessor::copySettingsFrom (const ModDisperserProcessor& other) noexcept
{
    mode.set (other.mode.get());
    motion.set (other.motion.get());
    direction.set (other.direction.get());
    stageCount.set (other.stageCount.get());
    groupCount.set (other.groupCount.get());
    amount.set (other.amount.get());
    character.set (other.character.get());
    spread.set (other.spread.get());
    curve.set (other.curve.get());
    frequencyHz.set (other.frequencyHz.get());
    pinch.set (other.pinch.get());
    glideMs.set (other.glideMs.get());
    modAmount.set (other.modAmount.get());
}

// The node is initialised while its settings still hold their defaults, so the settings and the
// parameter values are both copied afterwards.
std::shared_ptr<Loomwork::NodeProcessor> ModDisperserProcessor::clone() const
{
    auto copy = std::make_shared<ModDisperserProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->copySettingsFrom (*this);
    for (const auto* key : disperserParameterKeys)
        (void) copyParameterValue (*this, key, *copy);

    // This has to follow the copying: the design made by the constructor came from the default
    // settings and is replaced here.
    copy->applyCurrentSettings();
    finishClone (*this, *copy);
    return copy;
}

//==============================================================================
void ModDisperserProcessor::submitRuntimeSnapshotUpdate (bool reset)
{
    // The snapshot is built on the calling thread, so the processing side only has to take and
    // apply it.
    postRuntimeSnapshot (*this, mailbox, makeDisperserSnapshot (settings(), graphSampleRateHz (ownerGraph), reset));
}

// The wake is released before the snapshot is taken, so that one posted just after the take can
// queue a command of its own.
void ModDisperserProcessor::adoptPendingSnapshot() noexcept
{
    // The module may queue a command again once this one has run.
    mailbox.releaseWake();
    applyWaitingSnapshot();
}

// Does nothing when the mailbox is empty, so a command that arrives after `processSample` has
// already taken the snapshot is harmless. The reset flag travels inside the snapshot.
void ModDisperserProcessor::applyWaitingSnapshot() noexcept
{
    DisperserSnapshot snapshot;
    if (mailbox.take (snapshot))
        applyDisperserSnapshot (snapshot, snapshot.reset);
}

// Both paths, the mailbox and the direct one, reach the audio side through this call.
void ModDisperserProcessor::applyDisperserSnapshot (const DisperserSnapshot& snapshot, bool reset) noexcept
{
    audioSide.apply (snapshot, reset);
}

// The settings as they stand, applied at once with every engine cleared; a snapshot still
// waiting is older than them.
void ModDisperserProcessor::applyCurrentSettings() noexcept
{
    // Left waiting, the older snapshot would be taken at the next sample and bring back outdated
    // settings.
    mailbox.discard();
    applyDisperserSnapshot (makeDisperserSnapshot (settings(), graphSampleRateHz (ownerGraph), true), true);
}

//==============================================================================
void ModDisperserProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    // Lets later changes queue a command again, even if one queued earlier has not run.
    mailbox.releaseWake();
    // The graph's sample rate is read again here, so a new rate reaches the design even when no
    // parameter has changed.
    applyCurrentSettings();
}

void ModDisperserProcessor::resetState() { applyCurrentSettings(); }

// Clears the signal memory only; unlike `resetState` it builds no new snapshot and leaves a
// waiting one in the mailbox.
void ModDisperserProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    audioSide.clear();
}

void ModDisperserProcessor::processSample() noexcept
{
    // A snapshot whose command was refused or dropped (the module was not yet in the running
    // plan) is taken here.
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    // Both inputs are filtered before they reach the engine, so its memory does not take up a
    // value that is not finite from the signal.
    const auto x = finiteOrZero (readInputSlot (audio, 0));
    const auto m = usableModulation (readInputSlot (modulation, 0));
    writeOutputSlot (audio, 0, audioSide.process (x, m));
}

// Computes a whole block in one call. A waiting snapshot is applied once, before the first sample,
// so one that arrives during the span is left for a later call.
void ModDisperserProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount == 0 || span.outputCount == 0)
    {
        // Without span buffers on both sides, the samples are run one at a time through the node's
        // slots, so the engine's state still advances by the full length of the span.
        for (std::uint32_t s = 0; s < span.samples; ++s)
            processSample();
        return;
    }

    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    // Modulation is read once and held for the whole span, whereas `processSample` reads it anew
    // for each sample.
    audioSide.processSpan (span.inputs[0], span.outputs[0], span.samples, usableModulation (readInputSlot (modulation, 0)));
}

} // namespace Quorvane::Nimbrel::Processors
