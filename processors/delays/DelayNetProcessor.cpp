/*
 * Mixes the signals returning from up to 24 delay paths and sends the result, with the source
 * added, back out once a sample. The handlers and refreshDerivedValues turn the two parameters
 * into gains, and prepare takes the path count from the connected layout; processSample reads
 * these from relaxed atomics. The source gain depends on both mode and path count, so it is
 * recomputed when either is set. The loop itself is closed outside, between an output and its
 * feedback input.
 */
#include "processors/delays/DelayNetProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;
using Loomwork::PinSide;

namespace
{
    const std::string delayNetPathsGroupName = "paths";

    [[nodiscard]] Loomwork::VariableGroupTemplate delayNetPathPin (const std::string& key, const std::string& label,
                                                                   std::int32_t direction, Loomwork::Uuid groupId)
    {
        Loomwork::VariableGroupTemplate pin;
        pin.key = key;
        pin.labelPrefix = label;
        pin.direction = direction;
        pin.kind = PinKind::audio;
        pin.groupId = groupId;
        return pin;
    }
} // namespace

DelayNetProcessor::DelayNetProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string DelayNetProcessor::displayName() const { return "DelayNet"; }
std::string DelayNetProcessor::typeName() const { return std::string (registeredTypeName); }

// The copy takes the path count first, then every setting.
std::shared_ptr<Loomwork::NodeProcessor> DelayNetProcessor::clone() const
{
    auto copy = std::make_shared<DelayNetProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->resizePinGroup (delayNetPathsGroupName, variableGroupCount (delayNetPathsGroupName));

    for (const auto* key : { "feedback", "mode" })
        (void) copyParameterValue (*this, key, *copy);

    copy->refreshDerivedValues();
    finishClone (*this, *copy);
    return copy;
}

// Every pin is declared by `declarePinsAndParameters`.
void DelayNetProcessor::createPins() {}
void DelayNetProcessor::createParameters() {}

void DelayNetProcessor::declarePinsAndParameters()
{
    // processSample takes audio input 0 as the source and input i + 1 as the return of path i, so
    // the source pin has to come before the feedback pins.
    const auto sourceGroup = addPinGroup (PinSide::input, "source", "Source", false, PinKind::audio, true, 1, 1);
    const auto controlsGroup = addPinGroup (PinSide::input, "controls", "Controls", false, PinKind::parameter, true, 1, 1);
    const auto feedbackGroup = addPinGroup (PinSide::input, "fb", "Feedback", true, PinKind::audio, true, minimumPaths, maximumPaths);
    const auto outputGroup = addPinGroup (PinSide::output, "out", "Out", true, PinKind::audio, true, minimumPaths, maximumPaths);

    addInputPin (PinKind::audio, sourceGroup);

    Loomwork::ParameterDescriptor feedback;
    feedback.key = "feedback";
    feedback.displayName = "feedback";
    feedback.floatMinimum = -1.0f;
    feedback.floatMaximum = 1.0f;
    feedback.floatDefault = feedbackSetting.get();
    feedback.createPin = true;
    feedbackParameter = addGroupedParameter (std::move (feedback), controlsGroup);

    modeParameter = addChoiceParameter ("mode", "mode", { { diffusion, "Diffusion" }, { classic, "Classic" } }, mode.get(),
                                        "DelayNetMode", false);

    Loomwork::VariableGroupDescriptor paths;
    paths.name = delayNetPathsGroupName;
    paths.displayName = "Paths";
    paths.instancePrefix = "path";
    paths.minimum = minimumPaths;
    paths.maximum = maximumPaths;
    paths.defaultCount = minimumPaths;
    paths.step = 1;
    paths.userResizable = true;
    // Both templates belong to one group, so adding a path adds its feedback input and its output
    // together.
    paths.templates.push_back (delayNetPathPin ("feedback", "fb", 0, feedbackGroup));
    paths.templates.push_back (delayNetPathPin ("out", "out", 1, outputGroup));
    addVariableGroup (std::move (paths));
}

// In diffusion the N outputs at 1/sqrt(N) carry the source's energy once between them: 4 paths get
// 0.5 each, and 4 x 0.25 = 1. Classic gives each path the full source. Zero paths return early to
// avoid dividing by zero.
float DelayNetProcessor::sourceGainFor (std::int32_t netMode, std::uint32_t paths) noexcept
{
    if (paths == 0)
        return 0.0f;

    return netMode == diffusion ? 1.0f / std::sqrt (static_cast<float> (paths)) : 1.0f;
}

// A setting of 1 is stored as 1 but loops at 0.999. NaN is turned into 0 first, because clamp
// would let it through.
void DelayNetProcessor::applyFeedback (float requested) noexcept
{
    const auto setting = std::clamp (finiteOrZero (requested), -1.0f, 1.0f);
    feedbackSetting.set (setting);
    feedbackGain.set (std::clamp (setting, -loopGainCap, loopGainCap));
}

