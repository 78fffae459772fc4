#include "processors/delays/ReverseDelayProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/delays/DelayProcessor.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // The upper bound of the reverse amount: half the maximum delay, at least the shortest segment.
    [[nodiscard]] float longestReverseSegmentMs (float maximumDelayMs) noexcept
    {
        return std::max (ReverseDelayProcessor::shortestSegmentMs, 0.5f * maximumDelayMs);
    }

    // Nearest whole number, halves away from zero, in 64 bits (a non-finite value gives 0).
    [[nodiscard]] std::int64_t reverseRoundedSamples (float samples) noexcept
    {
        return std::isfinite (samples) ? static_cast<std::int64_t> (std::round (samples)) : 0;
    }
} // namespace

ReverseDelayProcessor::ReverseDelayProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string ReverseDelayProcessor::displayName() const { return "ReverseDelay"; }
std::string ReverseDelayProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the settings and a line of its own, empty.
std::shared_ptr<Loomwork::NodeProcessor> ReverseDelayProcessor::clone() const
{
    auto copy = std::make_shared<ReverseDelayProcessor> (ownerGraph);
    copy->maximumDelayMs.set (maximumDelayMs.get());
    copy->reverseAmountMs.set (reverseAmountMs.get());
    copy->crossfadeMs.set (crossfadeMs.get());
    copy->resetAbove.store (resetAbove.load());
    Loomwork::initialiseNewNode (*copy);

    if (resetParameter != nullptr && copy->resetParameter != nullptr)
        copy->resetParameter->setFloatValue (resetParameter->value);

    copy->sizeLine (false);
    finishClone (*this, *copy);
    return copy;
}

void ReverseDelayProcessor::createPins()
{
    addBuiltinInputPin (Loomwork::PinKind::audio);
    addBuiltinOutputPin (Loomwork::PinKind::audio);
}

void ReverseDelayProcessor::createParameters()
{
    const auto maximumMs = maximumDelayMs.get();
    maximumDelayParameter = addFloatParameter ("maxdelay", "maxdelay", "ms", false, lowestMaximumDelayMs, highestMaximumDelayMs, maximumMs);
    reverseAmountParameter = addFloatParameter ("reverseamount", "Reverse Amount", "ms", shortestSegmentMs,
                                                longestReverseSegmentMs (maximumMs), reverseAmountMs.get());
    crossfadeParameter = addFloatParameter ("crossfadetime", "XFade", "ms", shortestFadeMs, longestFadeMs, crossfadeMs.get());
    resetParameter = addFloatParameter ("reset", "Reset", "", 0.0f, 1.0f, 0.0f);
}

std::int64_t ReverseDelayProcessor::lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept
{
    return DelayProcessor::lineLengthFor (maximumDelayMs, sampleRateHz);
}

void ReverseDelayProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == maximumDelayParameter)
    {
        applyMaximumDelay (parameter->value, true);
    }
    else if (parameter == reverseAmountParameter)
    {
        reverseAmountMs.set (writeBackClamped (*parameter, shortestSegmentMs, longestReverseSegmentMs (maximumDelayMs.get())));
        segmentRequest.post();
    }
    else if (parameter == crossfadeParameter)
    {
        crossfadeMs.set (clampTime (parameter->value, shortestFadeMs, longestFadeMs));
        segmentRequest.post();
    }
    else if (parameter == resetParameter)
    {
        // Edge detection here, so that a reset a control source pushes acts at the next sample.
        const bool above = parameter->value > 0.5f;
        if (above && ! resetAbove.exchange (above))
            resetPending.store (true, std::memory_order_release);
        resetAbove.store (above);
    }
}

// Message thread: the maximum bounds the reverse amount; the line is sized here, off the audio
// thread, and the segment follows.
void ReverseDelayProcessor::applyMaximumDelay (float requestedMs, bool emptyLine)
{
    const auto maximumMs = clampTime (requestedMs, lowestMaximumDelayMs, highestMaximumDelayMs);
    maximumDelayMs.set (maximumMs);

    if (maximumDelayParameter != nullptr)
        maximumDelayParameter->setFloatValue (maximumMs);
    if (reverseAmountParameter != nullptr)
        reverseAmountMs.set (rebound (*reverseAmountParameter, shortestSegmentMs, longestReverseSegmentMs (maximumMs)));

    sizeLine (emptyLine);
    segmentRequest.post();
}

// A maximum that host automation moves on the audio thread is sized at the next plan build.
void ReverseDelayProcessor::sizeLine (bool emptyLine)
{
    sizeDelayLine (line, ownerGraph, maximumDelayMs.get(), &ReverseDelayProcessor::lineLengthFor, emptyLine);
}

void ReverseDelayProcessor::refreshDerivedValues()
{
    if (crossfadeParameter != nullptr)
        crossfadeMs.set (clampTime (crossfadeParameter->value, shortestFadeMs, longestFadeMs));

    applyMaximumDelay (maximumDelayParameter != nullptr ? maximumDelayParameter->value.load() : maximumDelayMs.get(), false);
}

void ReverseDelayProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    sizeLine (false);
    segmentRequest.post();
}

