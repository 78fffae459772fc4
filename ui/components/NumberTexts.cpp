#include "ui/components/NumberTexts.h"

#include "documents/ParameterState.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float smallestShownMagnitude = 1.0e-9f;
    // Beyond this many places a float shows no further digits; the largest float in fixed notation
    // then needs 39 + 1 + 1 + 40 characters.
    constexpr int mostDecimalPlaces = 40;

    // Fixed notation for every number of places. The framework's own conversion switches to its
    // general (possibly scientific) form when asked for none, which would show 12345678 as
    // "1.23457e+07" and 2.5 as "2.5".
    juce::String fixedText (float value, int decimals)
    {
        std::array<char, 128> buffer {};
        const auto places = std::clamp (decimals, 0, mostDecimalPlaces);
        std::snprintf (buffer.data(), buffer.size(), "%.*f", places, static_cast<double> (value));
        return juce::String (buffer.data());
    }

    bool isKnownParameterType (const Loomwork::Parameter& parameter) noexcept
    {
        const auto code = static_cast<int> (parameter.type);
        return code >= 0 && code <= static_cast<int> (Loomwork::ParameterType::choiceValue);
    }
} // namespace

juce::String formatNumberTrimmed (int decimals, float value)
{
    // Adding 0 turns a negative zero into a positive one.
    const float shown = std::isfinite (value) && std::abs (value) >= smallestShownMagnitude ? value + 0.0f : 0.0f;
    auto text = fixedText (shown, decimals);

    if (text.containsChar ('.'))
    {
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }

    return text.isEmpty() || text == "-0" ? juce::String ("0") : text;
}

juce::String formatParameterValue (float value, float step, float minimum, float maximum)
{
    return formatNumberTrimmed (parameterValueDecimals (step, minimum, maximum), value);
}

float shownParameterStep (const Loomwork::NodeProcessor& module, std::string_view key)
{
    if (key != "value")
        return 0.0f;
    if (const auto* steppable = dynamic_cast<const Processors::ISteppable*> (&module))
        return steppable->stepValue().value_or (0.0f);
    return 0.0f;
}

juce::var parameterValueToVar (const Loomwork::Parameter* parameter)
{
    if (parameter == nullptr || ! isKnownParameterType (*parameter))
        return {};
    return Serialization::parameterValueAsVar (*parameter);
}

void applyVarToParameter (Loomwork::Parameter* parameter, const juce::var& value)
{
    if (parameter != nullptr && isKnownParameterType (*parameter))
        Serialization::applyParameterVar (*parameter, value);
}

} // namespace Quorvane::Nimbrel::UI
