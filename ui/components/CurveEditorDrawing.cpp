/*
 * Builds one immediate-mode frame of a curve editor: it draws the canvas, grid and labels,
 * hit-tests the pointer, applies edits to the caller's curve, then draws the curve, markers and
 * points on top. Input is handled before the curve is drawn, so an edit shows in the same frame
 * that made it. CurveState holds the curve being edited, while CurveEditorState carries the
 * selection, the drag and the menu's target from frame to frame. The returned flags tell the
 * caller whether the curve changed, whether that change is a complete step, and when a drag began
 * or ended.
 */
#include "ui/components/CurveEditorDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float smallestCurveCanvas = 40.0f;
    constexpr float curveCanvasRounding = 5.0f;
    constexpr int curveGridDivisions = 8;
    constexpr int curvePiecesPerSegment = 48;
    constexpr float curveLineThickness = 2.2f;
    // The menu casts the numbers 0 to 6 to CurveSegmentKind, so a shape added to that enum is
    // offered only once this count covers it.
    constexpr int curveSegmentKinds = 7;
    // ImGui combines this name with the ID stack, so OpenPopup and BeginPopup must both run inside
    // the same PushID scope, as they do in drawCurveEditor.
    constexpr const char* curveMenuId = "##curve-context";

    ImVec2 toImVec (juce::Point<float> point) noexcept { return { point.x, point.y }; }
    float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

    bool isBezierSegment (const CurveState& curve, int index) noexcept
    {
        // A segment's shape is stored in its start point, so the last point has none. An index of
        // -1, meaning no selection, also fails here, which lets callers pass a selection
        // unchecked.
        return index >= 0 && index + 1 < livePointCount (curve)
               && curve.points[static_cast<std::size_t> (index)].segment == static_cast<std::uint8_t> (CurveSegmentKind::bezier);
    }

    bool withinPickRadius (juce::Point<float> a, juce::Point<float> b) noexcept
    {
        // Comparing squared distances avoids a square root; a point exactly on the radius counts
        // as picked.
        return a.getDistanceSquaredFrom (b) <= curvePickRadius * curvePickRadius;
    }

    void drawCurveAxisLabels (ImDrawList& drawList, const CurvePlot& plot, const CurveDisplayRange& range, ImU32 colour)
    {
        char text[64];
        // Each call overwrites the shared buffer, so its text must be drawn before the next call.
        // AddText turns the characters into vertices at once and keeps no pointer to them.
        const auto label = [&text] (const char* name, float value)
        {
            // At most five significant digits are printed, so 1234.567 reads "1234.6". NaN and
            // infinity read as 0.
            std::snprintf (text, sizeof (text), "%s %.5g", name, static_cast<double> (finiteOrZero (value)));
            return ImGui::CalcTextSize (text);
        };

        label ("In", range.inputMin);
        drawList.AddText ({ plot.left, plot.bottom + 5.0f }, colour, text);
        auto size = label ("In", range.inputMax);
        drawList.AddText ({ plot.right - size.x, plot.bottom + 5.0f }, colour, text);
        // The output labels end 7 px left of the plot, so their measured width is subtracted. The
        // maximum goes at the top because pixel y grows downwards.
        size = label ("Out", range.outputMax);
        drawList.AddText ({ plot.left - 7.0f - size.x, plot.top - 1.0f }, colour, text);
        size = label ("Out", range.outputMin);
        drawList.AddText ({ plot.left - 7.0f - size.x, plot.bottom + 1.0f - size.y }, colour, text);
    }

    void drawCurvePolyline (ImDrawList& drawList, const CurveState& curve, const CurvePlot& plot, int selectedSegment,
                            const CurveEditorColours& colours)
    {
        const auto count = livePointCount (curve);

        for (int i = 0; i + 1 < count; ++i)
        {
            const auto startX = curve.points[static_cast<std::size_t> (i)].x;
            const auto endX = curve.points[static_cast<std::size_t> (i + 1)].x;

            // The inclusive bound gives 49 points for 48 pieces, so u reaches exactly 1 and the
            // line extends to the end point's x.
            for (int k = 0; k <= curvePiecesPerSegment; ++k)
            {
                const auto u = static_cast<float> (k) / static_cast<float> (curvePiecesPerSegment);
                drawList.PathLineTo (toImVec (plot.toPixel (startX + u * (endX - startX), evaluateCurveSegment (curve, i, u))));
            }

            // PathStroke also empties the path, so the next segment starts afresh and can have its
            // own colour.
            drawList.PathStroke (i == selectedSegment ? colours.selected : colours.curve, ImDrawFlags_None, curveLineThickness);
        }
    }

    void showCurveTooltip (const CurveState& curve, const CurveDisplayRange& range, int point, int segment)
    {
        // The hovered indices were found before this frame's edits, which may have removed a
        // point, so they are checked against the current count.
        const auto count = livePointCount (curve);

        if (point >= 0 && point < count)
        {
            const auto& p = curve.points[static_cast<std::size_t> (point)];
            ImGui::BeginTooltip();
            ImGui::Text ("Point %d", point + 1);
            // Curve coordinates are shown in display units: with a range of 20 to 120, x = 0.25
            // reads 20 + 100 * 0.25 = 45.
            ImGui::Text ("Input %.6g", static_cast<double> (range.inputMin + (range.inputMax - range.inputMin) * p.x));
            ImGui::Text ("Output %.6g", static_cast<double> (range.outputMin + (range.outputMax - range.outputMin) * p.y));
            ImGui::TextDisabled ("normalised %.4f, %.4f", static_cast<double> (p.x), static_cast<double> (p.y));
            if (point + 1 < count)
                ImGui::TextDisabled ("%s", curveSegmentName (p.segment));
            ImGui::EndTooltip();
        }
        else if (segment >= 0 && segment + 1 < count)
        {
            ImGui::BeginTooltip();
            ImGui::Text ("Segment %d", segment + 1);
            ImGui::TextDisabled ("%s", curveSegmentName (curve.points[static_cast<std::size_t> (segment)].segment));
            ImGui::EndTooltip();
        }
    }

    // The segment menu: the shapes of the segment under the right click and, for an interior
    // point, "Delete point". Each choice is one step of its own.
    void drawCurveMenu (CurveState& curve, CurveEditorState& state, CurveEditorFrameResult& result)
    {
        // EndPopup may be called only after BeginPopup returned true, hence the early return while
        // the menu is closed.
        if (! ImGui::BeginPopup (curveMenuId))
            return;

        const auto count = livePointCount (curve);
        const bool segmentShown = state.contextSegment >= 0 && state.contextSegment + 1 < count;

        if (segmentShown)
        {
            const auto index = state.contextSegment;
            ImGui::TextDisabled ("Segment %d", index + 1);
            ImGui::Separator();

            for (int kind = 0; kind < curveSegmentKinds; ++kind)
            {
                const bool current = curve.points[static_cast<std::size_t> (index)].segment == kind;
                if (ImGui::MenuItem (curveSegmentName (static_cast<std::uint8_t> (kind)), nullptr, current)
                    && setCurveSegmentKind (curve, index, static_cast<CurveSegmentKind> (kind)))
                {
                    // The handles are drawn after the menu, so a segment just turned into a Bezier
                    // shows them in this same frame.
                    state.selectedPoint = state.selectedSegment = index;
                    result.changed = result.discreteChange = true;
                }
            }
        }

        // Both end points are excluded: of three points with indices 0, 1 and 2, only index 1
        // passes.
        if (state.contextPoint > 0 && state.contextPoint + 1 < count)
        {
            if (segmentShown)
                ImGui::Separator();
            if (ImGui::MenuItem ("Delete point") && removeCurvePoint (curve, state.contextPoint))
            {
                // After a removal a stored index may name a different point, so the selection is
                // dropped rather than adjusted.
                state.selectedPoint = state.selectedSegment = -1;
                result.changed = result.discreteChange = true;
            }
        }

        ImGui::EndPopup();
    }

    // A left press picks a handle of the selected Bezier segment, else a point (and drags it),
    // else selects the segment under the pointer, or nothing.
    void pickOnPress (const CurveState& curve, CurveEditorState& state, const CurvePlot& plot, juce::Point<float> mouse,
                      int hoveredPoint, int hoveredSegment, CurveEditorFrameResult& result)
    {
        const auto count = livePointCount (curve);
        // Without a selected segment, the selected point stands for the segment that starts there.
        const auto segment = state.selectedSegment >= 0 ? state.selectedSegment : state.selectedPoint;

        if (isBezierSegment (curve, segment))
        {
            // Handles are tried before points, so a handle lying over a point wins the press. If
            // both handles are in reach, the first one wins.
            for (const bool second : { false, true })
            {
                if (withinPickRadius (mouse, plot.toPixel (CurvePlot::handlePosition (curve, segment, second).x,
                                                           CurvePlot::handlePosition (curve, segment, second).y)))
                {
                    state.dragKind = second ? CurveEditorState::secondHandleDrag : CurveEditorState::firstHandleDrag;
                    state.dragIndex = segment;
                    result.dragStarted = true;
                    return;
                }
            }
        }

        if (hoveredPoint >= 0)
        {
            state.selectedPoint = hoveredPoint;
            // The last point starts no segment, so it selects the one before it: of four points,
            // point 3 selects segment 2, while point 1 selects segment 1.
            state.selectedSegment = hoveredPoint + 1 >= count ? hoveredPoint - 1 : hoveredPoint;
            state.dragKind = CurveEditorState::pointDrag;
            state.dragIndex = hoveredPoint;
            result.dragStarted = true;
            return;
        }

        // A segment is selected together with its start point, which has the same index. Over an
        // empty spot the index is -1, which clears both.
        state.selectedPoint = state.selectedSegment = hoveredSegment;
    }
} // namespace

