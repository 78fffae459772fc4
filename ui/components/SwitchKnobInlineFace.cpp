// The switch knob's face on the canvas: a pill-shaped track with a round thumb at its left (off)
// or right (on) end and the word "On" or "Off" below.

#include "ui/components/SwitchKnobPanel.h"

#include "processors/control/SwitchKnobProcessor.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/InlineFaceEdits.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* switchFaceValueKey = "value";
    constexpr float switchFaceWidthShare = 0.82f, switchFaceWidest = 92.0f;
    constexpr float switchFaceHeightShare = 0.52f, switchFaceTallest = 42.0f;
    constexpr float switchFaceThumbInset = 4.0f, switchFaceSmallestThumb = 4.0f;
    constexpr float switchFaceCaptionGap = 7.0f;
    constexpr int switchFaceThumbSegments = 32;
} // namespace

// Each pill side is the smaller of a share of the area and a zoomed cap. For a 100 x 60 area at
// the origin and zoom 1, the pill is 82 x 31.2 at (9, 12.84), the thumb's radius is 15.6 - 4 =
// 11.6, and its centre x is 75.4 when on or 24.6 when off.
SwitchFaceGeometry layoutSwitchFace (ImVec2 origin, ImVec2 size, float zoom, bool on) noexcept
{
    SwitchFaceGeometry geometry;
    const ImVec2 centre { origin.x + size.x * 0.5f, origin.y + size.y * 0.5f };
    geometry.pillSize = { std::min (size.x * switchFaceWidthShare, switchFaceWidest * zoom),
                          std::min (size.y * switchFaceHeightShare, switchFaceTallest * zoom) };
    // The factor 0.55 instead of 0.5 lifts the pill by a twentieth of its height, towards the top
    // and away from the caption.
    geometry.pillTopLeft = { centre.x - 0.5f * geometry.pillSize.x, centre.y - 0.55f * geometry.pillSize.y };

    const auto halfHeight = 0.5f * geometry.pillSize.y;
    const auto inner = halfHeight - switchFaceThumbInset * zoom;
    // The minimum is not scaled by zoom, so on a pill less than 8 pixels high the thumb reaches
    // past the edges.
    geometry.thumbRadius = inner > switchFaceSmallestThumb ? inner : switchFaceSmallestThumb;
    geometry.thumbCentre = { on ? geometry.pillTopLeft.x + geometry.pillSize.x - halfHeight : geometry.pillTopLeft.x + halfHeight,
                             geometry.pillTopLeft.y + halfHeight };
    geometry.captionTop = geometry.pillTopLeft.y + geometry.pillSize.y + switchFaceCaptionGap * zoom;
    geometry.centreX = centre.x;
    return geometry;
}

// Lays out the face, places an invisible button over the pill, applies a click, then lays out
// again and paints. Input comes before drawing so that the same frame shows the new state.
bool SwitchKnobPanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    auto* drawList = ImGui::GetWindowDrawList();

    if (module == nullptr || context.theme == nullptr || drawList == nullptr)
        return true;

    // Read here rather than kept in `isOn`, which belongs to the native face's thread.
    auto on = switchKnobIsOn (module);
    // A zero, negative or non-finite zoom counts as 1, which keeps the sizes below usable.
    const auto z = std::isfinite (context.zoom) && context.zoom > 0.0f ? context.zoom : 1.0f;
    const auto geometry = layoutSwitchFace (context.origin, context.size, z, on);

    ImGui::SetCursorScreenPos (geometry.pillTopLeft);
    // ImGui does not accept an item of zero size, hence the one-pixel minimum. The hover and click
    // checks below refer to the last item submitted, so no other item may come between.
    ImGui::InvisibleButton ("##switchknob-inline", { std::max (geometry.pillSize.x, 1.0f), std::max (geometry.pillSize.y, 1.0f) });

    // ImGui reports the second press of a double click as a click as well. Testing for the double
    // click first, with the toggle in the `else`, keeps that press from toggling.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
    {
        // The first press toggled already; the second only restores.
        const char* keys[] { switchFaceValueKey };
        if (runParameterHookInView (context.view, module, keys, 1))
            on = switchKnobIsOn (module);
    }
    else if (ImGui::IsItemClicked (ImGuiMouseButton_Left))
    {
        // One toggle, one undo step: the canvas frames it in the module's host gesture.
        setInlineFloat (context, *module, switchFaceValueKey, on ? 0.0f : 1.0f, true);
        // Read back from the module, so the face shows what is stored and not what was asked for.
        on = switchKnobIsOn (module);
    }

    // `on` may have changed since the first layout; only the thumb's position depends on it.
    const auto shown = layoutSwitchFace (context.origin, context.size, z, on);
    const auto& theme = *context.theme;
    const auto fill = on ? argbToImU32 (theme.cKnobValue.argb, 1.0f) : argbToImU32 (theme.cNodeOutline.argb, 0.85f);
    const auto outline = argbToImU32 (theme.cKnobOutline.argb, 0.85f);
    const auto thickness = std::max (z, 1.0f);
    const ImVec2 pillEnd { shown.pillTopLeft.x + shown.pillSize.x, shown.pillTopLeft.y + shown.pillSize.y };
    // A radius of half the height turns the pill's ends into semicircles.
    const auto rounding = 0.5f * shown.pillSize.y;

    drawList->AddRectFilled (shown.pillTopLeft, pillEnd, fill, rounding, ImDrawFlags_RoundCornersAll);
    drawList->AddRect (shown.pillTopLeft, pillEnd, outline, rounding, ImDrawFlags_RoundCornersAll, thickness);
    // The shadow goes down before the thumb, so only the sliver below the thumb stays visible.
    drawList->AddCircleFilled ({ shown.thumbCentre.x, shown.thumbCentre.y + 1.5f * z }, shown.thumbRadius,
                               argbToImU32 (theme.cKnobShadow.argb, 0.75f), switchFaceThumbSegments);
    drawList->AddCircleFilled (shown.thumbCentre, shown.thumbRadius, argbToImU32 (theme.cKnobHighlight.argb, 1.0f),
                               switchFaceThumbSegments);
    drawList->AddCircle (shown.thumbCentre, shown.thumbRadius, outline, switchFaceThumbSegments, thickness);

    const auto* caption = on ? "On" : "Off";
    drawList->AddText ({ shown.centreX - 0.5f * ImGui::CalcTextSize (caption).x, shown.captionTop },
                       argbToImU32 (theme.cNodeTextMuted.argb, 1.0f), caption);
    return true;
}

} // namespace Quorvane::Nimbrel::UI
