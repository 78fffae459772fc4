/*
 * Saves a module's parameter values and variable-group sizes as children of its ValueTree record,
 * and applies them back. Writing splits the parameters in two: plain ones become keyed "param"
 * children, while group ones are folded into one child per group entry, with member values as
 * properties. Reading reverses this, and needs readStructureState to run before
 * readNodeParamsTreeEntries, because group values are applied only to entries that already exist.
 * Parameter values being read all end in applyParamValueTree, which tells the module only when
 * something changed.
 */
#include "documents/NodeParameterTree.h"

#include "documents/ParameterState.h"
#include "documents/Utf8Text.h"
#include "documents/VariableGroupNames.h"
#include "engine/ParameterVars.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::NodeProcessor;
using Loomwork::Parameter;
using Loomwork::ParameterType;

namespace
{
    const juce::Identifier paramsType { "params" };
    const juce::Identifier paramType { "param" };
    const juce::Identifier structureType { "structure" };
    const juce::Identifier keyProperty { "key" };
    const juce::Identifier valueProperty { "value" };

    // A parameter whose value converts to void still gets its child, with a key but no "value";
    // applyParamValueTree then leaves that parameter untouched on reading.
    void appendParamChild (juce::ValueTree& params, const std::string& key, const Parameter& parameter,
                           const std::optional<juce::var>& substitute)
    {
        juce::ValueTree param { paramType };
        param.setProperty (keyProperty, utf8ToJuce (key), nullptr);
        writeParameterValue (parameter, param, substitute);
        params.appendChild (param, nullptr);
    }

    // Two passes make the output follow parameterOrder first, while a parameter missing from that
    // list is still saved after the others. Group parameters are left to writeGroupEntries;
    // writing them here too would save them twice.
    void writePlainParameters (const NodeProcessor& processor, juce::ValueTree& params, const ParameterValueProvider& provider)
    {
        const std::unordered_set<std::string> ordered (processor.parameterOrder.begin(), processor.parameterOrder.end());

        for (const auto& key : processor.parameterOrder)
        {
            const auto* parameter = processor.findParameter (key);
            if (parameter == nullptr || parameter->isGroupInstance || isParameterLeftOutOfHostState (processor, key, *parameter))
                continue;

            appendParamChild (params, key, *parameter, providedParameterValue (provider, processor, key, *parameter));
        }

        // writeParameterTree makes the same group and host-state tests as the loop above, so both
        // passes leave out the same kinds of parameter. The `ordered` set stops a key from being
        // written by both.
        for (const auto& [key, parameter] : processor.parameters)
            if (! ordered.contains (key))
                writeParameterTree (processor, params, key, parameter, providedParameterValue (provider, processor, key, parameter));
    }

    // Walks the group's templates, so properties come in template order. An entry named "in2"
    // whose gain is -3 becomes in2 {gain: -3.0}. The result may have no properties, which the
    // caller takes as nothing to save.
    juce::ValueTree makeGroupEntryTree (const NodeProcessor& processor, const Loomwork::VariablePinGroup& group, std::size_t position,
                                        const ParameterValueProvider& provider)
    {
        juce::ValueTree entryTree { juce::Identifier (utf8ToJuce (variableGroupInstanceName (group, position))) };
        const auto& entry = group.entries[position];

        for (const auto& member : group.templates)
        {
            if (member.isParameter == 0)
                continue;

            // The templates are shared by the whole group; parameterKeys maps a template key to
            // this entry's own parameter key, the one the processor knows. A member without that
            // mapping is skipped.
            const auto key = entry.parameterKeys.find (member.key);
            if (key == entry.parameterKeys.end())
                continue;

            const auto* parameter = processor.findParameter (key->second);
            if (parameter == nullptr || isParameterLeftOutOfHostState (processor, key->second, *parameter))
                continue;

            // The scratch tree lets writeParameterValue do the conversion and the choice between
            // provided and live value; its "value" is then copied over under the member's name. A
            // void value leaves the scratch without "value", so the member is skipped.
            juce::ValueTree scratch { paramType };
            writeParameterValue (*parameter, scratch, providedParameterValue (provider, processor, key->second, *parameter));
            if (scratch.hasProperty (valueProperty))
                entryTree.setProperty (juce::Identifier (utf8ToJuce (variableGroupMemberName (member))),
                                       scratch.getProperty (valueProperty), nullptr);
        }

        return entryTree;
    }

    void writeGroupEntries (const NodeProcessor& processor, juce::ValueTree& params, const ParameterValueProvider& provider)
    {
        for (const auto& groupName : processor.variableGroupOrder)
        {
            const auto group = processor.variableGroups.find (groupName);
            if (group == processor.variableGroups.end())
                continue;

            // An entry with nothing to save gets no child. The reader does not infer the number of
            // entries from these children; writeStructureState handles the counts.
            for (std::size_t position = 0; position < group->second.entries.size(); ++position)
                if (auto entryTree = makeGroupEntryTree (processor, group->second, position, provider); entryTree.getNumProperties() > 0)
                    params.appendChild (entryTree, nullptr);
        }
    }

