#include "processors/delays/MicroDelayProcessor.h"

#include "engine/NodeNames.h"
#include "processors/delays/DelayModuleSupport.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include "processors/utility/DspMath.h"

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float smoothingTimeMs = 20.0f;
    constexpr float settleDistance = 1.0e-6f;      // the smoothers snap to their targets within this
    constexpr float shortestReadSamples = 1.0e-6f; // at or below: the dry input
    constexpr std::int32_t extraLineSamples = 40;  // room for the widest window beyond the maximum

    template <std::size_t points>
    std::array<float, points> makeWindow()
    {
        std::array<float, points> weights {};
        const auto intervals = static_cast<float> (points - 1);
        for (std::size_t j = 0; j < points; ++j)
            weights[j] = 0.5f - 0.5f * std::cos (static_cast<float> (j) * twoPi / intervals);
        return weights;
    }

    const auto window8 = makeWindow<8>();
    const auto window16 = makeWindow<16>();
    const auto window32 = makeWindow<32>();

    [[nodiscard]] const float* windowFor (std::int32_t points) noexcept
    {
        return points == 8 ? window8.data() : points == 16 ? window16.data() : points == 32 ? window32.data() : nullptr;
    }
} // namespace

//==============================================================================
float microDelayWindowWeight (std::int32_t points, std::int32_t j) noexcept
{
    const auto intervals = points < 2 ? 1 : points - 1;
    return 0.5f - 0.5f * std::cos (static_cast<float> (j) * twoPi / static_cast<float> (intervals));
}

float readWindowedSincPlain (const DelayLine& line, std::int32_t points, float x) noexcept
{
    const auto intervals = points < 2 ? 1 : points - 1;
    const auto first = static_cast<std::int32_t> (std::floor (x)) - (intervals + 1) / 2 + 1;
    const auto* window = windowFor (points);
    auto sum = 0.0f, weightSum = 0.0f;

    for (std::int32_t j = 0; j <= intervals; ++j)
    {
        // The window's two end points weigh nothing; in single precision the cosine at the last
        // one need not come out as exactly 1, which would leak a trace of the point beyond the
        // newest sample (the ring's oldest one) into the read.
        if ((j == 0 || j == intervals) && intervals > 1)
            continue;

        const auto i = first + j;
        auto weight = window != nullptr ? window[j] : microDelayWindowWeight (points, j);
        const auto offset = x - static_cast<float> (i);

        if (std::abs (offset) >= 1.0e-6f)
            weight *= std::sin (pi * offset) / (pi * offset);

        sum += line.at (line.wrap (i)) * weight;
        weightSum += weight;
    }

    return std::abs (weightSum) <= 1.0e-12f ? 0.0f : sum / weightSum;
}

float readWindowedSinc (const DelayLine& line, std::int32_t points, float x) noexcept
{
    MicroDelayWindowWeights fresh;
    return readWindowedSinc (line, points, x, fresh);
}

namespace
{
    // The weights of a read at `x` over `points` points whose first weighted point is `first`,
    // and their sum, kept in `kept`: the offsets, their sines and the weights in loops of their
    // own, the sine calls where nothing else waits on them or has to be saved around them.
    template <std::int32_t points>
    [[gnu::noinline]] void keepWindowWeights (float x, std::int32_t first, std::uint32_t fractionBits, const float* window,
                                              MicroDelayWindowWeights& kept) noexcept
    {
        constexpr auto count = points - 2;
        float offsets[count], sines[count];

        for (std::int32_t n = 0; n < count; ++n)
            offsets[n] = x - static_cast<float> (first + n);

        for (std::int32_t n = 0; n < count; ++n)
            sines[n] = std::sin (pi * offsets[n]);

        // Each weight on its own (the same quotient and product as the plain form's, selected
        // where the plain form branches), then their sum in the plain form's order.
        for (std::int32_t n = 0; n < count; ++n)
        {
            const auto sinc = sines[n] / (pi * offsets[n]);
            const auto windowed = window[n + 1] * sinc;
            kept.weights[n] = std::abs (offsets[n]) >= 1.0e-6f ? windowed : window[n + 1];
        }

        auto weightSum = 0.0f;
        for (std::int32_t n = 0; n < count; ++n)
            weightSum += kept.weights[n];

        kept.weightSum = weightSum;
        kept.points = points;
        kept.fractionBits = fractionBits;
    }

