#pragma once

#include "engine/GraphTypes.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

struct VariantScopeState;

// The parameter values a variant captured for one module, found again by its identity or,
// failing that, by its name.
struct VariantModuleState
{
    Loomwork::Uuid nodeId;   // may be nil
    juce::String nodeName;
    std::map<std::string, juce::var> values;          // parameter key -> stored value
    std::shared_ptr<VariantScopeState> nested;        // a submodule's inner graph, or null
};

// The module states of one graph level, in capture order.
struct VariantScopeState
{
    std::vector<VariantModuleState> modules;
};

} // namespace Quorvane::Nimbrel::Serialization
