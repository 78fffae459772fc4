/*
 * Draws an ImGui window from `rows`, a flat list that refreshControlList rebuilds from the current
 * graph, and turns clicks into slot and MIDI changes. In each frame draw takes the new callbacks,
 * rebuilds the list if the graph differs, polls the MIDI learn, then goes through drawTabs to the
 * tab in front. Single edits go out through `post` and are mirrored in the row at once, whereas
 * bulk edits wait for a confirmation and then work on nodes captured at the click. Rows are
 * addressed by index throughout, so an index is good only until the next refresh.
 */
#include "ui/canvas/ImGuiAutomationManager.h"

#include "ui/canvas/MidiBindingTable.h"

#include "processors/control/MidiBindingTypes.h"
#include "ui/canvas/CanvasPalette.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Unpacks 0xAARRGGBB into ImGui's red, green, blue, alpha floats. For example 0xff336699 gives
    // 0x33 = 51 and so 0.2 red, 0.4 green, 0.6 blue and alpha 1.0.
    ImVec4 managerColour (ThemeColour colour)
    {
        const auto argb = colour.argb;
        return { static_cast<float> ((argb >> 16) & 0xffu) / 255.0f, static_cast<float> ((argb >> 8) & 0xffu) / 255.0f,
                 static_cast<float> (argb & 0xffu) / 255.0f, static_cast<float> ((argb >> 24) & 0xffu) / 255.0f };
    }

    // Takes the text up to the first zero byte, or the whole array if it holds none, so a full
    // buffer without a terminator is not read past its end.
    template <std::size_t size>
    std::string managerBufferText (const std::array<char, size>& buffer)
    {
        return std::string (buffer.data(), ::strnlen (buffer.data(), size));
    }

    // These two must equal the number of PushStyleColor and PushStyleVar calls in draw, which pops
    // by them. Adding or removing a push there means changing the count here, or the style stack
    // is left unbalanced for whatever is drawn next.
    constexpr int managerColourCount = 15;
    constexpr int managerStyleCount = 7;
    constexpr float managerMinimumWidth = 450.0f, managerMinimumHeight = 310.0f;
    constexpr float managerMargin = 8.0f;
} // namespace

//==============================================================================
void ImGuiAutomationManager::setPoster (MessageThreadPoster poster)
{
    post = std::move (poster);
    // Copied from the member, since `poster` has just been moved from. The table's edits and the
    // learn thus go out by the same route as slot changes.
    midiLearn.post = post;
}

// Opens the window even when the list cannot be read. Storing the graph here keeps the next draw
// from rebuilding the list again for the same graph, and the focus request waits for the next
// drawTabs.
bool ImGuiAutomationManager::show (Loomwork::Graph* graphToList)
{
    graph = graphToList;
    open = true;
    focusFilterRequested = true;
    return refreshControlList();
}

void ImGuiAutomationManager::stopMidiLearn()
{
    midiLearn.stop();
}

// Leaves the rows, the graph and the stored geometry in place, so a later show brings the window
// back where it was. The learn is ended first because draw no longer polls it once `open` is
// false.
void ImGuiAutomationManager::close()
{
    stopMidiLearn();
    open = false;
    windowVisible = false;
}

bool ImGuiAutomationManager::refreshControlList()
{
    // Every row index taken before this point is stale. The Refresh button therefore runs before
    // either table is drawn, and the tables collect their indices afresh in each frame.
    rows.clear();
    return buildAutomationControlRows (graph, rows, copyModules);
}

std::vector<std::shared_ptr<Loomwork::NodeProcessor>> ImGuiAutomationManager::collectControlNodes() const
{
    return collectAutomationControlNodes (rows);
}

bool ImGuiAutomationManager::autoAssignAutomationSlots (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes)
{
    // The `UI::` is needed: the member of the same name hides the free function, and an
    // unqualified call would recurse without end. The list is then rebuilt from the graph, as the
    // rows do not know which slots were handed out.
    UI::autoAssignAutomationSlots (nodes);
    return refreshControlList();
}

