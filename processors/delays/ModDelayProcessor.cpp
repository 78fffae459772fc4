#include "processors/delays/ModDelayProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

ModDelayProcessor::ModDelayProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string ModDelayProcessor::displayName() const { return "ModDelay"; }
std::string ModDelayProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the settings, its glide at the target, and a line of its own, empty.
std::shared_ptr<Loomwork::NodeProcessor> ModDelayProcessor::clone() const
{
    auto copy = std::make_shared<ModDelayProcessor> (ownerGraph);
    copy->maximumDelayMs.set (maximumDelayMs.get());
    copy->delayTargetMs.set (delayTargetMs.get());
    copy->modulationAmountMs.set (modulationAmountMs.get());
    copy->glideSpeed.set (glideSpeed.get());
    copy->glideMs = copy->clampedTargetMs();
    Loomwork::initialiseNewNode (*copy);
    copy->sizeLine (false);
    finishClone (*this, *copy);
    return copy;
}

void ModDelayProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::modulation);
    addBuiltinOutputPin (PinKind::audio);
}

void ModDelayProcessor::createParameters()
{
    const auto maximumMs = maximumDelayMs.get();
    maximumDelayParameter = addFloatParameter ("maxdelay", "maxdelay", "ms", false, lowestDelayMs, highestMaximumDelayMs, maximumMs);
    delayParameter = addFloatParameter ("delayamt", "Delay", "ms", lowestDelayMs, maximumMs, delayTargetMs.get());
    modulationAmountParameter = addFloatParameter ("modamt", "Mod Amt", "ms", 0.0f, maximumMs, modulationAmountMs.get());
    glideSpeedParameter = addFloatParameter ("glidespeed", "Glide Speed", "ms/s", 0.0f, highestGlideSpeed, glideSpeed.get());
}

std::int64_t ModDelayProcessor::lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept
{
    return std::max<std::int64_t> (delayLineSamplesFor (maximumDelayMs, sampleRateHz) + 2, 2);
}

void ModDelayProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == maximumDelayParameter)
        applyMaximumDelay (parameter->value, true, false);
    else if (parameter == delayParameter)
        delayTargetMs.set (writeBackClamped (*parameter, lowestDelayMs, maximumDelayMs.get()));
    else if (parameter == modulationAmountParameter)
        modulationAmountMs.set (writeBackClamped (*parameter, 0.0f, maximumDelayMs.get()));
    else if (parameter == glideSpeedParameter)
        glideSpeed.set (writeBackClamped (*parameter, 0.0f, highestGlideSpeed));
}

// The maximum bounds the delay and the modulation amount; lowering it makes the
// glide jump to the (clamped) target instead of gliding down.
void ModDelayProcessor::applyMaximumDelay (float requestedMs, bool emptyLine, bool jumpGlide)
{
    const auto previousMs = maximumDelayMs.get();
    const auto maximumMs = clampTime (requestedMs, lowestDelayMs, highestMaximumDelayMs);
    maximumDelayMs.set (maximumMs);

    if (maximumDelayParameter != nullptr)
        maximumDelayParameter->setFloatValue (maximumMs);
    if (delayParameter != nullptr)
        delayTargetMs.set (rebound (*delayParameter, lowestDelayMs, maximumMs));
    if (modulationAmountParameter != nullptr)
        modulationAmountMs.set (rebound (*modulationAmountParameter, 0.0f, maximumMs));
    if (glideSpeedParameter != nullptr)
        glideSpeed.set (rebound (*glideSpeedParameter, 0.0f, highestGlideSpeed));

    if (jumpGlide || maximumMs < previousMs)
        glideJump.post();

    sizeLine (emptyLine);
}

// Off the audio thread only: a maximum that host automation moves there leaves the line as it
// is (the module reads it clamped to its length) until the next plan build or the next change of
// the maximum on the message thread sizes it.
void ModDelayProcessor::sizeLine (bool emptyLine)
{
    sizeDelayLine (line, ownerGraph, maximumDelayMs.get(), &ModDelayProcessor::lineLengthFor, emptyLine);
}

