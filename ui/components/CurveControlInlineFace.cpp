// The curve control module's face on the canvas: the point count, two presets and the curve
// editor on the panel's working copy of the curve.

#include "ui/components/CurveControlPanel.h"

#include "processors/control/CurveControlProcessor.h"
#include "ui/components/CurveEditorDrawing.h"
#include "ui/components/KnobRules.h"
#include "ui/components/ThemeColourConversion.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float curveFaceInsetX = 8.0f, curveFaceInsetY = 6.0f;
    // Least sizes for the layout; a node smaller than these gets a face that reaches past its
    // edge.
    constexpr float curveFaceSmallest = 80.0f, curveFaceSmallestPlot = 50.0f;
    constexpr float curveFaceHeaderHeight = 33.0f;
    constexpr float curveFaceButtonWidth = 72.0f, curveFaceButtonHeight = 24.0f;

    ImU32 curveFaceColour (juce::Colour colour) { return colourToImU32 (colour, 1.0f); }

    // Everything is derived from four theme colours by alpha or darkening. It is rebuilt on each
    // draw, so a changed theme shows in the next frame.
    CurveEditorColours curveFaceColours (const GraphViewTheme& theme)
    {
        const auto text = toColour (theme.cNodeText), accent = toColour (theme.cNodeOutlineSelected);
        CurveEditorColours colours;
        colours.background = curveFaceColour (toColour (theme.cNodeBackground).darker (0.15f));
        colours.outline = curveFaceColour (toColour (theme.cNodeOutline).withAlpha (0.75f));
        colours.minorGrid = curveFaceColour (text.withAlpha (0.08f));
        colours.majorGrid = curveFaceColour (text.withAlpha (0.16f));
        colours.curve = curveFaceColour (text.withAlpha (0.82f));
        colours.selected = curveFaceColour (accent);
        colours.point = curveFaceColour (text);
        colours.selectedPoint = curveFaceColour (accent);
        colours.handle = curveFaceColour (accent.withAlpha (0.75f));
        return colours;
    }
} // namespace

bool CurveControlPanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    if (processor == nullptr || context.theme == nullptr)
        return true;

    // Comes before anything reads workingCurve, so the count, the buttons and the editor start
    // from the module's latest curve, except during a drag.
    followModuleCurve();
    // The button and editor labels are the same in each face; the module's address keeps their
    // ImGui ids apart. No return may come between this and PopID.
    ImGui::PushID (processor);

    const auto left = context.origin.x + curveFaceInsetX, top = context.origin.y + curveFaceInsetY;
    const auto width = std::max (curveFaceSmallest, context.size.x - 2.0f * curveFaceInsetX);
    const auto height = std::max (curveFaceSmallest, context.size.y - 2.0f * curveFaceInsetY);

    ImGui::SetCursorScreenPos ({ left, top });
    ImGui::TextDisabled ("%d / %d points", livePointCount (workingCurve), static_cast<int> (CurveState::maximumPoints));
    // The buttons are placed from the right edge: at width 300 Linear covers 146 to 218 and Invert
    // 224 to 296, leaving 6 pixels between them.
    ImGui::SetCursorScreenPos ({ left + width - 2.0f * curveFaceButtonWidth - 10.0f, top });
    if (ImGui::Button ("Linear", { curveFaceButtonWidth, curveFaceButtonHeight }))
        applyPresetCurve (context.view, false);
    ImGui::SetCursorScreenPos ({ left + width - curveFaceButtonWidth - 4.0f, top });
    if (ImGui::Button ("Invert", { curveFaceButtonWidth, curveFaceButtonHeight }))
        applyPresetCurve (context.view, true);

    // Copied after the buttons, because a preset has submitted its own edit already and must not
    // be part of the editor's. It has to precede drawCurveEditor, which changes workingCurve in
    // place.
    const auto frameStart = workingCurve;
    // Read from the working copy, so the operating point follows the curve shown here.
    auto range = readCurveDisplayRange (*processor, workingCurve);
    range.valid = true;
    const auto frame = drawCurveEditor ("CurveControlEditor", workingCurve, editorState, range, curveFaceColours (*context.theme),
                                        { left, top + curveFaceHeaderHeight },
                                        { width, std::max (curveFaceSmallestPlot, height - curveFaceHeaderHeight) });
    // Hands the curve from before the editor ran to the step that applies and submits the change.
    finishEditorFrame (context.view, frameStart, frame);

    ImGui::PopID();
    return true;
}

} // namespace Quorvane::Nimbrel::UI
