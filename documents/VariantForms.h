#pragma once

#include "documents/VariantSet.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Serialization
{

// The stored forms of variants.
//
//   Patch file "variants": {"items": [{"name", "description"?, "modules": {name: {"p": [k, v, ...], "c": {...}}}}]}
//   (no identities and no base scopes: a patch file's base is its graph);
//   host state "variants" tree: "default"/"committedBase" (each holding a "scope") and "variant"
//   children, scopes as "module" {id, name} with "p" {key, value} and nested "scope" children.
//
// Readers are lenient and normalise the set, then move the variant named by "load" to the front.

[[nodiscard]] juce::var writeVariantsJson (const VariantSet& set);
[[nodiscard]] juce::var writeVariantModulesJson (const VariantScopeState& scope);
[[nodiscard]] VariantSet readVariantsJson (const juce::var& value);
[[nodiscard]] VariantScopeState readVariantModulesJson (const juce::var& value);

[[nodiscard]] juce::ValueTree writeVariantsTree (const VariantSet& set);
[[nodiscard]] juce::ValueTree writeVariantScopeTree (const VariantScopeState& scope);
[[nodiscard]] VariantSet readVariantsTree (const juce::ValueTree& tree);
[[nodiscard]] VariantScopeState readVariantScopeTree (const juce::ValueTree& tree);

// Reads the host state's "variantRuntime" child.
[[nodiscard]] VariantRuntimeState readVariants (const juce::ValueTree& runtimeTree);

// 32 hexadecimal digits of either case, hyphens anywhere ignored, optionally in braces.
[[nodiscard]] std::optional<Loomwork::Uuid> parseLenientUuid (const juce::String& text);

} // namespace Quorvane::Nimbrel::Serialization
