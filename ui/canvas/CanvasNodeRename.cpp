/*
 * Keeps the state of one node rename: the node's id, a fixed buffer that ImGui edits and a
 * one-time focus request. `begin` fills them, `drawField` draws the field and reports when the
 * edit is over, and `finish` returns the id with the text and clears all three. `drawField` does
 * not end the rename itself, so the caller has to call `finish` once it returns true.
 */
#include "ui/canvas/CanvasNodeRename.h"

#include "ui/components/KnobRules.h"

#include <imgui.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // A negative `alpha` keeps the colour's own alpha.
    std::uint32_t renameFieldColour (ThemeColour colour, float brighter, float alpha)
    {
        auto c = juce::Colour (colour.argb);
        if (brighter > 0.0f)
            c = c.brighter (brighter);
        if (alpha >= 0.0f)
            c = c.withAlpha (alpha);
        return argbToImU32 (c.getARGB(), 1.0f);
    }
} // namespace

void CanvasNodeRename::begin (Loomwork::Uuid nodeId, const std::string& currentName)
{
    target = nodeId;
    buffer.fill ('\0');
    const auto text = renameFieldText (currentName);
    // Copies at most one byte less than the buffer holds, so a zero from the fill ends the text.
    std::memcpy (buffer.data(), text.data(), std::min (text.size(), buffer.size() - 1));
    focusRequest = true;
}

std::optional<CanvasRenameRequest> CanvasNodeRename::finish()
{
    std::optional<CanvasRenameRequest> request;
    // The text must be read before the buffer is cleared below.
    if (target.has_value())
        request = CanvasRenameRequest { *target, getText() };
    target.reset();
    buffer.fill ('\0');
    focusRequest = false;
    return request;
}

std::string CanvasNodeRename::getText() const
{
    // The field may have been cut by ImGui anywhere: keep whole code points only.
    const auto length = static_cast<std::size_t> (std::find (buffer.begin(), buffer.end(), '\0') - buffer.begin());
    return renameFieldText (std::string (buffer.data(), length));
}

bool CanvasNodeRename::drawField (CanvasRect field, const CanvasPalette& palette)
{
    if (! target.has_value())
        return false;

    constexpr float inset = 2.0f;
    ImGui::SetCursorScreenPos ({ field.x + inset, field.y + inset });
    ImGui::SetNextItemWidth (std::max (field.width - 2.0f * inset, 0.0f));
    ImGui::PushID ("NimbrelGpuNameEdit");
    ImGui::PushStyleColor (ImGuiCol_FrameBg, renameFieldColour (palette.overlayFill, 0.08f, 0.96f));
    ImGui::PushStyleColor (ImGuiCol_Text, renameFieldColour (palette.overlayText, 0.0f, -1.0f));
    ImGui::PushStyleColor (ImGuiCol_Border, renameFieldColour (palette.nodeOutlineSelected, 0.0f, -1.0f));
    ImGui::PushStyleVar (ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, 3.0f);

    if (focusRequest)
    {
        // Applies to the next widget, so it comes before the field, and once only, or the field
        // would take the focus back every frame.
        ImGui::SetKeyboardFocusHere (0);
        focusRequest = false;
    }
    const bool entered = ImGui::InputText ("##name", buffer.data(), buffer.size(),
                                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // Asks about the last item, so it must directly follow the field. Leaving without a change
    // does not count.
    const bool leftAfterEdit = ImGui::IsItemDeactivatedAfterEdit();

    ImGui::PopStyleVar (2);
    ImGui::PopStyleColor (3);
    ImGui::PopID();
    return entered || leftAfterEdit;
}

} // namespace Quorvane::Nimbrel::UI
