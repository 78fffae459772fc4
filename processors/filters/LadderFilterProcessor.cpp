/*
 * Runs a four-stage resonant ladder filter in integer arithmetic and steers it from parameters
 * that other threads may change. The handlers store targets and post requests; the next processed
 * sample or span takes these up, moves the current cutoff and resonance one step per sample while
 * a glide runs, and redesigns when a value has changed. The core then converts the sample to Q23,
 * applies feedback, saturator and stages, and returns the chosen tap as a float. The type in use
 * changes together with the coefficients, in the design step.
 */
#include "processors/filters/LadderFilterProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include "processors/utility/DspMath.h"

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float one = 8388608.0f;                 // 1.0 in Q23
    constexpr std::int32_t highestFixed = 8388607;    // the Q23 range
    constexpr std::int32_t lowestFixed = -8388608;
    constexpr std::int32_t almostOne = 8388524;       // 0.99999 in Q23
    constexpr float highestPole = 0.99999f;

    // Saturator polynomial coefficients in Q23.
    constexpr std::int64_t linearTerm = 13172842;     // 1.5703251
    constexpr std::int64_t squareTerm = 600745;       // 0.0716144
    constexpr std::int64_t cubeTerm = -5385003;       // -0.6419424

    constexpr float glideRate = 0.005f;               // of the remaining distance, per sample
    constexpr float glideEndFrequencyHz = 0.1f;
    constexpr float glideEndResonance = 0.001f;
    constexpr float highestFeedback = 2.6f;
    constexpr float resonanceSpan = 49.5f;

    constexpr float resonanceCacheTolerance = 0.0000001f;

    [[nodiscard]] std::int32_t clampFixed (std::int64_t value) noexcept
    {
        return static_cast<std::int32_t> (std::clamp<std::int64_t> (value, lowestFixed, highestFixed));
    }

    // The shift rounds towards minus infinity, so a tiny negative accumulator reads as -1, not 0.
    [[nodiscard]] std::int32_t top (std::int64_t q46) noexcept { return static_cast<std::int32_t> (q46 >> 23); }
} // namespace

//==============================================================================
LadderCoefficients designLadder (float cutoffHz, float resonance, float sampleRateHz) noexcept
{
    const auto w = twoPi * cutoffHz / sampleRateHz;
    const auto g = 1.0f - std::exp (-w);

    LadderCoefficients result;
    result.g = g > highestPole ? almostOne : g < -1.0f ? lowestFixed : static_cast<std::int32_t> (g * one);

    // Resonance 0.5 gives no feedback and 50 the full 2.6; halfway, 25.25 gives 1.3 before the
    // reduction at high cutoffs.
    const auto depth = (resonance - 0.5f) / resonanceSpan;
    const auto q = depth < 0.0f ? 0.0f : highestFeedback * depth;
    // The factor falls with the square of w (0.95 at w = 1) and is held at 0 from about w = 4.47,
    // so the feedback never changes sign.
    const auto k = std::max (0.0f, 1.0f - 0.05f * w * w) * q;
    // A quarter of the largest gain is 0.65, which stays below 1.0 in Q23; `process` multiplies by
    // 4 again.
    result.k4 = static_cast<std::int32_t> (k * 0.25f * one);
    return result;
}

std::int32_t LadderCore::toFixed (float x) noexcept
{
    // NaN would fail both range tests below, and converting it to an integer is undefined.
    if (std::isnan (x))
        return 0;
    if (x > highestPole)
        return almostOne;
    if (x < -1.0f)
        return lowestFixed;
    return static_cast<std::int32_t> (x * one);
}

std::int32_t LadderCore::saturate (std::int32_t u) noexcept
{
    const std::int64_t u1 = u;
    const auto u2 = (u1 * u1) >> 23;
    const auto u3 = (u1 * u2) >> 23;
    // The square term makes the curve uneven: -1.0 gives about -0.857, while an input just under
    // 1.0 gives almost 1.0. Near 0.94 the sum reaches about 1.006, so the clamp matters even for
    // inputs within the range.
    return clampFixed (((u1 * linearTerm) >> 23) + ((u2 * squareTerm) >> 23) + ((u3 * cubeTerm) >> 23));
}

