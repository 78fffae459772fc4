// Which of a module's own context-menu entries the node menu offers in each view mode.

#include "ui/canvas/NodeContextMenuFilter.h"

#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace loom = Quorvane::Loomwork;
using MenuEntry = loom::NodeContextMenuEntry;
namespace modeBits = loom::ViewModeBits;

// Sets only the id, label and mode mask, so the other fields keep the defaults of MenuEntry. A
// test that needs a hidden or disabled command changes the returned entry afterwards.
MenuEntry menuCommand (std::string id, std::string label, std::uint8_t viewModes = modeBits::all)
{
    MenuEntry entry;
    entry.commandId = std::move (id);
    entry.label = std::move (label);
    entry.viewModes = viewModes;
    return entry;
}

// Carries no id and no label, yet the filter must not drop it for that as it drops a command
// without them. The mask lets a separator belong to one mode.
MenuEntry menuSeparator (std::uint8_t viewModes = modeBits::all)
{
    MenuEntry entry;
    entry.itemKind = MenuEntry::separator;
    entry.viewModes = viewModes;
    return entry;
}

// The submenu's mask and its children's masks are independent: with the default mask it is offered
// in every mode, but it still goes once the filter has removed all its children.
MenuEntry menuSubmenu (std::string label, std::vector<MenuEntry> children, std::uint8_t viewModes = modeBits::all)
{
    MenuEntry entry;
    entry.label = std::move (label);
    entry.itemKind = MenuEntry::submenu;
    entry.viewModes = viewModes;
    entry.children = std::move (children);
    return entry;
}

// A module's menu with something for every rule: entries for one mode or several, hidden and
// incomplete commands, separators, and submenus that some modes leave empty.
std::vector<MenuEntry> contextMenuFixture()
{
    auto hidden = menuCommand ("hidden", "Hidden");
    hidden.visible = false;
    auto disabled = menuCommand ("disabled", "Disabled");
    disabled.enabled = false;
    // The child is visible and offered in all modes, so only the submenu's own visible flag can be
    // the reason it disappears.
    auto hiddenSubmenu = menuSubmenu ("Hidden Submenu", { menuCommand ("inside", "Inside") });
    hiddenSubmenu.visible = false;

    // Order matters: KeptEntriesAreUnchanged finds entries by position after filtering. For Edit
    // Graph, what stays is Reset, the separator, Edit Curve, Place, Disabled and Shapes, so
    // Disabled is at index 4 and Shapes at 5. Adding an entry that survives in that mode shifts
    // those numbers as well as the expected paths.
    return {
        menuCommand ("reset", "Reset"),
        menuSeparator(),
        menuCommand ("edit-curve", "Edit Curve", modeBits::editGraph),
        menuCommand ("place", "Place", modeBits::layout | modeBits::editGraph),
        menuCommand ("play", "Play", modeBits::operate),
        menuCommand ("nowhere", "Nowhere", 0),
        hidden,
        disabled,
        menuCommand ("", "No Id"),
        menuCommand ("no-label", ""),
        menuSeparator (modeBits::operate),
        menuSubmenu ("Shapes", { menuCommand ("sine", "Sine", modeBits::editGraph), menuCommand ("saw", "Saw", modeBits::layout) }),
        menuSubmenu ("Outer", { menuSubmenu ("Inner", { menuCommand ("deep", "Deep", modeBits::layout) }) }),
        menuSubmenu ("Empty From The Start", {}),
        hiddenSubmenu,
    };
}

// The tree as paths in order ("Shapes/Sine", "---" for a separator).
void collectContextMenuPaths (const std::vector<MenuEntry>& entries, const std::string& prefix, std::vector<std::string>& paths)
{
    for (const auto& entry : entries)
    {
        if (entry.itemKind == MenuEntry::separator)
        {
            paths.push_back (prefix + "---");
            continue;
        }
        // The parent is listed before its children, and even when it has none. A submenu wrongly
        // left empty would therefore show up as a bare label and fail the comparison.
        paths.push_back (prefix + entry.label);
        collectContextMenuPaths (entry.children, prefix + entry.label + "/", paths);
    }
}

std::vector<std::string> filteredContextMenuPaths (std::uint8_t viewModeBit)
{
    // The filter edits the vector in place, so each call starts from a new fixture and one mode's
    // removals can't affect the next.
    auto entries = contextMenuFixture();
    ui::filterContextMenuItems (entries, viewModeBit);
    std::vector<std::string> paths;
    collectContextMenuPaths (entries, {}, paths);
    return paths;
}

