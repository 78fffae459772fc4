#pragma once

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "engine/VariantScopeState.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Quorvane::Loomwork
{

// How `applyParameterSet` treats parameters whose pin receives a cable.
enum class ParameterSetMode : std::int32_t
{
    applyAll = 0,
    skipCabledParameters = 1
};

// Message thread. Applies a saved parameter set to a graph (and, for nested states, to the inner
// graphs of its submodules) through one parameter-change batch, with origin "saved values".
// Entries and keys that cannot be resolved are skipped.
void applyParameterSet (const VariantScopeState& state, Graph& graph, ParameterSetMode mode);

// Posts one value in the stored form of parameter sets and variants (double, integer, boolean or
// text) to a parameter by the parameter's type; numbers out of range saturate.
void postStoredParameterValue (NodeProcessor& processor, Parameter& parameter, const juce::var& value, std::int32_t origin);

// The first module in node order whose name equals `name` byte for byte, or null. Takes the
// graph mutex.
[[nodiscard]] std::shared_ptr<NodeProcessor> findProcessorByName (Graph& graph, const std::string& name);

// The module with this identity in the graph itself (not in inner graphs), or null. Takes the
// graph mutex.
[[nodiscard]] std::shared_ptr<NodeProcessor> findModuleInGraph (Graph& graph, const Uuid& id);

// The module a saved entry stands for: by identity, else by its non-empty name. Takes the graph mutex.
[[nodiscard]] std::shared_ptr<NodeProcessor> findScopeEntryModule (Graph& graph, const VariantModuleState& entry);

// The input pins of the graph that a cable feeds. Takes the graph mutex.
[[nodiscard]] std::unordered_set<Uuid> collectCableTargetPinIds (Graph& graph);

// Every module of the graph in node order (plain nodes are left out). Takes the graph mutex.
[[nodiscard]] std::vector<std::shared_ptr<NodeProcessor>> snapshotProcessors (Graph& graph);

// True when `inner` is `outer` or the inner graph of a submodule somewhere below it; `path` then
// holds the submodule ids leading to it (unchanged when false or when the graphs are equal).
[[nodiscard]] bool graphContains (Graph& outer, const Graph& inner, std::vector<Uuid>& path);

// Re-binds the entries of a saved set to the live modules: ids and names are replaced by those
// of the module found (by id, else by name). The tree form also tries the id lookup when the id
// is nil.
void resolveParameterSetNodes (VariantScopeState& state, Graph& graph);
void resolveNodeReferenceTree (VariantScopeState& state, Graph& graph);

} // namespace Quorvane::Loomwork
