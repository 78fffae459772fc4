/*
 * Turns parameter settings into two lo-fi effects: amplitude quantisation and sample-and-hold. A
 * changed or restored parameter goes through an adopt method, which limits the value, stores it in
 * a relaxed atomic and writes the corrected value back to the parameter. The audio side reads
 * those atomics, and both its per-sample and span entry points end in one function per module, so
 * the two paths give the same result. The bit reducer keeps nothing between samples, while the
 * rate reducer carries a phase, a held value and a holding flag from sample to sample.
 */
#include "processors/utility/ReducerProcessors.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // Stands in when there is no graph or its rate is not above zero, so the phase step in hold
    // never divides by zero.
    constexpr float fallbackSampleRate = 44100.0f;

    // NaN would pass through std::clamp unchanged, so non-finite rates are caught first and become
    // the maximum; a finite 0 becomes 1 Hz.
    [[nodiscard]] float validRate (float rateHz) noexcept
    {
        return std::isfinite (rateHz) ? std::clamp (rateHz, SampleRateReducerProcessor::minimumRateHz,
                                                     SampleRateReducerProcessor::maximumRateHz)
                                      : SampleRateReducerProcessor::maximumRateHz;
    }

    // Halves round away from zero.
    [[nodiscard]] float nearest (float value) noexcept { return std::round (value); }

    // 2^exponent for the exponents the reducer uses (0 .. 24), exactly as std::ldexp (1, exponent).
    [[nodiscard]] float twoToThe (std::int32_t exponent) noexcept
    {
        // Puts the biased exponent above an all-zero mantissa: exponent 3 gives 130 in the
        // exponent field, which is 8.0f.
        return std::bit_cast<float> (static_cast<std::uint32_t> (127 + exponent) << 23);
    }
} // namespace

//==============================================================================
BitReducerProcessor::BitReducerProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string BitReducerProcessor::displayName() const { return "BitReducer"; }
std::string BitReducerProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> BitReducerProcessor::clone() const
{
    // createParameters takes its initial values from the cached settings, so these are copied
    // before the new node is initialised.
    auto copy = std::make_shared<BitReducerProcessor> (ownerGraph);
    copy->mode.set (mode.get());
    copy->bits.set (bits.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void BitReducerProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void BitReducerProcessor::createParameters()
{
    modeParameter = addChoiceParameterWithOptions ("mode", "Mode", { { zeroCentered, "Zero Centered" }, { fullScale, "Full Scale" } },
                                                   mode.get(), "BitReducerMode");
    bitsParameter = addIntRangeParameter ("bits", "Bits", minimumBits, maximumBits, bits.get());
}

void BitReducerProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == modeParameter)
        adoptMode (*parameter);
    else if (parameter == bitsParameter)
        adoptBits (*parameter);
}

// The null checks cover a call made before createParameters has filled in the pointers.
void BitReducerProcessor::refreshDerivedValues()
{
    if (modeParameter != nullptr)
        adoptMode (*modeParameter);
    if (bitsParameter != nullptr)
        adoptBits (*bitsParameter);
}

// An unknown mode falls back to "Zero Centered", and the parameter is put back in line.
void BitReducerProcessor::adoptMode (Loomwork::Parameter& parameter) noexcept
{
    const auto value = parameter.intValue;

    if (value == zeroCentered || value == fullScale)
    {
        mode.set (value);
        return;
    }

    mode.set (zeroCentered);
    parameter.setIntValue (zeroCentered);
}

// A parameter value of 30 is stored as 24 and a 0 as 1; the parameter is written only when its
// value was out of range.
void BitReducerProcessor::adoptBits (Loomwork::Parameter& parameter) noexcept
{
    const auto value = std::clamp (parameter.intValue.load(), minimumBits, maximumBits);
    bits.set (value);

    if (parameter.intValue != value)
        parameter.setIntValue (value);
}

void BitReducerProcessor::processSample() noexcept
{
    // The clamp keeps the precondition of reduce: with 0 bits the full-scale step would divide by
    // zero.
    writeOutputSlot (audio, 0, reduce (readInputSlot (audio, 0), std::clamp (bits.get(), minimumBits, maximumBits), mode.get()));
}

void BitReducerProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    // A setting changed while the span runs takes effect from the next span.
    const auto resolution = std::clamp (bits.get(), minimumBits, maximumBits);
    const auto reduceMode = mode.get();
    for (std::uint32_t s = 0; s < span.samples; ++s)
        span.outputs[0][s] = reduce (span.inputs[0][s], resolution, reduceMode);
}

