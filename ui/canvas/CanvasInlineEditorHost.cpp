/*
 * Draws a node's own ImGui face inside its box on the canvas and takes a failing face out of use.
 * A frame checks the exclusions first, then sets up id, clip and style, lets the face draw, undoes
 * the setup and adds the resize grip. A failure enters the node in the canvas state's excluded set
 * and in a record here, and posts a collapse that runs under the model lock. A later frame that
 * finds the node collapsed lifts the exclusion if the record permits a retry. The draw call
 * returns true also when there is nothing to draw.
 */
#include "ui/canvas/CanvasInlineEditorHost.h"

#include "engine/NodeProcessor.h"
#include "ui/canvas/GraphCanvasComponent.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The face's inset inside the editor area, and its item spacing at zoom 1, in pixels.
    constexpr float faceInsetX = 6.0f, faceInsetY = 5.0f;
    constexpr float faceSpacingX = 6.0f, faceSpacingY = 4.0f;
    constexpr float smallestStyleScale = 0.55f, largestStyleScale = 1.75f;

    ImU32 themeAt (ThemeColour colour, float alpha) noexcept
    {
        // withAlpha replaces the theme colour's own alpha instead of scaling it.
        return colourToImU32 (juce::Colour (colour.argb).withAlpha (alpha), 1.0f);
    }

    ImU32 accentAt (juce::Colour accent, float alpha) noexcept { return colourToImU32 (accent.withAlpha (alpha), 1.0f); }
} // namespace

//==============================================================================
InlineEditorArea inlineEditorArea (CanvasRect editorBounds, float zoom) noexcept
{
    // Bounds of 200 x 100 at (10, 20) and zoom 2 give an origin of (22, 30) and a size of 176 x
    // 80. The floor of 1 keeps a box smaller than its insets from getting a negative size.
    return { { editorBounds.x + faceInsetX * zoom, editorBounds.y + faceInsetY * zoom },
             { std::max (editorBounds.width - 2.0f * faceInsetX * zoom, 1.0f),
               std::max (editorBounds.height - 2.0f * faceInsetY * zoom, 1.0f) } };
}

float inlineEditorStyleScale (float zoom) noexcept
{
    // std::clamp would return a NaN unchanged and pass it on to the item spacing.
    if (std::isnan (zoom))
        return 1.0f;
    return std::clamp (zoom, smallestStyleScale, largestStyleScale);
}

ImVec2 inlineEditorItemSpacing (float zoom) noexcept
{
    const auto scale = inlineEditorStyleScale (zoom);
    return { faceSpacingX * scale, faceSpacingY * scale };
}

// The draw call pushes one colour for each entry and pops inlineEditorStyleColourCount, so the
// table and that count have to agree.
InlineEditorStyleColours inlineEditorStyleColours (const CanvasPalette& palette, juce::Colour accent) noexcept
{
    return { {
        { ImGuiCol_Text, themeAt (palette.overlayText, 0.94f) },
        { ImGuiCol_TextDisabled, themeAt (palette.nodeNameMuted, 0.88f) },
        { ImGuiCol_FrameBg, themeAt (palette.nodeBodyMutedBottom, 0.78f) },
        { ImGuiCol_FrameBgHovered, themeAt (palette.overlayFillHover, 0.88f) },
        { ImGuiCol_FrameBgActive, themeAt (palette.overlayFillActive, 0.90f) },
        { ImGuiCol_Button, themeAt (palette.nodeBodyMutedBottom, 0.80f) },
        { ImGuiCol_ButtonHovered, themeAt (palette.overlayFillHover, 0.92f) },
        { ImGuiCol_ButtonActive, themeAt (palette.overlayFillActive, 0.95f) },
        { ImGuiCol_Header, accentAt (accent, 0.30f) },
        { ImGuiCol_HeaderHovered, accentAt (accent, 0.44f) },
        { ImGuiCol_HeaderActive, accentAt (accent, 0.56f) },
        { ImGuiCol_SliderGrab, accentAt (accent, 0.82f) },
        { ImGuiCol_SliderGrabActive, accentAt (accent.brighter (0.25f), 0.95f) },
        { ImGuiCol_CheckMark, accentAt (accent, 0.96f) },
    } };
}

bool isInlineEditorDisabled (const InlineEditorInputState& input) noexcept
{
    if (input.pointerInteractionActive)
        return true;
    // A held item or open popup, now or in the last frame, keeps the face enabled, so a slider
    // drag goes on when the pointer strays over a neighbouring node.
    const bool somethingHeld = input.popupOpenLastFrame || input.itemActiveLastFrame || input.anyItemActive || input.anyPopupOpen;
    return ! somethingHeld && input.pointerOverOtherNode;
}

