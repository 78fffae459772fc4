/*
 * Presents the `Sk20Engine` filter model as a graph module with an audio input, a modulation input
 * and an audio output. A parameter change is clamped and stored as a single word, then posted as a
 * design request. The audio thread takes the request before its next sample, gathers the words
 * into one `Sk20Settings` and configures the model. Modulation reaches the same
 * `updateCoefficients` from the base class's control tick, unforced, where a small cache skips
 * changes too slight to matter. Two of these modules can also be processed together, one sample of
 * each per call.
 */
#include "processors/filters/SK20FilterProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // "modamt" at or below this leaves the cutoff unmodulated.
    constexpr float sk20ModulationAmountThreshold = 0.000001f;

    // The first-level cache: a configuration that is not forced is skipped while the effective
    // cutoff moved by no more than this and the graph's rate by no more than a ten-thousandth
    // of a hertz.
    constexpr float sk20CutoffCacheTolerance = 0.000001f;
    constexpr float sk20RateCacheToleranceHz = 0.0001f;
} // namespace

SK20FilterProcessor::SK20FilterProcessor (Loomwork::Graph* owner) : ModulatedCutoffFilter (owner) {}

std::string SK20FilterProcessor::displayName() const { return "SK20Filter"; }
std::string SK20FilterProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy starts silent, and its first configuration snaps its glide to the settings.
std::shared_ptr<Loomwork::NodeProcessor> SK20FilterProcessor::clone() const
{
    // Only the settings are copied; the model, its glide and the cached cutoff stay as the new
    // object constructed them.
    auto copy = std::make_shared<SK20FilterProcessor> (ownerGraph);
    copy->driveDb.set (driveDb.get());
    copy->postBoostDb.set (postBoostDb.get());
    copy->cutoff.set (cutoff.get());
    copy->modulationAmount.set (modulationAmount.get());
    copy->resonance.set (resonance.get());
    copy->filterType.set (filterType.get());
    copy->inertia.set (inertia.get());
    copy->saturation.set (saturation.get());
    copy->clipper.set (clipper.get());
    copy->oversampling.set (oversampling.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    // Posted last, once the copy is complete, so its first sample makes a forced design from the
    // copied settings whatever its cache holds.
    copy->designRequests.post();
    return copy;
}

void SK20FilterProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    // This goes through the base class so that `modulationCable` learns which pin to watch; a pin
    // added directly would leave `isModulationConnected` without a source.
    declareModulationInput();
    addBuiltinOutputPin (PinKind::audio);
}

void SK20FilterProcessor::createParameters()
{
    // The pointers are kept because `storeSetting` recognises a parameter by its address. The
    // initial values come from the stored words, so settings already in place before the
    // declaration are the ones shown.
    driveParameter = addFloatParameter ("drive", "Drive", "dB", lowestGainDb, highestGainDb, driveDb.get());
    postBoostParameter = addFloatParameter ("postboost", "Post Boost", "dB", lowestGainDb, highestGainDb, postBoostDb.get());
    cutoffParameter = addFloatParameter ("cutoff", "Cutoff", "", 0.0f, 1.0f, cutoff.get());
    modulationAmountParameter = addFloatParameter ("modamt", "Mod Amt", "", 0.0f, 1.0f, modulationAmount.get());
    resonanceParameter = addFloatParameter ("resonance", "Resonance", "", 0.0f, 1.0f, resonance.get());
    typeParameter = addChoiceParameterWithOptions ("type", "Type", { { 0, "Lowpass" }, { 1, "Bandpass" }, { 2, "Highpass" } },
                                                   filterType.get(), "SK20FilterType");
    inertiaParameter = addChoiceParameterWithOptions ("inertia", "Inertia", { { 0, "Off" }, { 1, "On" } }, inertia.get(),
                                                      "SK20FilterInertia");
    saturationParameter = addChoiceParameterWithOptions ("integrator_saturation", "Integrator Saturation",
                                                         { { 0, "Tanh" }, { 1, "Atan" } }, saturation.get(),
                                                         "SK20FilterIntegratorSaturation");
    clipperParameter = addChoiceParameterWithOptions ("diode_clipper", "Diode Clipper", { { 0, "Clip" }, { 1, "Soft" } },
                                                      clipper.get(), "SK20FilterDiodeClipper");
    oversamplingParameter = addIntRangeParameter ("oversampling", "Oversampling", 1, highestOversampling, oversampling.get());
}

