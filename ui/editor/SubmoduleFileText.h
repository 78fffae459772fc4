#pragma once

#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace Quorvane::Loomwork { class Graph; }

namespace Quorvane::Nimbrel::Plugin
{

// The text of a submodule file: the graph's GraphState document on one line, as patch files are
// written. With a title the document also carries "metadata" ({"title", "kind": "submodule",
// "category": "submodules"}) so that the preset browser lists the file as a submodule under that
// title. Empty when there is no graph. Message thread (the graph's mutex is taken while it is read).
[[nodiscard]] juce::String submoduleFileText (Loomwork::Graph* graph, const Serialization::NodeDescriptorMap& nodeUiState,
                                              const Serialization::GraphRateSettings& settings,
                                              const std::optional<juce::String>& metadataTitle);

} // namespace Quorvane::Nimbrel::Plugin
