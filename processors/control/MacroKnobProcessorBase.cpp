/*
 * Turns a knob's parameter value into a control output, either at once or through a linear ramp.
 * Parameter changes update the atomic target; without smoothing they also publish it directly, and
 * with smoothing they request activation so that advance walks the published value towards the
 * target, tick by tick. Each advance picks one ramp step, carries it out and reports whether more
 * work remains. The restart flag tells the ramp to begin again from the published value after
 * something else has set it.
 */
#include "processors/control/MacroKnobProcessorBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float macroKnobFallbackRate = 44100.0f;
    constexpr float rateTolerance = 0.001f;
    constexpr std::int32_t longestRamp = std::numeric_limits<std::int32_t>::max() / 2;
    constexpr auto controlOrigin = static_cast<std::int32_t> (ParameterChangeOrigin::controlPropagation);

    // A smoothing time that is not finite becomes 0, which means no ramp.
    float clampSmoothing (float ms) noexcept
    {
        return std::isfinite (ms) ? std::clamp (ms, 0.0f, MacroKnobProcessorBase::smoothingLimitMs) : 0.0f;
    }

    // Control ticks of a full ramp; a rate a host got wrong cannot overflow it.
    std::int32_t rampLengthFor (float tickRate, float smoothingMs) noexcept
    {
        // Example: 48000 Hz with 64 samples per tick is 750 ticks a second, so 20 ms gives 15
        // ticks, while 1 ms gives 0.75, floored to 0, which means a jump. The comparison is made
        // in double because converting an out-of-range double to an integer is undefined.
        const auto ticks = std::floor (static_cast<double> (tickRate) * static_cast<double> (smoothingMs) * 0.001);
        return ticks >= static_cast<double> (longestRamp) ? longestRamp : static_cast<std::int32_t> (ticks);
    }
} // namespace

MacroKnobProcessorBase::MacroKnobProcessorBase (Loomwork::Graph* owner) : HostAutomationSourceProcessor (owner) {}

bool MacroKnobProcessorBase::differMeaningfully (float a, float b) noexcept
{
    // Equal infinities do not differ here, while a NaN differs from everything, itself included.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return ! (a == b);

    const auto distance = std::abs (a - b);
    // The tolerance grows with the larger magnitude: near 1000 the gap must exceed about 0.00012.
    // FLT_MIN covers values around zero, where the relative limit shrinks to nothing.
    return distance > FLT_MIN && distance > FLT_EPSILON * std::max (std::abs (a), std::abs (b));
}

std::uint32_t MacroKnobProcessorBase::nodeFlags() const
{
    return smoothing.load (std::memory_order_relaxed) > 0.0f ? Loomwork::NodeFlags::advancesControlOutputs : 0u;
}

void MacroKnobProcessorBase::createPins() { output.declare (*this); }

void MacroKnobProcessorBase::createParameters()
{
    // The order matters: settings are fixed before the base declares its parameters, and
    // finishDeclaration adjusts "value" before it is first read below.
    prepareDeclaration();
    HostAutomationSourceProcessor::createParameters();
    knobValue = getValueParameter();
    minimumParameter = findParameter ("min");
    maximumParameter = findParameter ("max");
    smoothingParameter = addFloatParameter ("smoothing", "Smoothing", "ms", 0.0f, smoothingLimitMs, clampSmoothing (smoothingDefault.load()));

    if (knobValue != nullptr)
        finishDeclaration (*knobValue);

    const auto value = currentKnobValue();
    // Target and published start out equal, so a new knob does not ramp up from 0.
    target.store (value);
    published.store (value);
    smoothing.store (smoothingParameter != nullptr ? smoothingParameter->value.load() : 0.0f);
    restartPending.store (true);
}

float MacroKnobProcessorBase::currentKnobValue() const noexcept
{
    if (knobValue == nullptr)
        return 0.0f;

    const auto value = knobValueToOutput (knobValue->value);
    return std::isfinite (value) ? value : 0.0f;
}

