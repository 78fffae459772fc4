/*
 * Filters one audio channel through a biquad section whose coefficients follow five settings and
 * the graph's sample rate. Parameter handlers clamp and store a setting, then post a request. The
 * next `processSample` or `processAudioSpan` takes that request and redesigns before it filters,
 * so handlers never touch the coefficients. The design step compares the clamped settings with
 * those last applied, so a request that changes nothing costs no new design.
 */
#include "processors/filters/EqualizerProcessor.h"

#include "engine/NodeNames.h"
#include "processors/filters/BiquadDesign.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // These limits serve both as parameter ranges and as clamps, in `storeSetting` and again
    // before a design.
    constexpr float lowestFrequencyHz = 20.0f;
    constexpr float lowestQ = 0.5f;
    constexpr float highestQ = 1000.0f;
    constexpr float boostRangeDb = 18.0f;

    [[nodiscard]] bool near (float a, float b) noexcept { return std::abs (a - b) <= cutoffCacheTolerance; }
} // namespace

EqualizerProcessor::EqualizerProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string EqualizerProcessor::displayName() const { return "Equalizer"; }
std::string EqualizerProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> EqualizerProcessor::clone() const
{
    // Settings are copied before the node is initialised because `createParameters` gives each
    // parameter the setting's value at the time it runs.
    auto copy = std::make_shared<EqualizerProcessor> (ownerGraph);
    copy->frequencyHz.set (frequencyHz.get());
    copy->qFactor.set (qFactor.get());
    copy->boostDb.set (boostDb.get());
    copy->bandType.set (bandType.get());
    copy->curveMode.set (curveMode.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    // The copy designs its own coefficients when it first processes; neither they nor the
    // section's memory are copied here.
    copy->designRequests.post();
    return copy;
}

void EqualizerProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void EqualizerProcessor::createParameters()
{
    frequencyParameter = addFloatParameter ("freq", "freq", "Hz", lowestFrequencyHz, highestFrequencyHz, frequencyHz.get());
    qParameter = addFloatParameter ("qfactor", "qfactor", "", lowestQ, highestQ, qFactor.get());
    boostParameter = addFloatParameter ("boost", "boost", "dB", -boostRangeDb, boostRangeDb, boostDb.get());
    typeParameter = addChoiceParameterWithOptions ("type", "type", { { 0, "Low Shelf" }, { 1, "Peak" }, { 2, "High Shelf" } },
                                                   bandType.get(), "EqualizerType");
    modeParameter = addChoiceParameterWithOptions ("mode", "mode", { { 0, "Normal" }, { 1, "Musical" } }, curveMode.get(),
                                                   "EqualizerCurveMode");
}

// Returns true for a parameter that belongs to this module, even when the stored value stays the
// same; the callers post a request on that result.
bool EqualizerProcessor::storeSetting (Loomwork::Parameter* parameter) noexcept
{
    // The member pointers are null until `createParameters` has run, so without this test a null
    // argument would match the first of them and be dereferenced.
    if (parameter == nullptr)
        return false;

    if (parameter == frequencyParameter)
        frequencyHz.set (clampSetting (parameter->value, lowestFrequencyHz, highestFrequencyHz));
    else if (parameter == qParameter)
        qFactor.set (clampSetting (parameter->value, lowestQ, highestQ));
    else if (parameter == boostParameter)
        boostDb.set (clampSetting (parameter->value, -boostRangeDb, boostRangeDb));
    else if (parameter == typeParameter)
        bandType.set (std::clamp (parameter->intValue.load(), 0, 2));
    else if (parameter == modeParameter)
        curveMode.set (std::clamp (parameter->intValue.load(), 0, 1));
    else
        return false;

    return true;
}

void EqualizerProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The value is stored before the request is posted. The other way round, the audio thread
    // could take the request, design with the old value and have no reason to look again.
    if (storeSetting (parameter))
        designRequests.post();
}

void EqualizerProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    auto matched = false;

    // Every change is stored, since the call stands left of `||`, but the batch posts a single
    // request: five changed parameters lead to one redesign.
    for (std::size_t i = 0; i < count; ++i)
        matched = storeSetting (changes[i].parameter) || matched;

    if (matched)
        designRequests.post();
}

void EqualizerProcessor::refreshDerivedValues() { designRequests.post(); }

void EqualizerProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    // The graph's rate is read only while designing, so a new rate needs a request to reach the
    // coefficients.
    designRequests.post();
}

void EqualizerProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    section.clearState();
}

// Redesigns (forced); the section's memory stays.
void EqualizerProcessor::resetState()
{
    updateEqualizerCoefficients (true);
}

// `force` skips only the first comparison, the one with tolerances. The exact comparison further
// down still applies, so a forced call with unchanged settings keeps the coefficients.
void EqualizerProcessor::updateEqualizerCoefficients (bool force) noexcept
{
    const BandSettings requested { bandType.get(), curveMode.get(), frequencyHz.get(), qFactor.get(), boostDb.get(),
                                   graphSampleRateHz (ownerGraph) };

    if (! force && requested.type == cached.type && requested.mode == cached.mode && near (requested.frequencyHz, cached.frequencyHz)
        && near (requested.q, cached.q) && near (requested.gainDb, cached.gainDb) && near (requested.sampleRateHz, cached.sampleRateHz))
        return;

    cached = requested;

    const BandSettings design { requested.type, requested.mode,
                                std::clamp (requested.frequencyHz, lowestFrequencyHz, highestFrequencyHz),
                                std::clamp (requested.q, lowestQ, highestQ),
                                std::clamp (requested.gainDb, -boostRangeDb, boostRangeDb),
                                usableFilterSampleRate (requested.sampleRateHz) };

    // A boost moved from 3 to 5 dB and back before the next span posts requests, yet ends here
    // because the design equals the applied one.
    if (design == applied)
        return;

    applied = design;
    section.coefficients = designEqualizerBand (design.type, design.mode, design.frequencyHz, design.q, design.gainDb,
                                                design.sampleRateHz);
}

void EqualizerProcessor::processSample() noexcept
{
    if (designRequests.take())
        updateEqualizerCoefficients (true);

    writeOutputSlot (audio, 0, section.process (readInputSlot (audio, 0)));
}

void EqualizerProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Returning before `take` leaves a pending request for the next span that has both an input
    // and an output.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    if (designRequests.take())
        updateEqualizerCoefficients (true);

    // One set of coefficients serves the whole span; a request posted meanwhile waits for the next
    // one.
    section.processRun (span.inputs[0], span.outputs[0], span.samples);
}

} // namespace Quorvane::Nimbrel::Processors
