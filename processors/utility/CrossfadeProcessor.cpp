#include "processors/utility/CrossfadeProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

CrossfadeProcessor::CrossfadeProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string CrossfadeProcessor::displayName() const { return "Crossfade"; }
std::string CrossfadeProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t CrossfadeProcessor::nodeFlags() const { return Loomwork::NodeFlags::rateAdaptive; }

// Nothing of the source's signal state carries over.
std::shared_ptr<Loomwork::NodeProcessor> CrossfadeProcessor::clone() const
{
    auto copy = std::make_shared<CrossfadeProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void CrossfadeProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::audio);
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::audio), PinKind::modulation, "cross", "Crossfade");
    addBuiltinOutputPin (PinKind::audio);
}

void CrossfadeProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);

    if (ownerGraph == nullptr)
        return;

    sampleRate = ownerGraph->sampleRate.load();
    updateSmoothing();
}

void CrossfadeProcessor::prepareStepLength (std::uint32_t samples)
{
    samplesPerStep = std::max (samples, 1u);
    updateSmoothing();
}

// The time constant stays 10 ms whatever the step length: a step of n samples covers what n
// per-sample steps would.
void CrossfadeProcessor::updateSmoothing() noexcept
{
    if (sampleRate > 0.0f)
        smoothing = 1.0f - std::exp (-static_cast<float> (samplesPerStep) / (sampleRate * smoothingTimeSeconds));
}

// After a reset the position jumps to the last control value, with no glide.
void CrossfadeProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    position = target;
}

void CrossfadeProcessor::beginAudioInputCycle() noexcept
{
    NodeProcessor::beginAudioInputCycle();
    beginModulationInputCycle();
}

void CrossfadeProcessor::updateControlInputs() noexcept
{
    readCrossInput();
}

// A NaN control would stick in the smoother for good: it counts as 0.
void CrossfadeProcessor::readCrossInput() noexcept
{
    const auto cross = readInputSlot (modulation, 0);
    target = std::isnan (cross) ? 0.0f : std::clamp (cross, -1.0f, 1.0f);
}

void CrossfadeProcessor::processSample() noexcept
{
    readCrossInput();
    position += (target - position) * smoothing;

    const auto output = (1.0f - std::abs (position)) * readInputSlot (audio, 0) + position * readInputSlot (audio, 1);
    writeOutputSlot (audio, 0, output);
}

} // namespace Quorvane::Nimbrel::Processors
