#pragma once

#include "documents/GraphLoadReport.h"
#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "engine/NodeNameIndex.h"
#include "engine/NodeProcessor.h"

#include <functional>
#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// Steps the two graph readers share around their private staging graph. Message thread.

// More modules than this in one document, submodules' inner graphs included, are refused before
// any is made: each costs about a tenth of a millisecond and a few kilobytes, and real patches
// hold a few hundred, while ten hostile megabytes could declare a quarter of a million.
inline constexpr std::size_t maximumModulesPerDocument = 8192;

[[nodiscard]] std::string tooManyModulesMessage();

// Patch files that nest submodules deeper than `Loomwork::maximumSubmoduleNesting` are refused whole.
[[nodiscard]] std::string nestedTooDeeplyToLoadMessage();

// Copies the destination's async flag, rate dividers and sample rate (44100 when unusable) into a
// new, empty staging graph, under the destination's mutex.
void prepareStagingGraph (Loomwork::Graph& staging, Loomwork::Graph& destination);

// The module label of load messages: "Name (Type)", or the type alone when the name is empty.
[[nodiscard]] std::string moduleLabel (const std::string& name, const std::string& type);

// After a restored module's groups, state and parameters are in place: rebuilds its pin-group
// index for both sides and its pin layout, and stamps every pin with the module's identity and
// its direction.
void finishRestoredModule (Loomwork::NodeProcessor& module);

// Gives a module read from a document the name it was saved with, cleaned and made unique among
// the names already added to `names` as a new module's name would be; a name with nothing left
// after cleaning keeps the module's default name. When the module keeps a name other than the
// saved one, the report records the rename so that the document's references can follow it.
void adoptSavedName (Loomwork::NodeProcessor& module, const std::string& savedName, Loomwork::NodeNameIndex& names,
                     GraphLoadReport& report, const std::string& scope);

// Publishes a finished staging graph into the destination: moves the modules and cables over,
// replaces the descriptor map and the settings, lets every module refresh its derived values and
// reports any cable that publication lost or gained. Sets `report.published`.
void publishRestoredScope (Loomwork::Graph& staging, Loomwork::Graph& destination, NodeDescriptorMap& stagingDescriptors,
                           NodeDescriptorMap& descriptors, const GraphRateSettings& restoredSettings,
                           GraphRateSettings& settings, GraphLoadReport& report, const std::string& scope);

// Reads a scope into a private staging graph with `build` and, when the report is still usable,
// publishes it into the destination; a failed build leaves the destination, its descriptors and
// settings as they were. Sets `report.complete`.
using StagingBuild = std::function<void (Loomwork::Graph& staging, NodeDescriptorMap& stagingDescriptors,
                                         GraphRateSettings& stagingSettings)>;
void restoreThroughStaging (Loomwork::Graph& destination, NodeDescriptorMap& descriptors, GraphRateSettings& settings,
                            GraphLoadReport& report, const std::string& scope, const StagingBuild& build);

// Adds a nested scope's counts and issues to the enclosing report.
void mergeNestedReport (GraphLoadReport& outer, GraphLoadReport&& nested);

} // namespace Quorvane::Nimbrel::Serialization
