#pragma once

#include <limits>

namespace nimbrel::test
{

// Inputs that are not numbers, which every module must survive.
inline constexpr float infinity = std::numeric_limits<float>::infinity();
inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();

} // namespace nimbrel::test
