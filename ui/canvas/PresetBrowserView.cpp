/*
 * Draws the preset browser with Dear ImGui: a search row, then panes for sources, categories,
 * presets and, when there is room, details. Settings and selection live in the model, and each
 * frame reads them back, while the view keeps only interaction state and cached row texts. The
 * presets pane has to be drawn before the details pane, because it records the hovered preset that
 * the details then show. Loading and closing are left to the caller's callbacks, reached from the
 * arrow keys, from clicks on a row and from Escape. The search field and the choice of view mode
 * to return to are free functions.
 */
#include "ui/canvas/PresetBrowserView.h"

#include "documents/FrontPanelState.h"
#include "ui/canvas/PresetBrowserRules.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Has to fold titles just as the suffix rules do, or the rows that get a tooltip would not be
    // those whose suffix names a source.
    std::string presetTitleKey (const std::string& title)
    {
        return juce::String::fromUTF8 (title.c_str()).trim().toLowerCase().toStdString();
    }

    void labelledDetail (const char* heading, const std::string& value)
    {
        // The value goes through "%s" because a path or author may hold a percent sign.
        ImGui::TextDisabled ("%s", heading);
        ImGui::TextWrapped ("%s", value.c_str());
        ImGui::Spacing();
    }
} // namespace

//==============================================================================
void PresetBrowserView::markOpened()
{
    open = true;
    // Stays set until the next draw, which hands the focus to the search field.
    focusSearchRequested = true;
    hoveredPresetId.reset();
}

void PresetBrowserView::markClosed()
{
    open = false;
    hoveredPresetId.reset();
    laidOut = false;
}

// The callbacks run in the middle of the frame, and the code after them goes on reading the model
// and the clicked record. Neither may be destroyed or replaced from inside a callback.
void PresetBrowserView::draw (const LoadCallback& onLoad, const CloseCallback& onClose)
{
    if (model == nullptr)
        return;

    // Escape leaves the browser; while the search field is active it only lets go of the field.
    if (onClose && ! ImGui::IsAnyItemActive() && ImGui::IsKeyPressed (ImGui::GetKeyIndex (ImGuiKey_Escape), false))
        onClose();

    ImGui::SetCursorPosX (ImGui::GetCursorPosX() + 6.0f);
    // Leaves 110 pixels at the right for the Rescan button: with an item spacing of 8 the button
    // runs from 102 to 6 pixels before the edge, matching the 6-pixel indent on the left.
    ImGui::SetNextItemWidth (-110.0f);
    // Focus has to be asked for just before the field is submitted. The flag is cleared first
    // because the field's clear button may set it again for the next frame.
    if (focusSearchRequested)
    {
        ImGui::SetKeyboardFocusHere (0);
        focusSearchRequested = false;
    }
    // Equals the field's own ID, as drawSearchField pushes nothing on the ID stack before it
    // submits the field.
    const auto searchFieldId = ImGui::GetID ("##PresetSearch");
    if (drawSearchField ("##PresetSearch", "Search presets...", searchText, sizeof (searchText), &focusSearchRequested))
        model->setSearchText (std::string (searchText));
    // The field takes the keys when the browser opens; a one-line field has no use for Up and Down,
    // so they still step through the list while it is being typed into.
    searchFieldHasKeys = ImGui::GetActiveID() == searchFieldId;

    ImGui::SameLine();
    if (ImGui::Button ("Rescan", { 96.0f, 0.0f }))
    {
        if (requestRescan)
            requestRescan();
        else
            model->rescan();
    }
    ImGui::Separator();

    const auto available = ImGui::GetContentRegionAvail();
    // The panes leave room below them for the count line.
    const auto panes = computePresetBrowserPanes (available.x, available.y, ImGui::GetStyle().ItemSpacing.x);

    ImGui::BeginChild ("Sources##PresetBrowser", { panes.sources, panes.height }, true);
    ImGui::TextDisabled ("Sources");
    // The checkbox edits a copy, and only a change is written back to the model.
    bool includeFactory = model->showFactory();
    if (ImGui::Checkbox ("Factory", &includeFactory))
        model->setShowFactory (includeFactory);
    bool includeUser = model->showUser();
    if (ImGui::Checkbox ("User", &includeUser))
        model->setShowUser (includeUser);
    ImGui::Spacing();
    bool onlyFiltered = model->browseOnlyFiltered();
    if (ImGui::Checkbox ("Browse only filtered", &onlyFiltered))
        model->setBrowseOnlyFiltered (onlyFiltered);
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild ("Filters##PresetBrowser", { panes.filters, panes.height }, true);
    drawPresetCategoryList();
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild ("Presets##PresetBrowser", { panes.presets, panes.height }, true);
    drawPresetList (onLoad, onClose);
    ImGui::EndChild();

    if (panes.showsDetails)
    {
        ImGui::SameLine();
        ImGui::BeginChild ("Details##PresetBrowser", { panes.details, panes.height }, true);
        drawPresetDetails();
        ImGui::EndChild();
    }

    ImGui::Separator();
    ImGui::TextDisabled ("%d presets", static_cast<int> (model->visibleIndices().size()));
    if (! model->statusText().empty() && ImGui::IsItemHovered())
        ImGui::SetTooltip ("%s", model->statusText().c_str());
}