float MacroKnobProcessorBase::knobStep() const { return stepValue().value_or (0.0f); }

std::string MacroKnobProcessorBase::formatKnobValue (float value)
{
    if (! std::isfinite (value) || std::abs (value) < 1.0e-9f)
        return "0";

    char text[64] {};
    std::snprintf (text, sizeof (text), "%.6f", static_cast<double> (value));
    std::string result (text);

    // Examples: "0.500000" becomes "0.5" and "2.000000" becomes "2". A value of -0.0000001 prints
    // as "-0.000000", is trimmed to "-0" and returned as "0".
    if (result.find ('.') != std::string::npos)
    {
        while (! result.empty() && result.back() == '0')
            result.pop_back();
        if (! result.empty() && result.back() == '.')
            result.pop_back();
    }

    // A value that rounds away to nothing keeps no sign.
    return result.empty() || result == "-0" ? std::string ("0") : result;
}

//==============================================================================
void MacroKnobProcessorBase::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    // Snapping runs first so that the base class and the resync below both see the final value.
    if (parameter != nullptr && parameter == knobValue)
        snapKnobValue (*parameter);

    HostAutomationSourceProcessor::onParameterChanged (parameter, origin);

    if (parameter == nullptr)
        return;

    // A change of "min" or "max" also resyncs, because a derived class may map "value" through its
    // range.
    if (parameter == smoothingParameter)
        applySmoothing (parameter->value, origin);
    else if (parameter == knobValue || parameter == minimumParameter || parameter == maximumParameter)
        resync (true);
}

void MacroKnobProcessorBase::applySmoothing (float value, std::int32_t origin)
{
    const auto ms = clampSmoothing (value);
    const bool wasSmoothing = smoothing.load() > 0.0f;
    smoothingDefault.store (ms);
    smoothing.store (ms);

    // With smoothing on, the next advance notices the new time and restarts the ramp. With it off,
    // a ramp under way is cut short and the target is sent at once.
    if (ms > 0.0f)
        requestActivation();
    else
        resync (true);

    // The runtime lists the knob for advancing only while it smooths: rebuild it.
    if (origin != Loomwork::ChangeOrigin::savedValues && (ms > 0.0f) != wasSmoothing && ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged ({ Loomwork::GraphEventKind::pinsChanged });
}

void MacroKnobProcessorBase::onLinkedParameterChanged (Uuid outputPinId, float value)
{
    if (! output.isPin (outputPinId) || knobValue == nullptr)
        return;

    // The output value is mapped back to knob units first. When setFloatValue returns false
    // nothing more happens, which keeps an unchanged value from being sent out again.
    if (knobValue->setFloatValue (knobValueFromOutput (value)))
        onParameterChanged (knobValue, controlOrigin);
}

void MacroKnobProcessorBase::onConnected (std::shared_ptr<Node>, Uuid) { reset(); }
void MacroKnobProcessorBase::onDisconnected (std::shared_ptr<Node>, Uuid) {}
void MacroKnobProcessorBase::refreshDerivedValues() { reset(); }

//==============================================================================
void MacroKnobProcessorBase::publish (float value) noexcept
{
    const auto sent = std::isfinite (value) ? value : 0.0f;
    // Stored before the delivery, so a reader of published during output.publish already gets the
    // value being sent.
    published.store (sent);
    output.publish (controlOrigin, sent);
}

void MacroKnobProcessorBase::requestActivation() const noexcept { activation.read().requestAdvance(); }

void MacroKnobProcessorBase::resync (bool publishNow) noexcept
{
    const auto value = currentKnobValue();
    // The target is stored before activation is requested, so the advance that follows finds it.
    // While smoothing, published is left alone, as it is the point the ramp starts from.
    target.store (value);
    const bool smoothed = smoothing.load() > 0.0f;

    if (smoothed)
        requestActivation();

    if (publishNow && ! smoothed)
    {
        published.store (value);
        // The value jumps without the ramp's knowledge; the flag makes the next advance take its
        // start from published again.
        restartPending.store (true);
        publish (value);
    }
}

void MacroKnobProcessorBase::reset() noexcept
{
    // Unlike resync, this skips the ramp even while smoothing: a newly connected cable gets the
    // knob's full value at once.
    const auto value = currentKnobValue();
    target.store (value);
    published.store (value);
    restartPending.store (true);
    requestActivation();
    publish (value);
}

//==============================================================================
bool MacroKnobProcessorBase::advancesOnRequest() const { return true; }

std::optional<float> MacroKnobProcessorBase::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    // During a ramp this is the intermediate value last sent, not the target.
    return published.load();
}

