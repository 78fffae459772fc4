#include "processors/filters/HighCutProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include "processors/utility/DspMath.h"

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

HighCutProcessor::HighCutProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string HighCutProcessor::displayName() const { return "HighCut"; }
std::string HighCutProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy computes its pole at its first sample.
std::shared_ptr<Loomwork::NodeProcessor> HighCutProcessor::clone() const
{
    auto copy = std::make_shared<HighCutProcessor> (ownerGraph);
    copy->frequencyHz.set (frequencyHz.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void HighCutProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void HighCutProcessor::createParameters()
{
    frequencyParameter = addFloatParameter ("freq", "freq", "Hz", 0.0f, highestFrequencyHz, frequencyHz.get());
}

void HighCutProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr || parameter != frequencyParameter)
        return;

    frequencyHz.set (clampSetting (parameter->value, 0.0f, highestFrequencyHz));
    designRequests.post();
}

void HighCutProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    y = 0.0f;
}

void HighCutProcessor::resetState()
{
    designRequests.post();
    y = 0.0f;
}

void HighCutProcessor::refreshDesign() noexcept
{
    const auto rateHz = graphSampleRateHz (ownerGraph);

    if (designRequests.take() || ! (rateHz == designedRateHz))
    {
        designedRateHz = rateHz;
        p = 0.0f;
        c = 1.0f;

        if (rateHz > 1.0f && std::isfinite (rateHz))
        {
            p = std::exp (-twoPi * std::max (frequencyHz.get(), 1.0f) / rateHz);
            c = 1.0f - p;
        }
    }
}

void HighCutProcessor::processSample() noexcept
{
    refreshDesign();
    y = step (readInputSlot (audio, 0), y);
    writeOutputSlot (audio, 0, y);
}

float HighCutProcessor::runGuarded (const float* in, float* out, std::uint32_t count, float state) const noexcept
{
    for (std::uint32_t s = 0; s < count; ++s)
    {
        state = step (in[s], state);
        out[s] = state;
    }
    return state;
}

// A span runs the recurrence first without the per-sample guards: they cost more than the filter
// in a long chain. Once the state is NaN or infinite it stays so for the rest of the span (p is
// never negative, and p times a non-finite value is never finite), and a non-finite input makes
// it so at once (c is above 0). So a finite last state proves that every input was finite and no
// guard would have changed a sample; otherwise the span is run again, guarded, from the state it
// started with. Output buffers never hold the span's own input, but a shared one is run guarded.
void HighCutProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    refreshDesign();
    const auto* in = span.inputs[0];
    auto* out = span.outputs[0];

    if (in == out)
    {
        y = runGuarded (in, out, span.samples, y);
        return;
    }

    // Locals, so that they stay in registers: a store through `out` could otherwise change the
    // coefficients or the length for all the compiler knows, and be read back every sample.
    const auto gain = c, pole = p;
    const auto samples = span.samples;
    auto state = y;
    for (std::uint32_t s = 0; s < samples; ++s)
    {
        state = recur (gain, pole, in[s], state);
        out[s] = state;
    }

    if (! std::isfinite (state)) [[unlikely]]
        state = runGuarded (in, out, span.samples, y);

    y = state;
}

} // namespace Quorvane::Nimbrel::Processors
