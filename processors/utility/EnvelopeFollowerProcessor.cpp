#include "processors/utility/EnvelopeFollowerProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/EnvelopeTiming.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float envelopeFloor = 1.0e-10f;
} // namespace

EnvelopeFollowerProcessor::EnvelopeFollowerProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string EnvelopeFollowerProcessor::displayName() const { return "EnvFollow"; }
std::string EnvelopeFollowerProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the settings and the sample rate; its envelope starts from 0.
std::shared_ptr<Loomwork::NodeProcessor> EnvelopeFollowerProcessor::clone() const
{
    auto copy = std::make_shared<EnvelopeFollowerProcessor> (ownerGraph);
    copy->attackMs.set (attackMs.get());
    copy->releaseMs.set (releaseMs.get());
    copy->lastSampleRate.set (lastSampleRate.get());
    Loomwork::initialiseNewNode (*copy);
    copy->recomputeCoefficients (copy->lastSampleRate.get());
    finishClone (*this, *copy);
    return copy;
}

void EnvelopeFollowerProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    attackParameter = addFloatParameter ("attack", "Attack", "ms", minimumAttackMs, maximumAttackMs, attackMs.get());
    releaseParameter = addFloatParameter ("release", "Release", "ms", minimumReleaseMs, maximumReleaseMs, releaseMs.get());
}

void EnvelopeFollowerProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == attackParameter)
        attackMs.set (std::clamp (parameter->value.load(), minimumAttackMs, maximumAttackMs));
    else if (parameter == releaseParameter)
        releaseMs.set (std::clamp (parameter->value.load(), minimumReleaseMs, maximumReleaseMs));
    else
        return;

    settingsRevision.fetch_add (1, std::memory_order_release);
}

void EnvelopeFollowerProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    envelope = 0.0f;
}

// Recomputes the timing for the graph's rate; the envelope itself is left alone.
void EnvelopeFollowerProcessor::resetState()
{
    lastSampleRate.set (0.0f);
    const auto graphRate = ownerGraph != nullptr ? ownerGraph->sampleRate.load() : fallbackEnvelopeSampleRate;

    if (graphRate <= 1.0f)
        return;   // the next sample tries again

    lastSampleRate.set (graphRate);
    recomputeCoefficients (graphRate);
}

void EnvelopeFollowerProcessor::followSettingsAndRate() noexcept
{
    const auto graphRate = ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed)
                                                 : fallbackEnvelopeSampleRate;
    const auto rateChanged = graphRate > 1.0f && graphRate != lastSampleRate.get();

    if (rateChanged)
    {
        lastSampleRate.set (graphRate);
        recomputeCoefficients (graphRate);
    }
    else if (settingsRevision.load (std::memory_order_acquire) != appliedRevision)
    {
        recomputeCoefficients (sampleRate);
    }
}

void EnvelopeFollowerProcessor::recomputeCoefficients (float sampleRateHz) noexcept
{
    appliedRevision = settingsRevision.load (std::memory_order_acquire);
    sampleRate = usableEnvelopeSampleRate (sampleRateHz);
    effectiveAttackMs = std::clamp (attackMs.get(), minimumAttackMs, maximumAttackMs);
    effectiveReleaseMs = std::clamp (releaseMs.get(), minimumReleaseMs, maximumReleaseMs);
    attackCoefficient = onePoleCoefficient (effectiveAttackMs, sampleRate);
    releaseCoefficient = onePoleCoefficient (effectiveReleaseMs, sampleRate);
}

void EnvelopeFollowerProcessor::processSample() noexcept
{
    followSettingsAndRate();

    const auto magnitude = std::abs (readInputSlot (audio, 0));
    const auto coefficient = envelope < magnitude ? attackCoefficient : releaseCoefficient;
    envelope = (envelope - magnitude) * coefficient + magnitude;

    if (envelope < envelopeFloor)
        envelope = 0.0f;

    writeOutputSlot (audio, 0, envelope);
}

} // namespace Quorvane::Nimbrel::Processors