float LadderCore::process (float input, const LadderCoefficients& c, std::int32_t type) noexcept
{
    // `toFixed` would turn an infinity into a full-scale value, so it is replaced by 0 first.
    const auto x = toFixed (std::isinf (input) ? 0.0f : input);

    // The feedback gain is K4 x 4; the product is truncated to 32 bits before the factor 4.
    const auto feedback = static_cast<std::int64_t> (static_cast<std::int32_t> ((static_cast<std::int64_t> (c.k4) * y4) >> 23)) * 4;
    // The feedback was taken from y4 before this sample's stages ran, so the loop has a delay of
    // one sample.
    const auto s = saturate (clampFixed (x - feedback));

    const std::int64_t g = c.g;
    // Each stage moves towards the output of the one before it by the fraction G. With G and s
    // both 0.5 and s1 at 0, s1 gains 2^22 x 2^22 = 2^44, whose top is 2^21, or 0.25. The order
    // matters: stages two to four read what their predecessor has just reached, not its value from
    // the last sample.
    s1 += g * static_cast<std::int32_t> (s - top (s1));
    s2 += g * static_cast<std::int32_t> (top (s1) - top (s2));
    s3 += g * static_cast<std::int32_t> (top (s2) - top (s3));
    s4 += g * static_cast<std::int32_t> (top (s3) - y4);
    y4 = top (s4);

    std::int32_t tap = y4;
    switch (type)
    {
        case 1: tap = top (s2); break;
        // The difference of two Q23 values can go beyond full scale, so this tap and the next may
        // leave -1..1.
        case 2: tap = top (s2) - y4; break;
        case 3: tap = s - y4; break;
        default: break;
    }

    return static_cast<float> (tap) * 1.1920929e-7f;
}

//==============================================================================
LadderFilterProcessor::LadderFilterProcessor (Loomwork::Graph* owner) : ModulatedCutoffFilter (owner) {}

std::string LadderFilterProcessor::displayName() const { return "Ladder Filter"; }
std::string LadderFilterProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy starts at its targets, without a glide.
std::shared_ptr<Loomwork::NodeProcessor> LadderFilterProcessor::clone() const
{
    // The settings go in before the node is initialised, because `createParameters` uses the
    // stored values as the parameters' initial values.
    auto copy = std::make_shared<LadderFilterProcessor> (ownerGraph);
    copy->filterType.set (filterType.get());
    copy->targetFrequencyHz.set (targetFrequencyHz.get());
    copy->modulationAmountHz.set (modulationAmountHz.get());
    copy->targetResonance.set (targetResonance.get());
    copy->currentFrequency = copy->targetFrequencyHz.get();
    copy->currentResonance = copy->targetResonance.get();
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    // The coefficients are not copied and still have G = 0, so the copy needs a design of its own.
    copy->designRequests.post();
    return copy;
}

void LadderFilterProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    declareModulationInput();
    addBuiltinOutputPin (PinKind::audio);
}

void LadderFilterProcessor::createParameters()
{
    typeParameter = addChoiceParameterWithOptions (
        "type", "type", { { 0, "Lowpass 24dB/Oct" }, { 1, "Lowpass 12dB/Oct" }, { 2, "Bandpass" }, { 3, "Highpass" } },
        filterType.get(), "FilterType");
    frequencyParameter = addFloatParameter ("freq", "freq", "Hz", lowestFrequencyHz, highestFrequencyHz, targetFrequencyHz.get());
    modulationAmountParameter = addFloatParameter ("modamt", "modamt", "Hz", 0.0f, highestFrequencyHz, modulationAmountHz.get());
    resonanceParameter = addFloatParameter ("resonance", "res", "", lowestResonance, highestResonance, targetResonance.get());
}

// Returns true only for one of this node's four parameters, which tells the caller to request a
// design. Cutoff and resonance also request a glide, since only they have a current value that
// trails the target.
bool LadderFilterProcessor::storeSetting (Loomwork::Parameter* parameter) noexcept
{
    // Until `createParameters` has run the members are null as well, so a null argument would
    // match the first comparison and be dereferenced.
    if (parameter == nullptr)
        return false;

    if (parameter == typeParameter)
    {
        filterType.set (std::clamp (parameter->intValue.load(), 0, 3));
    }
    else if (parameter == frequencyParameter)
    {
        targetFrequencyHz.set (clampSetting (parameter->value, lowestFrequencyHz, highestFrequencyHz));
        glideRequests.post();
    }
    else if (parameter == modulationAmountParameter)
    {
        modulationAmountHz.set (clampSetting (parameter->value, 0.0f, highestFrequencyHz));
    }
    else if (parameter == resonanceParameter)
    {
        targetResonance.set (clampSetting (parameter->value, lowestResonance, highestResonance));
        glideRequests.post();
    }
    else
    {
        return false;
    }

    return true;
}

void LadderFilterProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (storeSetting (parameter))
        designRequests.post();
}

void LadderFilterProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    auto matched = false;

    // The call stands left of `||` so that later changes are still stored once one has matched.
    // The whole batch then posts a single design request.
    for (std::size_t i = 0; i < count; ++i)
        matched = storeSetting (changes[i].parameter) || matched;

    if (matched)
        designRequests.post();
}

// Silences the stages and ends any glide at its targets; the coefficients follow at the next
// design.
void LadderFilterProcessor::clearBuffers()
{
    ModulatedCutoffFilter::clearBuffers();
    (void) glideRequests.take();
    gliding = false;
    core.clear();
    // The current values jump to the targets, which leaves nothing to glide; that is why a waiting
    // glide request is dropped above.
    currentFrequency = targetFrequencyHz.get();
    currentResonance = targetResonance.get();
    modulationValue = 0.0f;
}

// Redesigns (forced); the stages keep their state.
void LadderFilterProcessor::resetState()
{
    updateCoefficients (true);
}

// Two tests can save the design. The first compares the modulated cutoff, resonance and graph rate
// within tolerances and is skipped when forced; the second compares the exact values a design
// would use. The type is missing from the first test, so a change of type alone needs a forced
// call.
void LadderFilterProcessor::updateCoefficients (bool force) noexcept
{
    const auto cutoffHz = modulatedCutoffHz (currentFrequency, modulationAmountHz.get(), modulationValue,
                                             modulationCable.isConnected(), modulationAmountThresholdHz, lowestFrequencyHz,
                                             highestFrequencyHz);
    const auto resonance = currentResonance;
    const auto graphRateHz = graphSampleRateHz (ownerGraph);

    if (! force && std::abs (cutoffHz - cachedCutoffHz) <= cutoffCacheTolerance
        && std::abs (resonance - cachedResonance) <= resonanceCacheTolerance
        && std::abs (graphRateHz - cachedSampleRateHz) <= cutoffCacheTolerance)
        return;

    // The cache moves only when the first test is passed, so slow drifts add up against the last
    // accepted values instead of being lost step by step.
    cachedCutoffHz = cutoffHz;
    cachedResonance = resonance;
    cachedSampleRateHz = graphRateHz;

    const auto rateHz = usableFilterSampleRate (graphRateHz);
    const auto designCutoffHz = std::clamp (cutoffHz, lowestFrequencyHz, highestFrequencyHz);
    const auto designResonance = std::clamp (resonance, lowestResonance, highestResonance);
    const auto type = filterType.get();

    if (type == appliedType && designCutoffHz == appliedCutoffHz && designResonance == appliedResonance
        && rateHz == appliedSampleRateHz)
        return;

    appliedType = type;
    appliedCutoffHz = designCutoffHz;
    appliedResonance = designResonance;
    appliedSampleRateHz = rateHz;
    applied = designLadder (designCutoffHz, designResonance, rateHz);
}

// Takes one step of 0.5 % of the remaining distance. From 1000 towards 2000 Hz the cutoff goes to
// 1005, then 1009.975. The glide stops only when cutoff and resonance are both close, and then
// both land exactly on their targets.
void LadderFilterProcessor::glide() noexcept
{
    const auto frequencyTarget = targetFrequencyHz.get();
    const auto resonanceTarget = targetResonance.get();
    currentFrequency += (frequencyTarget - currentFrequency) * glideRate;
    currentResonance += (resonanceTarget - currentResonance) * glideRate;

    if (std::abs (currentFrequency - frequencyTarget) < glideEndFrequencyHz
        && std::abs (currentResonance - resonanceTarget) < glideEndResonance)
    {
        gliding = false;
        currentFrequency = frequencyTarget;
        currentResonance = resonanceTarget;
    }

    updateCoefficients (true);
}

void LadderFilterProcessor::processSample() noexcept
{
    // The glide request is taken before the design, and the glide step comes after it, so the
    // first sample following a new target is already computed with moved values.
    if (glideRequests.take())
        gliding = true;

    designIfRequested();

    if (gliding)
        glide();

    writeOutputSlot (audio, 0, core.process (readInputSlot (audio, 0), applied, appliedType));
}

void LadderFilterProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Returning here leaves the requests waiting for a later call.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    // Requests are looked at once per span, so one posted midway waits for the next call. A glide
    // already running reads its targets at each step and follows a new one within the span.
    if (glideRequests.take())
        gliding = true;

    designIfRequested();

    for (std::uint32_t s = 0; s < span.samples; ++s)
    {
        if (gliding)
            glide();

        span.outputs[0][s] = core.process (span.inputs[0][s], applied, appliedType);
    }
}

} // namespace Quorvane::Nimbrel::Processors
