/*
 * Draws the searchable list of modules and saved submodules as an ImGui window and queues the
 * creation of the chosen one. Each frame fits the window into the graph area, rebuilds the list
 * from its sources, and settles the selection twice: before the rows are drawn, from typing and
 * arrows, and after, when the hovered row is known. Creation goes through the deferred requests,
 * at the graph position stored on opening. The state object carries search text, selection, size
 * and position between frames; opening and closing reset it except for the size, which is
 * remembered.
 */
#include "ui/canvas/CanvasModuleBrowser.h"

#include "presets/ModuleCatalog.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float browserDefaultWidth = 420.0f, browserDefaultHeight = 520.0f;
    constexpr float browserMinimumWidth = 340.0f, browserMinimumHeight = 280.0f;
    // The total for both sides: sizes give up all 20, positions keep 10 from each edge.
    constexpr float browserAreaMargin = 20.0f;
    constexpr float browserRowInsetX = 10.0f, browserRowInsetY = 5.0f;
    constexpr float browserMinimumRowHeight = 42.0f;
    constexpr float browserMinimumWrap = 40.0f;

    ImU32 browserColour (juce::Colour colour, float alpha) { return colourToImU32 (colour.withAlpha (alpha), 1.0f); }
    ImU32 browserColour (ThemeColour colour, float alpha) { return browserColour (juce::Colour (colour.argb), alpha); }
    ImU32 browserColour (ThemeColour colour) { return colourToImU32 (juce::Colour (colour.argb), 1.0f); }

    // A remembered size that is zero, negative or not finite counts as none and gives the
    // fallback, cut to the maximum: 420 in a maximum of 300 becomes 300. The minimum must not
    // exceed the maximum, as std::clamp requires.
    float browserLimitedSize (float remembered, float minimum, float maximum, float fallback) noexcept
    {
        if (std::isfinite (remembered) && remembered > 0.0f)
            return std::clamp (remembered, minimum, maximum);
        return std::min (fallback, maximum);
    }

    // Keeps the window inside the area. With start 100, extent 800 and size 420 the range is 110
    // to 470, so a request for 600 gives 470. When the window does not fit, the upper limit is
    // raised to the lower one and the window starts at the near edge; a request that is not finite
    // lands there too.
    float browserLimitedPosition (float requested, float start, float extent, float size) noexcept
    {
        const auto lower = start + browserAreaMargin * 0.5f;
        const auto upper = std::max (start + extent - size - browserAreaMargin * 0.5f, lower);
        if (! std::isfinite (requested) || requested < lower)
            return lower;
        return std::min (requested, upper);
    }

    // The ImGui ID of a row, tied to the item and not to its index, so it stays the same when a
    // search moves the row. The prefix keeps a class name and a record id with equal text apart.
    // It dereferences the entry or record, so call it only for items that pass
    // isBrowserListedEntry.
    std::string browserRowIdentity (const ModuleListItem& item)
    {
        return item.kind == ModuleListItemKind::catalogueModule ? "processor:" + item.entry->className
                                                                : "submodule:" + item.record->id;
    }

    // Decides which items count as rows. The row count, the drawn rows and the Return lookup must
    // all use this same test, or a selection index would mean different items in each.
    bool isBrowserListedEntry (const ModuleListItem& item) noexcept
    {
        return item.kind == ModuleListItemKind::catalogueModule ? item.entry != nullptr : item.record != nullptr;
    }

    void pushModuleBrowserStyle (const CanvasPalette& p)
    {
        ImGui::PushStyleVar (ImGuiStyleVar_WindowRounding, 8.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 1.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 16.0f, 12.0f });
        ImGui::PushStyleVar (ImGuiStyleVar_FrameRounding, 5.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_ScrollbarRounding, 5.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_GrabRounding, 4.0f);
        ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, { 8.0f, 7.0f });

        const auto colour = [] (ThemeColour c) { return juce::Colour (c.argb); };
        const std::pair<ImGuiCol, ImU32> colours[] {
            { ImGuiCol_WindowBg, browserColour (p.overlayFill, 0.98f) },
            { ImGuiCol_Border, browserColour (p.nodeOutlineSelected, 0.70f) },
            { ImGuiCol_Text, browserColour (p.overlayText) },
            { ImGuiCol_TextDisabled, colourToImU32 (colour (p.nodeNameMuted).brighter (0.1f), 1.0f) },
            { ImGuiCol_FrameBg, browserColour (p.nodeBodyMutedBottom, 0.82f) },
            { ImGuiCol_FrameBgHovered, browserColour (p.overlayFillHover, 0.92f) },
            { ImGuiCol_FrameBgActive, browserColour (p.overlayFillActive, 0.94f) },
            { ImGuiCol_Header, browserColour (p.accentColour, 0.24f) },
            { ImGuiCol_HeaderHovered, browserColour (p.accentColour, 0.38f) },
            { ImGuiCol_HeaderActive, browserColour (p.accentColour, 0.48f) },
            { ImGuiCol_Separator, browserColour (p.nodeOutline, 0.62f) },
            { ImGuiCol_ScrollbarBg, browserColour (colour (p.overlayFill).darker (0.1f), 0.62f) },
            { ImGuiCol_ScrollbarGrab, browserColour (p.nodeOutline, 0.48f) },
            { ImGuiCol_ScrollbarGrabHovered, browserColour (p.nodeOutlineHovered, 0.72f) },
            { ImGuiCol_ScrollbarGrabActive, browserColour (p.nodeOutlineSelected, 0.88f) },
            { ImGuiCol_ResizeGrip, browserColour (p.nodeOutline, 0.24f) },
            { ImGuiCol_ResizeGripHovered, browserColour (p.nodeOutlineHovered, 0.70f) },
            { ImGuiCol_ResizeGripActive, browserColour (p.nodeOutlineSelected, 0.90f) },
            { ImGuiCol_TitleBg, browserColour (p.overlayFillActive, 0.74f) },
            { ImGuiCol_TitleBgActive, browserColour (p.overlayFillActive, 0.94f) },
            { ImGuiCol_TitleBgCollapsed, browserColour (p.overlayFillActive, 0.62f) },
            { ImGuiCol_Button, browserColour (p.overlayFill, 0.0f) },
            { ImGuiCol_ButtonHovered, browserColour (p.overlayFillHover, 0.76f) },
            { ImGuiCol_ButtonActive, browserColour (p.overlayFillActive, 0.84f) },
        };
        for (const auto& [index, packed] : colours)
            ImGui::PushStyleColor (index, ImGui::ColorConvertU32ToFloat4 (packed));
    }

    // These must equal the number of pushes in pushModuleBrowserStyle, since drawModuleBrowser
    // pops by them. Change both together, or ImGui's style stacks are left unbalanced.
    constexpr int browserStyleVarCount = 7;
    constexpr int browserStyleColourCount = 24;

    void drawBrowserCategoryHeading (const std::string& category, const CanvasPalette& palette)
    {
        // Upper-cased through juce::String, so that letters outside ASCII are converted as well.
        const auto text = juce::String::fromUTF8 (category.c_str()).toUpperCase().toStdString();
        const auto p = ImGui::GetCursorScreenPos();
        const auto s = ImGui::CalcTextSize (text.c_str());
        auto* drawList = ImGui::GetWindowDrawList();
        const auto available = ImGui::GetContentRegionAvail().x;
        drawList->AddText (p, browserColour (palette.accentColour, 0.78f), text.c_str());
        // The rule starts 10 pixels after the text and is left out when the heading already fills
        // the width.
        if (p.x + available > p.x + s.x + 10.0f)
            drawList->AddLine ({ p.x + s.x + 10.0f, p.y + s.y * 0.5f }, { p.x + available, p.y + s.y * 0.5f },
                               browserColour (palette.accentColour, 0.28f), 1.0f);
        // Text and line went straight to the draw list, which does not move the layout cursor; the
        // dummy item reserves their height so the first row does not overlap them.
        ImGui::Dummy ({ 0.0f, s.y + 0.35f * ImGui::GetStyle().ItemSpacing.y });
    }

    // The rows, `shownSelection` highlighted; true when one was chosen (its creation is queued).
    // `hoveredRow` is the row under the pointer. Only the selection is highlighted: a row that
    // merely lies under a resting pointer does not look chosen.
    bool drawBrowserRows (CanvasModuleBrowserState& state, const std::vector<ModuleListItem>& list, bool searching,
                          int shownSelection, const CanvasPalette& palette, CanvasDeferredRequests& requests,
                          std::optional<int>& hoveredRow)
    {
        bool chosen = false;
        std::string previousCategory;
        int i = 0;
        for (const auto& item : list)
        {
            // Skipped before the index is advanced, so `i` numbers the visible rows just as
            // `shownSelection` does.
            if (! isBrowserListedEntry (item))
                continue;

            // A heading appears whenever the category differs from the row before, so the list
            // must arrive grouped by category to get one heading for each. Search results have no
            // headings.
            if (! searching && item.category != previousCategory)
            {
                if (! previousCategory.empty())
                    ImGui::Spacing();
                previousCategory = item.category;
                if (! item.category.empty())
                    drawBrowserCategoryHeading (item.category, palette);
            }

            // All rows share the label "##module-row"; the pushed ID is what tells them apart for
            // ImGui.
            ImGui::PushID (browserRowIdentity (item).c_str());
            const auto& title = item.name;
            // With the headings gone during a search, a row without a description shows its
            // category instead.
            const auto secondary = ! item.description.empty() ? item.description : (searching ? item.category : std::string());
            // The floor keeps the wrap width positive in a very narrow window, since ImGui takes
            // zero as no wrapping. An available width of 300 wraps at 280, one of 50 at 40 and not
            // 30.
            const auto wrap = std::max (ImGui::GetContentRegionAvail().x - 2.0f * browserRowInsetX, browserMinimumWrap);
            const auto titleHeight = ImGui::CalcTextSize (title.c_str(), nullptr, false, wrap).y;
            const auto secondaryHeight = secondary.empty() ? 0.0f : ImGui::CalcTextSize (secondary.c_str(), nullptr, false, wrap).y;
            const auto rowHeight = std::max (titleHeight + 10.0f + (secondary.empty() ? 0.0f : secondaryHeight + 3.0f),
                                             browserMinimumRowHeight);

            const bool selected = i == shownSelection;
            const auto c = ImGui::GetCursorScreenPos();
            // A transparent hover colour keeps an unselected row plain under the pointer. The pop
            // below must test the same condition.
            if (! selected)
                ImGui::PushStyleColor (ImGuiCol_HeaderHovered, ImVec4 {});
            // The selectable supplies only the click area and highlight; title and description are
            // painted over it afterwards. A click does not end the loop, so the remaining rows are
            // still drawn in this frame.
            if (ImGui::Selectable ("##module-row", selected, ImGuiSelectableFlags_DontClosePopups, { 0.0f, rowHeight }))
            {
                requestModuleListCreation (requests, item, state.graphPosition);
                chosen = true;
            }
            if (! selected)
                ImGui::PopStyleColor();
            const auto m = ImGui::GetItemRectMax();
            if (ImGui::IsItemHovered())
                hoveredRow = i;
            // Must follow the selectable, because the scroll targets the last item placed. The
            // flag is cleared only once the selected row has been drawn, so a request made while
            // the list is empty waits for rows to appear.
            if (selected && state.scrollToSelection)
            {
                ImGui::SetScrollHereY (0.5f);
                state.scrollToSelection = false;
            }

            auto* drawList = ImGui::GetWindowDrawList();
            auto* font = ImGui::GetFont();
            const auto fontSize = ImGui::GetFontSize();
            // Cuts off text that would run past the row's edges, such as a long word in a narrow
            // window.
            const ImVec4 clip { c.x + browserRowInsetX, c.y + 2.0f, m.x - browserRowInsetX, m.y - 2.0f };
            drawList->AddText (font, fontSize, { c.x + browserRowInsetX, c.y + browserRowInsetY },
                               browserColour (palette.overlayText, selected ? 0.98f : 0.88f), title.c_str(), nullptr, wrap, &clip);
            if (! secondary.empty())
                drawList->AddText (font, fontSize, { c.x + browserRowInsetX, c.y + browserRowInsetY + titleHeight + 3.0f },
                                   browserColour (juce::Colour (palette.nodeNameMuted.argb).brighter (0.1f), selected ? 0.86f : 0.68f),
                                   secondary.c_str(), nullptr, wrap, &clip);
            ImGui::PopID();
            ++i;
        }
        return chosen;
    }

    // A key without an entry in ImGui's key map has a negative index and reads as not pressed.
    // Repeat is on, so a held arrow keeps moving through the rows.
    bool browserKeyPressed (ImGuiKey key)
    {
        const auto index = ImGui::GetKeyIndex (key);
        return index >= 0 && ImGui::IsKeyPressed (index, true);
    }
} // namespace