bool ImGuiAutomationManager::clearAutomationAssignments (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes)
{
    // Qualified for the same reason as in autoAssignAutomationSlots.
    UI::clearAutomationAssignments (nodes);
    return refreshControlList();
}

// Ends a running learn before the bindings are cleared. No refresh follows, because drawMidiTopBar
// reads each binding type from the processor itself and so counts the change without new rows.
void ImGuiAutomationManager::clearMidiBindings (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes)
{
    stopMidiLearn();
    clearAutomationMidiBindings (nodes);
}

//==============================================================================
bool ImGuiAutomationManager::rowMatchesFilter (std::size_t rowIndex, const std::string& lowerFilter) const
{
    // Tested before the empty filter, so an index beyond the list never counts as a match.
    if (rowIndex >= rows.size())
        return false;
    if (lowerFilter.empty())
        return true;
    const auto& key = rows[rowIndex].searchKey;
    // The search is case-sensitive, so callers lower the filter with automationSearchLower first.
    // The length test is only a shortcut for a filter longer than the key.
    return key.size() >= lowerFilter.size() && key.find (lowerFilter) != std::string::npos;
}

// A slot is listed if its number, its name or a control assigned to it holds the filter. The
// number is the 1-based one the user sees: slot 20 is searched as "21", which "2", "1" and "21"
// all match.
bool ImGuiAutomationManager::slotMatchesFilter (int slot, const std::string& lowerFilter) const
{
    if (lowerFilter.empty())
        return true;
    if (std::to_string (slot + 1).find (lowerFilter) != std::string::npos)
        return true;
    if (automationSearchLower (automationSlotName (slot)).find (lowerFilter) != std::string::npos)
        return true;
    // A row without a slot compares unequal to every number and is passed over here. One matching
    // control is enough, and drawSlotTable then shows all the slot's controls, not just the
    // matching one.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].slot == slot && rowMatchesFilter (i, lowerFilter))
            return true;
    return false;
}

std::vector<std::size_t> ImGuiAutomationManager::matchingRows (const std::string& lowerFilter) const
{
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (lowerFilter.empty() || rows[i].searchKey.find (lowerFilter) != std::string::npos)
            matches.push_back (i);
    return matches;
}

// Changes nothing unless the row exists, has a source and the slot is in range. Other rows on the
// same slot are left alone, so several controls can share one, while a row holds a single slot and
// loses its former one.
bool ImGuiAutomationManager::assignRowToSlot (std::size_t rowIndex, int slot)
{
    if (rowIndex >= rows.size() || slot < 0 || slot >= automationSlotCount)
        return false;
    auto& row = rows[rowIndex];
    if (row.source == nullptr)
        return false;
    // The row is updated without waiting for the control, so the table can show the choice before
    // the message thread has applied it.
    postAutomationSlot (post, row.node, slot);
    row.slot = slot;
    return true;
}

bool ImGuiAutomationManager::removeRowFromSlot (std::size_t rowIndex)
{
    if (rowIndex >= rows.size() || rows[rowIndex].source == nullptr)
        return false;
    // An empty optional stands for "no slot", so removal takes the same posted route as
    // assignment.
    postAutomationSlot (post, rows[rowIndex].node, std::nullopt);
    rows[rowIndex].slot.reset();
    return true;
}

