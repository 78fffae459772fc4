// The tempo selector's face on the canvas: the manual milliseconds as a field and a slider, the
// mode and the note division as combos, and the resulting period.

#include "ui/components/TempoSelectorPanel.h"

#include "documents/ParameterState.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/Utf8TextCut.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/InlineFaceEdits.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/PanelParameterAccess.h"
#include "ui/components/TempoDivisionTexts.h"
#include "ui/components/InlineFaceHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* tempoFaceMsecKey = "msec";
    constexpr const char* tempoFaceModeKey = "mode";
    constexpr const char* tempoFaceNumeratorKey = "divisionNumerator";
    constexpr const char* tempoFaceDenominatorKey = "divisionDenominator";
    constexpr float tempoFaceFallbackMs = 250.0f;
    constexpr float tempoFaceLongestMs = 60000.0f;
    constexpr std::int32_t tempoFaceLargestDivision = 1024;

    // Metrics of the face before scaling by the zoom (held to 0.55 .. 1.75).
    constexpr float tempoFaceLabelWidth = 42.0f, tempoFaceGap = 6.0f, tempoFaceNarrowest = 60.0f;
    constexpr float tempoFaceRowHeight = 22.0f, tempoFaceRowGap = 4.0f, tempoFaceLabelDrop = 3.0f;
    constexpr float tempoFaceFieldShare = 0.56f, tempoFaceFieldNarrowest = 52.0f, tempoFaceFieldWidest = 82.0f;

    // std::clamp hands a NaN straight back, and it would then spread to the positions and widths
    // computed from the scale, so a zoom that is not finite counts as 1.
    float tempoFaceScale (float zoom) noexcept { return std::isfinite (zoom) ? std::clamp (zoom, 0.55f, 1.75f) : 1.0f; }

    void tempoFaceLabel (ImVec2 position, const char* text)
    {
        // The text goes through "%s", so a percent sign in it is not read as a format.
        ImGui::SetCursorScreenPos (position);
        ImGui::TextDisabled ("%s", text);
    }
} // namespace

void TempoSelectorPanel::reloadDivisionInput (const std::string& divisionText)
{
    // One byte of the buffer stays free for the terminator, which the copy below brings along
    // through size() + 1.
    const auto cut = cutUtf8ToBytes (divisionText, sizeof (divisionInput) - 1);
    std::memcpy (divisionInput, cut.c_str(), cut.size() + 1);
    // The source keeps the uncut text, because the division combo compares it with the full stored
    // text to decide on a reload.
    divisionInputSource = divisionText;
}

// Both division parameters change as one undoable edit, handed to the view (which moves it to the
// message thread); the module hears of each on the message thread and republishes its outputs.
void TempoSelectorPanel::storeInlineDivision (InlineEditorContext& context, Processors::TempoDivision division)
{
    auto* numerator = panelParameter (module, tempoFaceNumeratorKey);
    auto* denominator = panelParameter (module, tempoFaceDenominatorKey);

    // Both parameters must exist before either is written, so half a division is never stored.
    if (numerator == nullptr || denominator == nullptr)
        return;

    // These become the undo values, so they have to be read before setIntValue runs.
    const auto numeratorBefore = Serialization::parameterValueAsVar (*numerator);
    const auto denominatorBefore = Serialization::parameterValueAsVar (*denominator);
    const bool numeratorMoved = numerator->setIntValue (std::clamp (division.numerator, 1, tempoFaceLargestDivision));
    const bool denominatorMoved = denominator->setIntValue (std::clamp (division.denominator, 1, tempoFaceLargestDivision));

    // The dispatches wait until both numbers are set. On a change from 1/4 to 3/8, whatever reacts
    // to the numerator already finds the 8 and never sees 3/4.
    if (numeratorMoved)
        dispatchInlineChange (*module, tempoFaceNumeratorKey);
    if (denominatorMoved)
        dispatchInlineChange (*module, tempoFaceDenominatorKey);

    // Both parameters go into the edit even if just one moved, so undo restores a whole pair. The
    // new values are read back from the parameters and so include the clamping above.
    if (context.view != nullptr && (numeratorMoved || denominatorMoved))
        context.view->submitParameterChanges (module,
                                              { { tempoFaceNumeratorKey, numeratorBefore, Serialization::parameterValueAsVar (*numerator) },
                                                { tempoFaceDenominatorKey, denominatorBefore, Serialization::parameterValueAsVar (*denominator) } },
                                              false);
}

