#pragma once

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Quorvane::Nimbrel::Serialization
{

// Supplies the value to save for a parameter in place of its live one (patch saves), or none to
// keep the live value. Arguments: module identity, parameter key, the parameter.
using ParameterValueProvider = std::function<std::optional<juce::var> (Loomwork::Uuid, const std::string&,
                                                                      const Loomwork::Parameter&)>;

// The parameter's value typed by its type: float as double, toggle as bool, text as string,
// integer and choice as int; void for an unknown type code.
[[nodiscard]] juce::var parameterValueAsVar (const Loomwork::Parameter& parameter);

// Sets the property "value" of `target` to the typed value; an unknown type code writes nothing.
void writeParameterValue (const Loomwork::Parameter& parameter, juce::ValueTree& target);

// A document's number as a 32-bit integer: doubles and numeric texts are truncated towards zero
// and saturated, bools give 0 or 1, anything else reads as 0.
[[nodiscard]] std::int32_t varToInt32 (const juce::var& value);

// Sets the parameter from a value of the form parameterValueAsVar gives, through its own clamping
// setters (a float beyond the float range reaches the nearest bound), and tells nobody: the
// caller dispatches. A void value or an unknown type code changes nothing.
void applyParameterVar (Loomwork::Parameter& parameter, const juce::var& value);

// True when the parameter must not be written to saved state. A null module is tested only for
// `saveable` and empty text.
[[nodiscard]] bool isParameterExcludedFromState (const Loomwork::NodeProcessor* module, std::string_view key,
                                                 const Loomwork::Parameter& parameter);

// As isParameterExcludedFromState without a substitute; with one, the substitute is the value
// that would be saved and is what the value tests look at.
[[nodiscard]] bool isParameterExcludedFromPreset (const Loomwork::NodeProcessor* module, std::string_view key,
                                                  const Loomwork::Parameter& parameter,
                                                  const std::optional<juce::var>& substitute = std::nullopt);

// The module entry with that "id" text among the graph-state tree's "nodes", searching nested
// submodule graphs depth-first; an invalid tree when there is none.
[[nodiscard]] juce::ValueTree findNodeTreeById (const juce::ValueTree& graphState, const juce::String& nodeIdText);

// Appends a "param" child ("key", "value") to `params` unless the parameter belongs to a variable
// group entry or is excluded from state.
void writeParameterTree (const Loomwork::NodeProcessor& module, juce::ValueTree& params, const std::string& key,
                         const Loomwork::Parameter& parameter);

// The target pin of every cable of the graph, read under the graph mutex.
[[nodiscard]] std::unordered_set<Loomwork::Uuid> collectGraphNodeIds (const Loomwork::Graph& graph);

} // namespace Quorvane::Nimbrel::Serialization
