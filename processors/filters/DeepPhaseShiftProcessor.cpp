/*
 * Passes the signal through a chain of all-pass stages whose frequencies fan out around a
 * modulated centre, and feeds the saturated last output back to the input. Parameter changes store
 * a target or setting and post a request; `stepSample` takes the requests, glides the smoothed
 * controls, refreshes the coefficients if their key no longer matches, and then runs the stages.
 * The single-sample, carried-sample and span entry points all go through `stepSample`, so they
 * share the stage memories and the last output and must see samples in order. The output is the
 * end of the chain, with no dry signal mixed in here.
 */
#include "processors/filters/DeepPhaseShiftProcessor.h"

#include "engine/NodeNames.h"
#include "processors/filters/FilterModulation.h"
#include "processors/filters/PhaseStageDesign.h"
#include "processors/filters/Sk20Tanh.h"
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
    // Top of the control scale. Stage positions use the same 0..127 scale and become hertz only in
    // `computeStageCoefficients`.
    constexpr float deepPhaseScaleTop = 127.0f;
    constexpr float deepPhaseFeedbackTop = 63.0f;
    constexpr float deepPhaseSignalLimit = 16.0f;
    // Fraction of the remaining distance covered per sample: a time constant of about 200 samples,
    // or 4.2 ms at 48 kHz. It is not adapted to the sample rate, so a glide lasts longer at lower
    // rates.
    constexpr float deepPhaseSmoothingStep = 0.005f;
    // Ends a glide that would otherwise only approach its target. A full 0 to 127 move comes
    // within 0.1 after about 1430 samples.
    constexpr float deepPhaseSettleDistance = 0.1f;
    constexpr float deepPhaseCacheTolerance = 1.0e-5f;
    constexpr float deepPhaseLowestHz = 60.0f;
    constexpr float deepPhaseTopFraction = 0.49f;
    // The stage design reads and writes whole groups of four stages.
    static_assert (DeepPhaseShiftProcessor::maximumStages % 4 == 0);

    // A setting as the handlers store it: `fallback` for a value that is not finite, then clamped.
    float deepPhaseSetting (float value, float fallback, float lowest, float highest) noexcept
    {
        // The finite test has to come first, because `std::clamp` hands a NaN straight through.
        return std::clamp (std::isfinite (value) ? value : fallback, lowest, highest);
    }

    bool deepPhaseNear (float a, float b) noexcept { return std::abs (a - b) <= deepPhaseCacheTolerance; }
} // namespace

DeepPhaseShiftProcessor::DeepPhaseShiftProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string DeepPhaseShiftProcessor::displayName() const { return "DeepPhaseShift"; }
std::string DeepPhaseShiftProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> DeepPhaseShiftProcessor::clone() const
{
    // The fields are filled before the copy is initialised because `createParameters` passes them
    // on as starting values. `smoothed` is set to the targets too, so the copy does not glide up
    // from its defaults.
    auto copy = std::make_shared<DeepPhaseShiftProcessor> (ownerGraph);

    for (std::size_t i = 0; i < targets.size(); ++i)
    {
        copy->targets[i].set (targets[i].get());
        copy->smoothed[i] = targets[i].get();
    }

    copy->stageCount.set (stageCount.get());
    copy->spreadDensity.set (spreadDensity.get());
    copy->spreadReach.set (spreadReach.get());
    copy->stageQ.set (stageQ.get());
    copy->mode.set (mode.get());
    copy->branchGain.set (branchGain.get());
    Loomwork::initialiseNewNode (*copy);

    const auto setFloat = [] (Loomwork::Parameter* parameter, float value)
    {
        if (parameter != nullptr)
            parameter->setFloatValue (value);
    };
    if (copy->stagesParameter != nullptr)
        copy->stagesParameter->setIntValue (stageCount.get());
    if (copy->modeParameter != nullptr)
        copy->modeParameter->setChoiceValue (mode.get());
    setFloat (copy->freqParameter, targets[freqControl].get());
    setFloat (copy->depthParameter, targets[depthControl].get());
    setFloat (copy->spreadParameter, targets[spreadControl].get());
    setFloat (copy->feedbackParameter, targets[feedbackControl].get());
    setFloat (copy->densityParameter, spreadDensity.get());
    setFloat (copy->reachParameter, spreadReach.get());
    setFloat (copy->qParameter, stageQ.get());
    setFloat (copy->branchGainParameter, branchGain.get());

    // Only settings are carried over: the copy starts with empty stages and no feedback history.
    copy->zeroStates();
    finishClone (*this, *copy);
    return copy;
}

