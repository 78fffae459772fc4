/*
 * Keeps the selected items as a set of ids plus one primary id, and the drag and text-buffer state
 * that depends on them. Selecting or toggling an item leaves the primary id inside the set, or
 * empty when the set is empty. `refreshAfterStateChange` has to run once the items have been
 * replaced, so that ids without an item are dropped.
 */
#include "ui/canvas/FrontPanelSelection.h"

namespace Quorvane::Nimbrel::UI
{

void FrontPanelSelection::clearFrontPanelSelection()
{
    primaryId.clear();
    selectedIds.clear();
    dragItemId.clear();
    dragStartRects.clear();
    nameBufferItemId.clear();
    dragMode = noDrag;
    dragStartState.reset();
    marqueeActive = false;
}

bool FrontPanelSelection::isSelected (const std::string& id) const
{
    // The primary item counts as selected even if the set lacks it, whereas `countOnActivePage`
    // looks at the set alone.
    return (! primaryId.empty() && id == primaryId) || selectedIds.count (id) != 0;
}

std::size_t FrontPanelSelection::countOnActivePage (const Serialization::FrontPanelState* state) const
{
    if (state == nullptr || selectedIds.empty())
        return 0;

    std::size_t count = 0;
    for (const auto& item : state->items)
        if (item.pageId == state->activePageId && selectedIds.count (item.id.toStdString()) != 0)
            ++count;

    return count;
}

void FrontPanelSelection::selectFrontPanelItem (const std::string& id, bool exclusive)
{
    if (exclusive)
    {
        selectedIds.clear();
        // An empty id clears the selection when exclusive and changes nothing otherwise.
        if (id.empty())
        {
            primaryId.clear();
            return;
        }
    }
    else if (id.empty())
    {
        return;
    }

    selectedIds.insert (id);
    primaryId = id;
    nameBufferItemId.clear();
}

void FrontPanelSelection::toggle (const std::string& id)
{
    if (id.empty())
        return;

    if (selectedIds.erase (id) != 0)
    {
        // The set keeps no order of selection, so the new primary is whichever id comes first in
        // it.
        if (primaryId == id)
            primaryId = selectedIds.empty() ? std::string() : *selectedIds.begin();
    }
    else
    {
        selectedIds.insert (id);
        primaryId = id;
    }

    nameBufferItemId.clear();
}

void FrontPanelSelection::refreshAfterStateChange (const Serialization::FrontPanelState* state)
{
    nameBufferItemId.clear();
    pageNameBufferPageId.clear();
    widgetTextBufferItemId.clear();
    dragStartState.reset();

    if (state == nullptr)
    {
        clearFrontPanelSelection();
        return;
    }

    std::unordered_set<std::string> existing;
    existing.reserve (state->items.size());
    for (const auto& item : state->items)
        existing.insert (item.id.toStdString());

    // Pruned before a new primary is chosen, so that the replacement is an item that still exists.
    std::erase_if (selectedIds, [&] (const std::string& id) { return existing.count (id) == 0; });

    if (! primaryId.empty() && existing.count (primaryId) == 0)
        primaryId = selectedIds.empty() ? std::string() : *selectedIds.begin();

    dragItemId.clear();
    dragStartRects.clear();
    dragMode = noDrag;
}

} // namespace Quorvane::Nimbrel::UI
