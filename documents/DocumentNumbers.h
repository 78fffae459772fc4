#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::Serialization
{

// A document's number as a float that is safe to use: texts and bools convert as JUCE converts
// them, non-finite values become 0 and magnitudes beyond the float range saturate (a plain cast
// of such a double is undefined).
[[nodiscard]] inline float varToFiniteFloat (const juce::var& value)
{
    const auto number = static_cast<double> (value);

    if (! std::isfinite (number))
        return 0.0f;

    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (std::clamp (number, -largest, largest));
}

} // namespace Quorvane::Nimbrel::Serialization
