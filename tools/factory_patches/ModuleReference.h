#pragma once

#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::FactoryPatches
{

// What a patch author needs to know about a module type: its parameter keys with type, range,
// default and options, its variable groups and the cable endpoint words of its pins. Message thread.
[[nodiscard]] std::string describeModuleType (std::string_view typeName);

// The same for every module type the registry can make, in registry order.
[[nodiscard]] std::string describeEveryModuleType();

} // namespace Quorvane::Nimbrel::FactoryPatches
