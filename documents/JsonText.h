#pragma once

#include <juce_core/juce_core.h>

namespace Quorvane::Nimbrel::Serialization
{

// Every JSON text the plug-in writes (patch files, graph documents, settings, diagnostics) comes
// from here: the framework's writer prints each double in its shortest exact form, up to 17
// significant digits (0.1f becomes 0.10000000149011612), so numbers are first rounded to at
// most `maximumJsonDecimalPlaces` decimals. Floats still read back to the same float.
inline constexpr int maximumJsonDecimalPlaces = 15;

// One line (a space after each colon and comma) or the framework's indented multi-line form.
[[nodiscard]] juce::String writeJsonText (const juce::var& value, bool allOnOneLine);

} // namespace Quorvane::Nimbrel::Serialization