    // The staged read for one window size, its point count known to the compiler: the sum over
    // the samples runs straight through, in the plain form's order. `floorOfX` is floor (x),
    // which the module has at hand.
    template <std::int32_t points>
    [[gnu::always_inline]] inline float readWindowOf (const DelayLine& line, float x, std::int32_t floorOfX,
                                                      const float* window, MicroDelayWindowWeights& kept) noexcept
    {
        // Points 1 .. points - 2: the end points weigh nothing.
        constexpr auto count = points - 2;
        const auto first = floorOfX - points / 2 + 2;
        const auto fractionBits = std::bit_cast<std::uint32_t> (x - static_cast<float> (floorOfX));

        if (! (kept.points == points && kept.fractionBits == fractionBits))
            keepWindowWeights<points> (x, first, fractionBits, window, kept);

        auto sum = 0.0f;
        if (const auto* samples = line.run (first, count); samples != nullptr)
        {
#pragma GCC unroll 32
            for (std::int32_t n = 0; n < count; ++n)
                sum += samples[n] * kept.weights[n];
        }
        else
        {
            for (std::int32_t n = 0; n < count; ++n)
                sum += line.at (line.wrap (first + n)) * kept.weights[n];
        }

        return std::abs (kept.weightSum) <= 1.0e-12f ? 0.0f : sum / kept.weightSum;
    }

    // The read with floor (x) given, for each window size inline where the module reads.
    [[gnu::always_inline]] inline float readWindowedSincAt (const DelayLine& line, std::int32_t points, float x,
                                                            std::int32_t floorOfX, MicroDelayWindowWeights& kept) noexcept
    {
        switch (points)
        {
            case 8:  return readWindowOf<8> (line, x, floorOfX, window8.data(), kept);
            case 16: return readWindowOf<16> (line, x, floorOfX, window16.data(), kept);
            case 32: return readWindowOf<32> (line, x, floorOfX, window32.data(), kept);
            default:
                kept.points = 0;
                return readWindowedSincPlain (line, points, x);
        }
    }
} // namespace

// The same read in stages: the points' offsets, their sines and the weights (or the weights kept
// from the last read), then the sum over the samples. The operations per point and the order of
// each sum are those of the plain form, so the result is the same to the bit.
//
// Each offset x - i is the rounding of (floor (x) - i) + (x - floor (x)), the fraction being
// exact (x >= 0), and floor (x) - i is fixed by the point's place in the window: the weights
// depend on the number of points and the bits of the fraction alone, and a read at the fraction
// of the last one takes them as they are. A settled delay reads at one fraction sample after
// sample.
float readWindowedSinc (const DelayLine& line, std::int32_t points, float x, MicroDelayWindowWeights& kept) noexcept
{
    return readWindowedSincAt (line, points, x, static_cast<std::int32_t> (std::floor (x)), kept);
}

//==============================================================================
MicroDelayProcessor::MicroDelayProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string MicroDelayProcessor::displayName() const { return "MicroDelay"; }
std::string MicroDelayProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> MicroDelayProcessor::clone() const
{
    auto copy = std::make_shared<MicroDelayProcessor> (ownerGraph);
    copy->maximumDelayMs.set (maximumDelayMs.get());
    copy->delayTargetMs.set (delayTargetMs.get());
    copy->modulationAmountTargetMs.set (modulationAmountTargetMs.get());
    copy->quality.set (quality.get());
    copy->jumpSmoothers();
    Loomwork::initialiseNewNode (*copy);
    copy->sizeLine (false);
    finishClone (*this, *copy);
    return copy;
}

void MicroDelayProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::modulation);
    addBuiltinOutputPin (PinKind::audio);
}

