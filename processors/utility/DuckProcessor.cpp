/*
 * Turns the first audio input down while the second one, the side chain, is louder than a
 * threshold. Each sample first picks up new settings and a new rate, then feeds the side chain to
 * a peak-style detector, moves a reduction held in decibels up or down by its reading, and applies
 * that reduction as gain. Parameter edits only store clamped values and raise a revision number;
 * the sample code copies them into `envelope` and derives its coefficients again when that number
 * or the rate has changed.
 */
#include "processors/utility/DuckProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/Decibels.h"
#include "processors/utility/EnvelopeTiming.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    struct SettingRange
    {
        float minimum, maximum;

        [[nodiscard]] float clamp (float value) const noexcept { return std::clamp (value, minimum, maximum); }
    };

    constexpr SettingRange thresholdRange { -96.0f, 0.0f };
    constexpr SettingRange amountRange { 0.0f, 60.0f };
    constexpr SettingRange attackRange { 0.05f, 2000.0f };
    constexpr SettingRange releaseRange { 1.0f, 10000.0f };
    constexpr SettingRange shapeRange { 0.0f, 1.0f };

    // The detector follows the side chain within at most 2 ms and lets go over 8 ms.
    constexpr SettingRange detectorAttackRange { 0.05f, 2.0f };
    constexpr float detectorReleaseMs = 8.0f;

    // Reported for an empty detector. It lies below the lowest threshold of -96 dB, so silence
    // never starts ducking.
    constexpr float silenceDb = -140.0f;
    // Far below `levelFloor` (1e-7), where the reading is already -140 dB, so emptying the
    // detector here causes no jump and ends its endless decay.
    constexpr float detectorFloor = 1.0e-10f;
    constexpr float negligibleReductionDb = 1.0e-5f;
    constexpr float linearShapeLimit = 0.0001f;

    // The share of the release start's reduction still left when a share `remaining` of the
    // release time is left.
    [[nodiscard]] float remainingReductionShare (float remaining, float shape) noexcept
    {
        // Shape 0 recovers in a straight line. Just above the limit the curve is already bent,
        // because k starts at 0.5: halfway through, about 0.44 is left instead of 0.5.
        if (shape <= linearShapeLimit)
            return remaining;

        // k runs from 0.5 to 8, and the division pins the curve to 1 at the start and 0 at the
        // end. A larger k drops faster at first: with shape 1, halfway through, expm1 (4) / expm1
        // (8) leaves about 0.018.
        const auto k = 0.5f + 7.5f * shape;
        return std::expm1 (k * remaining) / std::expm1 (k);
    }
} // namespace

DuckProcessor::DuckProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string DuckProcessor::displayName() const { return "Duck"; }
std::string DuckProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the settings and the sample rate; detector and reduction start afresh.
std::shared_ptr<Loomwork::NodeProcessor> DuckProcessor::clone() const
{
    auto copy = std::make_shared<DuckProcessor> (ownerGraph);
    copy->thresholdDb.set (thresholdDb.get());
    copy->amountDb.set (amountDb.get());
    copy->attackMs.set (attackMs.get());
    copy->releaseMs.set (releaseMs.get());
    copy->shape.set (shape.get());
    copy->lastSampleRate.set (lastSampleRate.get());
    Loomwork::initialiseNewNode (*copy);

    // `envelope` is not copied but derived again, and the rate must be in it before the
    // coefficients are computed.
    copy->envelope.sampleRate = usableEnvelopeSampleRate (copy->lastSampleRate.get());
    copy->applyDuckSettings();
    finishClone (*this, *copy);
    return copy;
}

void DuckProcessor::createPins()
{
    // The order matters: `processSample` reads slot 0 as the signal and slot 1 as the side chain.
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);

    // The stored settings are passed along as the parameters' values, so they must be in place
    // beforehand; `clone` fills them before it initialises the copy.
    thresholdParameter = addFloatParameter ("threshold", "Threshold", "dB", thresholdRange.minimum, thresholdRange.maximum, thresholdDb.get());
    amountParameter = addFloatParameter ("amount", "Amount", "dB", amountRange.minimum, amountRange.maximum, amountDb.get());
    attackParameter = addFloatParameter ("attack", "Attack", "ms", attackRange.minimum, attackRange.maximum, attackMs.get());
    releaseParameter = addFloatParameter ("release", "Release", "ms", releaseRange.minimum, releaseRange.maximum, releaseMs.get());
    shapeParameter = addFloatParameter ("shape", "Shape", "", shapeRange.minimum, shapeRange.maximum, shape.get());
}

void DuckProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    const auto value = parameter->value;

    if (parameter == thresholdParameter)
        thresholdDb.set (thresholdRange.clamp (value));
    else if (parameter == amountParameter)
        amountDb.set (amountRange.clamp (value));
    else if (parameter == attackParameter)
        attackMs.set (attackRange.clamp (value));
    else if (parameter == releaseParameter)
        releaseMs.set (releaseRange.clamp (value));
    else if (parameter == shapeParameter)
        shape.set (shapeRange.clamp (value));
    else
        return;

    // Raised after the store and with release order, so that a thread which sees the new number
    // also sees the new setting.
    settingsRevision.fetch_add (1, std::memory_order_release);
}

void DuckProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    envelope.detectorLevel = 0.0f;
    releasing = false;
    gainDb = 0.0f;
    gain = 1.0f;
    releaseProgress = 1.0f;
    releaseStartDb = 0.0f;
    reductionDb = 0.0f;
    detectorDb = silenceDb;
}