void DeepPhaseShiftProcessor::createPins()
{
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::audio), PinKind::audio, "in", "In");
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::modulation), PinKind::modulation, "mod", "Mod");
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::audio), PinKind::audio, "out", "Out");
}

// These ranges are repeated as clamps in `onParameterChanged`; the two have to change together.
void DeepPhaseShiftProcessor::createParameters()
{
    stagesParameter = addIntRangeParameter ("stages", "Stages", 1, maximumStages, stageCount.get());
    freqParameter = addFloatParameter ("freq", "Freq", "", 0.0f, deepPhaseScaleTop, targets[freqControl].get());
    depthParameter = addFloatParameter ("depth", "Depth", "", 0.0f, deepPhaseScaleTop, targets[depthControl].get());
    spreadParameter = addFloatParameter ("spread", "Spread", "", 0.0f, deepPhaseScaleTop, targets[spreadControl].get());
    feedbackParameter = addFloatParameter ("feedback", "Feedback", "", -deepPhaseFeedbackTop, deepPhaseFeedbackTop,
                                           targets[feedbackControl].get());
    densityParameter = addFloatParameter ("spreadDensity", "Spread Density", "", 0.5f, 3.0f, spreadDensity.get());
    reachParameter = addFloatParameter ("spreadReach", "Spread Reach", "", 0.35f, 1.0f, spreadReach.get());
    modeParameter = addChoiceParameter ("mode", "Mode", { { 0, "1-Pole" }, { 1, "2-Pole" } }, mode.get(), "DeepPhaseShiftMode", false);
    qParameter = addFloatParameter ("stageQ", "Stage Q", "", 0.1f, 4.0f, stageQ.get());
    branchGainParameter = addFloatParameter ("branchGain", "Branch Gain", "", 0.25f, 2.0f, branchGain.get());
}

// Never touches the smoothed values, the stages or the coefficient key itself: it stores the
// setting and posts a request, which `takeRequests` applies between two samples.
void DeepPhaseShiftProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    const auto setTarget = [this, parameter] (SmoothedControl control, float lowest, float highest)
    {
        // The target is stored before the request is posted, so the sample that takes the request
        // has the new value to glide to.
        targets[static_cast<std::size_t> (control)].set (deepPhaseSetting (parameter->value, 0.0f, lowest, highest));
        smoothingStarts.post();
    };

    if (parameter == stagesParameter)
    {
        const auto count = std::clamp (parameter->intValue.load(), 1, maximumStages);
        // A repeated delivery of the same count must not clear the stages, which would interrupt
        // the sound. A real change must: stages beyond the old count are not run and may still
        // hold memory from an earlier, longer chain.
        if (count != stageCount.get())
        {
            stageCount.set (count);
            stateResets.post();
            cacheResets.post();
        }
    }
    else if (parameter == freqParameter)
        setTarget (freqControl, 0.0f, deepPhaseScaleTop);
    else if (parameter == depthParameter)
        setTarget (depthControl, 0.0f, deepPhaseScaleTop);
    else if (parameter == spreadParameter)
        setTarget (spreadControl, 0.0f, deepPhaseScaleTop);
    else if (parameter == feedbackParameter)
        setTarget (feedbackControl, -deepPhaseFeedbackTop, deepPhaseFeedbackTop);
    else if (parameter == densityParameter)
    {
        // The fallback matches the one in `computeStageCoefficients`, where the non-finite case
        // uses 0.45 for density minus 1.
        spreadDensity.set (deepPhaseSetting (parameter->value, 1.45f, 0.5f, 3.0f));
        cacheResets.post();
    }
    else if (parameter == reachParameter)
    {
        spreadReach.set (deepPhaseSetting (parameter->value, 0.78f, 0.35f, 1.0f));
        cacheResets.post();
    }
    else if (parameter == qParameter)
    {
        stageQ.set (deepPhaseSetting (parameter->value, 0.707f, 0.1f, 4.0f));
        cacheResets.post();
    }
    else if (parameter == modeParameter)
    {
        const auto value = std::clamp (parameter->intValue.load(), 0, 1);
        if (value != mode.get())
        {
            mode.set (value);
            cacheResets.post();   // the states stay
        }
    }
    else if (parameter == branchGainParameter)
        branchGain.set (deepPhaseSetting (parameter->value, 1.0f, 0.25f, 2.0f));
}

