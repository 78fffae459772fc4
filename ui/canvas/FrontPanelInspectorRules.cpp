/*
 * Holds the editing rules behind the front panel's inspector: pages, groups, moving and deleting
 * items, title colours and the names of undo steps. The functions change the FrontPanelState they
 * are given and report whether or what they changed; recording undo is left to the caller.
 * Grouping takes two steps: assessFrontPanelGrouping examines the selection against the rectangles
 * the items were drawn at, and its result is then passed to groupFrontPanelItems or
 * ungroupFrontPanelItems. That result describes the state it was computed from, so it must not be
 * kept across other edits.
 */
#include "ui/canvas/FrontPanelInspectorRules.h"

#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelModel.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    // Items of kind group are the panel's dividers, which the labels below call headers; they are
    // not the groups formed through `groupId`.
    bool isDivider (ser::FrontPanelItemKind kind) noexcept { return kind == ser::FrontPanelItemKind::group; }
    bool isTextBlock (ser::FrontPanelItemKind kind) noexcept { return kind == ser::FrontPanelItemKind::text; }

    ser::FrontPanelRect panelRectOf (const CanvasRect& r) noexcept { return { r.x, r.y, r.width, r.height }; }

    // The right and bottom edges lie outside, so a point on the edge shared by two touching
    // rectangles belongs to just one of them.
    bool containsPointHalfOpen (const CanvasRect& r, float px, float py) noexcept
    {
        return px >= r.x && px < r.right() && py >= r.y && py < r.bottom();
    }

    // Reachable from the first item through adjacent rectangles; an item drawn nowhere breaks it.
    bool allConnectedByLanes (const std::vector<std::string>& ids, const std::map<std::string, CanvasRect>& rects)
    {
        // A flood fill with `pending` as its stack. If A touches B and B touches C, A marks B and
        // B marks C, so all three are reached although A and C do not touch. `ids` must not be
        // empty, because entry 0 is written straight away; the caller checks for two items first.
        std::vector<bool> reached (ids.size(), false);
        std::vector<std::size_t> pending { 0 };
        reached[0] = true;

        while (! pending.empty())
        {
            const auto index = pending.back();
            pending.pop_back();
            const auto from = rects.find (ids[index]);
            // Only the first item can fail here, as the others are pushed after their rectangle
            // was found. A later item without one is simply never reached, which makes the final
            // check fail.
            if (from == rects.end())
                return false;

            for (std::size_t other = 0; other < ids.size(); ++other)
            {
                if (reached[other])
                    continue;
                const auto to = rects.find (ids[other]);
                if (to != rects.end() && ser::rectanglesAdjacent (panelRectOf (from->second), panelRectOf (to->second)))
                {
                    // Marked when pushed, not when popped, so no item enters the stack twice and
                    // the loop ends.
                    reached[other] = true;
                    pending.push_back (other);
                }
            }
        }

        return std::all_of (reached.begin(), reached.end(), [] (bool r) { return r; });
    }

    // The span of the group's rectangles holds the centre of no unselected control or meter.
    bool skipsNoControl (const ser::FrontPanelState& state, const FrontPanelSelection& selection,
                         const std::vector<std::string>& ids, const std::map<std::string, CanvasRect>& rects)
    {
        bool any = false;
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        for (const auto& id : ids)
        {
            const auto found = rects.find (id);
            // Rectangles without area are left out, since they would stretch the span towards a
            // place where nothing is shown.
            if (found == rects.end() || ! found->second.hasArea())
                continue;
            const auto& r = found->second;
            left = any ? std::min (left, r.x) : r.x;
            top = any ? std::min (top, r.y) : r.y;
            right = any ? std::max (right, r.right()) : r.right();
            bottom = any ? std::max (bottom, r.bottom()) : r.bottom();
            any = true;
        }
        if (! any)
            return true;

        const CanvasRect span { left, top, right - left, bottom - top };
        for (const auto& item : state.items)
        {
            // Text blocks and dividers may lie inside the span; only a control or meter left out
            // of the selection blocks the group.
            if (item.pageId != state.activePageId || ! isGroupableFrontPanelKind (item.kind))
                continue;
            const auto id = item.id.toStdString();
            if (selection.isSelected (id))
                continue;
            const auto found = rects.find (id);
            if (found == rects.end())
                continue;
            const auto& r = found->second;
            // Take four touching 100 by 100 controls in a square, three of them selected: the span
            // is 200 by 200 and the fourth has its centre at (150, 150), so the group is refused.
            // A control that merely overlaps the span's border with its centre outside does no
            // harm.
            if (containsPointHalfOpen (span, r.x + r.width * 0.5f, r.y + r.height * 0.5f))
                return false;
        }
        return true;
    }

    enum class KindMix { dividers, textBlocks, someTextOrDivider, controls };

    KindMix kindMixOf (const std::vector<ser::FrontPanelItemKind>& kinds)
    {
        // all_of is true for an empty range, so without the empty checks a selection of nothing
        // would count as dividers; this way it ends as controls. The any_of test must come after
        // the two pure cases, which it would also match.
        if (! kinds.empty() && std::all_of (kinds.begin(), kinds.end(), isDivider))
            return KindMix::dividers;
        if (! kinds.empty() && std::all_of (kinds.begin(), kinds.end(), isTextBlock))
            return KindMix::textBlocks;
        if (std::any_of (kinds.begin(), kinds.end(), [] (auto k) { return isDivider (k) || isTextBlock (k); }))
            return KindMix::someTextOrDivider;
        return KindMix::controls;
    }

    // "Header", "Text" or "Title" for one item's kind.
    const char* colourNounOf (ser::FrontPanelItemKind kind) noexcept
    {
        return isDivider (kind) ? "Header" : isTextBlock (kind) ? "Text" : "Title";
    }
} // namespace

