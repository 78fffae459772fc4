/*
 * Draws one modal dialog at a time with ImGui from a stored model. Installing a dialog only fills
 * the slot and raises an open request; the next draw opens the popup, sizes it, draws the content
 * and then the buttons, and records the rectangles it drew in a report. Field edits go straight
 * into the slot's model, and a copy of that model is posted with the changed key. Ending the
 * dialog empties the slot before the outcome is posted, so no callback runs inside the frame. A
 * non-empty title is what marks the slot as occupied, so the drawing steps test it again after
 * anything that may have ended the dialog.
 */
#include "ui/canvas/CanvasDialogPresenter.h"

#include "ui/canvas/CanvasPalette.h"
#include "ui/components/AboutCardPainter.h"
#include "ui/components/KnobRules.h"
#include "ui/components/ReorderListControl.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Includes the terminating zero, so a text field shows and edits at most 1023 bytes.
    constexpr std::size_t dialogTextBufferBytes = 1024;
    constexpr float dialogRounding = 8.0f;
    constexpr float aboutStageMinimumHeight = 130.0f;
    constexpr float aboutStageRounding = 7.0f;
    // Size of the stack array that holds one wave; the wave loop must stop at this count.
    constexpr int aboutWavePointsAtMost = 128;

    // A theme colour with its alpha replaced, packed for ImGui.
    ImU32 dialogThemeAt (ThemeColour colour, float alpha)
    {
        return colourToImU32 (juce::Colour (colour.argb).withAlpha (alpha), 1.0f);
    }

    ImVec4 dialogImVec4 (juce::Colour colour)
    {
        return { colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha() };
    }

    // The hue may be any number, since only its fraction is used: 1.25 gives 0.25 and -0.25 gives
    // 0.75. The About card relies on this for hues that keep growing with time.
    ImU32 dialogHsb (float hue, float saturation, float brightness, float alpha)
    {
        const auto wrapped = hue - std::floor (hue);
        return colourToImU32 (juce::Colour::fromHSV (wrapped, saturation, brightness, alpha), 1.0f);
    }

    std::string dialogStd (const juce::String& text) { return text.toStdString(); }

    // A row of a combo or reorder list: its text is the user's (a variant name may hold "##"), so it
    // is drawn as given and the row's identity is its id, not its text.
    bool dialogSelectableRow (const juce::String& text, bool selected, int rowId)
    {
        // Rows share one label, so the pushed id is all that tells them apart; ids must be unique
        // within a list.
        ImGui::PushID (rowId);
        // Read before the Selectable, which moves the cursor on to the next row.
        const auto position = ImGui::GetCursorScreenPos();
        const auto clicked = ImGui::Selectable ("##dialogRow", selected);
        const auto utf8 = dialogStd (text);
        if (auto* drawList = ImGui::GetWindowDrawList())
            drawList->AddText (position, ImGui::GetColorU32 (ImGuiCol_Text), utf8.c_str(), utf8.c_str() + utf8.size());
        // Drawing the text added no ImGui item, so the row is still the last item and callers can
        // take its rectangle next.
        ImGui::PopID();
        return clicked;
    }

    // Must be called directly after the item it measures, since the next item replaces the
    // rectangle. Corners (10, 20) and (110, 45) become x 10, y 20, width 100, height 25.
    CanvasRect dialogLastItemRect()
    {
        const auto min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        return { min.x, min.y, max.x - min.x, max.y - min.y };
    }
} // namespace

//==============================================================================
void CanvasDialogPresenter::setPendingDialog (GraphDialogModel model, GraphDialogResultCallback onResult,
                                              GraphDialogFieldChangedCallback onFieldChanged)
{
    pendingDialog = std::move (model);
    pendingDialogResult = std::move (onResult);
    pendingDialogFieldChanged = std::move (onFieldChanged);
    // A popup can only be opened inside an ImGui frame, so the request waits here for the next
    // draw.
    pendingDialogOpenRequested = true;
    copyConfirmedUntil = 0;
    dialogOpenedAt = 0.0;
    // Changes the name popupIdentity returns.
    ++installCount;
}

void CanvasDialogPresenter::requestConfirmationDialog (const juce::String& title, const juce::String& message,
                                                       const juce::String& confirmText, const juce::String& cancelText,
                                                       std::function<void()> onConfirm)
{
    // With an empty field callback, notifyFieldChanged returns without posting anything.
    setPendingDialog (makeConfirmationDialog (title, message, confirmText, cancelText), runOnAccept (std::move (onConfirm)), {});
}

