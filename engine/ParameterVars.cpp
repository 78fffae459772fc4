/*
 * Converts between parameter values and juce::var, keeping finite numbers within the target type's
 * range on the way in. applyParameterVar writes straight to a parameter with no batch involved,
 * while varToInt32 and varToFiniteFloat yield plain numbers that a caller can post.
 */
#include "engine/ParameterVars.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Loomwork
{

float saturateToFloat (double number) noexcept
{
    // Narrowing a finite double beyond the float range is undefined; saturated, a value reaches
    // the parameter's nearest bound instead of becoming an infinity that a setter reads as 0.
    if (! std::isfinite (number))
        return static_cast<float> (number);
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (std::clamp (number, -largest, largest));
}

juce::var parameterValueAsVar (const Parameter& parameter)
{
    switch (parameter.type)
    {
        case ParameterType::floatValue:   return static_cast<double> (parameter.value);
        case ParameterType::toggleValue:  return parameter.boolValue.load();
        case ParameterType::textValue:    return juce::String::fromUTF8 (parameter.textValue.data(), static_cast<int> (parameter.textValue.size()));
        case ParameterType::integerValue:
        case ParameterType::choiceValue:  return parameter.intValue.load();
    }

    // Reached when type holds none of the listed values; applyParameterVar ignores the void var
    // returned here.
    return {};
}

std::int32_t varToInt32 (const juce::var& value)
{
    if (value.isInt() || value.isBool())
        return static_cast<int> (value);

    // Clamped as a 64-bit integer before narrowing: 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    if (value.isInt64())
        return static_cast<std::int32_t> (std::clamp<juce::int64> (static_cast<juce::int64> (value),
                                                                   std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));

    double number = 0.0;
    if (value.isDouble())
        number = static_cast<double> (value);
    else if (value.isString())
        number = value.toString().getDoubleValue();

    // std::clamp would let NaN through, and casting NaN to an integer is undefined, so it becomes
    // 0 first. Infinity needs no such test, as it clamps to a limit.
    if (std::isnan (number))
        return 0;

    // For example, -2.9 gives -2 and 1e12 gives 2147483647. Both limits are exact as doubles, so
    // the cast stays in range.
    return static_cast<std::int32_t> (std::clamp (std::trunc (number),
                                                  static_cast<double> (std::numeric_limits<std::int32_t>::min()),
                                                  static_cast<double> (std::numeric_limits<std::int32_t>::max())));
}

float varToFiniteFloat (const juce::var& value)
{
    const auto number = static_cast<double> (value);

    // Infinity becomes 0 here, while a finite 1e300 saturates to the largest float.
    if (! std::isfinite (number))
        return 0.0f;

    return saturateToFloat (number);
}

void applyParameterVar (Parameter& parameter, const juce::var& value)
{
    if (value.isVoid())
        return;

    switch (parameter.type)
    {
        case ParameterType::floatValue:
            // Unlike in varToFiniteFloat, NaN and infinity are passed on, so setFloatValue has to
            // deal with them.
            parameter.setFloatValue (saturateToFloat (static_cast<double> (value)));
            break;
        case ParameterType::integerValue:
            parameter.setIntValue (varToInt32 (value));
            break;
        case ParameterType::toggleValue:
            parameter.setBoolValue (static_cast<bool> (value));
            break;
        case ParameterType::choiceValue:
            parameter.selectChoiceValue (varToInt32 (value));
            break;
        case ParameterType::textValue:
            // Text that already matches causes no write to the parameter.
            if (auto text = value.toString().toStdString(); text != parameter.textValue)
                parameter.textValue = std::move (text);
            break;
    }
}

} // namespace Quorvane::Loomwork
