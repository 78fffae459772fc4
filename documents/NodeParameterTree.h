#pragma once

#include "documents/ParameterState.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Serialization
{

// A module's parameter values and variable-group counts inside a graph-state tree (host state).
//
//   "params":    "param" children {key, value} for plain parameters, then one child per
//                variable-group entry ("in2" {gain: -3.0}) that has anything saved;
//   "structure": {groupName: entryCount} for the groups whose count differs from the default.
//
// Message thread. Writers only read the module; readers apply values with the saved-values
// origin, so the module hears of them but listeners and linked parameters do not.

// Appends "params" to the module's record when anything is saved. The provider, when given,
// supplies the values to write in place of live ones.
void writeNodeParamsTree (const Loomwork::NodeProcessor& processor, juce::ValueTree& nodeTree,
                          const ParameterValueProvider& provider = {});

// Appends "structure" to the module's record when a group's entry count is not its default.
void writeStructureState (const Loomwork::NodeProcessor& processor, juce::ValueTree& nodeTree);

// Brings each group named in the record's "structure" child to its saved entry count. Run before
// the parameter values are read, so that the entries' parameters exist.
void readStructureState (Loomwork::NodeProcessor& processor, const juce::ValueTree& nodeTree);

// Replaces the "params" of one module inside a whole graph-state tree, keeping its position among
// the record's children (removing it when nothing is saved any more). False, leaving the tree
// unchanged, when the graph, the module or its record cannot be found. Locks the graph mutex
// while it reads the module.
bool refreshNodeParamsTree (Loomwork::Graph* graph, Loomwork::Uuid nodeId, juce::ValueTree& stateTree);

// Applies the "value" of one "param" tree to `parameter`; nothing when it has no "value".
void applyParamValueTree (Loomwork::NodeProcessor& processor, Loomwork::Parameter& parameter, const juce::ValueTree& paramTree);

// applyParamValueTree for the parameter with this key, when the module has it.
void applyParamValueByKey (Loomwork::NodeProcessor& processor, const std::string& parameterKey, const juce::var& value);

// Applies one "param" child by its "key" ("automationstep" falls back to "step"); hidden keys and
// keys that name no parameter are ignored.
void applyParamEntryTree (Loomwork::NodeProcessor& processor, const juce::ValueTree& paramTree);

// Applies one variable-group entry child ("in2" {gain: ...}); unknown entries are ignored.
void applyGroupEntryTree (Loomwork::NodeProcessor& processor, const juce::ValueTree& entryTree);

// Applies every child of the record's "params" child.
void readNodeParamsTreeEntries (Loomwork::NodeProcessor& processor, const juce::ValueTree& nodeTree);

} // namespace Quorvane::Nimbrel::Serialization