//==============================================================================
juce::String addFrontPanelPage (ser::FrontPanelState& state)
{
    const auto exists = [&state] (const juce::String& id) { return ser::findFrontPanelPage (state, id) != nullptr; };

    // Counting starts behind the number of pages and goes on until the id is free. With the pages
    // "main" and "page3" it starts at 3, finds that taken and settles on "page4", titled "Page 4",
    // with order 3.
    auto k = static_cast<std::int64_t> (state.pages.size()) + 1;
    while (exists ("page" + juce::String (k)))
        ++k;

    ser::FrontPanelPage page;
    page.id = "page" + juce::String (k);
    page.title = "Page " + juce::String (k);
    page.order = static_cast<std::int32_t> (std::min<std::int64_t> (k - 1, std::numeric_limits<std::int32_t>::max()));
    page.visible = true;
    page.advanced = false;
    state.pages.push_back (page);
    // The new page is shown at once.
    state.activePageId = page.id;
    return page.id;
}

// The page "main" and the last remaining page can't be deleted, nor can an id that no page has.
bool canDeleteFrontPanelPage (const ser::FrontPanelState& state, const juce::String& pageId)
{
    return pageId.isNotEmpty() && pageId != "main" && state.pages.size() > 1
        && ser::findFrontPanelPage (state, pageId) != nullptr;
}

// Prefers "main", then the first other page in the list. The closing "main" is just an answer for
// a state with no other page, so it may name a page that does not exist.
juce::String frontPanelFallbackPage (const ser::FrontPanelState& state, const juce::String& deletedId)
{
    if (deletedId != "main" && ser::findFrontPanelPage (state, "main") != nullptr)
        return "main";
    for (const auto& page : state.pages)
        if (page.id != deletedId)
            return page.id;
    return "main";
}

juce::String deleteFrontPanelPage (ser::FrontPanelState& state, const juce::String& pageId)
{
    // An empty string tells the caller that nothing was deleted.
    if (! canDeleteFrontPanelPage (state, pageId))
        return {};

    const auto fallback = frontPanelFallbackPage (state, pageId);
    for (auto& item : state.items)
    {
        if (item.pageId != pageId)
            continue;
        // One by one, so that the moved items keep their order behind the fallback page's own.
        item.order = ser::nextFrontPanelItemOrder (state, fallback);
        item.pageId = fallback;
    }

    std::erase_if (state.pages, [&] (const auto& page) { return page.id == pageId; });
    // The fallback page becomes active even when the deleted page was not the one being shown.
    state.activePageId = fallback;
    return fallback;
}

// The typed text is trimmed, and a blank one puts the page's id in its place: "  Mix " becomes
// "Mix", while spaces alone on "page2" give "page2". False means that there is no such page, not
// that the title stayed the same.
bool renameFrontPanelPage (ser::FrontPanelState& state, const juce::String& pageId, const juce::String& typed)
{
    auto* page = ser::findFrontPanelPage (state, pageId);
    if (page == nullptr)
        return false;
    const auto trimmed = typed.trim();
    page->title = trimmed.isNotEmpty() ? trimmed : page->id;
    return true;
}

juce::String frontPanelPageShownTitle (const ser::FrontPanelPage& page)
{
    return page.title.isNotEmpty() ? page.title : page.id;
}

