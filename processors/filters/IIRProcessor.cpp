/*
 * Filters audio through a cascade of sections whose number, type, cutoff and Q are settings, with
 * the cutoff following the modulation input. Handlers store clamped settings and post requests
 * that processSample() takes up: first a redesign through designIfRequested(), then a clearing of
 * the cascade's memory, then the sample itself. updateCoefficients() skips the design when nothing
 * relevant moved, comparing against values kept in the cascade.
 */
#include "processors/filters/IIRProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

IIRProcessor::IIRProcessor (Loomwork::Graph* owner) : ModulatedCutoffFilter (owner) {}

std::string IIRProcessor::displayName() const { return "IIR"; }
std::string IIRProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> IIRProcessor::clone() const
{
    // createParameters() takes its initial values from these settings, so they must be copied
    // before it runs on the new node.
    auto copy = std::make_shared<IIRProcessor> (ownerGraph);
    copy->sectionCount.set (sectionCount.get());
    copy->frequencyHz.set (frequencyHz.get());
    copy->modulationAmountHz.set (modulationAmountHz.get());
    copy->qFactor.set (qFactor.get());
    copy->filterType.set (filterType.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    copy->designRequests.post();
    return copy;
}

void IIRProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    declareModulationInput();
    addBuiltinOutputPin (PinKind::audio);
}

void IIRProcessor::createParameters()
{
    sectionsParameter = addIntRangeParameter ("i_sections", "i_sections", 1, IirCascade::maximumSections, sectionCount.get());
    frequencyParameter = addFloatParameter ("freq", "freq", "Hz", lowestFrequencyHz, highestFrequencyHz, frequencyHz.get());
    modulationAmountParameter = addFloatParameter ("modamt", "modamt", "Hz", 0.0f, highestFrequencyHz, modulationAmountHz.get());
    qParameter = addFloatParameter ("qfactor", "qfactor", "", lowestQ, highestQ, qFactor.get());
    // The numbering differs from FilterProcessor's: here 1 is Highpass and 2 is Bandpass, there
    // the two are swapped, so a stored type cannot be carried from one module to the other.
    typeParameter = addChoiceParameterWithOptions ("type", "type",
                                                   { { 0, "Lowpass" }, { 1, "Highpass" }, { 2, "Bandpass" }, { 3, "Notch" } },
                                                   filterType.get(), "IIRFilterType");
}

void IIRProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    // A section count or type event asks for empty memory, because the old contents belong to a
    // different structure. Cutoff, amount and Q events keep it, so the signal runs on through a
    // sweep.
    auto clearsMemory = false;

    if (parameter == sectionsParameter)
    {
        // An out-of-range count is written back, so that the parameter shows the number in use: 0
        // becomes 1.
        const auto count = std::clamp (parameter->intValue, 1, IirCascade::maximumSections);
        if (count != parameter->intValue)
            parameter->setIntValue (count);

        // The count in use already: neither a redesign nor a cleared memory.
        if (count == sectionCount.get())
            return;

        sectionCount.set (count);
        clearsMemory = true;
    }
    else if (parameter == typeParameter)
    {
        filterType.set (std::clamp (parameter->intValue, 0, 3));
        clearsMemory = true;
    }
    else if (parameter == frequencyParameter)
    {
        frequencyHz.set (clampSetting (parameter->value, lowestFrequencyHz, highestFrequencyHz));
    }
    else if (parameter == modulationAmountParameter)
    {
        modulationAmountHz.set (clampSetting (parameter->value, 0.0f, highestFrequencyHz));
    }
    else if (parameter == qParameter)
    {
        qFactor.set (clampSetting (parameter->value, lowestQ, highestQ));
    }
    else
    {
        return;
    }

    // Posted in this order, the memory is never cleared before the redesign it belongs to.
    designRequests.post();
    if (clearsMemory)
        clearRequests.post();
}

void IIRProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    ModulatedCutoffFilter::prepare (audioInputIds, audioOutputIds);
    // Posted rather than cleared on the spot: processSample() empties the memory before it filters
    // its next sample.
    clearRequests.post();
}

void IIRProcessor::clearBuffers()
{
    ModulatedCutoffFilter::clearBuffers();
    sections.clearState();
}

void IIRProcessor::resetState()
{
    // Unlike FilterProcessor::resetState(), this also empties the memory, after the forced update.
    updateCoefficients (true);
    sections.clearState();
}

void IIRProcessor::updateCoefficients (bool force) noexcept
{
    const auto cutoffHz = modulatedCutoffHz (frequencyHz.get(), modulationAmountHz.get(), modulationValue,
                                             modulationCable.isConnected(), modulationAmountThresholdHz, lowestFrequencyHz,
                                             highestFrequencyHz);
    const auto graphRateHz = graphSampleRateHz (ownerGraph);

    // Section count, type and Q are not compared here, so a change to them alone needs `force`.
    // The cached values move only past this test, so small steps add up until they exceed the
    // tolerance.
    if (! force && std::abs (cutoffHz - cachedCutoffHz) <= cutoffCacheTolerance
        && std::abs (graphRateHz - cachedSampleRateHz) <= cutoffCacheTolerance)
        return;

    cachedCutoffHz = cutoffHz;
    cachedSampleRateHz = graphRateHz;

    // An unmodulated cutoff comes back from modulatedCutoffHz() without being clamped; this holds
    // either case within the design range.
    const auto designCutoffHz = std::clamp (cutoffHz, lowestFrequencyHz, highestFrequencyHz);
    const auto q = std::clamp (qFactor.get(), lowestQ, highestQ);
    const auto rateHz = usableFilterSampleRate (graphRateHz);
    const auto count = std::clamp (sectionCount.get(), 1, IirCascade::maximumSections);
    const auto type = filterType.get();

    // The limited values are compared, so a graph rate going from 0 to NaN changes nothing: both
    // design at 44100 Hz.
    if (count == sections.activeSections && designCutoffHz == sections.cutoffHz && q == sections.q && type == sections.type
        && rateHz == sections.sampleRateHz)
        return;

    // These fields are the key for the test above and must be stored together with each design;
    // one left out would cause needless redesigns or hide a needed one.
    sections.activeSections = count;
    sections.cutoffHz = designCutoffHz;
    sections.q = q;
    sections.type = type;
    sections.sampleRateHz = rateHz;
    designButterworthCascade (sections, count, designCutoffHz, q, type, rateHz);
}

void IIRProcessor::processSample() noexcept
{
    // With both requests pending, the new coefficients are in place and the memory is empty before
    // this sample is filtered; clearing after process() would let one sample mix old memory with
    // the new design.
    designIfRequested();

    if (clearRequests.take())
        sections.clearState();

    writeOutputSlot (audio, 0, sections.process (readInputSlot (audio, 0)));
}

} // namespace Quorvane::Nimbrel::Processors
