/*
 * Holds the wave settings and rate arithmetic that LFO modules build on. Parameter changes go
 * through applyWaveParameter, which stores each setting within its range; a derived module's tick
 * then gets its tick rate from controlTickRate and its speed from modulatedRateHz. The stored
 * settings also supply the initial values in createParameters, so a clone should receive them
 * through copyWaveSettingsFrom before its parameters are created.
 */
#include "processors/modulation/LfoProcessorBase.h"

#include "processors/modulation/LfoWave.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

LfoProcessorBase::LfoProcessorBase (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::uint32_t LfoProcessorBase::nodeFlags() const { return Loomwork::NodeFlags::signalSource; }

void LfoProcessorBase::declareModInput()
{
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::modulation), PinKind::modulation, "mod", "Mod");
}

void LfoProcessorBase::declareOutOutput()
{
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::modulation), PinKind::modulation, "out", "Out");
}

void LfoProcessorBase::createPins()
{
    // "mod" comes first so that it takes the first modulation input slot; pins a derived class
    // adds afterwards follow it.
    declareModInput();
    declareOutOutput();
}

void LfoProcessorBase::createParameters()
{
    // The ranges here must match the clamps in applyWaveParameter.
    frequencyParameter = addFloatParameter ("freq", "Freq", "Hz", true, 0.0f, maximumFrequencyHz, frequency.get());
    // The amount is signed, so a positive modulation input can also slow the LFO down.
    modulationAmountParameter = addFloatParameter ("modamt", "Mod Amt", "Hz", true, -maximumFrequencyHz, maximumFrequencyHz,
                                                   modulationAmount.get());
    waveParameter = addChoiceParameter ("wave", "Wave", lfoWaveOptions(), static_cast<std::int32_t> (wave.get()), "LfoWave", false);
    dutyParameter = addFloatParameter ("dutycycle", "Duty", "", true, 0.0f, 1.0f, duty.get());
    // Choice 1 is bipolar; applyWaveParameter treats any nonzero choice that way.
    polarityParameter = addChoiceParameter ("polarity", "Polarity", lfoPolarityOptions(), bipolar.get() ? 1 : 0, "LfoPolarity", false);
    offsetParameter = addFloatParameter ("offset", "Offset", "", true, -1.0f, 1.0f, offset.get());
}

// Returns whether the parameter was one of the wave settings, so a derived class can tell when to
// handle one of its own.
bool LfoProcessorBase::applyWaveParameter (const Loomwork::Parameter* parameter) noexcept
{
    // Before createParameters the members are null as well, and a null argument would match the
    // first of them.
    if (parameter == nullptr)
        return false;

    if (parameter == frequencyParameter)
        frequency.set (std::clamp (parameter->value.load(), 0.0f, maximumFrequencyHz));
    else if (parameter == modulationAmountParameter)
        modulationAmount.set (std::clamp (parameter->value.load(), -maximumFrequencyHz, maximumFrequencyHz));
    else if (parameter == waveParameter)
        wave.set (sanitiseLfoWave (parameter->intValue));
    else if (parameter == dutyParameter)
        duty.set (std::clamp (parameter->value.load(), 0.0f, 1.0f));
    else if (parameter == polarityParameter)
        bipolar.set (parameter->intValue != 0);
    else if (parameter == offsetParameter)
        offset.set (std::clamp (parameter->value.load(), -1.0f, 1.0f));
    else
        return false;

    return true;
}

void LfoProcessorBase::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    applyWaveParameter (parameter);
}

// Copies settings only; running state such as a phase is left to the derived class.
void LfoProcessorBase::copyWaveSettingsFrom (const LfoProcessorBase& source) noexcept
{
    frequency.set (source.frequency.get());
    modulationAmount.set (source.modulationAmount.get());
    wave.set (source.wave.get());
    duty.set (source.duty.get());
    bipolar.set (source.bipolar.get());
    offset.set (source.offset.get());
}

namespace
{
    std::optional<float> controlTicksPerSecond (float sampleRate, std::int32_t divider) noexcept
    {
        // Written as a negation so that NaN is rejected too.
        if (! (sampleRate > 1.0f))
            return std::nullopt;

        // A divider of 0 or less counts as 1. At 48000 Hz with a divider of 64 this gives 750
        // ticks per second.
        const float ticksPerSecond = sampleRate / static_cast<float> (divider <= 0 ? 1 : divider);

        // An infinite sample rate passes the first test and is stopped here, as is a divider that
        // brings the result to 1 or below.
        if (! (ticksPerSecond > 1.0f) || ! std::isfinite (ticksPerSecond))
            return std::nullopt;

        return ticksPerSecond;
    }
}

std::optional<float> LfoProcessorBase::controlTickRate() noexcept
{
    if (ownerGraph == nullptr)
        return std::nullopt;

    const float sampleRate = ownerGraph->sampleRate.load (std::memory_order_relaxed);
    const auto divider = ownerGraph->modulationResolutionDivider.load (std::memory_order_relaxed);
    // The bits are compared because NaN never equals itself; comparing floats would recompute on
    // every call for such a rate.
    const auto sampleRateBits = std::bit_cast<std::uint32_t> (sampleRate);

    // An empty result is cached like any other, so an unusable rate is not worked out again until
    // the rate or divider changes.
    if (! tickRate.known || sampleRateBits != tickRate.sampleRateBits || divider != tickRate.divider)
        tickRate = { sampleRateBits, divider, controlTicksPerSecond (sampleRate, divider), true };

    return tickRate.ticksPerSecond;
}

float LfoProcessorBase::modulatedRateHz (float modInput) const noexcept
{
    // With a frequency of 2, an amount of 4 and an input of -1 the sum is -2, which is held to 0
    // and stops the phase.
    const float rate = frequency.get() + modulationAmount.get() * modInput;
    // NaN is tested first because std::clamp would return it unchanged; infinities are simply
    // clamped.
    return std::isnan (rate) ? 0.0f : std::clamp (rate, 0.0f, maximumFrequencyHz);
}

} // namespace Quorvane::Nimbrel::Processors