void MacroKnobProcessorBase::bindActivation (ControlActivationBinding binding)
{
    activation.write (binding);

    // A ramp in progress carries on in the new runtime; its first advance ends it at once when
    // nothing is left to do.
    if (smoothing.load() > 0.0f)
        binding.requestAdvance();
}

void MacroKnobProcessorBase::clearActivation() { activation.write ({}); }

void MacroKnobProcessorBase::unbindRuntime (const void* runtime)
{
    SingleOutputControlSource::unbindRuntime (runtime);
    // Only a binding to the given runtime is emptied, so one already made to a newer runtime stays
    // in place.
    activation.replaceIfBoundTo (runtime, {});
}

//==============================================================================
bool MacroKnobProcessorBase::advance (std::uint32_t elapsedSamples, float sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0f)
        sampleRate = macroKnobFallbackRate;

    // At least one sample is assumed, which avoids a division by zero.
    const auto tickRate = sampleRate / static_cast<float> (std::max<std::uint32_t> (elapsedSamples, 1));
    const auto smoothingNow = clampSmoothing (smoothing.load());
    // The exchange takes the request and clears it in one step, before the target is read; a
    // request raised later is kept for the next advance.
    const bool restartRequested = restartPending.exchange (false);
    const auto targetNow = target.load();

    auto next = chooseRampStep (targetNow, smoothingNow, tickRate, restartRequested);

    switch (next)
    {
        case RampStep::noSmoothing: return finishWithoutSmoothing (targetNow, smoothingNow, tickRate);
        case RampStep::restart:     restartRamp (targetNow, smoothingNow, tickRate, next); break;
        case RampStep::retarget:    retargetRamp (targetNow, next); break;
        case RampStep::move:
            if (ramp.stepsLeft > 0)
            {
                // The count drops before the move because moveRamp lands on the end value when no
                // steps are left.
                --ramp.stepsLeft;
                moveRamp();
            }
            else
            {
                next = RampStep::settle;
            }
            break;
        case RampStep::settle: break;
    }

    if (next == RampStep::settle)
        settle (targetNow);

    // True asks for another advance. A target that changed during this tick differs from published
    // and so keeps the knob active.
    return ramp.stepsLeft > 0 || ! (targetNow == published.load());
}

