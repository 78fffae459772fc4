#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasPalette.h"

#include <imgui.h>

#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The background of the graph area: a vertical gradient, the minor and major grid (bent around the
// pointer in the Gravity and Frame dragging modes, carrying moving light in the Pulses and Fractal
// modes) and a vignette. Render thread, inside a frame.

// The point the grid bends around and how strongly, eased from frame to frame.
struct GridFocus
{
    ImVec2 point { 0.0f, 0.0f };
    float intensity = 0.0f;   // 0..1
};
// One frame's step: towards the pointer (jumping there from rest) and full strength while the
// pointer is over the graph area and the grid mode is not Off; towards 0 otherwise.
void stepGridFocus (GridFocus& focus, ImVec2 pointer, CanvasRect graphArea, int gridMode) noexcept;

struct GridBackgroundInput
{
    CanvasRect area;                  // the graph area
    ImVec2 scroll { 0.0f, 0.0f };
    float zoom = 1.0f;
    int gridMode = 0;                 // 0 Off, 1 Gravity, 2 Frame dragging
    float gridStrength = 0.0f;        // 0..1
    float gridVisibility = 0.0f;      // 0..1
    int lightingMode = 0;             // 0 Off, 1 Pulses, 2 Fractal
    double timeSeconds = 0.0;
    GridFocus focus;
    int gridSpacing = 24, gridMajorEvery = 4;   // the theme's
};

// The bending strength of a frame: grid strength × focus intensity (each held to 0..1).
[[nodiscard]] float gridWarpStrength (const GridBackgroundInput& input) noexcept;
// Whether a layer carries light: the minor one only in Fractal, the major one in any lighting mode.
[[nodiscard]] bool isGridLayerLit (bool majorLayer, int lightingMode) noexcept;

// How the grid bends in a frame: around `focus`, in a grid mode (1 Gravity, 2 Frame dragging), with
// a strength of 0..1.
struct GridWarp
{
    ImVec2 focus { 0.0f, 0.0f };
    int mode = 0;
    float strength = 0.0f;
};

// The points of one bent grid line from `start`, down (vertical) or to the right, `length` long,
// sampled every `step` and at its end. A sample the bending leaves in place lies on the straight
// line, so a run of them is kept as its two ends only: the polyline passes through every bent
// sample, and a line that the bending does not reach is one segment.
void sampleBentGridLine (std::vector<ImVec2>& points, ImVec2 start, bool vertical, float length, float step,
                         const GridWarp& warp);

// Draws the gradient, both grid layers and the vignette over the area, and leaves the area pushed
// as the clip rectangle for the graph content (the caller pops it). `points` is scratch space for
// the bent lines, kept by the caller so that frames do not allocate; its size stays bounded by the
// area's longer side over the minor spacing.
void drawGraphBackground (ImDrawList& drawList, const CanvasPalette& palette, const GridBackgroundInput& input,
                          std::vector<ImVec2>& points);

} // namespace Quorvane::Nimbrel::UI
