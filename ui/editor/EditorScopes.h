#pragma once

#include "engine/GraphTypes.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Quorvane::Loomwork { class Graph; }
namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }

namespace Quorvane::Nimbrel::Plugin
{

// Where a graph sits in the patch: the identities of the submodules leading from the root graph
// down to it (empty for the root itself), as `Loomwork::findGraphPath` finds it. Edits, undo
// steps and the editor's scope stack name graphs this way, because a graph pointer says nothing
// once its submodule is gone.
using ScopePath = std::vector<Loomwork::Uuid>;

inline constexpr const char* rootScopeTitle = "Patch";
inline constexpr const char* unnamedSubmoduleTitle = "Submodule";

// A submodule's name as the scope navigation shows it.
[[nodiscard]] juce::String submoduleScopeTitle (const Processors::SubmoduleProcessor& submodule);

// "<title> - level <n>" (root 0); an empty title reads "Patch" at the root, else "Submodule".
[[nodiscard]] juce::String scopeLevelTitle (const juce::String& title, int level);

// A path followed down from the root: the graph it ends in, the submodule that owns that graph
// (none at the root) and the titles on the way ("Patch > Outer > Inner").
struct ResolvedScope
{
    Loomwork::Graph* graph = nullptr;
    std::shared_ptr<Processors::SubmoduleProcessor> submodule;
    juce::String titlePath;
};

// No result when a step names no node, or a node that is not a submodule, in the graph reached so far.
[[nodiscard]] std::optional<ResolvedScope> resolveScopeForPath (Loomwork::Graph& root, const ScopePath& path);

// Whether the add-module menu offers a module type in a scope: a submodule's port modules only
// inside a submodule, the host's audio input and output modules only at the root.
[[nodiscard]] bool isModuleTypeOfferedInScope (std::string_view typeName, bool insideSubmodule) noexcept;

} // namespace Quorvane::Nimbrel::Plugin
