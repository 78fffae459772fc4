#pragma once

#include "engine/GraphTypes.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Loomwork
{

struct VariantScopeState;

// Plain records of saved parameter values, kept by the engine because it applies them
// (ParameterSets); the documents read and write them as variants.

// The parameter values a variant captured for one module, found again by its identity or,
// failing that, by its name.
//
// Copies are deep: a copied entry gets its own nested scope, so a capture into one copy (the
// working base, say) never shows in another (the committed base).
struct VariantModuleState
{
    VariantModuleState() = default;
    VariantModuleState (const VariantModuleState& other);
    VariantModuleState (VariantModuleState&&) noexcept = default;
    VariantModuleState& operator= (const VariantModuleState& other);
    VariantModuleState& operator= (VariantModuleState&&) noexcept = default;
    ~VariantModuleState() = default;

    // No values and no nested scope, or an empty one.
    [[nodiscard]] bool isEmpty() const;

    Loomwork::Uuid nodeId;   // may be nil (always nil when read from a patch file)
    juce::String nodeName;
    std::map<std::string, juce::var> values;          // parameter key -> stored value, bytewise key order
    std::shared_ptr<VariantScopeState> nested;        // a submodule's inner graph, or null
};

// The module states of one graph level, in capture order.
struct VariantScopeState
{
    [[nodiscard]] bool isEmpty() const { return modules.empty(); }

    std::vector<VariantModuleState> modules;
};

inline VariantModuleState::VariantModuleState (const VariantModuleState& other)
    : nodeId (other.nodeId),
      nodeName (other.nodeName),
      values (other.values),
      nested (other.nested != nullptr ? std::make_shared<VariantScopeState> (*other.nested) : nullptr)
{
}

inline VariantModuleState& VariantModuleState::operator= (const VariantModuleState& other)
{
    if (this != &other)
    {
        VariantModuleState copy (other);
        *this = std::move (copy);
    }

    return *this;
}

inline bool VariantModuleState::isEmpty() const
{
    return values.empty() && (nested == nullptr || nested->isEmpty());
}

} // namespace Quorvane::Loomwork