void PresetBrowserView::drawPresetCategoryList()
{
    ImGui::TextDisabled ("Categories");
    ImGui::Spacing();

    // A copy, so the rows are compared with the filter the frame began with even after a click has
    // set a new one.
    const auto filter = model->categoryFilter();
    if (ImGui::Selectable ("All", ! filter.has_value()))
        model->setCategoryFilter (std::nullopt);

    for (const auto& row : Presets::presetCategoryTable())
    {
        const auto text = presetCategoryRowText (row, model->categoryCounts());
        if (ImGui::Selectable (text.c_str(), filter.has_value() && *filter == row.id))
            model->setCategoryFilter (row.id);
    }
}

// Selects the neighbouring preset and loads it at once. The result says whether there was one to
// move to, which the list uses to decide on scrolling. The model is not checked for null here.
bool PresetBrowserView::step (int direction, const LoadCallback& onLoad)
{
    const auto target = presetBrowserStepTarget (*model, direction);
    if (! target.has_value())
        return false;

    const auto& record = model->presets()[*target];
    model->setSelectedPresetId (record.id);
    if (onLoad)
        onLoad (record);
    return true;
}

void PresetBrowserView::drawPresetList (const LoadCallback& onLoad, const CloseCallback& onClose)
{
    hoveredPresetId.reset();
    // Kept from a double click's press to its release only.
    if (! ImGui::IsMouseDown (ImGuiMouseButton_Left) && ! ImGui::IsMouseReleased (ImGuiMouseButton_Left))
        loadedByDoubleClick.reset();
    // These two run in parallel, one entry per preset row laid out this frame. They are emptied
    // before the early return below, so that an empty list leaves no rectangles of an earlier
    // frame behind.
    rowRects.clear();
    rowListPositions.clear();
    ImGui::TextDisabled ("Presets");

    const auto& visible = model->visibleIndices();
    if (visible.empty())
    {
        ImGui::Spacing();
        ImGui::TextDisabled (model->indexBusy() ? "Indexing presets..." : "No presets match the current filter.");
        return;
    }

    bool scrollToSelection = false;
    if (searchFieldHasKeys || ImGui::IsWindowFocused (ImGuiFocusedFlags_ChildWindows)
        || ImGui::IsWindowHovered (ImGuiHoveredFlags_ChildWindows))
    {
        // Repeat is on, so a held key keeps stepping. If both keys are pressed in one frame, Down
        // wins.
        const bool up = ImGui::IsKeyPressed (ImGui::GetKeyIndex (ImGuiKey_UpArrow), true);
        const bool down = ImGui::IsKeyPressed (ImGui::GetKeyIndex (ImGuiKey_DownArrow), true);
        if (up || down)
            scrollToSelection = step (down ? 1 : -1, onLoad);
    }

    // Stepping may have replaced nothing but the selection: the list is the same one.
    const auto& records = model->presets();
    refreshRowTexts (records, visible);

    // Each row is a selectable one text line high with the item spacing below it.
    const float rowPitch = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    // Only the rows in view are laid out: a library of tens of thousands of presets costs what a
    // screenful does. The rows are equally high, as the clipper needs; a row stepped to outside the
    // view is laid out too, so that it can scroll itself into view.
    ImGuiListClipper clipper;
    clipper.Begin (static_cast<int> (visible.size()), rowPitch);
    // The extra range has to be given before the clipper's first Step.
    if (scrollToSelection)
        if (const auto selectedRow = findVisibleRow (model->selectedPresetId()))
            clipper.ForceDisplayRangeByIndices (static_cast<int> (*selectedRow), static_cast<int> (*selectedRow) + 1);

    while (clipper.Step())
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
            drawPresetRow (static_cast<std::size_t> (row), scrollToSelection, onLoad, onClose);
    clipper.End();
}

