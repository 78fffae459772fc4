#pragma once

#include "engine/NodeProcessor.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// The parameter that each entry of a variable group names under `entryKey`, in entry order; null
// for an entry without one. Empty when the module has no such group. Message thread: it reads
// the group and parameter maps, which only the message thread changes. A parameter record keeps
// its address for the module's lifetime, so the pointers stay valid after the entry is gone.
template <typename Module>
[[nodiscard]] auto groupEntryParameters (Module& module, const std::string& groupName, const std::string& entryKey)
{
    std::vector<decltype (module.findParameter (entryKey))> found;
    const auto group = module.variableGroups.find (groupName);

    if (group == module.variableGroups.end())
        return found;

    found.reserve (group->second.entries.size());

    for (const auto& entry : group->second.entries)
    {
        const auto key = entry.parameterKeys.find (entryKey);
        found.push_back (key != entry.parameterKeys.end() ? module.findParameter (key->second) : nullptr);
    }

    return found;
}

// Copies the value of each entry's `entryKey` parameter from `source` into `copy`, for the entries
// both have, without any dispatch (a clone's last steps). Texts are assigned when they differ.
inline void copyGroupEntryValues (const Loomwork::NodeProcessor& source, Loomwork::NodeProcessor& copy,
                                  const std::string& groupName, const std::string& entryKey)
{
    const auto from = groupEntryParameters (source, groupName, entryKey);
    const auto to = groupEntryParameters (copy, groupName, entryKey);

    for (std::size_t i = 0; i < std::min (from.size(), to.size()); ++i)
    {
        if (from[i] == nullptr || to[i] == nullptr)
            continue;

        if (from[i]->type == Loomwork::ParameterType::textValue)
        {
            if (to[i]->textValue != from[i]->textValue)
                to[i]->textValue = from[i]->textValue;
        }
        else
        {
            to[i]->setFloatValue (from[i]->value);
        }
    }
}

// A per-entry float parameter of a variable group, declared from `descriptor` with or without a
// parameter pin in `pinGroup`.
[[nodiscard]] inline Loomwork::VariableGroupTemplate entryParameterTemplate (const std::string& entryKey, const std::string& labelPrefix,
                                                                             Loomwork::ParameterDescriptor descriptor, bool withPin,
                                                                             Loomwork::Uuid pinGroup = {})
{
    auto member = Loomwork::makeParameterTemplate (entryKey, labelPrefix, std::move (descriptor), pinGroup);
    member.parameter.createPin = withPin;
    return member;
}

} // namespace Quorvane::Nimbrel::Processors
