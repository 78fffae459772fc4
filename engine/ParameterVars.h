#pragma once

// Parameter values as juce::var and stored numbers as safe engine numbers. Documents, host state,
// variants and the editors' undo records all hold values this way; a stored number may come from
// a file anyone could have edited, so every conversion saturates instead of casting (a plain cast
// of an out-of-range double is undefined). Any thread; nothing here dispatches or locks.

#include "engine/Parameter.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Quorvane::Loomwork
{

// The parameter's value typed by its type: float as double, toggle as bool, text as string,
// integer and choice as int; void for an unknown type code.
[[nodiscard]] juce::var parameterValueAsVar (const Parameter& parameter);

// A stored number as a 32-bit integer: doubles and numeric texts are truncated towards zero and
// saturated, bools give 0 or 1, anything else (and NaN) reads as 0.
[[nodiscard]] std::int32_t varToInt32 (const juce::var& value);

// A stored number as a float that is safe to use: texts and bools convert as JUCE converts them,
// non-finite values become 0 and magnitudes beyond the float range saturate.
[[nodiscard]] float varToFiniteFloat (const juce::var& value);

// A double narrowed to float with finite magnitudes beyond the float range saturated; NaN and
// the infinities pass through, for callers with their own rule for them.
[[nodiscard]] float saturateToFloat (double number) noexcept;

// Sets the parameter from a value of the form parameterValueAsVar gives, through its own clamping
// setters (a float beyond the float range reaches the nearest bound), and tells nobody: the
// caller dispatches. A void value or an unknown type code changes nothing.
void applyParameterVar (Parameter& parameter, const juce::var& value);

} // namespace Quorvane::Loomwork
