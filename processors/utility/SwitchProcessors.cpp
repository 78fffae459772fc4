/*
 * Switches audio between pins with a linear crossfade, once for choosing among inputs and once for
 * choosing among outputs. A change of "select" or of the pin count ends in `postSelection`, which
 * stores the wanted index in an atomic. The processing methods pick that index up through
 * `followRequestedSelection`, and `requestSwitchTarget` turns it into a fade. While a fade runs,
 * each sample takes one weight from `takeFadeStep`, which also moves the fade on and ends it. The
 * base class holds the selection and the fade state; the two processors add the mixing.
 */
#include "processors/utility/SwitchProcessors.h"

#include "engine/NodeNames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::Parameter;
using Loomwork::PinKind;
using Loomwork::PinSide;

namespace
{
    const std::string switchInputsGroupName = "inputs";
    const std::string outputsGroupName = "outputs";

    // The selection a "select" value names, truncated toward zero; a value outside the 32-bit
    // range (or NaN) gives the most negative integer, which names no pin.
    std::int64_t selectionFromValue (float value) noexcept
    {
        // Widened to double because the lower bound below has no exact float form: as a float,
        // -2147483649 would round to -2147483648.
        const auto wide = static_cast<double> (value);

        // Written as a negated range test so that NaN, which fails both comparisons, is caught as
        // well. Without it the cast below would be undefined for such values.
        if (! (wide > -2147483649.0 && wide < 2147483648.0))
            return std::numeric_limits<std::int32_t>::min();

        return static_cast<std::int32_t> (wide);
    }

    Loomwork::ParameterDescriptor selectDescriptor (Loomwork::Uuid selectGroupId)
    {
        Loomwork::ParameterDescriptor descriptor;
        descriptor.key = "select";
        descriptor.displayName = "select";
        descriptor.type = Loomwork::ParameterType::integerValue;
        descriptor.floatMinimum = 0.0f;
        descriptor.floatMaximum = 2.0f;
        descriptor.floatDefault = 0.0f;
        descriptor.intMinimum = 0;
        descriptor.intMaximum = 2;   // re-ranged to the pin count as soon as the pins exist
        descriptor.intDefault = 0;
        descriptor.createPin = true;
        descriptor.pinGroupId = selectGroupId;
        return descriptor;
    }
} // namespace

//==============================================================================
AudioSwitchBase::AudioSwitchBase (Loomwork::Graph* owner, VariableSide variableSide)
    : NodeProcessor (owner), side (variableSide)
{
}

std::uint64_t AudioSwitchBase::fadeSamplesFor (float sampleRateHz) noexcept
{
    // At 48000 Hz this gives 960 samples.
    const float samples = fadeTimeSeconds * sampleRateHz;

    // The negated comparison also catches NaN, negative rates and products below one sample: 40 Hz
    // gives 0.8 and so 0. Infinity passes that test and needs its own, because converting it to an
    // integer is undefined.
    if (! (samples >= 1.0f) || ! std::isfinite (samples))
        return 0;

    return static_cast<std::uint64_t> (samples);
}

const std::string& AudioSwitchBase::variableGroupName() const noexcept
{
    return side == VariableSide::inputs ? switchInputsGroupName : outputsGroupName;
}

// Every pin is declared by `declarePinsAndParameters`.
void AudioSwitchBase::createPins() {}

void AudioSwitchBase::declarePinsAndParameters()
{
    const bool manyInputs = side == VariableSide::inputs;

    // The groups come first because the pins, the parameter and the variable group below refer to
    // their ids.
    inputsGroup = addPinGroup (PinSide::input, switchInputsGroupName, "Inputs", false, PinKind::audio, true,
                               manyInputs ? minimumPins : 1, manyInputs ? maximumPins : 1);
    selectGroup = addPinGroup (PinSide::input, "select", "Select", false, PinKind::parameter, true, 0, -1);
    outputsGroup = addPinGroup (PinSide::output, outputsGroupName, "Outputs", false, PinKind::audio, true,
                                manyInputs ? 1 : minimumPins, manyInputs ? 1 : maximumPins);

    // Only the side with a single pin gets its pin here; the other side is described by the
    // variable group below.
    if (manyInputs)
        addOutputPin (PinKind::audio, outputsGroup);
    else
        addInputPin (PinKind::audio, inputsGroup);

    selectParameter = addParameter (selectDescriptor (selectGroup));

    Loomwork::VariableGroupTemplate pin;
    pin.isParameter = 0;
    pin.key = "audio";
    pin.labelPrefix = manyInputs ? "in" : "out";
    pin.direction = manyInputs ? 0 : 1;
    pin.kind = PinKind::audio;
    pin.groupId = manyInputs ? inputsGroup : outputsGroup;

    Loomwork::VariableGroupDescriptor group;
    group.name = variableGroupName();
    group.displayName = manyInputs ? "Inputs" : "Outputs";
    // Has to be copied before `pin` is moved into the templates, which may leave its strings
    // empty.
    group.instancePrefix = pin.labelPrefix;
    group.minimum = minimumPins;
    group.maximum = maximumPins;
    group.defaultCount = minimumPins;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (std::move (pin));

    addVariableGroup (std::move (group));
}

