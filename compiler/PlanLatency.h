#pragma once

#include "compiler/CompiledPlan.h"

#include <cstdint>

namespace Quorvane::Nimbrel::Compiler
{

// The samples by which the plan's output lags its input: along every chain of cables from an
// audio input to an audio output, the latency its modules report, added up; the longest chain
// counts. Feedback cables start no chain (their delay is the loop's own). Compiler thread.
[[nodiscard]] std::uint32_t planLatencySamples (const CompiledPlan& plan);

} // namespace Quorvane::Nimbrel::Compiler
