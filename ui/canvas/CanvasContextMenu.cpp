/*
 * Opens, lays out and draws the canvas's context menus with Dear ImGui. An open function resets
 * the shared CanvasContextMenuState and fills it with what the menu needs, then
 * drawCanvasContextMenu, called each frame, turns the open request into a popup and draws the body
 * that matches the state's kind. Choosing an entry in the canvas or node menu only records a
 * request in CanvasDeferredRequests, while the front panel control's entry calls the view
 * directly. Once ImGui reports the popup closed, the state goes back to its default and drawing
 * returns early until the next open.
 */
#include "ui/canvas/CanvasContextMenu.h"

#include "ui/canvas/NodeContextMenuFilter.h"
#include "ui/components/ImGuiUserText.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // One id serves every kind of menu, and OpenPopup, BeginPopup and IsPopupOpen must all use it
    // at the same level of ImGui's ID stack to mean the same popup.
    constexpr const char* contextPopupId = "NimbrelContextMenu";

    juce::Point<float> contextMenuGraphPoint (GraphCanvasHost& view, juce::Point<float> viewPosition)
    {
        return view.viewToGraph (viewPosition);
    }

    // Replaces the whole state first, so no entries, labels or node id of an earlier menu survive
    // into this one. Callers fill their own fields after this call, never before. The graph
    // position is fixed here, at opening.
    void resetContextMenuFor (CanvasContextMenuState& state, CanvasContextMenuKind kind, juce::Point<float> viewPosition,
                           juce::Point<float> graphPosition)
    {
        state = {};
        state.kind = kind;
        state.openRequested = true;
        state.viewPosition = viewPosition;
        state.graphPosition = graphPosition;
    }

    bool isContextMenuActionsEntry (const Loomwork::NodeContextMenuEntry& entry) noexcept
    {
        return entry.section == Loomwork::NodeContextMenuEntry::actionsSection;
    }

    // The module's entries: separators, submenus and commands, each command recorded for the
    // message thread when chosen. `path` keeps an entry's identity unique whatever its label says.
    bool drawContextMenuModuleEntries (const std::vector<const Loomwork::NodeContextMenuEntry*>& entries, const std::string& path,
                            const CanvasContextMenuState& state, CanvasDeferredRequests& requests);

    // Draws one entry and returns whether a command in it, or anywhere below it, was chosen. Its
    // identity is the path of keys down to it, a key being the command id or, without one, the
    // label: under prefix "node", a submenu labelled "Tools" holding the command "reset" gives
    // "node/Tools/reset". Siblings with the same key get the same path.
    bool drawContextMenuModuleEntry (const Loomwork::NodeContextMenuEntry& entry, const std::string& prefix,
                          const CanvasContextMenuState& state, CanvasDeferredRequests& requests)
    {
        using Entry = Loomwork::NodeContextMenuEntry;
        if (entry.itemKind == Entry::separator)
        {
            ImGui::Separator();
            return false;
        }

        const auto key = entry.commandId.empty() ? entry.label : entry.commandId;
        const auto path = prefix + "/" + key;
        const auto text = imguiUserLabel (entry.label, "node-context-" + path);

        if (entry.itemKind == Entry::submenu)
        {
            bool chosen = false;
            // BeginMenu returns true only while the submenu is open, and EndMenu may be called
            // only then.
            if (ImGui::BeginMenu (text.c_str(), entry.enabled))
            {
                std::vector<const Entry*> children;
                for (const auto& child : entry.children)
                    children.push_back (&child);
                chosen = drawContextMenuModuleEntries (children, path, state, requests);
                ImGui::EndMenu();
            }
            return chosen;
        }

        // The colour is pushed and popped under the same condition, which keeps ImGui's style
        // stack balanced.
        if (entry.highlighted)
            ImGui::PushStyleColor (ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4 (contextMenuDestructiveText));
        const bool chosen = ImGui::MenuItem (text.c_str(), nullptr, entry.checkMark, entry.enabled);
        if (entry.highlighted)
            ImGui::PopStyleColor();

        // The request carries the query the module was given when the menu was filled, so the
        // command arrives with the same node and view mode.
        if (chosen)
            requests.requestModuleContextAction (state.nodeId, entry.commandId, state.query);
        return chosen;
    }

    bool drawContextMenuModuleEntries (const std::vector<const Loomwork::NodeContextMenuEntry*>& entries, const std::string& path,
                            const CanvasContextMenuState& state, CanvasDeferredRequests& requests)
    {
        bool chosen = false;
        // The draw call stands left of the ||, so an earlier choice cannot short-circuit it and
        // make the remaining entries vanish for that frame.
        for (const auto* entry : entries)
            chosen = drawContextMenuModuleEntry (*entry, path, state, requests) || chosen;
        return chosen;
    }

    void drawCanvasMenuBody (CanvasContextMenuState& state, CanvasDeferredRequests& requests)
    {
        bool chosen = false;
        if (ImGui::MenuItem ("Add Module..."))
        {
            // The dock opens with an empty search and adds at the clicked point.
            requests.requestModuleDockOpen (true, state.viewPosition, state.graphPosition);
            chosen = true;
        }
        ImGui::Separator();
        // The label is the action's name as read at opening; the fixed second argument gives the
        // entry an identity that does not depend on that name.
        const auto undo = imguiUserLabel (state.undoLabel.toStdString(), "canvas-context-undo");
        if (ImGui::MenuItem (undo.c_str(), nullptr, false, state.undoEnabled))
        {
            requests.requestGraphContextAction (contextMenuUndoCommand, state.graphPosition);
            chosen = true;
        }
        const auto redo = imguiUserLabel (state.redoLabel.toStdString(), "canvas-context-redo");
        if (ImGui::MenuItem (redo.c_str(), nullptr, false, state.redoEnabled))
        {
            requests.requestGraphContextAction (contextMenuRedoCommand, state.graphPosition);
            chosen = true;
        }
        if (chosen)
            ImGui::CloseCurrentPopup();
    }

    void drawNodeMenuBody (CanvasContextMenuState& state, CanvasDeferredRequests& requests)
    {
        // Rebuilt each frame. It holds pointers into state.items, so nothing may change that list
        // while the body is drawn.
        const auto layout = layoutNodeMenu (state);
        bool chosen = false;

        if (layout.frontPanelSubmenu && ImGui::BeginMenu ("Show in front panel"))
        {
            for (const auto& entry : state.frontPanelEntries)
            {
                // Page titles are the user's: a "##" in one must neither hide the rest of it nor
                // change which entry is which, so the page is the identity and the title is shown whole.
                ImGui::PushID (imguiIdOfText (entry.pageId));
                const auto text = imguiUserLabel (entry.label.toStdString(), "page");
                if (ImGui::MenuItem (text.c_str()))
                {
                    // An entry whose id is zero or negative sends no request but still closes the
                    // menu.
                    if (entry.id > 0)
                        requests.requestGraphContextAction (entry.id, state.graphPosition);
                    chosen = true;
                }
                ImGui::PopID();
            }
            ImGui::EndMenu();
        }

        // The prefixes "node" and "actions" keep paths distinct when the same command id occurs in
        // both sections.
        chosen = drawContextMenuModuleEntries (layout.generalEntries, "node", state, requests) || chosen;

        if (! layout.actionEntries.empty() && ImGui::BeginMenu ("Actions"))
        {
            chosen = drawContextMenuModuleEntries (layout.actionEntries, "actions", state, requests) || chosen;
            ImGui::EndMenu();
        }

        if (layout.separatorBeforeCloneAndDelete)
            ImGui::Separator();

        if (ImGui::MenuItem ("Clone", nullptr, false, state.cloneEnabled))
        {
            requests.requestGraphContextAction (contextMenuCloneCommand, state.graphPosition);
            chosen = true;
        }
        if (ImGui::MenuItem ("Delete", nullptr, false, state.deleteEnabled))
        {
            requests.requestGraphContextAction (contextMenuDeleteCommand, state.graphPosition);
            chosen = true;
        }

        if (chosen)
            ImGui::CloseCurrentPopup();
    }
} // namespace

