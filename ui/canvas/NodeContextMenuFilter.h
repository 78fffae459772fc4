#pragma once

#include "engine/NodeContextMenu.h"
#include "ui/graph_view/EditorViewMode.h"

#include <cstdint>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// Which of a module's own context-menu entries the canvas's node menu offers. Pure: the menu
// itself draws what is left.

// The view-mode bit of a node menu opened in `mode` (the query's `viewModeBit`): Edit Graph,
// Layout or Operate. 0 means "none": the preset browser, or any other mode without a bit of its
// own, offers no module command at all.
[[nodiscard]] std::uint8_t contextMenuViewModeBit (EditorViewMode mode) noexcept;

// In place, keeping the order of what stays: submenus are filtered first (recursively), then
// every entry is removed that is hidden, is not offered in `viewModeBit` (0 offers nothing), is a
// submenu left without children, or is a command without an id or a label. Separators that are
// visible and offered stay where they are; disabled entries stay (they are drawn greyed).
void filterContextMenuItems (std::vector<Loomwork::NodeContextMenuEntry>& entries, std::uint8_t viewModeBit);

} // namespace Quorvane::Nimbrel::UI