//==============================================================================
ModuleBrowserGeometry moduleBrowserGeometry (CanvasRect area, juce::Point<float> rememberedSize,
                                             juce::Point<float> requestedPosition) noexcept
{
    // The order matters: maximum, then a minimum no larger than it, then size, then a position
    // that depends on the size. An area 300 wide gives a maximum of 280, which also lowers the
    // minimum from 340 to 280, so the width is 280. The maximum never falls below 1, even for an
    // empty area.
    ModuleBrowserGeometry g;
    g.maximumWidth = area.width - browserAreaMargin > 1.0f ? area.width - browserAreaMargin : 1.0f;
    g.maximumHeight = area.height - browserAreaMargin > 1.0f ? area.height - browserAreaMargin : 1.0f;
    g.minimumWidth = std::min (g.maximumWidth, browserMinimumWidth);
    g.minimumHeight = std::min (g.maximumHeight, browserMinimumHeight);
    g.width = browserLimitedSize (rememberedSize.x, g.minimumWidth, g.maximumWidth, browserDefaultWidth);
    g.height = browserLimitedSize (rememberedSize.y, g.minimumHeight, g.maximumHeight, browserDefaultHeight);
    g.x = browserLimitedPosition (requestedPosition.x, area.x, area.width, g.width);
    g.y = browserLimitedPosition (requestedPosition.y, area.y, area.height, g.height);
    return g;
}

