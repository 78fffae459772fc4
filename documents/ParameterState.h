#pragma once

#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"
#include "engine/ParameterVars.h"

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

// The provider's value for the parameter; none when there is no provider or it keeps the live value.
[[nodiscard]] std::optional<juce::var> providedParameterValue (const ParameterValueProvider& provider, const Loomwork::NodeProcessor& module,
                                                               const std::string& key, const Loomwork::Parameter& parameter);

// The value conversions of the engine, which documents use as their own.
using Loomwork::applyParameterVar;
using Loomwork::parameterValueAsVar;
using Loomwork::varToFiniteFloat;
using Loomwork::varToInt32;

// Sets the property "value" of `target` to the typed value; an unknown type code writes nothing.
void writeParameterValue (const Loomwork::Parameter& parameter, juce::ValueTree& target);
// The same with `substitute` written in place of the live value when it holds one.
void writeParameterValue (const Loomwork::Parameter& parameter, juce::ValueTree& target, const std::optional<juce::var>& substitute);

// True when the parameter must not be written to saved state. A null module is tested only for
// `saveable` and empty text.
[[nodiscard]] bool isParameterExcludedFromState (const Loomwork::NodeProcessor* module, std::string_view key,
                                                 const Loomwork::Parameter& parameter);

// True when the parameter is left out of a host state (the tree form): only when it is not
// saveable, or a key the module hides, or a host-automation source's "name". Unlike the patch
// file's rules no value is left out (a zero step, an empty text): a restore would put the
// parameter's default in its place, and a knob whose step was 0 would come back with a step of 1.
[[nodiscard]] bool isParameterLeftOutOfHostState (const Loomwork::NodeProcessor& module, std::string_view key,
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
// group entry or is left out of the host state. The value is `substitute` when it holds one, else
// the live value.
void writeParameterTree (const Loomwork::NodeProcessor& module, juce::ValueTree& params, const std::string& key,
                         const Loomwork::Parameter& parameter, const std::optional<juce::var>& substitute = std::nullopt);

// The target pin of every cable of the graph, read under the graph mutex.
[[nodiscard]] std::unordered_set<Loomwork::Uuid> collectGraphNodeIds (const Loomwork::Graph& graph);

} // namespace Quorvane::Nimbrel::Serialization
