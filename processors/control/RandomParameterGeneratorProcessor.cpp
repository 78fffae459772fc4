/*
 * Draws random control values, either on a timer or on rising edges at a trigger input. Parameter
 * edits, menu commands and binding calls do not draw; they set atomic request flags, which advance
 * consumes before it runs the countdown. With a trigger cable connected, the timed requests are
 * dropped and updateControlInputs draws instead. The generator is seeded from the graph's seed and
 * the node's id, so equal seeds and ids repeat the same sequence. One value can also be saved with
 * the instance and is restored in place of a fresh draw.
 */
#include "processors/control/RandomParameterGeneratorProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::NodeContextMenuCommand;
using Loomwork::NodeContextMenuEntry;

namespace
{
    constexpr float fallbackRateHz = 44100.0f;
    constexpr float fallbackIntervalMs = 100.0f;
    constexpr float shortestIntervalMs = 0.1f;
    constexpr float longestIntervalMs = 60000.0f;
    constexpr float triggerThreshold = 0.5f;
    constexpr double noiseStep = 0.125;            // eight values per lattice cell
    constexpr double noiseStartSpan = 4096.0;      // the noise starts somewhere in 0.371..4096.371
    constexpr double noiseStartOffset = 0.371;     // keeps the start off the lattice points
    constexpr std::uint8_t parameterValuesOnly = 2;   // a command kind: nothing to lay out again

    const juce::Identifier instanceType ("randomParameterGeneratorInstance");
    const juce::Identifier instanceVersion ("version"), savedValueProperty ("savedValue");

    // NaN and infinities give 100 ms, because std::clamp would let NaN through; finite values are
    // held to the limits, so 0 becomes 0.1 ms.
    float clampInterval (float ms) noexcept
    {
        return std::isfinite (ms) ? std::clamp (ms, shortestIntervalMs, longestIntervalMs) : fallbackIntervalMs;
    }

    // FNV-1a over the identity's text form (36 lower-case characters, 8-4-4-4-12), written into a
    // buffer on the stack so that the audio thread can seed without the heap.
    std::uint64_t identityHash (const Loomwork::Uuid& identity) noexcept
    {
        constexpr char digits[] = "0123456789abcdef";
        std::uint64_t h = 0x14650fb0739d0383ull;
        const auto bytes = identity.as_bytes();

        const auto mix = [&h] (char c) { h = (h ^ static_cast<std::uint8_t> (c)) * 0x100000001b3ull; };

        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            // These byte positions put the hyphens after 8, 12, 16 and 20 digits. Changing the
            // text that is hashed would change the sequence of every existing node.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                mix ('-');

            const auto b = static_cast<std::uint8_t> (bytes[i]);
            mix (digits[b >> 4]);
            mix (digits[b & 0x0f]);
        }

        return h;
    }

    // Menu commands are handed a general module; a null result tells them that it is of another
    // type and must be left alone.
    RandomParameterGeneratorProcessor* asGenerator (Loomwork::NodeProcessor& module)
    {
        return dynamic_cast<RandomParameterGeneratorProcessor*> (&module);
    }
} // namespace

RandomParameterGeneratorProcessor::RandomParameterGeneratorProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

void RandomParameterGeneratorProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
std::string RandomParameterGeneratorProcessor::displayName() const { return "prand"; }
std::string RandomParameterGeneratorProcessor::typeName() const { return std::string (registeredTypeName); }
juce::Component* RandomParameterGeneratorProcessor::createEditor (const GraphViewTheme&) { return nullptr; }

std::uint32_t RandomParameterGeneratorProcessor::nodeFlags() const
{
    return Loomwork::NodeFlags::advancesControlOutputs | Loomwork::NodeFlags::parameterDriver;
}

