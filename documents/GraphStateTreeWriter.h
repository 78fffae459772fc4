#pragma once

#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "documents/ParameterState.h"
#include "engine/Graph.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// One problem met while writing the tree form; the host-state report prints a heading per kind.
enum class GraphStateWriteIssueKind : std::int32_t
{
    graphUnavailable = 0,            // graph missing, order lists out of step, bad cable order
    nodeNotSerializable = 1,
    sourceModuleMissing = 2,
    targetModuleMissing = 3,
    sourcePinNotSerializable = 4,
    targetPinNotSerializable = 5
};

struct GraphStateWriteIssue
{
    GraphStateWriteIssueKind kind = GraphStateWriteIssueKind::graphUnavailable;
    std::string scope;
    std::string sourceEndpoint;   // cable issues only
    std::string targetEndpoint;
    std::string message;
};

// What a tree write managed, so that the host-state writer can keep its previous tree when the
// new one is incomplete. Nested graphs add their counts and issues in.
struct GraphStateWriteResult
{
    bool complete = false;
    std::int32_t moduleCount = 0;          // node-order entries visited, missing ones included
    std::int32_t modulesWritten = 0;
    std::int32_t connectionCount = 0;      // cables of the edge order found in the cable map, once each
    std::int32_t connectionsWritten = 0;
    std::vector<GraphStateWriteIssue> issues;
};

// Writes the graph's tree form (host state) into `tree`, replacing whatever it held:
//
//   properties "async", "version" = 1;
//   "settings";
//   "nodes":       <typeName> {id, name, muted, custom state} with "structure", "params",
//                  custom children and, for submodules, "submodule-graph" / "GraphState";
//   "edges":       "edge" {id, src, srcPin, dst, dstPin}, pins named by pin state keys;
//   "descriptors": <module identity> {nd-... properties, "nd-node-data"}.
//
// Identities are kept, as 36-character lower-case text. Holds one graph's mutex at a time: each
// level is written under its own, and a submodule's graph after its holder's mutex is released.
// A null graph leaves the tree untouched.
// `storedValues`, when given, supplies the value of a parameter that a cable drives, written in
// place of its live value: the cable moves that value at every block, so the live one would make
// every save of an unchanged session differ. A parameter it gives no value for is written live.
// The message of a write refused because the graph nests submodules deeper than
// `Loomwork::maximumSubmoduleNesting`, which no reader would restore whole.
[[nodiscard]] std::string nestedTooDeeplyToSaveMessage();

GraphStateWriteResult writeGraphStateTree (Loomwork::Graph* graph, const NodeDescriptorMap& descriptors,
                                           const GraphRateSettings& settings, juce::ValueTree& tree,
                                           const std::string& scope, const ParameterValueProvider& storedValues = {});

} // namespace Quorvane::Nimbrel::Serialization
