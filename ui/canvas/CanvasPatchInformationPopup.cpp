/*
 * Edits a patch's descriptive fields in a modal ImGui popup. prepare copies the metadata into
 * fixed character buffers, draw lets the ImGui fields write straight into those buffers frame
 * after frame, and metadataToSave turns them back into metadata when Save is pressed. prepare has
 * to run before the popup is opened, because draw does not read the document and would show what
 * the buffers last held. Closing without Save calls nothing, so the typed text stays in the
 * buffers until the next prepare.
 */
#include "ui/canvas/CanvasPatchInformationPopup.h"

#include "presets/PresetRecord.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    ImU32 infoColour (ThemeColour colour, float alpha)
    {
        // withAlpha replaces the alpha of the theme's colour and does not scale it, so a
        // half-transparent theme colour asked for at 0.98 comes out at 0.98.
        return colourToImU32 (juce::Colour (colour.argb).withAlpha (alpha), 1.0f);
    }

    ImVec4 infoColourVec (ThemeColour colour, float alpha)
    {
        return ImGui::ColorConvertU32ToFloat4 (infoColour (colour, alpha));
    }

    // The text is already cut to the buffer at a code-point boundary.
    template <std::size_t size>
    void fillInfoBuffer (std::array<char, size>& buffer, const std::string& text)
    {
        // Zeroing the whole buffer first removes the tail of a longer earlier text and supplies
        // the terminator, since at most size - 1 bytes are copied: three bytes into a buffer of
        // eight leave five zeros.
        buffer.fill (0);
        std::memcpy (buffer.data(), text.data(), std::min (text.size(), size - 1));
    }

    template <std::size_t size>
    std::string infoBufferText (const std::array<char, size>& buffer)
    {
        // The search for the terminator is bounded by the buffer's size, so it cannot read past
        // the array.
        return std::string (buffer.data(), ::strnlen (buffer.data(), size));
    }

    void infoLabel (const char* text)
    {
        ImGui::TextUnformatted (text);
    }

    // These two must equal the number of PushStyleColor and PushStyleVar calls at the top of draw;
    // a push added there without raising the count leaves ImGui's style stack unbalanced.
    constexpr int infoColourCount = 15;
    constexpr int infoStyleCount = 5;
    constexpr int miscCategoryId = 14;
} // namespace

void CanvasPatchInformationPopup::prepare (const Serialization::PatchMetadata* metadata)
{
    // The prepared record is kept whole, not just copied into the buffers, because currentFields
    // builds on it and metadataToSave needs the stored metadata inside it.
    prepared = preparePatchInformation (metadata);
    fillInfoBuffer (titleBuffer, prepared.title);
    fillInfoBuffer (authorBuffer, prepared.author);
    fillInfoBuffer (tagsBuffer, prepared.tags);
    fillInfoBuffer (descriptionBuffer, prepared.description);
    categoryKey = prepared.categoryKey;
}

PatchInformationFields CanvasPatchInformationPopup::currentFields() const
{
    auto fields = prepared;
    fields.title = infoBufferText (titleBuffer);
    fields.author = infoBufferText (authorBuffer);
    fields.tags = infoBufferText (tagsBuffer);
    fields.description = infoBufferText (descriptionBuffer);
    fields.categoryKey = categoryKey;
    return fields;
}

Serialization::PatchMetadata CanvasPatchInformationPopup::metadataToSave() const
{
    const auto fields = currentFields();
    // Starting from the stored metadata means that whatever applyPatchInformation does not write
    // keeps the value it had in the document.
    auto metadata = fields.stored;
    applyPatchInformation (fields, metadata);
    return metadata;
}