// The parameters start from the member values, so settings stored in the members beforehand, as
// clone does, become the initial values.
void RandomParameterGeneratorProcessor::createParameters()
{
    enabledParameter = addToggleParameter ("enabled", "Enable", enabled.load());
    sourceParameter = addChoiceParameter ("source", "Source", { { uniform, "Random" }, { triangular, "Triangular" }, { perlin, "Perlin" } },
                                          source.load(), "RandomParameterSource", true);
    minimumParameter = addFloatParameter ("min", "Min", "", -controlValueLimit, controlValueLimit, minimum.get());
    maximumParameter = addFloatParameter ("max", "Max", "", -controlValueLimit, controlValueLimit, maximum.get());
    intervalParameter = addFloatParameter ("interval", "Interval", "ms", shortestIntervalMs, longestIntervalMs, intervalMs.get());
}

void RandomParameterGeneratorProcessor::createPins()
{
    triggerPin = addPin (Loomwork::PinDirection::input, builtinInputPinGroup (Loomwork::PinKind::modulation),
                         Loomwork::PinKind::modulation, "trig", "Trig");
    triggerCable.setPin (triggerPin);
    output.declareNamed (*this, "value", "Value");
}

//==============================================================================
void RandomParameterGeneratorProcessor::onConnected (std::shared_ptr<Node>, Uuid) { triggerCable.refresh (*this); }
void RandomParameterGeneratorProcessor::onDisconnected (std::shared_ptr<Node>, Uuid) { triggerCable.refresh (*this); }

bool RandomParameterGeneratorProcessor::advancesOnRequest() const { return triggerCable.isConnected(); }

// Switches between timed and triggered drawing, and does nothing if the cable state is the same as
// before. It relies on triggerCable having been refreshed.
void RandomParameterGeneratorProcessor::adoptTriggerMode()
{
    const bool now = triggerCable.isConnected();

    if (triggerMode.exchange (now) == now)
        return;

    // A cleared latch lets an input that is already high count as a new edge. A pending timed draw
    // is dropped, and when the cable is gone the timer starts a full interval without drawing at
    // once.
    latch.store (false);
    restartRequest.store (false);
    timerResetRequest.store (! now);
}

void RandomParameterGeneratorProcessor::prepare (const std::vector<Uuid>& audioInputIds, const std::vector<Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);

    if (ownerGraph != nullptr)
    {
        // The seed is stored before the flag, since ensureSeeded reads the seed as soon as it sees
        // the flag set.
        graphSeed.store (ownerGraph->randomSeed);
        hasGraphSeed.store (true);
    }
}

void RandomParameterGeneratorProcessor::configurePins (const std::vector<Uuid>& modulationInputIds,
                                                       const std::vector<Uuid>& modulationOutputIds)
{
    NodeProcessor::configurePins (modulationInputIds, modulationOutputIds);
    const auto found = modulation.inputIndex.find (triggerPin);
    // -1 means that the trigger pin has no input slot; updateControlInputs then returns before
    // reading.
    triggerSlot.store (found != modulation.inputIndex.end() ? static_cast<std::int32_t> (found->second) : -1);
    adoptTriggerMode();
}

// Puts the run state back to its start: the generator is reseeded, and an enabled node in timed
// mode draws on the next advance.
void RandomParameterGeneratorProcessor::refreshDerivedValues()
{
    reseedRequest.store (true);
    restartRequest.store (enabled.load());
    timerResetRequest.store (false);
    generateRequest.store (false);
    latch.store (false);
    // The cable is refreshed before the mode is adopted, and both follow the stores above, because
    // a change of mode has to be able to overwrite the restart and timer requests.
    triggerCable.refresh (*this);
    adoptTriggerMode();
}

void RandomParameterGeneratorProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    bool regenerate = false;

    if (parameter == enabledParameter)
    {
        const bool now = parameter->boolValue;
        const bool was = enabled.exchange (now);
        regenerate = now && ! was;   // only switching on draws
    }
    else if (parameter == sourceParameter)
    {
        // Limits an unknown choice to the nearest known one before generateValue switches on it.
        source.store (std::clamp (parameter->intValue.load(), static_cast<std::int32_t> (uniform), static_cast<std::int32_t> (perlin)));
        regenerate = enabled.load();
    }
    else if (parameter == minimumParameter || parameter == maximumParameter)
    {
        (parameter == minimumParameter ? minimum : maximum).set (sanitiseControlValue (parameter->value));
        regenerate = enabled.load();
    }
    else if (parameter == intervalParameter)
    {
        intervalMs.set (clampInterval (parameter->value));
        // A new interval restarts the countdown but keeps the current value; in trigger mode there
        // is no countdown to restart.
        if (! triggerMode.load())
            timerResetRequest.store (true);
    }

    // The next tick draws with the new settings and starts the interval afresh.
    if (regenerate && ! triggerMode.load())
        restartRequest.store (true);
}

//==============================================================================
RandomParameterGeneratorProcessor::Seed RandomParameterGeneratorProcessor::seedFor (std::uint64_t seedOfGraph, const Uuid& identity) noexcept
{
    const auto c = splitMix64 (seedOfGraph ^ identityHash (identity) ^ 0x8fd4a3b29c617e05ull);
    // The increment of a PCG generator has to be odd, hence the shift and the set low bit.
    const auto increment = (splitMix64 (c ^ 0xda3e39cb94b95bdbull) << 1) | 1u;
    const auto start = splitMix64 (c ^ 0x853c49e6748fea9bull);

    Seed seed;
    seed.generator = Pcg32::seeded (start, increment);
    seed.noiseSeed = splitMix64 (c ^ 0x9e3779b97f4a7c15ull);
    // This draw is taken whichever source is chosen, so switching the source does not alter the
    // seeding. A unit value of 0.5 starts the noise at 2048.371.
    const float unit = seed.generator.nextUnit();
    seed.noisePosition = static_cast<double> (unit) * noiseStartSpan + noiseStartOffset;
    return seed;
}

// Called before drawing on both the timed and the triggered path. A reseed request clears the old
// state even while no graph seed is known; the seeding itself then happens on a later call.
void RandomParameterGeneratorProcessor::ensureSeeded() noexcept
{
    const bool reseed = reseedRequest.exchange (false);

    if (reseed)
    {
        seeded = false;
        // With the countdown at 0, an enabled timer is due on the next advance.
        countdown = 0.0;
    }

    if (seeded || ! hasGraphSeed.load())
        return;

    random = seedFor (graphSeed.load(), id);
    seeded = true;
}

void RandomParameterGeneratorProcessor::generateValue() noexcept
{
    float lo = sanitiseControlValue (minimum.get());
    float hi = sanitiseControlValue (maximum.get());
    // Min and Max may be set in either order; 40 and 20 draw from 20 to 40.
    if (hi < lo)
        std::swap (lo, hi);

    float t = 0.0f;

    switch (source.load())
    {
        case triangular:
        {
            const float first = random.generator.nextUnit();
            // The mean of two even draws gathers around the middle: 0.2 and 0.6 give 0.4, and
            // values near 0 or 1 need two extreme draws.
            t = (first + random.generator.nextUnit()) * 0.5f;
            break;
        }
        case perlin:
            // Neighbouring draws lie an eighth of a lattice cell apart, so the values drift
            // instead of jumping. The generator itself is not advanced here.
            t = gradientNoiseUnit (random.noiseSeed, random.noisePosition);
            random.noisePosition += noiseStep;
            break;
        default:
            t = random.generator.nextUnit();
            break;
    }

    t = std::clamp (t, 0.0f, 1.0f);
    // For a range of 20 to 40, t = 0.25 gives 25.
    const auto value = sanitiseControlValue (static_cast<float> ((static_cast<double> (hi) - lo) * t + lo));
    // Stored before publishing, so that a read-back prompted by the new value already finds it.
    currentValue.set (value);
    output.publish (Loomwork::ChangeOrigin::controlSource, value);
}

