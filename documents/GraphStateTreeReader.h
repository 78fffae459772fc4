#pragma once

#include "documents/GraphLoadReport.h"
#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "engine/NestedGraphs.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// Restores a graph from its tree form (host state) into `destination`, keeping the saved module
// and cable identities. The graph is built in a private staging graph and published in one step
// as soon as the tree itself is valid, even when collections inside it are missing; the report
// lists every problem. An invalid tree or a null destination changes nothing. Nothing is thrown.
//
// Saved names are cleaned and made unique the way new names are (cables name their ends by
// identity, so they still connect); a module identity that appears twice in the tree is refused
// the second time; submodules nest at most `maximumSubmoduleNesting` levels deep.
//
// Runs where the host-state restore runs. Locks the destination only briefly: to copy its rate
// fields, to publish, and to replace its descriptor map.
[[nodiscard]] GraphLoadReport restoreGraphFromValueTree (const juce::ValueTree& tree, Loomwork::Graph* destination,
                                                         NodeDescriptorMap& descriptors, GraphRateSettings& settings,
                                                         GraphLoadSource sourceKind, const std::string& name,
                                                         const std::string& scope);

using Loomwork::maximumSubmoduleNesting;

} // namespace Quorvane::Nimbrel::Serialization
