#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

// The one rotary knob of the immediate-mode editor: the inline faces of the knob panels and the
// canvas's front-panel knobs call it once per frame per knob. It draws the dial, an optional label
// above and an editable value field below, takes the mouse (a press alone changes nothing; a drag
// turns the dial as far as the pointer turns round it or, in linear and Shift-fine drags, by its
// movement; the wheel; a double click) and typed values, and reports what happened. It never writes a parameter:
// the caller decides what a result means. Render thread (whichever thread builds the frame).

// Writes the value text into `state.text`; the default is `formatKnobValue` with the knob's step.
using RotaryKnobFormatter = void (*) (RotaryKnobState& state, void* context, float value);

struct RotaryKnobOptions
{
    const char* id = nullptr;                // the widget's ImGui ID scope; null: nothing is drawn
    float value = 0.0f;                      // the caller's value, shown unless an interaction's own is in force
    float minimum = 0.0f;                    // drawn at the dial's start
    float maximum = 1.0f;
    float step = 0.0f;                       // 0, negative or not finite: continuous
    float scale = 1.0f;                      // the canvas zoom or 1; held to 0.55 .. 2
    float width = 0.0f, height = 0.0f;       // <= 0: the window's available region; each at least 1
    float valueFieldWidth = 72.0f;           // before scaling; at least 24
    float valueCentreX = 0.0f;               // screen x of the value field's centre, when used
    bool useValueCentreX = false;
    const char* label = nullptr;             // above the dial; null or empty: none
    const char* unit = nullptr;              // right of the value field; null or empty: none
    RotaryKnobFormatter formatter = nullptr;
    void* formatterContext = nullptr;
    int formatKey = 0;                       // any change rebuilds the value text
    const GraphViewTheme* theme = nullptr;   // null: nothing is drawn
    bool wheelEnabled = false;
    bool flatStyle = false;
    bool raisedStyle = false;                // a drop shadow under a non-flat face
    ImVec2 position {};                      // screen position of the top-left corner, when used
    bool usePosition = false;
};

struct RotaryKnobResult
{
    bool changed = false;
    float value = 0.0f;
    bool activated = false;       // a drag on the dial began this frame
    bool released = false;        // a drag on the dial ended this frame
    bool doubleClicked = false;   // double click on the dial (the widget resets nothing itself)
    bool wheelUsed = false;       // wheel input over the dial was taken
    bool wheelChanged = false;    // and it changed the value
};

[[nodiscard]] RotaryKnobResult drawRotaryKnob (const RotaryKnobOptions& options, RotaryKnobState& state);

// How far the pointer turned round a dial's centre as it moved from `from` to `to`, in radians
// (clockwise positive, at most half a turn either way); 0 when either point lies within 5 pixels of
// the centre, where the angle means nothing, or is not finite. Where the pointer is says nothing
// about the value: a knob drag turns the value by this much, so a press that lands anywhere on the
// dial changes nothing.
[[nodiscard]] float knobPointerTurn (ImVec2 centre, ImVec2 from, ImVec2 to) noexcept;

// Where the parts of a knob go in its rectangle (screen pixels).
struct RotaryKnobLayout
{
    float scale = 1.0f;        // the options' scale, held to 0.55 .. 2
    ImVec2 topLeft {};
    ImVec2 size {};            // width and height, each at least 1
    ImVec2 centre {};
    float radius = 4.0f;       // at least 4
    float labelHeight = 0.0f;
    float rowTop = 0.0f;       // top of the value row
    float rowHeight = 18.0f;
    float textWidth = 24.0f;   // of the value field
};

// `available` is the window's free content region, `cursor` the screen position the widget starts
// at, `lineHeight` the current font's text line height.
[[nodiscard]] RotaryKnobLayout layoutRotaryKnob (const RotaryKnobOptions& options, ImVec2 available, ImVec2 cursor,
                                                 float lineHeight) noexcept;

// The dial alone: body, rim, track, the value arc up to `norm` (0 .. 1) and the pointer, in the
// theme's knob colours at `alpha`. Flat faces have a thin rim and no highlight or inner ring;
// raised faces add a drop shadow.
void drawRotaryKnobFace (ImDrawList& drawList, const GraphViewTheme& theme, ImVec2 centre, float radius, float norm,
                         bool flatStyle, bool raisedStyle, float alpha);
// The same with the value arc in `valueColour` instead of the theme's (the canvas's mix knob).
void drawRotaryKnobFace (ImDrawList& drawList, const GraphViewTheme& theme, ImVec2 centre, float radius, float norm,
                         bool flatStyle, bool raisedStyle, float alpha, ThemeColour valueColour);

} // namespace Quorvane::Nimbrel::UI
