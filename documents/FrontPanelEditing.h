#pragma once

#include "documents/FrontPanelState.h"

namespace Quorvane::Nimbrel::Serialization
{

// What the editor's front-panel commands need of a front panel besides its load-time rules: fresh
// item ids, the grid new controls land on, and whether an edit changed anything. Pure functions.

// `candidate` ("fp-item" when empty) when no item uses it as its id, else candidate-2,
// candidate-3, ... whichever comes first that no item uses.
[[nodiscard]] juce::String makeUniqueFrontPanelItemId (const FrontPanelState& state, const juce::String& candidate);

// One more than the highest order among the items of that page; 0 on an empty page.
[[nodiscard]] std::int32_t nextFrontPanelItemOrder (const FrontPanelState& state, const juce::String& pageId);

// Puts `item` into the cell its order picks on the page grid: cells are the item's size plus an
// 18 px gap, filling the canvas (less 44 px across and 104 px down) row by row and wrapping
// round to the first cell. The item is narrowed to that area, snapped to the layout grid when
// snapping is on, and marked as placed. A canvas size out of range is brought into range (and a
// non-finite one reset) in `state` first.
void placeFrontPanelItemOnGrid (FrontPanelState& state, FrontPanelItem& item);

// Field by field, lists in order; the runtime group-frame fields are not compared. Floats compare
// by value, so a value that is not a number differs from everything.
[[nodiscard]] bool frontPanelStatesEqual (const FrontPanelState& a, const FrontPanelState& b);

} // namespace Quorvane::Nimbrel::Serialization
