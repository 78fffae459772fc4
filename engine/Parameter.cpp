/*
 * Builds stored parameters from descriptors and decides which values they accept. The parameter's
 * own type picks the rule, not the setter that was called: a setter of another type converts its
 * argument and hands it to the matching one. A value is compared with the stored one only after it
 * was limited or snapped, and the float view is written along with the typed one.
 */
#include "engine/Parameter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Loomwork
{

namespace
{
    // Below this a value in a range that spans zero is treated as zero.
    constexpr float zeroSnapThreshold = 1.0e-9f;

    // Subtracting as unsigned avoids signed overflow, and so does the negation for the lowest
    // value. Values far apart can look close: 2000000000 and -2000000000 give 294967296, as the
    // difference wraps.
    std::uint32_t wrappingDistance (std::int32_t a, std::int32_t b) noexcept
    {
        // |a - b| in wrapping 32-bit arithmetic, as the snapping rule is defined.
        const auto difference = static_cast<std::int32_t> (static_cast<std::uint32_t> (a) - static_cast<std::uint32_t> (b));
        return difference < 0 ? static_cast<std::uint32_t> (0) - static_cast<std::uint32_t> (difference)
                              : static_cast<std::uint32_t> (difference);
    }
} // namespace

std::int32_t roundToInt32 (float x) noexcept
{
    // Tested first, because NaN fails both range checks below and the final cast is not defined
    // for it.
    if (std::isnan (x))
        return std::numeric_limits<std::int32_t>::min();

    // A double holds both 32-bit limits exactly; a float would round 2147483647 up to 2147483648.
    const double rounded = std::round (static_cast<double> (x));

    // Huge and infinite values saturate to the nearest end rather than wrapping to the minimum.
    if (rounded >= static_cast<double> (std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double> (std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();

    return static_cast<std::int32_t> (rounded);
}

// Consumes the descriptor. The range is set before a default goes through its setter, since the
// setter limits the default by it: an integer default of 12 in 0 to 10 is stored as 10. A default
// equal to the starting value makes the setter return early, which leaves the same result.
Parameter Parameter::fromDescriptor (ParameterDescriptor&& d)
{
    Parameter p;

    switch (d.type)
    {
        case ParameterType::floatValue:
            p.minimum = d.floatMinimum;
            p.maximum = d.floatMaximum;
            p.displayName = std::move (d.displayName);
            p.unit = std::move (d.unit);
            p.value = p.constrainFloat (d.floatDefault);
            // The integer range encloses the float one: 0.2 to 3.5 gives 0 to 4.
            p.intMinimum = roundToInt32 (std::floor (d.floatMinimum));
            p.intMaximum = roundToInt32 (std::ceil (d.floatMaximum));
            p.hasPin = d.createPin;
            break;

        case ParameterType::integerValue:
            p.type = ParameterType::integerValue;
            p.displayName = std::move (d.displayName);
            p.intMinimum = d.intMinimum;
            p.intMaximum = d.intMaximum;
            p.minimum = static_cast<float> (d.intMinimum);
            p.maximum = static_cast<float> (d.intMaximum);
            p.hasPin = d.createPin;
            p.setIntValue (d.intDefault);
            break;

        case ParameterType::toggleValue:
            p.type = ParameterType::toggleValue;
            p.displayName = std::move (d.displayName);
            p.minimum = 0.0f;
            p.maximum = 1.0f;
            p.intMinimum = 0;
            p.intMaximum = 1;
            p.hasPin = d.createPin;
            p.setBoolValue (d.boolDefault);
            break;

        case ParameterType::textValue:
            p.type = ParameterType::textValue;
            p.displayName = std::move (d.displayName);
            p.textValue = std::move (d.textDefault);
            p.minimum = p.maximum = 0.0f;
            p.intMinimum = p.intMaximum = 0;
            break;

        case ParameterType::choiceValue:
        {
            p.type = ParameterType::choiceValue;
            p.displayName = std::move (d.displayName);
            p.choiceTypeName = std::move (d.choiceTypeName);
            p.options = std::move (d.options);
            p.hasPin = d.createPin;
            // Without options the range stays open, so that the clamp in setFloatValue lets every
            // integer through.
            p.intMinimum = std::numeric_limits<std::int32_t>::min();
            p.intMaximum = std::numeric_limits<std::int32_t>::max();

            if (! p.options.empty())
            {
                // The options need not be sorted, so both ends are searched for.
                const auto [lowest, highest] = std::minmax_element (p.options.begin(), p.options.end(),
                                                                    [] (const auto& a, const auto& b) { return a.value < b.value; });
                p.intMinimum = lowest->value;
                p.intMaximum = highest->value;
            }

            p.minimum = static_cast<float> (p.intMinimum);
            p.maximum = static_cast<float> (p.intMaximum);
            p.selectChoiceValue (d.intDefault);
            break;
        }

        default:
            // An unknown type code reads as a float parameter with the starting values.
            break;
    }

    return p;
}

float Parameter::lowerBound() const noexcept { return std::min (minimum, maximum); }
float Parameter::upperBound() const noexcept { return std::max (minimum, maximum); }

// Non-finite input becomes 0 before the clamp, so infinity in 0 to 10 gives 0 and NaN in 1 to 5
// gives 1. The bounds are ordered first, as std::clamp needs.
float Parameter::constrainFloat (float x) const noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;

    const float lo = lowerBound();
    const float hi = upperBound();
    x = std::clamp (x, lo, hi);

    // Snapping applies only where zero is in range, so it cannot push a value out of its limits.
    if (lo <= 0.0f && 0.0f <= hi && std::abs (x) < zeroSnapThreshold)
        x = 0.0f;

    return x == 0.0f ? 0.0f : x;   // never store -0.0
}

bool Parameter::setFloatValue (float x)
{
    switch (type)
    {
        case ParameterType::floatValue:
        {
            const float constrained = constrainFloat (x);
            // Compared after limiting: with the value at a maximum of 1, setting 3 reports no
            // change.
            if (constrained == value)
                return false;
            value = constrained;
            return true;
        }

        case ParameterType::integerValue: return setIntValue (roundToInt32 (x));
        // A half or more switches the toggle on.
        case ParameterType::toggleValue:  return setBoolValue (x >= 0.5f);
        case ParameterType::choiceValue:
            // Saturated values snap to the nearest end of the options' span, not through the
            // wrapping distance of the choice rule.
            return setChoiceValue (std::clamp (roundToInt32 (x), intMinimum, intMaximum));

        case ParameterType::textValue:
        default:                          return false;
    }
}

bool Parameter::setIntValue (std::int32_t n)
{
    switch (type)
    {
        case ParameterType::integerValue:
        {
            // Reversed limits would yield intMaximum here, where std::clamp would be undefined.
            const auto v = std::min (std::max (n, intMinimum), intMaximum);
            if (v == intValue)
                return false;
            intValue = v;
            value = static_cast<float> (v);
            return true;
        }

        case ParameterType::floatValue:  return setFloatValue (static_cast<float> (n));
        case ParameterType::toggleValue: return setBoolValue (n != 0);
        case ParameterType::choiceValue: return selectChoiceValue (n);
        case ParameterType::textValue:
        default:                         return false;
    }
}

bool Parameter::setBoolValue (bool b)
{
    switch (type)
    {
        case ParameterType::toggleValue:
            if (b == boolValue)
                return false;
            boolValue = b;
            value = b ? 1.0f : 0.0f;
            return true;

        case ParameterType::floatValue:   return setFloatValue (b ? 1.0f : 0.0f);
        case ParameterType::integerValue: return setIntValue (b ? 1 : 0);
        // true asks for the option valued 1 or the nearest to it: with options 0 and 10 it selects
        // 0.
        case ParameterType::choiceValue:  return selectChoiceValue (b ? 1 : 0);
        case ParameterType::textValue:
        default:                          return false;
    }
}

// For types other than choice and text the number is taken as a plain integer.
bool Parameter::setChoiceValue (std::int32_t n)
{
    if (type == ParameterType::textValue)
        return false;

    if (type == ParameterType::choiceValue)
        return selectChoiceValue (n);

    return setIntValue (n);
}

// With options present, stores the value of one of them: an exact match wins, otherwise the
// nearest by wrappingDistance. Without options, any number is stored as it is.
bool Parameter::selectChoiceValue (std::int32_t n)
{
    auto chosen = n;

    if (! options.empty())
    {
        const bool exact = std::any_of (options.begin(), options.end(), [n] (const auto& o) { return o.value == n; });

        if (! exact)
        {
            chosen = options.front().value;
            auto best = wrappingDistance (n, chosen);

            for (const auto& option : options)
            {
                const auto distance = wrappingDistance (n, option.value);
                // The strict comparison lets the earlier listed option win a tie: 5 between 0 and
                // 10 selects 0 when 0 is listed first.
                if (distance < best)
                {
                    best = distance;
                    chosen = option.value;
                }
            }
        }
    }

    if (chosen == intValue)
        return false;

    intValue = chosen;
    value = static_cast<float> (chosen);
    return true;
}

} // namespace Quorvane::Loomwork