//==============================================================================
//==============================================================================
bool isGroupableFrontPanelKind (ser::FrontPanelItemKind kind) noexcept
{
    return kind == ser::FrontPanelItemKind::control || kind == ser::FrontPanelItemKind::inputMeter
        || kind == ser::FrontPanelItemKind::outputMeter;
}

std::uint8_t freeFrontPanelGroupId (const ser::FrontPanelState& state, const juce::String& pageId)
{
    // Indexed by group id. Entry 0 is set by ungrouped items and is never offered, as the search
    // starts at 1: with 1, 2 and 4 in use the result is 3. Only one page is looked at, so the same
    // id may occur on several pages.
    std::array<bool, 256> used {};
    for (const auto& item : state.items)
        if (item.pageId == pageId)
            used[item.groupId] = true;

    for (int id = 1; id <= 255; ++id)
        if (! used[static_cast<std::size_t> (id)])
            return static_cast<std::uint8_t> (id);
    // All 255 ids are taken; 0 can't be a real group because it marks an ungrouped item.
    return 0;
}

std::string FrontPanelGrouping::statusText() const
{
    if (distinctIds.empty())
        return "Group ID: None";
    // One id shared by the whole selection is shown as such, for example "Group ID: 3". If an
    // ungrouped item is selected as well, or a second id, the text is "Mixed".
    if (distinctIds.size() == 1 && ! someUngrouped)
        return "Group ID: " + std::to_string (distinctIds.front());
    return "Group ID: Mixed";
}

FrontPanelGrouping assessFrontPanelGrouping (const ser::FrontPanelState& state, const FrontPanelSelection& selection,
                                             const std::map<std::string, CanvasRect>& itemRects)
{
    FrontPanelGrouping result;
    result.freeId = freeFrontPanelGroupId (state, state.activePageId);

    for (const auto& item : state.items)
    {
        if (item.pageId != state.activePageId || ! isGroupableFrontPanelKind (item.kind))
            continue;
        const auto id = item.id.toStdString();
        if (! selection.isSelected (id))
            continue;
        // Collected in the order of the state's items, not in the order they were selected.
        result.groupable.push_back (id);
        if (item.groupId == 0)
            result.someUngrouped = true;
        else if (std::find (result.distinctIds.begin(), result.distinctIds.end(), item.groupId) == result.distinctIds.end())
            result.distinctIds.push_back (item.groupId);
    }

    // Every selected item must take part: a text block or divider in the selection refuses the group.
    const auto selectedCount = selection.countOnActivePage (&state);
    // The order of the tests matters: the check for two items protects allConnectedByLanes, which
    // needs a non-empty list. With two controls and a text block selected, two groupable items
    // stand against three selected ones and the group is refused.
    result.canFormGroup = result.groupable.size() == selectedCount && result.groupable.size() >= 2
                       && allConnectedByLanes (result.groupable, itemRects)
                       && skipsNoControl (state, selection, result.groupable, itemRects);
    return result;
}

bool groupFrontPanelItems (ser::FrontPanelState& state, const FrontPanelGrouping& grouping,
                           const std::map<std::string, CanvasRect>& itemRects, ImVec2 innerOrigin)
{
    if (! grouping.canGroup())
        return false;

    const std::unordered_set<std::string> members (grouping.groupable.begin(), grouping.groupable.end());
    for (auto& item : state.items)
    {
        if (item.pageId != state.activePageId)
            continue;
        const auto id = item.id.toStdString();
        if (members.count (id) == 0)
            continue;
        // Fixes the item where it is drawn now, so that grouping does not move it. Stored
        // positions are relative to `innerOrigin`: drawn at x 130 with the origin at 100, the item
        // keeps 30. An item without a rectangle joins the group with its old position.
        if (const auto found = itemRects.find (id); found != itemRects.end())
        {
            const auto& r = found->second;
            item.x = r.x - innerOrigin.x;
            item.y = r.y - innerOrigin.y;
            item.w = r.width;
            item.h = r.height;
            item.manualPosition = true;
        }
        item.groupId = grouping.freeId;
    }
    return true;
}

bool ungroupFrontPanelItems (ser::FrontPanelState& state, const FrontPanelGrouping& grouping)
{
    if (grouping.distinctIds.empty())
        return false;

    // Clears the id from the whole group, not just from the selected items: with one member of a
    // group of four selected, all four become ungrouped. Groups on other pages that use the same
    // number are left alone.
    for (auto& item : state.items)
        if (item.pageId == state.activePageId && item.groupId != 0
            && std::find (grouping.distinctIds.begin(), grouping.distinctIds.end(), item.groupId) != grouping.distinctIds.end())
            item.groupId = 0;
    return true;
}

