/*
 * Runs one pitch shift voice as a graph node, a sample per call. Parameter handlers leave values
 * in shared words and post a request; processSample hands them to the voice before stepping it.
 * Every setup of the voice goes through prepareVoice, which alone writes the failure flag. The
 * output is silence while that flag is set, the plain input while the voice is unprepared, and the
 * shifted signal otherwise.
 */
#include "processors/pitch/PitchShiftProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

PitchShiftProcessor::PitchShiftProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string PitchShiftProcessor::displayName() const { return "PitchShift"; }
std::string PitchShiftProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the six values; its voice is prepared when the copy is first prepared.
std::shared_ptr<Loomwork::NodeProcessor> PitchShiftProcessor::clone() const
{
    auto copy = std::make_shared<PitchShiftProcessor> (ownerGraph);
    // createParameters passes the stored values on when it declares the parameters, so they must
    // be in place before it runs on the copy.
    copy->sharedValues.copyFrom (sharedValues);
    copy->voiceValues.copyFrom (voiceValues);
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void PitchShiftProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::modulation);
    addBuiltinOutputPin (PinKind::audio);
}

void PitchShiftProcessor::createParameters()
{
    using namespace PitchShiftRanges;

    addPortDeclaration ("pitchshift", "Pitch Shift", 0, -1, true, false);
    sharedParameters.minPitch = addFloatParameter ("minpitch", "Min Pitch", "", lowestMinPitch, highestMinPitch,
                                                   sharedValues.minPitch.get());
    sharedParameters.gateLevel = addFloatParameter ("gatelevel", "Gate Level", "dB", lowestGateDb, highestGateDb,
                                                    sharedValues.gateLevel.get());
    sharedParameters.crossfadeTime = addFloatParameter ("crossfadetime", "XFade Time", "ms", lowestCrossfadeMs, highestCrossfadeMs,
                                                        sharedValues.crossfadeTime.get());
    voiceParameters.shift.set (addFloatParameter ("shift", "Shift", "cents", -widestShiftCents, widestShiftCents, voiceValues.shift.get()));
    voiceParameters.modAmount.set (addFloatParameter ("modamt", "Mod Amount", "cents", -widestModAmountCents, widestModAmountCents,
                                                      voiceValues.modAmount.get()));
    voiceParameters.delay.set (addFloatParameter ("delayamt", "Delay Amount", "ms", lowestDelayMs, highestDelayMs, voiceValues.delay.get()));
}

// Any thread: the value is stored and the audio thread reconfigures the voice before its next
// sample; a change never reallocates or clears the voice.
void PitchShiftProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // A parameter of neither group posts nothing. The store comes before the post, so the sample
    // that takes the request finds the new value.
    if (sharedParameters.store (parameter, sharedValues) || voiceParameters.store (parameter, voiceValues))
        settingsRequest.post();
}

void PitchShiftProcessor::applySettings() noexcept
{
    applyPitchShiftValues (voice, sharedValues, &voiceValues);
}

void PitchShiftProcessor::prepareVoice (bool mayAllocate)
{
    const auto rateHz = resolvePitchShiftRate (ownerGraph, cachedSampleRate.get());
    cachedSampleRate.set (rateHz);

    // Without allocation this returns true even when the storage is too small; the voice is then
    // left unprepared.
    if (! preparePitchShiftVoiceFor (voice, rateHz, mayAllocate))
    {
        allocationFailed.set (true);
        return;
    }

    // Only a sizing that succeeded lifts the flag; a call that may not allocate has sized nothing.
    if (mayAllocate)
        allocationFailed.set (false);

    // The handles are set once, at declaration; their values are shared words.
    sharedParameters.copyInto (sharedValues);
    voiceParameters.copyInto (voiceValues);

    applySettings();
    clearPitchShiftVoice (voice);
}

void PitchShiftProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    prepareVoice (true);
}

void PitchShiftProcessor::configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                                         const std::vector<Loomwork::Uuid>& modulationOutputIds)
{
    NodeProcessor::configurePins (modulationInputIds, modulationOutputIds);
    // A voice already prepared is left alone, so its ring keeps its contents.
    if (! voice.prepared)
        prepareVoice (true);
}

void PitchShiftProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    clearPitchShiftVoice (voice);
}

// Audio thread: a new start at the current rate, on the rings sized for the last preparation.
void PitchShiftProcessor::resetState()
{
    // At 48000 Hz the ring wants 144000 + 96000 + 64 = 240064 samples, rounded up to 262144. A
    // reset that then finds 96000 Hz stays on those 262144, where a new sizing would take 524288.
    prepareVoice (false);
}

void PitchShiftProcessor::processSample() noexcept
{
    if (settingsRequest.take())
        applySettings();

    if (! voice.prepared && ! allocationFailed.get())
        prepareVoice (false);

    const float input = finiteOrZero (readInputSlot (audio, 0));

    // Tested before the prepared state, because a failed sizing leaves an earlier voice prepared
    // on its old storage.
    if (allocationFailed.get())
    {
        writeOutputSlot (audio, 0, 0.0f);
        return;
    }

    if (! voice.prepared)
    {
        writeOutputSlot (audio, 0, input);
        return;
    }

    // With a mod amount of 1200 cents and no shift, a modulation of 0.5 gives 600 cents, a ratio
    // of about 1.414.
    writeOutputSlot (audio, 0, stepPitchShiftVoice (voice, input, finiteOrZero (readInputSlot (modulation, 0))));
}

} // namespace Quorvane::Nimbrel::Processors
