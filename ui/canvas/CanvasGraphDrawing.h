#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasPalette.h"

#include <imgui.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

// The pieces the canvas draws the graph from: cables, the dragged cable, node bodies, pins and
// scroll bars. The decisions (curve points, colours, widths, thumb positions) are pure functions
// so that they can be checked without a renderer; the `draw...` routines put them into a draw
// list. Render thread, inside a frame.

//==============================================================================
// Colours

// a + (b − a) × t per float channel (alpha, red, green, blue), t held to 0..1 (not a number: 0).
[[nodiscard]] juce::Colour mixColours (juce::Colour a, juce::Colour b, float t) noexcept;
[[nodiscard]] inline juce::Colour toJuceColour (ThemeColour c) noexcept { return juce::Colour (c.argb); }

// The pin kinds as the graph numbers them; any other value draws as a parameter.
enum class CanvasPinKind { audio = 0, midi = 1, parameter = 2, modulation = 3 };
[[nodiscard]] CanvasPinKind canvasPinKind (int kind) noexcept;
[[nodiscard]] juce::Colour cableColourOfKind (const CanvasPalette& palette, int kind) noexcept;
[[nodiscard]] juce::Colour pinColourOfKind (const CanvasPalette& palette, int kind) noexcept;
[[nodiscard]] juce::Colour pinHighlightOfKind (const CanvasPalette& palette, int kind) noexcept;

//==============================================================================
// Cables

// How far the cables have grown (or settled) since the graph was loaded, 0..1. Catenary cables
// settle linearly over 800 ms; others grow with an ease-out over 320 ms. A clock running backwards
// gives 0, a non-finite one 1.
[[nodiscard]] float cableAnimationProgress (bool catenary, double elapsedMs) noexcept;

// The four points of a cable's cubic Bézier. Catenary cables hang below both ends by a sag that
// starts 150 px deeper and swings out of phase per cable index while `progress` rises; other
// cables grow from the start towards the end, their handles at least 36 px long and turned
// towards each other when the end lies left of the start.
using CableCurve = std::array<ImVec2, 4>;
[[nodiscard]] CableCurve cableControlPoints (bool catenary, int index, ImVec2 start, ImVec2 end, float progress) noexcept;

// A point of a cubic Bézier at t.
[[nodiscard]] ImVec2 bezierPoint (const CableCurve& curve, float t) noexcept;

// The three strokes of one cable: the shadow (black), the glow and the core, widest first.
struct CableStrokes
{
    juce::Colour colour;           // glow and core colour, activity tint applied
    float coreWidth = 0.0f, coreAlpha = 0.0f;
    float glowWidth = 0.0f, glowAlpha = 0.0f;
    float shadowWidth = 0.0f, shadowAlpha = 0.0f;
};
struct CableStrokeInput
{
    juce::Colour kindColour;       // the cable colour of its source pin's kind
    juce::Colour selectedColour;
    juce::Colour activityColour;
    float cableWidth = 2.4f, selectedCableWidth = 3.2f;
    float zoom = 1.0f;
    bool selected = false, hovered = false;
    float activityIntensityPercent = 100.0f;   // the preference, 0..100
    float activityLevel = 0.0f, activityTint = 0.0f;   // the cable's own, 0..1
};
// Non-finite activity values count as 0.
[[nodiscard]] CableStrokes cableStrokes (const CableStrokeInput& input) noexcept;

// The cable segments per stroke, and the steps of the dragged cable's dashes.
inline constexpr int cableBezierSegments = 24;
// Below normal zoom a cable is drawn with as few segments as keep its chords within a quarter of
// a pixel of the curve (never fewer than `fewestCableSegments`): a far zoom shows thousands of
// cables, and the pixels their strokes cover stay the same while the frame makes fewer vertices.
// At normal zoom and closer every cable keeps `cableBezierSegments`.
inline constexpr float cableChordTolerancePixels = 0.25f;
inline constexpr int fewestCableSegments = 4;
// The segments a cable's strokes are drawn with at `zoom`; the full count when a point or the
// zoom is not a number.
[[nodiscard]] int cableSegmentCount (const CableCurve& curve, float zoom) noexcept;
inline constexpr int draggedCableSteps = 96;
inline constexpr float dashOnPixels = 5.0f, dashPeriodPixels = 9.0f;
// A bound on the dashes of one dragged cable, whatever its length.
inline constexpr int maximumCableDashes = 4096;
// Dragged cables shorter than this (end to end) are not drawn.
inline constexpr float shortestDraggedCable = 6.0f;

// The dashed pieces of the dragged cable's curve: 5 px on, 4 px off, by distance along the whole
// curve. Calls `line` (from, to) for every piece that is on; returns how many it drew.
template <typename LineFunction>
int forEachCableDash (const CableCurve& curve, LineFunction&& line);