void PresetBrowserView::refreshRowTexts (const Presets::PresetList& records, const std::vector<std::size_t>& visible)
{
    // Folding and counting every title is too much work for each frame, so the texts are kept
    // while the list's address, the model's generation and the visible positions are all
    // unchanged. Whatever else the texts come to depend on has to join this test.
    if (rowTextsList == &records && rowTextsGeneration == model->generation() && rowTextsVisible == visible)
        return;

    rowTextsList = &records;
    rowTextsGeneration = model->generation();
    rowTextsVisible = visible;
    const auto suffixes = presetRowSuffixes (records, visible);   // one per position inside the list
    std::unordered_map<std::string, int> titleCount;
    titleCount.reserve (visible.size());
    for (const auto position : visible)
        if (position < records.size())
            ++titleCount[presetTitleKey (records[position].title)];

    // One entry per visible row, including any that points past the list (drawn as nothing).
    rowSuffixes.assign (visible.size(), {});
    rowTitleShared.assign (visible.size(), false);
    // The suffixes skip positions past the list's end, whereas the rows do not, so they need an
    // index of their own. With 10 records and visible positions 2, 99 and 5, row 0 takes suffix 0,
    // row 1 stays blank and row 2 takes suffix 1.
    std::size_t kept = 0;
    for (std::size_t row = 0; row < visible.size(); ++row)
    {
        if (visible[row] >= records.size())
            continue;
        rowSuffixes[row] = suffixes[kept++];
        rowTitleShared[row] = titleCount[presetTitleKey (records[visible[row]].title)] > 1;
    }
}

std::optional<std::size_t> PresetBrowserView::findVisibleRow (const std::optional<std::string>& id) const
{
    if (! id.has_value())
        return std::nullopt;
    const auto& records = model->presets();
    const auto& visible = model->visibleIndices();
    for (std::size_t row = 0; row < visible.size(); ++row)
        if (visible[row] < records.size() && records[visible[row]].id == *id)
            return row;
    return std::nullopt;
}

void PresetBrowserView::drawPresetRow (std::size_t row, bool scrollToSelection, const LoadCallback& onLoad, const CloseCallback& onClose)
{
    const auto& records = model->presets();
    const auto position = model->visibleIndices()[row];
    if (position >= records.size())
    {
        // As high as a real row, since the clipper works out positions from one common pitch.
        ImGui::Dummy ({ 0.0f, ImGui::GetTextLineHeightWithSpacing() });
        return;
    }

    const auto& style = ImGui::GetStyle();
    const auto& record = records[position];
    const auto& suffix = rowSuffixes[row];
    const auto& selectedId = model->selectedPresetId();
    const bool selected = selectedId.has_value() && *selectedId == record.id;
    const bool submodule = record.kind == Presets::PresetKind::Submodule;

    // The identity, never the title, names the row: a title may hold "##".
    ImGui::PushID (record.id.c_str());
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    const auto pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable ("##preset-row", selected, ImGuiSelectableFlags_None, { 0.0f, rowHeight });
    const auto rowMax = ImGui::GetItemRectMax();
    rowRects.push_back ({ pos.x, pos.y, rowMax.x - pos.x, rowMax.y - pos.y });
    rowListPositions.push_back (row);
    const bool hovered = ImGui::IsItemHovered();
    // Acts on the last submitted item, so it has to follow the selectable before anything else is
    // submitted.
    if (scrollToSelection && selected)
        ImGui::SetScrollHereY (0.5f);

    auto* drawList = ImGui::GetWindowDrawList();
    const float textX = pos.x + style.FramePadding.x;
    const float textY = pos.y + (rowHeight - ImGui::GetTextLineHeight()) * 0.5f;
    const float suffixWidth = suffix.empty() ? 0.0f : ImGui::CalcTextSize (suffix.c_str()).x;
    const float suffixX = rowMax.x - style.FramePadding.x - suffixWidth;
    // The title ends one item spacing before the suffix. With a right edge of 200, a padding of 4,
    // a spacing of 8 and a suffix 60 wide, the suffix starts at 136 and the title is clipped at
    // 128.
    const float titleRight = suffix.empty() ? rowMax.x - style.FramePadding.x : suffixX - style.ItemSpacing.x;

    // The max keeps the rectangle from turning inside out when a long suffix leaves the title no
    // room.
    drawList->PushClipRect ({ textX, pos.y }, { std::max (titleRight, textX), rowMax.y }, true);
    if (submodule && italicFont != nullptr)
        drawList->AddText (italicFont, italicFont->FontSize, { textX, textY }, ImGui::GetColorU32 (ImGuiCol_Text),
                           record.title.c_str(), record.title.c_str() + record.title.size());
    else
        drawList->AddText ({ textX, textY }, ImGui::GetColorU32 (ImGuiCol_Text),
                           record.title.c_str(), record.title.c_str() + record.title.size());
    drawList->PopClipRect();
    if (! suffix.empty())
        drawList->AddText ({ suffixX, textY }, ImGui::GetColorU32 (ImGuiCol_TextDisabled), suffix.c_str(),
                           suffix.c_str() + suffix.size());

    // A selectable reports its click on release, but a double click is seen on the second press.
    // For a patch the order is therefore: first release selects and loads, second press closes the
    // browser, second release reports one more click. `loadedByDoubleClick` carries the id from
    // that press to that release, so that the patch is not loaded twice.
    if (hovered && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left))
    {
        hoveredPresetId = record.id;
        model->setSelectedPresetId (record.id);
        if (! presetBrowserCanLoad (record))
        {
            if (reportCannotLoad)
                reportCannotLoad (presetBrowserCannotLoadText (record));
        }
        else if (submodule)
        {
            // A single click only selects a submodule, so the double click has to do the loading
            // itself. The browser stays open when there is no load callback.
            if (onLoad)
            {
                onLoad (record);
                if (onClose)
                    onClose();
            }
        }
        else if (onClose)
        {
            loadedByDoubleClick = record.id;
            onClose();   // its first click loaded it already
        }
    }
    else
    {
        if (hovered)
            hoveredPresetId = record.id;
        // The release that ends a double click: it uses up the mark and does nothing else.
        if (clicked && loadedByDoubleClick == record.id)
            loadedByDoubleClick.reset();
        else if (clicked)
        {
            model->setSelectedPresetId (record.id);
            if (! submodule && presetBrowserCanLoad (record) && onLoad)
                onLoad (record);
        }
    }

    // Only titles that occur more than once need it, to show in full which preset the row stands
    // for.
    if (hovered && rowTitleShared[row])
    {
        std::string where;
        if (record.file != juce::File())
            where = record.file.getFullPathName().toStdString();
        else if (! record.resourceName.empty())
            where = presetBrowserSourceLabel (record) + "\nResource: " + record.resourceName;
        else
            where = presetBrowserSourceLabel (record);
        ImGui::SetTooltip ("%s", where.c_str());
    }

    ImGui::PopID();
}