bool TempoSelectorPanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    if (module == nullptr)
        return true;

    const auto x0 = context.origin.x, y0 = context.origin.y, w = context.size.x, h = context.size.y;
    const auto& io = ImGui::GetIO();

    // The rectangle includes its left and top edges but not its right and bottom ones. It is
    // tested by hand, so a double click on a control or in a gap between controls counts alike.
    if (io.MousePos.x >= x0 && io.MousePos.x < x0 + w && io.MousePos.y >= y0 && io.MousePos.y < y0 + h
        && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
    {
        const char* keys[] { tempoFaceMsecKey, tempoFaceModeKey, tempoFaceNumeratorKey, tempoFaceDenominatorKey };
        // After a successful hook the frame ends before any control is submitted, so none of them
        // acts on the same click, and the values read below are fresh in the next frame.
        if (runParameterHookInView (context.view, module, keys, 4))
            return true;
    }

    const auto s = tempoFaceScale (context.zoom);
    const auto labelWidth = tempoFaceLabelWidth * s, gap = tempoFaceGap * s, rowHeight = tempoFaceRowHeight * s;
    const auto rowGap = tempoFaceRowGap * s, labelDrop = tempoFaceLabelDrop * s;
    const auto controlX = x0 + labelWidth + gap;
    // At zoom 1 a face 200 wide leaves 200 - 42 - 6 = 152 for the controls. A face 90 wide would
    // leave 42, which is raised to 60, so the controls then run past the face's right edge.
    const auto controlWidth = std::max (w - labelWidth - gap, tempoFaceNarrowest * s);

    const auto manualMs = panelFloat (module, tempoFaceMsecKey, tempoFaceFallbackMs);
    // The mode indexes tempoModeNames below, so it is held to 0..3 whatever the parameter
    // contains.
    const auto mode = std::clamp (panelInt (module, tempoFaceModeKey, 0), 0, static_cast<int> (tempoModeNames.size()) - 1);
    const auto stored = module->storedDivision();
    const auto divisionText = formatTempoDivision (stored.numerator, stored.denominator);
    const auto periodMs = module->currentMilliseconds();
    const bool manual = mode == Processors::TempoSelectorProcessor::msec;
    const bool hasMsec = panelParameter (module, tempoFaceMsecKey) != nullptr;

    // Shared by the field and the slider. A value that is not finite becomes 0, and 75000 becomes
    // 60000. Outside the manual mode nothing is written.
    const auto editMilliseconds = [&] (float typed)
    {
        if (manual && hasMsec)
            setInlineFloat (context, *module, tempoFaceMsecKey,
                            std::clamp (std::isfinite (typed) ? typed : 0.0f, 0.0f, tempoFaceLongestMs), true);
    };

    // Row 1: the typed milliseconds and the period they make.
    tempoFaceLabel ({ x0, y0 + labelDrop }, "Msec");
    // The field takes 56 % of the control width, held to 52..82 at zoom 1: a width of 100 gives
    // 56, 152 gives 82 instead of 85, and 60 gives 52 instead of 34.
    const auto fieldWidth = std::min (std::max (controlWidth * tempoFaceFieldShare, tempoFaceFieldNarrowest * s), tempoFaceFieldWidest * s);
    ImGui::SetCursorScreenPos ({ controlX, y0 });
    ImGui::BeginDisabled (! manual);
    ImGui::SetNextItemWidth (fieldWidth);
    // ImGui edits a local copy; the parameter changes only through editMilliseconds. The two zero
    // steps leave out the plus and minus buttons.
    auto typed = manualMs;
    if (ImGui::InputFloat ("##msec-input", &typed, 0.0f, 0.0f, "%.2f"))
        editMilliseconds (typed);
    ImGui::EndDisabled();

    const auto note = manual ? std::string ("manual")
                             : "= " + formatNumberTrimmed (6, periodMs).toStdString() + " ms";
    tempoFaceLabel ({ controlX + fieldWidth + gap, y0 + labelDrop }, note.c_str());

    // Row 2: the same milliseconds on a slider.
    ImGui::SetCursorScreenPos ({ controlX, y0 + rowHeight });
    ImGui::BeginDisabled (! manual);
    ImGui::SetNextItemWidth (controlWidth);
    // The slider gets a clamped copy, so a stored value outside its range is not rewritten just by
    // being drawn.
    auto slid = std::clamp (manualMs, 0.0f, tempoFaceLongestMs);
    if (ImGui::SliderFloat ("##msec-slider", &slid, 0.0f, tempoFaceLongestMs, "%.0f"))
        editMilliseconds (slid);
    ImGui::EndDisabled();

    // Row 3: the mode.
    const auto modeTop = y0 + 2.0f * rowHeight + rowGap;
    tempoFaceLabel ({ x0, modeTop + labelDrop }, "Mode");
    ImGui::SetCursorScreenPos ({ controlX, modeTop });
    ImGui::SetNextItemWidth (controlWidth);
    if (ImGui::BeginCombo ("##mode", tempoModeNames[static_cast<std::size_t> (mode)]))
    {
        for (int i = 0; i < static_cast<int> (tempoModeNames.size()); ++i)
        {
            ImGui::PushID (i);
            if (ImGui::Selectable (tempoModeNames[static_cast<std::size_t> (i)], i == mode))
                setInlineInt (context, *module, tempoFaceModeKey, i, true);
            // Acts on the item submitted last, so it has to follow the Selectable directly.
            if (i == mode)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    // Row 4: the division, a preset or typed.
    const auto divisionTop = y0 + 3.0f * rowHeight + 2.0f * rowGap;
    tempoFaceLabel ({ x0, divisionTop + labelDrop }, "Div");
    ImGui::SetCursorScreenPos ({ controlX, divisionTop });
    ImGui::SetNextItemWidth (controlWidth);
    ImGui::BeginDisabled (manual);

    // Tall enough for the field and every preset, so the list never has to scroll.
    if (ImGui::BeginCombo ("##division", divisionText.c_str(), ImGuiComboFlags_HeightLarge))
    {
        // The field follows a division changed elsewhere, but not while it is being typed in,
        // since a reload would wipe the unfinished text. The flag dates from the previous frame,
        // as the field is only submitted further down.
        if (! divisionInputActive && divisionInputSource != divisionText)
            reloadDivisionInput (divisionText);

        ImGui::SetNextItemWidth (-1.0f);
        const bool entered = ImGui::InputTextWithHint ("##division-custom", "x/y", divisionInput, sizeof (divisionInput),
                                                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        // This and the deactivation test below ask about the last submitted item, so no other
        // widget may come between them and the field.
        divisionInputActive = ImGui::IsItemActive();

        // Enter commits even unchanged text; leaving the field commits only after an edit.
        if (entered || ImGui::IsItemDeactivatedAfterEdit())
        {
            if (const auto parsed = parseTempoDivisionText (divisionInput))
            {
                storeInlineDivision (context, *parsed);
                // Shows the canonical form at once, so "3 / 12" turns into "1/4". The text also
                // becomes the source, so the next frame finds it equal to the stored division and
                // does not reload.
                reloadDivisionInput (formatTempoDivision (parsed->numerator, parsed->denominator));
                // A click on a Selectable closes the popup by itself; typed text has to ask for
                // it.
                ImGui::CloseCurrentPopup();
            }
            else
            {
                reloadDivisionInput (divisionText);   // what does not parse changes nothing
            }
        }

        ImGui::Separator();

        for (std::size_t i = 0; i < tempoDivisionPresets.size(); ++i)
        {
            const auto preset = tempoDivisionPresets[i];
            // Presets pass through the same formatting as the stored division, which makes the
            // text comparison below a comparison of divisions.
            const auto text = formatTempoDivision (preset.numerator, preset.denominator);
            ImGui::PushID (static_cast<int> (i));
            if (ImGui::Selectable (text.c_str(), text == divisionText))
            {
                storeInlineDivision (context, preset);
                reloadDivisionInput (text);
            }
            if (text == divisionText)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }

        ImGui::EndCombo();
    }
    else
    {
        // With the list closed the field is not drawn and cannot report losing focus. A flag left
        // at true would block the reload when the list opens again.
        divisionInputActive = false;
    }

    // Stands outside the if because BeginDisabled ran whether or not the list was open.
    ImGui::EndDisabled();
    return true;
}

} // namespace Quorvane::Nimbrel::UI
