#pragma once

#include "ui/canvas/AutomationControlRows.h"
#include "ui/canvas/MidiBindingRules.h"
#include "ui/canvas/MidiBindingTable.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/components/GraphViewTheme.h"

#include <imgui.h>
#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The canvas's window for giving the plug-in's 64 host-automation slots (and direct MIDI
// bindings) to the graph's assignable controls: the list of controls and its filter, the slot
// table with its chips and assign combos, and the confirmed bulk actions.
//
// Threads: the frame (render thread, under the view's model lock) draws, and assigns and removes
// single slots and edits MIDI bindings by posting each change to the message thread (the module
// then tells the graph's listeners and the host there); the rows show a single change at once.
// Opening and the confirmed bulk actions run on the message thread, and their callers hold the
// model lock around them, so a frame never sees a half-built list.
class ImGuiAutomationManager
{
public:
    // title, message, confirm text, cancel text, and the action run when confirmed.
    using ConfirmCallback = std::function<void (const juce::String&, const juce::String&, const juce::String&,
                                                const juce::String&, std::function<void()>)>;

    struct LearnCallbacks
    {
        std::function<void (int channel)> start;   // 0 any channel, 1..16
        std::function<void()> stop;
        std::function<std::optional<std::pair<int, int>>()> poll;
    };

    static constexpr const char* windowId = "Automation Manager##NimbrelAutomationManager";
    static constexpr int assignComboShownMatches = 18;
    static constexpr std::size_t textBytes = 160;

    explicit ImGuiAutomationManager (const GraphViewTheme& viewTheme) : theme (&viewTheme) {}

    // How the frame's changes of a control reach the message thread (the canvas's poster, which
    // drops a call once the canvas is gone). Set before the first frame; without it a frame
    // changes no control.
    void setPoster (MessageThreadPoster poster);

    //==============================================================================
    // Message thread (caller holds the model lock).
    // Opens the window on `graphToList`; false when a graph could not be read (the rows found stay).
    [[nodiscard]] bool show (Loomwork::Graph* graphToList);
    void close();
    void stopMidiLearn();
    // The list again from the graph; false when a graph could not be locked.
    [[nodiscard]] bool refreshControlList();
    [[nodiscard]] std::vector<std::shared_ptr<Loomwork::NodeProcessor>> collectControlNodes() const;
    // How the list reads each graph's modules (empty: under the graph's mutex). A test gives one
    // whose lock fails.
    void setModuleCopy (AutomationModuleCopy copy) { copyModules = std::move (copy); }
    // The confirmed bulk actions, on the nodes listed when the button was pressed.
    bool autoAssignAutomationSlots (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes);
    bool clearAutomationAssignments (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes);
    void clearMidiBindings (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes);

    //==============================================================================
    // Render thread. `onFailure` shows a failure to the user (the status toast).
    void draw (Loomwork::Graph* graphToList, const ConfirmCallback& onConfirm, LearnCallbacks learn,
               const std::function<void (const juce::String&)>& onFailure);

    [[nodiscard]] bool isOpen() const noexcept { return open; }
    [[nodiscard]] bool isWindowVisible() const noexcept { return windowVisible; }
    // Where the window was drawn last (empty while it is not shown).
    [[nodiscard]] CanvasRect getWindowRect() const noexcept
    {
        return open && windowVisible ? CanvasRect { windowPos.x, windowPos.y, windowSize.x, windowSize.y } : CanvasRect {};
    }
    [[nodiscard]] const std::vector<AutomationControlRow>& getRows() const noexcept { return rows; }
    [[nodiscard]] bool rowMatchesFilter (std::size_t rowIndex, const std::string& lowerFilter) const;
    // Whether slot `slot` (0..63) is listed under `lowerFilter`.
    [[nodiscard]] bool slotMatchesFilter (int slot, const std::string& lowerFilter) const;
    // Row indices whose search key holds `lowerFilter`, in row order (all for an empty filter).
    [[nodiscard]] std::vector<std::size_t> matchingRows (const std::string& lowerFilter) const;
    // Gives the row's control slot `slot`; it leaves any slot it had. The row shows it at once; the
    // control takes it on the message thread. False for a bad index or slot.
    bool assignRowToSlot (std::size_t rowIndex, int slot);
    bool removeRowFromSlot (std::size_t rowIndex);

    // Where each slot's assign combo was drawn in the last frame (empty: not drawn), for pointer
    // tests and snapshots.
    [[nodiscard]] CanvasRect getSlotComboRect (int slot) const noexcept
    {
        return slot >= 0 && slot < automationSlotCount ? slotComboRects[static_cast<std::size_t> (slot)] : CanvasRect {};
    }

    // What the assign combo that was open in the last frame listed: its slot (-1: none open), the
    // entries shown and how many more matched.
    struct AssignComboReport
    {
        int slot = -1;
        std::size_t shown = 0;
        int more = 0;
    };
    [[nodiscard]] AssignComboReport getAssignComboReport() const noexcept { return assignComboReport; }
    // The "MIDI" tab and the MIDI table's rows as the last frame drew them (empty: not drawn).
    [[nodiscard]] CanvasRect getMidiTabRect() const noexcept { return midiTabRect; }
    [[nodiscard]] const MidiBindingTableReport& getMidiTableReport() const noexcept { return midiTableReport; }
    [[nodiscard]] bool isMidiLearning() const noexcept { return midiLearn.isLearning(); }

    // The filter field's text and each slot's search text (tests type into them).
    std::array<char, textBytes> filterText {};
    std::array<std::array<char, textBytes>, automationSlotCount> slotSearchText {};

    // The texts of the failure shown when the list cannot be read.
    static constexpr const char* listFailedText = "Could not read the graph's controls; press Refresh to try again";

private:
    void drawTabs (const ConfirmCallback& onConfirm, const std::function<void (const juce::String&)>& onFailure);
    void drawAutomationTopBar (const ConfirmCallback& onConfirm, const std::function<void (const juce::String&)>& onFailure);
    void drawMidiTopBar (const ConfirmCallback& onConfirm);
    void drawSlotTable();
    void drawAssignmentChips (int slot, const std::vector<std::size_t>& assignedRows);
    void drawAssignControlCombo (int slot);

    const GraphViewTheme* theme;
    MessageThreadPoster post;
    Loomwork::Graph* graph = nullptr;
    std::vector<AutomationControlRow> rows;
    bool open = false;
    bool focusFilterRequested = false;
    bool windowVisible = false;
    bool hasStoredGeometry = false;
    ImVec2 windowPos {}, windowSize {};
    // The MIDI table's one learn; its callbacks are the ones the latest frame was given.
    MidiLearnSession midiLearn;
    AutomationModuleCopy copyModules;
    std::array<CanvasRect, automationSlotCount> slotComboRects {};
    AssignComboReport assignComboReport;
    CanvasRect midiTabRect;
    MidiBindingTableReport midiTableReport;
};

} // namespace Quorvane::Nimbrel::UI
