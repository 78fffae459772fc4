/*
 * Each control tick either advances this LFO's own phase or adopts one arriving on the modulation
 * input, then writes the wave at the shifted phase and the raw phase itself. Wave settings belong
 * to the base class and the master/slave ones to `settings`, so parameter creation, parameter
 * changes and cloning all have to deal with both.
 */
#include "processors/modulation/SynchronizedLfoProcessor.h"

#include "engine/NodeNames.h"
#include "processors/modulation/LfoWave.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
}

SynchronizedLfoProcessor::SynchronizedLfoProcessor (Loomwork::Graph* owner) : LfoProcessorBase (owner) {}

std::string SynchronizedLfoProcessor::displayName() const { return "SLFO"; }
std::string SynchronizedLfoProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> SynchronizedLfoProcessor::clone() const
{
    auto copy = std::make_shared<SynchronizedLfoProcessor> (ownerGraph);
    copy->copyWaveSettingsFrom (*this);
    copy->settings.copyFrom (settings);
    copy->master.copyFrom (master);
    Loomwork::initialiseNewNode (*copy);
    finishClone (*this, *copy);
    return copy;
}

void SynchronizedLfoProcessor::createPins()
{
    // The base pins come first: "trig" and "sync" are addressed as slot 1 of the modulation inputs
    // and outputs, so adding them earlier would shift the slots.
    LfoProcessorBase::createPins();
    addPin (Loomwork::PinDirection::input, builtinInputPinGroup (PinKind::modulation), PinKind::modulation, "trig", "Trig");
    addPin (Loomwork::PinDirection::output, builtinOutputPinGroup (PinKind::modulation), PinKind::modulation, "sync", "Sync");
}

void SynchronizedLfoProcessor::createParameters()
{
    LfoProcessorBase::createParameters();
    settings.declareParameters (*this, "SynchronizedLfoMode");
}

void SynchronizedLfoProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    // The base gets the first look; only a parameter it does not accept is passed on to the
    // master/slave settings.
    if (! applyWaveParameter (parameter))
        settings.apply (parameter);
}

void SynchronizedLfoProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    master.clear();
}

void SynchronizedLfoProcessor::updateControlInputs() noexcept
{
    const bool hasSync = modulation.outputs.size() > syncSlot;
    const auto ticksPerSecond = controlTickRate();

    // Without a tick rate the outputs are zeroed rather than left at their last values. The phase
    // is not touched, so the wave later resumes from it.
    if (! ticksPerSecond.has_value())
    {
        writeOutputSlot (modulation, outOutputSlot, 0.0f);
        if (hasSync)
            writeOutputSlot (modulation, syncSlot, 0.0f);
        return;
    }

    const float modInput = readInputSlot (modulation, modInputSlot);
    const bool hasTrigger = modulation.inputs.size() > triggerSlot;
    const float trigger = hasTrigger ? readInputSlot (modulation, triggerSlot) : 0.0f;

    if (settings.slave.get())
    {
        // A master's "sync" drives the phase; a bad value keeps the phase where it was.
        if (std::isfinite (modInput))
            master.phase.set (wrapPhase (modInput));
        // Keeps the trigger level current while slaved, as 1 or 0, with a non-finite input
        // counting as low.
        master.lastTrigger.set (std::isfinite (trigger) && trigger > MasterPhase::triggerThreshold ? 1.0f : 0.0f);
        // A glide begun as master must not go on once the phase comes from outside.
        master.stopSlew();
    }
    else
    {
        master.advance (modulatedRateHz (modInput), *ticksPerSecond, hasTrigger, trigger, settings.triggerSlewPercent.get());
    }

    const float phase = master.phase.get();
    // The sum can pass a full cycle, hence the wrap: an offset of 90 degrees is 0.25 of a cycle,
    // and with a phase of 0.875 the 1.125 becomes 0.125.
    writeOutputSlot (modulation, outOutputSlot, waveAt (wrapPhase (settings.phaseOffsetDegrees.get() / degreesPerCycle + phase)));
    // The phase goes out without the offset, so each follower applies only its own shift. A slave
    // passes on the phase it follows, which lets slaves be chained.
    if (hasSync)
        writeOutputSlot (modulation, syncSlot, phase);
}

} // namespace Quorvane::Nimbrel::Processors