using Paths = std::vector<std::string>;

TEST (NodeContextMenuFilter, EachViewModeKeepsOnlyWhatItOffers)
{
    struct Case { std::uint8_t viewModeBit; Paths expected; const char* what; };
    // Layout shows the nesting rule: Deep is offered there, so Inner and Outer stay around it,
    // while Shapes keeps Saw and loses Sine. In Operate neither submenu has a child left, so both
    // go, and the Operate-only separator stays although nothing follows it. With bit 0 no mask can
    // match, so even Reset and the plain separator go. Nowhere, Hidden, No Id and the entry
    // without a label appear in no row.
    const Case cases[] = {
        { modeBits::editGraph,
          { "Reset", "---", "Edit Curve", "Place", "Disabled", "Shapes", "Shapes/Sine" },
          "Edit Graph" },
        { modeBits::layout,
          { "Reset", "---", "Place", "Disabled", "Shapes", "Shapes/Saw", "Outer", "Outer/Inner", "Outer/Inner/Deep" },
          "Layout" },
        { modeBits::operate,
          { "Reset", "---", "Play", "Disabled", "---" },
          "Operate: submenus left empty go, separators stay" },
        { 0, {}, "none (the preset browser): nothing at all" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (filteredContextMenuPaths (c.viewModeBit), c.expected) << c.what;
}

TEST (NodeContextMenuFilter, KeptEntriesAreUnchanged)
{
    auto entries = contextMenuFixture();
    ui::filterContextMenuItems (entries, modeBits::editGraph);

    // Stops the test here on a wrong count, because the next lines index entries 4 and 5 directly.
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (entries[4].commandId, "disabled");
    EXPECT_FALSE (entries[4].enabled) << "a disabled command is shown greyed, not removed";
    // Shapes started with Sine and Saw; Saw is for Layout only, so Sine is the one child left to
    // be at the front.
    EXPECT_EQ (entries[5].children.front().commandId, "sine");
}

TEST (NodeContextMenuFilter, ViewModesMapToTheirBitsAndThePresetBrowserToNone)
{
    EXPECT_EQ (ui::contextMenuViewModeBit (ui::EditorViewMode::editGraph), modeBits::editGraph);
    EXPECT_EQ (ui::contextMenuViewModeBit (ui::EditorViewMode::layout), modeBits::layout);
    EXPECT_EQ (ui::contextMenuViewModeBit (ui::EditorViewMode::operate), modeBits::operate);
    EXPECT_EQ (ui::contextMenuViewModeBit (ui::EditorViewMode::presetBrowser), 0);
    // A value outside the four modes must also give 0, which makes the filter offer nothing.
    EXPECT_EQ (ui::contextMenuViewModeBit (static_cast<ui::EditorViewMode> (9)), 0);
}

// A shipped module's own commands, through the same filter the node menu uses.
TEST (NodeContextMenuFilter, AModulesOwnCommandsAreOfferedInEveryEditingMode)
{
    auto module = Quorvane::Nimbrel::Processors::createProcessor ("RandomParameterGeneratorProcessor", nullptr);
    ASSERT_NE (module, nullptr);
    loom::initialiseNewNode (*module);

    for (const auto mode : { ui::EditorViewMode::editGraph, ui::EditorViewMode::layout, ui::EditorViewMode::operate,
                             ui::EditorViewMode::presetBrowser })
    {
        const auto bit = ui::contextMenuViewModeBit (mode);
        std::vector<MenuEntry> entries;
        module->populateContextMenu ({ bit, {} }, entries);
        // Checked before filtering, in the preset browser too: the module fills the list even for
        // bit 0, so the empty result expected below is the work of the filter and not of an empty
        // menu.
        ASSERT_FALSE (entries.empty());

        ui::filterContextMenuItems (entries, bit);
        Paths paths;
        collectContextMenuPaths (entries, {}, paths);
        // The parentheses around the second Paths are needed: without them the preprocessor would
        // split the macro arguments at the commas inside the braces.
        EXPECT_EQ (paths, bit == 0 ? Paths {} : (Paths { "Generate Random", "Save Random", "Clear Random" }))
            << static_cast<int> (mode);
    }
}

} // namespace