// Length of the interval in samples: 100 ms at 44100 Hz is 4410. It is at least one sample, which
// also keeps the division in advance away from zero.
double RandomParameterGeneratorProcessor::intervalSamples (float sampleRate, float interval) noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0f ? sampleRate : fallbackRateHz;
    return std::max (1.0, rate * static_cast<double> (clampInterval (interval)) / 1000.0);
}

void RandomParameterGeneratorProcessor::restartInterval (float sampleRate) noexcept
{
    countdown = intervalSamples (sampleRate, intervalMs.get());
}

// Serves requests in a fixed order: a menu draw or restart first, then a timer reset, then the
// countdown. Returns false in trigger mode and true in timed mode, even while disabled.
bool RandomParameterGeneratorProcessor::advance (std::uint32_t elapsedSamples, float sampleRate) noexcept
{
    ensureSeeded();
    // The exchange takes the request exactly once; a request set after it stays for the next call.
    const bool generate = generateRequest.exchange (false);

    if (triggerMode.load())
    {
        // Timed requests are discarded here, so that they do not fire later when the cable is
        // removed. A menu draw still works in this mode.
        restartRequest.store (false);
        timerResetRequest.store (false);
        if (generate)
            generateValue();
        return false;
    }

    if (! enabled.load())
    {
        // Being disabled stops the timer but not the menu command. The countdown is left untouched
        // unless a value is drawn.
        if (generate)
        {
            restartRequest.store (false);
            timerResetRequest.store (false);
            generateValue();
            restartInterval (sampleRate);
        }
        return true;
    }

    // Both flags are taken before either is tested, so a draw also uses up a pending timer reset
    // and the next call does not restart the interval again.
    const bool restart = restartRequest.exchange (false);
    const bool resetTimer = timerResetRequest.exchange (false);

    if (generate || restart)
    {
        generateValue();
        restartInterval (sampleRate);
        return true;
    }

    if (resetTimer)
    {
        restartInterval (sampleRate);
        return true;
    }

    // Reached only when no request was served; a call that restarts the interval does not count
    // its own elapsed samples against it.
    countdown -= static_cast<double> (elapsedSamples);

    if (countdown > 0.0)
        return true;

    // One value however many intervals were missed; the countdown keeps the interval grid.
    generateValue();
    const auto n = intervalSamples (sampleRate, intervalMs.get());
    // With an interval of 4410 samples, 100 left and 10000 elapsed, the countdown is -9900. The
    // floor of 9900 / 4410 is 2, so three intervals are added and 3330 samples remain, as if no
    // tick had been late. At exactly 0, one interval is added.
    countdown += (std::floor (-countdown / n) + 1.0) * n;
    return true;
}

// Turns the trigger input into single draws. For the inputs 0, 0.8, 0.9, 0.2 and 0.7 an enabled
// node draws at 0.8 and at 0.7.
void RandomParameterGeneratorProcessor::updateControlInputs() noexcept
{
    const auto slot = triggerSlot.load (std::memory_order_relaxed);

    if (! triggerMode.load() || modulation.inputs.empty() || slot < 0)
        return;

    const float x = readInputSlot (modulation, static_cast<std::uint32_t> (slot));

    // Written as a negation so that NaN and infinities count as low, as does exactly 0.5. A low
    // input arms the latch for the next edge.
    if (! (std::isfinite (x) && x > triggerThreshold))
    {
        latch.store (false, std::memory_order_relaxed);
        return;
    }

    // A rising edge is consumed even while disabled.
    if (latch.exchange (true, std::memory_order_relaxed))
        return;

    if (enabled.load())
    {
        // An edge can arrive before the first advance, so the seed has to be checked here too.
        ensureSeeded();
        generateValue();
    }
}

