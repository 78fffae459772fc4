/*
 * Creates a node's parameters, finds them again by key or by group entry, and copies values
 * between nodes. The typed add helpers only fill a descriptor; addParameter alone stores the
 * record, lists its key and gives it a pin when asked. Records travel between parameters and
 * retiredParameters as whole map nodes, so a Parameter pointer handed out earlier keeps pointing
 * at the same record while it is retired and after it is taken back.
 */
#include "engine/NodeProcessor.h"

#include <algorithm>

namespace Quorvane::Loomwork
{

namespace
{
    // Compares the members that restartFrom leaves alone: the type, the ranges, the unit and the
    // choices. The two functions together cover the whole of Parameter, so a member added there
    // has to go into one of them, or a record taken back would keep its old state. A retired 0 to
    // 1 range does not match a new 0 to 2 one.
    bool sameShape (const Parameter& a, const Parameter& b)
    {
        return a.type == b.type && a.minimum == b.minimum && a.maximum == b.maximum && a.intMinimum == b.intMinimum
               && a.intMaximum == b.intMaximum && a.unit == b.unit && a.choiceTypeName == b.choiceTypeName && a.options == b.options;
    }

    // A retired record taken back starts as a fresh one would. Its range and options are equal
    // already and stay untouched: a runtime that still holds the record may read them meanwhile.
    void restartFrom (Parameter& kept, const Parameter& fresh)
    {
        kept.displayName = fresh.displayName;
        kept.value = fresh.value;
        kept.intValue = fresh.intValue;
        kept.boolValue = fresh.boolValue;
        kept.textValue = fresh.textValue;
        kept.hasPin = fresh.hasPin;
        kept.visible = fresh.visible;
        kept.saveable = fresh.saveable;
        kept.requiredSourceClass = fresh.requiredSourceClass;
        // The fresh record has no pin yet, so this drops the binding to the old pin; addParameter
        // sets it again if a pin is asked for.
        kept.pinId = fresh.pinId;
        kept.isGroupInstance = fresh.isGroupInstance;
        kept.groupName = fresh.groupName;
        kept.groupIndex = fresh.groupIndex;
    }
} // namespace

Parameter* NodeProcessor::addParameter (ParameterDescriptor descriptor)
{
    const auto structure = lockStructure();
    // Copied first, because the descriptor is moved from below while its key and pin settings are
    // still needed.
    const auto key = descriptor.key;
    const bool createPin = descriptor.createPin;
    const auto pinGroupId = descriptor.pinGroupId;

    auto stored = parameters.find (key);

    // A duplicate declaration keeps the first record and its value.
    if (stored == parameters.end())
    {
        // The full record is built even when a retired one may serve, since shapes are compared
        // after derivation: a choice's range, for one, comes from its options and not from the
        // descriptor's own limits.
        auto fresh = Parameter::fromDescriptor (std::move (descriptor));
        const auto retired = std::find_if (retiredParameters.begin(), retiredParameters.end(), [&] (const auto& node)
                                           { return node.key() == key && sameShape (node.mapped(), fresh); });

        if (retired != retiredParameters.end())
        {
            restartFrom (retired->mapped(), fresh);
            // The node goes back into the map without copying the record. The key was just found
            // to be missing, so the insertion cannot collide; erase then drops the emptied handle.
            stored = parameters.insert (std::move (*retired)).position;
            retiredParameters.erase (retired);
        }
        else
        {
            stored = parameters.emplace (key, std::move (fresh)).first;
        }

        parameterOrder.push_back (key);
    }

    if (createPin)
    {
        pinnedParameterKeys.push_back (key);
        const auto groupId = pinGroupId.is_nil() ? builtinInputPinGroup (PinKind::parameter) : pinGroupId;
        // addPin runs the onPinAdded hook before it returns, so the hook cannot yet find the new
        // pin in the parameter or in pinParameterKeys; both sides of the binding are written just
        // after.
        const auto pinId = addPin (PinDirection::input, groupId, PinKind::parameter, {}, {});
        stored->second.pinId = pinId;
        pinParameterKeys[pinId] = key;
    }

    return &stored->second;
}

Parameter* NodeProcessor::addGroupedParameter (ParameterDescriptor descriptor, Uuid pinGroupId)
{
    // These two settings override whatever the descriptor held. A nil group still ends up in the
    // built-in input group.
    descriptor.createPin = true;
    descriptor.pinGroupId = pinGroupId;
    return addParameter (std::move (descriptor));
}

Parameter* NodeProcessor::addFloatParameter (const std::string& key, const std::string& name, const std::string& unit,
                                             float minimum, float maximum, float defaultValue)
{
    return addFloatParameter (key, name, unit, true, minimum, maximum, defaultValue);
}

Parameter* NodeProcessor::addFloatParameter (const std::string& key, const std::string& name, const std::string& unit,
                                             bool createPin, float minimum, float maximum, float defaultValue)
{
    ParameterDescriptor d;
    d.key = key;
    d.displayName = name;
    d.unit = unit;
    d.type = ParameterType::floatValue;
    d.floatMinimum = minimum;
    d.floatMaximum = maximum;
    d.floatDefault = defaultValue;
    d.createPin = createPin;
    return addParameter (std::move (d));
}

Parameter* NodeProcessor::addIntParameter (const std::string& key, const std::string& name, std::int32_t minimum,
                                           std::int32_t maximum, std::int32_t defaultValue, bool createPin)
{
    ParameterDescriptor d;
    d.key = key;
    d.displayName = name;
    d.type = ParameterType::integerValue;
    d.intMinimum = minimum;
    d.intMaximum = maximum;
    d.intDefault = defaultValue;
    d.floatMinimum = static_cast<float> (minimum);
    d.floatMaximum = static_cast<float> (maximum);
    d.floatDefault = static_cast<float> (defaultValue);
    d.createPin = createPin;
    return addParameter (std::move (d));
}

Parameter* NodeProcessor::addIntRangeParameter (const std::string& key, const std::string& name, std::int32_t minimum,
                                                std::int32_t maximum, std::int32_t defaultValue)
{
    return addIntParameter (key, name, minimum, maximum, defaultValue, true);
}

Parameter* NodeProcessor::addToggleParameter (const std::string& key, const std::string& name, bool defaultValue)
{
    ParameterDescriptor d;
    d.key = key;
    d.displayName = name;
    d.type = ParameterType::toggleValue;
    d.floatMinimum = 0.0f;
    d.floatMaximum = 1.0f;
    d.boolDefault = defaultValue;
    d.floatDefault = defaultValue ? 1.0f : 0.0f;
    d.intDefault = defaultValue ? 1 : 0;
    d.createPin = true;
    return addParameter (std::move (d));
}

Parameter* NodeProcessor::addTextParameter (const std::string& key, const std::string& name, const std::string& defaultText)
{
    // createPin keeps its default of false, so a text parameter gets no pin.
    ParameterDescriptor d;
    d.key = key;
    d.displayName = name;
    d.type = ParameterType::textValue;
    d.textDefault = defaultText;
    return addParameter (std::move (d));
}

Parameter* NodeProcessor::addChoiceParameter (const std::string& key, const std::string& name, std::vector<ChoiceOption> options,
                                              std::int32_t defaultValue, const std::string& optionSetName, bool createPin)
{
    ParameterDescriptor d;
    d.key = key;
    d.displayName = name;
    d.type = ParameterType::choiceValue;
    // The options set the allowed range, and a default that matches none of them snaps to the
    // nearest: with options 0, 2 and 5, a default of 4 becomes 5.
    d.options = std::move (options);
    d.intDefault = defaultValue;
    d.choiceTypeName = optionSetName;
    d.createPin = createPin;
    return addParameter (std::move (d));
}

Parameter* NodeProcessor::addChoiceParameterWithOptions (const std::string& key, const std::string& name,
                                                         std::vector<ChoiceOption> options, std::int32_t defaultValue,
                                                         const std::string& optionSetName)
{
    return addChoiceParameter (key, name, std::move (options), defaultValue, optionSetName, true);
}

//==============================================================================
void NodeProcessor::retireParameter (const std::string& key)
{
    const auto structure = lockStructure();
    // Extracting keeps the record alive at its address for holders of a pointer. An unknown key
    // gives an empty handle and changes nothing. parameterOrder and the pin bindings are not
    // touched here.
    if (auto node = parameters.extract (key); ! node.empty())
        retiredParameters.push_back (std::move (node));
}

// Sees live parameters only: a retired key gives null until it is declared again.
Parameter* NodeProcessor::findParameter (std::string_view key)
{
    const auto found = parameters.find (key);
    return found != parameters.end() ? &found->second : nullptr;
}

const Parameter* NodeProcessor::findParameter (std::string_view key) const
{
    const auto found = parameters.find (key);
    return found != parameters.end() ? &found->second : nullptr;
}

// The entry at the index maps the template key to the key of its own instance, which findParameter
// then looks up. An unknown group, an index out of range, an unknown template key or a retired
// parameter gives null.
Parameter* NodeProcessor::findGroupParameter (const std::string& groupName, std::int32_t index, const std::string& templateKey)
{
    const auto group = variableGroups.find (groupName);
    if (group == variableGroups.end() || index < 0 || static_cast<std::size_t> (index) >= group->second.entries.size())
        return nullptr;

    const auto& keys = group->second.entries[static_cast<std::size_t> (index)].parameterKeys;
    const auto key = keys.find (templateKey);
    return key != keys.end() ? findParameter (key->second) : nullptr;
}

std::int32_t NodeProcessor::variableGroupCount (const std::string& groupName) const
{
    const auto group = variableGroups.find (groupName);
    return group != variableGroups.end() ? static_cast<std::int32_t> (group->second.entries.size()) : 0;
}

// The source's type picks the setter, and the destination converts and limits the value: a float
// of 2.6 copied to an integer parameter of 0 to 10 stores 3. True means the destination changed; a
// missing parameter and an equal value both give false.
bool NodeProcessor::copyParameterValue (const NodeProcessor& source, const std::string& key, NodeProcessor& destination)
{
    const auto* from = source.findParameter (key);
    auto* to = destination.findParameter (key);

    if (from == nullptr || to == nullptr)
        return false;

    switch (from->type)
    {
        case ParameterType::floatValue:   return to->setFloatValue (from->value);
        case ParameterType::integerValue: return to->setIntValue (from->intValue);
        case ParameterType::toggleValue:  return to->setBoolValue (from->boolValue);
        case ParameterType::choiceValue:  return to->setChoiceValue (from->intValue);
        case ParameterType::textValue:
            if (to->textValue == from->textValue)
                return false;
            to->textValue = from->textValue;
            return true;
    }

    return false;
}

} // namespace Quorvane::Loomwork
