#pragma once

#include <cstdint>
#include <cstring>

namespace Quorvane::Nimbrel::Compiler
{

// Audio thread. `*to = *from` for the value slots the plan joins, moved as the 32 bits they hold
// through an integer register. Inside a loop of modules every sample waits for each module's
// output to reach the next module's input; the processor forwards a stored integer to the load
// that reads it back sooner than a stored float, so the plan's copies go this way. The bits are
// the value's own: a copy is exact for every float, NaNs and signed zeros included.
inline void copySlot (const float* from, float* to) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, from, sizeof bits);
    std::memcpy (to, &bits, sizeof bits);
}

} // namespace Quorvane::Nimbrel::Compiler