//==============================================================================
void openCanvasContextMenu (CanvasContextMenuState& state, GraphCanvasHost& view, juce::Point<float> viewPosition)
{
    resetContextMenuFor (state, CanvasContextMenuKind::canvas, viewPosition, contextMenuGraphPoint (view, viewPosition));
    state.undoLabel = view.getGraphActionName (contextMenuUndoCommand);
    state.redoLabel = view.getGraphActionName (contextMenuRedoCommand);
    state.undoEnabled = view.isGraphActionEnabled (contextMenuUndoCommand);
    state.redoEnabled = view.isGraphActionEnabled (contextMenuRedoCommand);
}

// With no node or no module the menu still opens: it has no module entries and the node id stays
// at its default, while the front panel, clone and delete parts are still filled from the view.
void openNodeContextMenu (CanvasContextMenuState& state, GraphCanvasHost& view, const NodeComponent* node,
                          juce::Point<float> viewPosition)
{
    resetContextMenuFor (state, CanvasContextMenuKind::node, viewPosition, contextMenuGraphPoint (view, viewPosition));
    // The two branches differ in type, so the conditional yields a temporary; binding it to a
    // const reference keeps it alive to the end of the function.
    const auto& module = node != nullptr ? node->getProcessor() : nullptr;
    if (module != nullptr)
        state.nodeId = module->id;

    // The query must be complete before the module is asked for its entries, since they are
    // populated from it.
    state.query.viewModeBit = contextMenuViewModeBit (view.getViewMode());
    state.query.nodeId = state.nodeId;

    if (module != nullptr)
    {
        module->populateContextMenu (state.query, state.items);
        // Filtering runs here, before any layout has taken pointers into the list.
        filterContextMenuItems (state.items, state.query.viewModeBit);
    }

    auto frontPanel = view.collectFrontPanelMenuEntries();
    state.frontPanelAvailable = frontPanel.enabled;
    state.frontPanelEntries = std::move (frontPanel.entries);
    state.cloneEnabled = view.isGraphActionEnabled (contextMenuCloneCommand);
    state.deleteEnabled = view.isGraphActionEnabled (contextMenuDeleteCommand);
}

