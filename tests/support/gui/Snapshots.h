#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nimbrel::test
{

// Writes `image` as <name>.png into the build tree's test-screenshots folder and returns the file.
juce::File saveSnapshot (const juce::Image& image, const juce::String& name);

// The colour at (x, y); transparent black outside the image.
[[nodiscard]] juce::Colour probePixel (const juce::Image& image, int x, int y);

// Whether two colours differ by at most `tolerance` in every channel (0..255).
[[nodiscard]] bool coloursClose (juce::Colour a, juce::Colour b, int tolerance);

// How many pixels of two images of one size differ by more than `tolerance` in some channel; every
// pixel counts as different when the sizes differ.
[[nodiscard]] int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance);

// How many pixels of `area` are within `tolerance` of `colour`.
[[nodiscard]] int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

} // namespace nimbrel::test
