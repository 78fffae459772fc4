/*
 * Writes a module's parameters into its JSON object and applies them back. Plain parameters share
 * one "params" object, while a variable pin group gets an object under its own name, with one
 * object per entry and one value per saved member. Both kinds follow the same rule: a provider's
 * value, if there is one, replaces the live value and also takes part in deciding whether the
 * parameter is left out. The readers are separate: one applies "params", the other applies group
 * values to entries that already exist, so the groups need their entries before it runs.
 */
#include "documents/NodeParameterJson.h"

#include "documents/NodeParameterTree.h"
#include "documents/Utf8Text.h"
#include "documents/VariableGroupNames.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

using Loomwork::NodeProcessor;
using Loomwork::Parameter;
using Loomwork::VariableGroupEntry;
using Loomwork::VariablePinGroup;

namespace
{
    const juce::Identifier paramsProperty { "params" };

    std::optional<juce::var> askProvider (const ParameterValueProvider& provider, const NodeProcessor& processor,
                                          const std::string& key, const Parameter& parameter)
    {
        return providedParameterValue (provider, processor, key, parameter);
    }

    // Visits the parameter members of one entry that a preset saves, with the value to save.
    template <typename Visitor>
    void forEachSavedMember (const NodeProcessor& processor, const VariablePinGroup& group, const VariableGroupEntry& entry,
                             const ParameterValueProvider& provider, Visitor&& visit)
    {
        for (const auto& member : group.templates)
        {
            if (member.isParameter == 0)
                continue;

            // A template's key is shared by the whole group; the entry maps it to the key of its
            // own parameter. A member without a mapping, or whose parameter is gone, is passed
            // over.
            const auto key = entry.parameterKeys.find (member.key);
            if (key == entry.parameterKeys.end())
                continue;

            const auto* parameter = processor.findParameter (key->second);
            if (parameter == nullptr)
                continue;

            // The exclusion test looks at the substitute, so the value may be moved out only after
            // that test.
            auto substitute = askProvider (provider, processor, key->second, *parameter);
            if (isParameterExcludedFromPreset (&processor, key->second, *parameter, substitute))
                continue;

            visit (member, substitute.has_value() ? std::move (*substitute) : parameterValueAsVar (*parameter));
        }
    }

    // An entry with nothing to save still yields an empty object, so the group's object lists it
    // all the same.
    juce::var makeEntryObject (const NodeProcessor& processor, const VariablePinGroup& group, const VariableGroupEntry& entry,
                               const ParameterValueProvider& provider)
    {
        auto entryObject = juce::DynamicObject::Ptr (new juce::DynamicObject());

        forEachSavedMember (processor, group, entry, provider, [&] (const auto& member, juce::var value)
        {
            entryObject->setProperty (juce::Identifier (utf8ToJuce (variableGroupMemberName (member))), std::move (value));
        });

        return juce::var (entryObject.get());
    }

    // A group is left out only when it has its default number of entries and none of them has a
    // value to save. With a default of 2, two entries without saved values write nothing, while
    // three such entries write three empty objects.
    bool isGroupWorthWriting (const NodeProcessor& processor, const VariablePinGroup& group, const ParameterValueProvider& provider)
    {
        if (static_cast<std::int32_t> (group.entries.size()) != group.defaultCount)
            return true;

        for (std::size_t i = 0; i < group.entries.size(); ++i)
            if (hasSavedGroupEntryParameters (processor, group, static_cast<std::int32_t> (i), provider))
                return true;

        return false;
    }

    void writePlainParameters (const NodeProcessor& processor, juce::DynamicObject& nodeObject, const ParameterValueProvider& provider)
    {
        auto params = juce::DynamicObject::Ptr (new juce::DynamicObject());
        bool wroteAny = false;

        // The call stands to the left of the "or" on purpose: with wroteAny first,
        // short-circuiting would skip every write after the first success.
        for (const auto& key : processor.parameterOrder)
            if (const auto* parameter = processor.findParameter (key))
                wroteAny = writeParameterJsonEntry (processor, provider, *params, key, *parameter) || wroteAny;

        // Parameters that the order list doesn't mention are written after the listed ones. The
        // set keeps a listed key from being visited again.
        const std::unordered_set<std::string> ordered (processor.parameterOrder.begin(), processor.parameterOrder.end());

        for (const auto& [key, parameter] : processor.parameters)
            if (! ordered.contains (key))
                wroteAny = writeParameterJsonEntry (processor, provider, *params, key, parameter) || wroteAny;

        // The object is attached only when it holds something, so a module with nothing to save
        // gets no empty "params".
        if (wroteAny)
            nodeObject.setProperty (paramsProperty, juce::var (params.get()));
    }

    void writeVariableGroups (const NodeProcessor& processor, juce::DynamicObject& nodeObject, const ParameterValueProvider& provider)
    {
        for (const auto& groupName : processor.variableGroupOrder)
        {
            const auto found = processor.variableGroups.find (groupName);
            if (found == processor.variableGroups.end() || ! isGroupWorthWriting (processor, found->second, provider))
                continue;

            const auto& group = found->second;
            auto groupObject = juce::DynamicObject::Ptr (new juce::DynamicObject());

            for (std::size_t position = 0; position < group.entries.size(); ++position)
                groupObject->setProperty (juce::Identifier (utf8ToJuce (variableGroupInstanceName (group, position))),
                                          makeEntryObject (processor, group, group.entries[position], provider));

            nodeObject.setProperty (juce::Identifier (utf8ToJuce (groupName)), juce::var (groupObject.get()));
        }
    }