// The right and bottom edges count as outside, so a pointer exactly on them opens the browser at
// the area's centre. Without a usable area the middle of the canvas is taken.
juce::Point<float> moduleBrowserOpeningPoint (CanvasRect area, juce::Point<float> canvasSize, juce::Point<float> pointer) noexcept
{
    if (! area.hasArea())
        return canvasSize * 0.5f;
    if (pointer.x >= area.x && pointer.y >= area.y && pointer.x < area.right() && pointer.y < area.bottom())
        return pointer;
    return { area.x + area.width * 0.5f, area.y + area.height * 0.5f };
}

// Borrows the catalogue's categories and the view itself, so the result must not outlive either.
// Each type check asks the view afresh.
ModuleListSources moduleListSourcesOf (GraphCanvasHost& view)
{
    ModuleListSources sources;
    sources.categories = &view.getModuleCatalog().categories();
    sources.acceptsModuleType = [&view] (const std::string& typeName) { return view.acceptsModuleType (typeName); };
    return sources;
}

// Gathers what moduleListSourcesRefusing needs to filter later without the view. Types that are
// not registered are passed over, and a class listed in several categories is added once.
std::vector<std::string> refusedCatalogueModuleTypes (GraphCanvasHost& view)
{
    std::vector<std::string> refused;
    for (const auto& category : view.getModuleCatalog().categories())
        for (const auto& entry : category.modules)
            if (Processors::isProcessorTypeRegistered (entry.className) && ! view.acceptsModuleType (entry.className)
                && std::find (refused.begin(), refused.end(), entry.className) == refused.end())
                refused.push_back (entry.className);
    return refused;
}

