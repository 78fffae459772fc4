#pragma once

#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"

#include <vector>

namespace Quorvane::Nimbrel::UI
{

// Where the front panel's artboard and items go in one frame, without drawing. Items without a
// manual position fill a four-column grid in their sorted order (manual items take a grid index
// too); manual items grow the scrollable extent past the canvas.

// The visible items of a page, by order and then by id.
[[nodiscard]] std::vector<const Serialization::FrontPanelItem*>
    visibleFrontPanelItemsOfPage (const Serialization::FrontPanelState& state, const juce::String& pageId);

struct FrontPanelPlacementInput
{
    float canvasWidth = 900.0f;    // already clamped to its range
    float canvasHeight = 520.0f;
    CanvasRect area;               // the front-panel area of the window
    float scrollX = 0.0f;
    float scrollY = 0.0f;
};

struct FrontPanelPlacement
{
    float contentWidth = 0.0f, contentHeight = 0.0f;
    float cellWidth = 0.0f;
    float extentWidth = 0.0f, extentHeight = 0.0f;
    float maxScrollX = 0.0f, maxScrollY = 0.0f;
    float scrollX = 0.0f, scrollY = 0.0f;   // clamped to 0..max
    float originX = 0.0f, originY = 0.0f;   // the artboard's top-left
    CanvasRect content;                      // the artboard less its 5-pixel margin
    std::vector<CanvasRect> itemRects;       // one per item, in the given order
};

inline constexpr float frontPanelCellHeight = 158.0f;
inline constexpr float frontPanelRowStep = 176.0f;
inline constexpr int frontPanelGridColumns = 4;

[[nodiscard]] FrontPanelPlacement placeFrontPanel (const FrontPanelPlacementInput& input,
                                                   const std::vector<const Serialization::FrontPanelItem*>& items);

} // namespace Quorvane::Nimbrel::UI
