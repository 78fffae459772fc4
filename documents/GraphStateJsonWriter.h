#pragma once

#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "documents/ParameterState.h"
#include "engine/Graph.h"

#include <juce_core/juce_core.h>

namespace Quorvane::Nimbrel::Serialization
{

// The GraphState JSON document of one graph (the body of patch and submodule files):
//
//   {"type": "GraphState", "async", "version": 1, "settings": {...},
//    "nodes": [{"type", "name", "muted", "params", <variable groups>, "stateProps", "state", "subgraph"}],
//    "edges": [{"from": "Module.pinToken", "to": "Module.pinToken"}],
//    "descriptors": [...]}   (only when a descriptor is written)
//
// Cables name their ends by module name and pin token; module identities are not stored. Nodes
// and cables follow the graph's orders, descriptors the graph's node order. Holds one graph's
// mutex at a time: each level is written under its own, and a submodule's graph after its
// holder's mutex is released. Message thread; the
// descriptor map and settings are read without a lock. A void value when the graph is null or
// nests submodules deeper than `Loomwork::maximumSubmoduleNesting` (no reader would load it).
[[nodiscard]] juce::var writeGraphState (Loomwork::Graph* graph, const NodeDescriptorMap& descriptors,
                                         const GraphRateSettings& settings, const ParameterValueProvider& provider = {});

// The one-line text form: a blank after every colon and comma, at most 15 decimal places,
// whole doubles keeping one decimal ("10.0").
[[nodiscard]] juce::String graphStateToText (const juce::var& document);

} // namespace Quorvane::Nimbrel::Serialization