// The graph position is left at its default, because this menu's one entry needs only the item
// key.
void openFrontPanelControlMenu (CanvasContextMenuState& state, juce::Point<float> viewPosition, const juce::String& itemKey)
{
    resetContextMenuFor (state, CanvasContextMenuKind::frontPanelControl, viewPosition, {});
    state.itemKey = itemKey;
}

// Splits the module's entries into general and action lists, keeping their order. The result
// points into `state`, which must outlive it with its items unchanged.
NodeMenuLayout layoutNodeMenu (const CanvasContextMenuState& state)
{
    NodeMenuLayout layout;
    layout.frontPanelSubmenu = state.frontPanelAvailable && ! state.frontPanelEntries.empty();
    for (const auto& entry : state.items)
        (isContextMenuActionsEntry (entry) ? layout.actionEntries : layout.generalEntries).push_back (&entry);
    // A separator the module put first or last has nothing to separate at the top level.
    auto& general = layout.generalEntries;
    // Moving the action entries out can also leave a separator at an edge: command, separator,
    // action becomes command, separator, and the last is dropped. A list of separators alone ends
    // empty. Separators between commands stay.
    while (! general.empty() && general.front()->itemKind == Loomwork::NodeContextMenuEntry::separator)
        general.erase (general.begin());
    while (! general.empty() && general.back()->itemKind == Loomwork::NodeContextMenuEntry::separator)
        general.pop_back();
    // Worked out after the trimming, so a module that supplied nothing but separators does not put
    // a line above Clone.
    layout.separatorBeforeCloneAndDelete = layout.frontPanelSubmenu || ! general.empty() || ! layout.actionEntries.empty();
    return layout;
}

void drawCanvasContextMenu (CanvasContextMenuState& state, GraphCanvasHost& view, CanvasDeferredRequests& requests)
{
    if (state.kind == CanvasContextMenuKind::none && ! state.openRequested)
        return;

    // Handled once per opening: the flag is cleared so that later frames neither reopen a
    // dismissed popup nor force its position again.
    if (state.openRequested)
    {
        ImGui::OpenPopup (contextPopupId);
        state.openRequested = false;
        // The menu opens where it was asked for (the click), not wherever the pointer has got to
        // by the frame that opens it.
        ImGui::SetNextWindowPos ({ state.viewPosition.x, state.viewPosition.y }, ImGuiCond_Always);
    }

    const auto& theme = view.getTheme();
    // Pushed before BeginPopup because ImGui reads the window padding when the window begins. Each
    // path out from here must pop both values.
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { theme.popupPaddingX, theme.popupPaddingY });
    ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, { theme.popupSpacingX, theme.popupSpacingY });

    if (! ImGui::BeginPopup (contextPopupId))
    {
        ImGui::PopStyleVar (2);
        // After a choice or a click outside, the next frame finds the popup gone and resets the
        // state. EndPopup must not be called on this path, as BeginPopup returned false.
        if (! ImGui::IsPopupOpen (contextPopupId))
            state = {};
        return;
    }

    switch (state.kind)
    {
        case CanvasContextMenuKind::canvas:
            drawCanvasMenuBody (state, requests);
            break;
        case CanvasContextMenuKind::node:
            drawNodeMenuBody (state, requests);
            break;
        case CanvasContextMenuKind::frontPanelControl:
            if (ImGui::MenuItem ("Show source in graph view"))
            {
                view.showFrontPanelItemSourceInGraph (state.itemKey);
                ImGui::CloseCurrentPopup();
            }
            break;
        // Reached when opening was requested without a kind: the empty popup closes itself and the
        // next draw clears the state.
        case CanvasContextMenuKind::none:
        default:
            ImGui::CloseCurrentPopup();
            break;
    }

    ImGui::EndPopup();
    ImGui::PopStyleVar (2);
}

} // namespace Quorvane::Nimbrel::UI