    // An exact match wins, so a module that has its own "automationstep" parameter gets the value
    // there and its "step" is left alone.
    Parameter* findParameterForKey (NodeProcessor& processor, const std::string& key)
    {
        if (auto* parameter = processor.findParameter (key))
            return parameter;

        // "automationstep" is accepted for a module's "step".
        return key == "automationstep" ? processor.findParameter ("step") : nullptr;
    }
} // namespace

//==============================================================================
void writeNodeParamsTree (const NodeProcessor& processor, juce::ValueTree& nodeTree, const ParameterValueProvider& provider)
{
    juce::ValueTree params { paramsType };
    writePlainParameters (processor, params, provider);
    writeGroupEntries (processor, params, provider);

    // A record without "params" is valid input for readNodeParamsTreeEntries, which then has no
    // children to apply.
    if (params.getNumChildren() > 0)
        nodeTree.appendChild (params, nullptr);
}

void writeStructureState (const NodeProcessor& processor, juce::ValueTree& nodeTree)
{
    if (processor.variableGroups.empty())
        return;

    juce::ValueTree structure { structureType };

    for (const auto& groupName : processor.variableGroupOrder)
    {
        const auto group = processor.variableGroups.find (groupName);
        if (group == processor.variableGroups.end())
            continue;

        // With a default of 2, a group grown to 3 entries is stored as 3. One still at 2 writes
        // nothing, and so relies on the restored module starting from the same default.
        const auto count = static_cast<int> (group->second.entries.size());
        if (count != group->second.defaultCount)
            structure.setProperty (juce::Identifier (utf8ToJuce (groupName)), count, nullptr);
    }

    if (structure.getNumProperties() > 0)
        nodeTree.appendChild (structure, nullptr);
}

void readStructureState (NodeProcessor& processor, const juce::ValueTree& nodeTree)
{
    // A record without "structure" gives an invalid tree here, which has no properties, so the
    // loop does nothing and the groups keep their present size.
    const auto structure = nodeTree.getChildWithName (structureType);

    for (int i = 0; i < structure.getNumProperties(); ++i)
    {
        const auto name = structure.getPropertyName (i).toString();
        if (name == "type" || name == "children")
            continue;

        processor.resizePinGroup (name.toStdString(), varToInt32 (structure.getProperty (structure.getPropertyName (i))));
    }
}

// Works in two stages: the module is serialised into a detached tree while the graph mutex is
// held, then the result is swapped into stateTree after the mutex is released. The lookups that
// can fail all come before the first change to stateTree, which is how a false return leaves it as
// it was.
bool refreshNodeParamsTree (Loomwork::Graph* graph, Loomwork::Uuid nodeId, juce::ValueTree& stateTree)
{
    if (graph == nullptr || ! stateTree.isValid())
        return false;

    juce::ValueTree freshParams;

    {
        const std::scoped_lock lock (graph->mutex);

        const auto node = graph->nodes.find (nodeId);
        if (node == graph->nodes.end())
            return false;

        const auto* processor = dynamic_cast<const NodeProcessor*> (node->second.get());
        if (processor == nullptr)
            return false;

        const auto typeName = processor->typeName();
        // The type name is thrown away with the scratch record. The fallback is there because a
        // juce::Identifier must not be empty.
        juce::ValueTree scratch { juce::Identifier (typeName.empty() ? juce::String ("node") : utf8ToJuce (typeName)) };
        writeNodeParamsTree (*processor, scratch);

        freshParams = scratch.getChildWithName (paramsType);
        // A ValueTree can have just one parent, so the child is detached before it is added
        // elsewhere. When nothing was saved, freshParams is invalid and this call does nothing.
        scratch.removeChild (freshParams, nullptr);
    }

    auto record = findNodeTreeById (stateTree, utf8ToJuce (uuids::to_string (nodeId)));
    if (! record.isValid())
        return false;

    // Without an old "params" the new one goes to the end. With one, its index is taken before the
    // removal: for children [params, structure] that is 0, the removal leaves [structure], and
    // inserting at 0 restores the order.
    auto index = record.getNumChildren();

    if (const auto oldParams = record.getChildWithName (paramsType); oldParams.isValid())
    {
        index = record.indexOf (oldParams);
        record.removeChild (oldParams, nullptr);
    }

    if (freshParams.isValid())
        record.addChild (freshParams, index, nullptr);

    return true;
}