InlineEditorGrip inlineEditorGrip (CanvasRect handle, float zoom) noexcept
{
    const auto step = std::max (3.0f * zoom, 2.0f);
    const auto edge = std::max (1.5f * zoom, 1.0f);
    const auto corner = handle.bottomRight();
    InlineEditorGrip grip;
    grip.thickness = std::max (zoom, 1.0f);
    for (int i = 1; i <= 3; ++i)
    {
        // With the corner at (100, 100) and zoom 1, the first line runs from (95.5, 98.5) to
        // (98.5, 95.5) and the third starts at (89.5, 98.5): the lines lengthen away from the
        // corner.
        const auto reach = static_cast<float> (i) * step;
        grip.lines[static_cast<std::size_t> (i - 1)] = { { corner.x - reach - edge, corner.y - edge },
                                                         { corner.x - edge, corner.y - reach - edge } };
    }
    return grip;
}

ImU32 inlineEditorGripColour (const CanvasPalette& palette, juce::Colour accent, bool resizing, bool hovered) noexcept
{
    // Tested before hovering, because the pointer can leave the handle during a resize.
    if (resizing)
        return accentAt (accent.brighter (0.28f), 0.98f);
    if (hovered)
        return accentAt (accent, 0.90f);
    return themeAt (palette.nodeNameMuted, 0.58f);
}

//==============================================================================
CanvasInlineEditorHost::CanvasInlineEditorHost (GraphCanvasHost& view, MessageThreadPoster poster)
    : graphView (view), post (std::move (poster))
{
}

bool CanvasInlineEditorHost::drawHostNodeInlineEditor (HostNodeComponent& node, const CanvasGraphScene& scene,
                                                       CanvasGraphState& state, const InlineEditorFrame& frame)
{
    const auto& processor = node.getProcessor();
    if (processor == nullptr || scene.theme == nullptr)
        return true;
    const auto identity = uuids::to_string (processor->id);

    if (isInlineEditorExcluded (state, node))
    {
        // An exclusion without a record was not made by this host, so it stays in place, with
        // neither a retry nor a collapse.
        const auto record = failures.find (identity);
        if (record == failures.end())
            return false;
        if (record->second.mayRetry && ! node.isExpanded())
        {
            // The collapse took effect: the node offers its button again, and an expansion by the
            // user tries the face anew.
            failures.erase (record);
            state.excludedInlineEditors.erase (identity);
            return true;
        }
        // Shown expanded again without a collapse on its way (it was rebuilt from a record while
        // the first collapse found no component): ask once more.
        if (node.isExpanded() && ! record->second.collapsePending)
            requestCollapse (processor->id, record->second);
        return false;
    }
    failures.erase (identity);   // left over from a list someone else emptied

    if (! node.isExpanded())
        return true;

    auto* face = dynamic_cast<IInlineNodeEditor*> (node.getEditor());
    if (face == nullptr)
    {
        // A node without an editor ends here too. With no retry allowed, the exclusion outlasts
        // the collapse.
        exclude (node, identity, state, false);
        return false;
    }

    const auto editorBounds = inlineEditorBounds (node, scene.transform);
    if (! editorBounds.hasArea())
        return true;

    const auto zoom = scene.transform.zoom;
    const auto area = inlineEditorArea (editorBounds, zoom);
    const ImVec2 areaEnd { area.origin.x + area.size.x, area.origin.y + area.size.y };

    ImGui::PushID (identity.c_str());
    // The dummy makes the root window's content cover the area.
    ImGui::SetCursorScreenPos (area.origin);
    ImGui::Dummy (area.size);
    // A face outside the visible region is not called, so it cannot fail either.
    if (! ImGui::IsRectVisible (area.origin, areaEnd))
    {
        ImGui::PopID();
        return true;
    }

    const auto palette = CanvasPalette::fromTheme (*scene.theme);
    const auto accent = node.getAccentColour();
    ImGui::SetCursorScreenPos (area.origin);
    // The clip is the whole editor box, larger than the inset area, so the face may draw into the
    // margin but not past it.
    ImGui::PushClipRect (editorBounds.topLeft(), editorBounds.bottomRight(), true);
    ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, inlineEditorItemSpacing (zoom));
    for (const auto& style : inlineEditorStyleColours (palette, accent))
        ImGui::PushStyleColor (style.index, style.colour);

    InlineEditorInputState input;
    input.popupOpenLastFrame = frame.popupOpenLastFrame;
    input.itemActiveLastFrame = frame.itemActiveLastFrame;
    input.anyItemActive = ImGui::IsAnyItemActive();
    input.anyPopupOpen = ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Empty canvas under the pointer gives null, which does not disable the face.
    const auto* underPointer = nodeComponentAt (scene, state, state.pointerPosition);
    input.pointerOverOtherNode = underPointer != nullptr && underPointer != &node;
    input.pointerInteractionActive = isPointerInteractionActive (state);
    const bool disabled = isInlineEditorDisabled (input);
    if (disabled)
    {
        // Disabled but not dimmed: the face looks as it always does.
        ImGui::PushStyleVar (ImGuiStyleVar_DisabledAlpha, 1.0f);
        // ImGui applies DisabledAlpha as the disabled block begins, so the value has to be pushed
        // before this call.
        ImGui::BeginDisabled (true);
    }

    InlineEditorContext context;
    context.view = &graphView;
    context.node = &node;
    context.theme = scene.theme;
    context.zoom = zoom;
    context.hovered = state.hoveredNode == &node;
    context.selected = node.isSelected();
    context.origin = area.origin;
    context.size = area.size;
    context.canvas = frame.canvas;
    // The result is acted on only at the end, so that a failed face still leaves ImGui's stacks
    // balanced.
    const bool drawn = face->drawImGuiInlineEditor (context);

    if (disabled)
    {
        ImGui::EndDisabled();
        ImGui::PopStyleVar();
    }
    ImGui::PopStyleColor (inlineEditorStyleColourCount);
    ImGui::PopStyleVar();
    ImGui::PopClipRect();

    // The grip comes after the face and after the clip is popped, so it lies on top and is not cut
    // at the editor's edge.
    const auto handle = hostEditorResizeHandleBounds (node, scene.transform);
    if (auto* drawList = ImGui::GetWindowDrawList(); drawList != nullptr && handle.hasArea())
    {
        const auto colour = inlineEditorGripColour (palette, accent, state.resizeTarget == &node,
                                                    rectContains (handle, state.pointerPosition));
        const auto grip = inlineEditorGrip (handle, zoom);
        for (const auto& line : grip.lines)
            drawList->AddLine (line.from, line.to, colour, grip.thickness);
    }
    ImGui::PopID();

    if (drawn)
        return true;
    exclude (node, identity, state, true);
    return false;
}

