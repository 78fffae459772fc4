/*
 * Turns mouse and keyboard input on a rotary knob into parameter values and into the text that
 * shows them. Input first moves a normalised position between 0 and 1, which is mapped onto the
 * range and snapped, so wheel, drag and typed entry obey the same limits. RotaryKnobState carries
 * the position, the pending value and the wheel time from call to call. A drag starts with
 * beginKnobDrag, moves by the linear or the angle function and becomes a value in settleKnobDrag.
 * knobShownValue then decides whether the pending value or the caller's is shown.
 */
#include "ui/components/KnobRules.h"

#include "documents/GlobalSettingsRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr double knobPi = std::numbers::pi;
    constexpr double knobTwoPi = 2.0 * std::numbers::pi;
    constexpr float smallestKnobMagnitude = 1.0e-9f;
    constexpr int mostKnobDecimals = 6;

    // Channels are shifted without masking, so each must already lie in 0 to 255; a larger one
    // would spill into its neighbour. Opaque pure red packs to 0xff0000ff.
    ImU32 packAbgr (std::uint32_t alpha, std::uint32_t red, std::uint32_t green, std::uint32_t blue) noexcept
    {
        return static_cast<ImU32> ((alpha << 24) | (blue << 16) | (green << 8) | red);
    }

    float normInRange (float value, const KnobValueOptions& options) noexcept
    {
        return knobNormForValue (value, options.minimum, options.maximum);
    }

    // Snapping can move the value off the exact position: norm 0.5 on 0 to 10 with step 4 gives 5,
    // which snaps to 4.
    float valueAtNorm (const KnobValueOptions& options, float norm) noexcept
    {
        return snapKnobValue (options.minimum + (options.maximum - options.minimum) * norm, options.minimum,
                              options.maximum, options.step);
    }

    // A wheel time of 0 means "none", so a reading of exactly 0 is stored as 1.
    std::uint32_t wheelStamp (std::uint32_t nowMs) noexcept { return nowMs == 0 ? 1u : nowMs; }

    bool wheelSequenceRunning (const RotaryKnobState& state, std::uint32_t nowMs) noexcept
    {
        // The unsigned subtraction stays right when the millisecond counter wraps: a stamp of
        // 0xfffffff0 read at 0x10 is 32 ms old.
        return state.wheelTimeMs != 0 && nowMs - state.wheelTimeMs <= knobWheelSequenceMs;
    }
} // namespace

KnobInteractionSettings& knobInteractionSettings() noexcept
{
    static KnobInteractionSettings settings;
    return settings;
}

void applyKnobInteractionSettings (float fineTuningFactor, float wheelSensitivity, bool linearDrag) noexcept
{
    // The three stores are separate, so a reader on another thread can briefly see a new value
    // beside an old one.
    auto& settings = knobInteractionSettings();
    settings.fineTuningFactor.store (Settings::heldFineTuningFactor (fineTuningFactor));
    settings.knobWheelSensitivity.store (Settings::heldKnobWheelSensitivity (wheelSensitivity));
    settings.linearKnobDrag.store (linearDrag);
}

//==============================================================================
ImU32 colourToImU32 (juce::Colour colour, float alphaFactor) noexcept
{
    const auto alpha = std::clamp (colour.getFloatAlpha() * alphaFactor, 0.0f, 1.0f);
    // std::clamp passes NaN through, so the finite test is what turns a NaN factor into full
    // transparency.
    const auto faded = colour.withAlpha (std::isfinite (alpha) ? alpha : 0.0f);
    return packAbgr (faded.getAlpha(), faded.getRed(), faded.getGreen(), faded.getBlue());
}

ImU32 argbToImU32 (std::uint32_t argb, float alphaFactor) noexcept
{
    auto alpha = (argb >> 24) & 0xffu;

    // The negated comparison also lets NaN into this branch, where it fails the test against 0 and
    // gives alpha 0. Factors of 1 and above leave the alpha as it is.
    if (! (alphaFactor >= 1.0f))
        alpha = alphaFactor > 0.0f ? static_cast<std::uint32_t> (static_cast<float> (alpha) * alphaFactor) : 0u;

    return packAbgr (alpha, (argb >> 16) & 0xffu, (argb >> 8) & 0xffu, argb & 0xffu);
}