// After a restore the smoothed values start at their targets and the stages start empty.
void DeepPhaseShiftProcessor::refreshDerivedValues()
{
    // The targets are brought into range before the restart is posted, since `restartFromTargets`
    // copies them into `smoothed` unchecked.
    targets[freqControl].set (deepPhaseSetting (targets[freqControl].get(), 0.0f, 0.0f, deepPhaseScaleTop));
    targets[depthControl].set (deepPhaseSetting (targets[depthControl].get(), 0.0f, 0.0f, deepPhaseScaleTop));
    targets[spreadControl].set (deepPhaseSetting (targets[spreadControl].get(), 0.0f, 0.0f, deepPhaseScaleTop));
    targets[feedbackControl].set (deepPhaseSetting (targets[feedbackControl].get(), 0.0f, -deepPhaseFeedbackTop, deepPhaseFeedbackTop));
    stageCount.set (std::clamp (stageCount.get(), 1, maximumStages));
    mode.set (std::clamp (mode.get(), 0, 1));
    restarts.post();
}

float DeepPhaseShiftProcessor::designRate() const noexcept
{
    // A missing graph yields 0, which fails the test below just as a NaN or a rate of 1000 Hz or
    // less does, so the design never divides by an unusable rate.
    const auto rateHz = ownerGraph != nullptr ? graphSampleRateHz (ownerGraph) : 0.0f;
    return rateHz > 1000.0f ? rateHz : fallbackFilterSampleRateHz;
}

// Clears `lastOutput` along with the stages, as the old output would otherwise re-enter through
// the feedback. The key is reset so that the next sample designs afresh; `spreadKey` stays,
// because the offsets depend on settings, not on the signal.
void DeepPhaseShiftProcessor::zeroStates() noexcept
{
    for (auto& state : states)
        state.fill (0.0f);

    lastOutput = 0.0f;
    key = CacheKey {};
}

// Jumps to the targets instead of gliding, so a restored sound does not sweep in from the previous
// settings.
void DeepPhaseShiftProcessor::restartFromTargets() noexcept
{
    for (std::size_t i = 0; i < targets.size(); ++i)
        smoothed[i] = targets[i].get();

    smoothing = false;
    zeroStates();
}

// Here and in `clearBuffers` and `resetState` the memories are cleared directly, not by request,
// so none of the three may overlap with a running `stepSample`. The smoothed controls are left
// alone and a glide in progress continues.
void DeepPhaseShiftProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    zeroStates();
}

void DeepPhaseShiftProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    zeroStates();
}

void DeepPhaseShiftProcessor::resetState() { zeroStates(); }

// Maps -63..63 to a loop gain just inside -1..1, with a power curve that gives finer control near
// zero: 31.5 becomes 0.5^1.65, about 0.319. A zero of either sign comes out as +0, the exact bit
// pattern `stepSample` tests for to skip the tanh.
float DeepPhaseShiftProcessor::feedbackAmount (float feedback) noexcept
{
    const auto h = std::clamp (feedback / deepPhaseFeedbackTop, -1.0f, 1.0f);
    const auto sign = h > 0.0f ? 1.0f : (h < 0.0f ? -1.0f : 0.0f);
    return sign * std::pow (std::abs (h), 1.65f) * 0.9999f;
}

