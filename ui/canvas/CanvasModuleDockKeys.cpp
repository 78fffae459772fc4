// The module dock's keys: the selection, Return's creation and clearing the search.

#include "ui/canvas/CanvasModuleDock.h"

#include "ui/canvas/CanvasModuleBrowser.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The returned pointers point into `list`, so the list must outlive them.
    std::vector<const ModuleListItem*> dockKeyRows (const std::vector<ModuleListItem>& list)
    {
        std::vector<const ModuleListItem*> rows;
        for (const auto& item : list)
            if (isModuleDockRow (item))
                rows.push_back (&item);
        return rows;
    }

    // Rebuilt from the current search text and category on each call, so the keys count the rows
    // that match now.
    std::vector<ModuleListItem> dockKeyList (const CanvasModuleDockState& state, const ModuleListSources& sources)
    {
        return buildModuleList (sources, std::string_view (state.search.data()), state.category);
    }
} // namespace

void stepModuleDockSelection (CanvasModuleDockState& state, const ModuleListSources& sources, int step)
{
    const auto count = static_cast<int> (dockKeyRows (dockKeyList (state, sources)).size());
    // The empty case stands apart because the upper bound would be -1, below the lower one, which
    // `std::clamp` does not allow. With 5 rows, a step of 1 from 4 stays at 4.
    state.selection = count == 0 ? 0 : std::clamp (state.selection + step, 0, count - 1);
    state.scrollToSelection = true;
}

void createModuleDockSelection (CanvasModuleDockState& state, const ModuleListSources& sources, CanvasDeferredRequests& requests)
{
    // Kept in a local because `rows` points into it.
    const auto list = dockKeyList (state, sources);
    const auto rows = dockKeyRows (list);
    if (rows.empty())
        return;
    const auto& item = *rows[static_cast<std::size_t> (clampListIndex (state.selection, static_cast<int> (rows.size())))];
    requestModuleListCreation (requests, item, state.createPosition);
    state.createPosition += { dockCreateOffset, dockCreateOffset };
}

void clearModuleDockSearch (CanvasModuleDockState& state)
{
    // The category stays; the selection restarts because its old index may name another row in the
    // longer list.
    state.search.fill (0);
    state.selection = 0;
    state.scrollToSelection = true;
}

} // namespace Quorvane::Nimbrel::UI
