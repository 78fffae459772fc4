#pragma once

#include "engine/NodeProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Quorvane::Nimbrel::Processors
{

// The range every control value is held to: the largest span in which a float still counts
// whole numbers exactly.
inline constexpr float controlValueLimit = 16777216.0f;

// A value that is not finite becomes 0; any other is clamped to the control range.
[[nodiscard]] inline float sanitiseControlValue (float value) noexcept
{
    return std::isfinite (value) ? std::clamp (value, -controlValueLimit, controlValueLimit) : 0.0f;
}

// Hands every change of a batch to the module's own handler, without the graph-wide dispatch
// of a single edit: a batch only ever carries deliveries, never user edits.
inline void applyEachChange (Loomwork::NodeProcessor& module, const Loomwork::NodeProcessor::ParameterChange* changes,
                             std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        module.onParameterChanged (changes[i].parameter, changes[i].origin);
}

} // namespace Quorvane::Nimbrel::Processors
