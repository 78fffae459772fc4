#pragma once

#include "documents/VariantScopeState.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <memory>
#include <string>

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

} // namespace Quorvane::Nimbrel::Serialization
