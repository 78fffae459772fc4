#pragma once

#include "engine/NodeProcessor.h"

#include <functional>
#include <memory>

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

} // namespace Quorvane::Loomwork