//==============================================================================
void applyParamValueByKey (NodeProcessor& processor, const std::string& parameterKey, const juce::var& value)
{
    // Looking the parameter up on each call matters to applyGroupEntryTree, where an earlier value
    // may already have made the module restructure its parameters.
    if (auto* parameter = processor.findParameter (parameterKey))
    {
        // Wrapping the bare value as a "param" tree gives group values the same conversion and
        // change notice as plain ones.
        juce::ValueTree scratch { paramType };
        scratch.setProperty (valueProperty, value, nullptr);
        applyParamValueTree (processor, *parameter, scratch);
    }
}

void applyParamValueTree (NodeProcessor& processor, Parameter& parameter, const juce::ValueTree& paramTree)
{
    if (! paramTree.hasProperty (valueProperty))
        return;

    const auto& value = paramTree.getProperty (valueProperty);
    bool changed = false;

    // The parameter's present type decides the conversion, not the type of the saved value, so a
    // whole number stored for a float parameter is read as a float.
    switch (parameter.type)
    {
        case ParameterType::floatValue:
            changed = parameter.setFloatValue (Loomwork::varToFiniteFloat (value));
            break;

        case ParameterType::toggleValue:
            changed = parameter.setBoolValue (static_cast<bool> (value));
            break;

        // A choice is read as a number, like an integer parameter, not as a label.
        case ParameterType::integerValue:
        case ParameterType::choiceValue:
            changed = parameter.setIntValue (varToInt32 (value));
            break;

        case ParameterType::textValue:
        {
            // Text is assigned directly, so this comparison supplies the `changed` flag that the
            // setters return for the other types.
            auto text = value.toString().toStdString();
            if (text != parameter.textValue)
            {
                parameter.textValue = std::move (text);
                changed = true;
            }
            break;
        }
    }

    // Restoring a value equal to the present one sends no notice to the module.
    if (changed)
        processor.dispatchParameterChange (&parameter, Loomwork::ChangeOrigin::savedValues);
}

void applyParamEntryTree (NodeProcessor& processor, const juce::ValueTree& paramTree)
{
    const auto key = paramTree.getProperty (keyProperty).toString().toStdString();

    // The test uses the key as saved, before the fallback in findParameterForKey: a hidden
    // "automationstep" is dropped and does not reach "step".
    if (processor.isHiddenParameter (key))
        return;

    if (auto* parameter = findParameterForKey (processor, key))
        applyParamValueTree (processor, *parameter, paramTree);
}

void applyGroupEntryTree (NodeProcessor& processor, const juce::ValueTree& entryTree)
{
    const auto instanceName = entryTree.getType().toString();

    // Gather first: applying a value may make the module restructure its groups.
    std::vector<std::pair<std::string, juce::var>> values;

    // The first group that recognises the name and has that entry takes the whole child; the break
    // at the end of the body stops the search there.
    for (const auto& groupName : processor.variableGroupOrder)
    {
        const auto group = processor.variableGroups.find (groupName);
        if (group == processor.variableGroups.end())
            continue;

        const auto index = group->second.parseInstanceIndex (instanceName);
        // An index past the end, such as 3 in a group of 3 entries, passes the name on to later
        // groups. The cast turns a negative index into a very large number, so it is rejected by
        // the same comparison.
        if (! index.has_value() || static_cast<std::size_t> (*index) >= group->second.entries.size())
            continue;

        const auto& entry = group->second.entries[static_cast<std::size_t> (*index)];

        for (int i = 0; i < entryTree.getNumProperties(); ++i)
        {
            const auto propertyName = entryTree.getPropertyName (i);
            const auto memberName = propertyName.toString().toStdString();

            // Matching uses the same variableGroupMemberName that makeGroupEntryTree wrote with,
            // so the two must stay in step. A property that matches no template is ignored.
            for (const auto& member : group->second.templates)
            {
                if (member.isParameter == 0 || variableGroupMemberName (member) != memberName)
                    continue;

                if (const auto key = entry.parameterKeys.find (member.key); key != entry.parameterKeys.end())
                    values.emplace_back (key->second, entryTree.getProperty (propertyName));
            }
        }

        break;
    }

    // The pairs hold copies of keys and values, so nothing here refers to the group entries any
    // more. A key that no longer exists is ignored by applyParamValueByKey.
    for (const auto& [parameterKey, value] : values)
        applyParamValueByKey (processor, parameterKey, value);
}

void readNodeParamsTreeEntries (NodeProcessor& processor, const juce::ValueTree& nodeTree)
{
    const auto params = nodeTree.getChildWithName (paramsType);

    // Children are applied in stored order, so in a tree from writeNodeParamsTree the plain values
    // come before the group values.
    for (const auto& child : params)
    {
        if (child.hasType (paramType))
            applyParamEntryTree (processor, child);
        else
            applyGroupEntryTree (processor, child);
    }
}

} // namespace Quorvane::Nimbrel::Serialization