std::string CanvasDialogPresenter::popupIdentity() const
{
    // Only the parity counts: installs 1, 2 and 3 give the suffixes 1, 0 and 1. The alternation
    // survives the counter's wrap to zero, because the largest unsigned value is odd.
    return "##graphDialog" + std::to_string (installCount % 2);
}

//==============================================================================
DialogFrameReport CanvasDialogPresenter::draw (const DialogFrameContext& context)
{
    DialogFrameReport report;
    const auto identity = popupIdentity();

    if (pendingDialogOpenRequested)
    {
        // The clock starts at the first draw, not at the install, so the animation begins at zero
        // when the card appears. Reopening after an unexpected close starts it again.
        dialogOpenedAt = pendingDialog.style == GraphDialogStyle::aboutCard ? context.nowHiResMs : 0.0;
        // Cleared even when no dialog is pending, so an old request can't linger.
        pendingDialogOpenRequested = false;

        if (isDialogPending())
            ImGui::OpenPopup (identity.c_str());
    }

    if (! isDialogPending())
    {
        // A popup left open by a dialog withdrawn with an empty model is closed, or the canvas would
        // go on treating its input as the popup's.
        if (ImGui::IsPopupOpen (identity.c_str()) && ImGui::BeginPopupModal (identity.c_str()))
        {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        // Returns before any style push, so there is nothing to pop; the report stays empty with
        // shown false.
        return report;
    }

    const auto& theme = context.theme;
    const auto palette = CanvasPalette::fromTheme (theme);
    const auto& io = ImGui::GetIO();

    // These pushes come before BeginPopupModal because ImGui reads rounding, border size and
    // padding when the window begins.
    ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, dialogRounding);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 1.0f);
    // Title, content and buttons are placed with explicit cursor positions that carry their own
    // insets, so the window adds no padding.
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 0.0f, 0.0f });
    auto& style = ImGui::GetStyle();
    // Captured once, before the first overwrite below. Reading it later would return the last
    // dialog's value, which is fully transparent after a dialog that does not dim.
    if (! styleDimColour.has_value())
        styleDimColour = style.Colors[ImGuiCol_ModalWindowDimBg];
    const auto dimColour = pendingDialog.dimBackground ? *styleDimColour : ImVec4 { 0, 0, 0, 0 };
    // ImGui dims behind a modal when it renders, after the pushes below are undone: the style keeps it.
    style.Colors[ImGuiCol_ModalWindowDimBg] = dimColour;
    ImGui::PushStyleColor (ImGuiCol_PopupBg, dialogThemeAt (palette.overlayFill, 0.97f));
    ImGui::PushStyleColor (ImGuiCol_Border, dialogThemeAt (palette.nodeOutlineSelected, 0.72f));
    ImGui::PushStyleColor (ImGuiCol_Text, colourToImU32 (juce::Colour (palette.overlayText.argb), 1.0f));
    ImGui::PushStyleColor (ImGuiCol_Button, dialogThemeAt (palette.nodeBodyMutedBottom, 0.88f));
    ImGui::PushStyleColor (ImGuiCol_ButtonHovered, dialogThemeAt (palette.overlayFillHover, 0.92f));
    ImGui::PushStyleColor (ImGuiCol_ButtonActive, dialogThemeAt (palette.overlayFillActive, 0.95f));
    ImGui::PushStyleColor (ImGuiCol_FrameBg, dialogThemeAt (palette.nodeBodyMutedBottom, 0.72f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgHovered, dialogThemeAt (palette.overlayFillHover, 0.88f));
    ImGui::PushStyleColor (ImGuiCol_FrameBgActive, dialogThemeAt (palette.overlayFillActive, 0.88f));
    ImGui::PushStyleColor (ImGuiCol_CheckMark, colourToImU32 (juce::Colour (palette.nodeOutlineSelected.argb), 1.0f));
    // The style already holds dimColour at this point, so the pop at the end restores that same
    // value and not the captured one.
    ImGui::PushStyleColor (ImGuiCol_ModalWindowDimBg, dimColour);
    // Must equal the number of pushes above: adding or removing one without changing these leaves
    // ImGui's style stacks unbalanced.
    constexpr int pushedColours = 11, pushedVars = 3;

    // Measures with the current ImGui font, so it is only valid inside a frame. The false argument
    // keeps text after a "##" in the measurement, as TextUnformatted draws it too.
    const auto textHeight = [] (const juce::String& text, float wrapWidth)
    {
        const auto utf8 = dialogStd (text);
        return ImGui::CalcTextSize (utf8.c_str(), utf8.c_str() + utf8.size(), false, wrapWidth).y;
    };
    const auto size = computeDialogSize (pendingDialog, io.DisplaySize, textHeight, ImGui::GetTextLineHeight());
    // Size and position apply only when the popup appears, so a size the user drags to is kept.
    // The 0.5 pivot puts the popup's centre on the display's centre: (800, 450) on a 1600 by 900
    // display.
    ImGui::SetNextWindowSize (size, ImGuiCond_Appearing);
    ImGui::SetNextWindowPos ({ io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f }, ImGuiCond_Appearing, { 0.5f, 0.5f });

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                           | ImGuiWindowFlags_NoSavedSettings;
    if (pendingDialog.resizable)
    {
        // Constraints hold for the next window only, so they are set again each frame, just before
        // the popup begins.
        const auto limits = dialogResizeLimits (io.DisplaySize);
        ImGui::SetNextWindowSizeConstraints (limits.minimum, limits.maximum);
    }
    else
    {
        flags |= ImGuiWindowFlags_NoResize;
    }

    bool open = true;

    if (ImGui::BeginPopupModal (identity.c_str(), &open, flags))
    {
        report.shown = true;
        // Taken from the live window and not from the computed size, because a resizable dialog
        // may have been dragged since it appeared.
        const auto windowPos = ImGui::GetWindowPos(), windowSize = ImGui::GetWindowSize();
        report.window = { windowPos.x, windowPos.y, windowSize.x, windowSize.y };

        // The header band is drawn first so that the title lies on top of it.
        if (auto* drawList = ImGui::GetWindowDrawList())
            drawList->AddRectFilled (windowPos, { windowPos.x + windowSize.x, windowPos.y + dialogHeaderHeight },
                                     dialogThemeAt (palette.overlayFillActive, 0.52f), dialogRounding, ImDrawFlags_RoundCornersTop);

        ImGui::SetCursorPos ({ 22.0f, 12.0f });
        const auto title = dialogStd (pendingDialog.title);
        ImGui::TextUnformatted (title.c_str(), title.c_str() + title.size());

        ImGui::SetCursorPos ({ dialogContentInsetX, dialogContentTop });
        // The child takes no flags against scrolling, so long content scrolls inside it while the
        // title and buttons, drawn in the popup itself, stay in place. A popup 400 pixels high
        // gives a child of 280.
        ImGui::BeginChild ("##graphDialogContent", { windowSize.x - 2.0f * dialogContentInsetX, windowSize.y - 120.0f }, false, 0);
        drawContent (context, report);
        ImGui::EndChild();

        // The content may have ended the dialog (never so far); the buttons need a pending one.
        if (isDialogPending())
            drawButtons (context, report);

        // A close reported through the flag counts as not accepted. The pending test keeps the
        // outcome from being posted twice when a button has ended the dialog in the same frame.
        if (! open && isDialogPending())
            finishInFrame (false, context.post);

        ImGui::EndPopup();
    }
    else
    {
        // Closed behind the slot's back: opened again next frame, so a dialog is never left
        // pending without being shown.
        pendingDialogOpenRequested = true;
    }

    // Runs on both branches, whether or not the popup was drawn, because the pushes came before
    // that test.
    ImGui::PopStyleColor (pushedColours);
    ImGui::PopStyleVar (pushedVars);
    return report;
}