void ModDelayProcessor::refreshDerivedValues()
{
    applyMaximumDelay (maximumDelayParameter != nullptr ? maximumDelayParameter->value.load() : maximumDelayMs.get(), false, true);
}

// As a reset: the glide jumps to the target and the line starts empty. Every plan build prepares
// every module, whatever was edited, so the ring is only replaced when its length or rate changes
// (the compiler thread allocates, the audio thread adopts); otherwise the audio thread empties the
// one it has at its next sample, which costs nothing at any length.
void ModDelayProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    glideJump.post();
    lineRestart.post();
    sizeLine (false);
}

void ModDelayProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    line.clear();
    glideMs = clampedTargetMs();
}

// The line cannot be resized here (audio thread): it is emptied in place.
void ModDelayProcessor::resetState()
{
    glideMs = clampedTargetMs();
    line.adoptPending();
    line.clear();
}

float ModDelayProcessor::clampedTargetMs() const noexcept
{
    return clampTime (delayTargetMs.get(), lowestDelayMs, maximumDelayMs.get());
}

// Off the common path: an arrived glide (what most samples see) stays where it is, and
// `processSample` compares it with its target before it comes here.
void ModDelayProcessor::moveGlide (float sampleRateHz, float targetMs, float maximumMs) noexcept
{
    const auto speed = glideSpeed.get();
    glideMs = clampTime (glideMs, lowestDelayMs, maximumMs);

    if (! (speed > 0.0f))
    {
        glideMs = targetMs;
        return;
    }

    const auto stepMs = speed / sampleRateHz;
    glideMs = glideMs < targetMs ? std::min (glideMs + stepMs, targetMs) : std::max (glideMs - stepMs, targetMs);
}

void ModDelayProcessor::processSample() noexcept
{
    const auto input = finiteOrZero (readInputSlot (audio, 0));
    const auto rateHz = graphRateHz (ownerGraph);

    if (! (rateHz > 1.0f))
    {
        writeOutputSlot (audio, 0, input);
        return;
    }

    line.adoptPending();

    if (lineRestart.take())
        line.clear();
    if (glideJump.take())
        glideMs = clampedTargetMs();

    const auto length = line.length();

    if (length < 2)
    {
        writeOutputSlot (audio, 0, 0.0f);   // no line (sizing failed): silent
        return;
    }

    const auto m = std::clamp (finiteOrZero (readInputSlot (modulation, 0)), -1.0f, 1.0f);
    // Arrived: every branch of the glide would leave it where it is (the target lies within the
    // clamp's range), so the sample skips the division.
    const auto maximumMs = maximumDelayMs.get();
    if (const auto targetMs = clampTime (delayTargetMs.get(), lowestDelayMs, maximumMs); glideMs != targetMs)
        moveGlide (rateHz, targetMs, maximumMs);

    const auto timeMs = std::min (std::max (m * modulationAmountMs.get() + glideMs, lowestDelayMs), maximumMs);

    // A line sized for another rate is read no further back than it reaches.
    const auto distance = std::min (timeMs * 0.001f * rateHz, static_cast<float> (length - 2));
    auto position = static_cast<float> (line.writeIndex()) - distance;

    while (position < 0.0f)
        position += static_cast<float> (length);
    while (position >= static_cast<float> (length))
        position -= static_cast<float> (length);

    const auto whole = std::floor (position);
    const auto fraction = position - whole;
    const auto index = std::min (static_cast<std::int32_t> (whole), length - 1);
    const auto output = line.at (index) * (1.0f - fraction) + line.at (index + 1 < length ? index + 1 : 0) * fraction;

    writeOutputSlot (audio, 0, output);
    line.write (input);
}

} // namespace Quorvane::Nimbrel::Processors