void AudioSwitchBase::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);

    // Without a graph the rate counts as 0, so `samplesPerFade` becomes 0 and
    // `requestSwitchTarget` falls back to a fade of one sample.
    samplesPerFade = fadeSamplesFor (ownerGraph != nullptr ? ownerGraph->sampleRate.load() : 0.0f);

    // A running fade keeps the length it started with: changing it midway would make the
    // weights jump, or divide by zero.
    if (fadeRemaining == 0)
        fadeLength = samplesPerFade;

    // The request is made even when the selection has not changed, unlike in
    // `followRequestedSelection`. An index that was refused because its pin did not exist yet gets
    // another chance here once the pin count has grown.
    appliedSelection = requestedIndex.load (std::memory_order_relaxed);
    requestSwitchTarget (appliedSelection);
}

// Restarts on the selected pin, with no fade.
void AudioSwitchBase::clearBuffers()
{
    NodeProcessor::clearBuffers();

    // Out-of-range selections are clamped here, whereas `requestSwitchTarget` ignores them. With 3
    // pins, a request for 7 starts on pin 2 and a negative one on pin 0; with no pins the result
    // is still 0.
    const auto count = static_cast<std::int64_t> (selectableCount.load (std::memory_order_relaxed));
    const auto last = std::max<std::int64_t> (0, count - 1);

    appliedSelection = requestedIndex.load (std::memory_order_relaxed);
    const auto selected = static_cast<std::uint64_t> (std::clamp<std::int64_t> (appliedSelection, 0, last));

    fadeRemaining = 0;
    activeIndex = targetIndex = selected;
}

// The host changed the sample rate: later fades follow it.
void AudioSwitchBase::resetState()
{
    if (ownerGraph != nullptr)
        samplesPerFade = fadeSamplesFor (ownerGraph->sampleRate.load());
}

void AudioSwitchBase::onParameterChanged (Parameter* parameter, std::int32_t)
{
    // The null test matters before the parameters are declared: `selectParameter` is null then,
    // and a null argument would otherwise match it and be dereferenced.
    if (parameter != nullptr && parameter == selectParameter)
        postSelection (*parameter);
}

void AudioSwitchBase::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != variableGroupName())
        return;

    const auto count = variableGroupCount (groupName);
    selectableCount.store (static_cast<std::uint64_t> (std::max (count, 0)), std::memory_order_relaxed);

    if (selectParameter != nullptr)
    {
        // Pins count from 0, so the range ends one below the count. If the pins shrink from 5 to 3
        // while "select" is 4, the range becomes 0 to 2 and the selection is clamped to 2. As
        // `setIntValue` dispatches nothing, `onParameterChanged` does not post the clamped value,
        // and it is posted by hand.
        const auto last = count - 1;
        selectParameter->intMaximum = last;
        selectParameter->maximum = static_cast<float> (last);
        selectParameter->setIntValue (selectParameter->intValue);   // clamps, dispatches nothing
        postSelection (*selectParameter);
    }

    // Called last, so the callback finds the new count and the new parameter range in place.
    if (pinsChangedCallback)
        pinsChangedCallback();
}

void AudioSwitchBase::postSelection (const Parameter& select) noexcept
{
    requestedIndex.store (selectionFromValue (select.value), std::memory_order_relaxed);
}

