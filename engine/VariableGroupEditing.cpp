// Inserting and removing entries in the middle of a variable group. Pins and cables belong to an
// entry's place in the list, so only the parameter values move; entries themselves come and go at
// the end, through the same append and remove-last steps every resize uses.

#include "engine/NodeProcessor.h"

#include "engine/ParameterVars.h"

#include <algorithm>

namespace Quorvane::Loomwork
{

namespace
{
    // Entries are only ever added and deleted at the end; the values then go where the table says.
    void resizeGroupToValueTable (NodeProcessor& processor, VariablePinGroup& group, std::size_t count,
                                  const NodeProcessor::VariableGroupValues& values)
    {
        while (group.entries.size() < count)
            processor.appendVariableGroupEntry (group);
        while (group.entries.size() > count)
            processor.removeLastVariableGroupEntry (group);
        processor.applyVariableGroupValues (group, values);
    }
} // namespace

NodeProcessor::VariableGroupValues NodeProcessor::captureVariableGroupValues (const VariablePinGroup& group)
{
    VariableGroupValues table;
    table.reserve (group.entries.size());

    for (const auto& entry : group.entries)
    {
        auto& row = table.emplace_back();
        row.reserve (group.templates.size());

        for (const auto& member : group.templates)
        {
            const auto key = member.isParameter != 0 ? entry.parameterKeys.find (member.key) : entry.parameterKeys.end();
            const auto* parameter = key != entry.parameterKeys.end() ? findParameter (key->second) : nullptr;
            row.push_back (parameter != nullptr ? parameterValueAsVar (*parameter) : juce::var());
        }
    }
    return table;
}

void NodeProcessor::applyVariableGroupValues (const VariablePinGroup& group, const VariableGroupValues& values)
{
    const auto rows = std::min (values.size(), group.entries.size());

    for (std::size_t i = 0; i < rows; ++i)
    {
        const auto& entry = group.entries[i];

        for (std::size_t j = 0; j < group.templates.size() && j < values[i].size(); ++j)
        {
            const auto& member = group.templates[j];
            if (member.isParameter == 0)
                continue;

            if (const auto key = entry.parameterKeys.find (member.key); key != entry.parameterKeys.end())
                if (auto* parameter = findParameter (key->second))
                    applyParameterVar (*parameter, values[i][j]);
        }
    }
}

bool NodeProcessor::restoreVariableGroup (const std::string& groupName, std::int32_t count, const VariableGroupValues& values)
{
    const auto structure = lockStructure();
    const auto found = variableGroups.find (groupName);
    if (found == variableGroups.end())
        return false;

    auto& group = found->second;
    const auto target = static_cast<std::size_t> (std::max (0, std::clamp (count, group.minimum, std::max (group.minimum, group.maximum))));

    resizeGroupToValueTable (*this, group, target, values);
    finishVariableGroupResize (group);
    return true;
}

bool NodeProcessor::removeVariableGroupEntry (const std::string& groupName, std::int32_t index)
{
    const auto structure = lockStructure();
    const auto found = variableGroups.find (groupName);
    if (found == variableGroups.end())
        return false;

    auto& group = found->second;
    const auto step = std::max (1, group.step);
    const auto count = static_cast<std::int32_t> (group.entries.size());
    const auto newCount = std::min (group.maximum, std::max (count - step, group.minimum));
    if (newCount >= count || index < 0 || index >= count)
        return false;

    // At the minimum fewer than `step` entries may go: the values then move as for that smaller
    // step, so no value but those of the entries taken out is lost.
    const auto removed = count - newCount;
    const auto start = index - index % removed;
    const auto end = std::min (count, start + removed);

    auto table = captureVariableGroupValues (group);
    table.erase (table.begin() + start, table.begin() + end);

    resizeGroupToValueTable (*this, group, static_cast<std::size_t> (newCount), table);
    finishVariableGroupResize (group);
    return true;
}

bool NodeProcessor::insertVariableGroupEntry (const std::string& groupName, std::int32_t index)
{
    const auto structure = lockStructure();
    const auto found = variableGroups.find (groupName);
    if (found == variableGroups.end())
        return false;

    auto& group = found->second;
    const auto step = std::max (1, group.step);
    const auto count = static_cast<std::int32_t> (group.entries.size());

    auto target = count + step;
    if (target < group.minimum)
        target = std::min (group.minimum, group.maximum);
    else if (target > group.maximum)
        target = group.maximum;
    if (target <= count)
        return false;

    // At the maximum fewer than `step` entries may come: the block opened is as wide as what
    // comes, so every old value stays in the list.
    const auto added = target - count;
    const auto at = std::clamp (index, 0, count);

    auto table = captureVariableGroupValues (group);
    table.insert (table.begin() + at, static_cast<std::size_t> (added), std::vector<juce::var> (group.templates.size()));

    resizeGroupToValueTable (*this, group, static_cast<std::size_t> (target), table);
    finishVariableGroupResize (group);
    return true;
}

} // namespace Quorvane::Loomwork
