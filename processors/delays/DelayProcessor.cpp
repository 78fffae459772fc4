/*
 * Delays one audio channel by a whole number of samples, using a ring that is read and then
 * written once per sample. The handlers clamp and store the times, size the ring and post a
 * request, but leave the delay in samples alone. Both processing methods then keep one order:
 * adopt a waiting ring, recompute the delay if a request, a new ring or a changed rate calls for
 * it, then read and write. Adopting has to come first, because the delay is limited by the length
 * of the ring in use.
 */
#include "processors/delays/DelayProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

DelayProcessor::DelayProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string DelayProcessor::displayName() const { return "Delay"; }
std::string DelayProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the settings and a line of its own, empty.
std::shared_ptr<Loomwork::NodeProcessor> DelayProcessor::clone() const
{
    auto copy = std::make_shared<DelayProcessor> (ownerGraph);
    // Both times go in before the node is initialised, because createParameters takes its limits
    // and starting values from these fields.
    copy->maximumDelayMs.set (maximumDelayMs.get());
    copy->delayMs.set (delayMs.get());
    Loomwork::initialiseNewNode (*copy);
    copy->sizeLine (false);
    finishClone (*this, *copy);
    return copy;
}

void DelayProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void DelayProcessor::createParameters()
{
    maximumDelayParameter = addFloatParameter ("maxdelay", "maxdelay", "ms", false, lowestDelayMs, highestMaximumDelayMs,
                                               maximumDelayMs.get());
    delayParameter = addFloatParameter ("delayamt", "Delay", "ms", lowestDelayMs, maximumDelayMs.get(), delayMs.get());
}

std::int64_t DelayProcessor::lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept
{
    // The extra sample makes length - 1, the longest delay recomputeDelay allows, equal to the
    // full maximum in samples.
    const auto length = delayLineSamplesFor (maximumDelayMs, sampleRateHz) + 1;
    return length > 0 ? length : 1;
}

void DelayProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == maximumDelayParameter)
    {
        applyMaximumDelay (parameter->value, true);
    }
    else if (parameter == delayParameter)
    {
        delayMs.set (writeBackClamped (*parameter, lowestDelayMs, maximumDelayMs.get()));
        // Posted after the store: the other way round, the audio thread could take the request,
        // compute from the old time and not be asked again.
        delayRequest.post();
    }
}

// The new maximum bounds "delayamt" (range and value) and sizes the line (off the audio thread).
void DelayProcessor::applyMaximumDelay (float requestedMs, bool emptyLine)
{
    const auto maximumMs = clampTime (requestedMs, lowestDelayMs, highestMaximumDelayMs);
    maximumDelayMs.set (maximumMs);

    if (maximumDelayParameter != nullptr)
        maximumDelayParameter->setFloatValue (maximumMs);

    if (delayParameter != nullptr)
        delayMs.set (rebound (*delayParameter, lowestDelayMs, maximumMs));

    sizeLine (emptyLine);
    delayRequest.post();
}

// Off the audio thread only: a maximum that host automation moves there leaves the line as it
// is (the module reads it clamped to its length) until the next plan build or the next change of
// the maximum on the message thread sizes it.
void DelayProcessor::sizeLine (bool emptyLine)
{
    sizeDelayLine (line, ownerGraph, maximumDelayMs.get(), &DelayProcessor::lineLengthFor, emptyLine);
}

void DelayProcessor::refreshDerivedValues()
{
    applyMaximumDelay (maximumDelayParameter != nullptr ? maximumDelayParameter->value.load() : maximumDelayMs.get(), false);
}

void DelayProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    sizeLine (false);
}

void DelayProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    line.clear();
    delayRequest.post();
}

// The line cannot be resized here (audio thread): it is emptied in place.
void DelayProcessor::resetState()
{
    // A waiting line is taken first, so that the clearing reaches the one that will run. Its
    // length may differ from the old one, hence the request below.
    line.adoptPending();
    line.clear();
    delayRequest.post();
}

void DelayProcessor::recomputeDelay (float sampleRateHz) noexcept
{
    // Stored before the early return, since a line too short to delay would otherwise be
    // recomputed at every sample.
    delayRateHz = sampleRateHz;
    const auto length = line.length();

    // A length of 0 would give the last clamp an upper bound of -1, under its lower bound, which
    // std::clamp does not allow.
    if (length < 2)
    {
        delayInSamples = 0;
        return;
    }

    const auto ms = std::clamp (delayMs.get(), lowestDelayMs, maximumDelayMs.get());
    // For example, 250 ms at 48 kHz gives 12000 samples.
    const auto samples = std::round (ms * 0.001f * sampleRateHz);
    delayInSamples = static_cast<std::int32_t> (std::clamp (samples, 0.0f, static_cast<float> (length - 1)));
}

void DelayProcessor::processSample() noexcept
{
    const auto input = finiteOrZero (readInputSlot (audio, 0));
    const auto rateHz = graphRateHz (ownerGraph);

    // Written as a negation so that a rate that is not a number takes this path too.
    if (! (rateHz > 1.0f))
    {
        writeOutputSlot (audio, 0, input);
        return;
    }

    // Called outside the condition below, where a taken request would short-circuit past the
    // adoption.
    const auto adopted = line.adoptPending();

    if (delayRequest.take() || adopted || rateHz != delayRateHz)
        recomputeDelay (rateHz);

    if (line.length() == 0)
    {
        writeOutputSlot (audio, 0, 0.0f);   // no line (sizing failed): silent
        return;
    }

    writeOutputSlot (audio, 0, line.behind (delayInSamples));
    line.write (input);
}

void DelayProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    const auto* in = span.inputs[0];
    auto* out = span.outputs[0];
    const auto rateHz = graphRateHz (ownerGraph);

    if (! (rateHz > 1.0f))
    {
        for (std::uint32_t s = 0; s < span.samples; ++s)
            out[s] = finiteOrZero (in[s]);
        return;
    }

    const auto adopted = line.adoptPending();

    if (delayRequest.take() || adopted || rateHz != delayRateHz)
        recomputeDelay (rateHz);

    if (line.length() == 0)
    {
        std::fill_n (out, span.samples, 0.0f);   // no line (sizing failed): silent
        return;
    }

    // Held for the whole span: a request posted meanwhile waits for the next call.
    const auto distance = delayInSamples;
    for (std::uint32_t s = 0; s < span.samples; ++s)
    {
        // Read before the output is stored, so the result holds even if both pointers name the
        // same memory.
        const auto input = finiteOrZero (in[s]);
        out[s] = line.behind (distance);
        line.write (input);
    }
}

} // namespace Quorvane::Nimbrel::Processors