// The filter owns its list of refused types and accepts every type not on it. Only the categories
// are borrowed, so the catalogue must outlive the result.
ModuleListSources moduleListSourcesRefusing (const Presets::ModuleCatalog& catalog, std::vector<std::string> refusedTypes)
{
    ModuleListSources sources;
    sources.categories = &catalog.categories();
    sources.acceptsModuleType = [refused = std::move (refusedTypes)] (const std::string& typeName)
    {
        return std::find (refused.begin(), refused.end(), typeName) == refused.end();
    };
    return sources;
}

void openModuleBrowser (CanvasModuleBrowserState& state, juce::Point<float> viewPosition, juce::Point<float> graphPosition)
{
    // A wish only: the next draw moves it inside the graph area.
    state.position = viewPosition;
    state.graphPosition = graphPosition;
    state.open = true;
    state.focusSearch = true;
    state.rect = {};
    state.search.fill (0);
    state.scrollToSelection = true;
    state.selection = 0;
    // With no earlier pointer position the first frame sees no movement, so a pointer resting over
    // the list does not take the selection from the first row.
    state.lastPointer.reset();
}

// Leaves the size alone, so the next opening uses the one the user last set.
void closeModuleBrowser (CanvasModuleBrowserState& state)
{
    state.open = false;
    state.focusSearch = false;
    state.scrollToSelection = false;
    state.rect = {};
    state.search.fill (0);
    state.selection = 0;
    state.lastPointer.reset();
}