//==============================================================================
void RandomParameterGeneratorProcessor::bindActivation (ControlActivationBinding binding) { activation.write (binding); }
void RandomParameterGeneratorProcessor::clearActivation() { activation.write ({}); }

void RandomParameterGeneratorProcessor::bindControlOutput (Uuid pinId, ControlOutputBinding binding)
{
    if (! output.isPin (pinId))
        return;

    // Takes the graph seed here as well as in prepare, so that seeding does not depend on which of
    // the two runs first.
    if (ownerGraph != nullptr)
    {
        graphSeed.store (ownerGraph->randomSeed);
        hasGraphSeed.store (true);
    }

    output.bind (pinId, binding);

    // An empty binding only disconnects the output; it must not request a draw or use up the
    // restored flag.
    if (! binding.isBound())
        return;

    // A restored value stays (the runtime's seeding read carries it); only the interval restarts.
    if (restored.exchange (false))
    {
        // Cancels a draw requested since the state was restored, for example by
        // refreshDerivedValues, which would replace the restored value.
        restartRequest.store (false);
        timerResetRequest.store (true);
    }
    else if (enabled.load())
    {
        // Has an effect in timed mode only; in trigger mode advance discards the request.
        restartRequest.store (true);
    }
}

void RandomParameterGeneratorProcessor::unbindRuntime (const void* runtime)
{
    output.unbind (runtime);
    activation.replaceIfBoundTo (runtime, {});
}

std::optional<float> RandomParameterGeneratorProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    return currentValue.get();
}

//==============================================================================
juce::ValueTree RandomParameterGeneratorProcessor::getInstanceState() const
{
    // An empty tree stands for "nothing saved", and setInstanceState turns it back into exactly
    // that.
    if (! hasSaved.load())
        return {};

    juce::ValueTree state (instanceType);
    state.setProperty (instanceVersion, 1, nullptr);
    state.setProperty (savedValueProperty, sanitiseControlValue (saved.get()), nullptr);
    return state;
}

// A tree that is invalid, of another type or without the value clears the saved state but leaves
// the current value as it is.
void RandomParameterGeneratorProcessor::setInstanceState (const juce::ValueTree& state)
{
    if (! state.isValid() || ! state.hasType (instanceType) || ! state.hasProperty (savedValueProperty))
    {
        resetInstanceState();
        return;
    }

    const auto value = sanitiseControlValue (static_cast<float> (static_cast<double> (state.getProperty (savedValueProperty))));
    saved.set (value);
    hasSaved.store (true);
    // The saved value becomes the current one, and the pending requests are dropped so that the
    // next tick does not draw over it.
    currentValue.set (value);
    generateRequest.store (false);
    restartRequest.store (false);
    timerResetRequest.store (false);
    // Consumed by the next real binding in bindControlOutput, which then restarts the interval
    // without drawing.
    restored.store (true);
}

void RandomParameterGeneratorProcessor::resetInstanceState()
{
    hasSaved.store (false);
    restored.store (false);
}

// Shared by the perform and undo steps of the save and clear commands. Returns whether anything
// changed, so saving an equal value or clearing an empty state gives false.
bool RandomParameterGeneratorProcessor::applySavedState (Loomwork::NodeProcessor& module, bool has, float value)
{
    auto* generator = asGenerator (module);

    if (generator == nullptr)
        return false;

    // Clearing drops the flag only; the number stays in place but is ignored while the flag is
    // off.
    if (! has)
        return generator->hasSaved.exchange (false);

    const auto v = sanitiseControlValue (value);

    if (generator->hasSaved.load() && generator->saved.get() == v)
        return false;

    // The value is written before the flag, so a reader that sees the flag newly set finds the new
    // value.
    generator->saved.set (v);
    generator->hasSaved.store (true);
    return true;
}

