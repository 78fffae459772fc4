#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::Nimbrel::UI
{

// Grid warp modes and grid lighting modes as the preferences number them.
namespace GridMode { inline constexpr int off = 0, gravity = 1, frameDragging = 2; }
namespace GridLighting { inline constexpr int off = 0, pulses = 1, fractal = 2; }

// Everything the graph view's background depends on besides the bounds and the theme.
struct GraphBackgroundState
{
    int gridMode = GridMode::off;
    juce::Point<float> scroll;
    float zoom = 1.0f;
    float warpStrength = 0.0f;          // 0..1; 0 leaves the grid straight
    float visibility = 0.0f;            // 0..1; raises the grid towards white
    juce::Point<float> focus;           // where the grid bends
    double timeSeconds = 0.0;           // moves the lights
    int lightingMode = GridLighting::off;
};

// A light sample of the grid: its colour and how strongly it shows (0..1).
struct GridLight
{
    juce::Colour colour;
    float intensity = 0.0f;
};

// The gradient, the minor and major grid with their lights, and the vignette, over `bounds`.
void paintGraphBackground (juce::Graphics& g, juce::Rectangle<float> bounds, const GraphViewTheme& theme,
                           const GraphBackgroundState& state);

// The minor grid spacing at this zoom: the zoom counts as 0.6..2 and the spacing is above 8.
[[nodiscard]] float minorGridSpacing (const GraphViewTheme& theme, float zoom) noexcept;
// The first grid line at or after `origin` when the content is scrolled by `scroll`.
[[nodiscard]] float firstGridLine (float origin, float scroll, float spacing) noexcept;
// A point pulled towards (Gravity) or turned around (Frame dragging) the focus; untouched at the
// focus itself and 300 px or more away from it.
[[nodiscard]] juce::Point<float> warpGridPoint (juce::Point<float> point, juce::Point<float> focus, int mode,
                                                float strength) noexcept;
// Two travelling bands of light with a hue that drifts over time and space.
[[nodiscard]] GridLight backgroundGridLight (float x, float y, double timeSeconds);
// The light of a lighting mode: Pulses is one band pair, Fractal three at finer scales.
[[nodiscard]] GridLight gridLightAt (int lightingMode, juce::Point<float> point, double timeSeconds);

} // namespace Quorvane::Nimbrel::UI
