#pragma once

#include "engine/VariantScopeState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// The saved values of a variant, as the engine applies them.
using VariantModuleState = Loomwork::VariantModuleState;
using VariantScopeState = Loomwork::VariantScopeState;

// A named snapshot of parameter values for some modules of a patch.
struct PatchVariant
{
    juce::String name;
    juce::String description;
    VariantScopeState scope;
};

// The variants of one patch: the working base, the base as last committed, and the list whose
// first entry is the startup variant. A value: copies share nothing.
struct VariantSet
{
    VariantScopeState defaultScope;
    VariantScopeState committedBase;
    std::vector<PatchVariant> variants;
};

enum class VariantCaptureMode : std::int32_t
{
    AllModules = 0,
    SelectedModules = 1,
    FrontPanelModules = 2
};

// What the host state's "variantRuntime" child holds.
struct VariantRuntimeState
{
    VariantScopeState scope;
    juce::String activeName = "Default";
    bool parkedValuesModified = false;
};

// The empty name, "Default" and "Base" (trimmed, any letter case) stand for the base; no list
// entry may carry one of them.
[[nodiscard]] bool isReservedVariantName (const juce::String& name);

// Empty when `name` may name a new or renamed variant of `set`, else a sentence for the user.
// `ignore` is the variant being renamed, which may keep its own name.
[[nodiscard]] juce::String variantNameProblem (const VariantSet& set, const juce::String& name,
                                               const PatchVariant* ignore = nullptr);

// The first variant whose name equals `name` ignoring case (no trimming), or null.
[[nodiscard]] PatchVariant* findVariant (VariantSet& set, const juce::String& name);
[[nodiscard]] const PatchVariant* findVariant (const VariantSet& set, const juce::String& name);

// Moves the named variant (trimmed, ignoring case) to the front; reserved and unknown names do
// nothing.
void moveVariantToFront (VariantSet& set, const juce::String& name);

// The value stored for the module with that identity (searching nested scopes), or none.
[[nodiscard]] std::optional<juce::var> findScopeValue (const VariantScopeState& scope, const Loomwork::Uuid& nodeId,
                                                       const std::string& key);

// Drops empty nested scopes and empty entries.
void pruneVariantScope (VariantScopeState& scope);

// True when both scopes hold the same entries in the same order: identities, names, values and
// nested scopes (a missing nested scope equals an empty one).
[[nodiscard]] bool sameVariantScope (const VariantScopeState& a, const VariantScopeState& b);

// Trims names and descriptions, prunes every scope, folds variants with a reserved name into the
// base, drops duplicate names (first wins) and fills an empty committed base from the working base.
void normaliseVariantSet (VariantSet& set);

} // namespace Quorvane::Nimbrel::Serialization