// Searches the whole list rather than the visible rows, so a preset hidden by the filter is still
// found. The pointer refers into the model's list and must not be kept once that list can change.
const Presets::PresetRecord* PresetBrowserView::findRecord (const std::string& id) const
{
    const auto& records = model->presets();
    const auto found = std::find_if (records.begin(), records.end(), [&] (const auto& record) { return record.id == id; });
    return found != records.end() ? &*found : nullptr;
}

const Presets::PresetRecord* PresetBrowserView::findSelectedPreset() const
{
    // Without a model the conditional yields an empty optional. Its result is a temporary, which
    // the const reference keeps alive to the end of the function.
    const auto& selected = model != nullptr ? model->selectedPresetId() : std::nullopt;
    return selected.has_value() ? findRecord (*selected) : nullptr;
}

void PresetBrowserView::drawPresetDetails()
{
    // The hovered preset goes before the selected one, so moving over the rows previews them; the
    // selection is also the fallback when the hovered id is no longer in the list.
    const Presets::PresetRecord* record = hoveredPresetId.has_value() ? findRecord (*hoveredPresetId) : nullptr;
    if (record == nullptr)
        record = findSelectedPreset();

    if (record == nullptr)
    {
        ImGui::TextDisabled ("No preset selected");
        return;
    }

    ImGui::TextWrapped ("%s", record->title.c_str());
    ImGui::Spacing();
    labelledDetail ("Source", presetBrowserSourceLabel (*record));
    if (record->file != juce::File())
        labelledDetail ("Location", record->file.getFullPathName().toStdString());
    else if (! record->resourceName.empty())
        labelledDetail ("Resource", record->resourceName);
    labelledDetail ("Kind", record->kind == Presets::PresetKind::Submodule ? "submodule" : "patch");
    labelledDetail ("Category", std::string (Presets::categoryLabel (record->category)));
    if (! record->author.empty())
        labelledDetail ("Author", record->author);
    if (record->patchId.has_value())
        labelledDetail ("Patch ID", *record->patchId);
    if (! record->tags.empty())
    {
        std::string tags;
        for (const auto& tag : record->tags)
            tags += (tags.empty() ? "" : ", ") + tag;
        labelledDetail ("Tags", tags);
    }

    if (! record->description.empty())
    {
        ImGui::Spacing();
        ImGui::TextDisabled ("Description");
        ImGui::TextWrapped ("%s", record->description.c_str());
    }

    if (record->resourceMissing)
    {
        ImGui::Spacing();
        ImGui::TextDisabled ("The preset metadata exists, but its patch resource/file was not found.");
    }
}

