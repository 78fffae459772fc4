#pragma once

#include "documents/VariantSet.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// Which parameters a capture keeps: the base keeps every saveable, visible, non-structural one;
// a variant also leaves out modules that cannot be deleted and parameters driven by a cable.
enum class CaptureTarget : std::int32_t
{
    Base = 0,
    Variant = 1
};

// Message thread. These read the live graph and change only the scope they are given; the graph
// mutex is taken only for node snapshots, lookups and edge scans, never across captures.

[[nodiscard]] bool isParameterCapturedByVariant (Loomwork::NodeProcessor& node, const std::string& key,
                                                 const Loomwork::Parameter& parameter, CaptureTarget target);

// The stored form of a parameter's current value (double, 32-bit integer, boolean or text).
[[nodiscard]] juce::var storedParameterValue (const Loomwork::Parameter& parameter);

[[nodiscard]] VariantModuleState captureModuleState (const std::shared_ptr<Loomwork::NodeProcessor>& node,
                                                     CaptureTarget target, bool includeNested);

// Every module of the graph in node order; empty entries are left out.
[[nodiscard]] VariantScopeState captureGraphScope (Loomwork::Graph& graph, CaptureTarget target, bool includeNested);

// Refreshes the values the scope already holds; modules it does not hold are not added.
void refreshScopeFromGraph (VariantScopeState& scope, Loomwork::Graph& graph, CaptureTarget target);

// Folds the live values into the base, except those the variant holds and those driven by a
// cable. Floats within a relative 1e-6 count as equal. True when the base changed.
bool foldLiveValuesIntoBase (VariantScopeState& base, Loomwork::Graph& graph, const VariantScopeState* variant);

// A variant's scope rebuilt for a new membership, at every nesting level: members that already
// had values keep them, new members are captured from the graph, everything else is dropped.
[[nodiscard]] VariantScopeState captureGraphScopeForNodes (const VariantScopeState& previous, Loomwork::Graph& graph,
                                                           const std::unordered_set<Loomwork::Uuid>& members);

// After a structural edit: modules the scope does not hold yet are captured (inner graphs of
// submodules too). Values already stored are left as they are.
void syncScopeWithGraph (VariantScopeState& scope, Loomwork::Graph& graph, CaptureTarget target);

// Replaces the entry for the same module (by identity, else by name) or appends; an empty entry
// is ignored.
void upsertModuleState (VariantScopeState& scope, VariantModuleState&& entry);

// The scope that belongs to `target`, the root graph or the inner graph of a submodule somewhere
// below it, following the submodule entries of `root`; null when the path cannot be followed.
[[nodiscard]] VariantScopeState* findNestedScope (VariantScopeState& root, Loomwork::Graph& rootGraph,
                                                  const Loomwork::Graph& target);
// The same, creating the submodule entries and nested scopes on the way; null only when
// `target` does not lie inside `rootGraph`.
[[nodiscard]] VariantScopeState* findOrCreateNestedScope (VariantScopeState& root, Loomwork::Graph& rootGraph,
                                                          const Loomwork::Graph& target);
// As findNestedScope, but a submodule that has no entry of its identity takes the first entry
// with its name.
[[nodiscard]] VariantScopeState* findNestedScopeByIdOrName (VariantScopeState& root, Loomwork::Graph& rootGraph,
                                                            const Loomwork::Graph& target);

// Drops the entries of those modules from the scope of `target`. True when one was removed.
bool removeNodesFromScope (VariantScopeState& root, Loomwork::Graph& rootGraph, const Loomwork::Graph& target,
                           const std::vector<Loomwork::Uuid>& nodeIds);

// Captures those modules of `target` (with their inner graphs) into its scope, replacing what
// was stored for them. True when anything was captured.
bool recaptureNodesInScope (VariantScopeState& root, Loomwork::Graph& rootGraph, Loomwork::Graph& target,
                            const std::vector<Loomwork::Uuid>& nodeIds, CaptureTarget captureTarget);

// The identities of every entry holding values, nested scopes included (nil identities left out).
[[nodiscard]] std::unordered_set<Loomwork::Uuid> collectScopeModuleIds (const VariantScopeState& scope);

} // namespace Quorvane::Nimbrel::Serialization