float BitReducerProcessor::reduce (float input, std::int32_t resolution, std::int32_t reduceMode) const noexcept
{
    const auto x = std::isfinite (input) ? input : 0.0f;
    float y;

    if (reduceMode != zeroCentered)
    {
        // With 2 bits the step is 2/3 and the levels are -1, -1/3, 1/3 and 1, so 0.2 becomes 1/3
        // and silence has no level of its own. At 24 bits the divisor 16777215 is still exact in a
        // float.
        const auto step = 2.0f / (twoToThe (resolution) - 1.0f);
        y = nearest ((x + 1.0f) / step) * step - 1.0f;
    }
    else
    {
        // With 3 bits the scale is 4, so 0.3 becomes 1.2, rounds to 1 and comes out as 0.25.
        const auto scale = twoToThe (resolution - 1);
        y = nearest (x * scale) / scale;
    }

    // A huge finite input can overflow when scaled, such as 1e37 at 8 bits, and then gives 0
    // instead of infinity.
    return std::isfinite (y) ? y : 0.0f;
}

//==============================================================================
SampleRateReducerProcessor::SampleRateReducerProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string SampleRateReducerProcessor::displayName() const { return "SampleRateReducer"; }
std::string SampleRateReducerProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> SampleRateReducerProcessor::clone() const
{
    auto copy = std::make_shared<SampleRateReducerProcessor> (ownerGraph);
    copy->rateHz.set (rateHz.get());
    copy->phase.set (phase.get());
    copy->heldValue.set (heldValue.get());
    copy->holding.set (holding.get());
    Loomwork::initialiseNewNode (*copy);
    // Needs the parameter to exist, so it has to follow initialiseNewNode.
    copy->rateParameter->setFloatValue (copy->rateHz.get());
    finishClone (*this, *copy);
    return copy;
}

void SampleRateReducerProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void SampleRateReducerProcessor::createParameters()
{
    rateParameter = addFloatParameter ("rate", "Rate", "Hz", minimumRateHz, maximumRateHz, rateHz.get());
}

void SampleRateReducerProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // Without the null test, a null argument would match rateParameter before it is created and
    // then be dereferenced.
    if (parameter != nullptr && parameter == rateParameter)
        adoptRate (*parameter);
}

// Message thread, after a restore: the hold empties at the next sample.
void SampleRateReducerProcessor::refreshDerivedValues()
{
    if (rateParameter != nullptr)
        adoptRate (*rateParameter);

    // Raised after the rate is stored; the release pairs with the acquire in hold, so the sample
    // that empties the hold also sees the restored rate.
    holdResetRequested.store (true, std::memory_order_release);
}

void SampleRateReducerProcessor::adoptRate (Loomwork::Parameter& parameter) noexcept
{
    const auto rate = validRate (parameter.value);
    rateHz.set (rate);

    // NaN differs from every number, so a NaN parameter is replaced here too.
    if (parameter.value != rate)
        parameter.setFloatValue (rate);
}

void SampleRateReducerProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    resetHold();
}

void SampleRateReducerProcessor::resetState()
{
    resetHold();
}

// Clearing the holding flag is what makes the next held sample a fresh capture.
void SampleRateReducerProcessor::resetHold() noexcept
{
    phase.set (0.0f);
    heldValue.set (0.0f);
    holding.set (false);
}

void SampleRateReducerProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, hold (readInputSlot (audio, 0)));
}

void SampleRateReducerProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Returning here leaves the phase where it was and a requested reset still pending.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    for (std::uint32_t s = 0; s < span.samples; ++s)
        span.outputs[0][s] = hold (span.inputs[0][s]);
}

float SampleRateReducerProcessor::hold (float input) noexcept
{
    // The plain load keeps the costlier exchange off the usual path, where no reset is waiting.
    if (holdResetRequested.load (std::memory_order_relaxed) && holdResetRequested.exchange (false, std::memory_order_acquire))
        resetHold();

    const auto x = std::isfinite (input) ? input : 0.0f;
    const auto rate = validRate (rateHz.get());
    const auto graphRate = ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed) : 0.0f;
    const auto sampleRate = graphRate > 0.0f ? graphRate : fallbackSampleRate;
    auto output = x;

    if (rate >= sampleRate)
    {
        // Emptied while transparent, so that lowering the rate later starts with a new capture and
        // not an old held value.
        resetHold();
    }
    else if (! holding.get())
    {
        holding.set (true);
        phase.set (0.0f);
        heldValue.set (x);
    }
    else
    {
        // At 11025 Hz in a 44100 Hz graph the step is 0.25: the phase runs 0.25, 0.5, 0.75 with
        // the value held, then reaches 1 and the fourth sample after the capture is taken.
        auto newPhase = phase.get() + rate / sampleRate;

        if (newPhase < 1.0f)
        {
            output = heldValue.get();
        }
        else
        {
            // Keeping the fraction preserves the average rate when the ratio is uneven: with a
            // step of 0.68, a phase of 1.36 carries on from 0.36. The output is already the new
            // sample.
            newPhase -= std::floor (newPhase);
            heldValue.set (x);
        }

        phase.set (newPhase);
    }

    return output;
}

} // namespace Quorvane::Nimbrel::Processors
