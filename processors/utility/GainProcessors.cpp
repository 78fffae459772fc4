/*
 * Two modules that multiply audio by a factor. The first converts decibels to a linear factor when
 * its parameter changes, so its three audio paths (single sample, carried sample and span) just
 * load that factor and multiply. The second builds its factor anew for each sample from a
 * modulation input and two settings. The settings are atomics, shared between parameter changes
 * and audio processing.
 */
#include "processors/utility/GainProcessors.h"

#include "engine/NodeNames.h"
#include "processors/utility/Decibels.h"
#include "processors/utility/ModuleSupport.h"
#include "processors/utility/SpanLoops.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float minimumGainDb = -96.0f;
    constexpr float maximumGainDb = 48.0f;
} // namespace

//==============================================================================
GainProcessor::GainProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string GainProcessor::displayName() const { return "Gain"; }
std::string GainProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy declares its "gain" parameter with the source's gain as default.
std::shared_ptr<Loomwork::NodeProcessor> GainProcessor::clone() const
{
    auto copy = std::make_shared<GainProcessor> (ownerGraph);
    copy->gainDb.set (gainDb.get());
    // Copied along with the decibel value because the audio paths read the linear one; the two
    // must describe the same gain.
    copy->gainLinear.set (gainLinear.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void GainProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
    gainParameter = addFloatParameter ("gain", "Gain", "dB", minimumGainDb, maximumGainDb, gainDb.get());
}

void GainProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr || parameter != gainParameter)
        return;

    const auto newGainDb = std::clamp (parameter->value.load(), minimumGainDb, maximumGainDb);
    gainDb.set (newGainDb);
    // Converted here, once per change, to keep the conversion out of the audio paths.
    gainLinear.set (decibelsToGain (newGainDb));
}

void GainProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, readInputSlot (audio, 0) * gainLinear.get());
}

// Takes its sample as an argument instead of reading the input slot, but still stores it there, so
// the slot holds the value just processed. At least one audio input slot must exist. Without an
// output slot the result is 0, not the scaled input.
float GainProcessor::processCarriedSample (float input) noexcept
{
    audio.inputs[0] = input;
    const auto output = input * gainLinear.get();
    writeOutputSlot (audio, 0, output);
    return audio.outputs.empty() ? 0.0f : output;
}

void GainProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    // Loaded once, so the whole span has one gain and a change made meanwhile is heard from the
    // next span.
    const auto gain = gainLinear.get();
    mapSpan (span.inputs[0], span.outputs[0], span.samples, [gain] (float in) { return in * gain; });
}

//==============================================================================
AmpModProcessor::AmpModProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string AmpModProcessor::displayName() const { return "AmpMod"; }
std::string AmpModProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> AmpModProcessor::clone() const
{
    auto copy = std::make_shared<AmpModProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);

    // The parameters exist only after initialiseNewNode, so their values are set after it. Unlike
    // the gain module's copy, this one declares both with the default 0 and then moves them to the
    // source's values.
    copy->modAmount.set (modAmount.get());
    copy->offset.set (offset.get());
    copy->modAmountParameter->setFloatValue (copy->modAmount.get());
    copy->offsetParameter->setFloatValue (copy->offset.get());

    finishClone (*this, *copy);
    return copy;
}

void AmpModProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::audio), PinKind::modulation, "mod", "Mod");
    addBuiltinOutputPin (PinKind::audio);

    modAmountParameter = addFloatParameter ("modamt", "Modulation Amount", "", -1.0f, 1.0f, modAmount.get());
    offsetParameter = addFloatParameter ("offset", "Offset", "", -1.0f, 1.0f, offset.get());
}

void AmpModProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == modAmountParameter)
        modAmount.set (parameter->value);
    else if (parameter == offsetParameter)
        offset.set (parameter->value);
}

void AmpModProcessor::processSample() noexcept
{
    const auto modulationValue = readInputSlot (modulation, 0);
    // With an amount and offset of 0.5, a "mod" swinging from -1 to 1 gives a factor from 0 to 1,
    // as in a tremolo; an offset of 0 lets the factor turn negative and invert the audio. At the
    // initial settings, both 0, the output is silent.
    const auto product = (modulationValue * modAmount.get() + offset.get()) * readInputSlot (audio, 0);
    writeOutputSlot (audio, 0, std::isfinite (product) ? product : 0.0f);
}

} // namespace Quorvane::Nimbrel::Processors