//==============================================================================
float clampKnobValue (float value, float a, float b) noexcept
{
    const auto lo = std::min (a, b), hi = std::max (a, b);
    // A non-finite value becomes the point of the range nearest 0, for example 20 on a range of 20
    // to 60.
    auto v = std::isfinite (value) ? std::clamp (value, lo, hi) : std::clamp (0.0f, lo, hi);

    // Tiny values are flushed only if the range contains 0, since otherwise the result would leave
    // the range.
    if (lo <= 0.0f && hi >= 0.0f && std::abs (v) < smallestKnobMagnitude)
        v = 0.0f;

    return v == 0.0f ? 0.0f : v;   // also turns -0 into +0
}

float snapKnobValue (float value, float minimum, float maximum, float step) noexcept
{
    auto v = clampKnobValue (value, minimum, maximum);

    if (! std::isfinite (step) || step <= 0.0f)
        return v;

    const auto lo = std::min (minimum, maximum);
    // Steps count from the lower bound, so 8 on a range of 1 to 10 with step 4 becomes 9. Rounding
    // can pass the upper bound, as 10 on 0 to 10 with step 4 gives 12, hence the second clamp.
    v = lo + std::round ((v - lo) / step) * step;
    return clampKnobValue (std::isfinite (v) ? v : 0.0f, minimum, maximum);
}

float snapKnobValue (float value, float minimum, float maximum, float step, bool hasStep) noexcept
{
    return snapKnobValue (value, minimum, maximum, hasStep ? step : 0.0f);
}

int knobStepDecimals (double step) noexcept
{
    if (! std::isfinite (step) || step <= 0.0)
        return mostKnobDecimals;

    auto scaled = step;

    // A step of 0.25 runs through 0.25, 2.5 and 25 and so needs 2 places. The tolerance absorbs
    // float error, such as 0.1f being slightly more than 0.1 once widened to double.
    for (int decimals = 0; decimals <= mostKnobDecimals; ++decimals, scaled *= 10.0)
        if (std::abs (scaled - std::round (scaled)) < 1.0e-5)
            return decimals;

    return mostKnobDecimals;
}

int parameterValueDecimals (float step, float minimum, float maximum) noexcept
{
    if (std::isfinite (step) && step > 0.0f)
        return knobStepDecimals (step);

    // Subtracting as doubles keeps a range between the float extremes from overflowing to
    // infinity.
    const auto span = std::abs (static_cast<double> (maximum) - static_cast<double> (minimum));
    if (! std::isfinite (span) || span <= 0.0)
        return mostKnobDecimals;

    // A thousandth of the span: 3 places for a range of 1, 2 for 60, none from 1000 up. A span
    // typed as a power of ten (0.01) is a hair under it as a float: the tolerance counts it as one.
    constexpr int placesForUnitRange = 3;
    constexpr double powerOfTenTolerance = 1.0e-6;
    const auto magnitude = static_cast<int> (std::floor (std::log10 (span) + powerOfTenTolerance));
    return std::clamp (placesForUnitRange - magnitude, 0, mostKnobDecimals);
}

KnobRange makeKnobRange (float minimum, float maximum) noexcept
{
    return { minimum, minimum < maximum ? maximum : minimum + 1.0f };
}

//==============================================================================
float wrappedAngleDifference (float a, float b) noexcept
{
    const auto intoTurn = [] (double angle)
    {
        while (angle < 0.0)
            angle += knobTwoPi;
        while (angle >= knobTwoPi)
            angle -= knobTwoPi;
        return angle;
    };

    // This test must come before intoTurn: an infinite angle stays infinite however many turns are
    // subtracted, so its loop would not end.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return 0.0f;

    // Going from 6.2 to 0.1 gives -6.1 here; adding a turn below makes it about 0.18, the short
    // way across the top.
    auto difference = intoTurn (b) - intoTurn (a);

    if (difference < -knobPi)
        difference += knobTwoPi;
    else if (difference > knobPi)
        difference -= knobTwoPi;

    return static_cast<float> (difference);
}

