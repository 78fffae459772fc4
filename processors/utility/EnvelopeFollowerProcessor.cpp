/*
 * Rectifies the audio input and smooths it with one coefficient while the level rises and another
 * while it falls. A parameter change stores a clamped time and raises a revision number; the
 * sample and span paths compare that number and the graph's rate with what was last applied,
 * recompute both coefficients on a difference, then advance the envelope. Both paths share the
 * envelope and one step function, so they can alternate without a jump.
 */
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
    // Also limits the rise out of silence: at 5 ms and 44100 Hz the attack coefficient is about
    // 0.99547, so from an envelope of 0 an input below roughly 2.2e-8 leaves it at 0.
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
    // The copied rate may already equal the graph's, so the first sample would see no change and
    // the coefficients could stay at 0, passing the bare rectified input. A copied rate of 0 is
    // computed as 44100 Hz.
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

    // Raised after the time is stored, so that an audio thread whose acquire load sees the new
    // number also sees the new time.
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
    // Cleared first, so that after an unusable graph rate the next usable one counts as a change
    // in followSettingsAndRate.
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
    // Read before the times: a change landing in between is then computed again at the next check,
    // while reading the number last could mark a time as applied that was not read.
    appliedRevision = settingsRevision.load (std::memory_order_acquire);
    sampleRate = usableEnvelopeSampleRate (sampleRateHz);
    effectiveAttackMs = std::clamp (attackMs.get(), minimumAttackMs, maximumAttackMs);
    effectiveReleaseMs = std::clamp (releaseMs.get(), minimumReleaseMs, maximumReleaseMs);
    attackCoefficient = onePoleCoefficient (effectiveAttackMs, sampleRate);
    releaseCoefficient = onePoleCoefficient (effectiveReleaseMs, sampleRate);
}

namespace
{
    // One step of the follower: the magnitude followed with the attack coefficient while it
    // rises above the envelope and the release one otherwise, and a floor below which it is 0.
    // A sample that is not finite counts as silence, so that it cannot stay in the envelope.
    [[nodiscard]] inline float followEnvelope (float envelope, float input, float attack, float release) noexcept
    {
        const auto magnitude = std::isfinite (input) ? std::abs (input) : 0.0f;
        const auto coefficient = envelope < magnitude ? attack : release;
        // With a coefficient of 0.99, an envelope of 0 and an input of 1 give (0 - 1) x 0.99 + 1 =
        // 0.01, and a second such input gives 0.0199.
        auto next = (envelope - magnitude) * coefficient + magnitude;
        return next < envelopeFloor ? 0.0f : next;
    }
} // namespace

void EnvelopeFollowerProcessor::processSample() noexcept
{
    followSettingsAndRate();
    envelope = followEnvelope (envelope, readInputSlot (audio, 0), attackCoefficient, releaseCoefficient);
    writeOutputSlot (audio, 0, envelope);
}

void EnvelopeFollowerProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    followSettingsAndRate();

    // Fixed for the whole span: a setting changed meanwhile takes effect at the next span or
    // sample.
    const auto attack = attackCoefficient, release = releaseCoefficient;
    auto state = envelope;
    for (std::uint32_t s = 0; s < span.samples; ++s)
    {
        state = followEnvelope (state, span.inputs[0][s], attack, release);
        span.outputs[0][s] = state;
    }
    envelope = state;
}

} // namespace Quorvane::Nimbrel::Processors