// Clamps the parameter's value into its matching word and returns true, or returns false for null
// and for a parameter that is not one of this module's, so that the caller requests no design for
// it.
bool SK20FilterProcessor::storeSetting (Loomwork::Parameter* parameter) noexcept
{
    if (parameter == nullptr)
        return false;

    // Holds a choice index within its options: for inertia, whose highest is 1, an index of 5
    // becomes 1 and -1 becomes 0.
    const auto choice = [parameter] (std::int32_t highest) { return std::clamp (parameter->intValue.load(), 0, highest); };

    if (parameter == driveParameter)
        driveDb.set (clampSetting (parameter->value, lowestGainDb, highestGainDb));
    else if (parameter == postBoostParameter)
        postBoostDb.set (clampSetting (parameter->value, lowestGainDb, highestGainDb));
    else if (parameter == cutoffParameter)
        cutoff.set (clampSetting (parameter->value, 0.0f, 1.0f));
    else if (parameter == modulationAmountParameter)
        modulationAmount.set (clampSetting (parameter->value, 0.0f, 1.0f));
    else if (parameter == resonanceParameter)
        resonance.set (clampSetting (parameter->value, 0.0f, 1.0f));
    else if (parameter == typeParameter)
        filterType.set (choice (Sk20Settings::highpass));
    else if (parameter == inertiaParameter)
        inertia.set (choice (1));
    else if (parameter == saturationParameter)
        saturation.set (choice (Sk20Settings::atanSaturation));
    else if (parameter == clipperParameter)
        clipper.set (choice (Sk20Settings::softClipper));
    else if (parameter == oversamplingParameter)
    {
        const auto factor = std::clamp (parameter->intValue.load(), 1, highestOversampling);
        // An out-of-range factor is written back so that the parameter shows the one in use: 0
        // becomes 1. Should the write bring the handler round again, the value is by then in range
        // and the comparison ends it.
        if (factor != parameter->intValue)
            parameter->setIntValue (factor);
        oversampling.set (factor);
    }
    else
        return false;

    return true;
}

void SK20FilterProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The request follows the store, so the design it leads to reads the new value. It has to be a
    // forced one, because the cache in `updateCoefficients` does not look at drive, resonance,
    // type or the other choices.
    if (storeSetting (parameter))
        designRequests.post();
}

// Silences the model and its resampling filters; the glide and the coefficients stay.
void SK20FilterProcessor::clearBuffers()
{
    ModulatedCutoffFilter::clearBuffers();
    model.clearState();
    // The next control tick compares its input with 0, so a modulation held at 0.3 counts as moved
    // and is picked up again.
    modulationValue = 0.0f;
}

// Leaves `cutoff` at its default; `updateCoefficients` fills in the modulated value before the
// model sees the settings.
Sk20Settings SK20FilterProcessor::currentSettings() const noexcept
{
    Sk20Settings settings;
    settings.type = filterType.get();
    settings.inertia = inertia.get() != 0;
    settings.saturation = saturation.get();
    settings.clipper = clipper.get();
    settings.oversampling = oversampling.get();
    settings.driveDb = driveDb.get();
    settings.postBoostDb = postBoostDb.get();
    settings.resonance = resonance.get();
    return settings;
}

void SK20FilterProcessor::updateCoefficients (bool force) noexcept
{
    // The cutoff setting and the limits are both on the 0..1 scale here, not in hertz.
    const auto effectiveCutoff = modulatedCutoffHz (cutoff.get(), modulationAmount.get(), modulationValue,
                                                    modulationCable.isConnected(), sk20ModulationAmountThreshold, 0.0f, 1.0f);
    const auto graphRateHz = graphSampleRateHz (ownerGraph);

    // Both values must be within tolerance to skip: a cutoff going from 0.5 to 0.5000005 is passed
    // over, one going to 0.500002 is not.
    if (! force && std::abs (effectiveCutoff - cachedCutoff) <= sk20CutoffCacheTolerance
        && std::abs (graphRateHz - cachedSampleRateHz) <= sk20RateCacheToleranceHz)
        return;

    // The cache is written only when a design goes ahead, forced ones included, so a run of tiny
    // moves is measured from the last real design and in the end triggers a new one.
    cachedCutoff = effectiveCutoff;
    cachedSampleRateHz = graphRateHz;

    auto settings = currentSettings();
    settings.cutoff = effectiveCutoff;
    model.configure (settings);
}

void SK20FilterProcessor::processSample() noexcept
{
    // Comes before the model runs, so a setting posted since the last sample already applies to
    // this one.
    designIfRequested();
    writeOutputSlot (audio, 0, model.process (readInputSlot (audio, 0)));
}

bool SK20FilterProcessor::pairsWith (const Loomwork::PlanStepTraits& other) const noexcept
{
    const auto* partner = dynamic_cast<const SK20FilterProcessor*> (&other);
    // The module itself is refused, since pairing it with itself would advance one model twice for
    // a single sample.
    return partner != nullptr && partner != this;
}

void SK20FilterProcessor::processSamplePair (Loomwork::PlanStepTraits& other) noexcept
{
    // Only ever asked with a module that `pairsWith` accepted.
    auto& partner = static_cast<SK20FilterProcessor&> (other);
    // Both modules take their requests before the shared step, because `processPair` runs the two
    // models in one call and leaves no room for a design between them.
    designIfRequested();
    partner.designIfRequested();

    auto output = 0.0f, partnerOutput = 0.0f;
    // Both inputs are read before either output is written, so neither module hears the other's
    // output from this same step.
    Sk20Engine::processPair (model, readInputSlot (audio, 0), output, partner.model, readInputSlot (partner.audio, 0), partnerOutput);
    writeOutputSlot (audio, 0, output);
    writeOutputSlot (partner.audio, 0, partnerOutput);
}

} // namespace Quorvane::Nimbrel::Processors