float knobNormForValue (float value, float minimum, float maximum) noexcept
{
    const auto span = maximum - minimum;

    if (! (span > 0.0f) || ! std::isfinite (value))
        return 0.0f;

    return std::clamp ((value - minimum) / span, 0.0f, 1.0f);
}

float knobPointerAngle (float dx, float dy) noexcept
{
    // Passing dx first and negating dy puts zero straight up and makes angles grow clockwise on a
    // screen whose y axis points down. A pointer directly left yields -pi/2, which becomes 3pi/2.
    auto angle = std::atan2 (static_cast<double> (dx), -static_cast<double> (dy));

    while (angle < 0.0)
        angle += knobTwoPi;

    return static_cast<float> (angle);
}

//==============================================================================
float knobShownValue (RotaryKnobState& state, float callerValue, const KnobValueOptions& options,
                      std::uint32_t nowMs) noexcept
{
    const auto current = snapKnobValue (callerValue, options.minimum, options.maximum, options.step);

    // During a wheel sequence nothing may be pending yet, if the notches so far all rounded back
    // to the shown value; the caller's value is shown then.
    if (wheelSequenceRunning (state, nowMs))
        return state.hasPending ? state.pendingValue : current;

    if (state.hasPending && state.dragging)
        return state.pendingValue;

    state.hasPending = false;
    return current;
}

KnobStepOutcome applyKnobWheel (RotaryKnobState& state, const KnobValueOptions& options, float shownValue,
                                float wheel, bool shiftHeld, std::uint32_t nowMs) noexcept
{
    // The position is taken from the shown value only when a sequence starts. On 0 to 10 with step
    // 1 and sensitivity 0.04, two notches up from 5 reach 0.54 and then 0.58, so the second gives
    // 6; restarting from 5 at each notch would never leave it.
    if (! wheelSequenceRunning (state, nowMs))
        state.wheelNorm = normInRange (shownValue, options);

    const auto& settings = knobInteractionSettings();
    const auto factor = shiftHeld ? settings.fineTuningFactor.load() : 1.0f;
    const auto norm = std::clamp (factor * wheel * settings.knobWheelSensitivity.load() + state.wheelNorm, 0.0f, 1.0f);
    state.wheelNorm = norm;
    // Stamped even if the value turns out unchanged, so that a slow build-up of small notches
    // remains one sequence.
    state.wheelTimeMs = wheelStamp (nowMs);

    const auto value = valueAtNorm (options, norm);

    if (value == shownValue)
        return { shownValue, false };

    state.hasPending = true;
    state.pendingValue = value;
    return { value, true };
}

void beginKnobDrag (RotaryKnobState& state, float norm, bool shiftHeld) noexcept
{
    state.dragging = true;
    // The angle is kept unwrapped, between knobStartAngle and knobEndAngle, and so may exceed a
    // full turn. Norm 0.5 gives 2pi, straight up.
    state.dragAngle = knobStartAngle + knobSweepAngle * norm;
    state.dragNorm = norm;
    state.fineDrag = shiftHeld;
}

bool knobDragIsLinear (const RotaryKnobState& state) noexcept
{
    return state.fineDrag || knobInteractionSettings().linearKnobDrag.load();
}

float applyKnobLinearDrag (RotaryKnobState& state, float dx, float dy) noexcept
{
    const auto scale = state.fineDrag ? knobInteractionSettings().fineTuningFactor.load() : 1.0f;
    // Up is negative dy, so subtracting it makes right and up add together: 30 pixels right and 15
    // up move the norm by 45 / 180 = 0.25.
    const auto movement = std::isfinite (dx - dy) ? (dx - dy) : 0.0f;
    // Movement past an end is discarded by the clamp, so turning back changes the value at once.
    state.dragNorm = std::clamp (state.dragNorm + movement / knobLinearDragPixels * scale, 0.0f, 1.0f);
    return state.dragNorm;
}