//==============================================================================
void AudioSwitchBase::followRequestedSelection() noexcept
{
    const auto requested = requestedIndex.load (std::memory_order_relaxed);

    if (requested == appliedSelection)
        return;

    // Recorded before the request is judged, so an index that `requestSwitchTarget` refuses is not
    // tried again on each sample.
    appliedSelection = requested;
    requestSwitchTarget (requested);
}

void AudioSwitchBase::requestSwitchTarget (std::int64_t requested) noexcept
{
    const auto count = selectableCount.load (std::memory_order_relaxed);

    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. A refused request leaves a running fade and the audible pin as they are.
    if (requested < 0 || static_cast<std::uint64_t> (requested) >= count)
        return;

    const auto pin = static_cast<std::uint64_t> (requested);

    if (pin == targetIndex)   // audible already, or being faded in
        return;

    if (fadeRemaining != 0 && pin == activeIndex)
    {
        turnFadeRound();
        return;
    }

    // A fade toward a third pin is cut short: its destination becomes the new source.
    if (fadeRemaining != 0)
        activeIndex = targetIndex;

    // At least one step, because `takeFadeStep` divides by `fadeLength` and counts `fadeRemaining`
    // down from it. A one-step fade gives one more sample of the old pin at weight 1, then the new
    // pin.
    fadeLength = std::max<std::uint64_t> (samplesPerFade, 1);
    targetIndex = pin;
    fadeRemaining = fadeLength;
}

// The pin being faded out was selected again: fade back to it from the present mix, taking as
// long as the fade had run. A fade that has not moved yet is simply dropped.
void AudioSwitchBase::turnFadeRound() noexcept
{
    // Swapping the roles and taking the complement keeps the mix continuous. With a length of 882
    // and 600 steps left, the pin fading in was due a weight of 1 - 600/882; after the turn it is
    // the outgoing pin with 282 steps left, and its next weight is 282/882, the same value.
    std::swap (activeIndex, targetIndex);
    fadeRemaining = fadeLength - fadeRemaining;

    if (fadeRemaining == 0)
        activeIndex = targetIndex;
}

float AudioSwitchBase::takeFadeStep() noexcept
{
    // Needs a running fade: with `fadeRemaining` at 0 the decrement below would wrap round. The
    // weight is taken before the step, so a fade of 960 samples runs 1, 959/960, down to 1/960.
    // The last step makes the target the active pin, so callers read both indices before calling
    // this.
    const auto outgoingWeight = static_cast<float> (fadeRemaining) / static_cast<float> (fadeLength);

    if (--fadeRemaining == 0)
        activeIndex = targetIndex;

    return outgoingWeight;
}

void AudioSwitchBase::copySwitchStateTo (AudioSwitchBase& copy) const
{
    // The pin count comes first because the range that "select" is clamped to follows from it.
    copy.resizePinGroup (variableGroupName(), variableGroupCount (variableGroupName()));

    if (selectParameter != nullptr && copy.selectParameter != nullptr)
    {
        copy.selectParameter->setIntValue (selectParameter->intValue);
        copy.postSelection (*copy.selectParameter);
    }

    // Copied explicitly because `clearBuffers` leaves it alone. That call has to come after
    // `postSelection`, since it reads the posted index to choose the pin it starts on.
    copy.samplesPerFade = samplesPerFade.load();
    copy.clearBuffers();
    copy.muted = muted;

    if (copy.ownerGraph != nullptr)
        copy.ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::nodeStateChanged });
}

//==============================================================================
InputSwitchProcessor::InputSwitchProcessor (Loomwork::Graph* owner) : AudioSwitchBase (owner, VariableSide::inputs) {}

std::string InputSwitchProcessor::displayName() const { return "InputSwitch"; }
std::string InputSwitchProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> InputSwitchProcessor::clone() const
{
    auto copy = std::make_shared<InputSwitchProcessor> (ownerGraph);
    // Has to precede the copying of state, which skips the selection as long as the copy has no
    // select parameter.
    Loomwork::initialiseNewNode (*copy);
    copySwitchStateTo (*copy);
    return copy;
}