void MicroDelayProcessor::createParameters()
{
    const auto maximumMs = maximumDelayMs.get();
    maximumDelayParameter = addFloatParameter ("maxdelay", "maxdelay", "ms", false, 0.0f, highestMaximumDelayMs, maximumMs);
    delayParameter = addFloatParameter ("delayamt", "Delay", "ms", 0.0f, maximumMs, delayTargetMs.get());
    modulationAmountParameter = addFloatParameter ("modamt", "Mod Amt", "ms", 0.0f, highestModulationAmountMs,
                                                   modulationAmountTargetMs.get());
    qualityParameter = addChoiceParameter ("quality", "Quality", { { 0, "Nice" }, { 1, "Even Better" }, { 2, "Insane" } },
                                           quality.get(), "MicroDelayQuality", false);
}

std::int64_t MicroDelayProcessor::lineLengthFor (float maximumDelayMs, float sampleRateHz) noexcept
{
    return std::max<std::int64_t> (delayLineSamplesFor (std::max (0.0f, maximumDelayMs), sampleRateHz) + extraLineSamples,
                                   extraLineSamples + 2);
}

std::int32_t MicroDelayProcessor::pointsForQuality (std::int32_t value) noexcept
{
    return value == 0 ? 8 : value == 1 ? 16 : 32;
}

// The window's end points carry no weight, so of N points whose floor point lies k samples behind
// the newest one (k = ceil(d) for a delay of d samples) the newest point that counts lies
// k - N/2 + 1 samples back. Below half the window the window narrows to 2k + 2 points, whose
// newest weighted point is the current input: the delay played is the one asked for and no
// point reaches past the input into the ring's oldest samples.
std::int32_t MicroDelayProcessor::pointsForDelay (std::int32_t qualityPoints, std::int32_t floorSamplesBack) noexcept
{
    if (floorSamplesBack >= qualityPoints)
        return qualityPoints;
    return std::min (qualityPoints, 2 * std::max (0, floorSamplesBack) + 2);
}

void MicroDelayProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == maximumDelayParameter)
        applyMaximumDelay (parameter->value, true);
    else if (parameter == delayParameter)
        delayTargetMs.set (writeBackClamped (*parameter, 0.0f, maximumDelayMs.get()));
    else if (parameter == modulationAmountParameter)
        modulationAmountTargetMs.set (clampTime (parameter->value, 0.0f, highestModulationAmountMs));
    else if (parameter == qualityParameter)
        quality.set (parameter->intValue == 0 ? 0 : parameter->intValue == 1 ? 1 : 2);
}

void MicroDelayProcessor::applyMaximumDelay (float requestedMs, bool emptyLine)
{
    const auto maximumMs = clampTime (requestedMs, 0.0f, highestMaximumDelayMs);
    maximumDelayMs.set (maximumMs);

    if (maximumDelayParameter != nullptr)
        maximumDelayParameter->setFloatValue (maximumMs);
    if (delayParameter != nullptr)
        delayTargetMs.set (rebound (*delayParameter, 0.0f, maximumMs));

    sizeLine (emptyLine);
}

// Off the audio thread only: a maximum that host automation moves there leaves the line as it
// is (the module reads it clamped to its length) until the next plan build or the next change of
// the maximum on the message thread sizes it.
void MicroDelayProcessor::sizeLine (bool emptyLine)
{
    sizeDelayLine (line, ownerGraph, maximumDelayMs.get(), &MicroDelayProcessor::lineLengthFor, emptyLine);
}

void MicroDelayProcessor::refreshDerivedValues()
{
    applyMaximumDelay (maximumDelayParameter != nullptr ? maximumDelayParameter->value.load() : maximumDelayMs.get(), false);

    if (modulationAmountParameter != nullptr)
        modulationAmountTargetMs.set (clampTime (modulationAmountParameter->value, 0.0f, highestModulationAmountMs));
    if (qualityParameter != nullptr)
        onParameterChanged (qualityParameter, Loomwork::ChangeOrigin::savedValues);

    smootherJump.post();
}

void MicroDelayProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    sizeLine (false);
}

void MicroDelayProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    line.clear();
    jumpSmoothers();
}

