/*
 * Shifts a signal's frequencies by multiplying its in-phase and quadrature parts with the cosine
 * and sine of a running phase. The parameter handlers store clamped settings, which processSample
 * reads afresh for every sample. A changed frequency posts no request and is therefore glided to,
 * a changed mode restarts the split and the oscillator, and refreshDerivedValues or a clone asks
 * for a full reset. Requests are answered before the sample is read, so a restart never discards
 * part of the sample being computed.
 */
#include "processors/pitch/FrequencyShifterProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float freqShifterGlideSeconds = 0.002f;
    constexpr float freqShifterLowestGraphRateHz = 1000.0f;
    constexpr float freqShifterNyquistShare = 0.49f;

    // The finite check has to come first, because std::clamp hands a NaN through unchanged.
    float freqShifterClampedSetting (float hz) noexcept
    {
        return std::clamp (finiteOrZero (hz), -FrequencyShifterProcessor::highestShiftHz, FrequencyShifterProcessor::highestShiftHz);
    }

    // Any choice value other than fastMode counts as Clean, so modeSetting can hold only the two
    // known modes.
    std::int32_t freqShifterModeOf (const Loomwork::Parameter& parameter) noexcept
    {
        return parameter.intValue.load() == FrequencyShifterProcessor::fastMode ? FrequencyShifterProcessor::fastMode
                                                                                : FrequencyShifterProcessor::cleanMode;
    }
} // namespace

FrequencyShifterProcessor::FrequencyShifterProcessor (Loomwork::Graph* owner)
    : NodeProcessor (owner), hilbertFirTable (computeHilbertFirTable())
{
}

std::string FrequencyShifterProcessor::displayName() const { return "FreqShift"; }
std::string FrequencyShifterProcessor::shortName() const { return "FreqShift"; }
std::string FrequencyShifterProcessor::typeName() const { return std::string (registeredTypeName); }

float FrequencyShifterProcessor::effectiveRateHz (const Loomwork::Graph* graph) noexcept
{
    const auto rateHz = graph != nullptr ? graph->sampleRate.load (std::memory_order_relaxed) : 0.0f;
    // A missing graph gives 0 and so the fallback; a NaN fails the comparison, and infinity is
    // caught by isfinite. The result is therefore always finite and above 1000, which makes it fit
    // to divide by.
    return rateHz > freqShifterLowestGraphRateHz && std::isfinite (rateHz) ? rateHz : fallbackRateHz;
}

float FrequencyShifterProcessor::shiftLimitHz (float rateHz) noexcept
{
    // The rate term takes over below about 24490 Hz: at 44100 Hz the limit is 12000, at 16000 Hz
    // it is 7840.
    return std::min (highestShiftHz, freqShifterNyquistShare * rateHz);
}

float FrequencyShifterProcessor::wrapOscillatorPhase (float radians) noexcept
{
    return radians > pi || radians < -pi ? std::remainder (radians, twoPi) : radians;
}

float FrequencyShifterProcessor::glideStepFor (float seconds, float rateHz) noexcept
{
    // For 0.002 s at 44100 Hz this is 1 - exp(-1 / 88.2), about 0.0113 of the remaining distance
    // per sample.
    return 1.0f - std::exp (-1.0f / (seconds * rateHz));
}

// The copy takes the settings and starts from a fresh state of its own.
std::shared_ptr<Loomwork::NodeProcessor> FrequencyShifterProcessor::clone() const
{
    // The settings are copied before initialiseNewNode because createParameters takes its initial
    // values from them. The constructor computes the copy's own Hilbert table.
    auto copy = std::make_shared<FrequencyShifterProcessor> (ownerGraph);
    copy->targetShift.set (targetShift.get());
    copy->modeSetting.set (modeSetting.get());
    Loomwork::initialiseNewNode (*copy);

    if (copy->freqParameter != nullptr)
        copy->freqParameter->setFloatValue (targetShift.get());
    if (copy->modeParameter != nullptr)
        copy->modeParameter->setChoiceValue (modeSetting.get());

    copy->fullReset.post();
    finishClone (*this, *copy);
    return copy;
}

