#pragma once

#include "processors/control/ControlCurve.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace Quorvane::Nimbrel::Processors { class CurveControlProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The rules of the curve editor as plain functions of a curve, so that the painted display, the
// inline face and the tests share one definition. None of them allocates; any thread.

using Processors::CurvePoint;
using Processors::CurveSegmentKind;
using Processors::CurveState;

// Points closer than this in x are one point to the editor (and to the module's normalisation).
inline constexpr float curvePointSpacing = 1.0e-4f;

// The curve's value at x (0..1), always in 0..1: the module's own evaluation, clamped, with a
// non-finite result read as 0.
[[nodiscard]] float evaluateControlCurve (const CurveState& curve, float x) noexcept;

// The value at u (0..1) along segment `index` (from point index to index + 1) with that
// segment's own shape; the start point's y for an index without a following point.
[[nodiscard]] float evaluateCurveSegment (const CurveState& curve, int index, float u) noexcept;

// The menu label of a segment kind; "Linear" for any unknown value.
[[nodiscard]] const char* curveSegmentName (std::uint8_t kind) noexcept;

// The curve's live point count, 0..32.
[[nodiscard]] int livePointCount (const CurveState& curve) noexcept;

//==============================================================================
// Inserts a point at (x, y) between its neighbours. Refused (-1) at 32 points, for x outside
// (0.0001, 0.9999), and for x within 0.0001 of a neighbour's x. The new point
// takes its left neighbour's segment kind and handles on the straight line to its right
// neighbour. Returns the new index.
int insertCurvePoint (CurveState& curve, float x, float y) noexcept;

// Removes an interior point; the ends and the last two points stay. True when removed.
bool removeCurvePoint (CurveState& curve, int index) noexcept;

// Gives segment `index` a new shape; Bezier also puts its handles on the straight line between
// the segment's ends. False when the index names no segment or the shape is already that one.
bool setCurveSegmentKind (CurveState& curve, int index, CurveSegmentKind kind) noexcept;

// Moves a point to (x, y): the ends keep their x, an interior point stays 0.0001 inside its
// neighbours. The vertical move is carried over to the adjacent Bezier handles (the point's own
// segment's first, the previous segment's second), clamped to 0..1. True when the point moved.
bool moveCurvePoint (CurveState& curve, int index, float x, float y) noexcept;

// Moves the first (`secondHandle` false) or second handle of Bezier segment `index` to the
// curve position (x, y); the first never passes the second in x, nor the second the first.
bool moveCurveHandle (CurveState& curve, int index, bool secondHandle, float x, float y) noexcept;

//==============================================================================
// Where the plot lies inside an editor canvas, and the mapping between curve and pixels.
struct CurvePlot
{
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;

    // The plot inside a canvas at (x, y) of size width x height: 40 pixels left for the output
    // labels, 18 above, 12 right and 28 below for the input labels.
    [[nodiscard]] static CurvePlot insideCanvas (juce::Rectangle<float> canvas) noexcept;

    [[nodiscard]] juce::Point<float> toPixel (float curveX, float curveY) const noexcept;
    [[nodiscard]] juce::Point<float> toCurve (juce::Point<float> pixel) const noexcept;
    // Where the handle of a Bezier segment sits, in curve coordinates.
    [[nodiscard]] static juce::Point<float> handlePosition (const CurveState& curve, int index, bool secondHandle) noexcept;
};

// Pixels within which the pointer picks a point, a handle or a segment.
inline constexpr float curvePickRadius = 9.0f;

// The live point nearest `mouse` within the pick radius (the later one on equal distances), or -1.
[[nodiscard]] int hitTestCurvePoint (const CurveState& curve, const CurvePlot& plot, juce::Point<float> mouse) noexcept;

// The segment whose drawn line passes nearest `mouse` within `radius` (each segment sampled at 32
// equal steps of x; the later one on equal distances), or -1.
[[nodiscard]] int hitTestCurveSegment (const CurveState& curve, const CurvePlot& plot, juce::Point<float> mouse, float radius) noexcept;

//==============================================================================
// The module's ranges and where its current input meets the curve.
struct CurveDisplayRange
{
    float inputMin = 0.0f, inputMax = 1.0f, outputMin = 0.0f, outputMax = 1.0f;
    float normalisedInput = 0.0f, normalisedOutput = 0.0f;
    bool valid = false;
};

// Reads the module's input and ranges (each clamped to +-16777216, non-finite as 0) and places the
// input on `curve`. A span of 0 puts the input at the left edge; a reversed range works. Any
// thread: the values are the module's atomic words.
[[nodiscard]] CurveDisplayRange readCurveDisplayRange (const Processors::CurveControlProcessor& module, const CurveState& curve) noexcept;

} // namespace Quorvane::Nimbrel::UI

namespace Quorvane::Nimbrel::UI
{

// What the curve editor remembers between frames: selections (-1 none) and the running drag.
struct CurveEditorState
{
    enum DragKind : std::int32_t { noDrag = 0, pointDrag = 1, firstHandleDrag = 2, secondHandleDrag = 3 };

    std::int32_t selectedPoint = -1;
    std::int32_t selectedSegment = -1;
    std::int32_t contextPoint = -1;
    std::int32_t contextSegment = -1;
    std::int32_t dragKind = noDrag;
    std::int32_t dragIndex = -1;
};

// What one frame of the curve editor did: the curve changed (live), a drag started or ended, or a
// click, menu choice or key made a change that is one undo step by itself.
struct CurveEditorFrameResult
{
    bool changed = false;
    bool dragStarted = false;
    bool dragEnded = false;
    bool discreteChange = false;
    bool hovered = false;
};

} // namespace Quorvane::Nimbrel::UI
