#pragma once

#include "engine/NodeProcessor.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Quorvane::Loomwork
{

// How many submodules may enclose a graph: the root graph is at depth 0, the inner graph of a
// submodule at the root at depth 1. Far above any real patch (a handful of levels), and low
// enough that every reader, writer and compile step stays within a small stack. Documents that
// nest deeper are cut at this depth with a message, and edits that would nest deeper are refused.
inline constexpr int maximumSubmoduleNesting = 64;

// The graph a module holds inside it (a submodule's inner graph), or null.
[[nodiscard]] inline Graph* innerGraphOf (NodeProcessor& processor) noexcept
{
    return processor.nestedGraph();
}

// Visits every module of the graph and, right after a module that holds a graph, every module of
// that graph (depth first). Each graph's mutex is held only while its modules are listed, never
// while `visit` runs, so a visit may lock the graph or call into the module freely. Returning
// false from `visit` stops the walk; the function returns false when it was stopped. The walk
// keeps its own stack, so a chain of any depth is safe, and enters each graph once.
bool visitModulesDepthFirst (Graph& graph, const std::function<bool (const std::shared_ptr<NodeProcessor>&)>& visit);

// The same walk, also naming the graph that holds each module. A module's inner graph is listed
// only after `visit` has returned for the module, so a visit may fill or re-point it.
bool visitModulesWithHolders (Graph& graph, const std::function<bool (Graph& holder, const std::shared_ptr<NodeProcessor>&)>& visit);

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

//==============================================================================
// Every graph of one tree runs at the root's timing: the compiled plan steps them all together.

// Gives `graph` the sample rate, maximum block size and both resolution dividers of `source`.
void followGraphTiming (Graph& graph, const Graph& source) noexcept;
[[nodiscard]] bool hasGraphTiming (const Graph& graph, const Graph& source) noexcept;

// Gives every graph nested in `top`, at any depth, the timing of `top`. Call it wherever the
// root's timing changes (prepare, divider change); a submodule takes its owner's timing itself
// when it is made or added to a graph, so inserted, cloned and restored trees follow.
void shareTimingWithNestedGraphs (Graph& top);

// How many submodules enclose `graph`, following each inner graph's link to the graph holding
// its submodule (see `Graph::enclosingGraph`). Stops counting once `stopAbove` is exceeded.
[[nodiscard]] int nestingDepthOf (const Graph& graph, int stopAbove = maximumSubmoduleNesting) noexcept;

// How many levels of submodules lie inside `top`: 0 when it holds none, 1 when its submodules
// hold none, and so on. Stops counting once `stopAbove` is exceeded (it returns stopAbove + 1).
[[nodiscard]] int nestedLevelsBelow (Graph& top, int stopAbove = maximumSubmoduleNesting);

} // namespace Quorvane::Loomwork
