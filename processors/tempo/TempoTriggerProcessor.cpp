/*
 * Emits a one-tick pulse whenever the playing transport reaches or passes a point on a fixed time
 * grid. Parameter handlers store the settings and raise a flag; updateControlInputs consumes that
 * flag, checks that the tick clock is usable, then compares the position with the next grid point.
 * The first tick after a disarm only locates the grid, and later ticks advance nextTrigger from
 * there.
 */
#include "processors/tempo/TempoTriggerProcessor.h"

#include "engine/NodeNames.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float defaultIntervalMs = 250.0f;
    constexpr double fallbackSampleRate = 44100.0;

    float sanitiseInterval (float ms) noexcept
    {
        // Tested before the clamp, which would let NaN through; an infinite value also becomes 250
        // ms rather than the maximum.
        if (! std::isfinite (ms))
            return defaultIntervalMs;
        return std::clamp (ms, TempoTriggerProcessor::minimumIntervalMs, TempoTriggerProcessor::maximumIntervalMs);
    }
}

TempoTriggerProcessor::TempoTriggerProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string TempoTriggerProcessor::displayName() const { return "TempoTrigger"; }
std::string TempoTriggerProcessor::typeName() const { return std::string (registeredTypeName); }

std::uint32_t TempoTriggerProcessor::nodeFlags() const
{
    return Loomwork::NodeFlags::signalSource | Loomwork::NodeFlags::usesTransport | Loomwork::NodeFlags::needsTickTransport;
}

std::shared_ptr<Loomwork::NodeProcessor> TempoTriggerProcessor::clone() const
{
    auto copy = std::make_shared<TempoTriggerProcessor> (ownerGraph);
    // Set before initialisation, because createParameters takes its defaults from these two
    // settings.
    copy->enabled.set (enabled.get());
    copy->interval.set (interval.get());
    Loomwork::initialiseNewNode (*copy);
    copy->muted = muted;
    return copy;
}

void TempoTriggerProcessor::createPins()
{
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::modulation), PinKind::modulation, "trig", "Trig");
}

void TempoTriggerProcessor::createParameters()
{
    Loomwork::ParameterDescriptor toggle;
    toggle.key = "enabled";
    toggle.displayName = "Enable";
    toggle.type = Loomwork::ParameterType::toggleValue;
    toggle.boolDefault = enabled.get();
    toggle.createPin = true;
    enabledParameter = addParameter (std::move (toggle));

    intervalParameter = addFloatParameter ("interval", "Interval", "ms", true, minimumIntervalMs, maximumIntervalMs, interval.get());
}

void TempoTriggerProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == enabledParameter)
    {
        const bool newEnabled = parameter->boolValue;
        // Only a real change asks for a re-arm, so receiving the same value again leaves the
        // running grid alone.
        if (newEnabled != enabled.get())
            disarmRequested.store (true, std::memory_order_relaxed);
        enabled.set (newEnabled);
    }
    else if (parameter == intervalParameter)
    {
        const float newInterval = sanitiseInterval (parameter->value);
        if (newInterval != interval.get())
            disarmRequested.store (true, std::memory_order_relaxed);
        interval.set (newInterval);
    }
}

void TempoTriggerProcessor::disarm() noexcept
{
    armed = false;
    lastPosition = 0.0;
    nextTrigger = 0.0;
}

void TempoTriggerProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    disarm();
}

void TempoTriggerProcessor::updateControlInputs() noexcept
{
    if (modulation.outputs.empty())
        return;

    auto& trig = modulation.outputs[0];
    // Cleared before any early return, so a pulse lasts one tick and a stopped transport leaves
    // the output at 0.
    trig = 0.0f;

    // The exchange merges several requests made since the last tick into one disarm.
    if (disarmRequested.exchange (false, std::memory_order_relaxed))
        disarm();

    const auto* context = ownerGraph != nullptr ? ownerGraph->context : nullptr;

    if (! enabled.get() || context == nullptr || ! context->tickClockValid || ! context->tickTransport.isPlaying
        || ! std::isfinite (context->tickTransport.timeInSamples))
    {
        disarm();
        return;
    }

    const double rate = context->tickTransport.sampleRate;
    const double sampleRate = std::isfinite (rate) && rate > 1.0 ? rate : fallbackSampleRate;
    // 250 ms at 44100 Hz is 11025 samples. The lower bound of one sample matters at low rates: 0.1
    // ms at 8000 Hz would be 0.8.
    const double intervalSamples = std::max (sampleRate * static_cast<double> (sanitiseInterval (interval.get())) * 0.001, 1.0);
    const double position = context->tickTransport.timeInSamples;

    if (! armed || position < lastPosition)
    {
        // A first tick, or the transport jumped back: pulse only on an exact grid point.
        const double cell = std::floor (position / intervalSamples);
        // With 11025 samples per interval, position 22050 pulses and position 22100 does not; both
        // set the next trigger to 33075.
        trig = std::abs (position - intervalSamples * cell) <= exactHitTolerance ? 1.0f : 0.0f;
        armed = true;
        lastPosition = position;
        nextTrigger = (cell + 1.0) * intervalSamples;
        return;
    }

    // Updated even on ticks without a pulse, so a jump back is measured from the latest tick.
    lastPosition = position;

    if (position < nextTrigger)
        return;

    // One pulse covers all points passed: with the next trigger at 11025 and the position at
    // 34000, three intervals are added and the next trigger becomes 44100.
    trig = 1.0f;
    // Past every grid point this tick reached, even when several intervals went by in it.
    nextTrigger += intervalSamples * (std::floor ((position - nextTrigger) / intervalSamples) + 1.0);
}

} // namespace Quorvane::Nimbrel::Processors
