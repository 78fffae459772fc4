/*
 * Runs one audio signal through a low shelf and then, when its design calls for it, a high shelf.
 * Parameter changes and prepare only store values and post to designRequests; the next
 * processSample or processAudioSpan takes the request, redesigns both sections and then filters.
 * Both entry points also compare the graph rate with designedRateHz, so a rate change causes a
 * redesign without any post. Filter state carries over from call to call until clearBuffers or
 * resetState clears it.
 */
#include "processors/filters/ToneProcessor.h"

#include "engine/NodeNames.h"
#include "processors/filters/BiquadDesign.h"
#include "processors/utility/ModuleSupport.h"

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float levelRangeDb = 20.0f;
    constexpr float lowestHighFrequencyHz = 20.0f;
} // namespace

ToneProcessor::ToneProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string ToneProcessor::displayName() const { return "Tone"; }
std::string ToneProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> ToneProcessor::clone() const
{
    auto copy = std::make_shared<ToneProcessor> (ownerGraph);
    // createParameters takes its initial values from these fields, so they are copied before the
    // node is initialised.
    copy->lowFrequencyHz.set (lowFrequencyHz.get());
    copy->lowLevelDb.set (lowLevelDb.get());
    copy->highFrequencyHz.set (highFrequencyHz.get());
    copy->highLevelDb.set (highLevelDb.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    // Only the four settings are copied above, not the coefficients or highMode, so the copy has
    // to design its own.
    copy->designRequests.post();
    return copy;
}

void ToneProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void ToneProcessor::createParameters()
{
    // These ranges must match the clamps in onParameterChanged. The low corner may go down to 0
    // Hz, while the high corner stops at 20 Hz.
    lowFrequencyParameter = addFloatParameter ("low_freq", "low_freq", "Hz", 0.0f, highestFrequencyHz, lowFrequencyHz.get());
    lowLevelParameter = addFloatParameter ("low_level", "low_level", "dB", -levelRangeDb, levelRangeDb, lowLevelDb.get());
    highFrequencyParameter = addFloatParameter ("high_freq", "high_freq", "Hz", lowestHighFrequencyHz, highestFrequencyHz,
                                                highFrequencyHz.get());
    highLevelParameter = addFloatParameter ("high_level", "high_level", "dB", -levelRangeDb, levelRangeDb, highLevelDb.get());
}

void ToneProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // Until createParameters has run, the parameter members are null too, so a null argument would
    // match the first comparison and be dereferenced.
    if (parameter == nullptr)
        return;

    if (parameter == lowFrequencyParameter)
        lowFrequencyHz.set (clampSetting (parameter->value, 0.0f, highestFrequencyHz));
    else if (parameter == lowLevelParameter)
        lowLevelDb.set (clampSetting (parameter->value, -levelRangeDb, levelRangeDb));
    else if (parameter == highFrequencyParameter)
        highFrequencyHz.set (clampSetting (parameter->value, lowestHighFrequencyHz, highestFrequencyHz));
    else if (parameter == highLevelParameter)
        highLevelDb.set (clampSetting (parameter->value, -levelRangeDb, levelRangeDb));
    else
        return;

    // Reached only after a setting was stored; a parameter that matches none of the four returns
    // above and causes no redesign.
    designRequests.post();
}

void ToneProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    designRequests.post();
}

void ToneProcessor::clearBuffers()
{
    // Coefficients and highMode stay as they are, so clearing the signal history needs no new
    // design.
    NodeProcessor::clearBuffers();
    lowShelf.clearState();
    highShelf.clearState();
}

void ToneProcessor::resetState()
{
    // Designs at once instead of posting, and leaves a pending request in place for the next
    // sample or span.
    updateToneCoefficients();
    lowShelf.clearState();
    highShelf.clearState();
}

void ToneProcessor::updateToneCoefficients() noexcept
{
    // Keeps the usable rate, not the raw one, because the processing methods compare against the
    // usable rate. A raw rate that is not a number would never compare equal and would force a
    // design on every sample.
    designedRateHz = usableFilterSampleRate (graphSampleRateHz (ownerGraph));
    lowShelf.coefficients = designToneLowShelf (lowLevelDb.get(), lowFrequencyHz.get(), designedRateHz);

    const auto high = designToneHighShelf (highLevelDb.get(), highFrequencyHz.get(), designedRateHz);
    // Coefficients and mode must come from the same design, since the mode decides whether this
    // section runs at all.
    highShelf.coefficients = high.coefficients;
    highMode = high.mode;
}

void ToneProcessor::processSample() noexcept
{
    const auto requested = designRequests.take();

    // designedRateHz starts at 0, which no usable rate equals, so the first sample designs even
    // without a request.
    if (requested || usableFilterSampleRate (graphSampleRateHz (ownerGraph)) != designedRateHz)
        updateToneCoefficients();

    auto output = lowShelf.process (readInputSlot (audio, 0));

    if (highMode != 0)
        output = highShelf.process (output);

    writeOutputSlot (audio, 0, output);
}

// Each section runs over the whole span in turn: neither reads the other's state, so every
// sample is what the interleaved per-sample steps give.
void ToneProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Returns before taking the request, so an unconnected span leaves it pending for the next
    // call.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    const auto requested = designRequests.take();

    // Checked once per span: a setting that changes while the span runs is picked up by the next
    // one.
    if (requested || usableFilterSampleRate (graphSampleRateHz (ownerGraph)) != designedRateHz)
        updateToneCoefficients();

    lowShelf.processRun (span.inputs[0], span.outputs[0], span.samples);

    // Works in place on the low shelf's result, so processRun must read each sample before
    // overwriting it.
    if (highMode != 0)
        highShelf.processRun (span.outputs[0], span.outputs[0], span.samples);
}

} // namespace Quorvane::Nimbrel::Processors
