#pragma once

#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

// A value that is not finite (NaN, infinity) counts as 0: for settings and values off a signal's
// recursive path, where a select is the cheaper form.
[[nodiscard]] inline float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }

// Out of line on purpose (see `finiteSampleOrZero`): always 0.
[[nodiscard]] float silencedSample() noexcept;

// A sample with NaN or infinity replaced by 0, for signal paths where one bad value would
// otherwise stick (a filter's state). Written as a rarely taken branch into a function the
// compiler cannot see into, rather than as a select: a select becomes a round trip through the
// integer registers on the critical path of a recursive filter, several cycles every sample,
// while the branch is predicted and costs nothing as long as the signal stays finite.
[[nodiscard]] inline float finiteSampleOrZero (float value) noexcept
{
    if (! std::isfinite (value)) [[unlikely]]
        return silencedSample();

    return value;
}

} // namespace Quorvane::Nimbrel::Processors