//==============================================================================
void ImGuiAutomationManager::draw (Loomwork::Graph* graphToList, const ConfirmCallback& onConfirm, LearnCallbacks learn,
                                   const std::function<void (const juce::String&)>& onFailure)
{
    // Replaced in every call, even while the window is closed, so that a later stop reaches the
    // latest callbacks and not ones from an earlier frame.
    midiLearn.onStart = std::move (learn.start);
    midiLearn.onStop = std::move (learn.stop);
    // Cleared first, so a frame that brings no poll function does not keep the previous one. The
    // wrapper below owns the moved function and only repacks its pair as a MidiLearnMessage.
    midiLearn.onPoll = nullptr;
    if (learn.poll)
        midiLearn.onPoll = [poll = std::move (learn.poll)]() -> std::optional<MidiLearnMessage>
        {
            if (const auto message = poll())
                return MidiLearnMessage { message->first, message->second };
            return std::nullopt;
        };

    if (! open)
        return;

    if (graphToList != graph)
    {
        // Stored before the refresh, so a graph that cannot be read is reported once and not again
        // in every following frame.
        graph = graphToList;
        if (! refreshControlList() && onFailure)
            onFailure (listFailedText);
    }

    // Emptied before drawing, so that a slot hidden by the filter or a tab that is not in front
    // reports nothing instead of its place in an earlier frame.
    slotComboRects.fill ({});
    assignComboReport = {};
    midiTabRect = {};
    midiTableReport = {};
    ImGui::SetNextWindowSizeConstraints ({ managerMinimumWidth, managerMinimumHeight }, { FLT_MAX, FLT_MAX });
    const auto* viewport = ImGui::GetMainViewport();

    // ImGuiCond_Appearing applies the geometry only when the window comes into view, which leaves
    // the user free to move and resize it afterwards. The position is fitted again because the
    // viewport may have changed since it was stored.
    if (hasStoredGeometry)
    {
        const ImVec2 size { std::max (managerMinimumWidth, windowSize.x), std::max (managerMinimumHeight, windowSize.y) };
        auto position = windowPos;
        if (viewport != nullptr)
        {
            // std::clamp is undefined when the upper bound is below the lower one, which happens
            // if the window is wider than the work area. At width 400, size 450 and margin 8 the
            // upper bound is -58, so the window goes to 8 and its top-left corner stays in view.
            // At width 1000 and size 520 a stored 900 becomes 472.
            const auto clampAxis = [] (float value, float low, float high) { return high < low ? low : std::clamp (value, low, high); };
            position.x = clampAxis (position.x, viewport->WorkPos.x + managerMargin, viewport->WorkPos.x + viewport->WorkSize.x - size.x - managerMargin);
            position.y = clampAxis (position.y, viewport->WorkPos.y + managerMargin, viewport->WorkPos.y + viewport->WorkSize.y - size.y - managerMargin);
        }
        ImGui::SetNextWindowSize (size, ImGuiCond_Appearing);
        ImGui::SetNextWindowPos (position, ImGuiCond_Appearing, { 0.0f, 0.0f });
    }
    else
    {
        // First opening: the 0.5 pivot puts the window's middle on the viewport's middle. In a
        // 1280 by 720 viewport at the origin, its top-left corner lands at 380, 175.
        ImGui::SetNextWindowSize ({ 520.0f, 370.0f }, ImGuiCond_Appearing);
        if (viewport != nullptr)
            ImGui::SetNextWindowPos ({ viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f },
                                     ImGuiCond_Appearing, { 0.5f, 0.5f });
    }

    // Runs in each frame while the window is open, whichever tab is in front, and before any row
    // is drawn.
    midiLearn.poll();

    const auto palette = CanvasPalette::fromTheme (*theme);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, 8.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_ChildRounding, 5.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 8.0f, 8.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, { 6.0f, 4.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_FramePadding, { 5.0f, 3.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_CellPadding, { 5.0f, 3.0f });
    ImGui::PushStyleColor (ImGuiCol_WindowBg, managerColour (palette.panelBackground));
    ImGui::PushStyleColor (ImGuiCol_PopupBg, managerColour (palette.panelBackground));
    ImGui::PushStyleColor (ImGuiCol_ChildBg, managerColour (palette.canvasBackground));
    ImGui::PushStyleColor (ImGuiCol_Border, managerColour (palette.panelBorder));
    ImGui::PushStyleColor (ImGuiCol_Text, managerColour (palette.panelText));
    ImGui::PushStyleColor (ImGuiCol_TextDisabled, managerColour (palette.panelTextDim));
    ImGui::PushStyleColor (ImGuiCol_FrameBg, managerColour (palette.controlBackground));
    ImGui::PushStyleColor (ImGuiCol_FrameBgHovered, managerColour (palette.controlHover));
    ImGui::PushStyleColor (ImGuiCol_FrameBgActive, managerColour (palette.controlActive));
    ImGui::PushStyleColor (ImGuiCol_Button, managerColour (palette.controlHover));
    ImGui::PushStyleColor (ImGuiCol_ButtonHovered, managerColour (palette.controlActive));
    ImGui::PushStyleColor (ImGuiCol_ButtonActive, managerColour (palette.accentColour));
    ImGui::PushStyleColor (ImGuiCol_Header, managerColour (palette.controlActive));
    ImGui::PushStyleColor (ImGuiCol_HeaderHovered, managerColour (palette.headerHover));
    ImGui::PushStyleColor (ImGuiCol_HeaderActive, managerColour (palette.accentColour));

    bool keepOpen = true;
    // Begin returns false when the window's contents need no drawing, yet ImGui still requires
    // End, so End and the pops stand outside this block. The geometry is recorded only from frames
    // that draw.
    if (ImGui::Begin (windowId, &keepOpen, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    {
        windowPos = ImGui::GetWindowPos();
        windowSize = ImGui::GetWindowSize();
        windowVisible = true;
        hasStoredGeometry = true;
        drawTabs (onConfirm, onFailure);
    }
    ImGui::End();
    ImGui::PopStyleColor (managerColourCount);
    ImGui::PopStyleVar (managerStyleCount);

    // Acted on after End and the pops, so the frame that closes the window still leaves ImGui's
    // stacks balanced.
    if (! keepOpen)
        close();
}

void ImGuiAutomationManager::drawTabs (const ConfirmCallback& onConfirm, const std::function<void (const juce::String&)>& onFailure)
{
    // A negative width stops the field that far from the right edge: 78 leaves room for the 70
    // wide button and the 6 of item spacing.
    ImGui::SetNextItemWidth (-78.0f);
    if (focusFilterRequested)
    {
        // Gives focus to the item submitted next, so it must come right before the filter field.
        // The flag is cleared at once, or the field would take the keyboard back in every frame.
        ImGui::SetKeyboardFocusHere (0);
        focusFilterRequested = false;
    }
    ImGui::InputTextWithHint ("##AutomationManagerFilter", "Filter controls or slots...", filterText.data(), filterText.size());
    ImGui::SameLine();
    // The order of the tests matters: the list is rebuilt only on a click, and also when there is
    // no `onFailure` to tell.
    if (ImGui::Button ("Refresh", { 70.0f, 0.0f }) && ! refreshControlList() && onFailure)
        onFailure (listFailedText);

    ImGui::Separator();
    if (! ImGui::BeginTabBar ("AutomationManagerTabs"))
        return;

    if (ImGui::BeginTabItem ("Automation"))
    {
        drawAutomationTopBar (onConfirm, onFailure);
        ImGui::BeginChild ("AutomationSlots##AutomationManager", ImGui::GetContentRegionAvail(), true, 0);
        drawSlotTable();
        ImGui::EndChild();
        ImGui::EndTabItem();
    }

    const bool midiTabOpen = ImGui::BeginTabItem ("MIDI");
    {
        // ImGui's item rectangle belongs to the last item submitted, so it is read before the
        // tab's contents are drawn. It is recorded whether or not the tab is selected.
        const auto tabMin = ImGui::GetItemRectMin(), tabMax = ImGui::GetItemRectMax();
        midiTabRect = { tabMin.x, tabMin.y, tabMax.x - tabMin.x, tabMax.y - tabMin.y };
    }
    if (midiTabOpen)
    {
        drawMidiTopBar (onConfirm);
        ImGui::BeginChild ("MidiBindings##AutomationManager", ImGui::GetContentRegionAvail(), true, 0);
        midiTableReport = drawMidiBindingTable (rows, managerBufferText (filterText), midiLearn, post);
        ImGui::EndChild();
        ImGui::EndTabItem();
    }

    ImGui::EndTabBar();
}

void ImGuiAutomationManager::drawAutomationTopBar (const ConfirmCallback& onConfirm,
                                                   const std::function<void (const juce::String&)>& onFailure)
{
    // Counts controls, not slots: two controls on one slot add 2 here but mark a single entry in
    // `used`. A slot number out of range still counts as assigned but must not index the array.
    int assigned = 0;
    std::array<bool, automationSlotCount> used {};
    bool unassignedExists = false;

    for (const auto& row : rows)
    {
        if (row.slot.has_value())
        {
            ++assigned;
            if (*row.slot >= 0 && *row.slot < automationSlotCount)
                used[static_cast<std::size_t> (*row.slot)] = true;
        }
        else
        {
            unassignedExists = true;
        }
    }
    const bool freeExists = std::find (used.begin(), used.end(), false) != used.end();

    // The bulk actions act, once confirmed on the message thread, on the controls listed now; the
    // manager they refresh lives as long as the canvas, which the confirmation's poster checks.
    const bool canAutoAssign = ! rows.empty() && unassignedExists && freeExists;
    // The condition is fixed before the button is drawn, so BeginDisabled and EndDisabled are
    // called as a pair whatever the click does.
    if (! canAutoAssign)
        ImGui::BeginDisabled (true);
    // The nodes are collected only on a click. The action holds shared pointers and its own copy
    // of `onFailure`, because it may run long after this frame's arguments are gone.
    if (ImGui::SmallButton ("Auto-Assign") && onConfirm)
        onConfirm ("Auto-Assign Automation",
                   "Assign currently unassigned controls to empty automation slots? Existing assignments will be preserved.",
                   "Auto-Assign", "Cancel",
                   [this, nodes = collectControlNodes(), onFailure]
                   {
                       if (! autoAssignAutomationSlots (nodes) && onFailure)
                           onFailure (listFailedText);
                   });
    if (! canAutoAssign)
        ImGui::EndDisabled();

    ImGui::SameLine();
    if (assigned == 0)
        ImGui::BeginDisabled (true);
    if (ImGui::SmallButton ("Clear") && onConfirm)
        onConfirm ("Clear Automation Assignments",
                   "Remove every control assignment from the automation bank? MIDI bindings are not changed.",
                   "Clear", "Cancel",
                   [this, nodes = collectControlNodes(), onFailure]
                   {
                       if (! clearAutomationAssignments (nodes) && onFailure)
                           onFailure (listFailedText);
                   });
    if (assigned == 0)
        ImGui::EndDisabled();

    ImGui::SameLine();
    ImGui::TextDisabled ("%d slots | %d controls | %d assigned", automationSlotCount, static_cast<int> (rows.size()), assigned);
}

void ImGuiAutomationManager::drawMidiTopBar (const ConfirmCallback& onConfirm)
{
    // Read from the processors in each frame, so the count and the button follow a binding change
    // without a refresh. A row without a processor counts among the controls but not as bound.
    int bound = 0;
    for (const auto& row : rows)
        if (row.processor != nullptr && row.processor->getMidiBindingType() != static_cast<std::int32_t> (Processors::MidiBindingType::off))
            ++bound;

    if (bound == 0)
        ImGui::BeginDisabled (true);
    if (ImGui::SmallButton ("Clear All") && onConfirm)
        onConfirm ("Clear MIDI Bindings",
                   "Turn off every direct MIDI parameter binding? Host automation assignments are not changed.",
                   "Clear All", "Cancel",
                   [this, nodes = collectControlNodes()] { clearMidiBindings (nodes); });
    if (bound == 0)
        ImGui::EndDisabled();

    ImGui::SameLine();
    ImGui::TextDisabled ("%d controls | %d MIDI bindings", static_cast<int> (rows.size()), bound);
}

void ImGuiAutomationManager::drawSlotTable()
{
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH
                                    | ImGuiTableFlags_BordersV | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (! ImGui::BeginTable ("AutomationSlotTable", 4, flags, { 0.0f, 0.0f }, 0.0f))
        return;

    // Keeps the header row in place while the slots scroll, which relies on the table's ScrollY
    // flag.
    ImGui::TableSetupScrollFreeze (0, 1);
    ImGui::TableSetupColumn ("#", ImGuiTableColumnFlags_WidthFixed, 44.0f);
    ImGui::TableSetupColumn ("Slot", ImGuiTableColumnFlags_WidthFixed, 94.0f);
    ImGui::TableSetupColumn ("Controls", ImGuiTableColumnFlags_WidthFixed, 132.0f);
    ImGui::TableSetupColumn ("Assign Control", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();

    const auto filter = automationSearchLower (managerBufferText (filterText));
    std::vector<std::size_t> assignedRows;

    for (int slot = 0; slot < automationSlotCount; ++slot)
    {
        if (! slotMatchesFilter (slot, filter))
            continue;

        // Gathered before the cells are drawn. An edit changes only a row's slot, never the list's
        // length, so these indices stay valid. If slot 4's combo takes a control from slot 9, slot
        // 9 drops it in this frame, while slot 4's cell is already drawn and shows it in the next.
        assignedRows.clear();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].slot == slot)
                assignedRows.push_back (i);

        const auto name = automationSlotName (slot);
        // The chips and combos use the same labels in every slot, and without this ID ImGui could
        // not tell them apart.
        ImGui::PushID (slot);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex (0);
        ImGui::AlignTextToFramePadding();
        ImGui::Text ("%03d", slot + 1);
        ImGui::TableSetColumnIndex (1);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted (name.c_str());
        ImGui::TableSetColumnIndex (2);
        drawAssignmentChips (slot, assignedRows);
        ImGui::TableSetColumnIndex (3);
        drawAssignControlCombo (slot);
        ImGui::PopID();
    }

    ImGui::EndTable();
}

void ImGuiAutomationManager::drawAssignmentChips (int slot, const std::vector<std::size_t>& assignedRows)
{
    if (assignedRows.empty())
    {
        ImGui::AlignTextToFramePadding();
        ImGui::TextDisabled ("None");
        return;
    }

    bool first = true;
    for (const auto index : assignedRows)
    {
        if (index >= rows.size())
            continue;
        if (! first)
            ImGui::Spacing();
        first = false;

        const auto& row = rows[index];
        ImGui::PushID (static_cast<int> (index));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted (row.label.c_str());
        // Asked before the button is submitted, since the hover test concerns the last item. The
        // "%s" keeps a percent sign in the text from being read as a format.
        if (ImGui::IsItemHovered() && ! row.detail.empty())
            ImGui::SetTooltip ("%s", row.detail.c_str());
        ImGui::SameLine();
        // Clears the slot in the row but leaves `assignedRows` as it is, so the loop carries on
        // and the chip is gone in the next frame.
        if (ImGui::SmallButton ("x##removeAutomationAssignment"))
            removeRowFromSlot (index);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("Remove from %s", automationSlotName (slot).c_str());
        ImGui::PopID();
    }
}

void ImGuiAutomationManager::drawAssignControlCombo (int slot)
{
    const auto width = ImGui::GetContentRegionAvail().x;
    const auto comboPosition = ImGui::GetCursorScreenPos();
    // Recorded before BeginCombo, so a closed combo has its rectangle too.
    slotComboRects[static_cast<std::size_t> (slot)] = { comboPosition.x, comboPosition.y, width, ImGui::GetFrameHeight() };
    ImGui::SetNextItemWidth (-1.0f);
    // Applies to the combo's popup: its width is pinned to the field's, while its height has no
    // upper limit.
    ImGui::SetNextWindowSizeConstraints ({ width, 0.0f }, { width, FLT_MAX });
    if (! ImGui::BeginCombo ("##assignControl", "Assign control..."))
        return;

    auto& buffer = slotSearchText[static_cast<std::size_t> (slot)];
    // True only in the popup's first frame: the last search is dropped and the field below takes
    // the keyboard, so the user can type straight away.
    if (ImGui::IsWindowAppearing())
    {
        buffer.fill (0);
        ImGui::SetKeyboardFocusHere (0);
    }

    ImGui::SetNextItemWidth (-1.0f);
    // Returns true on Enter only. The matches are worked out from the buffer in every frame, so
    // the list still follows the typing.
    const bool entered = ImGui::InputTextWithHint ("##assignControlSearch", "Type a control name...", buffer.data(), buffer.size(),
                                                   ImGuiInputTextFlags_EnterReturnsTrue);
    const auto matches = matchingRows (automationSearchLower (managerBufferText (buffer)));

    // Enter takes the first match in row order: with matches 2, 5 and 9 it assigns row 2, and with
    // an empty search the first row of the list. `matches` is kept, so the list is still drawn
    // once in this frame.
    if (entered && ! matches.empty())
    {
        assignRowToSlot (matches.front(), slot);
        buffer.fill (0);
        ImGui::CloseCurrentPopup();
    }

    ImGui::Separator();
    if (matches.empty())
    {
        ImGui::TextDisabled ("No matching controls");
        assignComboReport = { slot, 0, 0 };
    }
    else
    {
        const auto shown = std::min<std::size_t> (matches.size(), assignComboShownMatches);
        for (std::size_t m = 0; m < shown; ++m)
        {
            const auto index = matches[m];
            const auto& row = rows[index];
            ImGui::PushID (static_cast<int> (index));
            // The label is the user's text: the row's identity is its index, pushed above.
            const auto position = ImGui::GetCursorScreenPos();
            // A label given to ImGui directly would be cut at any "##" in it. The item therefore
            // has a hidden name and the label's width, and the text is drawn over it at the
            // position saved above.
            if (ImGui::Selectable ("##assignControlRow", row.slot == slot, ImGuiSelectableFlags_None,
                                   { ImGui::CalcTextSize (row.label.c_str()).x, 0.0f }))
            {
                assignRowToSlot (index, slot);
                buffer.fill (0);
                ImGui::CloseCurrentPopup();
            }
            // Saved now because the slot name submitted below would become the last item.
            const bool hovered = ImGui::IsItemHovered();
            if (auto* drawList = ImGui::GetWindowDrawList())
                drawList->AddText (position, ImGui::GetColorU32 (ImGuiCol_Text), row.label.c_str());
            if (hovered && ! row.detail.empty())
                ImGui::SetTooltip ("%s", row.detail.c_str());
            if (row.slot.has_value())
            {
                ImGui::SameLine();
                ImGui::TextDisabled ("%s", automationSlotName (*row.slot).c_str());
            }
            ImGui::PopID();
        }
        // `shown` is at most the number of matches, so this cannot wrap below zero. With 25
        // matches and a limit of 18, the list ends with "7 more matches...".
        const auto more = static_cast<int> (matches.size() - shown);
        if (more > 0)
            ImGui::TextDisabled ("%d more matches...", more);
        assignComboReport = { slot, shown, more };
    }

    ImGui::EndCombo();
}

} // namespace Quorvane::Nimbrel::UI
