// The layout inspector's section for the selected items of the active page.

#include "ui/canvas/FrontPanelLayoutInspector.h"

#include "documents/FrontPanelModel.h"
#include "ui/canvas/FrontPanelDecorations.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelInspectorRules.h"
#include "ui/canvas/FrontPanelItemTargets.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/ImGuiUserText.h"

#include <imgui.h>

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr const char* laneHint =
        "Select two or more controls connected by horizontal/vertical lanes. Empty distance is allowed, including "
        "L-shaped layouts, but a group cannot skip over unselected controls inside its span.";
    constexpr const char* noFreeGroupIdHint = "No free front-panel group IDs remain on this page.";

    // Returns a pointer into `state.items`, or nullptr when the id is not there. An edit that
    // adds, removes or replaces items can leave such a pointer dangling, so look the item up again
    // after a commit, and inside an edit lambda search the state that was handed in.
    ser::FrontPanelItem* findPanelItem (ser::FrontPanelState& state, const juce::String& id)
    {
        const auto found = std::find_if (state.items.begin(), state.items.end(), [&] (const auto& item) { return item.id == id; });
        return found != state.items.end() ? &*found : nullptr;
    }

    // The selected items of the active page, in stored order, by index.
    std::vector<std::size_t> listedItems (const ser::FrontPanelState& state, const FrontPanelSelection& selection)
    {
        std::vector<std::size_t> listed;
        for (std::size_t i = 0; i < state.items.size(); ++i)
            if (state.items[i].pageId == state.activePageId && selection.isSelected (state.items[i].id.toStdString()))
                listed.push_back (i);
        return listed;
    }

    // Clears the selection and cancels the edit gesture together, so that no gesture outlives the
    // selection it was started on.
    void clearSelectionAndGesture (const FrontPanelInspectorEnvironment& env)
    {
        env.selection->clearFrontPanelSelection();
        env.gesture->cancel();
    }

    // Call this right after the field, before another ImGui item is submitted, as
    // `IsItemDeactivatedAfterEdit` looks at the last one. It accepts Enter as well as leaving the
    // field after a change, so a click elsewhere keeps what was typed.
    bool confirmedField (bool entered) { return entered || ImGui::IsItemDeactivatedAfterEdit(); }
} // namespace

