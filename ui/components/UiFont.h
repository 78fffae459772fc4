#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::Nimbrel::UI
{

// The editor's one typeface: Roboto Regular from the module's interface resources, parsed once on
// first use (thread-safe) and shared until the module unloads. When the embedded data is missing
// or unreadable it is the framework's default sans-serif typeface instead, so text still draws.
[[nodiscard]] juce::Typeface::Ptr getUiTypeface();

// A regular font of the UI typeface, `heightPx` pixels high.
[[nodiscard]] juce::Font makeUiFont (float heightPx);

// makeUiFont with the bold style flag set.
[[nodiscard]] juce::Font makeBoldUiFont (float heightPx);

// The typeface that font data make, or the default sans-serif typeface for missing data or data
// no glyph can be read from. getUiTypeface calls it once with the embedded bytes.
[[nodiscard]] juce::Typeface::Ptr makeTypefaceFromFontData (const char* data, int sizeBytes);

// How many times getUiTypeface has built its typeface in this process (0 or 1).
[[nodiscard]] int uiTypefaceCreationCount() noexcept;

} // namespace Quorvane::Nimbrel::UI
