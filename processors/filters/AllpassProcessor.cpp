/*
 * Runs a one-line all-pass filter whose settings may change while audio is running. Parameter
 * changes are stored as plain values and flagged by requests; the next processed sample takes the
 * request and turns the values into a line length, a delay in samples and a gain. Storage is
 * reserved in the bank before the audio side asks for the matching layout, and preparing,
 * resetting and cloning go through the same two steps or the second alone.
 */
#include "processors/filters/AllpassProcessor.h"

#include "engine/NodeNames.h"
#include "engine/RealtimeThread.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

AllpassProcessor::AllpassProcessor (Loomwork::Graph* owner) : NodeProcessor (owner)
{
    reserveLine();
    rateInForce = graphRate();
    requestedLength = delayLineLengthFor (maximumDelayMs.get(), rateInForce);
    bank.configure (1, requestedLength);
}

std::string AllpassProcessor::displayName() const { return "Allpass"; }
std::string AllpassProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> AllpassProcessor::clone() const
{
    // The constructor reserved a line for the default maximum, so the copied maximum needs a
    // reservation of its own below. The settings are copied before initialisation because
    // createParameters() takes its starting values from them.
    auto copy = std::make_shared<AllpassProcessor> (ownerGraph);
    copy->maximumDelayMs.set (maximumDelayMs.get());
    copy->delayMs.set (delayMs.get());
    copy->gainSetting.set (gainSetting.get());
    Loomwork::initialiseNewNode (*copy);

    // The copy does not run yet: its line is made and taken here.
    copy->reserveLine();
    copy->resizeAndClearLine (copy->graphRate());
    finishClone (*this, *copy);
    return copy;
}

void AllpassProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void AllpassProcessor::createParameters()
{
    maximumDelayParameter = addFloatParameter ("maxdelay", "maxdelay", "ms", false, lowestMaximumMs, highestMaximumMs,
                                               maximumDelayMs.get());
    delayParameter = addFloatParameter ("delayamt", "delayamt", "ms", 0.0f, highestMaximumMs, delayMs.get());
    gainParameter = addFloatParameter ("g", "g", "", -1.0f, 1.0f, gainSetting.get());
}

void AllpassProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == maximumDelayParameter)
    {
        maximumDelayMs.set (clampSetting (parameter->value, lowestMaximumMs, highestMaximumMs));

        // The line is made here, off the audio thread, which takes it at its next sample. A
        // change made on the audio thread itself keeps the line it has, its delay clamped to it.
        if (! Loomwork::isRealtimeThread())
            reserveLine();

        // Posted before the settings request, because applySettings() is what takes it: posted
        // afterwards, it could miss that pass and wait for the next change.
        clearRequests.post();
    }
    else if (parameter == delayParameter)
        delayMs.set (finiteOrZero (parameter->value));
    else if (parameter == gainParameter)
        gainSetting.set (finiteOrZero (parameter->value));
    else
        return;

    // Comes after the values are stored, so the pass it triggers has the new ones to read.
    settingsRequests.post();
}

float AllpassProcessor::graphRate() const noexcept
{
    return effectiveSampleRate (graphSampleRateHz (ownerGraph));
}

void AllpassProcessor::reserveLine()
{
    const auto rateHz = graphRate();
    (void) bank.reserve (1, delayLineLengthFor (maximumDelayMs.get(), rateHz), rateHz);
}

void AllpassProcessor::applySettings (float rateHz) noexcept
{
    requestedLength = delayLineLengthFor (maximumDelayMs.get(), rateHz);
    bank.ensureLayout (1, requestedLength);

    // Taken after the layout is settled, so the clearing applies to the line now in use.
    if (clearRequests.take())
        bank.clearLines();

    rateInForce = rateHz;
    const auto maximumMs = std::clamp (maximumDelayMs.get(), lowestMaximumMs, highestMaximumMs);
    const auto delay = delayMs.get();
    // With a maximum of 100 ms, a setting of 250 gives 100 ms, or 4800 samples at 48 kHz; a
    // setting of 0.1 is raised to 0.25 ms, or 12 samples.
    const auto ms = delay < shortestDelayMs ? shortestDelayMs : std::min (delay, maximumMs);
    delaySamples = rateHz * ms * 0.001f;
    // The parameter reaches 1 in either direction, but feedback at that gain would never die away.
    gain = std::clamp (gainSetting.get(), -largestGain, largestGain);
}

void AllpassProcessor::resizeAndClearLine (float rateHz) noexcept
{
    applySettings (rateHz);
    bank.clearLines();
}

void AllpassProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    // Reserved first, so that the layout asked for next has a line of the right size waiting.
    reserveLine();
    resizeAndClearLine (graphRate());
}

void AllpassProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    bank.clearLines();
}

void AllpassProcessor::resetState()
{
    resizeAndClearLine (graphRate());
}

void AllpassProcessor::processSample() noexcept
{
    const auto rateHz = graphRate();

    // A change of graph rate raises no request, so it is noticed by comparison; the delay in
    // samples and the line length both depend on it.
    if (settingsRequests.take() || ! (rateHz == rateInForce)) [[unlikely]]
        applySettings (rateHz);

    if (bank.lineCount() < 1) [[unlikely]]
    {
        writeOutputSlot (audio, 0, 0.0f);
        return;
    }

    // A NaN or infinity let into the line would keep circulating through the feedback, so the
    // input is made finite first.
    writeOutputSlot (audio, 0, bank.allpassStep (0, finiteOrZero (readInputSlot (audio, 0)), gain, delaySamples));
}

} // namespace Quorvane::Nimbrel::Processors
