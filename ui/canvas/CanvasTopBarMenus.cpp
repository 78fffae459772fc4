/*
 * Turns the current view state into a flat list of menu entries, draws that list with ImGui and
 * carries out the entry the user picked. Submenus are encoded in the list itself as begin and end
 * markers, so building appends entries in display order and drawing walks them recursively by
 * index. A click is only remembered while the entries are drawn; its effect runs afterwards,
 * through the frame's callbacks or directly on the host's front panel. The grid size row is the
 * exception, as it edits the front panel while it is drawn. User edits of the front panel are
 * written under the host's document-change lock, with the state for undo taken before the write.
 */
#include "ui/canvas/CanvasTopBarMenus.h"

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/components/ImGuiUserText.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float defaultGraphGridSize = 20.0f;
    constexpr float gridSizeFieldWidth = 112.0f;
    // Names the drag's gesture in both the begin and the commit call, so the two must keep using
    // the same key.
    constexpr const char* gridSizeEditKey = "graph-grid-size";

    // Appends entries in the order the menu shows them. It holds a reference to the input, which
    // must therefore outlive the builder, and it does not check that begin and end markers
    // balance.
    class TopBarMenuBuilder
    {
    public:
        explicit TopBarMenuBuilder (const TopBarMenuInput& in) : input (in) {}

        // A command of the view, labelled with its name; not listed when the name is empty.
        void command (int action, bool enabled, std::string shortcut = {})
        {
            // Without a status there are no names or ticks to show, so the command is left out.
            // Valid actions run from 0 to 26.
            if (input.status == nullptr || action < 0 || action >= topBarGraphActionCount)
                return;
            const auto& state = input.status->graphActions[static_cast<std::size_t> (action)];
            if (state.name.isEmpty())
                return;
            TopBarMenuEntry entry;
            // The second argument gives the entry an identity of its own, "top-bar-action-23" for
            // undo, so it does not depend on the displayed name.
            entry.label = imguiUserLabel (state.name.toStdString(), "top-bar-action-" + std::to_string (action));
            entry.shortcut = std::move (shortcut);
            entry.enabled = enabled;
            entry.checked = state.ticked;
            entry.effect = TopBarMenuEffect::graphCommand;
            // Undo, action 23, becomes command id 123.
            entry.value = graphCommandBase + action;
            entries.push_back (std::move (entry));
        }

        // The view's own rule for a command: enabled as it says.
        void commandAsViewAllows (int action, std::string shortcut = {})
        {
            // A null status counts as disabled here, and `command` then adds nothing at all.
            const bool enabled = input.status != nullptr && input.status->graphActions[static_cast<std::size_t> (action)].enabled;
            command (action, enabled, std::move (shortcut));
        }

        void item (std::string label, TopBarMenuEffect effect, int value = 0, bool enabled = true, bool checked = false,
                   std::string shortcut = {})
        {
            TopBarMenuEntry entry;
            entry.label = std::move (label);
            entry.effect = effect;
            entry.value = value;
            entry.enabled = enabled;
            entry.checked = checked;
            entry.shortcut = std::move (shortcut);
            entries.push_back (std::move (entry));
        }

        void add (TopBarMenuEntryKind kind)
        {
            TopBarMenuEntry entry;
            entry.kind = kind;
            entries.push_back (std::move (entry));
        }
        void separator() { add (TopBarMenuEntryKind::separator); }

        void beginMenu (std::string label, bool enabled = true)
        {
            TopBarMenuEntry entry;
            entry.kind = TopBarMenuEntryKind::beginMenu;
            entry.label = std::move (label);
            entry.enabled = enabled;
            entries.push_back (std::move (entry));
        }
        void endMenu() { add (TopBarMenuEntryKind::endMenu); }

        // Refers to the entry just appended, so it needs a non-empty list and must be used before
        // the next append, which may move the entries.
        TopBarMenuEntry& last() { return entries.back(); }

        const TopBarMenuInput& input;
        std::vector<TopBarMenuEntry> entries;
    };

    // The index after the `endMenu` matching the `beginMenu` at `begin`.
    std::size_t afterSubmenu (const std::vector<TopBarMenuEntry>& entries, std::size_t begin)
    {
        // The scan starts on the `beginMenu` itself, which raises the depth to 1. For begin, item,
        // begin, end, end from index 0 the depth goes 1, 1, 2, 1, 0, and the result is 5.
        int depth = 0;
        for (auto i = begin; i < entries.size(); ++i)
        {
            if (entries[i].kind == TopBarMenuEntryKind::beginMenu)
                ++depth;
            else if (entries[i].kind == TopBarMenuEntryKind::endMenu && --depth == 0)
                return i + 1;
        }
        // A submenu that is never closed swallows the rest of the list, which ends the drawing
        // loop.
        return entries.size();
    }

    // Draws the label and drag field and writes a changed size straight into the live front panel.
    // The two edit-gesture calls around the write turn a whole drag into one undoable change.
    void drawGraphGridSizeEdit (const TopBarMenuFrame& frame)
    {
        auto* frontPanel = frame.host.getFrontPanel();
        if (frontPanel == nullptr)
            return;
        auto size = sanitiseGridSize (frontPanel->snap.graphGridSize, defaultGraphGridSize);
        // A stored size that sanitising would alter is corrected before the field appears, so the
        // field and the panel agree. The lock is taken only when there is something to correct.
        if (size != frontPanel->snap.graphGridSize)
        {
            const auto changing = frame.host.lockDocumentForChange();
            (void) sanitiseGraphGridSize (*frontPanel);
        }
        ImGui::TextDisabled ("%s", "Graph grid size");
        ImGui::SetNextItemWidth (gridSizeFieldWidth);
        // Dragged on a copy: the gesture keeps the state from before the first change.
        const bool changed = ImGui::DragFloat ("px##top-bar-snap-grid-size", &size, 1.0f, 2.0f, 256.0f, "%.0f px");
        // Has to come before the write below, while the panel still holds the old size.
        beginFrontPanelEdit (frame.frontPanelEdit, frame.host, gridSizeEditKey, "Change Graph Grid Size");
        if (changed)
        {
            {
                const auto changing = frame.host.lockDocumentForChange();
                // Sanitised again because DragFloat's limits of 2 and 256 bind dragging but not a
                // number typed into the field.
                frontPanel->snap.graphGridSize = sanitiseGridSize (size, defaultGraphGridSize);
            }
            // Sent after the inner scope has ended, so the change lock is no longer held by this
            // function.
            frame.host.notifyDocumentChanged (true);
        }
        // Reached on frames without a new value too, since the frame in which a drag ends need not
        // bring one.
        commitFrontPanelEdit (frame.frontPanelEdit, frame.host, gridSizeEditKey, true);
    }

    // Draws from index `i` up to the end of the current menu level and returns the index to
    // continue from. A clicked item is reported through `chosen`, which points into `entries`, so
    // the list must stay unchanged until the effect has run.
    std::size_t drawEntries (const std::vector<TopBarMenuEntry>& entries, std::size_t i, const TopBarMenuFrame& frame,
                             const TopBarMenuEntry*& chosen)
    {
        while (i < entries.size())
        {
            const auto& entry = entries[i];
            switch (entry.kind)
            {
                case TopBarMenuEntryKind::endMenu:
                    // Steps past the marker and hands control back to the level that opened this
                    // submenu. A stray marker at the top level would end the drawing early.
                    return i + 1;
                case TopBarMenuEntryKind::separator:
                    ImGui::Separator();
                    ++i;
                    break;
                case TopBarMenuEntryKind::variantsContent:
                    if (frame.drawVariantsContent)
                        frame.drawVariantsContent();
                    ++i;
                    break;
                case TopBarMenuEntryKind::gridSizeEdit:
                    drawGraphGridSizeEdit (frame);
                    ++i;
                    break;
                case TopBarMenuEntryKind::beginMenu:
                    // BeginMenu returns true only while the submenu is open, and EndMenu may be
                    // called only in that case.
                    if (ImGui::BeginMenu (entry.label.c_str(), entry.enabled))
                    {
                        // The nested call consumes the matching `endMenu`, so `i` already stands
                        // behind the submenu when it returns.
                        i = drawEntries (entries, i + 1, frame, chosen);
                        ImGui::EndMenu();
                    }
                    else
                    {
                        // A closed submenu's entries must be skipped, or they would appear in the
                        // parent menu.
                        i = afterSubmenu (entries, i);
                    }
                    break;
                case TopBarMenuEntryKind::item:
                    // The push and the pop below test the same string, which keeps ImGui's ID
                    // stack balanced.
                    if (! entry.pushedId.empty())
                        ImGui::PushID (entry.pushedId.c_str());
                    if (ImGui::MenuItem (entry.label.c_str(), entry.shortcut.empty() ? nullptr : entry.shortcut.c_str(),
                                         entry.checked, entry.enabled))
                        chosen = &entry;
                    // Hovering refers to the item submitted last, so this must directly follow the
                    // MenuItem. By ImGui's default a disabled item does not count as hovered and
                    // shows no tooltip.
                    if (! entry.tooltip.empty() && ImGui::IsItemHovered())
                        ImGui::SetTooltip ("%s", entry.tooltip.c_str());
                    if (! entry.pushedId.empty())
                        ImGui::PopID();
                    ++i;
                    break;
            }
        }
        return i;
    }
} // namespace