// Works on two levels: an unchanged key returns at once, and a changed centre alone reuses the
// stage offsets and recomputes just the frequencies and coefficients.
void DeepPhaseShiftProcessor::computeStageCoefficients (float centre, float spread) noexcept
{
    const auto rateHz = designRate();
    const auto n = std::clamp (stageCount.get(), 1, maximumStages);
    const auto density = spreadDensity.get();
    const auto reach = spreadReach.get();
    const auto q = stageQ.get();
    const auto stageMode = std::clamp (mode.get(), 0, 1);

    // Compared with the values last designed for, not with those of the previous sample, so a slow
    // drift still triggers a new design once it adds up to more than the tolerance. The rate is
    // part of the key, so a changed sample rate is noticed without a reset.
    if (deepPhaseNear (centre, key.centre) && deepPhaseNear (spread, key.spread) && deepPhaseNear (rateHz, key.rate)
        && deepPhaseNear (density, key.density) && deepPhaseNear (reach, key.reach) && deepPhaseNear (q, key.q)
        && n == key.stages && stageMode == key.mode)
        return;

    key = CacheKey { centre, spread, rateHz, density, reach, q, n, stageMode };

    // The stages' offsets from the centre depend on the spread's settings only: a centre swept
    // by the modulation (every sample) reuses them.
    if (! (spread == spreadKey.spread && density == spreadKey.density && reach == spreadKey.reach && n == spreadKey.stages))
    {
        spreadKey = SpreadKey { spread, density, reach, n };

        const auto s = std::pow (std::clamp (spread / deepPhaseScaleTop, 0.0f, 1.0f), 0.78f);
        const auto r = ! std::isfinite (reach) ? 0.78f : std::clamp (reach, 0.35f, 1.0f);
        const auto width = deepPhaseScaleTop * s * r;
        // A density of 1 gives an exponent of 1 and even spacing; above 1 the stages crowd towards
        // the centre, below 1 towards the edges. Scaling by `s` fades this effect out as the
        // spread narrows.
        const auto e = std::isfinite (density) ? std::clamp (density, 0.5f, 3.0f) - 1.0f : 0.45000005f;
        const auto exponent = 1.0f + s * e;

        for (std::int32_t i = 0; i < n; ++i)
        {
            // `t` runs evenly from -1 to 1, and the sign is split off because the power needs a
            // non-negative base. Four stages at spread 63.5, reach 0.78 and density 1.45 have a
            // width of 57.7 and an exponent of 1.26, so their offsets are about -28.8, -7.2, 7.2
            // and 28.8.
            const auto t = n > 1 ? 2.0f * static_cast<float> (i) / static_cast<float> (n - 1) - 1.0f : 0.0f;
            const auto sign = t > 0.0f ? 1.0f : (t < 0.0f ? -1.0f : 0.0f);
            spreadOffsets[static_cast<std::size_t> (i)] = n > 1 ? 0.5f * width * sign * std::pow (std::abs (t), exponent) : 0.0f;
        }
    }

    const auto a = std::clamp (centre, 0.0f, deepPhaseScaleTop);
    const auto top = deepPhaseTopFraction * rateHz;
    const auto count = static_cast<std::size_t> (n);

    // f = 60 (top / 60)^(p / 127) per stage: all stages at once (processors/filters/PhaseStageDesign.h).
    if (top != log2SpanTop)
    {
        // The logarithm depends on the sample rate alone, so it is kept until `top` changes
        // instead of being taken at every centre move.
        log2SpanTop = top;
        log2Span = std::log2 (static_cast<double> (top / deepPhaseLowestHz));
    }

    for (std::size_t i = 0; i < count; ++i)
        positions[i] = n > 1 ? a + spreadOffsets[i] : a;   // a single stage sits at the centre itself

    phaseStageFrequencies (positions.data(), count, log2Span, top, frequencies.data());

    // A one-pole stage is two first-order all-passes in series with equal coefficients, hence the
    // same value for both fields. In the other mode the fields hold the two feedback coefficients
    // of one second-order all-pass.
    if (stageMode == 0)
    {
        std::array<float, maximumStages> firstOrder {};
        firstOrderCoefficients (frequencies.data(), count, rateHz, firstOrder.data());
        for (std::size_t i = 0; i < count; ++i)
            coefficients[i] = { firstOrder[i], firstOrder[i] };
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto w = twoPi * frequencies[i] / rateHz;
            // Q is floored at 0.1, the parameter's lowest value, so the division stays finite.
            const auto alpha = std::sin (w) / (q <= 0.1f ? 0.2f : 2.0f * q);
            coefficients[i] = { -2.0f * std::cos (w) / (1.0f + alpha), (1.0f - alpha) / (1.0f + alpha) };
        }
    }
}

