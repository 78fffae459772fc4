/*
 * Filters audio through one resonant section whose coefficients are recomputed when a setting, the
 * modulated cutoff or the graph's rate changes. Parameter handlers clamp each value into a
 * single-word setting and post a design request. processSample() and processAudioSpan() call
 * designIfRequested() before they filter, and updateCoefficients() turns the settings into
 * coefficients. A redesign leaves the section's memory alone; clearBuffers() is what empties it.
 */
#include "processors/filters/FilterProcessor.h"

#include "engine/NodeNames.h"
#include "processors/filters/BiquadDesign.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

FilterProcessor::FilterProcessor (Loomwork::Graph* owner) : ModulatedCutoffFilter (owner) {}

std::string FilterProcessor::displayName() const { return "Filter"; }
std::string FilterProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the settings; it starts without cables and with its own design.
std::shared_ptr<Loomwork::NodeProcessor> FilterProcessor::clone() const
{
    auto copy = std::make_shared<FilterProcessor> (ownerGraph);
    copy->filterType.set (filterType.get());
    copy->frequencyHz.set (frequencyHz.get());
    copy->modulationAmountHz.set (modulationAmountHz.get());
    copy->qFactor.set (qFactor.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    copy->designRequests.post();
    return copy;
}

void FilterProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    declareModulationInput();
    addBuiltinOutputPin (PinKind::audio);
}

void FilterProcessor::createParameters()
{
    typeParameter = addChoiceParameterWithOptions ("type", "type",
                                                   { { 0, "Lowpass" }, { 1, "Bandpass" }, { 2, "Highpass" }, { 3, "Notch" } },
                                                   filterType.get(), "FilterType");
    frequencyParameter = addFloatParameter ("freq", "freq", "Hz", 0.0f, highestFrequencyHz, frequencyHz.get());
    modulationAmountParameter = addFloatParameter ("modamt", "modamt", "Hz", 0.0f, highestFrequencyHz, modulationAmountHz.get());
    qParameter = addFloatParameter ("qfactor", "qfactor", "", lowestQ, highestQ, qFactor.get());
}

bool FilterProcessor::storeSetting (Loomwork::Parameter* parameter) noexcept
{
    // Until createParameters() has run, the stored parameter pointers are null, so a null argument
    // would match the first of them and be dereferenced.
    if (parameter == nullptr)
        return false;

    // Values are held in range here whatever the control sends: a Q of 0.2 is stored as 0.5, a NaN
    // frequency as 0. A fifth filter type would need this clamp widened along with the option
    // list.
    if (parameter == typeParameter)
        filterType.set (std::clamp (parameter->intValue.load(), 0, 3));
    else if (parameter == frequencyParameter)
        frequencyHz.set (clampSetting (parameter->value, 0.0f, highestFrequencyHz));
    else if (parameter == modulationAmountParameter)
        modulationAmountHz.set (clampSetting (parameter->value, 0.0f, highestFrequencyHz));
    else if (parameter == qParameter)
        qFactor.set (clampSetting (parameter->value, lowestQ, highestQ));
    else
        return false;

    return true;
}

void FilterProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (storeSetting (parameter))
        designRequests.post();
}

// A batch redesigns once, however many of the settings it changed.
void FilterProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    auto matched = false;

    // storeSetting() stands left of the || so that it runs for every change; the other way round,
    // the first match would keep later settings from being stored.
    for (std::size_t i = 0; i < count; ++i)
        matched = storeSetting (changes[i].parameter) || matched;

    if (matched)
        designRequests.post();
}

void FilterProcessor::clearBuffers()
{
    ModulatedCutoffFilter::clearBuffers();
    modulationValue = 0.0f;
    section.clearState();
}

// Redesigns (forced); the section's memory stays.
void FilterProcessor::resetState()
{
    updateCoefficients (true);
}

void FilterProcessor::updateCoefficients (bool force) noexcept
{
    // With a base of 1000 Hz, an amount of 500 Hz and a cabled input at 0.5 this gives 1250 Hz; at
    // -3 the sum of -500 Hz is held at 0.
    const auto cutoffHz = modulatedCutoffHz (frequencyHz.get(), modulationAmountHz.get(), modulationValue,
                                             modulationCable.isConnected(), modulationAmountThresholdHz, 0.0f, highestFrequencyHz);
    const auto graphRateHz = graphSampleRateHz (ownerGraph);

    // The cached pair moves only when a call gets past this test, so slow drift adds up until it
    // exceeds the tolerance. Type and Q are not compared: a change to them alone needs `force`. A
    // NaN rate fails the comparison on each call and is left to the second test, which sees 44100
    // Hz instead.
    if (! force && std::abs (cutoffHz - cachedCutoffHz) <= cutoffCacheTolerance
        && std::abs (graphRateHz - cachedSampleRateHz) <= cutoffCacheTolerance)
        return;

    cachedCutoffHz = cutoffHz;
    cachedSampleRateHz = graphRateHz;

    const auto type = filterType.get();
    const auto rateHz = usableFilterSampleRate (graphRateHz);
    const auto designCutoffHz = std::clamp (cutoffHz, 0.0f, highestFrequencyHz);
    const auto q = std::clamp (qFactor.get(), lowestQ, highestQ);

    // appliedSampleRateHz starts at 0 and a usable rate is at least 1 Hz, so the first design is
    // never skipped here.
    if (type == appliedType && designCutoffHz == appliedCutoffHz && q == appliedQ && rateHz == appliedSampleRateHz)
        return;

    appliedType = type;
    appliedCutoffHz = designCutoffHz;
    appliedQ = q;
    appliedSampleRateHz = rateHz;
    section.coefficients = designResonantSection (type, designCutoffHz, q, rateHz);
}

void FilterProcessor::processSample() noexcept
{
    designIfRequested();
    writeOutputSlot (audio, 0, section.process (readInputSlot (audio, 0)));
}

void FilterProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Returning before designIfRequested() leaves a pending request for a later span that has both
    // buffers.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    designIfRequested();
    section.processRun (span.inputs[0], span.outputs[0], span.samples);
}

} // namespace Quorvane::Nimbrel::Processors
