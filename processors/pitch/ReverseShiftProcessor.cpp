#include "processors/pitch/ReverseShiftProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float reverseShiftLowestGraphRateHz = 1000.0f;
    constexpr std::int64_t reverseShiftSmallestRing = 2048;
    constexpr std::int32_t reverseShiftShortestGrain = 8;
    constexpr std::int32_t reverseShiftRingMargin = 8;      // samples kept clear between grains and the write index
    constexpr std::int64_t reverseShiftStartMargin = 4;     // extra input before the first grain
    constexpr float reverseShiftLowestRatio = 0.0625f;
    constexpr float reverseShiftHighestRatio = 16.0f;

    std::int32_t reverseShiftRound (float value) noexcept
    {
        return static_cast<std::int32_t> (std::lround (value));
    }

    std::int32_t reverseShiftDirectionOf (const Loomwork::Parameter& parameter) noexcept
    {
        return std::clamp (parameter.intValue.load(), ReverseShiftProcessor::reverseDirection, ReverseShiftProcessor::normalDirection);
    }

    float reverseShiftClampPitch (float cents) noexcept
    {
        return std::clamp (finiteOrZero (cents), -ReverseShiftProcessor::highestPitchCents, ReverseShiftProcessor::highestPitchCents);
    }
} // namespace

ReverseShiftProcessor::ReverseShiftProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string ReverseShiftProcessor::displayName() const { return "ReverseShift"; }
std::string ReverseShiftProcessor::typeName() const { return std::string (registeredTypeName); }

std::int64_t ReverseShiftProcessor::ringLengthFor (float maximumDelayMs, double sampleRateHz) noexcept
{
    const auto maximumMs = static_cast<double> (std::clamp (finiteOrZero (maximumDelayMs), lowestMaximumDelayMs, highestMaximumDelayMs));
    const auto rateHz = std::isfinite (sampleRateHz) ? std::max (sampleRateHz, 1.0) : 1.0;
    const auto b = std::llround (rateHz * 0.001 * maximumMs);

    if (b <= 0)
        return reverseShiftSmallestRing;

    const auto needed = std::max<std::int64_t> (reverseShiftSmallestRing, 16 * b + 2 * b + 64);
    return static_cast<std::int64_t> (std::bit_ceil (static_cast<std::uint64_t> (needed)));
}

float ReverseShiftProcessor::effectiveRateHz() const noexcept
{
    const auto graphRateHz = ownerGraph != nullptr ? ownerGraph->sampleRate.load (std::memory_order_relaxed) : 0.0f;
    if (graphRateHz > reverseShiftLowestGraphRateHz && std::isfinite (graphRateHz))
        return graphRateHz;

    const auto lastRateHz = sizedRateHz.get();
    return lastRateHz > reverseShiftLowestGraphRateHz ? lastRateHz : fallbackRateHz;
}

// The copy takes the five settings and a ring of its own, empty.
std::shared_ptr<Loomwork::NodeProcessor> ReverseShiftProcessor::clone() const
{
    auto copy = std::make_shared<ReverseShiftProcessor> (ownerGraph);
    copy->maximumDelayMs.set (maximumDelayMs.get());
    copy->delayMs.set (delayMs.get());
    copy->lengthMs.set (lengthMs.get());
    copy->pitchCents.set (pitchCents.get());
    copy->direction.set (direction.get());
    Loomwork::initialiseNewNode (*copy);
    copy->sizeRing();
    finishClone (*this, *copy);
    return copy;
}

void ReverseShiftProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinOutputPin (PinKind::audio);
}

void ReverseShiftProcessor::createParameters()
{
    const auto maximumMs = maximumDelayMs.get();
    addPortDeclaration ("reverseshift", "Reverse Shift", 0, -1, true, false);
    maximumDelayParameter = addFloatParameter ("maxdelay", "maxdelay", "ms", false, lowestMaximumDelayMs, highestMaximumDelayMs, maximumMs);
    delayParameter = addFloatParameter ("delay_ctl", "Delay", "ms", true, 0.0f, maximumMs, delayMs.get());
    lengthParameter = addFloatParameter ("length_ctl", "Length", "ms", true, lowestMaximumDelayMs, maximumMs, lengthMs.get());
    pitchParameter = addFloatParameter ("pitch_ctl", "Pitch", "cents", true, -highestPitchCents, highestPitchCents, pitchCents.get());
    directionParameter = addChoiceParameter ("direction", "Direction", { { reverseDirection, "Reverse" }, { normalDirection, "Normal" } },
                                             direction.get(), "ReverseShiftDirection", true);
}

void ReverseShiftProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == maximumDelayParameter)
    {
        applyMaximumDelay (parameter->value);
        sizeRing();
        return;
    }

    const auto maximumMs = maximumDelayMs.get();

    if (parameter == delayParameter)
        delayMs.set (std::min (maximumMs, std::max (0.0f, finiteOrZero (parameter->value))));
    else if (parameter == lengthParameter)
        lengthMs.set (std::min (maximumMs, std::max (lowestMaximumDelayMs, finiteOrZero (parameter->value))));
    else if (parameter == pitchParameter)
        pitchCents.set (reverseShiftClampPitch (parameter->value));
    else if (parameter == directionParameter)
        direction.set (reverseShiftDirectionOf (*parameter));
    else
        return;

    settingsRequest.post();
}

void ReverseShiftProcessor::applyMaximumDelay (float requestedMs)
{
    const auto maximumMs = clampTime (requestedMs, lowestMaximumDelayMs, highestMaximumDelayMs);
    maximumDelayMs.set (maximumMs);

    if (maximumDelayParameter != nullptr)
        maximumDelayParameter->setFloatValue (maximumMs);
    if (delayParameter != nullptr)
        delayMs.set (rebound (*delayParameter, 0.0f, maximumMs));
    if (lengthParameter != nullptr)
        lengthMs.set (rebound (*lengthParameter, lowestMaximumDelayMs, maximumMs));
}

void ReverseShiftProcessor::sizeRing()
{
    const auto rateHz = effectiveRateHz();
    const auto maximumMs = maximumDelayMs.get();

    // Stored before the ring is published, so that the audio thread that adopts it sees them.
    sizedRateHz.set (rateHz);
    sizedMaximumDelayMs.set (maximumMs);
    // A ring of the length and rate already published is kept: a load or a compile sizes the
    // ring several times over, and each new ring of up to 2^26 samples has every page mapped and
    // written before it is published (milliseconds at the common sizes). The line asks the audio
    // thread to empty the ring it keeps, and the module starts again on it just as on a new one:
    // nothing written before the restart is read.
    (void) line.ensureSize (ringLengthFor (maximumMs, rateHz), rateHz, true);
    settingsRequest.post();
}

void ReverseShiftProcessor::refreshDerivedValues()
{
    applyMaximumDelay (maximumDelayParameter != nullptr ? maximumDelayParameter->value.load() : maximumDelayMs.get());

    if (pitchParameter != nullptr)
        pitchCents.set (reverseShiftClampPitch (pitchParameter->value));
    if (directionParameter != nullptr)
        direction.set (reverseShiftDirectionOf (*directionParameter));

    sizeRing();
}

// As a reset: an empty ring for the current rate, new when its length or rate changed (the
// compiler thread may allocate; the audio thread adopts or empties it before its next sample).
void ReverseShiftProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    sizeRing();
}

void ReverseShiftProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    restartGrains();
}

// The ring cannot be resized here (audio thread): the module starts again on the one it has.
void ReverseShiftProcessor::resetState()
{
    if (line.adoptPending())
        ringMaximumDelayMs = sizedMaximumDelayMs.get();

    restartGrains();
    settingsDirty = true;
}

// The grains read only samples written since the restart (`ringSampleAt`), so the ring, which may
// hold up to 2^26 samples, is not zeroed: a reset costs the same at any size.
void ReverseShiftProcessor::restartGrains() noexcept
{
    line.restartWriting();
    written = 0;
    grains = {};
    nextGrain = 0;
    countdown = 0;
}

void ReverseShiftProcessor::updateGrainSettings() noexcept
{
    settingsDirty = false;

    const auto r = line.sizedSampleRateHz();
    const auto size = line.length();
    const auto maximumMs = maximumDelayMs.get();
    const auto effectiveDelayMs = std::min (ringMaximumDelayMs, std::min (maximumMs, std::max (0.0f, finiteOrZero (delayMs.get()))));
    const auto effectiveLengthMs = std::min (ringMaximumDelayMs, std::max (1.0f, std::min (maximumMs, std::max (1.0f, finiteOrZero (lengthMs.get())))));
    const auto cents = reverseShiftClampPitch (pitchCents.get());

    grain.delaySamples = std::min (std::max (0, reverseShiftRound (0.001f * effectiveDelayMs * r)), std::max (0, size - reverseShiftRingMargin));

    const auto ringSpan = std::max (1, reverseShiftRound (0.001f * ringMaximumDelayMs * r));
    const auto lengthSpan = reverseShiftRound (0.001f * effectiveLengthMs * r);
    grain.grainSpan = lengthSpan > 0 ? std::min (lengthSpan, ringSpan) : 1;

    const auto ratio = std::clamp (std::exp2 (cents / 1200.0f), reverseShiftLowestRatio, reverseShiftHighestRatio);
    const auto played = reverseShiftRound (static_cast<float> (grain.grainSpan) / ratio);
    grain.grainLength = played < reverseShiftShortestGrain
                            ? reverseShiftShortestGrain
                            : std::min (played, std::max (reverseShiftShortestGrain, size - grain.delaySamples - grain.grainSpan - reverseShiftRingMargin));

    grain.hop = std::max (1, reverseShiftRound (0.5f * static_cast<float> (grain.grainLength)));
    countdown = std::min (countdown, grain.hop);
}

