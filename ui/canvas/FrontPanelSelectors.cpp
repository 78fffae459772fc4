// The front panel's selector controls: the tempo selector's rows (mode, milliseconds or note
// division, and the period they make) and the text selector's field with its list of entries.

#include "ui/canvas/FrontPanelControls.h"

#include "documents/ParameterState.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/canvas/FrontPanelItemTargets.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/ImGuiUserText.h"
#include "ui/components/InlineFaceEdits.h"
#include "ui/components/PanelParameterAccess.h"
#include "ui/components/TempoDivisionTexts.h"
#include "ui/components/Utf8TextCut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* fpsMsecKey = "msec";
    constexpr const char* fpsModeKey = "mode";
    constexpr const char* fpsNumeratorKey = "divisionNumerator";
    constexpr const char* fpsDenominatorKey = "divisionDenominator";
    constexpr const char* fpsValueKey = "value";
    constexpr float fpsFallbackMs = 250.0f;
    constexpr float fpsLongestMs = 60000.0f;
    // Upper limit for both numbers of a division; fpsStoreDivision clamps each to 1..1024, so a
    // zero or negative denominator is never stored from here.
    constexpr std::int32_t fpsLargestDivision = 1024;
    // Counted in drawn frames, not in time: at 60 frames a second the texts are asked for about
    // four times a second, and less often when drawing slows down.
    constexpr int fpsTextRefreshFrames = 15;

    // The alpha is rounded to a byte and put in the top bits, so 0.55 gives 140. It is not clamped
    // here: callers must pass 0 to 1, since a larger value would spill out of the byte.
    ImU32 fpsWhiteAt (float alpha) noexcept { return argbToImU32 (0x00ffffffu | (static_cast<std::uint32_t> (alpha * 255.0f + 0.5f) << 24), 1.0f); }

    // The buffer gets the text cut to fit, at most one byte less than its size, and the copy's
    // extra byte is the terminating zero. divisionKnown keeps the uncut text, because the drawing
    // code compares it with the full division text; a cut copy there would differ on each frame
    // and reload the field while the user types.
    void fpsLoadBuffer (FrontPanelControlUiState& state, const std::string& text)
    {
        const auto cut = cutUtf8ToBytes (text, sizeof (state.divisionText) - 1);
        std::memcpy (state.divisionText, cut.c_str(), cut.size() + 1);
        state.divisionKnown = text;
    }

    // The division as one undo step for both of its numbers; the module hears of each change on
    // the message thread and republishes its outputs.
    void fpsStoreDivision (const FrontPanelControlFrame& frame, Processors::TempoSelectorProcessor& tempo,
                           Processors::TempoDivision division)
    {
        auto* numerator = tempo.findParameter (fpsNumeratorKey);
        auto* denominator = tempo.findParameter (fpsDenominatorKey);
        // Both parameters are needed before either is touched, so a module lacking one of them is
        // left as it was.
        if (numerator == nullptr || denominator == nullptr)
            return;

        // The old values have to be read before the setters run, as they become the "before" half
        // of the undo step.
        const auto numeratorBefore = Serialization::parameterValueAsVar (*numerator);
        const auto denominatorBefore = Serialization::parameterValueAsVar (*denominator);
        const bool numeratorMoved = numerator->setIntValue (std::clamp (division.numerator, 1, fpsLargestDivision));
        const bool denominatorMoved = denominator->setIntValue (std::clamp (division.denominator, 1, fpsLargestDivision));

        // These calls come after both numbers are stored. Going from 1/4 to 3/8, a handler run by
        // the first call already finds 3/8 and not the passing pair 3/4.
        if (numeratorMoved)
            dispatchInlineChange (tempo, fpsNumeratorKey);
        if (denominatorMoved)
            dispatchInlineChange (tempo, fpsDenominatorKey);

        // One submission carries both numbers even if only one moved; the other then has equal
        // before and after values. When neither moved, no step is submitted, so picking the
        // current division again leaves the undo history alone.
        if (numeratorMoved || denominatorMoved)
            frame.host.submitParameterChanges (&tempo,
                                               { { fpsNumeratorKey, numeratorBefore, Serialization::parameterValueAsVar (*numerator) },
                                                 { fpsDenominatorKey, denominatorBefore, Serialization::parameterValueAsVar (*denominator) } },
                                               false);
    }

    // A division typed as "x/y" (read as `parseTempoDivisionText` reads it), stored as one undo
    // step. Returns the division read; none, with nothing changed, when the text is not one.
    std::optional<Processors::TempoDivision> applyTempoDivisionText (const FrontPanelControlFrame& frame,
                                                                     Processors::TempoSelectorProcessor& tempo,
                                                                     const char* text)
    {
        const auto parsed = parseTempoDivisionText (text);
        if (parsed.has_value())
            fpsStoreDivision (frame, tempo, *parsed);
        // This is the division as read, before fpsStoreDivision clamps it, so it can differ from
        // what the module now holds.
        return parsed;
    }

    void fpsRowLabel (ImDrawList& drawList, float x, float rowY, float rowHeight, const char* text)
    {
        const auto lineHeight = ImGui::GetTextLineHeight();
        // The label is centred by the full line height although it is drawn at 0.86 of the font
        // size, so it sits slightly high. The offset is at least one pixel, which keeps the text
        // inside the row's top edge when the row is lower than a line.
        drawList.AddText (ImGui::GetFont(), ImGui::GetFontSize() * 0.86f, { x, rowY + std::max ((rowHeight - lineHeight) / 2.0f, 1.0f) },
                          fpsWhiteAt (0.55f), text);
    }

    // Asks the message thread for a fresh copy of the selector's texts now and then.
    void fpsRefreshTextCopy (const FrontPanelControlFrame& frame, FrontPanelControlUiState& state,
                             const std::shared_ptr<Loomwork::NodeProcessor>& module)
    {
        // Created on the first draw and then kept in the item's state; the caller locks it right
        // after this function returns and relies on it being there.
        if (state.textSelector == nullptr)
            state.textSelector = std::make_shared<FrontPanelTextSelectorCopy>();

        auto copy = state.textSelector;
        const bool due = ! copy->filled || ImGui::GetFrameCount() % fpsTextRefreshFrames == 0;
        // The order of the tests matters: the flag is raised only when a refresh is due and can be
        // posted. Raised earlier, it would stay set with no task to lower it, and no later refresh
        // would be queued. A flag that was already up means a task is still waiting, so tasks do
        // not pile up.
        if (! due || ! frame.services.post || copy->refreshQueued.exchange (true))
            return;

        // The task shares ownership of the copy, so it can finish after the item's state is gone.
        // The module is held weakly, so a waiting task does not keep a removed module alive.
        frame.services.post ([copy, weak = std::weak_ptr<Loomwork::NodeProcessor> (module)]
        {
            // Lowered before the early return below, so that a module that is gone or of another
            // type does not block later requests.
            copy->refreshQueued = false;
            const auto alive = weak.lock();
            // A module that no longer exists gives a null pointer here, and the cast passes null
            // through, so the one test below covers both a missing module and one of the wrong
            // type.
            auto* selector = dynamic_cast<Processors::TextSelectorProcessor*> (alive.get());
            if (selector == nullptr)
                return;

            std::vector<std::string> entries;
            for (std::int32_t i = 0; i < selector->entryCount(); ++i)
                entries.push_back (selector->textSelectorValueText (i));
            auto display = selector->textSelectorDisplayText();

            // The module is read before the lock is taken. Only the moves happen under it, so the
            // drawing code, which takes the same lock, waits very briefly.
            const std::scoped_lock lock (copy->lock);
            copy->entries = std::move (entries);
            copy->display = std::move (display);
            copy->filled = true;
        });
    }
} // namespace

