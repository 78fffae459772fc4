#pragma once

#include "documents/FrontPanelState.h"

#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// What the editor's front-panel commands need of a front panel besides its load-time rules: fresh
// item ids, the grid new controls land on, and whether an edit changed anything. Pure functions.

// `candidate` ("fp-item" when empty) when no item uses it as its id, else candidate-2,
// candidate-3, ... whichever comes first that no item uses.
[[nodiscard]] juce::String makeUniqueFrontPanelItemId (const FrontPanelState& state, const juce::String& candidate);

// One more than the highest order among the items of that page; 0 on an empty page.
[[nodiscard]] std::int32_t nextFrontPanelItemOrder (const FrontPanelState& state, const juce::String& pageId);

// Items without a manual position fill four columns of automatic cells, each 158 px high with
// rows 176 px apart and columns 18 px apart.
inline constexpr float frontPanelAutomaticCellHeight = 158.0f;
inline constexpr float frontPanelAutomaticRowStep = 176.0f;
inline constexpr float frontPanelAutomaticColumnGap = 18.0f;
inline constexpr int frontPanelAutomaticColumns = 4;

// The automatic cells' width on a canvas that wide: a quarter of the content (the canvas less its
// 5 px margins) after the gaps, at least 120.
[[nodiscard]] float frontPanelAutomaticCellWidth (float canvasWidth) noexcept;

// The visible items of a page, by order and then by id: the order the front panel draws them in.
[[nodiscard]] std::vector<const FrontPanelItem*> visibleFrontPanelItemsOfPage (const FrontPanelState& state,
                                                                              const juce::String& pageId);

// Where each of `items` (in drawing order) sits relative to the panel's content origin: a manual
// item at its own rectangle, any other in the automatic cell its index picks (manual items take an
// index too).
[[nodiscard]] std::vector<FrontPanelRect> frontPanelItemRectsInContent (float canvasWidth,
                                                                        const std::vector<const FrontPanelItem*>& items);

// Puts `item` into the first cell of its page's grid that overlaps no other visible item of that
// page: cells are the item's size plus an 18 px gap, filling the canvas (less 44 px across and
// 104 px down) row by row. When every cell on the canvas is taken, the item goes into the first
// free cell of the rows below and the canvas grows down to hold it (up to its largest height, 4096;
// past that the item stays on the canvas, over another), so that every new item lies on the
// artboard. The item is narrowed to that area, snapped to the layout grid when snapping is on, and
// marked as placed. A canvas size out of range is brought into range (and a non-finite one reset)
// in `state` first. True when the canvas grew.
bool placeFrontPanelItemOnGrid (FrontPanelState& state, FrontPanelItem& item);

// Field by field, lists in order; the runtime group-frame fields are not compared. Floats compare
// by value, so a value that is not a number differs from everything.
[[nodiscard]] bool frontPanelStatesEqual (const FrontPanelState& a, const FrontPanelState& b);

} // namespace Quorvane::Nimbrel::Serialization
