#pragma once

#include "documents/ParameterState.h"

#include "engine/NodeProcessor.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// A module's parameter values inside a GraphState JSON document (patch files, presets):
//
//   "params": {key: value} for the saved parameters that belong to no variable group;
//   one key per written variable group: {"in1": {"gain": -3.0}, "in2": {}, ...}, every entry
//   listed so that the entry count survives; a group is written when its count is not its
//   default or an entry has a saved parameter.
//
// Message thread. The provider, when given, supplies the values to save in place of live ones.

// Sets params[key] unless the parameter belongs to a variable group entry or is excluded from
// presets; returns whether it did.
bool writeParameterJsonEntry (const Loomwork::NodeProcessor& processor, const ParameterValueProvider& provider,
                              juce::DynamicObject& params, const std::string& key, const Loomwork::Parameter& parameter);

// Whether entry `index` of the group has a parameter that a preset would save.
[[nodiscard]] bool hasSavedGroupEntryParameters (const Loomwork::NodeProcessor& processor, const Loomwork::VariablePinGroup& group,
                                                 std::int32_t index, const ParameterValueProvider& substitute = {});

// Adds "params" and the variable-group objects to a module's JSON object.
void writeNodeParamsJson (const Loomwork::NodeProcessor& processor, juce::DynamicObject& nodeObject,
                          const ParameterValueProvider& provider = {});

// Applies the module object's "params" ("automationstep" falls back to "step"; hidden keys and
// unknown keys are ignored).
void readNodeParamsJson (Loomwork::NodeProcessor& processor, const juce::var& nodeObject);

// Applies the module object's variable-group objects to the entries that exist; groups must
// already have their saved entry counts.
void readNodeParamJsonEntry (Loomwork::NodeProcessor& processor, const juce::var& nodeObject);

} // namespace Quorvane::Nimbrel::Serialization
