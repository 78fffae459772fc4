#pragma once

#include "engine/NodeProcessor.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Quorvane::Loomwork
{

// The graph a module holds inside it (a submodule's inner graph), or null.
[[nodiscard]] inline Graph* innerGraphOf (NodeProcessor& processor) noexcept
{
    return processor.nestedGraph();
}

// Visits every module of the graph and, right after a module that holds a graph, every module of
// that graph (depth first). Each graph's mutex is held only while its modules are listed, never
// while `visit` runs, so a visit may lock the graph or call into the module freely. Returning
// false from `visit` stops the walk; the function returns false when it was stopped.
bool visitModulesDepthFirst (Graph& graph, const std::function<bool (const std::shared_ptr<NodeProcessor>&)>& visit);

// The module with this identity in the graph or any graph nested in it (first found, depth first).
[[nodiscard]] std::shared_ptr<NodeProcessor> findModuleById (Graph& graph, const Uuid& id);

// Where `target` sits below `root`: the identities of the modules whose inner graphs lead down to
// it (empty for the root itself). Searched depth first in node order, each graph once (a graph
// reachable along two ways is searched along the first, and a graph that holds itself ends the
// search of that way); without recursion, so no nesting depth can exhaust the caller's stack.
// Each graph's mutex is held only while its modules are listed. No result for a null target or
// one that cannot be reached. This is the one search of a graph's path: edits, undo steps,
// variants and the editor's scopes all name graphs by it.
[[nodiscard]] std::optional<std::vector<Uuid>> findGraphPath (Graph& root, const Graph* target);

} // namespace Quorvane::Loomwork
