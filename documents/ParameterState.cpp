/*
 * Decides which parameters are saved and turns a parameter into the "value" property of a tree.
 * The state and preset tests also look at the value, leaving out an empty text for instance, while
 * the host-state test goes by the key, the module and the saveable flag alone. A substitute from a
 * provider takes the place of the live value both in what is written and in the preset test.
 * Finding a module's record and collecting target pins are separate helpers.
 */
#include "documents/ParameterState.h"

#include "documents/Utf8Text.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::NodeProcessor;
using Loomwork::Parameter;
using Loomwork::ParameterType;

namespace
{
    bool isSteppable (const NodeProcessor* module)
    {
        return dynamic_cast<const Processors::ISteppable*> (module) != nullptr;
    }

    bool isHostAutomationSource (const NodeProcessor* module)
    {
        return dynamic_cast<const Processors::IHostAutomationSource*> (module) != nullptr;
    }

    bool isStepKey (std::string_view key)
    {
        return key == "step" || key == "automationstep";
    }

    bool hasEmptyText (const Parameter& parameter)
    {
        return parameter.type == ParameterType::textValue && parameter.textValue.empty();
    }

    const juce::Identifier paramValueProperty { "value" };
} // namespace

void writeParameterValue (const Parameter& parameter, juce::ValueTree& target)
{
    auto value = parameterValueAsVar (parameter);

    if (! value.isVoid())
        target.setProperty (paramValueProperty, std::move (value), nullptr);
}

std::optional<juce::var> providedParameterValue (const ParameterValueProvider& provider, const NodeProcessor& module,
                                                 const std::string& key, const Parameter& parameter)
{
    // Calling an empty std::function throws, so a missing provider is turned into "no substitute"
    // here and callers need not test for it.
    return provider ? provider (module.id, key, parameter) : std::nullopt;
}

void writeParameterValue (const Parameter& parameter, juce::ValueTree& target, const std::optional<juce::var>& substitute)
{
    // A substitute that holds void counts as none, and the live value is written.
    if (substitute.has_value() && ! substitute->isVoid())
        target.setProperty (paramValueProperty, *substitute, nullptr);
    else
        writeParameterValue (parameter, target);
}

bool isParameterExcludedFromState (const NodeProcessor* module, std::string_view key, const Parameter& parameter)
{
    if (! parameter.saveable)
        return true;

    if (module != nullptr)
    {
        // Phrased as "not above zero" so that NaN is left out along with 0 and negative values; a
        // step of 0.5 is kept.
        if (isSteppable (module) && key == "step" && ! (parameter.value > 0.0f))
            return true;

        if (module->isHiddenParameter (key))
            return true;

        // A host-automation source has the step test applied to both spellings of the key, and its
        // "name" is left out whatever it holds.
        if (isHostAutomationSource (module) && (key == "name" || (isStepKey (key) && ! (parameter.value > 0.0f))))
            return true;
    }

    return hasEmptyText (parameter);
}

bool isParameterLeftOutOfHostState (const NodeProcessor& module, std::string_view key, const Parameter& parameter)
{
    return ! parameter.saveable || module.isHiddenParameter (key) || (isHostAutomationSource (&module) && key == "name");
}

bool isParameterExcludedFromPreset (const NodeProcessor* module, std::string_view key, const Parameter& parameter,
                                    const std::optional<juce::var>& substitute)
{
    if (! substitute.has_value())
        return isParameterExcludedFromState (module, key, parameter);

    if (! parameter.saveable)
        return true;

    if (module != nullptr)
    {
        if (module->isHiddenParameter (key))
            return true;

        // The live value plays no part from here on: with a live step of 2 and a substitute of 0,
        // the step is left out.
        const bool substituteAtMostZero = ! (static_cast<double> (*substitute) > 0.0);

        if (isHostAutomationSource (module))
        {
            if (key == "name" || (isStepKey (key) && substituteAtMostZero))
                return true;
        }
        else if (isStepKey (key) && isSteppable (module) && substituteAtMostZero)
        {
            return true;
        }
    }

    return parameter.type == ParameterType::textValue && substitute->toString().isEmpty();
}

juce::ValueTree findNodeTreeById (const juce::ValueTree& graphState, const juce::String& nodeIdText)
{
    static const juce::Identifier nodesType { "nodes" }, idProperty { "id" }, submoduleGraphType { "submodule-graph" };

    // Each level expects a tree with a "nodes" child, which is why an inner graph can be passed to
    // this same function.
    const auto nodes = graphState.getChildWithName (nodesType);
    if (! nodes.isValid())
        return {};

    for (const auto& node : nodes)
    {
        // The returned tree is a handle on shared data, so editing it edits graphState too;
        // refreshNodeParamsTree depends on this.
        if (node.getProperty (idProperty).toString() == nodeIdText)
            return node;

        // A module's own id is tested before its inner graphs. Without a "submodule-graph" child
        // the tree is invalid and the loop runs zero times.
        const auto nested = node.getChildWithName (submoduleGraphType);
        for (const auto& innerGraph : nested)
            if (auto found = findNodeTreeById (innerGraph, nodeIdText); found.isValid())
                return found;
    }

    return {};
}

void writeParameterTree (const NodeProcessor& module, juce::ValueTree& params, const std::string& key, const Parameter& parameter,
                         const std::optional<juce::var>& substitute)
{
    if (parameter.isGroupInstance || isParameterLeftOutOfHostState (module, key, parameter))
        return;

    juce::ValueTree param { "param" };
    param.setProperty ("key", utf8ToJuce (key), nullptr);
    writeParameterValue (parameter, param, substitute);
    params.appendChild (param, nullptr);
}

std::unordered_set<Loomwork::Uuid> collectGraphNodeIds (const Loomwork::Graph& graph)
{
    const std::scoped_lock lock (graph.mutex);

    std::unordered_set<Loomwork::Uuid> targetPins;
    // Cables that end in the same pin give one entry, so the edge count is an upper bound.
    targetPins.reserve (graph.edges.size());

    for (const auto& [edgeId, edge] : graph.edges)
        targetPins.insert (edge.toPin);

    return targetPins;
}

} // namespace Quorvane::Nimbrel::Serialization
