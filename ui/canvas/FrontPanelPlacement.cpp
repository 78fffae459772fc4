/*
 * Computes one frame's layout of the front panel from the canvas size, the visible area and the
 * requested scroll. The steps depend on each other: item rectangles relative to the content give
 * the extent, the extent gives the scroll range, the clamped scroll gives the origin, and the
 * origin turns the relative rectangles into final ones. It keeps no state between calls, so the
 * clamped scroll goes back to the caller in the result.
 */
#include "ui/canvas/FrontPanelPlacement.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

FrontPanelPlacement placeFrontPanel (const FrontPanelPlacementInput& input,
                                     const std::vector<const Serialization::FrontPanelItem*>& items)
{
    FrontPanelPlacement placement;
    const float cw = input.canvasWidth;
    const float ch = input.canvasHeight;
    const float tabs = std::max (input.pageTabStripHeight, 0.0f);

    placement.contentWidth = std::max (cw - 10.0f, 120.0f);
    placement.contentHeight = std::max (ch - 10.0f, 80.0f);
    placement.cellWidth = Serialization::frontPanelAutomaticCellWidth (cw);
    placement.artboardHeight = ch + tabs;

    const auto localRects = Serialization::frontPanelItemRectsInContent (cw, items);
    placement.extentWidth = cw;
    placement.extentHeight = placement.artboardHeight;
    if (! items.empty())
    {
        int lastAutomaticRow = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const auto& r = localRects[i];
            if (items[i]->manualPosition)
            {
                // The far edge plus the 5-pixel margin on both sides.
                placement.extentWidth = std::max (placement.extentWidth, r.x + r.w + 10.0f);
                placement.extentHeight = std::max (placement.extentHeight, tabs + r.y + r.h + 10.0f);
            }
            else
            {
                // The index counts manual items too: with four columns, an automatic item at index
                // 5 is in row 1 even if the five before it are manual.
                lastAutomaticRow = std::max (lastAutomaticRow, static_cast<int> (i) / Serialization::frontPanelAutomaticColumns);
            }
        }
        // Rows count from 0, hence the + 1. A page with only manual items still reserves one row.
        placement.extentHeight = std::max (placement.extentHeight,
                                           tabs + static_cast<float> (lastAutomaticRow + 1) * Serialization::frontPanelAutomaticRowStep + 10.0f);
    }

    const auto& area = input.area;
    placement.maxScrollX = std::max (placement.extentWidth - area.width, 0.0f);
    placement.maxScrollY = std::max (placement.extentHeight - area.height, 0.0f);
    placement.scrollX = std::clamp (input.scrollX, 0.0f, placement.maxScrollX);
    placement.scrollY = std::clamp (input.scrollY, 0.0f, placement.maxScrollY);

    // An axis that overflows by more than a pixel follows the scroll; otherwise the artboard is
    // centred. An area 1000 wide with a 900 canvas puts originX at area.x + 50.
    placement.originX = placement.maxScrollX > 1.0f ? area.x - placement.scrollX
                                                    : area.x + std::max ((area.width - cw) * 0.5f, 0.0f);
    placement.originY = placement.maxScrollY > 1.0f ? area.y - placement.scrollY
                                                    : area.y + std::max ((area.height - placement.artboardHeight) * 0.5f, 0.0f);
    placement.content = { placement.originX + 5.0f, placement.originY + tabs + 5.0f, placement.contentWidth,
                          placement.contentHeight };

    placement.itemRects.reserve (items.size());
    for (const auto& r : localRects)
        placement.itemRects.push_back ({ placement.content.x + r.x, placement.content.y + r.y, r.w, r.h });

    return placement;
}

} // namespace Quorvane::Nimbrel::UI