//==============================================================================
void FrontPanelLayoutInspector::drawSelectedControls (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state)
{
    auto& host = *env.host;
    auto& selection = *env.selection;
    // The section follows the primary item: with no primary id, or one that is no longer in the
    // state, nothing is drawn. The helpers called below take the state and an id instead of this
    // item pointer, because each of them can change the document.
    if (selection.primaryId.empty())
        return;

    const auto primaryId = juce::String::fromUTF8 (selection.primaryId.c_str());
    auto* item = findPanelItem (state, primaryId);
    if (item == nullptr)
        return;
    // With the primary item on another page than the active one, the selection is dropped as a
    // whole, so that the fields below cannot edit an item outside the active page.
    if (item->pageId != state.activePageId)
    {
        clearSelectionAndGesture (env);
        return;
    }

    const auto count = selection.countOnActivePage (&state);
    ImGui::Separator();
    // The count comes from the id set alone, so it can be 0 while a primary item exists; 0 and 1
    // are both treated as a single item here and below.
    if (count < 2)
        ImGui::TextUnformatted ("Selected Control");
    else
        ImGui::Text ("Selected Controls (%d)", static_cast<int> (count));

    // The buffer is filled only when it belongs to another item. `FrontPanelSelection` clears
    // `nameBufferItemId` on a select, a toggle or a state refresh, which forces a reload here in
    // the next frame.
    if (selection.nameBufferItemId != selection.primaryId)
    {
        copyToInspectorBuffer (nameBuffer.data(), nameBuffer.size(), item->labelOverride);
        selection.nameBufferItemId = selection.primaryId;
    }

    // Worked out before the field because it is used twice: as the hint shown while the name is
    // empty, and as the source text below. Without an active graph the target keeps its default
    // value.
    std::string shownName;
    {
        FrontPanelItemTarget target;
        if (auto* graph = host.getActiveGraph())
            target = resolveFrontPanelItemTarget (*graph, *item);
        shownName = frontPanelItemDisplayName (*item, target);
    }

    ImGui::PushItemWidth (frontPanelInspectorFieldWidth());
    const bool nameEntered = ImGui::InputTextWithHint ("Name##front-panel-name", shownName.c_str(), nameBuffer.data(),
                                                       nameBuffer.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    noteWidget ("front-panel-name");
    if (confirmedField (nameEntered))
    {
        // Trimmed, so a name of nothing but spaces is stored as an empty override, the same value
        // that "Use graph name" sets.
        const auto typed = juce::String::fromUTF8 (nameBuffer.data()).trim();
        commitFrontPanelInspectorEdit (host, state, "Rename Front Panel Control", [&] (ser::FrontPanelState& s)
        {
            if (auto* edited = findPanelItem (s, primaryId))
                edited->labelOverride = typed;
        });
    }
    ImGui::PopItemWidth();
    if (! shownName.empty())
        ImGui::TextDisabled ("Source: [%s]", shownName.c_str());

    drawTitleColours (env, state);
    drawGrouping (env, state);

    // The edits above change fields only; the item is looked up again all the same.
    item = findPanelItem (state, primaryId);
    if (item == nullptr)
        return;
    // These settings edit one item by its id, so they are left out for a multiple selection, and
    // for controls, which have no fields there.
    if (count < 2 && item->kind != ser::FrontPanelItemKind::control)
        drawWidgetSettings (env, state, primaryId);
    // A true result means the items were moved and the selection is already cleared, so the
    // buttons must not be drawn for it in this frame.
    if (! drawPageChoice (env, state, primaryId, count))
        drawItemButtons (env, state, primaryId, count);
}

// Edits the title colour of the selected items on the active page together. The picker writes to
// the document while it is being moved, framed by a gesture, whereas the Default button makes one
// separate commit that clears the stored colours.
void FrontPanelLayoutInspector::drawTitleColours (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state)
{
    auto& host = *env.host;
    const auto listed = listedItems (state, *env.selection);
    // Besides skipping an empty section, this protects `listed.front()` and `listed.begin() + 1`
    // below.
    if (listed.empty())
        return;

    std::vector<ser::FrontPanelItemKind> kinds;
    for (const auto index : listed)
        kinds.push_back (state.items[index].kind);

    ImGui::TextUnformatted (frontPanelTitleColourLabel (kinds).c_str());
    // The first selected item in stored order supplies the colour shown; the others only decide
    // whether "Mixed" appears. A picked colour is then given to all of them.
    const auto first = effectiveFrontPanelTitleColour (state.items[listed.front()]);
    if (std::any_of (listed.begin() + 1, listed.end(),
                     [&] (auto index) { return effectiveFrontPanelTitleColour (state.items[index]) != first; }))
    {
        ImGui::SameLine();
        ImGui::TextDisabled ("Mixed");
    }

    // Splits 0xAARRGGBB into three floats and leaves the alpha out. For 0xFF3380FF the red byte is
    // 0x33 = 51, and 51 / 255 gives 0.2.
    float rgb[3] = { static_cast<float> ((first >> 16) & 0xffu) / 255.0f, static_cast<float> ((first >> 8) & 0xffu) / 255.0f,
                     static_cast<float> (first & 0xffu) / 255.0f };
    const bool changed = ImGui::ColorEdit3 ("##front-panel-item-title-color", rgb,
                                            ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel
                                                | ImGuiColorEditFlags_PickerHueBar);
    beginFrontPanelEdit (*env.gesture, host, "item-title-color", frontPanelTitleColourUndoName (kinds));
    if (changed)
    {
        // The added 0.5 makes the cast round to the nearest byte: 0.2 gives 51.5 and so 51. With
        // plain truncation, a product just under a whole number could lose one step on the way
        // from byte to float and back.
        const auto channel = [] (float v) { return static_cast<std::uint32_t> (std::clamp (v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        const auto picked = 0xFF000000u | (channel (rgb[0]) << 16) | (channel (rgb[1]) << 8) | channel (rgb[2]);
        for (const auto index : listed)
            state.items[index].titleColor = frontPanelTitleColourText (picked);
        host.notifyDocumentChanged (true);
    }
    commitFrontPanelEdit (*env.gesture, host, "item-title-color", true);

    // Checked after the picker, so the Default button appears in the same frame as the first
    // picked colour. It is hidden when no selected item stores a colour of its own.
    const bool anyStored = std::any_of (listed.begin(), listed.end(),
                                        [&] (auto index) { return state.items[index].titleColor.isNotEmpty(); });
    if (anyStored)
    {
        ImGui::SameLine();
        const bool reset = ImGui::SmallButton ("Default##front-panel-item-title-color-default");
        noteWidget ("front-panel-item-title-color-default");
        if (reset)
            commitFrontPanelInspectorEdit (host, state, frontPanelTitleColourResetUndoName (kinds), [&] (ser::FrontPanelState& s)
            {
                // The indices were taken from `state`, so this relies on `s` holding the same
                // items in the same order.
                for (const auto index : listed)
                    s.items[index].titleColor.clear();
            });
    }
}

// Shows whether the selection can form a group and offers Group and Ungroup. Both buttons work
// from one assessment, made from the item rectangles the view holds; it is not repeated after a
// commit, only on the next draw.
void FrontPanelLayoutInspector::drawGrouping (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state)
{
    auto& host = *env.host;
    auto& view = *env.view;
    const auto grouping = assessFrontPanelGrouping (state, *env.selection, view.itemRects);

    ImGui::Spacing();
    ImGui::TextDisabled ("%s", grouping.statusText().c_str());

    ImGui::BeginDisabled (! grouping.canGroup());
    // `canGroup` is tested again besides the disabled state, so the edit depends on the assessment
    // itself and not only on how the button behaves while disabled.
    if (button ("Group selected##front-panel-group-selected", { -1.0f, 28.0f }) && grouping.canGroup())
        commitFrontPanelInspectorEdit (host, state, "Group Front Panel Controls", [&] (ser::FrontPanelState& s)
                                       { groupFrontPanelItems (s, grouping, view.itemRects, view.innerOrigin); });
    ImGui::EndDisabled();
    // A disabled item reports no hover without this flag. `EndDisabled` submits no item, so the
    // test still refers to the Group button. A free id of 0 means that no group id is left, and
    // the hint says so in place of the lane rule.
    if (! grouping.canGroup() && ImGui::IsItemHovered (ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip ("%s", grouping.freeId != 0 ? laneHint : noFreeGroupIdHint);

    ImGui::BeginDisabled (grouping.distinctIds.empty());
    if (button ("Ungroup##front-panel-ungroup-selected", { -1.0f, 28.0f }) && ! grouping.distinctIds.empty())
        commitFrontPanelInspectorEdit (host, state, "Ungroup Front Panel Controls",
                                       [&] (ser::FrontPanelState& s) { ungroupFrontPanelItems (s, grouping); });
    ImGui::EndDisabled();
}

// Draws the fields for one item that is not a control. Text fields and the orientation list commit
// once when confirmed, while the drag fields write their value in each frame in which it changes.
// `item` is fetched again between the two kinds, as a commit may have replaced the items it points
// into.
void FrontPanelLayoutInspector::drawWidgetSettings (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state,
                                                    const juce::String& itemId)
{
    auto& host = *env.host;
    auto& selection = *env.selection;
    auto* item = findPanelItem (state, itemId);
    if (item == nullptr)
        return;

    ImGui::Separator();
    ImGui::TextUnformatted ("Widget");
    ImGui::PushItemWidth (frontPanelInspectorFieldWidth());

    // One buffer serves both group titles and text blocks, and `widgetTextBufferItemId` tells
    // whose text it holds. The lambda reads through `item`, so call it before a commit in the same
    // frame.
    const auto loadTextBuffer = [&]
    {
        if (selection.widgetTextBufferItemId != itemId.toStdString())
        {
            copyToInspectorBuffer (widgetTextBuffer.data(), widgetTextBuffer.size(), item->text);
            selection.widgetTextBufferItemId = itemId.toStdString();
        }
    };
    // Typed text is kept as typed: a text block's spaces are the user's layout.
    const auto commitText = [&] (const char* undoName)
    {
        const auto typed = juce::String::fromUTF8 (widgetTextBuffer.data());
        commitFrontPanelInspectorEdit (host, state, undoName, [&] (ser::FrontPanelState& s)
        {
            if (auto* edited = findPanelItem (s, itemId))
                edited->text = typed;
        });
    };

    switch (item->kind)
    {
        case ser::FrontPanelItemKind::group:
        {
            loadTextBuffer();
            const bool entered = ImGui::InputTextWithHint ("Title##front-panel-group-divider-title", "Optional title",
                                                           widgetTextBuffer.data(), widgetTextBuffer.size(),
                                                           ImGuiInputTextFlags_EnterReturnsTrue);
            noteWidget ("front-panel-group-divider-title");
            if (confirmedField (entered))
                commitText ("Edit Front Panel Group Title");
            drawFrontPanelInspectorNote ("Leave the title empty for a plain divider line.");
            break;
        }

        case ser::FrontPanelItemKind::text:
        {
            loadTextBuffer();
            // In a multi-line field plain Enter starts a new line and Ctrl+Enter confirms, so
            // `entered` stands for the latter. Leaving the field commits too.
            const bool entered = ImGui::InputTextMultiline ("Text##front-panel-text-widget-text", widgetTextBuffer.data(),
                                                            widgetTextBuffer.size(), { frontPanelInspectorFieldWidth(), 92.0f },
                                                            ImGuiInputTextFlags_EnterReturnsTrue);
            noteWidget ("front-panel-text-widget-text");
            if (confirmedField (entered))
                commitText ("Edit Front Panel Text");

            item = findPanelItem (state, itemId);
            auto size = item->fontSize;
            // The limits 8 to 96 bind dragging only: a number typed after Ctrl+click can lie
            // outside them, so the value goes through `sanitiseFrontPanelItem` as well.
            if (ImGui::DragFloat ("Font size##front-panel-text-widget-font-size", &size, 0.5f, 8.0f, 96.0f, "%.0f px"))
            {
                {
                    // The write and its sanitising share one lock, so a reader that takes the same
                    // lock does not see the raw value. The inner braces release it before the
                    // document is notified.
                    const auto changing = host.lockDocumentForChange();
                    item->fontSize = size;
                    ser::sanitiseFrontPanelItem (*item);
                }
                host.notifyDocumentChanged (true);
            }
            beginFrontPanelEdit (*env.gesture, host, "text-font-size", "Resize Front Panel Text");
            commitFrontPanelEdit (*env.gesture, host, "text-font-size", true);
            break;
        }

        case ser::FrontPanelItemKind::inputMeter:
        case ser::FrontPanelItemKind::outputMeter:
        {
            // Read before the orientation edit and kept as a plain bool, so the channel count at
            // the end does not depend on the item pointer.
            const bool input = item->kind == ser::FrontPanelItemKind::inputMeter;
            // The index has to match the order of `orientations`: 0 is vertical, 1 is horizontal.
            // The same mapping is used backwards when a choice is stored.
            int orientation = item->meterOrientation == ser::FrontPanelMeterOrientation::horizontal ? 1 : 0;
            const char* orientations[] = { "Vertical", "Horizontal" };
            const bool turned = ImGui::Combo ("Orientation##front-panel-meter-orientation", &orientation, orientations, 2);
            noteWidget ("front-panel-meter-orientation");
            if (turned)
            {
                const auto chosen = orientation == 1 ? ser::FrontPanelMeterOrientation::horizontal
                                                     : ser::FrontPanelMeterOrientation::vertical;
                commitFrontPanelInspectorEdit (host, state, "Change Front Panel Meter Orientation", [&] (ser::FrontPanelState& s)
                {
                    if (auto* edited = findPanelItem (s, itemId))
                        edited->meterOrientation = chosen;
                });
            }

            item = findPanelItem (state, itemId);
            auto release = item->meterReleaseMs;
            // The lower limit of 20 ms is also the shortest release that `smoothMeterChannels`
            // uses, so dragging further down would change nothing on screen.
            if (ImGui::DragFloat ("Release##front-panel-meter-release", &release, 10.0f, 20.0f, 5000.0f, "%.0f ms"))
            {
                {
                    const auto changing = host.lockDocumentForChange();
                    item->meterReleaseMs = release;
                    ser::sanitiseFrontPanelItem (*item);
                }
                host.notifyDocumentChanged (true);
            }
            beginFrontPanelEdit (*env.gesture, host, "meter-release", "Change Front Panel Meter Release");
            commitFrontPanelEdit (*env.gesture, host, "meter-release", true);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip ("How slowly the meter falls after peaks. Attack is still immediate.");

            // Collected afresh in each draw and used only for its size, so the number follows the
            // graph's connections.
            const auto channels = collectConnectedMeterChannels (host.getActiveGraph(),
                                                                 input ? MeterChannelKind::input : MeterChannelKind::output,
                                                                 nullptr);
            ImGui::TextDisabled ("%d connected %s channel(s)", static_cast<int> (channels.size()), input ? "input" : "output");
            break;
        }

        case ser::FrontPanelItemKind::control:
            break;
    }

    ImGui::PopItemWidth();
}

// Draws the page list and moves the selected items to the chosen page. Returns true only after a
// committed move, when the selection has been cleared. False covers an unknown id, no choice in
// this frame and a commit that did not go through; the selection is then untouched.
bool FrontPanelLayoutInspector::drawPageChoice (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state,
                                                const juce::String& itemId, std::size_t count)
{
    const auto* item = findPanelItem (state, itemId);
    if (item == nullptr)
        return false;

    const auto itemPageId = item->pageId;
    const auto* itemPage = ser::findFrontPanelPage (state, itemPageId);
    // If no page has the item's page id, the id itself is shown, so an item with a stale page
    // still tells where it points.
    const auto preview = imguiVisibleText ((itemPage != nullptr ? frontPanelPageShownTitle (*itemPage) : itemPageId).toStdString());

    // The choice is only noted inside the loop and carried out after `EndCombo`. Moving items at
    // once would change the state while its pages are being walked, and an early return would
    // leave ImGui's ID stack and combo unclosed.
    juce::String chosen;
    bool picked = false;
    ImGui::PushItemWidth (frontPanelInspectorFieldWidth());
    const bool open = ImGui::BeginCombo ("Panel##front-panel-item-page", preview.c_str());
    noteWidget ("front-panel-item-page");
    if (open)
    {
        for (const auto* page : ser::sortedFrontPanelPages (state))
        {
            // Hidden pages are no targets. If the item itself is on one, the preview still names
            // it, but no entry is marked as current.
            if (! page->visible)
                continue;
            // Page titles may repeat, so the page id keeps the entries apart for ImGui.
            ImGui::PushID (imguiIdOfText (page->id));
            const bool current = page->id == itemPageId;
            const auto label = imguiUserLabel (frontPanelPageShownTitle (*page).toStdString(), "front-panel-move-to-page");
            if (ImGui::Selectable (label.c_str(), current))
            {
                chosen = page->id;
                picked = true;
            }
            noteWidget ("move-to-page:" + page->id.toStdString());
            if (current)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopItemWidth();

    if (! picked)
        return false;

    // The edit works on a copy, so the set of items to move stays as it was at the click, even if
    // the selection changes during the commit.
    const auto selectionCopy = *env.selection;
    if (! commitFrontPanelInspectorEdit (*env.host, state, "Move Front Panel Control to Page", [&] (ser::FrontPanelState& s)
                                         { moveFrontPanelItemsToPage (s, selectionCopy, count, chosen); }))
        return false;
    // Done only after the commit went through, so a failed move leaves the user's selection in
    // place.
    clearSelectionAndGesture (env);
    return true;
}

// Draws the action buttons. The first two work on the primary item alone and are enabled only if
// it is a control; removal takes the whole selection, whatever its kinds.
void FrontPanelLayoutInspector::drawItemButtons (const FrontPanelInspectorEnvironment& env, ser::FrontPanelState& state,
                                                 const juce::String& itemId, std::size_t count)
{
    auto& host = *env.host;
    const auto* item = findPanelItem (state, itemId);
    if (item == nullptr)
        return;
    const bool isControl = item->kind == ser::FrontPanelItemKind::control;

    ImGui::BeginDisabled (! isControl);
    if (button ("Use graph name##front-panel-use-graph-name", { -1.0f, 28.0f }) && isControl)
    {
        // `nameBufferItemId` still names this item, so `drawSelectedControls` would see no reason
        // to reload the buffer. Emptying it here makes the field show the graph name as its hint.
        nameBuffer.fill (0);
        commitFrontPanelInspectorEdit (host, state, "Reset Front Panel Control Name", [&] (ser::FrontPanelState& s)
        {
            if (auto* edited = findPanelItem (s, itemId))
                edited->labelOverride.clear();
        });
    }
    if (button ("Show source in graph##front-panel-show-source", { -1.0f, 28.0f }) && isControl)
        host.showFrontPanelItemSourceInGraph (itemId);
    ImGui::EndDisabled();

    const auto* removeLabel = count > 1 ? "Remove selected controls##front-panel-remove-selected"
                                        : "Remove from front panel##front-panel-remove-selected";
    if (button (removeLabel, { -1.0f, 28.0f }))
    {
        // Removal changes `state` directly instead of going through
        // `commitFrontPanelInspectorEdit`, so the copy for undo has to be taken here, before the
        // first item goes.
        auto before = state;
        std::size_t removed = 0;
        {
            const auto changing = host.lockDocumentForChange();
            removed = removeSelectedFrontPanelItems (state, *env.selection);
        }
        // The selection is cleared after the removal, which still needs it to know what to delete.
        clearSelectionAndGesture (env);
        // If nothing was removed, no undo step is made, though the selection is cleared all the
        // same.
        if (removed > 0)
            host.commitFrontPanelChange (frontPanelDeleteUndoName (removed), std::move (before), true);
    }
}

} // namespace Quorvane::Nimbrel::UI
