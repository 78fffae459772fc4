#pragma once

namespace Quorvane::Nimbrel::Processors
{

// Pi in single precision, as the modules compute with it. Designs that work in double widen
// these values, so a module's coefficients do not depend on where they were computed.
inline constexpr float pi = 3.1415927f;
inline constexpr float twoPi = 6.2831855f;

} // namespace Quorvane::Nimbrel::Processors