// Recomputes the timing for the graph's rate; detector and reduction are left alone.
void DuckProcessor::resetState()
{
    // Zero differs from any usable rate, so after the early return below `followSettingsAndRate`
    // still sees a change once the graph has one.
    lastSampleRate.set (0.0f);
    const auto graphRate = ownerGraph != nullptr ? ownerGraph->sampleRate.load() : fallbackEnvelopeSampleRate;

    if (graphRate <= 1.0f)
        return;   // the next sample tries again

    lastSampleRate.set (graphRate);
    envelope.sampleRate = graphRate;
    applyDuckSettings();
}

//==============================================================================
void DuckProcessor::followSettingsAndRate() noexcept
{
    const auto graphRate = ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed)
                                                 : fallbackEnvelopeSampleRate;
    // A rate of 1 or less is ignored and the previous timing stays in force.
    const auto rateChanged = graphRate > 1.0f && graphRate != lastSampleRate.get();

    if (rateChanged)
    {
        lastSampleRate.set (graphRate);
        envelope.sampleRate = graphRate;
    }

    if (rateChanged || settingsRevision.load (std::memory_order_acquire) != appliedRevision)
        applyDuckSettings();
}

void DuckProcessor::applyDuckSettings() noexcept
{
    // Read before the settings: an edit that lands during the copying then leaves the numbers
    // different, and the next sample applies it.
    appliedRevision = settingsRevision.load (std::memory_order_acquire);
    envelope.thresholdDb = thresholdRange.clamp (thresholdDb.get());
    envelope.amountDb = amountRange.clamp (amountDb.get());
    envelope.attackMs = attackRange.clamp (attackMs.get());
    envelope.releaseMs = releaseRange.clamp (releaseMs.get());
    envelope.shape = shapeRange.clamp (shape.get());
    updateDuckCoefficients();
}

void DuckProcessor::updateDuckCoefficients() noexcept
{
    const auto rate = usableEnvelopeSampleRate (envelope.sampleRate);

    envelope.detectorAttackMs = detectorAttackRange.clamp (envelope.attackMs);
    envelope.detectorReleaseMs = detectorReleaseMs;
    envelope.usedSampleRate = rate;
    envelope.detectorAttackCoefficient = onePoleCoefficient (envelope.detectorAttackMs, rate);
    envelope.detectorReleaseCoefficient = onePoleCoefficient (envelope.detectorReleaseMs, rate);

    // The reduction reaches the amount in one attack time and recovers in one release time.
    const auto attackSamples = envelope.attackMs * 0.001f * rate;
    // Linear in decibels: 12 dB over 10 ms at 48 kHz is 480 samples of 0.025 dB. An attack of one
    // sample or less takes the whole amount at once.
    envelope.attackStepDb = attackSamples > 1.0f ? envelope.amountDb / attackSamples : envelope.amountDb;

    const auto releaseSamples = envelope.releaseMs * 0.001f * rate;
    // Progress per sample on a scale from 0 to 1: 100 ms at 48 kHz gives 1/4800.
    envelope.releaseStep = releaseSamples > 1.0f ? 1.0f / releaseSamples : 1.0f;
}

//==============================================================================
void DuckProcessor::processSample() noexcept
{
    followSettingsAndRate();

    const auto input = readInputSlot (audio, 0);
    // A side-chain sample that is not finite counts as silence, so that it cannot stay in the
    // detector.
    const auto sideChain = readInputSlot (audio, 1);
    detectorDb = detectLevelDb (std::isfinite (sideChain) ? std::abs (sideChain) : 0.0f);
    updateReduction (detectorDb);

    gainDb = -reductionDb;
    gain = decibelsToGain (gainDb);
    writeOutputSlot (audio, 0, gain * input);
}

float DuckProcessor::detectLevelDb (float sideChain) noexcept
{
    auto level = envelope.detectorLevel;
    const auto coefficient = level < sideChain ? envelope.detectorAttackCoefficient : envelope.detectorReleaseCoefficient;
    // The coefficient is the share of the distance that remains: going from 0 towards 1 with 0.9
    // gives 0.1.
    level = (level - sideChain) * coefficient + sideChain;

    if (level < detectorFloor)
    {
        envelope.detectorLevel = 0.0f;
        return silenceDb;
    }

    envelope.detectorLevel = level;
    return levelToDecibels (level);
}

void DuckProcessor::updateReduction (float levelDb) noexcept
{
    auto releaseOver = false;

    if (levelDb > envelope.thresholdDb)
    {
        releasing = false;
        releaseProgress = 1.0f;
        releaseStartDb = 0.0f;
        // Climbs from the present reduction, so a new peak during a release causes no jump. The
        // minimum also pulls the reduction down at once when the amount has been lowered.
        reductionDb = envelope.amountDb <= 0.0f ? 0.0f : std::min (reductionDb + envelope.attackStepDb, envelope.amountDb);
    }
    else if (reductionDb > 0.0f)
    {
        auto progress = releaseProgress;

        // The first sample at or below the threshold fixes the starting point; later ones keep it
        // until the release ends or the level rises above the threshold again.
        if (! releasing)
        {
            releasing = true;
            releaseStartDb = reductionDb;
            progress = 0.0f;
        }

        progress += envelope.releaseStep;

        if (progress >= 1.0f)
        {
            releaseOver = true;
        }
        else
        {
            releaseProgress = progress;
            // Scaled from the fixed start, not from the previous sample, so the shares do not
            // compound: from 12 dB with shape 0, progress 0.25 leaves 9 dB.
            reductionDb = releaseStartDb * remainingReductionShare (1.0f - progress, envelope.shape);
        }
    }

    if (releaseOver || reductionDb < negligibleReductionDb)
    {
        // An exact 0 gives a gain of exactly 1 and keeps the following quiet samples out of the
        // release branch.
        reductionDb = 0.0f;
        releasing = false;
        releaseProgress = 1.0f;
    }
}

} // namespace Quorvane::Nimbrel::Processors