CurveEditorFrameResult drawCurveEditor (const char* id, CurveState& curve, CurveEditorState& state,
                                        const CurveDisplayRange& range, const CurveEditorColours& colours,
                                        ImVec2 position, ImVec2 size)
{
    CurveEditorFrameResult result;

    // The sizes are tested as "not at least" because every comparison with NaN is false, so a NaN
    // size is turned away too. Returning before PushID keeps the ID stack balanced.
    if (id == nullptr || ! (size.x >= smallestCurveCanvas) || ! (size.y >= smallestCurveCanvas)
        || ! std::isfinite (size.x) || ! std::isfinite (size.y) || ! std::isfinite (position.x) || ! std::isfinite (position.y))
        return result;

    Processors::normaliseCurvePoints (curve);
    ImGui::PushID (id);

    ImGui::SetCursorScreenPos (position);
    // The invisible button claims both mouse buttons over the canvas, so a press here does not
    // start moving the window behind it.
    ImGui::InvisibleButton ("##curve-canvas", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    result.hovered = ImGui::IsItemHovered (ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

    auto& drawList = *ImGui::GetWindowDrawList();
    const ImVec2 end { position.x + size.x, position.y + size.y };
    drawList.AddRectFilled (position, end, colours.background, curveCanvasRounding);

    const auto plot = CurvePlot::insideCanvas ({ position.x, position.y, size.x, size.y });
    // The lines fall at 1/8 to 7/8, since the outline draws the edges. Even steps land on
    // quarters, such as 2/8 = 0.25, and get the stronger style.
    for (int i = 1; i < curveGridDivisions; ++i)
    {
        const auto share = static_cast<float> (i) / static_cast<float> (curveGridDivisions);
        const auto x = plot.left + share * (plot.right - plot.left), y = plot.top + share * (plot.bottom - plot.top);
        const auto colour = i % 2 == 1 ? colours.minorGrid : colours.majorGrid;
        const auto thickness = i % 2 == 1 ? 0.75f : 1.0f;
        drawList.AddLine ({ x, plot.top }, { x, plot.bottom }, colour, thickness);
        drawList.AddLine ({ plot.left, y }, { plot.right, y }, colour, thickness);
    }
    drawList.AddRect ({ plot.left, plot.top }, { plot.right, plot.bottom }, colours.outline, 2.0f, ImDrawFlags_RoundCornersAll, 1.0f);
    drawCurveAxisLabels (drawList, plot, range, colours.outline);

    //==============================================================================
    const auto& io = ImGui::GetIO();
    const juce::Point<float> mouse { io.MousePos.x, io.MousePos.y };
    const auto hoveredPoint = result.hovered ? hitTestCurvePoint (curve, plot, mouse) : -1;
    // A point hides the segment beneath it, so at most one of the two indices is valid.
    const auto hoveredSegment = result.hovered && hoveredPoint < 0 ? hitTestCurveSegment (curve, plot, mouse, curvePickRadius) : -1;
    const bool doubleClicked = result.hovered && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left);

    if (doubleClicked)
    {
        const auto at = plot.toCurve (mouse);
        // A negative index means that no point was inserted; the selection and the flags then stay
        // as they were.
        if (const auto added = insertCurvePoint (curve, at.x, at.y); added >= 0)
        {
            state.selectedPoint = added;
            state.selectedSegment = added + 1 >= livePointCount (curve) ? added - 1 : added;
            result.changed = result.discreteChange = true;
        }
    }

    if (result.hovered && ImGui::IsMouseClicked (ImGuiMouseButton_Right))
    {
        state.contextPoint = hoveredPoint;
        // A right click on a point aims at the segment that starts there; the last point starts
        // none, which leaves -1. Both targets are kept in the state because the menu choice
        // arrives in a later frame.
        state.contextSegment = hoveredPoint >= 0 && hoveredPoint + 1 < livePointCount (curve) ? hoveredPoint : hoveredSegment;
        ImGui::OpenPopup (curveMenuId);
    }

    // An open popup has to be submitted in every frame, so this call does not depend on a click.
    // Placed after OpenPopup, it shows the menu in the frame of the right click.
    drawCurveMenu (curve, state, result);

    // The second press of a double click also counts as a click. It is left out because the
    // hovered indices date from before the insertion and may no longer fit.
    if (result.hovered && ImGui::IsMouseClicked (ImGuiMouseButton_Left) && ! doubleClicked)
        pickOnPress (curve, state, plot, mouse, hoveredPoint, hoveredSegment, result);

    // Hovering is not required, so a drag goes on when the pointer leaves the canvas.
    if (state.dragKind != CurveEditorState::noDrag && ImGui::IsMouseDown (ImGuiMouseButton_Left))
    {
        const auto at = plot.toCurve (mouse);
        const bool moved = state.dragKind == CurveEditorState::pointDrag
                               ? moveCurvePoint (curve, state.dragIndex, at.x, at.y)
                               : moveCurveHandle (curve, state.dragIndex, state.dragKind == CurveEditorState::secondHandleDrag, at.x, at.y);
        // The existing flag is kept, so a drag that moved nothing does not hide an earlier change
        // in this frame. discreteChange stays untouched, which lets the caller tell live movement
        // from a finished step.
        result.changed = result.changed || moved;
    }
    else if (state.dragKind != CurveEditorState::noDrag)
    {
        // The first frame with the button up ends the drag, even if nothing was moved. The
        // pointer's position in this frame is not applied; the last frame with the button down
        // decides the result.
        state.dragKind = CurveEditorState::noDrag;
        state.dragIndex = -1;
        result.dragEnded = true;
    }

    // Key repeat is off, so holding Delete removes one point, not a series of them.
    if (result.hovered && ImGui::IsKeyPressed (ImGui::GetKeyIndex (ImGuiKey_Delete), false)
        && state.selectedPoint > 0 && state.selectedPoint + 1 < livePointCount (curve)
        && removeCurvePoint (curve, state.selectedPoint))
    {
        state.selectedPoint = state.selectedSegment = -1;
        result.changed = result.discreteChange = true;
    }

    //==============================================================================
    drawCurvePolyline (drawList, curve, plot, state.selectedSegment, colours);

    if (range.valid)
    {
        const auto x = std::isfinite (range.normalisedInput) ? std::clamp (range.normalisedInput, 0.0f, 1.0f) : 0.0f;
        // Without a finite output the curve itself is evaluated, which puts the marker on the
        // line. The input is held within the plot: 1.3 is drawn at 1, and NaN at 0.
        const auto y = std::isfinite (range.normalisedOutput) ? range.normalisedOutput : evaluateControlCurve (curve, x);
        const auto marker = toImVec (plot.toPixel (x, y));
        drawList.AddLine ({ marker.x, plot.top }, { marker.x, plot.bottom }, colours.selected, 1.0f);
        drawList.AddCircleFilled (marker, 4.5f, colours.selected);
        drawList.AddCircle (marker, 6.5f, colours.outline);
    }

    if (isBezierSegment (curve, state.selectedSegment))
    {
        const auto index = static_cast<std::size_t> (state.selectedSegment);
        const auto start = toImVec (plot.toPixel (curve.points[index].x, curve.points[index].y));
        const auto finish = toImVec (plot.toPixel (curve.points[index + 1].x, curve.points[index + 1].y));
        const auto first = CurvePlot::handlePosition (curve, state.selectedSegment, false);
        const auto second = CurvePlot::handlePosition (curve, state.selectedSegment, true);
        const auto firstPixel = toImVec (plot.toPixel (first.x, first.y));
        const auto secondPixel = toImVec (plot.toPixel (second.x, second.y));
        // Each handle is tied to its own end of the segment: the first to the start point, the
        // second to the finish.
        drawList.AddLine (start, firstPixel, colours.handle, 1.0f);
        drawList.AddLine (finish, secondPixel, colours.handle, 1.0f);
        drawList.AddCircleFilled (firstPixel, 5.0f, colours.handle);
        drawList.AddCircleFilled (secondPixel, 5.0f, colours.handle);
    }

    // Points come last so that they stay visible above the curve, the marker and the handles.
    for (int i = 0; i < livePointCount (curve); ++i)
    {
        const auto& p = curve.points[static_cast<std::size_t> (i)];
        const auto at = toImVec (plot.toPixel (p.x, p.y));
        const bool selected = i == state.selectedPoint;
        const auto radius = selected ? 7.5f : 6.0f;
        drawList.AddCircleFilled (at, radius, selected ? colours.selectedPoint : colours.point);
        // A segment count of 0 lets ImGui choose how finely to draw the circle for its radius.
        drawList.AddCircle (at, radius, colours.outline, 0, 1.0f);
    }

    if (result.hovered)
        showCurveTooltip (curve, range, hoveredPoint, hoveredSegment);

    ImGui::PopID();
    return result;
}

} // namespace Quorvane::Nimbrel::UI