// Keys win over the pointer, and the pointer counts only when it has moved. From row 2 of 5, Down
// gives 3 even with row 0 hovered; without keys, a pointer moved onto row 4 gives 4. A changed
// search restarts at 0 before the arrow is added, so typing and Down in one frame give 1.
int nextModuleBrowserSelection (int selection, int rowCount, const ModuleBrowserSelectionStep& step) noexcept
{
    auto next = step.searchChanged ? 0 : clampListIndex (selection, rowCount);
    next += step.arrowStep;
    const bool keyed = step.searchChanged || step.arrowStep != 0;
    if (! keyed && step.pointerMoved && step.hoveredRow.has_value())
        next = *step.hoveredRow;
    return clampListIndex (next, rowCount);
}

// Only queues the request; nothing is created here. An item with a null entry or record, or a
// saved submodule that is not available, queues nothing.
void requestModuleListCreation (CanvasDeferredRequests& requests, const ModuleListItem& item, juce::Point<float> graphPosition)
{
    if (item.kind == ModuleListItemKind::catalogueModule && item.entry != nullptr)
        requests.requestModuleCreateByType (item.entry->className, graphPosition);
    else if (item.kind == ModuleListItemKind::savedSubmodule && item.record != nullptr && isSavedSubmoduleAvailable (*item.record))
        requests.requestModuleCreateFromRecord (*item.record, graphPosition);
}

