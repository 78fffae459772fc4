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

// One stretch of a grid line as its light draws it: a glow stroke, then a core stroke over it,
// both in `colour` with an alpha of `alpha` times 0.17 and 0.78.
struct GridLightStroke
{
    juce::Line<float> line;
    float glowWidth = 0.0f;
    float coreWidth = 0.0f;
    juce::Colour colour;
    float alpha = 0.0f;     // how strongly it shows, 0..1
};

// A light sample of the grid: its colour and how strongly it shows (0..1).
struct GridLight
{
    juce::Colour colour;
    float intensity = 0.0f;
};

// Points farther than this from the focus stay where they are when the grid bends.
inline constexpr float gridWarpRadius = 300.0f;

// The background in two layers: what stays the same while time passes (gradient, grid lines, and
// the vignette when no light moves), and what the moving lights change (the lights, whatever is
// drawn after the first of them, and the vignette over them). Timed over timeless draws exactly
// what the whole background draws. A bent grid has no such split: its timeless layer is the whole
// background and its timed layer is empty.
enum class BackgroundLayer { whole, timeless, timed };

// Whether the grid is drawn bent around the focus.
[[nodiscard]] bool isGridWarped (const GraphBackgroundState& state) noexcept;
// Whether the background has lights that move with time.
[[nodiscard]] bool hasTimedBackgroundLayer (const GraphBackgroundState& state) noexcept;

// The gradient, the minor and major grid with their lights, and the vignette, over `bounds` (or
// one layer of them). Only what can reach the graphics' clip is drawn. With `vignette`, the timed
// layer draws that image (the vignette alone over a clear image of `bounds`, as
// paintGraphBackgroundVignette makes it) in place of the vignette's gradient: the same pixels.
void paintGraphBackground (juce::Graphics& g, juce::Rectangle<float> bounds, const GraphViewTheme& theme,
                           const GraphBackgroundState& state, BackgroundLayer layer = BackgroundLayer::whole,
                           const juce::Image* vignette = nullptr);
// Everywhere the grid's lights draw over `bounds` at the state's time: one rectangle per lit line
// (they overlap where lines cross). What a step of the lights repaints, before and after it, so
// that the rest of the view keeps its pixels. Empty without lights.
[[nodiscard]] juce::RectangleList<int> gridLightArea (juce::Rectangle<float> bounds, const GraphViewTheme& theme,
                                                      const GraphBackgroundState& state);
// Both areas, a line's rectangles of the two made one (`gridLightArea` gives one per lit line).
[[nodiscard]] juce::RectangleList<int> joinGridLightAreas (const juce::RectangleList<int>& first, const juce::RectangleList<int>& second);
// The vignette alone over `bounds`: darker towards the corners.
void paintGraphBackgroundVignette (juce::Graphics& g, juce::Rectangle<float> bounds, const GraphViewTheme& theme);

// A grid line's colour at a grid visibility (0..1, more counts as 1): moved towards white and made
// at least partly opaque as the visibility rises; the theme's own colour at 0 or below.
[[nodiscard]] juce::Colour gridLineColour (juce::Colour colour, float visibility) noexcept;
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
