/*
 * Generates one audio value per processSample call, either a noise draw or a periodic wave read at
 * the current phase. Parameter changes are clamped into atomic settings, refreshSampleRate caches
 * the graph's rate as a reciprocal, and processSample combines these with the modulation input to
 * step the phase. createPins also seeds the noise, so the node's identity has to be set before it
 * runs.
 */
#include "processors/modulation/OscillatorProcessor.h"

#include "engine/NodeNames.h"
#include "processors/modulation/LfoWave.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // The range check in onParameterChanged uses sine and pinkNoise as its ends, so the values
    // must stay contiguous with those two first and last.
    enum OscillatorWave : std::int32_t { sine = 0, triangle = 1, square = 2, saw = 3, whiteNoise = 4, pinkNoise = 5 };

    constexpr float fallbackSampleRate = 44100.0f;

    // Maps a phase in [0, 1) to a value in [-1, 1]. The triangle rises during the first d of the
    // cycle and falls during the rest: with d = 0.25, p = 0.125 gives 2 * 0.125 / 0.25 - 1 = 0 on
    // the way up, and p = 0.625 gives 1 - 2 * 0.375 / 0.75 = 0 on the way down.
    float periodicValue (std::int32_t wave, float p, float duty) noexcept
    {
        // The triangle divides by d and by 1 - d, so these limits have to lie strictly between 0
        // and 1; the duty setting itself may reach both ends.
        const float d = std::clamp (duty, minimumDuty, maximumDuty);

        switch (wave)
        {
            case square:   return p < d ? 1.0f : -1.0f;
            case saw:      return 2.0f * p - 1.0f;
            case triangle: return p < d ? 2.0f * p / d - 1.0f : 1.0f - 2.0f * (p - d) / (1.0f - d);
            default:       return std::sin (twoPi * p);
        }
    }
}

OscillatorProcessor::OscillatorProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string OscillatorProcessor::displayName() const { return "Oscillator"; }
std::string OscillatorProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t OscillatorProcessor::nodeFlags() const { return Loomwork::NodeFlags::signalSource; }

void OscillatorProcessor::refreshSampleRate() noexcept
{
    float rate = ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed) : fallbackSampleRate;

    // The negated comparison also rejects NaN, which compares false with everything. Infinity
    // would pass it and needs its own test.
    if (! (rate >= 1.0f) || ! std::isfinite (rate))
        rate = fallbackSampleRate;

    // The two caches are separate atomics and do not change as one; processSample reads only
    // secondsPerSample, so it never combines a mismatched pair.
    if (rate != sampleRate.get())
    {
        sampleRate.set (rate);
        secondsPerSample.set (1.0f / rate);
    }
}

void OscillatorProcessor::refreshDerivedValues() { refreshSampleRate(); }
void OscillatorProcessor::resetState() { refreshSampleRate(); }

void OscillatorProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    refreshSampleRate();
}

std::shared_ptr<Loomwork::NodeProcessor> OscillatorProcessor::clone() const
{
    auto copy = std::make_shared<OscillatorProcessor> (ownerGraph);
    // createParameters hands the current settings to the new parameters, so they are copied before
    // the node is initialised.
    copy->frequency.set (frequency.get());
    copy->modulationAmount.set (modulationAmount.get());
    copy->wave.set (wave.get());
    copy->duty.set (duty.get());
    Loomwork::initialiseNewNode (*copy);

    // The copy continues its source's noise sequence rather than the one of its own identity.
    copy->sampleRate.set (sampleRate.get());
    copy->secondsPerSample.set (secondsPerSample.get());
    copy->phase.set (phase.get());
    copy->noise = noise;
    finishClone (*this, *copy);
    // Checks the copied rate against the owner graph, in case the source's cache was out of date.
    copy->refreshSampleRate();
    return copy;
}

void OscillatorProcessor::createParameters()
{
    // The returned pointers are kept because onParameterChanged recognises a parameter by address,
    // not by name.
    frequencyParameter = addFloatParameter ("freq", "Freq", "Hz", true, 0.0f, maximumFrequencyHz, frequency.get());
    modulationAmountParameter = addFloatParameter ("modamt", "Mod Amt", "Hz", true, -maximumFrequencyHz, maximumFrequencyHz,
                                                   modulationAmount.get());
    waveParameter = addChoiceParameter ("wave", "Wave",
                                        { { sine, "Sine" }, { triangle, "Triangle" }, { square, "Square" }, { saw, "Saw" },
                                          { whiteNoise, "White Noise" }, { pinkNoise, "Pink Noise" } },
                                        wave.get(), "OscillatorWave", false);
    dutyParameter = addFloatParameter ("dutycycle", "Duty", "", true, 0.0f, 1.0f, duty.get());
}

void OscillatorProcessor::createPins()
{
    addBuiltinInputPin (PinKind::modulation);
    addBuiltinOutputPin (PinKind::audio);

    // The node has its identity by now: seed the noise from it.
    std::uint8_t identity[16] {};
    const auto bytes = id.as_bytes();
    // The buffer starts zeroed, so an identity shorter than 16 bytes leaves zeros at the end and
    // still gives a repeatable seed.
    std::memcpy (identity, bytes.data(), std::min (bytes.size(), sizeof (identity)));
    noise.state = NoiseSource::seedFromIdentity (identity);
    noise.clearFilter();
}

void OscillatorProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == frequencyParameter)
        frequency.set (std::clamp (parameter->value.load(), 0.0f, maximumFrequencyHz));
    else if (parameter == modulationAmountParameter)
        modulationAmount.set (std::clamp (parameter->value.load(), -maximumFrequencyHz, maximumFrequencyHz));
    else if (parameter == waveParameter)
        wave.set (parameter->intValue >= sine && parameter->intValue <= pinkNoise ? parameter->intValue.load() : sine);
    else if (parameter == dutyParameter)
        duty.set (std::clamp (parameter->value.load(), 0.0f, 1.0f));
}

// Restarts the wave at phase 0 and empties the pink filter, but leaves the generator state alone,
// so the noise carries on its sequence instead of repeating it.
void OscillatorProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    phase.set (0.0f);
    noise.clearFilter();
}

// The noise branches neither read the modulation input nor move the phase, so a return to a
// periodic wave resumes where the phase stopped.
void OscillatorProcessor::processSample() noexcept
{
    const auto shape = wave.get();
    float out = 0.0f;

    if (shape == whiteNoise)
    {
        out = noise.nextWhite();
    }
    else if (shape == pinkNoise)
    {
        out = noise.nextPink();
    }
    else
    {
        const float current = phase.get();
        out = periodicValue (shape, current, duty.get());

        const float modInput = readInputSlot (modulation, 0);
        // With 440 Hz, an amount of 100 and an input of 0.5 the rate is 490 Hz, about 0.0111
        // cycles per sample at 44100 Hz. A negative sum becomes 0, so the phase never runs
        // backwards.
        const float rateHz = std::clamp (modInput * modulationAmount.get() + frequency.get(), 0.0f, maximumFrequencyHz);

        // A modulation input that is not a number leaves the phase where it was (wrapPhase would
        // restart it at 0; standing still is the gentler of the two).
        if (! std::isnan (rateHz))
            phase.set (wrapPhase (current + rateHz * secondsPerSample.get()));
    }

    writeOutputSlot (audio, 0, out);
}

} // namespace Quorvane::Nimbrel::Processors