// Reads nothing but `input`, so equal inputs give equal lists. A submenu opened under a condition
// is closed under the same condition, which the drawing relies on.
std::vector<TopBarMenuEntry> buildTopBarMenu (const TopBarMenuInput& input)
{
    TopBarMenuBuilder menu (input);
    const bool graph = input.editGraphView;

    menu.command (loadAction, true);
    menu.commandAsViewAllows (saveAction);
    menu.commandAsViewAllows (saveAsAction);
    menu.commandAsViewAllows (saveSubmoduleAction);
    menu.command (presetBrowserAction, true);
    menu.command (automationManagerAction, true);

    // The submenu holds a single placeholder; its rows come from the frame's `drawVariantsContent`
    // at draw time.
    if (input.hasVariantHooks)
    {
        menu.beginMenu ("Variants");
        menu.add (TopBarMenuEntryKind::variantsContent);
        menu.endMenu();
    }

    menu.beginMenu ("Edit");
    menu.commandAsViewAllows (undoAction, "Ctrl+Z");
    menu.commandAsViewAllows (redoAction, "Ctrl+Y");
    menu.separator();
    menu.item ("Reset all parameters to default", TopBarMenuEffect::revertVariant, 0, input.canRevertVariant);
    // Must stay directly after the item it describes, because `last` follows the newest entry.
    menu.last().tooltip = "Reload the stored Base plus the active Variant without saving current parameter edits.";
    menu.endMenu();

    if (graph)
    {
        // One entry serves both directions: a visible dock gives a ticked entry that hides it, a
        // hidden one an unticked entry that opens it.
        menu.item ("Module Browser", input.moduleDockVisible ? TopBarMenuEffect::hideModuleDock : TopBarMenuEffect::openModuleDock,
                   0, true, input.moduleDockVisible, "Tab");
        menu.item ("Legacy Module Browser...", TopBarMenuEffect::openModuleBrowser, 0, true, false, "Shift+Tab");
    }
    menu.command (showBadgesAction, true);
    menu.separator();

    menu.beginMenu ("Front Panel");
    menu.beginMenu ("Show in front panel", input.frontPanelPages.enabled);
    // A page's id is used as the complete command id, without the 100 that `command` adds. An id
    // of 0 or less still gets a row, but choosing it does nothing.
    for (const auto& page : input.frontPanelPages.entries)
    {
        // Only the page's title shows; its key is the entry's identity, whatever the title holds.
        menu.item (imguiUserLabel (page.label.toStdString(), "top-bar-show-on-page"),
                   page.id > 0 ? TopBarMenuEffect::graphCommand : TopBarMenuEffect::none, page.id);
        // Since the labels share one identity suffix, the number derived from the page's key is
        // what separates two pages with the same title.
        menu.last().pushedId = std::to_string (imguiIdOfText (page.pageId));
    }
    menu.endMenu();
    menu.beginMenu ("Add Widget", input.canAddFrontPanelWidgets);
    menu.item ("Text Block##top-bar-add-text", TopBarMenuEffect::addFrontPanelWidget, 1);
    menu.item ("Group Divider##top-bar-add-group-divider", TopBarMenuEffect::addFrontPanelWidget, 2);
    menu.item ("Input Meter##top-bar-add-input-meter", TopBarMenuEffect::addFrontPanelWidget, 3);
    menu.item ("Output Meter##top-bar-add-output-meter", TopBarMenuEffect::addFrontPanelWidget, 4);
    menu.endMenu();
    menu.separator();
    menu.command (operateViewAction, true);
    menu.command (layoutViewAction, true);
    menu.command (editGraphViewAction, true);
    menu.commandAsViewAllows (fitEditorAction);
    menu.endMenu();

    if (graph)
    {
        menu.beginMenu ("Graph Layout");
        // Snapping and grid size are stored in the front panel, so these rows need one; arranging
        // and aligning do not.
        if (input.hasFrontPanel)
        {
            menu.item ("Snap nodes to grid##top-bar-snap-to-grid", TopBarMenuEffect::toggleGraphSnapping, 0, true, input.graphSnapping);
            menu.add (TopBarMenuEntryKind::gridSizeEdit);
            menu.separator();
        }
        menu.command (autoArrangeAction, true);
        menu.separator();
        // Aligning needs at least two nodes: with 0 or 1 selected the entry is listed but
        // disabled.
        menu.command (alignHorizontallyAction, input.selectedNodeCount > 1);
        menu.command (alignVerticallyAction, input.selectedNodeCount > 1);
        menu.endMenu();
    }

    menu.separator();
    menu.command (outputClampAction, true);
    menu.command (killDspOnStopAction, true);
    menu.command (panicMuteAction, true);
    menu.separator();
    menu.command (settingsAction, true);
    menu.command (aboutAction, true);

    if (graph)
    {
        menu.beginMenu ("Debug");
        menu.command (diagnosticsAction, true);
        menu.endMenu();
        menu.separator();
        menu.command (clearAction, true);
    }
    // A data member is not moved implicitly on return, so without the move the whole list would be
    // copied.
    return std::move (menu.entries);
}

