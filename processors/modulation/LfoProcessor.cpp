/*
 * Produces one wave value per updateControlInputs call. Each tick reads the inputs, either
 * advances the phase or places it on a trigger edge, stores it and writes the wave at that phase.
 * phase and lastTrigger carry over between ticks, and clearBuffers returns both to 0.
 */
#include "processors/modulation/LfoProcessor.h"

#include "engine/NodeNames.h"
#include "processors/modulation/LfoWave.h"
#include "processors/utility/ModuleSupport.h"

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float triggerThreshold = 0.5f;

    // "trigval" maps -1..1 onto half a cycle either way; outside that range (and for a value
    // that is not a number) the jump goes to half a cycle.
    float phaseForTriggerValue (float value) noexcept
    {
        // The negated test catches NaN, since both comparisons are then false.
        if (! (value >= -1.0f && value <= 1.0f))
            return 0.5f;

        // An input of 1 gives 0.5; -0.5 gives -0.25, which wraps to 0.75.
        return wrapPhase (value * 0.5f);
    }
}

LfoProcessor::LfoProcessor (Loomwork::Graph* owner) : LfoProcessorBase (owner) {}

std::string LfoProcessor::displayName() const { return "LFO"; }
std::string LfoProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> LfoProcessor::clone() const
{
    auto copy = std::make_shared<LfoProcessor> (ownerGraph);
    copy->copyWaveSettingsFrom (*this);
    copy->phase.set (phase.get());
    // With lastTrigger left at 0, a trigger input held at 1 would look like a new edge to the
    // copy.
    copy->lastTrigger.set (lastTrigger.get());
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void LfoProcessor::createPins()
{
    // The base must add "mod" first: triggerValueSlot and triggerSlot rely on "trigval" and "trig"
    // following it in this order.
    LfoProcessorBase::createPins();
    const auto group = builtinInputPinGroup (PinKind::modulation);
    addPin (Loomwork::PinDirection::input, group, PinKind::modulation, "trigval", "Trig Val");
    addPin (Loomwork::PinDirection::input, group, PinKind::modulation, "trig", "Trig");
}

void LfoProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    phase.set (0.0f);
    lastTrigger.set (0.0f);
}

void LfoProcessor::updateControlInputs() noexcept
{
    const auto ticksPerSecond = controlTickRate();

    if (! ticksPerSecond.has_value())
    {
        // The phase and last trigger stay untouched, so the wave resumes where it stopped.
        writeOutputSlot (modulation, outOutputSlot, 0.0f);
        return;
    }

    // The rate is never negative, so it only moves the phase forward: 2 Hz at 1000 ticks per
    // second adds 0.002 cycles.
    const float rateHz = modulatedRateHz (readInputSlot (modulation, modInputSlot));
    const float trigger = readInputSlot (modulation, triggerSlot);
    // Going from 0.5 to 0.6 is an edge; staying above the threshold, as from 0.6 to 0.9, is not.
    const bool risingEdge = lastTrigger.get() <= triggerThreshold && trigger > triggerThreshold;
    lastTrigger.set (trigger);

    // A trigger places the phase instead of moving it: this tick reports the placed phase.
    const float next = risingEdge ? phaseForTriggerValue (readInputSlot (modulation, triggerValueSlot))
                                  : wrapPhase (phase.get() + rateHz / *ticksPerSecond);
    phase.set (next);
    writeOutputSlot (modulation, outOutputSlot, waveAt (next));
}

} // namespace Quorvane::Nimbrel::Processors