void DelayNetProcessor::applyMode (std::int32_t requested) noexcept
{
    mode.set (std::clamp<std::int32_t> (requested, diffusion, classic));
    sourceGain.set (sourceGainFor (mode.get(), pathCount.get()));
}

void DelayNetProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // Before the parameters are declared the members are null too, so a null argument would match
    // feedbackParameter and be dereferenced.
    if (parameter == nullptr)
        return;

    if (parameter == feedbackParameter)
    {
        applyFeedback (parameter->value);
        sourceGain.set (sourceGainFor (mode.get(), pathCount.get()));
    }
    else if (parameter == modeParameter)
    {
        applyMode (parameter->intValue);
        applyFeedback (feedbackSetting.get());
    }
}

void DelayNetProcessor::refreshDerivedValues()
{
    if (feedbackParameter != nullptr)
        applyFeedback (feedbackParameter->value);
    if (modeParameter != nullptr)
        applyMode (modeParameter->intValue);
}

// The path count is the smaller of the feedback inputs and the outputs of the compiled layout.
void DelayNetProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);

    const auto inputs = audio.inputs.size();
    // One input is the source, so 5 inputs and 3 outputs give min(4, 3) = 3 paths. Zero inputs are
    // handled apart because the unsigned 0 - 1 would wrap to a huge number.
    const auto paths = inputs == 0 ? std::size_t { 0 } : std::min (inputs - 1, audio.outputs.size());
    pathCount.set (static_cast<std::uint32_t> (std::min<std::size_t> (paths, maximumPaths)));
    sourceGain.set (sourceGainFor (mode.get(), pathCount.get()));
    applyFeedback (feedbackSetting.get());
}

void DelayNetProcessor::mixPaths (float* values, std::uint32_t count, std::int32_t netMode) noexcept
{
    if (count < 2)
        return;

    // For 1, 2, 3, 4 the first pass gives 3, -1, 7, -1, the second 10, -2, -4, 0, and scaling by
    // 1/2 gives 5, -1, -2, 0; the sum of squares stays 30.
    if (netMode == diffusion && std::has_single_bit (count))
    {
        // Fast Walsh-Hadamard transform in natural order, then normalised.
        for (std::uint32_t h = 1; h < count; h *= 2)
            for (std::uint32_t block = 0; block < count; block += 2 * h)
                for (auto j = block; j < block + h; ++j)
                {
                    const auto a = values[j];
                    const auto b = values[j + h];
                    values[j] = a + b;
                    values[j + h] = a - b;
                }

        // Each pass doubles the energy, so after log2(N) passes it is N times too large and the
        // values need 1/sqrt(N).
        const auto norm = 1.0f / std::sqrt (static_cast<float> (count));
        for (std::uint32_t i = 0; i < count; ++i)
            values[i] *= norm;
        return;
    }

    // Householder reflection: 2/N x the sum, minus each value.
    auto sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i)
        sum += values[i];

    // This is twice the average: 1, 2, 3 give 4 and become 3, 2, 1, with the sum of squares still
    // 14. Two values simply swap places.
    const auto mean = (2.0f / static_cast<float> (count)) * sum;
    for (std::uint32_t i = 0; i < count; ++i)
        values[i] = mean - values[i];
}

void DelayNetProcessor::processSample() noexcept
{
    // Cleared first, so that the early return below, and outputs beyond the path count, give
    // silence.
    auto& outputs = audio.outputs;
    std::fill (outputs.begin(), outputs.end(), 0.0f);

    const auto paths = std::min<std::uint32_t> (pathCount.get(), static_cast<std::uint32_t> (maximumPaths));
    if (paths == 0 || audio.inputs.size() < paths + 1 || outputs.size() < paths)
        return;

    const auto source = finiteOrZero (audio.inputs[0]);
    std::array<float, maximumPaths> values {};

    // A non-finite return counts as 0, so it cannot circulate.
    for (std::uint32_t i = 0; i < paths; ++i)
        values[i] = finiteOrZero (audio.inputs[i + 1]);

    mixPaths (values.data(), paths, mode.get());

    const auto loop = feedbackGain.get();
    const auto fed = sourceGain.get() * source;

    // The source is added after the loop gain, so it still goes out at a feedback of 0. In classic
    // mode with returns 0.2 and 0.4, feedback 0.5 and source 1, the mix is 0.4 and 0.2 and the
    // outputs are 1.2 and 1.1.
    for (std::uint32_t i = 0; i < paths; ++i)
        outputs[i] = loop * values[i] + fed;
}

} // namespace Quorvane::Nimbrel::Processors