    // (parameter key, value) of every member value in one group's object, for entries that exist.
    void collectGroupValues (const VariablePinGroup& group, const juce::var& groupValue,
                             std::vector<std::pair<std::string, juce::var>>& values)
    {
        auto* groupObject = groupValue.getDynamicObject();
        if (groupObject == nullptr)
            return;

        for (const auto& [entryName, entryValue] : groupObject->getProperties())
        {
            // Entries are matched by the index parsed from their name, not by their place in the
            // JSON object, so reordered or missing entries don't shift the others.
            const auto index = group.parseInstanceIndex (entryName.toString());
            auto* entryObject = entryValue.getDynamicObject();

            // The cast turns a negative index into a huge one, so a single comparison covers both
            // ends of the range. With 2 entries, indexes 0 and 1 pass and 2 is skipped.
            if (! index.has_value() || static_cast<std::size_t> (*index) >= group.entries.size() || entryObject == nullptr)
                continue;

            const auto& entry = group.entries[static_cast<std::size_t> (*index)];

            // Member names are compared in the form variableGroupMemberName gives, the same one
            // the writer used as property names.
            for (const auto& [memberName, memberValue] : entryObject->getProperties())
                for (const auto& member : group.templates)
                    if (member.isParameter != 0 && variableGroupMemberName (member) == memberName.toString().toStdString())
                        if (const auto key = entry.parameterKeys.find (member.key); key != entry.parameterKeys.end())
                            values.emplace_back (key->second, memberValue);
        }
    }
} // namespace

//==============================================================================
bool writeParameterJsonEntry (const NodeProcessor& processor, const ParameterValueProvider& provider,
                              juce::DynamicObject& params, const std::string& key, const Parameter& parameter)
{
    // Members of a variable group are written under their group's object, so here they count as
    // not written and would otherwise be saved twice.
    if (parameter.isGroupInstance)
        return false;

    auto substitute = askProvider (provider, processor, key, parameter);
    if (isParameterExcludedFromPreset (&processor, key, parameter, substitute))
        return false;

    params.setProperty (juce::Identifier (utf8ToJuce (key)),
                        substitute.has_value() ? std::move (*substitute) : parameterValueAsVar (parameter));
    return true;
}

// Runs the same visitor as the writer, with a callback that only notes that it was called, so the
// answer agrees with what would be written. An index out of range gives false.
bool hasSavedGroupEntryParameters (const NodeProcessor& processor, const VariablePinGroup& group, std::int32_t index,
                                   const ParameterValueProvider& substitute)
{
    if (index < 0 || static_cast<std::size_t> (index) >= group.entries.size())
        return false;

    bool saved = false;
    forEachSavedMember (processor, group, group.entries[static_cast<std::size_t> (index)], substitute,
                        [&saved] (const auto&, const juce::var&) { saved = true; });
    return saved;
}

void writeNodeParamsJson (const NodeProcessor& processor, juce::DynamicObject& nodeObject, const ParameterValueProvider& provider)
{
    writePlainParameters (processor, nodeObject, provider);
    writeVariableGroups (processor, nodeObject, provider);
}

void readNodeParamsJson (NodeProcessor& processor, const juce::var& nodeObject)
{
    // When "params" is missing or isn't an object, the module keeps its present values.
    auto* params = nodeObject.getProperty (paramsProperty, {}).getDynamicObject();
    if (params == nullptr)
        return;

    // Each value goes the way of a saved "param" record: hidden keys skipped, the step alias honoured.
    const auto properties = params->getProperties();

    // The loop walks a copy of the property set, so applying a value can't disturb the iteration.
    for (const auto& [key, value] : properties)
    {
        juce::ValueTree param { "param" };
        param.setProperty ("key", key.toString(), nullptr);
        param.setProperty ("value", value, nullptr);
        applyParamEntryTree (processor, param);
    }
}

void readNodeParamJsonEntry (NodeProcessor& processor, const juce::var& nodeObject)
{
    // Gather first: applying a value may make the module restructure its groups.
    std::vector<std::pair<std::string, juce::var>> values;

    // Values are gathered in the module's group order, whatever the order in the JSON. A group
    // absent from the JSON yields a void value, which adds nothing.
    for (const auto& groupName : processor.variableGroupOrder)
    {
        const auto group = processor.variableGroups.find (groupName);
        if (group != processor.variableGroups.end())
            collectGroupValues (group->second, nodeObject.getProperty (juce::Identifier (utf8ToJuce (groupName)), {}),
                                values);
    }

    // The pairs hold their own copies of the parameter keys, so they stay usable even if applying
    // one value replaces the entries they were read from.
    for (const auto& [parameterKey, value] : values)
        applyParamValueByKey (processor, parameterKey, value);
}

} // namespace Quorvane::Nimbrel::Serialization
