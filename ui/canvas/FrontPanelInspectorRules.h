#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/FrontPanelSelection.h"

#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The decisions of the front panel's layout inspector, apart from its drawing: the page list's
// edits, whether the selected controls can form a group, and the names its edits are undone by.
// Pure functions of their arguments; the inspector applies them to the live state and commits each
// as one undo step.

//==============================================================================
// Pages

// Appends a page named after the first free number: starting at the page count + 1, the first k
// for which no page has the id "page<k>" gives the page {"page<k>", "Page <k>", order k - 1}, which
// becomes the active page. Returns its id.
juce::String addFrontPanelPage (Serialization::FrontPanelState& state);

// Whether the page may be deleted: it exists, is not "main", and is not the only page.
[[nodiscard]] bool canDeleteFrontPanelPage (const Serialization::FrontPanelState& state, const juce::String& pageId);

// The page that takes the items of a deleted page: "main" when it exists and is not the deleted one,
// else the first other page in stored order, else "main".
[[nodiscard]] juce::String frontPanelFallbackPage (const Serialization::FrontPanelState& state, const juce::String& deletedId);

// Deletes the page when `canDeleteFrontPanelPage` allows it: its items move, in stored order, behind
// the fallback page's items, every page with that id goes, and the fallback page becomes active.
// Returns the fallback id, or empty when nothing was deleted (nothing is lost: items never go with
// their page).
juce::String deleteFrontPanelPage (Serialization::FrontPanelState& state, const juce::String& pageId);

// The title a page gets from its name field: the text trimmed at both ends, or the page id when
// that leaves nothing. False when no page has that id.
bool renameFrontPanelPage (Serialization::FrontPanelState& state, const juce::String& pageId, const juce::String& typed);

// A page's title as a list shows it: the title, or the id when the title is empty.
[[nodiscard]] juce::String frontPanelPageShownTitle (const Serialization::FrontPanelPage& page);

//==============================================================================
// The selected controls

// Whether an item kind can carry a group id: controls and meters; text blocks and dividers never do.
[[nodiscard]] bool isGroupableFrontPanelKind (Serialization::FrontPanelItemKind kind) noexcept;

// The lowest id in 1..255 no item of the page uses as its group id; 0 when all are taken.
[[nodiscard]] std::uint8_t freeFrontPanelGroupId (const Serialization::FrontPanelState& state, const juce::String& pageId);

// What the grouping controls show for the selection on the active page, given where each item is
// drawn this frame (`itemRects`, screen rectangles by item id).
struct FrontPanelGrouping
{
    std::vector<std::string> groupable;    // selected controls and meters of the active page, stored order
    std::vector<std::uint8_t> distinctIds; // their non-zero group ids, first seen first
    bool someUngrouped = false;            // a groupable item has group id 0
    std::uint8_t freeId = 0;               // freeFrontPanelGroupId of the active page
    bool canFormGroup = false;             // connected by lanes and skipping no unselected control

    // "Group ID: 3", "Group ID: None" or "Group ID: Mixed".
    [[nodiscard]] std::string statusText() const;
    [[nodiscard]] bool canGroup() const noexcept { return freeId != 0 && canFormGroup; }
};

[[nodiscard]] FrontPanelGrouping assessFrontPanelGrouping (const Serialization::FrontPanelState& state,
                                                           const FrontPanelSelection& selection,
                                                           const std::map<std::string, CanvasRect>& itemRects);

// Gives every groupable item the free id, pinning each one that is drawn this frame where it is
// drawn (relative to `innerOrigin`, the content origin) so the group keeps its look. False (nothing
// changed) unless the grouping allows it.
bool groupFrontPanelItems (Serialization::FrontPanelState& state, const FrontPanelGrouping& grouping,
                           const std::map<std::string, CanvasRect>& itemRects, ImVec2 innerOrigin);

// Clears the group id of every item of the active page, selected or not, that carries one of the
// grouping's distinct ids. False when there was none.
bool ungroupFrontPanelItems (Serialization::FrontPanelState& state, const FrontPanelGrouping& grouping);

// Moves the primary item (alone, or with the other selected items of the active page when
// `count` > 1) to the page, each behind that page's items; the page becomes active. False when
// nothing moves (one item onto its own page, an unknown page).
bool moveFrontPanelItemsToPage (Serialization::FrontPanelState& state, const FrontPanelSelection& selection,
                                std::size_t count, const juce::String& pageId);

// Removes the selected items of the active page (the primary one when none is selected otherwise).
// Returns how many went.
std::size_t removeSelectedFrontPanelItems (Serialization::FrontPanelState& state, const FrontPanelSelection& selection);

// The colour an item's title is drawn in: its stored colour, else white at 0.62 for a divider and
// 0.88 for the rest, made opaque (ARGB).
[[nodiscard]] std::uint32_t effectiveFrontPanelTitleColour (const Serialization::FrontPanelItem& item);

// The stored text of a picked title colour: empty for opaque white (the default), else "AARRGGBB".
[[nodiscard]] juce::String frontPanelTitleColourText (std::uint32_t argb);

//==============================================================================
// Names

// The title colour's label for the listed kinds: "Header color", "Text color",
// "Text / title / header color" or "Title color".
[[nodiscard]] std::string frontPanelTitleColourLabel (const std::vector<Serialization::FrontPanelItemKind>& kinds);

// The undo names of a title colour change and of its reset, by the listed kinds.
[[nodiscard]] juce::String frontPanelTitleColourUndoName (const std::vector<Serialization::FrontPanelItemKind>& kinds);
[[nodiscard]] juce::String frontPanelTitleColourResetUndoName (const std::vector<Serialization::FrontPanelItemKind>& kinds);

// "Delete Front Panel Control" for one item, "Delete Front Panel Controls" for more.
[[nodiscard]] juce::String frontPanelDeleteUndoName (std::size_t count);

} // namespace Quorvane::Nimbrel::UI
