/*
 * Turns an audio signal into a control value. For each sample, processSample takes rate and
 * divider from the graph, reads the first input, smooths it with an optional one-pole low-pass and
 * publishes the result through the bound output once per divider samples. Parameter changes reach
 * it through atomic fields, and bindControlOutput sets where the values go. Timing and signal
 * memory are reset separately: resetState renews the rate and coefficient, clearBuffers empties
 * the filter and restarts the publishing count.
 */
#include "processors/control/AudioToControlProcessor.h"

#include "engine/NodeNames.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float fallbackRate = 44100.0f;
    constexpr std::uint32_t fallbackDivider = 4;

    float clampCutoff (float hz) noexcept { return std::clamp (hz, 0.1f, 20000.0f); }
}

AudioToControlProcessor::AudioToControlProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string AudioToControlProcessor::displayName() const { return "A2Control"; }
std::string AudioToControlProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t AudioToControlProcessor::nodeFlags() const { return Loomwork::NodeFlags::parameterDriver; }
void AudioToControlProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}

std::shared_ptr<Loomwork::NodeProcessor> AudioToControlProcessor::clone() const
{
    auto copy = std::make_shared<AudioToControlProcessor> (ownerGraph);
    // createPins takes its parameter defaults from cutoffHz and filterEnabled, so they are copied
    // before initialiseNewNode runs. The output binding is not copied.
    copy->cutoffHz = cutoffHz.load();
    copy->filterEnabled = filterEnabled.load();
    copy->sampleRate = sampleRate.load();
    copy->divider = divider.load();
    copy->counter = counter.load();
    copy->filterCoefficient = filterCoefficient.load();
    copy->filterState = filterState.load();
    copy->value = value.load();
    Loomwork::initialiseNewNode (*copy);
    copy->muted = muted;

    if (ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged ({ Loomwork::GraphEventKind::nodeStateChanged });

    return copy;
}

void AudioToControlProcessor::createPins()
{
    addBuiltinInputPin (Loomwork::PinKind::audio);
    outputPin = addBuiltinOutputPin (Loomwork::PinKind::parameter);
    addFloatParameter ("cutoff", "Cutoff", "Hz", true, 0.1f, 20000.0f, cutoffHz.load());

    Loomwork::ParameterDescriptor filter;
    filter.key = "filter";
    filter.displayName = "Filter";
    filter.type = Loomwork::ParameterType::toggleValue;
    filter.boolDefault = filterEnabled.load();
    filter.createPin = true;
    addParameter (std::move (filter));
}

void AudioToControlProcessor::recomputeCoefficient (float rate) noexcept
{
    // One-pole low-pass coefficient: a cutoff of 1000 Hz at 44100 Hz gives 1 - exp(-0.1425), about
    // 0.133, so a step from 0 to 1 reads 0.133 after one sample and 0.248 after two.
    const auto a = 1.0f - std::exp (-2.0f * std::numbers::pi_v<float> * clampCutoff (cutoffHz.load()) / rate);
    filterCoefficient.store (a < 0.0f ? 0.0f : a);
}

void AudioToControlProcessor::updateTiming (float rate, std::uint32_t newDivider) noexcept
{
    // A rate that is not a usable number (a host that has not reported one yet, or garbage)
    // leaves the timing alone: a coefficient computed from it would poison the filter memory.
    if (! std::isfinite (rate) || rate <= 1.0f)
        return;

    newDivider = std::max<std::uint32_t> (newDivider, 1);

    // processSample comes here for each sample, so the exponential is worked out again only after
    // a change.
    if (rate != sampleRate.load (std::memory_order_relaxed) || newDivider != divider.load (std::memory_order_relaxed))
    {
        divider.store (newDivider, std::memory_order_relaxed);
        // Folds the position into the new range: 6 of 8 becomes 2 of 4.
        counter.store (counter.load (std::memory_order_relaxed) % newDivider, std::memory_order_relaxed);
        sampleRate.store (rate, std::memory_order_relaxed);
        recomputeCoefficient (rate);
    }
}

void AudioToControlProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == findParameter ("cutoff"))
    {
        cutoffHz.store (clampCutoff (parameter->value));
        const auto rate = sampleRate.load (std::memory_order_relaxed);
        // After resetState the stored rate is 0 until a usable one arrives, and it must not become
        // the divisor. updateTiming recomputes the coefficient once the real rate is known.
        recomputeCoefficient (rate > 1.0f ? rate : fallbackRate);
    }
    else if (parameter == findParameter ("filter"))
    {
        filterEnabled.store (parameter->boolValue);
    }
}

void AudioToControlProcessor::processSample() noexcept
{
    if (ownerGraph != nullptr)
    {
        // Casting a negative divider would give a huge count, so zero and below become 1, which
        // publishes each sample.
        const auto d = ownerGraph->automationResolutionDivider.load (std::memory_order_relaxed);
        updateTiming (ownerGraph->sampleRate.load (std::memory_order_relaxed), d <= 0 ? 1u : static_cast<std::uint32_t> (d));
    }
    else
    {
        updateTiming (fallbackRate, fallbackDivider);
    }

    auto x = audio.inputs.empty() ? 0.0f : audio.inputs[0];

    // NaN or infinity would stay in the filter memory and spoil the samples after it.
    if (! std::isfinite (x))
        x = 0.0f;

    if (filterEnabled.load (std::memory_order_relaxed))
    {
        const auto memory = filterState.load (std::memory_order_relaxed);
        x = memory + (x - memory) * filterCoefficient.load (std::memory_order_relaxed);
    }

    // Stored as it stands even while the filter is off, so switching it on does not slide up
    // from an old value.
    filterState.store (x, std::memory_order_relaxed);
    value.store (x, std::memory_order_relaxed);

    const auto position = counter.load (std::memory_order_relaxed);

    // With a divider of 4, samples 0, 4 and 8 are published; value is refreshed on each sample.
    if (position == 0)
        binding.read().publish (static_cast<std::int32_t> (ParameterChangeOrigin::controlPropagation), x);

    counter.store ((position + 1) % std::max<std::uint32_t> (divider.load (std::memory_order_relaxed), 1), std::memory_order_relaxed);
}

void AudioToControlProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    filterState.store (0.0f);
    value.store (0.0f);
    counter.store (0);
}

void AudioToControlProcessor::resetState()
{
    // Zero differs from any rate updateTiming accepts, so the coefficient is recomputed even when
    // the rate has not changed.
    sampleRate.store (0.0f);

    if (ownerGraph == nullptr)
    {
        updateTiming (fallbackRate, fallbackDivider);
        return;
    }

    const auto rate = ownerGraph->sampleRate.load();

    // The stored rate stays 0 here, and processSample picks up the graph's rate once it is usable.
    if (rate <= 1.0f)
        return;

    const auto d = ownerGraph->automationResolutionDivider.load();
    updateTiming (rate, d <= 0 ? 1u : static_cast<std::uint32_t> (d));
}

void AudioToControlProcessor::bindControlOutput (Uuid pinId, ControlOutputBinding newBinding)
{
    // Without the nil test, a nil id would match an output pin that has not been made yet.
    if (! outputPin.is_nil() && pinId == outputPin)
        binding.write (newBinding);
}

void AudioToControlProcessor::clearControlOutputBindings() { binding.write ({}); }
// Gives nothing for any pin; values leave only through publish in processSample.
std::optional<float> AudioToControlProcessor::readControlOutput (Uuid) const { return std::nullopt; }
void AudioToControlProcessor::unbindRuntime (const void* runtime) { binding.replaceIfBoundTo (runtime, {}); }

} // namespace Quorvane::Nimbrel::Processors
