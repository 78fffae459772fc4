/*
 * Decides which of a module's own menu entries survive for the view mode the menu was opened in.
 * The mode is first turned into a single bit, and that bit is then tested against each entry's
 * mask while the entry tree is pruned in place.
 */
#include "ui/canvas/NodeContextMenuFilter.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using ContextMenuEntry = Loomwork::NodeContextMenuEntry;

    bool isContextMenuEntryOffered (const ContextMenuEntry& entry, std::uint8_t viewModeBit) noexcept
    {
        return entry.visible && viewModeBit != 0 && (entry.viewModes & viewModeBit) != 0;
    }
} // namespace

std::uint8_t contextMenuViewModeBit (EditorViewMode mode) noexcept
{
    switch (mode)
    {
        case EditorViewMode::editGraph: return Loomwork::ViewModeBits::editGraph;
        case EditorViewMode::layout:    return Loomwork::ViewModeBits::layout;
        case EditorViewMode::operate:   return Loomwork::ViewModeBits::operate;
        case EditorViewMode::presetBrowser:
        default:                        return 0;
    }
}

void filterContextMenuItems (std::vector<ContextMenuEntry>& entries, std::uint8_t viewModeBit)
{
    // Children go first, so that a submenu whose entries were all removed is already empty when
    // the erase below looks at it. A submenu that is not offered is skipped, as it goes with its
    // whole subtree.
    for (auto& entry : entries)
        if (entry.itemKind == ContextMenuEntry::submenu && isContextMenuEntryOffered (entry, viewModeBit))
            filterContextMenuItems (entry.children, viewModeBit);

    std::erase_if (entries, [viewModeBit] (const ContextMenuEntry& entry)
    {
        if (! isContextMenuEntryOffered (entry, viewModeBit))
            return true;

        if (entry.itemKind == ContextMenuEntry::submenu)
            return entry.children.empty();

        if (entry.itemKind == ContextMenuEntry::command)
            return entry.commandId.empty() || entry.label.empty();

        return false;
    });
}

} // namespace Quorvane::Nimbrel::UI