// Draws the message or the About card, then the sections in model order. Runs inside the scrolling
// child, so widths taken from the available region are the child's.
void CanvasDialogPresenter::drawContent (const DialogFrameContext& context, DialogFrameReport& report)
{
    const auto messageColour = dialogImVec4 (juce::Colour (CanvasPalette::fromTheme (context.theme).nodeNameMuted.argb).brighter (0.15f));
    const auto drawWrapped = [&messageColour] (const juce::String& text)
    {
        const auto utf8 = dialogStd (text);
        // A wrap position of 0 wraps at the right edge of the content area, so the text follows a
        // resize.
        ImGui::PushTextWrapPos (0.0f);
        ImGui::PushStyleColor (ImGuiCol_Text, messageColour);
        ImGui::TextUnformatted (utf8.c_str(), utf8.c_str() + utf8.size());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    };

    if (pendingDialog.style == GraphDialogStyle::aboutCard)
    {
        if (pendingDialog.message.isNotEmpty())
            drawWrapped (pendingDialog.message);
        ImGui::Dummy ({ 1.0f, 10.0f });
        drawAboutCard (context);
    }
    else if (pendingDialog.message.isNotEmpty())
    {
        drawWrapped (pendingDialog.message);
        // The gap is needed only when sections follow the message.
        ImGui::Dummy ({ 1.0f, pendingDialog.sections.empty() ? 0.0f : 10.0f });
    }

    // Fields edit the slot's own model in place; a field change never adds or removes a section.
    for (std::size_t s = 0; s < pendingDialog.sections.size(); ++s)
    {
        auto& section = pendingDialog.sections[s];
        if (section.title.isNotEmpty())
        {
            const auto utf8 = dialogStd (section.title);
            ImGui::TextUnformatted (utf8.c_str(), utf8.c_str() + utf8.size());
        }
        if (section.description.isNotEmpty())
            drawWrapped (section.description);
        if (section.title.isNotEmpty() || section.description.isNotEmpty())
            ImGui::Dummy ({ 1.0f, 8.0f });

        for (auto& field : section.fields)
            drawField (field, context, report);

        ImGui::Dummy ({ 1.0f, 4.0f });
    }
}

