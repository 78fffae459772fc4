/*
 * Draws the docked module panel with ImGui: a search field, category buttons, a list of matching
 * modules and an information popup. Each frame drawModuleDock takes the input of the search field
 * and the category buttons first, then builds the list from them, so a change filters the rows of
 * that same frame. A double-clicked row queues a creation at once, while a dragged row is copied
 * into CanvasModuleDockState and stays there until dropDockModule turns it into a request at the
 * drop point. That state carries everything between frames: filter, selection, pending drag and
 * one-shot flags such as focusSearch, scrollToSelection and showInfo, which the drawing code
 * clears as it acts on them.
 */
#include "ui/canvas/CanvasModuleDock.h"

#include "processors/ProcessorRegistry.h"
#include "ui/canvas/CanvasModuleBrowser.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Tags the ImGui drag payload. The dragged module itself travels in CanvasModuleDockState, not
    // in the payload.
    constexpr const char* dockPayloadType = "NIMBREL_MODULE_DOCK_ITEM";
    // ImGui takes the ID from the part starting at ###, so the text before it can change without
    // making this a different popup. OpenPopup and BeginPopup must be given the same ID.
    constexpr const char* dockInfoPopupId = "Module information###module-dock-info-popup";
    constexpr float dockCategoryBoxHeight = 70.0f;
    constexpr float dockRowHeight = 29.0f;
    constexpr float dockRowTextInsetX = 7.0f, dockRowTextInsetY = 6.0f;
    // Upper limit for the category column of a row; a longer category name is clipped to it so
    // that the module name keeps its room.
    constexpr float dockCategoryTextWidth = 104.0f;

    // The given alpha replaces the colour's own alpha; it does not multiply it.
    ImU32 dockColour (juce::Colour colour, float alpha) { return colourToImU32 (colour.withAlpha (alpha), 1.0f); }
    ImU32 dockColour (ThemeColour colour, float alpha) { return dockColour (juce::Colour (colour.argb), alpha); }

    // The row count in drawModuleDock and the loop in drawDockRows both use this test. They must
    // agree, because state.selection is an index among the rows that pass it.
    bool isDockListedEntry (const ModuleListItem& item) noexcept { return isModuleDockRow (item); }

    // ImGui ID of a row, built from what the row stands for and not from its index, so it survives
    // filtering. The prefixes keep a class name and a record id with equal text apart. Reads
    // item.entry for a catalogue module and item.record otherwise, so that pointer must be set.
    std::string dockRowIdentity (const ModuleListItem& item)
    {
        return item.kind == ModuleListItemKind::catalogueModule ? "processor:" + item.entry->className
                                                                : "submodule:" + item.record->id;
    }

    // Pushes the dock's style for the whole window. drawModuleDock pops it by dockStyleVarCount
    // and dockStyleColourCount, so a push added or removed here needs the matching constant
    // changed too.
    void pushModuleDockStyle (const CanvasPalette& p)
    {
        ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 10.0f, 9.0f });
        ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, 4.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, { 6.0f, 5.0f });
        const auto colour = [] (ThemeColour c) { return juce::Colour (c.argb); };
        const std::pair<ImGuiCol, ImU32> colours[] {
            { ImGuiCol_WindowBg, dockColour (p.panelBackground, 0.98f) },
            { ImGuiCol_Text, colourToImU32 (colour (p.overlayText), 1.0f) },
            { ImGuiCol_TextDisabled, dockColour (p.panelSecondaryText, 0.78f) },
            { ImGuiCol_FrameBg, dockColour (p.nodeBodyMutedBottom, 0.84f) },
            { ImGuiCol_FrameBgHovered, dockColour (p.overlayFillHover, 0.92f) },
            { ImGuiCol_FrameBgActive, dockColour (p.overlayFillActive, 0.94f) },
            { ImGuiCol_Button, dockColour (p.nodeBodyMutedBottom, 0.72f) },
            { ImGuiCol_ButtonHovered, dockColour (p.overlayFillHover, 0.92f) },
            { ImGuiCol_ButtonActive, dockColour (p.overlayFillActive, 0.94f) },
            { ImGuiCol_Header, dockColour (p.accentColour, 0.24f) },
            { ImGuiCol_HeaderHovered, dockColour (p.accentColour, 0.38f) },
            { ImGuiCol_HeaderActive, dockColour (p.accentColour, 0.50f) },
            { ImGuiCol_Separator, dockColour (p.panelBorder, 0.92f) },
            { ImGuiCol_ScrollbarBg, dockColour (colour (p.panelBackground).darker (0.08f), 0.72f) },
            { ImGuiCol_ScrollbarGrab, dockColour (colour (p.panelBorder).brighter (0.3f), 0.62f) },
            { ImGuiCol_ScrollbarGrabHovered, dockColour (p.accentColour, 0.72f) },
            { ImGuiCol_ScrollbarGrabActive, dockColour (p.accentColour, 0.90f) },
        };
        for (const auto& [index, packed] : colours)
            ImGui::PushStyleColor (index, ImGui::ColorConvertU32ToFloat4 (packed));
    }

    // Must equal the number of PushStyleVar calls in pushModuleDockStyle; ImGui's style stack is
    // unbalanced otherwise.
    constexpr int dockStyleVarCount = 5;
    // Must equal the number of entries in the colours table of pushModuleDockStyle.
    constexpr int dockStyleColourCount = 17;

    // Running state for wrapping the category buttons into lines, passed from one
    // drawDockCategoryButton call to the next within a frame.
    struct DockCategoryFlow
    {
        // Content width of the category box, measured inside the child window so that its
        // scrollbar is already taken off.
        float available = 0.0f;
        // Width used so far on the current line; 0 before the first button, which therefore starts
        // a line without SameLine.
        float lineWidth = 0.0f;
    };

    // Draws one category button and places it on the current line if it fits, else on a new one.
    // The key is what gets stored in state.category; "All" passes an empty key, the same value
    // openModuleDock leaves when it clears the category.
    void drawDockCategoryButton (CanvasModuleDockState& state, const CanvasPalette& palette, DockCategoryFlow& flow,
                                 const std::string& label, const std::string& key)
    {
        // Taken once, before the click is handled: the click changes state.category, and testing
        // again at the end would pop three colours that were not pushed, or leave pushed ones
        // behind.
        const bool selected = state.category == key;
        if (selected)
        {
            ImGui::PushStyleColor (ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4 (dockColour (palette.accentColour, 0.42f)));
            ImGui::PushStyleColor (ImGuiCol_ButtonHovered, ImGui::ColorConvertU32ToFloat4 (dockColour (palette.accentColour, 0.52f)));
            ImGui::PushStyleColor (ImGuiCol_ButtonActive, ImGui::ColorConvertU32ToFloat4 (dockColour (palette.accentColour, 0.62f)));
        }
        const auto identity = label + "##module-category-" + key;
        const auto& style = ImGui::GetStyle();
        const auto width = ImGui::CalcTextSize (label.c_str()).x + 2.0f * style.FramePadding.x;
        // Example: with 300 available, 100 used, a spacing of 6 and a button 80 wide, 186 fits, so
        // the button joins the line and lineWidth becomes 186. With 250 used, 336 does not fit, so
        // the button starts a new line and lineWidth becomes 80.
        if (flow.lineWidth > 0.0f && flow.available >= flow.lineWidth + style.ItemSpacing.x + width)
        {
            ImGui::SameLine (0.0f, -1.0f);
            flow.lineWidth += style.ItemSpacing.x + width;
        }
        else
        {
            flow.lineWidth = width;
        }
        // A new category gives a different list, so the selection returns to the first row and is
        // scrolled into view, and the search field gets the keyboard back on the next frame.
        if (ImGui::SmallButton (identity.c_str()))
        {
            state.category = key;
            state.selection = 0;
            state.scrollToSelection = true;
            state.focusSearch = true;
        }
        if (selected)
            ImGui::PopStyleColor (3);
    }

    // The drag is armed on the frame ImGui's drag source starts only. The release that drops the
    // row reaches the message thread before ImGui has seen it, so the source stays active for a
    // frame or two after the drop; re-arming then would leave a drag that the next click anywhere
    // drops again.
    void showDockDragSource (CanvasModuleDockState& state, const ModuleListItem& item)
    {
        // ImGui needs some payload to keep a drag going; the value 1 carries no meaning. What is
        // dropped is read from the drag fields of the state.
        const int one = 1;
        ImGui::SetDragDropPayload (dockPayloadType, &one, sizeof (one), ImGuiCond_Always);
        // dragSourceShown still holds the previous frame's value here, since drawDockRows updates
        // it after its loop. The copy below is therefore made on the first frame of a drag, by
        // value, so later changes to the list do not affect it.
        if (! state.dragSourceShown)
        {
            state.dragActive = true;
            state.dragIsSubmodule = item.kind == ModuleListItemKind::savedSubmodule;
            state.dragName = item.name;
            state.dragTypeName.clear();
            state.dragRecord.reset();
            if (item.kind == ModuleListItemKind::catalogueModule)
                state.dragTypeName = item.entry->className;
            else
                state.dragRecord = *item.record;
        }
        ImGui::TextUnformatted (item.name.c_str());
        ImGui::TextDisabled ("%s", "Drop on the graph");
    }

    // Draws the rows and handles their clicks, hover, drags and information buttons. Expects
    // state.selection already clamped to the number of listed rows, as drawModuleDock does before
    // the call.
    void drawDockRows (CanvasModuleDockState& state, const std::vector<ModuleListItem>& list, const CanvasPalette& palette,
                       CanvasDeferredRequests& requests, ImFont* italicFont)
    {
        // Hovering or clicking changes state.selection inside the loop. Comparing against the
        // value from the start keeps two rows from being highlighted in one frame; the new
        // selection shows on the next.
        const int selectedAtStart = state.selection;
        bool sourceShown = false;
        // Counts listed rows only; skipped entries do not use up an index.
        int j = 0;
        for (const auto& item : list)
        {
            if (! isDockListedEntry (item))
                continue;
            // Scopes the IDs below to this row, as the Selectable and the information button carry
            // the same labels in every row.
            ImGui::PushID (dockRowIdentity (item).c_str());
            const bool selected = j == selectedAtStart;
            const auto c = ImGui::GetCursorScreenPos();
            const auto w = ImGui::GetContentRegionAvail().x;
            // The row leaves 25 px at the right for the information button, but is at least 40 px
            // wide. AllowDoubleClick makes the Selectable report the second press too, which the
            // double-click test below depends on.
            const bool clicked = ImGui::Selectable ("##module-dock-row", selected,
                                                    ImGuiSelectableFlags_DontClosePopups | ImGuiSelectableFlags_AllowDoubleClick,
                                                    { std::max (w - 25.0f, 40.0f), dockRowHeight });
            const auto m = ImGui::GetItemRectMax();
            if (clicked)
            {
                state.selection = j;
                if (ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
                {
                    requestModuleListCreation (requests, item, state.createPosition);
                    // Shifts the point for the next creation, so modules added one after another
                    // do not land exactly on top of each other. The request above has already been
                    // given the unshifted point.
                    state.createPosition += { dockCreateOffset, dockCreateOffset };
                }
            }
            else if (ImGui::IsItemHovered())
            {
                state.selection = j;
            }
            // SetScrollHereY refers to the item just submitted, so this has to come straight after
            // the Selectable. 0.5 puts the row in the middle of the list.
            if (selected && state.scrollToSelection)
            {
                ImGui::SetScrollHereY (0.5f);
                state.scrollToSelection = false;
            }
            // Applies to the last item, the Selectable, and so must stay ahead of the information
            // button. ImGui normally stops reporting the source item as hovered during a drag; the
            // flag keeps it reported.
            if (ImGui::BeginDragDropSource (ImGuiDragDropFlags_SourceNoDisableHover))
            {
                showDockDragSource (state, item);
                ImGui::EndDragDropSource();
                sourceShown = true;
            }

            auto* drawList = ImGui::GetWindowDrawList();
            auto* font = italicFont != nullptr ? italicFont : ImGui::GetFont();
            const auto size = ImGui::GetFontSize();
            const auto categoryWidth = font->CalcTextSizeA (size, FLT_MAX, 0.0f, item.category.c_str()).x;
            const auto nameX = c.x + dockRowTextInsetX;
            // The category is right-aligned and takes at most 104 px. With c.x at 0 and m.x at
            // 275, a 60 px category starts at 208 and the name is clipped at 201; a 150 px one
            // starts at 164 and the name ends at 157. The lower bound of nameX + 40 keeps a strip
            // for the name in a very narrow dock.
            const auto categoryX = std::max (m.x - dockRowTextInsetX - std::min (categoryWidth, dockCategoryTextWidth), nameX + 40.0f);
            const ImVec4 nameClip { nameX, c.y + 1.0f, categoryX - dockRowTextInsetX, m.y - 1.0f };
            drawList->AddText (ImGui::GetFont(), size, { nameX, c.y + dockRowTextInsetY },
                               dockColour (palette.overlayText, selected ? 0.98f : 0.88f), item.name.c_str(), nullptr, 0.0f, &nameClip);
            const ImVec4 categoryClip { categoryX, c.y + 1.0f, m.x - dockRowTextInsetX, m.y - 1.0f };
            drawList->AddText (font, size, { categoryX, c.y + dockRowTextInsetY },
                               dockColour (palette.panelSecondaryText, selected ? 0.90f : 0.68f), item.category.c_str(), nullptr, 0.0f,
                               &categoryClip);

            // Puts the information button on the row's line, in the space the Selectable left
            // free, and 4 px lower to sit nearer the middle of the row's height.
            ImGui::SameLine (0.0f, 4.0f);
            ImGui::SetCursorPosY (ImGui::GetCursorPosY() + 4.0f);
            if (ImGui::SmallButton ("i##module-info"))
            {
                state.infoTitle = item.name;
                state.infoCategory = item.category;
                state.infoText = dockInfoText (item.description);
                // Sets a flag instead of opening the popup here: ImGui derives popup IDs from the
                // current ID stack, and inside this row's PushID and the child window the ID would
                // not match the BeginPopup in drawModuleDock.
                state.showInfo = true;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip ("%s", "Module information");
            ImGui::PopID();
            ++j;
        }
        // Written once after the loop, so showDockDragSource sees the previous frame's value
        // throughout. It turns false on a pass in which no row is a drag source, which lets the
        // next drag be armed.
        state.dragSourceShown = sourceShown;
    }

    // The search field and its clear button.
    void drawDockSearch (CanvasModuleDockState& state)
    {
        ImGui::SetCursorPosX (ImGui::GetCursorPosX() + 6.0f);
        ImGui::SetNextItemWidth (-1.0f);
        // SetKeyboardFocusHere acts on the next widget, so it has to precede the input field. The
        // flag is cleared so that focus is not forced again on later frames.
        if (state.focusSearch)
        {
            ImGui::SetKeyboardFocusHere (0);
            state.focusSearch = false;
        }
        const auto& style = ImGui::GetStyle();
        // Vertical padding that makes the field 1.3 times the normal frame height. With a 13 px
        // font and a padding of 3, the frame is 19 px, the target 24.7 and the padding 5.85. It
        // does not go below the style's own padding.
        const auto pad = std::max (0.5f * (1.3f * ImGui::GetFrameHeight() - ImGui::GetFontSize()), style.FramePadding.y);
        ImGui::PushStyleVar (ImGuiStyleVar_FramePadding, { style.FramePadding.x, pad });
        const bool changed = ImGui::InputTextWithHint ("##module-dock-search", "Search modules...", state.search.data(),
                                                       state.search.size());
        // Lets the clear button, submitted later over the right end of the field, receive the
        // pointer there.
        ImGui::SetItemAllowOverlap();
        ImGui::PopStyleVar();
        // The rectangle and the active and hovered states belong to the last item, so they are
        // read before the clear button becomes that item.
        const auto fieldMin = ImGui::GetItemRectMin(), fieldMax = ImGui::GetItemRectMax();
        const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();

        if (state.search[0] != 0)
        {
            const auto h = fieldMax.y - fieldMin.y;
            const auto w = std::max (h, 20.0f);
            // The button is placed by moving the cursor back over the field; restoring it
            // afterwards lets the layout continue below the field as if the button were not there.
            const auto cursor = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos ({ fieldMax.x - w, fieldMin.y });
            ImGui::PushID ("##module-dock-search");
            const bool cleared = ImGui::InvisibleButton ("##clear-search", { w, h });
            const bool buttonHovered = ImGui::IsItemHovered();
            ImGui::PopID();
            ImGui::SetCursorScreenPos (cursor);

            auto* drawList = ImGui::GetWindowDrawList();
            const auto fill = active ? ImGuiCol_FrameBgActive : (hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg);
            // Covers the end of a long search text with the field's own background for its current
            // state, so the text does not run through the cross.
            drawList->AddRectFilled ({ fieldMax.x - w, fieldMin.y + 1.0f }, { fieldMax.x - 1.0f, fieldMax.y - 1.0f },
                                     ImGui::GetColorU32 (fill));
            const ImVec2 centre { fieldMax.x - w * 0.5f, fieldMin.y + h * 0.5f };
            const auto crossColour = ImGui::GetColorU32 (buttonHovered ? ImGuiCol_Text : ImGuiCol_TextDisabled);
            drawList->AddLine ({ centre.x - 3.2f, centre.y - 3.2f }, { centre.x + 3.2f, centre.y + 3.2f }, crossColour, 1.5f);
            drawList->AddLine ({ centre.x - 3.2f, centre.y + 3.2f }, { centre.x + 3.2f, centre.y - 3.2f }, crossColour, 1.5f);
            if (buttonHovered)
                ImGui::SetMouseCursor (ImGuiMouseCursor_Hand);
            if (cleared)
            {
                // Clearing acts like typing: first row, scrolled into view. The field is reported
                // as unfocused for this frame, and focusSearch gives it the keyboard on the next
                // one; the return keeps the assignment after this block from overwriting that.
                state.search.fill (0);
                state.focusSearch = true;
                state.selection = 0;
                state.scrollToSelection = true;
                state.searchFocused = false;
                return;
            }
        }

        // The field has the keys only while it is being edited. Focus alone is not that: ImGui hands
        // it back to the field when the dock's window is focused again (a module browser above it
        // closing), and the field would then keep Ctrl+Z from the graph while typing goes nowhere.
        state.searchFocused = active;
        if (changed)
        {
            state.selection = 0;
            state.scrollToSelection = true;
        }
    }
} // namespace

//==============================================================================
std::vector<std::string> dockCategoryNames (const ModuleListSources& sources)
{
    // Lists the categories worth a button: those with at least one module that is registered and
    // accepted by the view. Without an acceptsModuleType filter, registration alone decides. Names
    // keep the catalogue's order, and a null catalogue or preset list simply adds nothing.
    std::vector<std::string> names;
    if (sources.categories != nullptr)
        for (const auto& category : *sources.categories)
            if (std::any_of (category.modules.begin(), category.modules.end(), [&sources] (const Presets::ModuleCatalogEntry& entry)
                             {
                                 return Processors::isProcessorTypeRegistered (entry.className)
                                     && (sources.acceptsModuleType == nullptr || sources.acceptsModuleType (entry.className));
                             }))
                names.push_back (category.name);
    // The saved submodules come last, and only if at least one of them is available, so the button
    // does not lead to an empty category.
    if (sources.presets != nullptr && std::any_of (sources.presets->begin(), sources.presets->end(), isSavedSubmoduleAvailable))
        names.emplace_back (savedSubmodulesCategoryName);
    return names;
}

// Supplies a fallback sentence, so the information popup is not left blank for a module without a
// description.
std::string dockInfoText (const std::string& description)
{
    return description.empty() ? "No detailed description is available yet." : description;
}

// Prepares the state for a newly opened dock and drops any drag left over from before. With
// clearSearch false, the search text and category are kept, but the selection still returns to the
// first row. graphPosition is where the first double-clicked module will be created.
void openModuleDock (CanvasModuleDockState& state, bool clearSearch, juce::Point<float> graphPosition)
{
    state.createPosition = graphPosition;
    state.scrollToSelection = true;
    state.focusSearch = true;
    state.selection = 0;
    state.dragActive = false;
    state.dragSourceShown = false;
    state.dragIsSubmodule = false;
    state.dragTypeName.clear();
    state.dragRecord.reset();
    state.dragName.clear();
    if (clearSearch)
    {
        state.search.fill (0);
        state.category.clear();
    }
}

// Ends focus, drag and a pending information popup, but keeps the search text, category, selection
// and creation point, so a dock reopened without clearing shows the same filter.
void forgetModuleDockInteraction (CanvasModuleDockState& state)
{
    state.focusSearch = false;
    state.searchFocused = false;
    state.dragActive = false;
    state.dragSourceShown = false;
    state.dragIsSubmodule = false;
    state.dragTypeName.clear();
    state.dragRecord.reset();
    state.dragName.clear();
    state.showInfo = false;
}

// Ends a drag at a point in view coordinates. Returns true if a creation was queued; outside the
// graph area nothing is queued, yet the drag is dropped all the same.
bool dropDockModule (CanvasModuleDockState& state, GraphCanvasHost& view, CanvasDeferredRequests& requests, juce::Point<float> point)
{
    bool queued = false;
    if (view.computeLayoutRegions().graphArea.contains (point))
    {
        const auto graphPoint = view.viewToGraph (point);
        if (state.dragIsSubmodule && state.dragRecord.has_value())
        {
            // Availability is tested at the moment of the drop, on the copy taken when the drag
            // began.
            if (isSavedSubmoduleAvailable (*state.dragRecord))
            {
                requests.requestModuleCreateFromRecord (*state.dragRecord, graphPoint);
                queued = true;
            }
        }
        else if (! state.dragTypeName.empty())
        {
            requests.requestModuleCreateByType (state.dragTypeName, graphPoint);
            queued = true;
        }
        // Later double-clicks continue from the drop point, shifted so that the next module does
        // not cover the dropped one.
        state.createPosition = graphPoint + juce::Point<float> (dockCreateOffset, dockCreateOffset);
    }
    // The drag is cleared wherever it ended. dragSourceShown is left alone: ImGui may show the
    // source for another frame or so, and while the flag is true showDockDragSource does not arm
    // the same drag again.
    state.dragTypeName.clear();
    state.dragActive = false;
    state.dragIsSubmodule = false;
    state.dragRecord.reset();
    state.dragName.clear();
    return queued;
}

// Draws one frame of the dock and returns false only when its close button was pressed. A dock
// that is hidden or has no area returns true, with an empty rect.
bool drawModuleDock (CanvasModuleDockState& state, GraphCanvasHost& view, const ModuleListSources& sources,
                     CanvasDeferredRequests& requests, bool indexing, ImFont* italicFont)
{
    if (! view.isModuleDockVisible())
    {
        // A hidden dock has no field being edited, so it must not go on claiming the keyboard.
        state.searchFocused = false;
        state.rect = {};
        return true;
    }
    const auto r = view.computeLayoutRegions().moduleDock;
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
    {
        state.rect = {};
        return true;
    }
    state.rect = { r.getX(), r.getY(), r.getWidth(), r.getHeight() };

    // Position and size are set every frame because the layout decides them, not the user.
    ImGui::SetNextWindowPos ({ r.getX(), r.getY() }, ImGuiCond_Always, { 0.0f, 0.0f });
    ImGui::SetNextWindowSize ({ r.getWidth(), r.getHeight() }, ImGuiCond_Always);
    // Tests the flag without clearing it: the window has to be focused first, and drawDockSearch
    // then uses the same flag for the field and clears it.
    if (state.focusSearch)
        ImGui::SetNextWindowFocus();

    const auto palette = CanvasPalette::fromTheme (view.getTheme());
    pushModuleDockStyle (palette);

    bool open = true;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar
                                     | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse
                                     | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin ("Modules###NimbrelGpuModuleDock", &open, flags))
    {
        // The window's own border is switched off by the pushed style; this strip, one pixel wide,
        // separates the dock from what lies to its right.
        ImGui::GetWindowDrawList()->AddRectFilled ({ r.getRight() - 1.0f, r.getY() }, { r.getRight(), r.getBottom() },
                                                   dockColour (palette.panelBorder, 0.92f));
        drawDockSearch (state);

        ImGui::BeginChild ("##module-dock-categories", { 0.0f, dockCategoryBoxHeight }, false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
        DockCategoryFlow flow { ImGui::GetContentRegionAvail().x, 0.0f };
        drawDockCategoryButton (state, palette, flow, "All", {});
        for (const auto& name : dockCategoryNames (sources))
            drawDockCategoryButton (state, palette, flow, name, name);
        ImGui::EndChild();

        if (indexing)
            ImGui::TextDisabled ("%s", "Indexing saved submodules...");

        // Built after the search field and category buttons, so it already reflects this frame's
        // input. The text is read up to its terminating zero.
        const auto list = buildModuleList (sources, std::string_view (state.search.data()), state.category);
        const auto count = static_cast<int> (std::count_if (list.begin(), list.end(), isDockListedEntry));
        // The list can shrink from one frame to the next, so the selection is brought back into
        // range before the rows use it.
        state.selection = clampListIndex (state.selection, count);

        ImGui::TextDisabled ("%s", "Name");
        ImGui::SameLine (0.0f, -1.0f);
        // Places the heading near the right edge, but not left of the current cursor, so it does
        // not overlap "Name" in a narrow dock.
        ImGui::SetCursorPosX (std::max (ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize ("Category").x - 24.0f,
                                        ImGui::GetCursorPosX()));
        ImGui::TextDisabled ("%s", "Category");
        ImGui::Separator();

        // A negative height means all the remaining space less that amount, which keeps room for
        // the hint line below. With a 13 px font and the pushed vertical spacing of 5, that is 22
        // px.
        ImGui::BeginChild ("##module-dock-results", { 0.0f, -(ImGui::GetTextLineHeightWithSpacing() + 4.0f) }, false,
                           ImGuiWindowFlags_AlwaysVerticalScrollbar);
        if (count == 0)
            ImGui::TextDisabled ("%s", "No matching modules");
        else
            drawDockRows (state, list, palette, requests, italicFont);
        ImGui::EndChild();
        ImGui::TextDisabled ("%s", "Drag to graph  |  Double-click / Enter to add");

        // Runs outside the rows' ID scopes and the child window, at the same level as BeginPopup,
        // so both resolve to the same ID. Clearing the flag keeps the popup from being reopened
        // every frame after the user dismisses it.
        if (state.showInfo)
        {
            ImGui::OpenPopup (dockInfoPopupId);
            state.showInfo = false;
        }
        // A height of 0 lets the popup fit its content; the width applies when it appears.
        ImGui::SetNextWindowSize ({ 330.0f, 0.0f }, ImGuiCond_Appearing);
        if (ImGui::BeginPopup (dockInfoPopupId))
        {
            ImGui::TextUnformatted (state.infoTitle.c_str());
            if (! state.infoCategory.empty())
                ImGui::TextDisabled ("%s", state.infoCategory.c_str());
            ImGui::Separator();
            // TextWrapped uses a wrap position that is already pushed, so the description breaks
            // 300 px from its start.
            ImGui::PushTextWrapPos (ImGui::GetCursorPosX() + 300.0f);
            ImGui::TextWrapped ("%s", state.infoText.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndPopup();
        }
    }
    // ImGui requires End even when Begin returned false, so it stands outside the if. The style is
    // popped after it, in the amounts pushModuleDockStyle pushed.
    ImGui::End();
    ImGui::PopStyleColor (dockStyleColourCount);
    ImGui::PopStyleVar (dockStyleVarCount);
    // The close button also ends a drag or text entry in progress, so neither carries on once the
    // dock is gone.
    if (! open)
        forgetModuleDockInteraction (state);
    return open;
}

} // namespace Quorvane::Nimbrel::UI
