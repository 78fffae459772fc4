// The audio input and output modules' face on the canvas: a combo of the 32 channels.

#include "ui/components/AudioIoChannelSelectorEditor.h"

#include "ui/components/KnobRules.h"
#include "ui/components/ThemeColourConversion.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float channelFaceFrameRounding = 4.0f, channelFacePopupRounding = 5.0f;
    constexpr float channelFaceRowHeight = 22.0f, channelFaceRowRounding = 3.0f;
    // These counts must match the pushes below: six colours and two style values around the combo,
    // and four colours per row. A mismatch unbalances ImGui's stacks for whatever is drawn next.
    constexpr int channelFaceStyleColours = 6, channelFaceStyleValues = 2, channelFaceRowColours = 4;

    ImU32 channelFaceColour (juce::Colour colour, float alpha) { return colourToImU32 (colour.withAlpha (alpha), 1.0f); }
} // namespace

// Asks the module for its channel and the host's count on each frame, so this face needs no
// rebuild when they change. A click is only noted while drawing and is handed on after all ImGui
// state is restored.
bool AudioIoChannelSelectorEditor::drawImGuiInlineEditor (InlineEditorContext& context)
{
    // Leaves before anything is pushed, so there is nothing to undo.
    if (context.theme == nullptr)
        return true;

    const auto& theme = *context.theme;
    // A zero, negative or NaN zoom would collapse or break the sizes below, so it is replaced by
    // 1.
    const auto z = std::isfinite (context.zoom) && context.zoom > 0.0f ? context.zoom : 1.0f;
    const auto current = currentChannelNumber();
    const auto count = hostChannelCount();
    const auto preview = channelPreviewText (direction, current, count).toStdString();
    const auto active = toColour (theme.cSelectorActive), inactive = toColour (theme.cSelectorInactive);
    // The closed box takes the colour of the channel in use: channel 3 on a host with 2 channels
    // is shown as inactive.
    const auto status = current > 0 && current <= count ? active : inactive;
    const auto text = toColour (theme.cSelectorText);
    const auto warning = toColour (theme.cStatusWarning);

    const auto width = inlineListWidth (z, context.size.x);
    const auto frameHeight = ImGui::GetFrameHeight();
    // Centres the box, but never starts it left of or above the area. At zoom 1 an area 200 wide
    // puts the 118 wide box at 41, while an area 60 wide keeps the 84 wide box at 0 and lets it
    // run over on the right.
    ImGui::SetCursorScreenPos ({ context.origin.x + std::max (0.0f, (context.size.x - width) / 2.0f),
                                 context.origin.y + std::max (0.0f, (context.size.y - frameHeight) / 2.0f) });
    ImGui::SetNextItemWidth (width);

    ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, channelFaceFrameRounding * z);
    ImGui::PushStyleVar (ImGuiStyleVar_PopupRounding, channelFacePopupRounding * z);
    ImGui::PushStyleColor (ImGuiCol_FrameBg, channelFaceColour (status, 0.92f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgHovered, channelFaceColour (status.brighter (0.14f), 0.96f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgActive, channelFaceColour (status.brighter (0.22f), 1.0f));
    ImGui::PushStyleColor (ImGuiCol_Border, channelFaceColour (toColour (theme.cSelectorBorder), 0.7f));
    ImGui::PushStyleColor (ImGuiCol_Text, channelFaceColour (text, 0.95f));
    ImGui::PushStyleColor (ImGuiCol_PopupBg, channelFaceColour (toColour (theme.cSelectorPopup), 0.98f));

    // Stays 0 unless a row is clicked, which works because channels start at 1. Clicking the
    // current channel counts as a choice too.
    int chosen = 0;

    // True only while the list is open, and EndCombo may be called only in that case.
    if (ImGui::BeginCombo ("##audio-io-channel", preview.c_str(), ImGuiComboFlags_HeightLarge))
    {
        const auto rowHeight = std::max (frameHeight, channelFaceRowHeight * z);

        for (int channel = 1; channel <= channelCount; ++channel)
        {
            ImGui::PushID (channel);
            const bool selected = channel == current;
            const bool isActive = count >= channel;
            const auto rowColour = isActive ? active : inactive;
            const auto rowText = text.withAlpha (isActive ? 0.96f : 0.62f);
            const auto rowWidth = ImGui::GetContentRegionAvail().x;
            const auto rowTopLeft = ImGui::GetCursorScreenPos();
            // The row's background must be drawn before the Selectable, or it would cover the
            // label and the highlight.
            ImGui::GetWindowDrawList()->AddRectFilled (rowTopLeft, { rowTopLeft.x + rowWidth, rowTopLeft.y + rowHeight },
                                                       channelFaceColour (rowColour, selected ? 0.98f : 0.82f),
                                                       channelFaceRowRounding * z);

            // The selection and press colours are translucent, so the row's active or inactive
            // colour still shows through.
            ImGui::PushStyleColor (ImGuiCol_Header, channelFaceColour (warning, 0.34f));
            ImGui::PushStyleColor (ImGuiCol_HeaderHovered, channelFaceColour (rowColour.brighter (0.22f), 0.96f));
            ImGui::PushStyleColor (ImGuiCol_HeaderActive, channelFaceColour (warning, 0.48f));
            ImGui::PushStyleColor (ImGuiCol_Text, colourToImU32 (rowText, 1.0f));
            // Rows use the closed box's wording, such as "In 3  active", not the bracketed text of
            // the JUCE combo.
            const auto label = channelPreviewText (direction, channel, count).toStdString();

            if (ImGui::Selectable (label.c_str(), selected, ImGuiSelectableFlags_None, { rowWidth, rowHeight }))
                chosen = channel;   // the last click of the frame wins

            ImGui::PopStyleColor (channelFaceRowColours);
            // Applies to the item submitted last, so it has to follow this row's Selectable
            // directly.
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }

        ImGui::EndCombo();
    }

    // Popped whether or not the list was open, since the pushes happened before BeginCombo.
    ImGui::PopStyleColor (channelFaceStyleColours);
    ImGui::PopStyleVar (channelFaceStyleValues);

    // The module is told on the message thread, and only while this editor is still there.
    if (chosen > 0 && selectChannel)
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<AudioIoChannelSelectorEditor> (this), chosen]
        {
            // Checked when the message runs, because the editor may have been deleted since the
            // click.
            if (safeThis != nullptr && safeThis->selectChannel)
                safeThis->selectChannel (chosen);
        });

    return true;
}

} // namespace Quorvane::Nimbrel::UI