//==============================================================================
void drawFrontPanelTempoSelector (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                                  const FrontPanelItemTarget& target, const CanvasRect& rect)
{
    auto& drawList = *ImGui::GetWindowDrawList();
    // The caller must have resolved the target to a tempo selector; neither this pointer nor the
    // processor is tested here.
    auto& tempo = *target.tempoSelector;
    auto* module = target.processor.get();
    const auto itemId = item.id.toStdString();
    const auto& io = ImGui::GetIO();

    // The test covers the whole card by position, right and bottom edges excluded, and needs no
    // ImGui item. It comes before the values below are read, so whatever the hook changes at once
    // is already in this frame's rows.
    if (! frame.layoutMode && io.MousePos.x >= rect.x && io.MousePos.x < rect.right() && io.MousePos.y >= rect.y
        && io.MousePos.y < rect.bottom() && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
        frame.host.runParameterHookUndoable (module, { fpsMsecKey, fpsModeKey, fpsNumeratorKey, fpsDenominatorKey });

    const auto mode = panelInt (module, fpsModeKey, 0);
    // A stored mode outside the table shows the first name instead of indexing past the end.
    const auto modeName = mode >= 0 && mode < static_cast<int> (tempoModeNames.size()) ? tempoModeNames[static_cast<std::size_t> (mode)]
                                                                                       : tempoModeNames[0];
    const auto stored = tempo.storedDivision();
    const auto divisionText = formatTempoDivision (stored.numerator, stored.denominator);
    const auto msec = panelFloat (module, fpsMsecKey, fpsFallbackMs);
    // Read once, before the widgets run. An edit made further down therefore reaches the mode,
    // division and period shown here on the next frame.
    const auto period = tempo.currentMilliseconds();

    // Three rows under the title.
    const bool narrow = rect.width < 118.0f;
    // Below 118 pixels the labels are dropped and the padding halves, leaving the room to the
    // values. At a width of 100 the value starts 7 pixels in and is 86 wide, if no badge takes
    // space.
    const auto pad = narrow ? 7.0f : 14.0f;
    const auto badgeReserve = frame.badgesShown && ! frontPanelAutomationBadgeText (target).empty() ? 26.0f : 0.0f;
    const auto rowsTop = frontPanelContentTop (rect) + 4.0f;
    const auto rows = frontPanelSelectorRows (rect.bottom() - 4.0f - rowsTop);
    // A quarter of the card, held between 42 and 54. A 200 pixel card gets a 50 pixel label, so
    // the value starts at 14 + 50 + 7 = 71 and is 115 wide, or 89 when a badge reserves its 26.
    const auto labelWidth = narrow ? 0.0f : std::clamp (0.25f * rect.width, 42.0f, 54.0f);
    const auto labelGap = narrow ? 0.0f : 7.0f;
    const auto valueX = rect.x + pad + labelWidth + labelGap;
    const auto valueWidth = std::max (rect.right() - pad - badgeReserve - valueX, 24.0f);
    const auto rowY = [&] (int i) { return rowsTop + static_cast<float> (i) * (rows.height + rows.gap); };
    const auto valueField = [&] (int i, const std::string& text)
    {
        drawFrontPanelField (drawList, { valueX, rowY (i), valueWidth, rows.height }, text, frame.accent, false, false, false,
                             frame.style != Settings::FrontPanelVisualStyle::meaty);
    };

    // An unknown mode is treated like the milliseconds mode, so row 1 has something to edit
    // whatever number the parameter holds.
    const bool manual = mode == Processors::TempoSelectorProcessor::msec || mode < 0 || mode > 3;
    if (! narrow)
    {
        fpsRowLabel (drawList, rect.x + pad, rowY (0), rows.height, "Mode");
        fpsRowLabel (drawList, rect.x + pad, rowY (1), rows.height, manual ? "Msec" : "Div");
        fpsRowLabel (drawList, rect.x + pad, rowY (2), rows.height, "Out");
    }

    const auto msecText = frontPanelNumberText (msec) + " ms";

    if (frame.layoutMode)
    {
        // Layout mode only paints the values. With no ImGui items here, nothing in these rows can
        // take the press that selects or moves the card.
        valueField (0, modeName);
        valueField (1, manual ? msecText : divisionText);
    }
    else
    {
        // Row 0: the mode.
        ImGui::SetCursorScreenPos ({ valueX, rowY (0) });
        ImGui::SetNextItemWidth (valueWidth);
        if (ImGui::BeginCombo (("##front-tempo-mode-" + itemId).c_str(), modeName))
        {
            for (int i = 0; i < static_cast<int> (tempoModeNames.size()); ++i)
            {
                // ImGui shows only what stands before the ## but builds the id from the whole
                // label, so the item id and the index keep rows of different cards apart.
                const auto label = std::string (tempoModeNames[static_cast<std::size_t> (i)]) + "##front-tempo-mode-item-" + itemId
                                 + "-" + std::to_string (i);
                if (ImGui::Selectable (label.c_str(), i == mode))
                {
                    setFrontPanelParameter (frame, *module, fpsModeKey, static_cast<float> (i), true);
                    // A pick is complete with one click, so the edit is closed at once, unlike the
                    // milliseconds field, which waits until it is left.
                    if (frame.services.finishEdit)
                        frame.services.finishEdit();
                }
                if (i == mode)
                    ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }

        auto& state = frame.states[itemId];

        if (manual)
        {
            // Row 1: the milliseconds, one step from the first change to leaving the field.
            ImGui::SetCursorScreenPos ({ valueX, rowY (1) });
            ImGui::SetNextItemWidth (valueWidth);
            // The field edits a local copy that starts from the parameter each frame, so undo and
            // automation show up without a buffer to reload.
            auto typed = msec;
            // Input that is not finite becomes 0 before the clamp, as a NaN would pass through
            // std::clamp unchanged. Typing 70000 stores 60000.
            if (ImGui::InputFloat (("##front-tempo-msec-" + itemId).c_str(), &typed, 0.0f, 0.0f, "%.2f"))
                setFrontPanelParameter (frame, *module, fpsMsecKey, std::clamp (std::isfinite (typed) ? typed : 0.0f, 0.0f, fpsLongestMs),
                                        true);
            if (ImGui::IsItemDeactivatedAfterEdit() && frame.services.finishEdit)
                frame.services.finishEdit();
        }
        else
        {
            // Row 1: the division, typed or a preset; an outside change (undo, another editor)
            // shows up in the typed field.
            if (state.divisionKnown != divisionText)
                fpsLoadBuffer (state, divisionText);

            ImGui::SetCursorScreenPos ({ valueX, rowY (1) });
            ImGui::SetNextItemWidth (valueWidth);
            if (ImGui::BeginCombo (("##front-tempo-division-" + itemId).c_str(), divisionText.c_str(), ImGuiComboFlags_HeightLarge))
            {
                // With this flag the call returns true only on Enter; leaving the field after an
                // edit is caught separately below, so clicking elsewhere also applies the text.
                const bool entered = ImGui::InputTextWithHint (("##front-tempo-division-custom-" + itemId).c_str(), "x/y",
                                                               state.divisionText, sizeof (state.divisionText),
                                                               ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
                if (entered || ImGui::IsItemDeactivatedAfterEdit())
                {
                    if (const auto parsed = applyTempoDivisionText (frame, tempo, state.divisionText))
                    {
                        // Shows the division as read. If storing clamped it, the stored text
                        // differs from divisionKnown on the next frame and the reload above puts
                        // the stored numbers in the field.
                        fpsLoadBuffer (state, formatTempoDivision (parsed->numerator, parsed->denominator));
                        ImGui::CloseCurrentPopup();
                    }
                    else
                    {
                        fpsLoadBuffer (state, divisionText);   // what does not read as a division changes nothing
                    }
                }

                ImGui::Separator();

                for (std::size_t i = 0; i < tempoDivisionPresets.size(); ++i)
                {
                    const auto preset = tempoDivisionPresets[i];
                    const auto text = formatTempoDivision (preset.numerator, preset.denominator);
                    const auto label = text + "##front-tempo-division-preset-" + itemId + "-" + std::to_string (i);
                    // The comparison is by formatted text, so a preset is marked when it reads the
                    // same as the stored division.
                    if (ImGui::Selectable (label.c_str(), text == divisionText))
                    {
                        fpsStoreDivision (frame, tempo, preset);
                        fpsLoadBuffer (state, text);
                    }
                    if (text == divisionText)
                        ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        }
    }

    // Row 2: the period the selector gives now.
    valueField (2, frontPanelNumberText (period) + " ms");
}

//==============================================================================
void drawFrontPanelTextSelector (const FrontPanelControlFrame& frame, const Serialization::FrontPanelItem& item,
                                 const FrontPanelItemTarget& target, const CanvasRect& rect)
{
    auto& drawList = *ImGui::GetWindowDrawList();
    auto& selector = *target.textSelector;
    const auto itemId = item.id.toStdString();
    auto& state = frame.states[itemId];
    // This must run before the lock below, because it creates the copy being locked. Until the
    // first task has run, the list and the shown text are empty.
    fpsRefreshTextCopy (frame, state, target.processor);

    std::vector<std::string> entries;
    std::string display;
    {
        const std::scoped_lock lock (state.textSelector->lock);
        entries = state.textSelector->entries;
        display = state.textSelector->display;
    }

    // The index comes straight from the module while the texts come from the copy, so for a few
    // frames it can point past the copied list; then no row is marked.
    const auto current = selector.selectedValueIndex();
    const auto ch = frontPanelCompactness (rect.height);
    const auto cm = std::max (frontPanelCompactness (rect.width), ch);
    const auto contentTop = frontPanelContentTop (rect);
    // The field shrinks with compactness: 34 pixels high at 0 and 24 at 1, with side margins going
    // from 18 to 6.
    const auto f = 34.0f - 10.0f * ch;
    const auto side = 18.0f - 12.0f * cm;
    const auto contentHeight = std::max (rect.bottom() - 6.0f - contentTop, 0.0f);
    const auto pad = std::max ((contentHeight - f) / 2.0f, 0.0f);
    // The roomy position: centred on the card but at least 42 pixels below its top. A card 100
    // high would centre the 34 pixel field at 33, so it is moved down to 42.
    const auto base = std::max (rect.y + rect.height / 2.0f - f / 2.0f, rect.y + 42.0f);
    // A linear blend between the two layouts: at ch 0 the field sits at base, at ch 1 it is
    // centred in the space below the title, and in between it slides evenly, so resizing the card
    // causes no jump.
    const auto top = base + (contentTop + pad - base) * ch;
    const CanvasRect field { rect.x + side, top, std::max (rect.width - 2.0f * side, 24.0f), f };
    const auto popupId = "front-textselector-popup-" + itemId;

    bool hovered = false;
    // A NaN width passes through the std::max above, so it is tested here before it can reach
    // ImGui as a button size.
    if (! frame.layoutMode && std::isfinite (field.width) && std::isfinite (field.y) && field.width >= 1.0f)
    {
        ImGui::SetCursorScreenPos (field.topLeft());
        ImGui::InvisibleButton (("##front-textselector-" + itemId).c_str(), { field.width, field.height });
        hovered = ImGui::IsItemHovered();
        // A press that counts as a double click runs the parameter's hook and does not ask for the
        // popup.
        if (hovered && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
            frame.host.runParameterHookUndoable (target.processor.get(), { fpsValueKey });
        else if (ImGui::IsItemClicked (ImGuiMouseButton_Left))
            ImGui::OpenPopup (popupId.c_str());
    }

    const bool open = ! frame.layoutMode && ImGui::IsPopupOpen (popupId.c_str());
    drawFrontPanelField (drawList, field, display, frame.accent, hovered, open, true,
                         frame.style != Settings::FrontPanelVisualStyle::meaty);

    if (frame.layoutMode)
        return;

    const auto accentAt = [&] (float alpha)
    {
        return ImGui::ColorConvertU32ToFloat4 (argbToImU32 ((frame.accent & 0x00ffffffu) | (static_cast<std::uint32_t> (alpha * 255.0f + 0.5f) << 24), 1.0f));
    };
    // The popup takes the field's width when it appears, and the zero height lets ImGui fit it to
    // the entries.
    ImGui::SetNextWindowSize ({ field.width, 0.0f }, ImGuiCond_Appearing);
    // This colour is already in ImGui's packed order, so it does not go through argbToImU32 like
    // the accent colours.
    ImGui::PushStyleColor (ImGuiCol_PopupBg, static_cast<ImU32> (0xF8130C08u));
    ImGui::PushStyleColor (ImGuiCol_Header, accentAt (0.30f));
    ImGui::PushStyleColor (ImGuiCol_HeaderHovered, accentAt (0.44f));
    ImGui::PushStyleColor (ImGuiCol_HeaderActive, accentAt (0.58f));

    if (ImGui::BeginPopup (popupId.c_str()))
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto index = static_cast<int> (i);
            // An entry without text gets its one-based position, so index 2 reads "Item 3" and can
            // still be seen and picked.
            const auto text = entries[i].empty() ? "Item " + std::to_string (index + 1) : entries[i];
            // The id part holds the index, so two entries with the same text stay separate rows.
            const auto label = imguiUserLabel (text, "front-textselector-item-" + itemId + "-" + std::to_string (index));
            if (ImGui::Selectable (label.c_str(), index == current))
            {
                // Held to the entries the module has now, which may have shrunk since the copy.
                const auto count = selector.entryCount();
                // Row 4 picked from an old list when the module now has 3 entries stores 2. With
                // no entries at all the upper bound is held at 0, which keeps the clamp's limits
                // in order.
                setFrontPanelParameter (frame, *target.processor, fpsValueKey,
                                        static_cast<float> (std::clamp (index, 0, std::max (count - 1, 0))), true);
                if (frame.services.finishEdit)
                    frame.services.finishEdit();
            }
            if (index == current)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndPopup();
    }

    // The four pushes happen whether or not the popup is open, so the pop stands outside the block
    // and must match their number.
    ImGui::PopStyleColor (4);
}

} // namespace Quorvane::Nimbrel::UI
