#pragma once

#include "engine/VariableGroups.h"

#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// "in3": how documents name entry `position` (from 0) of a variable group.
[[nodiscard]] inline std::string variableGroupInstanceName (const Loomwork::VariablePinGroup& group, std::size_t position)
{
    const auto& prefix = group.instancePrefix.empty() ? group.name : group.instancePrefix;
    return prefix + std::to_string (position + 1);
}

// How documents name a member inside an entry: its alias when it has one, else its key.
[[nodiscard]] inline const std::string& variableGroupMemberName (const Loomwork::VariableGroupTemplate& member)
{
    return member.endpointAlias.empty() ? member.key : member.endpointAlias;
}

} // namespace Quorvane::Nimbrel::Serialization