// Draws one frame and returns false only in the frame that closes the browser; a browser that is
// not open returns true without drawing.
bool drawModuleBrowser (CanvasModuleBrowserState& state, GraphCanvasHost& view, const ModuleListSources& sources,
                        CanvasDeferredRequests& requests, bool indexing)
{
    if (! state.open)
        return true;

    const auto areaBounds = view.computeLayoutRegions().graphArea;
    const CanvasRect area { areaBounds.getX(), areaBounds.getY(), areaBounds.getWidth(), areaBounds.getHeight() };
    // Fitted again every frame, so a remembered size follows a shrinking graph area.
    const auto g = moduleBrowserGeometry (area, state.size, state.position);
    state.size = { g.width, g.height };

    // Position and size are imposed only as the window appears, which leaves the user free to move
    // and resize it; the constraints below hold in every frame.
    ImGui::SetNextWindowPos ({ g.x, g.y }, ImGuiCond_Appearing, { 0.0f, 0.0f });
    ImGui::SetNextWindowSize ({ g.width, g.height }, ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints ({ g.minimumWidth, g.minimumHeight }, { g.maximumWidth, g.maximumHeight });
    if (state.focusSearch)
        ImGui::SetNextWindowFocus();

    const auto palette = CanvasPalette::fromTheme (view.getTheme());
    pushModuleBrowserStyle (palette);

    // Cleared by the title bar's close button, Escape, Return or a click on a row. Closing itself
    // waits until the window is finished.
    bool open = true;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                     | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin ("Module Browser###NimbrelGpuModuleBrowser", &open, flags))
    {
        const auto position = ImGui::GetWindowPos();
        const auto size = ImGui::GetWindowSize();
        // Read back from ImGui, since the user may have moved or resized the window.
        state.position = { position.x, position.y };
        state.size = { size.x, size.y };
        state.rect = { position.x, position.y, size.x, size.y };

        // This child does not scroll, so the search field stays in place while the results scroll
        // in a child of their own.
        ImGui::BeginChild ("##module-browser-content", { 0.0f, 0.0f }, false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::SetNextItemWidth (-1.0f);
        if (state.focusSearch)
        {
            // Applies to the next item, so it must stand directly before the search field. It is
            // done once for each opening; repeated, it would keep pulling the focus back.
            ImGui::SetKeyboardFocusHere (0);
            state.focusSearch = false;
        }
        ModuleBrowserSelectionStep step;
        step.searchChanged = ImGui::InputTextWithHint ("##module-search", "Search modules and saved submodules...",
                                                       state.search.data(), state.search.size());

        const bool focused = ImGui::IsWindowFocused (ImGuiFocusedFlags_RootAndChildWindows);
        if (focused && browserKeyPressed (ImGuiKey_Escape))
            open = false;

        if (indexing)
        {
            ImGui::Spacing();
            ImGui::TextDisabled ("%s", "Indexing saved submodules...");
        }

        ImGui::Spacing();
        const std::string_view searchText (state.search.data());
        // Built after the search field has been handled, so an edit already shows in this frame's
        // rows.
        const auto list = buildModuleList (sources, searchText, {});
        const auto count = static_cast<int> (std::count_if (list.begin(), list.end(), isBrowserListedEntry));

        const auto pointer = ImGui::GetIO().MousePos;
        step.pointerMoved = state.lastPointer.has_value() && *state.lastPointer != juce::Point<float> (pointer.x, pointer.y);
        state.lastPointer = juce::Point<float> (pointer.x, pointer.y);
        if (focused && count > 0)
        {
            // Both arrows in one frame cancel out.
            step.arrowStep += browserKeyPressed (ImGuiKey_DownArrow) ? 1 : 0;
            step.arrowStep -= browserKeyPressed (ImGuiKey_UpArrow) ? 1 : 0;
        }
        // Only typing and arrows scroll to the selection. Scrolling for a hovered row would slide
        // the list away under the pointer.
        if (step.searchChanged || step.arrowStep != 0)
            state.scrollToSelection = true;

        // Typing and the arrows move the selection the rows show; Return takes that row. The row
        // under the pointer joins in below, once the rows have said which it is.
        const auto shown = nextModuleBrowserSelection (state.selection, count, step);
        if (focused && count > 0 && (browserKeyPressed (ImGuiKey_Enter) || browserKeyPressed (ImGuiKey_KeyPadEnter)))
        {
            int i = 0;
            // The index advances only for listed items, because `&&` skips the increment
            // otherwise. With the second of three items unlisted, a selection of 1 takes the
            // third.
            for (const auto& item : list)
                if (isBrowserListedEntry (item) && i++ == shown)
                {
                    requestModuleListCreation (requests, item, state.graphPosition);
                    open = false;
                    break;
                }
        }

        if (count == 0)
        {
            ImGui::TextDisabled ("%s", "No matching modules");
        }
        else
        {
            ImGui::BeginChild ("##module-results", { 0.0f, 0.0f }, false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
            if (drawBrowserRows (state, list, ! normaliseSearchText (searchText).empty(), shown, palette, requests, step.hoveredRow))
                open = false;
            ImGui::EndChild();
        }
        // Starts from the stored selection and not from `shown`, which already contains the arrow
        // step: from row 2, Down must give 3, while starting from `shown` would give 4.
        state.selection = nextModuleBrowserSelection (state.selection, count, step);
        ImGui::EndChild();
    }
    // Begin needs its End even when it returned false, so this and the pops stand outside the
    // block.
    ImGui::End();
    ImGui::PopStyleColor (browserStyleColourCount);
    ImGui::PopStyleVar (browserStyleVarCount);

    // Comes after the selection is stored, so the reset to the first row is not overwritten.
    if (! open)
        closeModuleBrowser (state);
    return open;
}

} // namespace Quorvane::Nimbrel::UI