// The voices never read a sample written before the count restarted, so restarting the count
// empties the line as far as they can tell, without touching its samples.
void ReverseDelayProcessor::restartRecording() noexcept
{
    line.restartWriting();
    samplesWritten = 0;
    clearVoices();
    nextVoice = 0;
    countdown = 0;
}

void ReverseDelayProcessor::clearVoices() noexcept
{
    voices.fill (Voice {});
}

void ReverseDelayProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    restartRecording();
    resetPending.store (false);
}

// The line cannot be resized here (audio thread): the newest one is taken if one waits, and
// recording starts over.
void ReverseDelayProcessor::resetState()
{
    line.adoptPending();
    restartRecording();
    segmentRequest.post();
}

ReverseDelayProcessor::Segment ReverseDelayProcessor::segmentFor (float maximumDelayMs, float reverseAmountMs, float crossfadeMs,
                                                                  std::int32_t lineLength, float sampleRateHz) noexcept
{
    Segment result;

    if (lineLength <= 1 || ! (sampleRateHz > 1.0f))
        return result;

    const auto upperMs = longestReverseSegmentMs (maximumDelayMs);
    const auto reverseSeconds = reverseAmountMs < shortestSegmentMs ? 0.005f
                              : reverseAmountMs > upperMs            ? upperMs * 0.001f
                                                                     : reverseAmountMs * 0.001f;
    const auto fadeSeconds = crossfadeMs < shortestFadeMs ? 0.001f : crossfadeMs > longestFadeMs ? 0.1f : crossfadeMs * 0.001f;

    const auto segmentSamples = reverseRoundedSamples (reverseSeconds * sampleRateHz);
    result.segment = segmentSamples <= 0 ? 1 : static_cast<std::int32_t> (std::min<std::int64_t> (segmentSamples, lineLength - 1));

    const auto fadeCap = result.segment < 4 ? 1 : result.segment / 2;
    const auto fadeSamples = reverseRoundedSamples (sampleRateHz * fadeSeconds);
    result.fade = fadeSamples <= 0 ? 1 : static_cast<std::int32_t> (std::min<std::int64_t> (fadeSamples, fadeCap));

    result.hop = std::max (1, result.segment - result.fade);
    return result;
}

void ReverseDelayProcessor::startVoice() noexcept
{
    auto& voice = voices[static_cast<std::size_t> (nextVoice)];
    nextVoice = 1 - nextVoice;
    voice = Voice { true, segment.segment, segment.fade, 0, samplesWritten - 1 };
    countdown = segment.hop;
}

// Both voices, each reading backwards from its start with a linear fade in and out.
float ReverseDelayProcessor::mixReverseVoices() noexcept
{
    const auto length = static_cast<std::int64_t> (line.length());
    auto output = 0.0f;

    for (auto& voice : voices)
    {
        if (! voice.active)
            continue;

        if (voice.position >= voice.length)
        {
            voice.active = false;
            continue;
        }

        const auto b = voice.position;
        const auto remaining = voice.length - b;
        const auto index = voice.start - b;
        auto sample = 0.0f;

        // Only samples still (or already) in the line are read.
        if (index >= 0 && length >= 1 && samplesWritten - length <= index && index < samplesWritten)
            sample = line.at (static_cast<std::int32_t> (index % length));

        if (voice.fade > 0)
        {
            const auto fade = static_cast<float> (voice.fade);
            auto gain = 1.0f;
            if (b < voice.fade)
                gain = std::clamp (static_cast<float> (b) / fade, 0.0f, 1.0f);
            if (remaining < voice.fade)
                gain *= std::clamp (static_cast<float> (remaining) / fade, 0.0f, 1.0f);
            sample *= gain;
        }

        voice.position = b + 1;
        if (voice.position >= voice.length)
            voice.active = false;

        output += sample;
    }

    return output;
}

void ReverseDelayProcessor::processSample() noexcept
{
    const auto rateHz = graphRateHz (ownerGraph);

    if (! (rateHz > 1.0f))
    {
        writeOutputSlot (audio, 0, 0.0f);
        return;
    }

    const auto adopted = line.adoptPending();
    if (adopted)
        restartRecording();

    // A new line, a new rate or a new setting: the segment follows at once.
    if (segmentRequest.take() || adopted || rateHz != segmentRateHz)
    {
        segmentRateHz = rateHz;
        segment = segmentFor (maximumDelayMs.get(), reverseAmountMs.get(), crossfadeMs.get(), line.length(), rateHz);
    }

    const auto input = finiteOrZero (readInputSlot (audio, 0));
    const bool segmentRecorded = samplesWritten >= segment.segment;

    if (resetPending.exchange (false, std::memory_order_acquire))
    {
        clearVoices();
        if (segmentRecorded)
            startVoice();
    }
    else if (segmentRecorded && ((! voices[0].active && ! voices[1].active) || countdown <= 0))
    {
        startVoice();
    }

    writeOutputSlot (audio, 0, mixReverseVoices());

    if (line.length() > 0)
    {
        line.write (input);
        ++samplesWritten;
    }

    if (countdown > 0)
        --countdown;
}

} // namespace Quorvane::Nimbrel::Processors
