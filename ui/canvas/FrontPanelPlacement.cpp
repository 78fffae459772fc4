#include "ui/canvas/FrontPanelPlacement.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

std::vector<const Serialization::FrontPanelItem*>
    visibleFrontPanelItemsOfPage (const Serialization::FrontPanelState& state, const juce::String& pageId)
{
    std::vector<const Serialization::FrontPanelItem*> items;
    for (const auto& item : state.items)
        if (item.visible && item.pageId == pageId)
            items.push_back (&item);

    std::stable_sort (items.begin(), items.end(), [] (const auto* a, const auto* b)
    {
        if (a->order != b->order)
            return a->order < b->order;
        return a->id.compare (b->id) < 0;
    });
    return items;
}

FrontPanelPlacement placeFrontPanel (const FrontPanelPlacementInput& input,
                                     const std::vector<const Serialization::FrontPanelItem*>& items)
{
    FrontPanelPlacement placement;
    const float cw = input.canvasWidth;
    const float ch = input.canvasHeight;

    placement.contentWidth = cw - 10.0f;
    placement.contentHeight = std::max (ch - 10.0f, 80.0f);
    if (placement.contentWidth > 120.0f)
    {
        placement.cellWidth = std::max (120.0f, (placement.contentWidth - 54.0f) * 0.25f);
    }
    else
    {
        placement.contentWidth = 120.0f;
        placement.cellWidth = 120.0f;
    }

    placement.extentWidth = cw;
    placement.extentHeight = ch;
    if (! items.empty())
    {
        int lastAutomaticRow = 0;
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const auto& item = *items[i];
            if (item.manualPosition)
            {
                placement.extentWidth = std::max (placement.extentWidth, item.x + item.w + 10.0f);
                placement.extentHeight = std::max (placement.extentHeight, item.y + item.h + 10.0f);
            }
            else
            {
                lastAutomaticRow = std::max (lastAutomaticRow, static_cast<int> (i) / frontPanelGridColumns);
            }
        }
        placement.extentHeight = std::max (placement.extentHeight,
                                           static_cast<float> (lastAutomaticRow + 1) * frontPanelRowStep + 10.0f);
    }

    const auto& area = input.area;
    placement.maxScrollX = std::max (placement.extentWidth - area.width, 0.0f);
    placement.maxScrollY = std::max (placement.extentHeight - area.height, 0.0f);
    placement.scrollX = std::clamp (input.scrollX, 0.0f, placement.maxScrollX);
    placement.scrollY = std::clamp (input.scrollY, 0.0f, placement.maxScrollY);

    placement.originX = placement.maxScrollX > 1.0f ? area.x - placement.scrollX
                                                    : area.x + std::max ((area.width - cw) * 0.5f, 0.0f);
    placement.originY = placement.maxScrollY > 1.0f ? area.y - placement.scrollY
                                                    : area.y + std::max ((area.height - ch) * 0.5f, 0.0f);
    placement.content = { placement.originX + 5.0f, placement.originY + 5.0f, placement.contentWidth,
                          placement.contentHeight };

    placement.itemRects.reserve (items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = *items[i];
        if (item.manualPosition)
        {
            placement.itemRects.push_back ({ placement.content.x + item.x, placement.content.y + item.y, item.w, item.h });
        }
        else
        {
            const auto column = static_cast<float> (i % frontPanelGridColumns);
            const auto row = static_cast<float> (i / frontPanelGridColumns);
            placement.itemRects.push_back ({ placement.content.x + column * (placement.cellWidth + 18.0f),
                                             placement.content.y + row * frontPanelRowStep, placement.cellWidth,
                                             frontPanelCellHeight });
        }
    }

    return placement;
}

} // namespace Quorvane::Nimbrel::UI
