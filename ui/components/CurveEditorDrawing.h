#pragma once

#include "ui/components/ControlCurveEditing.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

// The colours of the immediate-mode curve editor, packed for ImGui.
struct CurveEditorColours
{
    ImU32 background = 0, outline = 0, minorGrid = 0, majorGrid = 0, curve = 0;
    ImU32 selected = 0;        // the selected segment and the operating point's marker
    ImU32 point = 0, selectedPoint = 0, handle = 0;
};

// The interactive curve plot of the curve control module's face, drawn into the current window at
// `position` (screen pixels) of `size`; nothing is drawn or handled below 40 x 40. A double click
// adds a point, a right click opens the segment menu (shapes, "Delete point"), a left press picks
// a point, a Bezier handle of the selected segment or a segment, a drag moves what it picked, and
// Delete removes the selected interior point. `curve` and `state` are edited in place; the result
// says what the caller must record. Render thread (whichever thread builds the frame).
[[nodiscard]] CurveEditorFrameResult drawCurveEditor (const char* id, CurveState& curve, CurveEditorState& state,
                                                      const CurveDisplayRange& range, const CurveEditorColours& colours,
                                                      ImVec2 position, ImVec2 size);

} // namespace Quorvane::Nimbrel::UI
