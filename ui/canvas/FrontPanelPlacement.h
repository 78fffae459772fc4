#pragma once

#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasHelpers.h"

#include <vector>

namespace Quorvane::Nimbrel::UI
{

// Where the front panel's artboard and items go in one frame, without drawing. Items without a
// manual position fill a four-column grid in their sorted order (manual items take a grid index
// too); manual items grow the scrollable extent past the canvas. While the page tabs are shown,
// the artboard grows by their strip above the content, so that no item lies under a tab.

// The visible items of a page, by order and then by id.
using Serialization::visibleFrontPanelItemsOfPage;

struct FrontPanelPlacementInput
{
    float canvasWidth = 900.0f;    // already clamped to its range
    float canvasHeight = 520.0f;
    CanvasRect area;               // the front-panel area of the window
    float scrollX = 0.0f;
    float scrollY = 0.0f;
    float pageTabStripHeight = 0.0f;   // 0 while the page tabs are not shown
};

struct FrontPanelPlacement
{
    float contentWidth = 0.0f, contentHeight = 0.0f;
    float cellWidth = 0.0f;
    float extentWidth = 0.0f, extentHeight = 0.0f;
    float maxScrollX = 0.0f, maxScrollY = 0.0f;
    float scrollX = 0.0f, scrollY = 0.0f;   // clamped to 0..max
    float originX = 0.0f, originY = 0.0f;   // the artboard's top-left
    float artboardHeight = 0.0f;             // the canvas height and the page tabs' strip
    CanvasRect content;                      // the artboard less the tabs' strip and its 5-pixel margin
    std::vector<CanvasRect> itemRects;       // one per item, in the given order
};

[[nodiscard]] FrontPanelPlacement placeFrontPanel (const FrontPanelPlacementInput& input,
                                                   const std::vector<const Serialization::FrontPanelItem*>& items);

} // namespace Quorvane::Nimbrel::UI