void FrequencyShifterProcessor::createPins()
{
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::audio), PinKind::audio, "in", "in");
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::audio), PinKind::audio, "out", "out");
}

void FrequencyShifterProcessor::createParameters()
{
    addPortDeclaration ("freqshift", "Frequency Shift", 0, -1, true, false);
    freqParameter = addFloatParameter ("freq", "Frequency", "Hz", true, -highestShiftHz, highestShiftHz, targetShift.get());
    modeParameter = addChoiceParameter ("mode", "Mode", { { cleanMode, "Clean" }, { fastMode, "Fast" } }, modeSetting.get(),
                                        "FrequencyShifterMode", false);
}

void FrequencyShifterProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == freqParameter)
    {
        targetShift.set (freqShifterClampedSetting (parameter->value));
    }
    else if (parameter == modeParameter)
    {
        modeSetting.set (freqShifterModeOf (*parameter));
        // Each mode fills only its own history in the split, so the path being switched to would
        // otherwise start with samples from its last use.
        pathReset.post();
    }
}

void FrequencyShifterProcessor::refreshDerivedValues()
{
    if (freqParameter != nullptr)
        targetShift.set (freqShifterClampedSetting (freqParameter->value));
    if (modeParameter != nullptr)
        modeSetting.set (freqShifterModeOf (*modeParameter));

    fullReset.post();
}

void FrequencyShifterProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds,
                                         const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    resetProcessingState();
}

void FrequencyShifterProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    resetProcessingState();
}

void FrequencyShifterProcessor::resetState()
{
    resetProcessingState();
}

float FrequencyShifterProcessor::clampedTargetHz (float limitHz) const noexcept
{
    // The stored setting is clamped without regard to the rate, so the rate's own limit is applied
    // here, at each use.
    return std::clamp (finiteOrZero (targetShift.get()), -limitHz, limitHz);
}

void FrequencyShifterProcessor::resetProcessingState() noexcept
{
    split.reset();
    phase = 0.0f;
    // Starting on the target avoids an audible sweep from the old shift after a reset.
    glidingShiftHz = clampedTargetHz (shiftLimitHz (effectiveRateHz (ownerGraph)));
}

void FrequencyShifterProcessor::answerRequests() noexcept
{
    // A path request left pending here would restart the split and the oscillator once more at the
    // next sample.
    if (fullReset.take())
    {
        resetProcessingState();
        (void) pathReset.take();   // included in the full reset
    }
    else if (pathReset.take())
    {
        split.reset();
        phase = 0.0f;
    }
}

void FrequencyShifterProcessor::processSample() noexcept
{
    answerRequests();

    // A NaN let into the all-pass chains would feed back through their previous outputs and
    // persist until a reset.
    const auto x = finiteOrZero (readInputSlot (audio, 0));
    const auto rateHz = effectiveRateHz (ownerGraph);
    const auto target = clampedTargetHz (shiftLimitHz (rateHz));

    // The exponential is computed only when the rate changes. glideRateHz starts at 0, which
    // effectiveRateHz never returns, so the first sample always computes it.
    if (rateHz != glideRateHz)
    {
        glideRateHz = rateHz;
        glideCoefficient = glideStepFor (freqShifterGlideSeconds, rateHz);
    }

    glidingShiftHz += glideCoefficient * (target - glidingShiftHz);

    const auto parts = modeSetting.get() == fastMode ? split.splitFast (x) : split.splitClean (x, hilbertFirTable);

    phase = wrapOscillatorPhase (phase + (glidingShiftHz * twoPi) / rateHz);
    // In Clean mode an input cos(a) splits into about cos(a) and -sin(a), so the sum is cos(a +
    // phase): a growing phase raises the frequency, a falling one lowers it.
    const auto output = parts.inPhase * std::cos (phase) + parts.quadrature * std::sin (phase);
    writeOutputSlot (audio, 0, finiteOrZero (output));
}

} // namespace Quorvane::Nimbrel::Processors
