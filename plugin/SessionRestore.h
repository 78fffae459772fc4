#pragma once

// The document-level half of a host-state restore: decoding the host's bytes, reading the parts of
// the tree that are adopted together with the graph, and restoring the graph child. Nothing here
// needs the plug-in's audio-processor or GUI modules, so the fuzz build runs exactly these steps.

#include "documents/GraphLoadReport.h"
#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "documents/PatchDocument.h"
#include "documents/VariantSet.h"
#include "engine/Graph.h"
#include "plugin/SessionState.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Plugin
{

// The tree in a host's state block, or an invalid tree when the block is null or empty, is not
// exactly one complete value tree (cut, damaged, bytes left over; see `isCompleteValueTreeBlob`),
// or holds another product's tree (any root type but ours). `whyNot`, when given, gets a sentence
// for the user about a block that holds something but was refused (empty for a null or empty one).
[[nodiscard]] juce::ValueTree decodeHostState (const void* data, int sizeInBytes, juce::String* whyNot = nullptr);

// What a restore adopts from the tree besides the graph, read leniently: missing children and
// values of the wrong kind take their defaults.
struct SessionTreeParts
{
    EditorLayout layout;
    Serialization::PatchDocument document;
    Serialization::VariantRuntimeState variantRuntime;
    bool killDspOnTransportStop = false;
    bool pluginMixFrozen = false;
};

[[nodiscard]] SessionTreeParts readSessionTreeParts (const juce::ValueTree& state);

// Restores the tree's "graph" child into `graph` as the session's graph ("DAW/session state",
// scope "Patch"). The graph reader publishes any valid tree, even one without modules or cables;
// a host state whose graph child lacks either collection is damaged, so it is refused here and
// `graph`, `descriptors` and `settings` stay as they were. Message thread, `stateMutex` held.
[[nodiscard]] Serialization::GraphLoadReport restoreSessionGraph (const juce::ValueTree& state, Loomwork::Graph& graph,
                                                                  Serialization::NodeDescriptorMap& descriptors,
                                                                  Serialization::GraphRateSettings& settings);

// The active variant after a restore: the stored name trimmed, or "Default" when it is empty or
// names neither the base nor one of `variants`.
[[nodiscard]] juce::String settledActiveVariantName (const juce::String& stored, const Serialization::VariantSet& variants);

} // namespace Quorvane::Nimbrel::Plugin