// Draws one field by its kind, writes an edit back into the field and posts at most one change per
// frame. An unknown kind draws nothing and adds nothing to the report.
void CanvasDialogPresenter::drawField (GraphDialogField& field, const DialogFrameContext& context, DialogFrameReport& report)
{
    if (! GraphDialogFieldKind::isKnown (field.kind))
        return;

    // The key is the widget's ImGui identity, so keys must be unique within a dialog; the label is
    // drawn separately and may repeat.
    const auto identity = "##dialog_" + field.key;
    const auto label = dialogStd (field.label);
    const auto showLabel = [&label] { ImGui::TextUnformatted (label.c_str(), label.c_str() + label.size()); };
    bool changed = false;

    switch (field.kind)
    {
        case GraphDialogFieldKind::comboBox:
        {
            showLabel();
            // Noted before the combo is drawn: while the list is open its rows become the last
            // items, so the combo's own rectangle is built from this position, the width and the
            // frame height.
            const auto comboPosition = ImGui::GetCursorScreenPos();
            const auto comboWidth = ImGui::GetContentRegionAvail().x;
            ImGui::SetNextItemWidth (comboWidth);
            // Only ids above 0 are choices: 0 is "nothing selected". The preview is the selected
            // choice, else the first one.
            const GraphDialogChoice* shown = nullptr;
            // With ids 0, 4 and 7 and 7 selected, 0 is skipped, 4 is taken as the first choice and
            // 7 then replaces it. With 9 selected, 4 stays. This settles the preview only and
            // leaves selectedId alone.
            for (const auto& choice : field.choices)
                if (choice.id > 0 && (shown == nullptr || (choice.id == field.selectedId && shown->id != field.selectedId)))
                    shown = &choice;
            const auto preview = shown != nullptr ? dialogStd (shown->text) : std::string();

            if (ImGui::BeginCombo (identity.c_str(), preview.c_str()))
            {
                for (const auto& choice : field.choices)
                {
                    if (choice.id <= 0)
                        continue;
                    const auto selected = choice.id == field.selectedId;
                    // Clicking the choice that is already selected is not a change and posts
                    // nothing.
                    if (dialogSelectableRow (choice.text, selected, choice.id) && choice.id != field.selectedId)
                    {
                        field.selectedId = choice.id;
                        changed = true;
                    }
                    // Rows are reported only while the list is open, named by choice id and not by
                    // position: key "mode" with id 3 gives "mode_choice3".
                    report.fields.push_back ({ field.key + "_choice" + std::to_string (choice.id), field.kind, dialogLastItemRect() });
                    if (selected)
                        ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            report.fields.push_back ({ field.key, field.kind, { comboPosition.x, comboPosition.y, comboWidth, ImGui::GetFrameHeight() } });
            break;
        }

        case GraphDialogFieldKind::toggle:
        {
            // ImGui shows the text before "##" and hashes the whole string, so two toggles with
            // the same label but different keys stay apart.
            const auto checkboxLabel = label + "##" + field.key;
            auto state = field.toggle;
            if (ImGui::Checkbox (checkboxLabel.c_str(), &state))
            {
                field.toggle = state;
                changed = true;
            }
            report.fields.push_back ({ field.key, field.kind, dialogLastItemRect() });
            break;
        }

        case GraphDialogFieldKind::slider:
        {
            showLabel();
            ImGui::SetNextItemWidth (ImGui::GetContentRegionAvail().x);
            // std::clamp below needs its lower bound first, so a field whose bounds are given the
            // other way round is put in order.
            const auto low = std::min (field.minimum, field.maximum), high = std::max (field.minimum, field.maximum);
            // NaN or an infinity in the model starts at the low end; the model itself changes only
            // if the user edits the slider.
            auto value = static_cast<float> (std::isfinite (field.value) ? field.value : low);
            if (ImGui::SliderFloat (identity.c_str(), &value, static_cast<float> (low), static_cast<float> (high),
                                    dialogSliderFormat (field.interval), 0))
            {
                // Without a clamping flag, ImGui accepts a typed value outside the range. Going
                // through float can also overshoot: a maximum of 0.1 comes back as about
                // 0.1000000015 and is cut to 0.1 again.
                field.value = std::clamp (static_cast<double> (value), low, high);
                changed = true;
            }
            report.fields.push_back ({ field.key, field.kind, dialogLastItemRect() });
            break;
        }

        case GraphDialogFieldKind::text:
        {
            showLabel();
            ImGui::SetNextItemWidth (ImGui::GetContentRegionAvail().x);
            char buffer[dialogTextBufferBytes] = {};
            // Asks for at most 1023 bytes, so the zero-filled buffer keeps its terminator. The
            // model keeps a longer text whole until the user edits the field, when the shortened
            // text replaces it.
            const auto current = cutUtf8ToBytes (dialogStd (field.text), dialogTextBufferBytes - 1);
            std::copy (current.begin(), current.end(), buffer);
            if (ImGui::InputText (identity.c_str(), buffer, dialogTextBufferBytes, 0))
            {
                field.text = juce::String::fromUTF8 (buffer);
                changed = true;
            }
            report.fields.push_back ({ field.key, field.kind, dialogLastItemRect() });
            break;
        }

        case GraphDialogFieldKind::colour:
        {
            showLabel();
            const auto shownColour = field.shownColour();
            float rgb[3] = { shownColour.getFloatRed(), shownColour.getFloatGreen(), shownColour.getFloatBlue() };
            if (ImGui::ColorEdit3 (identity.c_str(), rgb,
                                   ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_PickerHueBar))
            {
                const auto picked = juce::Colour::fromFloatRGBA (rgb[0], rgb[1], rgb[2], 1.0f);
                // Picking the default clears the stored colour instead of saving an equal one. The
                // picked colour has alpha 1, so the default is compared at full opacity as well.
                if (picked == field.defaultColour.withAlpha (1.0f))
                    field.colour.reset();
                else
                    field.colour = picked;
                changed = true;
            }
            report.fields.push_back ({ field.key, field.kind, dialogLastItemRect() });
            break;
        }

        case GraphDialogFieldKind::reorderList:
        {
            // A selection no row has falls back to the first row, quietly.
            if (! field.choices.empty() && reorderSelectedRow (field) < 0)
                field.selectedId = field.choices.front().id;

            // Both copies are taken after the fallback above, so the fallback alone posts nothing.
            // Comparing the whole list afterwards covers selecting, moving and deleting with a
            // single notification.
            const auto choicesBefore = field.choices;
            const auto selectedBefore = field.selectedId;
            drawReorderList (field, report);
            changed = choicesBefore != field.choices || selectedBefore != field.selectedId;
            break;
        }

        default:
            return;
    }

    ImGui::Dummy ({ 1.0f, field.kind == GraphDialogFieldKind::toggle ? 8.0f : 10.0f });

    // Posted once the field has its new value, so the model copy the callback receives includes
    // the edit.
    if (changed)
        notifyFieldChanged (field.key, context);
}

// Draws the rows, then the up, down and delete buttons, which act on the selected row. It edits
// the field directly and posts nothing; drawField compares the list before and after to decide
// that.
void CanvasDialogPresenter::drawReorderList (GraphDialogField& field, DialogFrameReport& report)
{
    const auto identity = "##dialog_" + field.key;
    const auto label = dialogStd (field.label);
    ImGui::TextUnformatted (label.c_str(), label.c_str() + label.size());

    const auto rowCount = static_cast<int> (field.choices.size());
    const auto listHeight = reorderListHeight (ImGui::GetTextLineHeightWithSpacing(), rowCount);

    ImGui::BeginChild ((identity + "_list").c_str(), { ImGui::GetContentRegionAvail().x, listHeight }, true, 0);
    // A click here changes the selection only. The list itself is altered after the loop, so
    // rowCount and the references to choices hold throughout.
    for (int row = 0; row < rowCount; ++row)
    {
        const auto& choice = field.choices[static_cast<std::size_t> (row)];
        const auto selected = choice.id == field.selectedId;
        // The row's identity is the choice id, so it stays with the choice when the choice moves,
        // while the report names rows by position.
        if (dialogSelectableRow (ReorderListControl::rowText (row, choice.text), selected, choice.id))
            field.selectedId = choice.id;
        report.fields.push_back ({ field.key + "_row" + std::to_string (row), field.kind, dialogLastItemRect() });
        if (selected)
            ImGui::SetItemDefaultFocus();
    }
    ImGui::EndChild();
    // After EndChild the last item is the child itself, so this rectangle covers the whole list.
    report.fields.push_back ({ field.key, field.kind, dialogLastItemRect() });

    // Read once, after the rows have handled clicks. A move made by a button below affects which
    // buttons are enabled from the next frame on.
    const auto selectedRow = reorderSelectedRow (field);
    const auto tooltip = [] (const char* text)
    {
        // By default ImGui does not count a disabled item as hovered, so a disabled button shows
        // no tooltip. This must follow its button before another item is drawn.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("%s", text);
    };

    // Covers both no selected row, which is negative, and row 0, which can't go higher.
    ImGui::BeginDisabled (selectedRow < 1);
    if (ImGui::ArrowButton ((identity + "_up").c_str(), ImGuiDir_Up))
        moveReorderSelection (field, -1);
    ImGui::EndDisabled();
    report.fields.push_back ({ field.key + "_up", field.kind, dialogLastItemRect() });
    tooltip ("Move selected Variant up");
    ImGui::SameLine (0.0f, -1.0f);

    // In a list of three, row 2 is the last: 2 + 1 reaches 3, so the button is disabled.
    ImGui::BeginDisabled (selectedRow < 0 || selectedRow + 1 >= rowCount);
    if (ImGui::ArrowButton ((identity + "_down").c_str(), ImGuiDir_Down))
        moveReorderSelection (field, 1);
    ImGui::EndDisabled();
    report.fields.push_back ({ field.key + "_down", field.kind, dialogLastItemRect() });
    tooltip ("Move selected Variant down");
    ImGui::SameLine (0.0f, -1.0f);

    ImGui::BeginDisabled (selectedRow < 0);
    if (ImGui::Button (("Delete##" + field.key).c_str()))
        deleteReorderSelection (field);
    ImGui::EndDisabled();
    report.fields.push_back ({ field.key + "_delete", field.kind, dialogLastItemRect() });
    tooltip ("Delete selected Variant when OK is pressed");
}

// Draws the buttons in the order the layout returns and acts on the first one clicked. Copy leaves
// the dialog open; the other two end it.
void CanvasDialogPresenter::drawButtons (const DialogFrameContext& context, DialogFrameReport& report)
{
    const auto windowSize = ImGui::GetWindowSize();
    const auto placements = layoutDialogButtons (windowSize, pendingDialog.showCancel, pendingDialog.showCopy);

    for (std::size_t i = 0; i < placements.size(); ++i)
    {
        const auto& placement = placements[i];
        ImGui::SetCursorPos (placement.bounds.topLeft());

        juce::String shown;
        const char* suffix = "";
        switch (placement.button)
        {
            case DialogButton::copy:   shown = dialogCopyLabel (pendingDialog, copyConfirmedUntil, context.nowMs); suffix = "##graphDialogAuxiliary"; break;
            case DialogButton::accept: shown = dialogAcceptLabel (pendingDialog); suffix = "##graphDialogAccept"; break;
            case DialogButton::cancel: shown = dialogCancelLabel (pendingDialog); suffix = "##graphDialogCancel"; break;
        }

        // The hidden suffix keeps the buttons' identities apart even if the model gives two of
        // them the same text.
        const auto clicked = ImGui::Button ((dialogStd (shown) + suffix).c_str(), { placement.bounds.width, placement.bounds.height });
        report.buttons.push_back ({ dialogStd (shown), -1, dialogLastItemRect() });

        if (i + 1 < placements.size())
            ImGui::SameLine (0.0f, 14.0f);

        if (! clicked)
            continue;

        if (placement.button == DialogButton::copy)
        {
            if (pendingDialog.copyText.isNotEmpty())
            {
                // The clipboard is written on the message thread. The lambda owns its copy of the
                // text, so the dialog may be gone by the time it runs.
                if (context.post)
                    context.post ([text = pendingDialog.copyText] { juce::SystemClipboard::copyTextToClipboard (text); });
                copyConfirmedUntil = copyConfirmationExpiry (context.nowMs);
            }
            continue;
        }

        finishInFrame (placement.button == DialogButton::accept, context.post);
        // The slot is empty now, so going on would lay out the remaining buttons from a blank
        // model.
        return;
    }
}

// Ends the dialog in a fixed order: take the callback and the model, empty the slot, close the
// popup, then post. The outcome is posted and not called because the caller holds the model lock,
// which a callback installing another dialog needs to take.
void CanvasDialogPresenter::finishInFrame (bool accepted, const MessageThreadPoster& post)
{
    auto onResult = std::move (pendingDialogResult);
    auto finished = pendingDialog;

    // The blank title makes isDialogPending false, which is how draw knows to skip the buttons and
    // the close check.
    pendingDialog = GraphDialogModel {};
    pendingDialogResult = nullptr;
    pendingDialogFieldChanged = nullptr;
    copyConfirmedUntil = 0;
    dialogOpenedAt = 0.0;

    ImGui::CloseCurrentPopup();

    // Without a callback or a poster the dialog still closes, and the outcome is dropped.
    if (onResult && post)
        post ([onResult = std::move (onResult), finished = std::move (finished), accepted] { onResult (accepted, finished); });
}

void CanvasDialogPresenter::notifyFieldChanged (const std::string& key, const DialogFrameContext& context)
{
    if (! pendingDialogFieldChanged || ! context.post)
        return;

    // The callback, model and key are captured by value, so later edits or a new dialog in the
    // slot can't alter what this notification reports.
    context.post ([onChange = pendingDialogFieldChanged, model = pendingDialog, key] { onChange (model, key); });
}

//==============================================================================
void CanvasDialogPresenter::drawAboutCard (const DialogFrameContext& context)
{
    // Seconds since the card opened, and 0 if it has no opening time or the clock reads earlier.
    // Opened at 5000 and drawn at 7500 gives 2.5.
    const auto seconds = [&] {
        const auto elapsed = context.nowHiResMs - dialogOpenedAt;
        return dialogOpenedAt > 0.0 && elapsed > 0.0 ? static_cast<float> (elapsed * 0.001) : 0.0f;
    }();

    const auto origin = ImGui::GetCursorScreenPos();
    auto size = ImGui::GetContentRegionAvail();
    // An available height of 300 gives a stage of 298, while 100 is raised to 130 and makes the
    // surrounding child scroll.
    size.y = std::max (size.y - 2.0f, aboutStageMinimumHeight);
    auto* drawList = ImGui::GetWindowDrawList();

    if (drawList != nullptr && size.x >= 40.0f && size.y >= 70.0f)
    {
        const ImVec2 end { origin.x + size.x, origin.y + size.y };
        drawList->AddRectFilled (origin, end, IM_COL32 (6, 7, 12, 255), aboutStageRounding);
        // Waves, circles and marquee run past the stage on purpose and are cut here; the matching
        // pop comes before the border is drawn.
        drawList->PushClipRect (origin, end, true);

        ImVec2 points[aboutWavePointsAtMost];
        for (int i = 0; i < 7; ++i)
        {
            const auto fi = static_cast<float> (i);
            int count = 0;
            // Starts 10 pixels left of the stage and runs up to 10 past it, so the line ends fall
            // outside the clip. A stage 400 wide takes 61 points; the count test protects the
            // array on wide ones.
            for (auto x = origin.x - 10.0f; x <= end.x + 10.0f && count < aboutWavePointsAtMost; x += 7.0f)
            {
                // Baselines run from 12% of the height for the first wave to 84% for the seventh,
                // with amplitudes of 10, 16 and 22 pixels in turn.
                const auto y = origin.y + (0.12f + 0.12f * fi) * size.y
                             + std::sin (0.024f * x + (0.75f + 0.12f * fi) * seconds + 0.9f * fi) * static_cast<float> (6 * (i % 3) + 10);
                points[count++] = { x, y };
            }
            // The time term takes 40 seconds to go once round the colour wheel, since 0.025 times
            // 40 is 1.
            drawList->AddPolyline (points, count, dialogHsb (0.105f * fi + 0.58f + 0.025f * seconds, 0.88f, 0.95f, 0.22f),
                                   ImDrawFlags_None, 2.0f + static_cast<float> (i % 2));
        }

        for (int j = 0; j < 9; ++j)
        {
            const auto fj = static_cast<float> (j);
            const auto s = (0.025f * fj + 0.32f) * seconds;
            // Centres drift up to 38% of the width and 28% of the height from the middle. Radii
            // run from 18 to 98 pixels, so the larger circles rely on the clip.
            const ImVec2 centre { origin.x + size.x * 0.5f + std::sin (1.7f * fj + s) * 0.38f * size.x,
                                  origin.y + size.y * 0.5f + std::cos (1.3f * s + fj) * 0.28f * size.y };
            drawList->AddCircle (centre, 10.0f * fj + 18.0f, dialogHsb (0.07f * fj + 0.82f + 0.018f * seconds, 0.82f, 1.0f, 0.12f), 48, 1.5f);
        }

        // A translucent black layer dims the waves and circles already drawn; the marquee comes
        // after it and keeps its full brightness.
        drawList->AddRectFilled (origin, end, IM_COL32 (0, 0, 0, 110), aboutStageRounding);

        // The credits marquee, riding a sine wave, one code point at a time.
        auto* font = ImGui::GetFont();
        const auto fontSize = ImGui::GetFontSize() * 1.16f;
        const auto text = dialogStd (aboutMarqueeText (pendingDialog.credits));
        const auto advanceOf = [&] (const char* begin, const char* stop)
        {
            return font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, begin, stop).x + 0.8f;
        };
        // Skips UTF-8 continuation bytes, whose top two bits are 10, so a character is never
        // split: for the bytes C3 A9 it goes from 0 to 2. It moves at least one byte, so the loops
        // end even on malformed text.
        const auto nextCodePoint = [&text] (std::size_t at)
        {
            auto next = at + 1;
            while (next < text.size() && (static_cast<unsigned char> (text[next]) & 0xC0u) == 0x80u)
                ++next;
            return next;
        };

        // The initial 90 pixels are the gap between one copy of the text and the next, so width is
        // the distance after which the marquee repeats.
        float width = 90.0f;
        for (std::size_t at = 0; at < text.size(); at = nextCodePoint (at))
            width += advanceOf (text.data() + at, text.data() + nextCodePoint (at));
        width = std::max (width, 1.0f);

        // The text moves left at 62 pixels a second. With a width of 400, ten seconds give 620,
        // which leaves an offset of 220.
        const auto offset = std::fmod (62.0f * seconds, width);
        const auto startX = end.x - offset;
        // When the offset wraps to 0, startX jumps right by one width and the left-hand copy lands
        // where the middle one was, so the jump is not seen.
        for (const auto copyStart : { startX - width, startX, startX + width })
        {
            auto x = copyStart;
            for (std::size_t at = 0; at < text.size(); at = nextCodePoint (at))
            {
                const auto* begin = text.data() + at;
                const auto* stop = text.data() + nextCodePoint (at);
                const auto advance = advanceOf (begin, stop);
                // Draws only characters that touch the stage. Skipped ones still add their advance
                // below, or the visible ones would be misplaced.
                if (x + advance >= origin.x && x <= end.x)
                {
                    // The height depends on the distance from the stage's left edge, so characters
                    // rise and fall as they travel, and moving the window does not disturb the
                    // wave.
                    const auto y = origin.y + size.y * 0.5f + 4.0f + 18.0f * std::sin (0.035f * (x - origin.x) + 3.0f * seconds);
                    const auto u = size.x > 1.0f ? (x - origin.x) / size.x : x - origin.x;
                    // The shadow goes first, slightly right and down, so the coloured character
                    // covers it.
                    drawList->AddText (font, fontSize, { x + 1.5f, y + 2.0f }, IM_COL32 (0, 0, 0, 220), begin, stop);
                    drawList->AddText (font, fontSize, { x, y }, dialogHsb (u * 0.42f + 0.48f + 0.045f * seconds, 0.78f, 1.0f, 0.98f),
                                       begin, stop);
                }
                x += advance;
            }
        }

        drawList->PopClipRect();
        drawList->AddRect (origin, end, IM_COL32 (77, 98, 112, 225), aboutStageRounding, ImDrawFlags_None, 1.5f);
    }

    // Draw-list calls don't move the cursor, so this reserves the stage's space, also when the
    // stage was too narrow to draw.
    ImGui::Dummy (size);
}

} // namespace Quorvane::Nimbrel::UI
