/*
 * Checks variant names, finds and reorders variants, looks up stored values and brings a whole set
 * into normal form. The functions keep no changing state of their own: each works on the set or
 * scope it is given. Scopes nest, so the scope functions call themselves for the inner levels.
 * normaliseVariantSet uses the name rule and the pruning together, and prunes before it tests
 * whether a scope is empty.
 */
#include "documents/VariantSet.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

bool isReservedVariantName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isEmpty() || trimmed.equalsIgnoreCase ("Default") || trimmed.equalsIgnoreCase ("Base");
}

juce::String variantNameProblem (const VariantSet& set, const juce::String& name, const PatchVariant* ignore)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return "A variant needs a name.";

    if (isReservedVariantName (trimmed))
        return "\"" + trimmed + "\" stands for the patch's base values and cannot name a variant. Choose another name.";

    // Comparing addresses lets a rename keep its own name or change only its letter case. `ignore`
    // must point into this very set, as a copy of the variant would count as a clash.
    for (const auto& variant : set.variants)
        if (&variant != ignore && variant.name.equalsIgnoreCase (trimmed))
            return "A variant named \"" + variant.name + "\" already exists. Choose another name.";

    return {};
}

PatchVariant* findVariant (VariantSet& set, const juce::String& name)
{
    for (auto& variant : set.variants)
        if (variant.name.equalsIgnoreCase (name))
            return &variant;

    return nullptr;
}

const PatchVariant* findVariant (const VariantSet& set, const juce::String& name)
{
    return findVariant (const_cast<VariantSet&> (set), name);
}

void moveVariantToFront (VariantSet& set, const juce::String& name)
{
    const auto trimmed = name.trim();

    if (isReservedVariantName (trimmed))
        return;

    auto found = std::find_if (set.variants.begin(), set.variants.end(),
                               [&trimmed] (const PatchVariant& v) { return v.name.equalsIgnoreCase (trimmed); });

    // Rotating up to and including the found entry keeps the others in order: moving C in A, B, C,
    // D gives C, A, B, D.
    if (found != set.variants.end() && found != set.variants.begin())
        std::rotate (set.variants.begin(), found, found + 1);
}

std::optional<juce::var> findScopeValue (const VariantScopeState& scope, const Loomwork::Uuid& nodeId, const std::string& key)
{
    for (const auto& entry : scope.modules)
    {
        // A matching entry without the key does not end the search: its nested scope and the
        // entries after it are still tried, depth first.
        if (entry.nodeId == nodeId)
            if (const auto value = entry.values.find (key); value != entry.values.end())
                return value->second;

        if (entry.nested != nullptr)
            if (auto nestedValue = findScopeValue (*entry.nested, nodeId, key))
                return nestedValue;
    }

    return std::nullopt;
}

void pruneVariantScope (VariantScopeState& scope)
{
    for (auto& entry : scope.modules)
    {
        if (entry.nested == nullptr)
            continue;

        // Inner levels go first, so a nested scope left empty by its own pruning is dropped before
        // the entry that holds it is judged below.
        pruneVariantScope (*entry.nested);

        if (entry.nested->isEmpty())
            entry.nested.reset();
    }

    std::erase_if (scope.modules, [] (const VariantModuleState& entry) { return entry.isEmpty(); });
}

bool sameVariantScope (const VariantScopeState& a, const VariantScopeState& b)
{
    if (a.modules.size() != b.modules.size())
        return false;

    static const VariantScopeState noScope;

    for (std::size_t i = 0; i < a.modules.size(); ++i)
    {
        const auto& left = a.modules[i];
        const auto& right = b.modules[i];

        if (left.nodeId != right.nodeId || left.nodeName != right.nodeName || left.values != right.values)
            return false;

        if (! sameVariantScope (left.nested != nullptr ? *left.nested : noScope, right.nested != nullptr ? *right.nested : noScope))
            return false;
    }

    return true;
}

void normaliseVariantSet (VariantSet& set)
{
    pruneVariantScope (set.defaultScope);
    pruneVariantScope (set.committedBase);

    std::vector<PatchVariant> kept;
    std::unordered_set<std::string> keptNames;   // upper case, as names are compared ignoring case

    for (auto variant : set.variants)
    {
        variant.name = variant.name.trim();
        variant.description = variant.description.trim();
        pruneVariantScope (variant.scope);

        // Tested before the reserved names, which include the empty one, so an unnamed variant
        // never seeds the base.
        if (variant.name.isEmpty())
            continue;

        // "Base" is reserved like "Default": a variant that carries either name could never be
        // selected, so its values seed an empty base instead of sitting unreachable in the list.
        if (isReservedVariantName (variant.name))
        {
            if (set.defaultScope.isEmpty() && ! variant.scope.isEmpty())
                set.defaultScope = std::move (variant.scope);

            continue;
        }

        // "Lead" and "lead" share the key "LEAD": the second insert fails and that variant is
        // dropped.
        if (keptNames.insert (variant.name.toUpperCase().toStdString()).second)
            kept.push_back (std::move (variant));
    }

    set.variants = std::move (kept);

    // Runs after the loop, because a reserved variant may have filled the working base only there.
    if (set.committedBase.isEmpty() && ! set.defaultScope.isEmpty())
        set.committedBase = set.defaultScope;
}

} // namespace Quorvane::Nimbrel::Serialization
