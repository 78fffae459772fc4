/*
 * Turns a control value into one audio sample per `processSample` call, either directly or through
 * a one-pole smoother. Parameter handlers store clamped settings in atomics, and `updateTiming` or
 * a time constant edit turns time and sample rate into the smoothing coefficient, so the
 * exponential is not computed per sample. The handlers leave the smoother's memory alone:
 * switching the filter off only raises a flag, which the next sample consumes.
 */
#include "processors/control/ControlToAudioProcessor.h"

#include "engine/NodeNames.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Returns the share of the remaining distance covered per sample; 1 means the output follows
    // at once. For 10 ms at 44100 Hz the time constant spans 441 samples, giving 1 - exp(-1/441),
    // about 0.00226, so a step is about 63% complete after 441 samples.
    float smoothingFor (float timeConstantMs, float rate) noexcept
    {
        if (timeConstantMs <= 0.0f || rate < 1.0f)
            return 1.0f;

        return std::max (0.0f, 1.0f - std::exp (-1.0f / (timeConstantMs * 0.001f * rate)));
    }
}

ControlToAudioProcessor::ControlToAudioProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string ControlToAudioProcessor::displayName() const { return "Control2A"; }
std::string ControlToAudioProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t ControlToAudioProcessor::nodeFlags() const { return Loomwork::NodeFlags::signalSource; }
void ControlToAudioProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}

std::shared_ptr<Loomwork::NodeProcessor> ControlToAudioProcessor::clone() const
{
    auto copy = std::make_shared<ControlToAudioProcessor> (ownerGraph);
    // Set before the node is initialised, because `createParameters` takes its defaults from these
    // three fields.
    copy->timeConstantMs = timeConstantMs.load();
    copy->filterEnabled = filterEnabled.load();
    copy->inputValue = inputValue.load();
    Loomwork::initialiseNewNode (*copy);
    // Rate, effective time and coefficient belong together. With all three copied, `updateTiming`
    // recomputes only if the graph's rate or the clamped time constant differs from them.
    copy->sampleRate = sampleRate.load();
    copy->effectiveTimeConstantMs = effectiveTimeConstantMs.load();
    copy->smoothingCoefficient = smoothingCoefficient.load();
    copy->smoothedValue = smoothedValue.load();
    copy->updateTiming();
    copy->muted = muted;

    if (ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged ({ Loomwork::GraphEventKind::nodeStateChanged });

    return copy;
}

void ControlToAudioProcessor::createPins()
{
    addBuiltinOutputPin (Loomwork::PinKind::audio);
}

void ControlToAudioProcessor::createParameters()
{
    addFloatParameter ("time_constant", "Time Constant", "ms", false, 0.0f, 100.0f, timeConstantMs.load());

    Loomwork::ParameterDescriptor filter;
    filter.key = "filter";
    filter.displayName = "Filter";
    filter.type = Loomwork::ParameterType::toggleValue;
    filter.boolDefault = filterEnabled.load();
    addParameter (std::move (filter));

    addFloatParameter ("in", "in", "", true, -1.0f, 1.0f, inputValue.load());
}

void ControlToAudioProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    updateTiming();
}

void ControlToAudioProcessor::resetState()
{
    NodeProcessor::resetState();
    updateTiming();
}

void ControlToAudioProcessor::refreshDerivedValues() { updateTiming(); }

// Brings the coefficient in line with the graph's rate and the time constant, falling back to
// 44100 Hz without a graph or with an unusable rate. If both changed, the second step computes the
// final coefficient, using the rate stored by the first.
void ControlToAudioProcessor::updateTiming()
{
    auto rate = ownerGraph != nullptr ? ownerGraph->sampleRate.load() : 44100.0f;

    if (! std::isfinite (rate) || rate < 1.0f)
        rate = 44100.0f;

    if (rate != sampleRate)
    {
        sampleRate = rate;
        smoothingCoefficient = smoothingFor (effectiveTimeConstantMs.load(), rate);
    }

    const auto t = std::clamp (timeConstantMs.load(), 0.0f, 100.0f);

    // `effectiveTimeConstantMs` is the time the current coefficient was computed for, so an
    // unchanged time skips the exponential.
    if (t != effectiveTimeConstantMs.load())
    {
        effectiveTimeConstantMs = t;
        smoothingCoefficient = smoothingFor (t, sampleRate.load());
    }
}

// A NaN must not get through: once in the smoother it would persist, as each filtered step adds to
// the previous value.
float ControlToAudioProcessor::clampedInput() const noexcept
{
    const auto x = inputValue.load (std::memory_order_relaxed);
    return std::isfinite (x) ? std::clamp (x, -1.0f, 1.0f) : 0.0f;
}

void ControlToAudioProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == findParameter ("time_constant"))
    {
        const auto t = std::clamp (parameter->value.load(), 0.0f, 100.0f);
        timeConstantMs = t;

        if (t != effectiveTimeConstantMs.load())
        {
            effectiveTimeConstantMs = t;
            smoothingCoefficient = smoothingFor (t, sampleRate.load());
        }
    }
    else if (parameter == findParameter ("filter"))
    {
        const bool wasOn = filterEnabled.exchange (parameter->boolValue);

        // The audio thread owns the smoother; it jumps to the input at its next sample.
        if (wasOn && ! parameter->boolValue)
            jumpToInput = true;
    }
    else if (parameter == findParameter ("in"))
    {
        inputValue = std::isfinite (parameter->value) ? std::clamp (parameter->value.load(), -1.0f, 1.0f) : 0.0f;
    }
}

void ControlToAudioProcessor::processSample() noexcept
{
    const auto x = clampedInput();

    auto smoothed = smoothedValue.load (std::memory_order_relaxed);

    // Taken before the filter step, so the jump still happens if the filter went off and on again
    // between two samples; the step below then adds nothing.
    if (jumpToInput.exchange (false, std::memory_order_relaxed))
        smoothed = x;

    // With a coefficient of 0.25, a move from 0 to 1 gives 0.25, then 0.4375.
    if (filterEnabled.load (std::memory_order_relaxed))
        smoothed += (x - smoothed) * smoothingCoefficient.load (std::memory_order_relaxed);
    else
        smoothed = x;

    smoothedValue.store (smoothed, std::memory_order_relaxed);

    if (! audio.outputs.empty())
        audio.outputs[0] = smoothed;
}

void ControlToAudioProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    // Starts from the current input rather than 0, so the output does not glide up from silence
    // after a clear.
    smoothedValue.store (clampedInput());
}

} // namespace Quorvane::Nimbrel::Processors