// Enters the identity in both places the draw call consults: the set stops the face, the record
// says whether a collapse may lift that.
void CanvasInlineEditorHost::exclude (HostNodeComponent& node, const std::string& identity, CanvasGraphState& state, bool mayRetry)
{
    state.excludedInlineEditors.insert (identity);
    auto& record = failures[identity];
    record.mayRetry = mayRetry;
    requestCollapse (node.getProcessor()->id, record);
}

void CanvasInlineEditorHost::requestCollapse (Loomwork::Uuid nodeId, FailureRecord& record)
{
    // Set before posting: if the poster ran the task at once, setting it afterwards would leave it
    // standing with no collapse on its way.
    record.collapsePending = true;
    // The task carries the id, not the component, so a node deleted meanwhile is looked up again
    // instead of being reached through an old pointer. It also holds this host's address, so the
    // host must still exist when it runs.
    if (post)
        post ([this, nodeId] { collapseFailedEditor (nodeId); });
}

bool CanvasInlineEditorHost::isCollapsePending (const std::string& nodeIdentity) const
{
    const auto record = failures.find (nodeIdentity);
    return record != failures.end() && record->second.collapsePending;
}

void CanvasInlineEditorHost::collapseFailedEditor (Loomwork::Uuid nodeId)
{
    {
        // The frames read the node's size and the failure records under the model lock.
        const juce::ScopedLock lock (graphView.getModelLock());
        // Cleared even if the node turns out to be missing or already collapsed, so that a frame
        // finding it expanded later can ask again.
        if (const auto record = failures.find (uuids::to_string (nodeId)); record != failures.end())
            record->second.collapsePending = false;
        auto* host = dynamic_cast<HostNodeComponent*> (graphView.findNodeComponent (nodeId));
        // Nothing was changed in this case, so the refresh is skipped as well.
        if (host == nullptr || ! host->isExpanded())
            return;
        host->collapseEditor();
    }
    // Called once the scope above has given up its hold on the model lock.
    graphView.refreshAfterGraphEdit();
}

} // namespace Quorvane::Nimbrel::UI
