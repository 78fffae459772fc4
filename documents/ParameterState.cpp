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

    // Narrowing a finite double beyond the float range would give an infinity, which the setter
    // reads as 0; saturated, it reaches the parameter's nearest bound instead.
    float narrowedToFloat (double number) noexcept
    {
        if (! std::isfinite (number))
            return static_cast<float> (number);
        constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
        return static_cast<float> (std::clamp (number, -largest, largest));
    }
} // namespace

juce::var parameterValueAsVar (const Parameter& parameter)
{
    switch (parameter.type)
    {
        case ParameterType::floatValue:   return static_cast<double> (parameter.value);
        case ParameterType::toggleValue:  return parameter.boolValue.load();
        case ParameterType::textValue:    return utf8ToJuce (parameter.textValue);
        case ParameterType::integerValue:
        case ParameterType::choiceValue:  return parameter.intValue.load();
    }

    return {};
}

std::int32_t varToInt32 (const juce::var& value)
{
    if (value.isInt() || value.isBool())
        return static_cast<int> (value);

    if (value.isInt64())
        return static_cast<std::int32_t> (std::clamp<juce::int64> (static_cast<juce::int64> (value),
                                                                   std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));

    double number = 0.0;
    if (value.isDouble())
        number = static_cast<double> (value);
    else if (value.isString())
        number = value.toString().getDoubleValue();

    if (std::isnan (number))
        return 0;

    return static_cast<std::int32_t> (std::clamp (std::trunc (number),
                                                  static_cast<double> (std::numeric_limits<std::int32_t>::min()),
                                                  static_cast<double> (std::numeric_limits<std::int32_t>::max())));
}

void applyParameterVar (Parameter& parameter, const juce::var& value)
{
    if (value.isVoid())
        return;

    switch (parameter.type)
    {
        case ParameterType::floatValue:
            parameter.setFloatValue (narrowedToFloat (static_cast<double> (value)));
            break;
        case ParameterType::integerValue:
            parameter.setIntValue (varToInt32 (value));
            break;
        case ParameterType::toggleValue:
            parameter.setBoolValue (static_cast<bool> (value));
            break;
        case ParameterType::choiceValue:
            parameter.selectChoiceValue (varToInt32 (value));
            break;
        case ParameterType::textValue:
            if (auto text = value.toString().toStdString(); text != parameter.textValue)
                parameter.textValue = std::move (text);
            break;
    }
}

void writeParameterValue (const Parameter& parameter, juce::ValueTree& target)
{
    auto value = parameterValueAsVar (parameter);

    if (! value.isVoid())
        target.setProperty (paramValueProperty, std::move (value), nullptr);
}

bool isParameterExcludedFromState (const NodeProcessor* module, std::string_view key, const Parameter& parameter)
{
    if (! parameter.saveable)
        return true;

    if (module != nullptr)
    {
        if (isSteppable (module) && key == "step" && ! (parameter.value > 0.0f))
            return true;

        if (module->isHiddenParameter (key))
            return true;

        if (isHostAutomationSource (module) && (key == "name" || (isStepKey (key) && ! (parameter.value > 0.0f))))
            return true;
    }

    return hasEmptyText (parameter);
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

    const auto nodes = graphState.getChildWithName (nodesType);
    if (! nodes.isValid())
        return {};

    for (const auto& node : nodes)
    {
        if (node.getProperty (idProperty).toString() == nodeIdText)
            return node;

        const auto nested = node.getChildWithName (submoduleGraphType);
        for (const auto& innerGraph : nested)
            if (auto found = findNodeTreeById (innerGraph, nodeIdText); found.isValid())
                return found;
    }

    return {};
}

void writeParameterTree (const NodeProcessor& module, juce::ValueTree& params, const std::string& key, const Parameter& parameter)
{
    if (parameter.isGroupInstance || isParameterExcludedFromState (&module, key, parameter))
        return;

    juce::ValueTree param { "param" };
    param.setProperty ("key", utf8ToJuce (key), nullptr);
    writeParameterValue (parameter, param);
    params.appendChild (param, nullptr);
}

std::unordered_set<Loomwork::Uuid> collectGraphNodeIds (const Loomwork::Graph& graph)
{
    const std::scoped_lock lock (graph.mutex);

    std::unordered_set<Loomwork::Uuid> targetPins;
    targetPins.reserve (graph.edges.size());

    for (const auto& [edgeId, edge] : graph.edges)
        targetPins.insert (edge.toPin);

    return targetPins;
}

} // namespace Quorvane::Nimbrel::Serialization
