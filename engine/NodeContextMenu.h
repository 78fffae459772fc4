#pragma once

#include "engine/GraphTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quorvane::Loomwork
{

class NodeProcessor;

// Bits of the editor view modes in which a menu entry is offered.
namespace ViewModeBits
{
    inline constexpr std::uint8_t editGraph = 0x1;
    inline constexpr std::uint8_t layout = 0x2;
    inline constexpr std::uint8_t operate = 0x4;
    inline constexpr std::uint8_t all = editGraph | layout | operate;
} // namespace ViewModeBits

struct NodeContextMenuQuery
{
    std::uint8_t viewModeBit = 0;
    Uuid nodeId;
};

struct NodeContextMenuEntry
{
    enum ItemKind : std::uint8_t { command = 0, separator = 1, submenu = 2 };
    // The section an entry is listed under; the canvas shows the actions section as "Actions".
    enum Section : std::uint8_t { generalSection = 0, actionsSection = 7 };

    std::string commandId;
    std::string label;
    std::uint8_t itemKind = command;
    std::uint8_t section = generalSection;
    std::uint8_t viewModes = ViewModeBits::all;
    bool visible = true;
    bool enabled = true;
    bool checkMark = false;
    bool highlighted = false;
    std::vector<NodeContextMenuEntry> children;
};

// A module-specific edit offered from its context menu. `perform` and `undo` return whether
// they changed anything; a command without `undo` is a one-shot action outside the undo history.
struct NodeContextMenuCommand
{
    std::string label;
    std::function<bool (NodeProcessor&)> perform;
    std::function<bool (NodeProcessor&)> undo;
    std::uint8_t stateChangeKind = 0;   // 2: only parameter values changed
};

} // namespace Quorvane::Loomwork