//==============================================================================
bool drawSearchField (const char* id, const char* hint, char* buffer, std::size_t bufferSize, bool* focusRequest)
{
    const auto& style = ImGui::GetStyle();
    const float height = 1.3f * ImGui::GetFrameHeight();
    // Splits the extra height evenly so the text stays centred. With a font size of 13 and a frame
    // height of 19, the height is 24.7 and the padding 5.85.
    const float padY = std::max (0.5f * (height - ImGui::GetFontSize()), style.FramePadding.y);

    ImGui::PushStyleVar (ImGuiStyleVar_FramePadding, { style.FramePadding.x, padY });
    bool changed = ImGui::InputTextWithHint (id, hint, buffer, bufferSize);
    ImGui::PopStyleVar();
    // Without this the field would keep the hover, and the clear button laid over its right end
    // could not be clicked.
    ImGui::SetItemAllowOverlap();
    const auto fieldMin = ImGui::GetItemRectMin();
    const auto fieldMax = ImGui::GetItemRectMax();
    const bool fieldActive = ImGui::IsItemActive();
    const bool fieldHovered = ImGui::IsItemHovered();

    if (bufferSize == 0 || buffer[0] == '\0')
        return changed;

    const float fieldHeight = fieldMax.y - fieldMin.y;
    const float buttonWidth = std::max (fieldHeight, 20.0f);
    // The button is placed over the field out of the normal flow, so the cursor is put back
    // afterwards for whatever the caller draws next.
    const auto savedCursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos ({ fieldMax.x - buttonWidth, fieldMin.y });
    ImGui::PushID (id);
    const bool pressed = ImGui::InvisibleButton ("##clear-search", { buttonWidth, fieldHeight });
    const bool buttonHovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::SetCursorScreenPos (savedCursor);

    auto* drawList = ImGui::GetWindowDrawList();
    // Hides the text under the button.
    const auto background = fieldActive ? ImGuiCol_FrameBgActive : fieldHovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    // Takes the field's current state colour to blend in, and stays a pixel inside the top, right
    // and bottom edges.
    drawList->AddRectFilled ({ fieldMax.x - buttonWidth, fieldMin.y + 1.0f }, { fieldMax.x - 1.0f, fieldMax.y - 1.0f },
                             ImGui::GetColorU32 (background));
    const ImVec2 centre { fieldMax.x - buttonWidth * 0.5f, (fieldMin.y + fieldMax.y) * 0.5f };
    constexpr float arm = 3.2f;
    const auto crossColour = ImGui::GetColorU32 (buttonHovered ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    drawList->AddLine ({ centre.x - arm, centre.y - arm }, { centre.x + arm, centre.y + arm }, crossColour, 1.5f);
    drawList->AddLine ({ centre.x - arm, centre.y + arm }, { centre.x + arm, centre.y - arm }, crossColour, 1.5f);
    if (buttonHovered)
        ImGui::SetMouseCursor (ImGuiMouseCursor_Hand);

    // Reporting a change makes the caller pass the emptied text on to its model. The field was
    // already submitted this frame, so the focus can only be requested for the next one.
    if (pressed)
    {
        buffer[0] = '\0';
        if (focusRequest != nullptr)
            *focusRequest = true;
        changed = true;
    }
    return changed;
}

EditorViewMode presetBrowserReturnViewMode (EditorViewMode openedFrom, const Serialization::FrontPanelState* frontPanel) noexcept
{
    if (openedFrom == EditorViewMode::operate || openedFrom == EditorViewMode::layout)
    {
        // Returning to a panel view makes sense only if it has something to show: a null panel, or
        // one whose items are all hidden, leads to Edit Graph instead.
        const bool anyVisible = frontPanel != nullptr
            && std::any_of (frontPanel->items.begin(), frontPanel->items.end(), [] (const auto& item) { return item.visible; });
        return anyVisible ? openedFrom : EditorViewMode::editGraph;
    }
    return EditorViewMode::editGraph;
}

} // namespace Quorvane::Nimbrel::UI
