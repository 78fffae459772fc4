/*
 * Moves a master phase one control tick at a time and keeps the mode, slew and offset settings
 * that go with it. `advance` adds the tick's step and, after a trigger edge, a share of the way
 * back to the cycle start, then wraps the sum. The slew state carries that correction from tick to
 * tick until its count runs out. The settings take their values from parameter changes and hand
 * them to new parameters as defaults.
 */
#include "processors/modulation/MasterPhase.h"

#include "processors/modulation/LfoWave.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Ticks over which a slew of `slewPercent` of one period runs at `rateHz`, at least 1. Held
    // within 32 bits: a very slow rate with a long slew would otherwise overflow the count.
    std::int32_t slewTickCount (float ticksPerSecond, float slewPercent, float rateHz) noexcept
    {
        // At 1000 ticks per second, a 50 % slew at 2 Hz takes 1000 x 50 x 0.01 / 2 = 250 ticks.
        // The caller rules out a rate of 0, which would divide by zero.
        const double ticks = std::ceil (static_cast<double> (ticksPerSecond) * slewPercent * 0.01 / rateHz);
        constexpr double most = std::numeric_limits<std::int32_t>::max();
        return ticks >= 1.0 ? static_cast<std::int32_t> (std::min (ticks, most)) : 1;
    }
}

void MasterPhase::advance (float rateHz, float ticksPerSecond, bool hasTrigger, float trigger, float slewPercent) noexcept
{
    float base = phase.get();
    float correction = 0.0f;
    // A trigger that stays high gives one edge only: it must be seen at or below 0.5 before it can
    // fire again.
    const bool risingEdge = hasTrigger && lastTrigger.get() <= triggerThreshold && trigger > triggerThreshold;

    if (risingEdge)
    {
        lastTrigger.set (trigger);

        // Back to the cycle start the shorter way: back by at most half a cycle, else forward.
        correction = -(base - std::floor (base));
        // From phase 0.3 the correction stays -0.3; from 0.8 it turns from -0.8 into +0.2.
        if (correction < -0.5f)
            correction += 1.0f;

        if (slewPercent <= 0.0f || rateHz <= 0.0f)
        {
            stopSlew();
            base = 0.0f;
            correction = 0.0f;
        }
        else
        {
            const auto ticks = slewTickCount (ticksPerSecond, slewPercent, rateHz);
            correction /= static_cast<float> (ticks);
            slewStep.set (correction);
            // The first share is added at the end of this call, so one tick fewer remains. The
            // normal step runs on during the glide, which therefore ends where a phase restarted
            // at the edge would be by then.
            slewTicksLeft.set (ticks - 1);
        }
    }
    else
    {
        lastTrigger.set (hasTrigger ? trigger : 0.0f);

        if (slewTicksLeft.get() >= 1)
        {
            correction = slewStep.get();
            slewTicksLeft.set (slewTicksLeft.get() - 1);
        }
    }

    phase.set (wrapPhase (base + stepPerTick (rateHz, ticksPerSecond) + correction));
}

float MasterPhase::stepPerTick (float rateHz, float ticksPerSecond) noexcept
{
    const auto rateBits = std::bit_cast<std::uint32_t> (rateHz);
    const auto tickRateBits = std::bit_cast<std::uint32_t> (ticksPerSecond);

    if (! hasStep || rateBits != stepRateBits || tickRateBits != stepTickRateBits)
    {
        step = rateHz / ticksPerSecond;
        stepRateBits = rateBits;
        stepTickRateBits = tickRateBits;
        hasStep = true;
    }

    return step;
}

void MasterPhase::stopSlew() noexcept
{
    slewTicksLeft.set (0);
    slewStep.set (0.0f);
}

// The cached step may stay, as it depends on the two rates and not on the running phase.
void MasterPhase::clear() noexcept
{
    phase.set (0.0f);
    lastTrigger.set (0.0f);
    stopSlew();
}

void MasterPhase::copyFrom (const MasterPhase& source) noexcept
{
    phase.set (source.phase.get());
    lastTrigger.set (source.lastTrigger.get());
    slewTicksLeft.set (source.slewTicksLeft.get());
    slewStep.set (source.slewStep.get());
}

//==============================================================================
void MasterSettings::declareParameters (Loomwork::NodeProcessor& module, const std::string& modeTypeName)
{
    triggerSlewParameter = module.addFloatParameter ("trigslew", "Trig Slew", "%", true, 0.0f, maximumSlewPercent,
                                                     triggerSlewPercent.get());
    modeParameter = module.addChoiceParameter ("mode", "Mode", { { 0, "Master" }, { 1, "Slave" } }, slave.get() ? 1 : 0,
                                               modeTypeName, false);
    phaseParameter = module.addFloatParameter ("phase", "Phase", "deg", true, -maximumOffsetDegrees, maximumOffsetDegrees,
                                               phaseOffsetDegrees.get());
}

bool MasterSettings::apply (const Loomwork::Parameter* parameter) noexcept
{
    // Before the parameters are declared the three pointers are null, so a null argument would
    // match the first of them and be dereferenced.
    if (parameter == nullptr)
        return false;

    if (parameter == triggerSlewParameter)
        triggerSlewPercent.set (std::clamp (parameter->value.load(), 0.0f, maximumSlewPercent));
    else if (parameter == modeParameter)
        slave.set (parameter->intValue == 1);
    else if (parameter == phaseParameter)
        phaseOffsetDegrees.set (std::clamp (parameter->value.load(), -maximumOffsetDegrees, maximumOffsetDegrees));
    else
        return false;

    return true;
}

void MasterSettings::copyFrom (const MasterSettings& source) noexcept
{
    slave.set (source.slave.get());
    phaseOffsetDegrees.set (source.phaseOffsetDegrees.get());
    triggerSlewPercent.set (source.triggerSlewPercent.get());
}

} // namespace Quorvane::Nimbrel::Processors
