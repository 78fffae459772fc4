#pragma once

#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

#include <juce_core/juce_core.h>

#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// The editor's number text: `value` with max(0, decimals) decimal places, then trailing zeros and
// a trailing point dropped. Magnitudes below 1e-9, non-finite values and negative zero read "0".
[[nodiscard]] juce::String formatNumberTrimmed (int decimals, float value);

// A parameter's value as the editor shows it everywhere (the same text as a knob's value field):
// the decimals of `parameterValueDecimals` for its step and range, trimmed as above.
[[nodiscard]] juce::String formatParameterValue (float value, float step, float minimum, float maximum);

// The step a module's parameter is shown and snapped with: a stepped knob's step for its "value",
// else none (0).
[[nodiscard]] float shownParameterStep (const Loomwork::NodeProcessor& module, std::string_view key);

// A parameter's value as the before and after values of an undoable edit carry it: float as
// double, toggle as bool, text as string, integer and choice as int; void for a null parameter
// or a type this version does not know.
[[nodiscard]] juce::var parameterValueToVar (const Loomwork::Parameter* parameter);

// Sets the parameter from such a value through its own clamping setters, and tells nobody (the
// caller dispatches). A null parameter, a void value or an unknown type change nothing.
void applyVarToParameter (Loomwork::Parameter* parameter, const juce::var& value);

} // namespace Quorvane::Nimbrel::UI