//==============================================================================
// Node bodies

// The strips of a vertically graded rounded rectangle: clamp(int(zoom × 12), 3, 12) of them, each
// inset horizontally so that together they follow the rounded corners.
struct GradientStrip
{
    float top = 0.0f, bottom = 0.0f, inset = 0.0f;
    float mix = 0.0f;              // from the top colour (0) to the bottom colour (1)
};
inline constexpr int maximumGradientStrips = 12;
// Fills `strips` and returns how many there are.
int gradientStrips (float minY, float maxY, float radius, float zoom, std::array<GradientStrip, maximumGradientStrips>& strips) noexcept;

// The strips' colours from `top` to `bottom` at `zoom`, packed: the same for every node of one
// look, so that a frame works them out once rather than for every node it draws.
using GradientStripColours = std::array<ImU32, maximumGradientStrips>;
[[nodiscard]] GradientStripColours gradientStripColours (juce::Colour top, juce::Colour bottom, float zoom) noexcept;

void fillVerticalGradientRoundedRect (ImDrawList& drawList, const GradientStripColours& colours, ImVec2 min, ImVec2 max,
                                      float radius, float zoom);

// A node's corner radius: max((nodeCornerRadius − 1) × zoom, 1).
[[nodiscard]] float nodeCornerRadius (int themeRadius, float zoom) noexcept;

//==============================================================================
// Pins

struct PinDrawState
{
    bool hovered = false;
    bool highlighted = false;      // the pin component reports itself lit
    bool dragSource = false;
    bool validTarget = false;
};
struct PinDrawStyle
{
    juce::Colour colour;
    float alpha = 0.88f;
    bool grown = false;            // enlarged by 1.5 × zoom on every side
    bool ring = false;             // a white ring
    bool halo = false;             // a brightened halo (drag source or valid target)
};
[[nodiscard]] PinDrawStyle pinDrawStyle (const CanvasPalette& palette, int kind, const PinDrawState& state) noexcept;

// The drawn square of a pin dot and its rounding.
struct PinSquare
{
    CanvasRect square;
    float radius = 0.0f;
};
[[nodiscard]] PinSquare pinSquare (CanvasRect dot, float zoom, bool grown) noexcept;

void drawPinDot (ImDrawList& drawList, CanvasRect dot, bool input, float zoom, const PinDrawStyle& style);

//==============================================================================
// Scroll bars

struct ScrollBarRange
{
    double minimum = 0.0, maximum = 0.0;   // the whole range
    double start = 0.0, end = 0.0;         // what is shown
};
// The track (4 px wide, 2 px in from the strip's ends) and the thumb (at least 28 px unless the
// track is shorter) of one bar; `visible` is false when the strip has no area or everything is
// shown.
struct ScrollBarThumb
{
    bool visible = false;
    CanvasRect track, thumb;
};
[[nodiscard]] ScrollBarThumb scrollBarThumb (CanvasRect strip, const ScrollBarRange& range, bool vertical) noexcept;

//==============================================================================
template <typename LineFunction>
int forEachCableDash (const CableCurve& curve, LineFunction&& line)
{
    int drawn = 0;
    float distance = 0.0f;
    auto previous = curve[0];
    for (int i = 1; i <= draggedCableSteps; ++i)
    {
        const auto next = bezierPoint (curve, static_cast<float> (i) / static_cast<float> (draggedCableSteps));
        const auto dx = next.x - previous.x, dy = next.y - previous.y;
        const auto length = std::sqrt (dx * dx + dy * dy);
        if (! std::isfinite (length))
            return drawn;
        if (length < 1.1920929e-7f)
            continue;

        // Walk the chord in pieces that end where the dash pattern turns on or off.
        float along = 0.0f;
        while (along < length)
        {
            const auto phase = std::fmod (distance, dashPeriodPixels);
            const bool on = phase < dashOnPixels;
            const auto toTurn = on ? dashOnPixels - phase : dashPeriodPixels - phase;
            // Never a zero step, whatever the rounding of a long running distance.
            const auto piece = std::min (std::max (toTurn, 1.0e-3f), length - along);
            if (on)
            {
                const auto a = along / length, b = (along + piece) / length;
                line (ImVec2 { previous.x + dx * a, previous.y + dy * a }, ImVec2 { previous.x + dx * b, previous.y + dy * b });
                if (++drawn >= maximumCableDashes)
                    return drawn;
            }
            along += piece;
            distance += piece;
        }
        previous = next;
    }
    return drawn;
}

} // namespace Quorvane::Nimbrel::UI