// The line cannot be resized here (audio thread): it is emptied in place.
void MicroDelayProcessor::resetState()
{
    jumpSmoothers();
    line.adoptPending();
    line.clear();
}

void MicroDelayProcessor::jumpSmoothers() noexcept
{
    smoothedDelay = clampTime (delayTargetMs.get(), 0.0f, maximumDelayMs.get());
    smoothedModulationAmount = modulationAmountTargetMs.get();
}

// Off the common path: a settled module (what most samples see) returns from `processSample`'s
// own comparison with the targets before it comes here.
void MicroDelayProcessor::smooth (float sampleRateHz, float maximumMs, float delayTarget, float amountTarget) noexcept
{
    if (sampleRateHz != smoothingRateHz)
    {
        smoothingRateHz = sampleRateHz;
        smoothingCoefficient = std::exp (-1.0f / (sampleRateHz * smoothingTimeMs * 0.001f));
    }

    const auto step = 1.0f - smoothingCoefficient;
    // In single precision a step shorter than half the value's resolution no longer moves it
    // (about 0.0009 ms short of a 20 ms target at 48 kHz): the value then takes its target.
    const auto follow = [step] (float& value, float target)
    {
        const auto previous = value;
        value += (target - value) * step;
        if (std::abs (target - value) < settleDistance || value == previous)
            value = target;
    };

    follow (smoothedDelay, delayTarget);
    smoothedDelay = std::clamp (smoothedDelay, 0.0f, maximumMs);
    follow (smoothedModulationAmount, amountTarget);
}

void MicroDelayProcessor::processSample() noexcept
{
    const auto input = finiteOrZero (readInputSlot (audio, 0));
    const auto rateHz = graphRateHz (ownerGraph);

    if (! (rateHz > 1.0f))
    {
        writeOutputSlot (audio, 0, input);
        return;
    }

    line.adoptPending();

    if (smootherJump.take())
        jumpSmoothers();

    const auto maximumMs = maximumDelayMs.get();
    const auto delayTarget = clampTime (delayTargetMs.get(), 0.0f, maximumMs);
    const auto amountTarget = modulationAmountTargetMs.get();

    // Settled on both targets: a step of 0 would leave both as they are (the delay's target lies
    // within the clamp's range).
    if (smoothedDelay != delayTarget || smoothedModulationAmount != amountTarget)
        smooth (rateHz, maximumMs, delayTarget, amountTarget);

    const auto length = line.length();

    if (length <= extraLineSamples)
    {
        writeOutputSlot (audio, 0, length == 0 ? 0.0f : input);   // no line (sizing failed): silent
        line.write (input);
        return;
    }

    // The input is written first: it is the point at delay 0, which a delay shorter than half the
    // window needs.
    line.write (input);

    const auto timeMs = smoothedModulationAmount * readInputSlot (modulation, 0) + smoothedDelay;
    auto output = input;

    if (timeMs >= 0.0f)
    {
        const auto distance = std::min (maximumMs, timeMs) * 0.001f * rateHz;

        if (distance > shortestReadSamples)
        {
            // A line sized for another rate is read no further back than it reaches.
            const auto widest = pointsForQuality (quality.get());
            const auto readDistance = std::min (distance, static_cast<float> (length) - static_cast<float> (widest / 2) - 2.0f);
            const auto newest = line.writeIndex() == 0 ? length - 1 : line.writeIndex() - 1;
            auto x = static_cast<float> (newest) - readDistance;

            while (x < 0.0f)
                x += static_cast<float> (length);
            while (x >= static_cast<float> (length))
                x -= static_cast<float> (length);

            // The window is laid from the floor of the position as it stands after rounding (x
            // lies in 0 .. length, so the conversion is the floor).
            const auto floorOfX = static_cast<std::int32_t> (x);
            auto floorBack = newest - std::min (floorOfX, length - 1);
            if (floorBack < 0)
                floorBack += length;

            output = readWindowedSincAt (line, pointsForDelay (widest, floorBack), x, floorOfX, windowWeights);
        }
    }

    writeOutputSlot (audio, 0, output);
}

} // namespace Quorvane::Nimbrel::Processors
