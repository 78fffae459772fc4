#pragma once

#include "engine/Graph.h"
#include "engine/VariantScopeState.h"

namespace Quorvane::Nimbrel::Compiler
{

// Message thread. True when every saved module state matches the live graph: each module is
// found (by id, else by name), each saved value equals its live parameter (floats within a
// relative 1e-6), parameters driven by a cable always match, and nested states match the inner
// graphs of their submodules. Changes nothing.
[[nodiscard]] bool variantScopeMatchesGraph (const Loomwork::VariantScopeState& scope, Loomwork::Graph& graph);

} // namespace Quorvane::Nimbrel::Compiler
