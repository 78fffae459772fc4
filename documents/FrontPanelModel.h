#pragma once

#include "documents/FrontPanelState.h"

#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// Rules every loaded or edited front panel passes through. Pure functions of their arguments.

// Brings every field into range, completes missing values, makes item ids unique, guarantees the
// page "main" and a valid active page, drops lone group ids, drops assets whose data are too large
// and computes the group frames.
void sanitiseFrontPanelState (FrontPanelState& state);
void sanitiseFrontPanelItem (FrontPanelItem& item);
// The canvas size alone: 320..4096 wide (900 when not a number), 220..4096 high (520).
void clampFrontPanelCanvasSize (FrontPanelState& state);
[[nodiscard]] FrontPanelCanvas clampedFrontPanelCanvasSize (FrontPanelCanvas canvas) noexcept;

// "fp-" + first + "-" + second, lower case, every character other than a-z, 0-9, "-" and "_"
// replaced by one "-".
[[nodiscard]] juce::String makeFrontPanelItemId (const juce::String& first, const juce::String& second);
// Gives every item a unique id, in stored order: a control's is made from its binding (a control
// already numbered from its binding, "<id>-<n>", keeps that number while it is free), any other
// item's is its stored id ("fp-item" when empty); a clash adds "-2", "-3", ... So a state read,
// written and read again keeps its ids.
void makeFrontPanelItemIdsUnique (FrontPanelState& state);

// The control items that name the module `moduleName`, by item id, in item order.
[[nodiscard]] std::vector<juce::String> findControlItemIdsForModule (const FrontPanelState& state, const juce::String& moduleName);

// A module got a new name: the control items naming `oldName` (only those listed in `onlyItemIds`,
// when given) name `newName` from now on, with ids made from the new name and then made unique.
// True when an item changed.
bool followModuleNameInFrontPanel (FrontPanelState& state, const juce::String& oldName, const juce::String& newName,
                                   const std::vector<juce::String>* onlyItemIds = nullptr);

// Inserts the page {"main", "Main"} at the front when no page has the id "main".
void ensureDefaultFrontPanelPage (FrontPanelState& state);

[[nodiscard]] FrontPanelPage* findFrontPanelPage (FrontPanelState& state, const juce::String& pageId);
[[nodiscard]] const FrontPanelPage* findFrontPanelPage (const FrontPanelState& state, const juce::String& pageId);

// Recomputes inGroupFrame, leadsGroupFrame and groupFrameBounds of every item.
void layoutFrontPanelItems (FrontPanelState& state);

// Whether two rectangles sit side by side in a row or above each other in a column.
[[nodiscard]] bool rectanglesAdjacent (const FrontPanelRect& a, const FrontPanelRect& b);

// "#54b9ff", "FF54B9FF", " 54B9FF " -> ARGB; anything unreadable gives the fallback.
[[nodiscard]] std::uint32_t parseColourText (const juce::String& text, std::uint32_t fallback);

[[nodiscard]] FrontPanelItemKind parseFrontPanelItemKind (const juce::String& word);
[[nodiscard]] FrontPanelBackgroundScaling parseFrontPanelBackgroundScaling (const juce::String& word);
[[nodiscard]] FrontPanelMeterOrientation parseFrontPanelMeterOrientation (const juce::String& word);
[[nodiscard]] juce::String frontPanelItemKindWord (FrontPanelItemKind kind);
[[nodiscard]] juce::String frontPanelBackgroundScalingWord (FrontPanelBackgroundScaling scaling);
[[nodiscard]] juce::String frontPanelMeterOrientationWord (FrontPanelMeterOrientation orientation);

// Display orders; stable, built fresh on each call, valid while the state is unchanged.
[[nodiscard]] std::vector<const FrontPanelPage*> sortedFrontPanelPages (const FrontPanelState& state);
[[nodiscard]] std::vector<const FrontPanelItem*> sortedFrontPanelItems (const FrontPanelState& state);

} // namespace Quorvane::Nimbrel::Serialization
