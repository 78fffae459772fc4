/*
 * Turns the host transport into a set of parameter outputs and a one-tick start pulse. The
 * parameter values are published when the transport hook fires, while the pulse is written by
 * updateControlInputs on each tick from the context's own tick fields. Pins, bindings and computed
 * values share one index, so a value reaches its pin by position alone. No readings are stored:
 * publishing and reading on demand both go through currentValues.
 */
#include "processors/tempo/TimeInfoProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr double fallbackBpm = 120.0;

    struct ValuePin { const char* key; const char* display; };

    // The order here must match the list returned by valuesFor; a swap in only one of them would
    // send values to the wrong pins.
    constexpr std::array<ValuePin, TimeInfoProcessor::valueCount> valuePinNames {{
        { "bpm", "BPM" }, { "quarterMs", "Quarter ms" }, { "quarterSamples", "Quarter samples" },
        { "samplePosition", "Sample position" }, { "ppqPosition", "PPQ position" }, { "beatPhase", "Beat phase" },
        { "barPhase", "Bar phase" }, { "playing", "Playing" } }};
}

TimeInfoProcessor::TimeInfoProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string TimeInfoProcessor::displayName() const { return "TimeInfo"; }
std::string TimeInfoProcessor::typeName() const { return std::string (registeredTypeName); }

std::uint32_t TimeInfoProcessor::nodeFlags() const
{
    return Loomwork::NodeFlags::signalSource | Loomwork::NodeFlags::usesTransport | Loomwork::NodeFlags::needsTickTransport;
}

std::shared_ptr<Loomwork::NodeProcessor> TimeInfoProcessor::clone() const
{
    // There are no settings to carry over except the mute state, since the outputs derive from the
    // transport.
    auto copy = std::make_shared<TimeInfoProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->muted = muted;
    return copy;
}

void TimeInfoProcessor::createPins()
{
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::modulation), PinKind::modulation, "start", "Start");

    const auto group = builtinOutputPinGroup (PinKind::parameter);
    for (std::size_t i = 0; i < valueCount; ++i)
        pins[i] = addPin (Loomwork::PinDirection::output, group, PinKind::parameter, valuePinNames[i].key, valuePinNames[i].display);
}

TimeInfoProcessor::Values TimeInfoProcessor::valuesFor (const TransportSnapshot& transport) noexcept
{
    // The comparison also fails for NaN, so an unusable tempo reads as 120 BPM and the division
    // below never meets zero.
    const double bpm = transport.bpm > 0.0f ? static_cast<double> (transport.bpm) : fallbackBpm;
    const double quarterMs = 60000.0 / bpm;
    const double ppq = transport.ppqPosition;

    // The bar counts quarter notes whatever the denominator; fmod keeps the sign of the position,
    // so a negative remainder is moved up by one bar.
    const double beatsPerBar = std::max (transport.timeSigNumerator, 1);
    // In 4/4, position 5.5 gives a bar phase of 0.375, and position -1 gives -0.25, which is moved
    // up to 0.75.
    double barPhase = std::fmod (ppq, beatsPerBar) / beatsPerBar;
    if (barPhase < 0.0)
        barPhase += 1.0;

    // At 120 BPM and 44100 Hz a quarter note is 500 ms or 22050 samples. The beat phase uses
    // floor, so it stays non-negative before position 0: -0.25 gives 0.75.
    return { static_cast<float> (bpm),
             static_cast<float> (quarterMs),
             static_cast<float> (quarterMs * 0.001 * transport.sampleRate),
             static_cast<float> (transport.timeInSamples),
             static_cast<float> (ppq),
             static_cast<float> (ppq - std::floor (ppq)),
             static_cast<float> (barPhase),
             transport.isPlaying ? 1.0f : 0.0f };
}

TimeInfoProcessor::Values TimeInfoProcessor::currentValues() const noexcept
{
    // Without a graph or a context the default transport record is used, so the result is still a
    // full set of values.
    return valuesFor (snapshotTransport (ownerGraph != nullptr ? ownerGraph->context : nullptr));
}

void TimeInfoProcessor::onTransportChanged (const TransportSnapshot&)
{
    // A fresh reading rather than the one handed in: the block may have moved it on since.
    if (ownerGraph == nullptr)
        return;

    // Read once before the loop, so the tempo, position and phase sent out come from the same
    // reading.
    const auto values = currentValues();
    for (std::size_t i = 0; i < valueCount; ++i)
        bindings[i].read().publish (static_cast<std::int32_t> (ParameterChangeOrigin::controlPropagation), values[i]);
}

void TimeInfoProcessor::updateControlInputs() noexcept
{
    if (modulation.outputs.empty())
        return;

    const auto* context = ownerGraph != nullptr ? ownerGraph->context : nullptr;
    // The start flag counts only while the tick clock is valid. The output is rewritten on each
    // call, so the pulse drops to 0 on the next tick without a start.
    const bool started = context != nullptr && context->tickClockValid && context->playStartedThisTick;
    modulation.outputs[0] = started ? 1.0f : 0.0f;
}

void TimeInfoProcessor::bindControlOutput (Uuid pinId, ControlOutputBinding binding)
{
    // Stops a nil id from matching pin entries that are still nil, which would bind unrelated
    // outputs, as the loop does not stop at the first match.
    if (pinId.is_nil())
        return;

    for (std::size_t i = 0; i < valueCount; ++i)
        if (pins[i] == pinId)
            bindings[i].write (binding);
}

void TimeInfoProcessor::clearControlOutputBindings()
{
    for (auto& binding : bindings)
        binding.write ({});
}

std::optional<float> TimeInfoProcessor::readControlOutput (Uuid pinId) const
{
    if (pinId.is_nil())
        return std::nullopt;

    for (std::size_t i = 0; i < valueCount; ++i)
        if (pins[i] == pinId)
            return currentValues()[i];

    return std::nullopt;
}

void TimeInfoProcessor::unbindRuntime (const void* runtime)
{
    // Each cell is tested against the given runtime, whereas clearControlOutputBindings empties
    // them regardless.
    for (auto& binding : bindings)
        binding.replaceIfBoundTo (runtime, {});
}

} // namespace Quorvane::Nimbrel::Processors