bool moveFrontPanelItemsToPage (ser::FrontPanelState& state, const FrontPanelSelection& selection, std::size_t count,
                                const juce::String& pageId)
{
    if (ser::findFrontPanelPage (state, pageId) == nullptr)
        return false;

    // With fewer than two items the primary one is moved, whichever page it is on; otherwise the
    // selected items of the active page are.
    if (count < 2)
    {
        const auto found = std::find_if (state.items.begin(), state.items.end(),
                                         [&] (const auto& item) { return item.id.toStdString() == selection.primaryId; });
        // Leaves the active page unchanged too, since the function returns before switching it.
        if (found == state.items.end() || found->pageId == pageId)
            return false;
        found->order = ser::nextFrontPanelItemOrder (state, pageId);
        found->pageId = pageId;
    }
    else
    {
        const auto from = state.activePageId;
        for (auto& item : state.items)
        {
            if (item.pageId != from || selection.selectedIds.count (item.id.toStdString()) == 0)
                continue;
            item.order = ser::nextFrontPanelItemOrder (state, pageId);
            item.pageId = pageId;
        }
    }

    // The view follows the items to their new page.
    state.activePageId = pageId;
    return true;
}

std::size_t removeSelectedFrontPanelItems (ser::FrontPanelState& state, const FrontPanelSelection& selection)
{
    // Works on a copy, so the caller's selection still holds the removed ids afterwards. The
    // primary item stands in when the set is empty.
    auto ids = selection.selectedIds;
    if (ids.empty() && ! selection.primaryId.empty())
        ids.insert (selection.primaryId);

    const auto before = state.items.size();
    // Limited to the active page, so a selected id on another page survives; the size difference
    // below therefore counts real removals.
    std::erase_if (state.items, [&] (const auto& item)
                   { return item.pageId == state.activePageId && ids.count (item.id.toStdString()) != 0; });
    return before - state.items.size();
}

std::uint32_t effectiveFrontPanelTitleColour (const ser::FrontPanelItem& item)
{
    const auto fallback = isDivider (item.kind) ? 0x9EFFFFFFu : 0xE0FFFFFFu;   // white at 0.62 / 0.88
    // Alpha is forced to full for parsed and fallback colours alike, so both fallbacks come out as
    // 0xFFFFFFFF.
    return ser::parseColourText (item.titleColor, fallback) | 0xFF000000u;
}

juce::String frontPanelTitleColourText (std::uint32_t argb)
{
    const auto opaque = argb | 0xFF000000u;
    // Opaque white is stored as empty text, which effectiveFrontPanelTitleColour reads back as
    // white through its fallback.
    if (opaque == 0xFFFFFFFFu)
        return {};
    // Widening from an unsigned value keeps the number positive, so the text has eight digits:
    // 0x0054B9FF is made opaque and becomes "FF54B9FF".
    return juce::String::toHexString (static_cast<juce::int64> (opaque)).paddedLeft ('0', 8).toUpperCase();
}

//==============================================================================
std::string frontPanelTitleColourLabel (const std::vector<ser::FrontPanelItemKind>& kinds)
{
    switch (kindMixOf (kinds))
    {
        case KindMix::dividers:          return "Header color";
        case KindMix::textBlocks:        return "Text color";
        case KindMix::someTextOrDivider: return "Text / title / header color";
        // Leaves the switch for the shared return below, which also serves an empty selection.
        case KindMix::controls:          break;
    }
    return "Title color";
}

juce::String frontPanelTitleColourUndoName (const std::vector<ser::FrontPanelItemKind>& kinds)
{
    if (kinds.size() > 1)
        return "Change Front Panel Text Colors";
    // No kinds at all is treated as one control, giving "Change Front Panel Title Color"; a single
    // divider gives "Change Front Panel Header Color".
    const auto kind = kinds.empty() ? ser::FrontPanelItemKind::control : kinds.front();
    return juce::String ("Change Front Panel ") + colourNounOf (kind) + " Color";
}

juce::String frontPanelTitleColourResetUndoName (const std::vector<ser::FrontPanelItemKind>& kinds)
{
    if (kinds.size() > 1)
        return "Reset Front Panel Text Colors";
    // Chooses the noun as the change name does, so that both steps speak of the item in the same
    // words.
    const auto kind = kinds.empty() ? ser::FrontPanelItemKind::control : kinds.front();
    return juce::String ("Reset Front Panel ") + colourNounOf (kind) + " Color";
}

juce::String frontPanelDeleteUndoName (std::size_t count)
{
    // A count of 0 gets the singular as well.
    return count > 1 ? "Delete Front Panel Controls" : "Delete Front Panel Control";
}

} // namespace Quorvane::Nimbrel::UI