// Indices beyond the inputs that exist (after the pin count shrank) read the last input.
void InputSwitchProcessor::processSample() noexcept
{
    followRequestedSelection();

    if (audio.outputs.empty())
        return;

    const auto& in = audio.inputs;

    if (in.empty())
    {
        audio.outputs[0] = 0.0f;
        return;
    }

    const auto last = static_cast<std::uint64_t> (in.size() - 1);
    const auto outgoing = in[std::min (activeIndex, last)];

    if (fadeRemaining == 0)
    {
        audio.outputs[0] = outgoing;
        return;
    }

    // Both pins are read before `takeFadeStep`, which may change `activeIndex` on the last step.
    const auto incoming = in[std::min (targetIndex, last)];
    const auto weight = takeFadeStep();
    audio.outputs[0] = (1.0f - weight) * incoming + weight * outgoing;
}

void InputSwitchProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    followRequestedSelection();

    if (span.outputCount == 0)
        return;

    auto* out = span.outputs[0];

    if (span.inputCount == 0)
    {
        std::fill_n (out, span.samples, 0.0f);
        return;
    }

    const auto last = static_cast<std::uint64_t> (span.inputCount - 1);
    for (std::uint32_t s = 0; s < span.samples; ++s)
    {
        // The indices and `fadeRemaining` are looked at afresh for each sample because a fade can
        // end inside the span. With 10 steps left in a span of 64, samples 0 to 9 are mixed and
        // sample 10 onwards comes straight from the new pin.
        const auto outgoing = span.inputs[std::min (activeIndex, last)][s];

        if (fadeRemaining == 0)
        {
            out[s] = outgoing;
            continue;
        }

        const auto incoming = span.inputs[std::min (targetIndex, last)][s];
        const auto weight = takeFadeStep();
        out[s] = (1.0f - weight) * incoming + weight * outgoing;
    }
}

//==============================================================================
OutputSwitchProcessor::OutputSwitchProcessor (Loomwork::Graph* owner) : AudioSwitchBase (owner, VariableSide::outputs) {}

std::string OutputSwitchProcessor::displayName() const { return "OutputSwitch"; }
std::string OutputSwitchProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> OutputSwitchProcessor::clone() const
{
    auto copy = std::make_shared<OutputSwitchProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copySwitchStateTo (*copy);
    return copy;
}

// Indices beyond the outputs that exist (after the pin count shrank) write the last output.
void OutputSwitchProcessor::processSample() noexcept
{
    followRequestedSelection();

    auto& out = audio.outputs;
    // Clears the outputs that are not selected, and gives the additions of a fade a zero to start
    // from.
    std::fill (out.begin(), out.end(), 0.0f);

    if (out.empty())
        return;

    const auto input = audio.inputs.empty() ? 0.0f : audio.inputs[0];
    const auto last = static_cast<std::uint64_t> (out.size() - 1);
    const auto outgoing = std::min (activeIndex, last);

    if (fadeRemaining == 0)
    {
        out[outgoing] = input;
        return;
    }

    const auto incoming = std::min (targetIndex, last);
    const auto weight = takeFadeStep();
    // Added rather than assigned because both indices can be clamped to the same output. With 3
    // outputs left, a fade from pin 4 to pin 2 writes output 2 twice, and the two parts add up to
    // the input; an assignment would lose the first part.
    out[outgoing] += input * weight;
    out[incoming] += (1.0f - weight) * input;
}

void OutputSwitchProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    followRequestedSelection();

    // Cleared over the whole span up front, as the loop below writes at most two outputs per
    // sample.
    for (std::uint32_t o = 0; o < span.outputCount; ++o)
        std::fill_n (span.outputs[o], span.samples, 0.0f);

    if (span.outputCount == 0)
        return;

    const auto last = static_cast<std::uint64_t> (span.outputCount - 1);
    for (std::uint32_t s = 0; s < span.samples; ++s)
    {
        // With no input connected a silent sample is routed instead, and a running fade still
        // moves on.
        const auto input = span.inputCount == 0 ? 0.0f : span.inputs[0][s];
        const auto outgoing = std::min (activeIndex, last);

        if (fadeRemaining == 0)
        {
            span.outputs[outgoing][s] = input;
            continue;
        }

        const auto incoming = std::min (targetIndex, last);
        const auto weight = takeFadeStep();
        span.outputs[outgoing][s] += input * weight;
        span.outputs[incoming][s] += (1.0f - weight) * input;
    }
}

} // namespace Quorvane::Nimbrel::Processors
