#pragma once

#include "presets/ModuleCatalog.h"
#include "presets/PresetIndexSource.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The one list of things the canvas offers to add to the graph: the module browser, the module
// dock and their keys all build it the same way and differ only in the search text and category
// they pass. It joins the module catalogue (the types the registry can make and the shown scope
// takes) and the saved submodules of the preset library. Nothing here draws or keeps state: the
// list is built afresh for each use, so it never goes stale.

//==============================================================================
enum class ModuleListItemKind : int
{
    catalogueModule = 0,
    savedSubmodule = 1
};

// The category every saved submodule is listed under, and the filter that picks them alone.
inline constexpr std::string_view savedSubmodulesCategoryName = "Saved Submodules";

// One entry of the list. The pointers refer into the sources it was built from: `entry` into the
// catalogue (built once per process, never changed) for a catalogue module, `record` into the
// preset snapshot for a saved submodule; the other one is null. A caller that keeps something
// beyond one use copies it (the type name, or the record by value).
struct ModuleListItem
{
    ModuleListItemKind kind = ModuleListItemKind::catalogueModule;
    const Presets::ModuleCatalogEntry* entry = nullptr;
    const Presets::PresetRecord* record = nullptr;
    std::string category;      // the catalogue category's name, or "Saved Submodules"
    std::string name;          // display name (UTF-8)
    std::string description;   // secondary line (UTF-8)
    int score = 1;             // relevance; 1 for every entry while the search text is empty
};

// What the list is built from, as the graph view and the canvas's preset model see it.
struct ModuleListSources
{
    // The catalogue's categories in display order; null lists no catalogue module.
    const std::vector<Presets::ModuleCatalogCategory>* categories = nullptr;
    // Whether the shown scope takes a module of this registered type (the view's add-module
    // filter); asked only for types the registry knows. Empty accepts every type.
    std::function<bool (const std::string& typeName)> acceptsModuleType;
    // The preset snapshot to take saved submodules from; null while the view cannot make a node of
    // a saved submodule, which then offers none. The caller refreshes the snapshot just before it
    // builds and drops the list before the snapshot can be replaced.
    const Presets::PresetList* presets = nullptr;
};

//==============================================================================
// The list for a search text and a category filter (UTF-8 of any length, malformed bytes read as
// U+FFFD; both trimmed and lower-cased). With an empty search every listed entry scores 1 and the
// list keeps catalogue order followed by snapshot order; with a search only matching entries are
// listed, the best first, equal scores by name ignoring case, then in their original order. A
// category filter keeps the catalogue category of that name (ignoring case) and "Saved
// Submodules" the saved submodules. Never fails: an empty list means nothing matched.
[[nodiscard]] std::vector<ModuleListItem> buildModuleList (const ModuleListSources& sources, std::string_view searchText,
                                                           std::string_view categoryFilter);

// The text as code points, trimmed of white space at both ends and lower-cased per code point.
[[nodiscard]] std::u32string normaliseSearchText (std::string_view utf8);

// A saved submodule that can be made: a submodule record, neither hidden nor missing, with an
// embedded resource or a file (present when the library was indexed; nothing here looks at the
// file system, as the lists ask on every frame).
[[nodiscard]] bool isSavedSubmoduleAvailable (const Presets::PresetRecord& record);

// A list position kept inside 0 .. count - 1; 0 for an empty list.
[[nodiscard]] int clampListIndex (int index, int count) noexcept;

} // namespace Quorvane::Nimbrel::UI