void toggleGraphSnapping (GraphCanvasHost& host)
{
    auto* frontPanel = host.getFrontPanel();
    if (frontPanel == nullptr)
        return;
    // The copy must be taken before the flip, as it is the state the undo step is committed with.
    auto before = *frontPanel;
    {
        const auto changing = host.lockDocumentForChange();
        frontPanel->snap.graphEnabled = ! frontPanel->snap.graphEnabled;
    }
    // Runs after the scope that holds the change lock and gives the old state away, so `before` is
    // not usable afterwards.
    host.commitFrontPanelChange ("Toggle Graph Snapping", std::move (before), true);
}

float sanitiseGraphGridSize (Serialization::FrontPanelState& frontPanel)
{
    frontPanel.snap.graphGridSize = sanitiseGridSize (frontPanel.snap.graphGridSize, defaultGraphGridSize);
    return frontPanel.snap.graphGridSize;
}

void runTopBarMenuEffect (const TopBarMenuEntry& entry, const TopBarMenuFrame& frame)
{
    // The dock and the module browser open over the middle of the graph area.
    const auto area = frame.host.computeLayoutRegions().graphArea;
    // The same view point is also converted to graph coordinates below, so both positions handed
    // to the callbacks name one spot.
    const auto centre = area.getCentre();

    switch (entry.effect)
    {
        case TopBarMenuEffect::none:
            break;
        case TopBarMenuEffect::graphCommand:
            // An unset callback makes the entry do nothing; calling an empty std::function would
            // throw.
            if (frame.queueGraphCommand)
                frame.queueGraphCommand (entry.value, frame.graphPoint);
            break;
        case TopBarMenuEffect::hideModuleDock:
            if (frame.hideModuleDock)
                frame.hideModuleDock();
            break;
        case TopBarMenuEffect::openModuleDock:
            if (frame.openModuleDock)
                frame.openModuleDock (centre, frame.host.viewToGraph (centre));
            break;
        case TopBarMenuEffect::openModuleBrowser:
            if (frame.openModuleBrowser)
                frame.openModuleBrowser (centre, frame.host.viewToGraph (centre));
            break;
        case TopBarMenuEffect::revertVariant:
            if (frame.revertVariant)
                frame.revertVariant();
            break;
        case TopBarMenuEffect::addFrontPanelWidget:
            if (frame.addFrontPanelWidget)
                frame.addFrontPanelWidget (entry.value);
            break;
        case TopBarMenuEffect::toggleGraphSnapping:
            toggleGraphSnapping (frame.host);
            break;
    }
}

void drawTopBarMenus (const std::vector<TopBarMenuEntry>& entries, const TopBarMenuFrame& frame)
{
    // Stays null in a frame without a click. Running the effect after the drawing keeps it from
    // acting while a submenu is still open on ImGui's stack.
    const TopBarMenuEntry* chosen = nullptr;
    drawEntries (entries, 0, frame, chosen);
    if (chosen != nullptr)
        runTopBarMenuEffect (*chosen, frame);
}

} // namespace Quorvane::Nimbrel::UI
