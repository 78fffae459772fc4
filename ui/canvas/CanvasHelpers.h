#pragma once

#include "ui/components/GraphViewTheme.h"

#include <imgui.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// Small drawing helpers that the canvas's top bar, inspector and front panel share. They draw into
// the draw list of the window being built; render thread, inside a frame.

// A rectangle in screen pixels.
struct CanvasRect
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;

    [[nodiscard]] bool hasArea() const noexcept { return width > 0.0f && height > 0.0f; }
    [[nodiscard]] float right() const noexcept { return x + width; }
    [[nodiscard]] float bottom() const noexcept { return y + height; }
    [[nodiscard]] ImVec2 topLeft() const noexcept { return { x, y }; }
    [[nodiscard]] ImVec2 bottomRight() const noexcept { return { x + width, y + height }; }
    friend bool operator== (const CanvasRect&, const CanvasRect&) = default;
};

// Fills the rectangle from `topArgb` at its top to `bottomArgb` at its bottom. With a rounding the
// rounded shape is filled and its vertices recoloured by height (each 8-bit channel moves linearly
// and truncates); without, the four corners carry the two colours.
void fillVerticalGradient (ImDrawList& drawList, CanvasRect rect, std::uint32_t topArgb, std::uint32_t bottomArgb,
                           ImDrawFlags cornerFlags, float rounding);

// Draws `text` centred in the rectangle at the current font size times a scale that fits it,
// held to [min(minimumScale, maximumScale), maximumScale], with a soft shadow; clipped to the
// rectangle.
void drawFittedLabel (ImDrawList& drawList, CanvasRect rect, const juce::String& text, std::uint32_t argb,
                      float maximumScale, float minimumScale);
// The scale that `drawFittedLabel` uses for a text of the given size; 0 when nothing is drawn.
[[nodiscard]] float fittedLabelScale (CanvasRect rect, ImVec2 textSize, float maximumScale, float minimumScale) noexcept;

// The canvas's small knob (the top bar's mix): the editor's raised knob face with its value arc of
// `value` (0..1) in `valueArgb`.
void drawKnob (ImDrawList& drawList, std::uint32_t valueArgb, const GraphViewTheme& theme, ImVec2 centre,
               float radius, float value, float alpha);

// The value (0..1) a knob drag moves to: the pointer's angle on the dial, unless the pointer sits in
// the gap at the bottom or the angle would jump more than half the range, when the drag's own
// movement (right and up raise the value) moves it a little instead. For the frames after the
// press only: the press's own frame changes no value.
[[nodiscard]] float knobValueFromPointer (ImVec2 centre, ImVec2 pointer, ImVec2 pointerDelta, float currentValue) noexcept;

// A soft stroke (a glow, or a shadow under a line) as ImGui draws it cheaply: ImGui draws a line
// of a whole-pixel width from its baked anti-aliased line texture, two triangles a segment, and a
// line of any other width with fringes, six. Wider than a pixel, the stroke takes the nearest
// whole width and its alpha is scaled by the width it stands for, so that it lays down the same
// amount of colour. At most a pixel wide (ImGui draws those a pixel wide anyway), not finite or
// too wide for the texture, it is kept as it is.
struct SoftStroke
{
    ImU32 colour = 0;
    float width = 0.0f;
};
[[nodiscard]] SoftStroke wholePixelSoftStroke (ImU32 colour, float width) noexcept;
void addSoftPolyline (ImDrawList& drawList, const ImVec2* points, int count, ImU32 colour, float width);
void addSoftLine (ImDrawList& drawList, ImVec2 from, ImVec2 to, ImU32 colour, float width);

// A usable grid size in pixels: `fallback` for a value that is not finite or not above 0, then held
// to 2 .. 256.
[[nodiscard]] float sanitiseGridSize (float value, float fallback) noexcept;

// What a title (a front-panel control's, a node's) shows in a band `bandWidth` wide, measured with
// `textWidth`: the whole label when it fits; else the longest leading run of characters (trailing
// blanks dropped) that fits with "..."; empty when even "..." does not fit. Characters are Unicode
// code points, never split bytes. Only a prefix of one code point per pixel of the band is
// measured, so a long label costs no more.
[[nodiscard]] std::string fitTitleToWidth (std::string_view label, float bandWidth,
                                           const std::function<float (std::string_view)>& textWidth);

} // namespace Quorvane::Nimbrel::UI
