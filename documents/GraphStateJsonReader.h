#pragma once

#include "documents/GraphLoadReport.h"
#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"

#include <juce_core/juce_core.h>

#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// Reads GraphState JSON documents into a live graph. The text is checked as a whole first (every
// graph scope: modules named and distinct, cable endpoints well formed); then each scope is built
// in a private staging graph and published into its destination in one step. The destination, its
// descriptor map and its settings change only when a scope is published; every problem on the way
// becomes an issue of the returned report. Nothing is thrown.
//
// Saved module names are cleaned and made unique the same way as the names of new modules; cables
// and descriptors find their modules by the saved or the cleaned name. Module identities are
// never read: restored modules get fresh ones.
//
// Message thread (or the processor's constructor). Locks the destination only briefly: to copy
// its rate fields, to publish, and to replace its descriptor map.

// The result of the structural check of one scope.
struct PatchScopeCheck
{
    bool ok = true;
    std::string message;
};

// Reads a whole document. `scope` labels the root graph in messages ("Patch", or a submodule's
// name for submodule files).
[[nodiscard]] GraphLoadReport restoreGraphFromJson (const juce::String& text, Loomwork::Graph* destination,
                                                    NodeDescriptorMap& descriptors, GraphRateSettings& settings,
                                                    GraphLoadSource sourceKind, const std::string& name,
                                                    const std::string& scope);

// The structural check of a parsed scope and, recursively, its submodule scopes.
[[nodiscard]] PatchScopeCheck loadPatchScope (const juce::var& root, const std::string& scope);

// Builds one scope in a staging graph and publishes it into `destination` when the scope has its
// "nodes" and "edges" arrays. Used for the root graph and for every submodule's inner graph.
GraphLoadReport& restoreGraphScopeFromJson (const juce::var& root, Loomwork::Graph* destination,
                                            NodeDescriptorMap& descriptors, GraphRateSettings& settings,
                                            GraphLoadReport& report, const std::string& scope);

} // namespace Quorvane::Nimbrel::Serialization