void CanvasPatchInformationPopup::draw (const GraphViewTheme& theme, bool hasDocument,
                                        const std::function<void (Serialization::PatchMetadata)>& save)
{
    // This return has to stay ahead of the style pushes, since the pops stand at the end of the
    // function.
    if (! hasDocument)
        return;

    const auto palette = CanvasPalette::fromTheme (theme);
    const auto mutedBright = ThemeColour { juce::Colour (palette.nodeNameMuted.argb).brighter (0.12f).getARGB() };
    // The styles are pushed before BeginPopupModal because ImGui reads the window's background,
    // border, rounding and padding while it begins the window.
    ImGui::PushStyleColor (ImGuiCol_PopupBg, infoColourVec (palette.overlayFill, 0.98f));
    ImGui::PushStyleColor (ImGuiCol_Border, infoColourVec (palette.nodeOutlineSelected, 0.7f));
    ImGui::PushStyleColor (ImGuiCol_Text, infoColourVec (palette.overlayText, 1.0f));
    ImGui::PushStyleColor (ImGuiCol_TextDisabled, infoColourVec (mutedBright, 1.0f));
    ImGui::PushStyleColor (ImGuiCol_FrameBg, infoColourVec (palette.nodeBodyMutedBottom, 0.82f));
    ImGui::PushStyleColor (ImGuiCol_Button, infoColourVec (palette.nodeBodyMutedBottom, 0.82f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgHovered, infoColourVec (palette.overlayFillHover, 0.92f));
    ImGui::PushStyleColor (ImGuiCol_ButtonHovered, infoColourVec (palette.overlayFillHover, 0.92f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgActive, infoColourVec (palette.overlayFillActive, 0.94f));
    ImGui::PushStyleColor (ImGuiCol_ButtonActive, infoColourVec (palette.overlayFillActive, 0.94f));
    ImGui::PushStyleColor (ImGuiCol_Header, infoColourVec (palette.accentColour, 0.28f));
    ImGui::PushStyleColor (ImGuiCol_HeaderHovered, infoColourVec (palette.accentColour, 0.42f));
    ImGui::PushStyleColor (ImGuiCol_HeaderActive, infoColourVec (palette.accentColour, 0.54f));
    ImGui::PushStyleColor (ImGuiCol_CheckMark, infoColourVec (palette.accentColour, 0.96f));
    ImGui::PushStyleColor (ImGuiCol_Separator, infoColourVec (palette.nodeOutline, 0.62f));
    ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, 8.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 0.0f, 0.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, 5.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, { 8.0f, 7.0f });

    const auto display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos ({ display.x * 0.5f, display.y * 0.5f }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    // A display of 1280 x 720 gives the largest size, 560 x 530; one of 500 x 460 gives 468 x 424.
    // Position and size are applied when the popup appears, so later frames do not pull it back to
    // the centre.
    ImGui::SetNextWindowSize ({ std::clamp (display.x - 32.0f, 320.0f, 560.0f), std::clamp (display.y - 36.0f, 420.0f, 530.0f) },
                              ImGuiCond_Appearing);

    bool open = true;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar
                                     | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;

    if (ImGui::BeginPopupModal (popupId, &open, flags))
    {
        const auto windowPos = ImGui::GetWindowPos();
        const auto windowSize = ImGui::GetWindowSize();

        if (auto* drawList = ImGui::GetWindowDrawList())
        {
            drawList->AddRectFilled (windowPos, { windowPos.x + windowSize.x, windowPos.y + 46.0f },
                                     infoColour (palette.overlayFillActive, 0.5f), 8.0f, ImDrawFlags_RoundCornersTop);
            drawList->AddLine ({ windowPos.x, windowPos.y + 46.0f }, { windowPos.x + windowSize.x, windowPos.y + 46.0f },
                               infoColour (palette.nodeOutline, 0.7f), 1.0f);
        }
        ImGui::SetCursorPos ({ 22.0f, 13.0f });
        ImGui::TextUnformatted ("Patch Information");

        ImGui::SetCursorPos ({ 24.0f, 62.0f });
        // The content starts 62 below the top and ends 64 above the bottom, leaving a strip for
        // the buttons that does not scroll with it. In a window 560 x 530 it is 512 x 404 and ends
        // at 466, above the buttons at 484.
        ImGui::BeginChild ("##patch-information-content", { windowSize.x - 48.0f, windowSize.y - 126.0f }, false, 0);
        const auto fullWidth = ImGui::GetContentRegionAvail().x;

        infoLabel ("Title");
        ImGui::SetNextItemWidth (fullWidth);
        ImGui::InputText ("##patch-information-title", titleBuffer.data(), titleBuffer.size());
        infoLabel ("Author");
        ImGui::SetNextItemWidth (fullWidth);
        ImGui::InputText ("##patch-information-author", authorBuffer.data(), authorBuffer.size());

        infoLabel ("Category");
        const auto& table = Presets::presetCategoryTable();
        const auto known = knownPatchCategoryKey (categoryKey);
        // The preview falls back to Misc when categoryKey matches no row. Showing the fallback
        // does not change categoryKey; a pick in the list does.
        int currentId = miscCategoryId;
        std::string_view previewLabel = "Misc";
        for (const auto& row : table)
            if (known.has_value() && row.key == *known)
            {
                currentId = static_cast<int> (row.id);
                previewLabel = row.label;
            }

        ImGui::SetNextItemWidth (fullWidth);
        const std::string preview (previewLabel);
        if (ImGui::BeginCombo ("##patch-information-category", preview.c_str()))
        {
            for (const auto& row : table)
            {
                // The welcome category cannot be chosen here, but the loop above does not leave it
                // out, so a patch that already has it can still show its label.
                if (row.id == Presets::PresetCategory::welcome)
                    continue;
                // ImGui hides what follows the two hash signs but uses it in the item's identity,
                // which keeps rows apart even if their labels were equal.
                const auto label = std::string (row.label) + "##patch-information-category-" + std::string (row.key);
                const bool selected = static_cast<int> (row.id) == currentId;
                if (ImGui::Selectable (label.c_str(), selected))
                    categoryKey = std::string (row.key);
                if (selected)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }

        infoLabel ("Tags");
        ImGui::SetNextItemWidth (fullWidth);
        ImGui::InputTextWithHint ("##patch-information-tags", "reverb, ambient, experimental", tagsBuffer.data(), tagsBuffer.size());
        ImGui::TextDisabled ("Separate tags with commas, semicolons, or new lines.");

        infoLabel ("Description");
        const auto remaining = ImGui::GetContentRegionAvail().y;
        drawDescriptionField ({ fullWidth, std::max (remaining - 2.0f, 92.0f) });
        ImGui::EndChild();

        // The two buttons and their gap take 104 + 8 + 104 = 216, so starting 240 from the right
        // edge leaves 24 there, the same margin as the content has.
        ImGui::SetCursorPos ({ windowSize.x - 240.0f, windowSize.y - 46.0f });
        ImGui::PushStyleColor (ImGuiCol_Button, infoColourVec (palette.overlayFillActive, 0.88f));
        ImGui::PushStyleColor (ImGuiCol_ButtonHovered, infoColourVec (palette.accentColour, 0.44f));
        ImGui::PushStyleColor (ImGuiCol_ButtonActive, infoColourVec (palette.accentColour, 0.58f));
        const bool saved = ImGui::Button ("Save##patch-information-save", { 104.0f, 30.0f });
        ImGui::PopStyleColor (3);
        ImGui::SameLine (0.0f, 8.0f);
        const bool cancelled = ImGui::Button ("Cancel##patch-information-cancel", { 104.0f, 30.0f });
        // Escape is checked by hand because ImGui's own cancel handling does not close a modal
        // popup.
        const bool escape = ImGui::IsKeyPressed (ImGui::GetKeyIndex (ImGuiKey_Escape), true);

        // Save is tested first, so it wins over an Escape in the same frame. The callback may be
        // empty; the popup closes either way.
        if (saved)
        {
            if (save)
                save (metadataToSave());
            ImGui::CloseCurrentPopup();
        }
        else if (cancelled || escape || ! open)
        {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    // These pops run whether or not the popup was open, as the pushes did; EndPopup belongs to the
    // open branch alone.
    ImGui::PopStyleVar (infoStyleCount);
    ImGui::PopStyleColor (infoColourCount);
}

// This ImGui's multi-line field does not wrap its lines: while the field is not being edited its
// own text is left out and the description is drawn wrapped to the field's width in its place, so
// that the whole of it can be read; while it is edited, the field shows its lines as typed and
// scrolls to the cursor.
void CanvasPatchInformationPopup::drawDescriptionField (ImVec2 size)
{
    static constexpr const char* fieldId = "##patch-information-description";
    // The answer is taken once, before the field is submitted, and used for both the push and the
    // pop. The click that activates the field would otherwise change it in between and leave the
    // transparent text colour on the stack.
    const bool editing = ImGui::GetActiveID() == ImGui::GetID (fieldId);
    if (! editing)
        ImGui::PushStyleColor (ImGuiCol_Text, ImVec4 { 0.0f, 0.0f, 0.0f, 0.0f });
    ImGui::InputTextMultiline (fieldId, descriptionBuffer.data(), descriptionBuffer.size(), size);
    if (editing)
        return;
    // The pop comes before the wrapped text is drawn, since GetColorU32 below would otherwise
    // return the transparent colour.
    ImGui::PopStyleColor();

    auto* drawList = ImGui::GetWindowDrawList();
    const auto* text = descriptionBuffer.data();
    const auto* end = text + ::strnlen (text, descriptionBuffer.size());
    if (drawList == nullptr || text == end)
        return;
    const auto& style = ImGui::GetStyle();
    const auto min = ImGui::GetItemRectMin();
    const auto max = ImGui::GetItemRectMax();
    // The clip rectangle holds left, top, right and bottom, inset by the frame padding, so a
    // description longer than the field is cut at its inner edge. The wrap width is kept at one or
    // more because ImGui takes zero as no wrapping.
    const ImVec4 clip { min.x + style.FramePadding.x, min.y + style.FramePadding.y, max.x - style.FramePadding.x,
                        max.y - style.FramePadding.y };
    drawList->AddText (ImGui::GetFont(), ImGui::GetFontSize(), { clip.x, clip.y }, ImGui::GetColorU32 (ImGuiCol_Text), text, end,
                       std::max (1.0f, clip.z - clip.x), &clip);
}

} // namespace Quorvane::Nimbrel::UI
