#pragma once

#include "engine/NodeProcessor.h"

namespace Quorvane::Loomwork
{

// Finds the graph a module holds inside it (a submodule's inner graph), or null. The graph
// library does not know the submodule module type, so the product installs the lookup once at
// start-up; until then no module holds a graph. Install before any other thread runs.
using InnerGraphLookup = Graph* (*) (NodeProcessor& processor);

void setInnerGraphLookup (InnerGraphLookup lookup) noexcept;
[[nodiscard]] Graph* innerGraphOf (NodeProcessor& processor) noexcept;

} // namespace Quorvane::Loomwork
