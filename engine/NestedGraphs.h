#pragma once

#include "engine/NodeProcessor.h"

namespace Quorvane::Loomwork
{

// The graph a module holds inside it (a submodule's inner graph), or null.
[[nodiscard]] inline Graph* innerGraphOf (NodeProcessor& processor) noexcept
{
    return processor.nestedGraph();
}

} // namespace Quorvane::Loomwork
