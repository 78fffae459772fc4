#pragma once

#include "engine/GraphTypes.h"

#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

// What a graph view hands the variant commands that work on its selection: the graph it shows
// (the root graph or the inner graph of a submodule; null when it shows none) and the modules
// selected there, in selection order.
struct ModuleSelection
{
    Loomwork::Graph* graph = nullptr;
    std::vector<Loomwork::Uuid> moduleIds;
};

// What the editor tells the user when a variant command answers false.
namespace VariantCommandTexts
{
    inline constexpr const char* createRefused = "Could not create Variant (check name and capture scope)";
    inline constexpr const char* editRefused = "Could not edit Variant (name may already exist)";
    inline constexpr const char* managerRefused = "Could not update Variants";
} // namespace VariantCommandTexts

} // namespace Quorvane::Nimbrel::Plugin
