#pragma once

#include "engine/NodeProcessor.h"

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Value-slot access for per-sample code. Before the plan builder has sized the slots they are
// empty: a read then gives 0 and a write goes nowhere.
[[nodiscard]] inline float readInputSlot (const Loomwork::SampleAccumulators& group, std::uint32_t index) noexcept
{
    return index < group.inputs.size() ? group.inputs[index] : 0.0f;
}

inline void writeOutputSlot (Loomwork::SampleAccumulators& group, std::uint32_t index, float value) noexcept
{
    if (index < group.outputs.size())
        group.outputs[index] = value;
}

// The last steps of every utility module's clone, once the copy holds its state: it takes over
// the source's muted flag and the graph's listeners learn that a node's state changed.
inline void finishClone (const Loomwork::NodeProcessor& source, Loomwork::NodeProcessor& copy)
{
    copy.muted = source.muted;

    if (copy.ownerGraph != nullptr)
        copy.ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::nodeStateChanged });
}

} // namespace Quorvane::Nimbrel::Processors