void RandomParameterGeneratorProcessor::populateContextMenu (const Loomwork::NodeContextMenuQuery&, std::vector<NodeContextMenuEntry>& entries)
{
    const bool has = hasSaved.load();
    // Saving is offered when nothing is saved yet or when the current value differs from the saved
    // one.
    const bool savedDiffers = ! has || sanitiseControlValue (saved.get()) != sanitiseControlValue (currentValue.get());

    const auto entry = [] (std::string id, std::string label, bool isEnabled)
    {
        NodeContextMenuEntry made;
        made.commandId = std::move (id);
        made.label = std::move (label);
        made.section = NodeContextMenuEntry::actionsSection;
        made.enabled = isEnabled;
        return made;
    };

    entries.push_back (entry ("generate-random", "Generate Random", true));
    entries.push_back (entry ("save-random", "Save Random", savedDiffers));
    entries.push_back (entry ("clear-random", "Clear Random", has));
}

std::optional<NodeContextMenuCommand> RandomParameterGeneratorProcessor::createContextMenuCommand (std::string_view commandId,
                                                                                                 const Loomwork::NodeContextMenuQuery&)
{
    NodeContextMenuCommand command;
    command.stateChangeKind = parameterValuesOnly;
    // The state before the command is captured by value for the undo steps below.
    const bool has = hasSaved.load();
    const float previous = saved.get();

    if (commandId == "generate-random")
    {
        // A one-shot without undo: the value it asks for is drawn later on the audio thread and
        // no saved setting changes, so it stays out of the undo history.
        command.label = "Generate Random";
        command.perform = [] (Loomwork::NodeProcessor& module)
        {
            auto* generator = asGenerator (module);
            if (generator == nullptr)
                return false;

            // The draw restarts the interval itself in timed mode, so a separate timer reset is
            // not needed.
            generator->timerResetRequest.store (false);
            generator->generateRequest.store (true);
            // The request flag is set first, so that the advance asked for here finds it.
            generator->activation.read().requestAdvance();
            return true;
        };
        return command;
    }

    if (commandId == "save-random")
    {
        // The value is fixed when the command is created. Performing it again after an undo saves
        // the same number, even if the generator has moved on.
        const auto value = sanitiseControlValue (currentValue.get());

        if (has && previous == value)
            return std::nullopt;

        command.label = "Save Random";
        command.perform = [value] (Loomwork::NodeProcessor& module) { return applySavedState (module, true, value); };
        // If nothing was saved before, has is false and the undo clears the state instead of
        // saving the old number.
        command.undo = [has, previous] (Loomwork::NodeProcessor& module) { return applySavedState (module, has, previous); };
        return command;
    }

    if (commandId == "clear-random")
    {
        if (! has)
            return std::nullopt;

        command.label = "Clear Random";
        command.perform = [] (Loomwork::NodeProcessor& module) { return applySavedState (module, false, 0.0f); };
        command.undo = [previous] (Loomwork::NodeProcessor& module) { return applySavedState (module, true, previous); };
        return command;
    }

    return std::nullopt;
}

std::shared_ptr<Loomwork::NodeProcessor> RandomParameterGeneratorProcessor::clone() const
{
    auto copy = std::make_shared<RandomParameterGeneratorProcessor> (ownerGraph);
    // The settings are copied before initialiseNewNode, because createParameters takes its initial
    // values from these members.
    copy->enabled.store (enabled.load());
    copy->source.store (source.load());
    copy->minimum.set (minimum.get());
    copy->maximum.set (maximum.get());
    copy->intervalMs.set (intervalMs.get());
    copy->currentValue.set (currentValue.get());
    copy->saved.set (saved.get());
    copy->hasSaved.store (hasSaved.load());
    Loomwork::initialiseNewNode (*copy);
    // An enabled copy in timed mode draws its own value on the next advance; a disabled one keeps
    // the copied value.
    copy->restartRequest.store (enabled.load());
    copy->timerResetRequest.store (false);
    finishClone (*this, *copy);
    return copy;
}

} // namespace Quorvane::Nimbrel::Processors