void ReverseShiftProcessor::startGrainIfDue() noexcept
{
    const bool idle = ! grains[0].active && ! grains[1].active;

    if (! (idle || countdown <= 0) || written < static_cast<std::int64_t> (grain.grainSpan) + grain.delaySamples + reverseShiftStartMargin)
        return;

    auto& g = grains[static_cast<std::size_t> (nextGrain)];
    g.reverse = direction.get() == reverseDirection;
    g.active = true;
    g.progress = 0;
    g.length = grain.grainLength;
    g.span = grain.grainSpan;
    g.start = written - grain.delaySamples - 1;
    nextGrain = (nextGrain + 1) % 2;
    countdown = grain.hop;
}

float ReverseShiftProcessor::ringSampleAt (std::int64_t index) const noexcept
{
    const auto size = static_cast<std::int64_t> (line.length());

    if (index < 0 || index < written - size || index >= written)
        return 0.0f;

    return line.at (static_cast<std::int32_t> (index & (size - 1)));
}

float ReverseShiftProcessor::readGrain (Grain& g) const noexcept
{
    if (! g.active)
        return 0.0f;

    if (g.progress >= g.length)
    {
        g.active = false;
        return 0.0f;
    }

    const auto span = static_cast<double> (std::max (0, g.span - 1));
    const auto travelled = static_cast<double> (g.progress) / static_cast<double> (g.length >= 2 ? g.length - 1 : 1) * span;
    const auto position = g.reverse ? static_cast<double> (g.start) - travelled : static_cast<double> (g.start) - span + travelled;
    const auto whole = std::floor (position);
    const auto i = static_cast<std::int64_t> (whole);
    const auto f = static_cast<float> (position - whole);

    // All four points written and still in the ring (nearly always): read without the checks of
    // `ringSampleAt`, which would give the same samples.
    float p0, p1, p2, p3;
    const auto size = static_cast<std::int64_t> (line.length());
    if (i - 1 >= 0 && i - 1 >= written - size && i + 2 < written)
    {
        const auto last = size - 1;
        p0 = line.at (static_cast<std::int32_t> ((i - 1) & last));
        p1 = line.at (static_cast<std::int32_t> (i & last));
        p2 = line.at (static_cast<std::int32_t> ((i + 1) & last));
        p3 = line.at (static_cast<std::int32_t> ((i + 2) & last));
    }
    else
    {
        p0 = ringSampleAt (i - 1);
        p1 = ringSampleAt (i);
        p2 = ringSampleAt (i + 1);
        p3 = ringSampleAt (i + 2);
    }

    // Catmull-Rom, kept within the four points so that it never overshoots them.
    auto y = p1 + f * (0.5f * (p2 - p0) + f * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
    y = std::clamp (y, std::min (std::min (p0, p1), std::min (p2, p3)), std::max (std::max (p0, p1), std::max (p2, p3)));
    y = finiteOrZero (y);

    if (g.length > 1)
    {
        const auto fraction = static_cast<float> (g.progress) / static_cast<float> (g.length - 1);
        y *= fraction >= 0.0f && fraction <= 1.0f ? 0.5f - 0.5f * std::cos (twoPi * fraction) : 0.0f;
    }

    if (++g.progress >= g.length)
        g.active = false;

    return y;
}

float ReverseShiftProcessor::readGrains() noexcept
{
    const auto first = readGrain (grains[0]);
    return first + readGrain (grains[1]);
}

void ReverseShiftProcessor::processSample() noexcept
{
    // A new ring, or the ring kept and emptied: either way the grains start again.
    if (line.adoptPending())
    {
        ringMaximumDelayMs = sizedMaximumDelayMs.get();
        restartGrains();
        settingsDirty = true;
    }

    if (settingsRequest.take())
        settingsDirty = true;

    const auto input = readInputSlot (audio, 0);

    if (line.length() == 0)
    {
        // No ring yet: the input passes; a ring that could not be allocated: silence.
        writeOutputSlot (audio, 0, line.hasAllocationFailed() ? 0.0f : finiteOrZero (input));
        return;
    }

    if (settingsDirty)
        updateGrainSettings();

    startGrainIfDue();
    const auto y = readGrains();

    line.write (input);   // a non-finite input is stored as 0
    ++written;
    if (countdown > 0)
        --countdown;

    writeOutputSlot (audio, 0, finiteOrZero (y));
}

} // namespace Quorvane::Nimbrel::Processors