MacroKnobProcessorBase::RampStep MacroKnobProcessorBase::chooseRampStep (float targetNow, float smoothingNow, float tickRate,
                                                                         bool restartRequested) noexcept
{
    const bool rateChanged = ! std::isfinite (ramp.lastTickRate) || std::abs (ramp.lastTickRate - tickRate) > rateTolerance;
    const bool smoothingChanged = smoothingNow != ramp.lastSmoothing;

    if (! ramp.initialised || restartRequested)
    {
        // The ramp's own state may be stale here, so it collapses onto the value last published.
        // The initial lastSmoothing of -1 matches no clamped time, so the first smoothed advance
        // restarts and computes the length.
        const auto current = published.load();
        ramp.initialised = true;
        ramp.stepsLeft = 0;
        ramp.value = ramp.end = ramp.lastTarget = current;

        if (smoothingNow == 0.0f)
            return RampStep::noSmoothing;
        if (smoothingChanged || restartRequested || rateChanged)
            return RampStep::restart;
        return differMeaningfully (targetNow, current) ? RampStep::retarget : RampStep::settle;
    }

    if (smoothingNow == 0.0f)
        return RampStep::noSmoothing;
    if (rateChanged || smoothingChanged)
        return RampStep::restart;
    if (targetNow == ramp.lastTarget)
        return RampStep::move;
    if (differMeaningfully (targetNow, ramp.end))
        return RampStep::retarget;

    // The target moved by no more than rounding, so the ramp keeps its course; settle later closes
    // the tiny gap that remains.
    ramp.lastTarget = targetNow;
    return RampStep::move;
}

bool MacroKnobProcessorBase::finishWithoutSmoothing (float targetNow, float smoothingNow, float tickRate) noexcept
{
    if (! (targetNow == ramp.lastTarget) || ! (targetNow == published.load()))
    {
        ramp.value = ramp.end = ramp.lastTarget = targetNow;
        ramp.stepsLeft = 0;
        publish (targetNow);
    }

    // Recording a smoothing of 0 makes a later switch to smoothing count as a change, which
    // restarts the ramp with a fresh length.
    ramp.lastTickRate = tickRate;
    ramp.lastSmoothing = smoothingNow;
    return false;
}

void MacroKnobProcessorBase::restartRamp (float targetNow, float smoothingNow, float tickRate, RampStep& next) noexcept
{
    const auto current = published.load();
    ramp.value = ramp.end = current;
    ramp.stepsLeft = 0;
    ramp.length = rampLengthFor (tickRate, smoothingNow);
    ramp.lastTarget = targetNow;
    ramp.lastTickRate = tickRate;
    ramp.lastSmoothing = smoothingNow;

    if (differMeaningfully (targetNow, current) && ramp.length >= 1)
    {
        ramp.end = targetNow;
        ramp.increment = (targetNow - current) / static_cast<float> (ramp.length);
        // The first move happens in this same tick, hence one less. From 0 to 1 with a length of
        // 15 the increment is 1/15, and the fifteenth move arrives at 1.
        ramp.stepsLeft = ramp.length - 1;
        moveRamp();
        next = RampStep::restart;   // moved: nothing more this tick
    }
    else
    {
        next = RampStep::settle;
    }
}

void MacroKnobProcessorBase::retargetRamp (float targetNow, RampStep& next) noexcept
{
    if (ramp.length >= 1)
    {
        ramp.end = ramp.lastTarget = targetNow;
        // A new target gets the full length again, counted from where the ramp stands: at 0.5 with
        // a new target of 0 and 15 ticks, each tick moves by -0.5/15. The stored length is still
        // right, because a changed rate or time restarts instead.
        ramp.increment = (targetNow - ramp.value) / static_cast<float> (ramp.length);
        ramp.stepsLeft = ramp.length - 1;
        moveRamp();
        return;
    }

    ramp.stepsLeft = 0;
    ramp.value = ramp.end = ramp.lastTarget = targetNow;
    next = RampStep::settle;
}

void MacroKnobProcessorBase::moveRamp() noexcept
{
    // The last step takes the end value itself, so rounding errors from repeated addition do not
    // remain in the output.
    ramp.value = ramp.stepsLeft == 0 ? ramp.end : ramp.value + ramp.increment;
    publish (ramp.value);
}

void MacroKnobProcessorBase::settle (float targetNow) noexcept
{
    // A knob already at its target publishes nothing, so settling repeatedly sends no duplicates.
    if (targetNow == published.load())
        return;

    ramp.value = ramp.end = targetNow;
    ramp.stepsLeft = 0;
    publish (targetNow);
}

} // namespace Quorvane::Nimbrel::Processors