// The order matters: a restart switches smoothing off, so the request to smooth is taken last and
// is not lost when both are waiting. If the values already sit on their targets, that glide ends
// on its first step.
void DeepPhaseShiftProcessor::takeRequests() noexcept
{
    if (restarts.take())
        restartFromTargets();
    if (stateResets.take())
        zeroStates();
    if (cacheResets.take())
        key = CacheKey {};
    if (smoothingStarts.take())
        smoothing = true;
}

// Moves the four controls together and stops only when all of them are close, so one that has
// arrived keeps stepping until the slowest is done.
void DeepPhaseShiftProcessor::smoothControls() noexcept
{
    bool settled = true;

    for (std::size_t i = 0; i < smoothed.size(); ++i)
    {
        const auto target = targets[i].get();
        smoothed[i] = smoothed[i] + (target - smoothed[i]) * deepPhaseSmoothingStep;
        settled = settled && std::abs (target - smoothed[i]) <= deepPhaseSettleDistance;
    }

    if (settled)
    {
        // Landing exactly on the targets, a jump of at most 0.1, holds the values still from here
        // on, so the coefficient and feedback caches can hit again.
        for (std::size_t i = 0; i < smoothed.size(); ++i)
            smoothed[i] = targets[i].get();
        smoothing = false;
    }
}

float DeepPhaseShiftProcessor::runStages (float v, std::int32_t stageCountNow, std::int32_t stageMode) noexcept
{
    for (std::int32_t i = 0; i < stageCountNow; ++i)
    {
        const auto& c = coefficients[static_cast<std::size_t> (i)];
        auto& s = states[static_cast<std::size_t> (i)];

        if (stageMode == 0)
        {
            // The stage memory holds the last input and output of each first-order section. The
            // first section's output is the second one's input, which is why `y1` is stored twice.
            const auto y1 = -c.a * v + s[0] + c.a * s[1];
            const auto y2 = -c.b * y1 + s[2] + c.b * s[3];
            s = { v, y1, y1, y2 };
            v = y2;
        }
        else
        {
            // Transposed direct form II of a second-order all-pass. Its numerator is the
            // denominator reversed, so two coefficients and two memories are enough.
            const auto y = c.b * v + s[0];
            s[0] = c.a * (v - y) + s[1];
            s[1] = v - c.b * y;
            v = y;
        }
    }

    return v;
}

void DeepPhaseShiftProcessor::processSample() noexcept
{
    writeOutputSlot (audio, 0, stepSample (readInputSlot (audio, 0), readInputSlot (modulation, 0)));
}

float DeepPhaseShiftProcessor::processCarriedSample (float input) noexcept
{
    // The input is also written to the slot, so the pin holds the same value as if the sample had
    // arrived through `processSample`.
    audio.inputs[0] = input;
    const auto output = stepSample (input, readInputSlot (modulation, 0));
    writeOutputSlot (audio, 0, output);
    return audio.outputs.empty() ? 0.0f : output;
}

void DeepPhaseShiftProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Without an input or an output channel no sample is stepped: the stages keep their memory and
    // posted requests wait for the next call.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    // Read once, so a single modulation value holds for the whole span; the single-sample paths
    // read it for each sample.
    const auto m = readInputSlot (modulation, 0);
    const auto* in = span.inputs[0];
    auto* out = span.outputs[0];
    for (std::uint32_t s = 0; s < span.samples; ++s)
        out[s] = stepSample (in[s], m);
}

float DeepPhaseShiftProcessor::stepSample (float input, float m) noexcept
{
    takeRequests();

    if (smoothing)
        smoothControls();

    // Limiting the input to ±16, with non-finite samples taken as 0, bounds what can enter the
    // stages and the feedback loop.
    const auto x = std::isfinite (input) ? std::clamp (input, -deepPhaseSignalLimit, deepPhaseSignalLimit) : 0.0f;
    // Maps -1..1 to 0..1. A modulation of 0 is therefore the middle, not the bottom, of the sweep,
    // and a non-finite value is treated as that middle.
    const auto u = ! std::isfinite (m) ? 0.5f : (m < -1.0f ? 0.0f : (m > 1.0f ? 1.0f : 0.5f * (m + 1.0f)));

    auto f = smoothed[freqControl];
    auto headroom = deepPhaseScaleTop - f;
    if (! std::isfinite (f) || f < 0.0f)
    {
        f = 0.0f;
        headroom = deepPhaseScaleTop;
    }
    else if (f > deepPhaseScaleTop)
    {
        f = deepPhaseScaleTop;
        headroom = 0.0f;
    }

    // Depth takes a share of the room above the base frequency, so the swept centre cannot pass
    // 127. With freq 40 and depth 63.5 the room is 87 x 0.5 = 43.5, and the centre runs from 40 at
    // -1 through 61.75 at 0 to 83.5 at +1.
    const auto d = smoothed[depthControl] / deepPhaseScaleTop;
    if (d < 0.0f)
        headroom *= 0.0f;
    else if (d <= 1.0f)
        headroom *= d;

    computeStageCoefficients (f + u * headroom, smoothed[spreadControl]);

    // The amount takes a power: kept while the smoothed feedback holds, which is nearly always.
    const auto feedbackBits = std::bit_cast<std::uint32_t> (smoothed[feedbackControl]);
    if (feedbackBits != amountFeedbackBits)
    {
        amountFeedbackBits = feedbackBits;
        amount = feedbackAmount (smoothed[feedbackControl]);
    }

    // Without feedback (the amount +0) the product is a zero with the sign of the last output,
    // whatever tanh gives: tanh keeps the sign, and the last output is finite. Otherwise the
    // saturation lies on the loop's critical path from one output to the next, every sample:
    // SK20's tanh (within a unit in the last place, without branches, a table, one division)
    // takes about half the time of the library's (within two, from expm1).
    const auto feedback = std::bit_cast<std::uint32_t> (amount) == 0 ? std::copysign (0.0f, lastOutput)
                                                                     : sk20Tanh (1.5f * lastOutput) / 1.5f * amount;
    // Stage count and mode come from the key, not from the controls: they are the ones the
    // coefficients were computed for, even if a control changes during this sample. The feedback
    // added here stays within about ±0.667, because tanh is bounded by 1 and divided by 1.5.
    auto y = runStages (x + feedback, key.stages, key.mode);

    // Applied before the output is stored, so this gain also sets how hard the feedback drives the
    // tanh on the next sample.
    const auto g = branchGain.get();
    if (std::isfinite (g))
        y *= std::clamp (g, 0.25f, 2.0f);

    // Bounded input, feedback and stable stages keep this finite; if it is not, the stages
    // start again rather than carry the bad value.
    if (! std::isfinite (y)) [[unlikely]]
    {
        zeroStates();
        y = 0.0f;
    }

    // Limited before it is stored, so the feedback path starts from the same bounded value that is
    // sent out.
    y = std::clamp (y, -deepPhaseSignalLimit, deepPhaseSignalLimit);
    lastOutput = y;
    return y;
}

} // namespace Quorvane::Nimbrel::Processors