float applyKnobAngleDrag (RotaryKnobState& state, float angle) noexcept
{
    const auto previous = state.dragAngle;
    auto a = angle;

    // Brings the pointer's angle, which restarts at 0 at the top, to within half a turn of the
    // last one. With 6.2 before and 0.1 now, it becomes about 6.38 and the norm about 0.52 instead
    // of dropping to 0.
    if (std::abs (a - previous) > knobPi)
        a += a >= previous ? -static_cast<float> (knobTwoPi) : static_cast<float> (knobTwoPi);

    float norm;

    if (a < previous && a < knobStartAngle)
    {
        a = knobStartAngle;
        norm = 0.0f;
    }
    else if (a > knobEndAngle)
    {
        a = knobEndAngle;
        norm = 1.0f;
    }
    else
    {
        norm = std::clamp ((a - knobStartAngle) / knobSweepAngle, 0.0f, 1.0f);
    }

    // Storing the held angle, not the pointer's, keeps the end stop firm. After stopping at 8.80,
    // a pointer that goes on through the gap to 4.5 is read as 10.78 and still gives norm 1.
    state.dragAngle = a;
    state.dragNorm = norm;
    return norm;
}

KnobStepOutcome settleKnobDrag (RotaryKnobState& state, const KnobValueOptions& options, float norm,
                                float shownValue) noexcept
{
    const auto value = valueAtNorm (options, norm);
    // Set even when the value is unchanged, unlike in applyKnobWheel, so the drag's own value is
    // shown for as long as state.dragging holds.
    state.hasPending = true;
    state.pendingValue = value;
    return { value, value != shownValue };
}

//==============================================================================
void formatKnobValue (RotaryKnobState& state, float value, float step, float minimum, float maximum) noexcept
{
    std::memset (state.text, 0, sizeof (state.text));
    const auto shown = std::isfinite (value) && std::abs (value) >= smallestKnobMagnitude ? value : 0.0f;
    const auto written = std::snprintf (state.text, sizeof (state.text), "%.*f", parameterValueDecimals (step, minimum, maximum),
                                        static_cast<double> (shown));

    // snprintf returns the length it needed, so this catches both a failure and a text cut short
    // by the buffer.
    if (written <= 0 || static_cast<std::size_t> (written) >= sizeof (state.text))
    {
        std::snprintf (state.text, sizeof (state.text), "0");
        return;
    }

    auto length = std::strlen (state.text);

    // Zeros are stripped only after a decimal point; without this test "100" would shrink to "1".
    // "-48.00" loses its zeros first and then the point.
    if (std::strchr (state.text, '.') != nullptr)
    {
        while (length > 0 && state.text[length - 1] == '0')
            state.text[--length] = '\0';
        if (length > 0 && state.text[length - 1] == '.')
            state.text[--length] = '\0';
    }

    // A small negative value can still round to zero: -0.001 at 2 places prints "-0.00", is
    // stripped to "-0" and ends as "0".
    if (length == 0 || std::strcmp (state.text, "-0") == 0)
        std::snprintf (state.text, sizeof (state.text), "0");
}

float commitKnobText (RotaryKnobState& state, const KnobValueOptions& options) noexcept
{
    state.text[sizeof (state.text) - 1] = '\0';
    char* end = nullptr;
    const auto parsed = std::strtof (state.text, &end);
    // strtof leaves end at the start when it finds no number, which counts as 0, as do typed
    // infinities and NaN. Text after a leading number is ignored, so "12abc" gives 12.
    const auto number = end != state.text && std::isfinite (parsed) ? parsed : 0.0f;
    const auto value = snapKnobValue (number, options.minimum, options.maximum, options.step);

    // Outside a drag or wheel sequence the next knobShownValue call drops this pending value, so
    // the returned value is what carries the entry to the caller.
    state.hasPending = true;
    state.textValid = false;
    state.pendingValue = value;
    return value;
}

} // namespace Quorvane::Nimbrel::UI
