#pragma once

#include "third_party/uuid/uuid.h"

#include <cstdint>

namespace Quorvane::Loomwork
{

using Uuid = uuids::uuid;

enum class PinDirection : std::int32_t
{
    input = 0,
    output = 1
};

enum class PinKind : std::int32_t
{
    audio = 0,
    midi = 1,
    parameter = 2,
    modulation = 3
};

enum class GraphEventKind : std::int32_t
{
    nodeAdded = 0,
    nodeRemoved = 1,
    nodeStateChanged = 2,
    pinsChanged = 3,
    structuralParameterChanged = 4,
    parameterChanged = 5,
    edgeAdded = 6,
    edgeRemoved = 7,
    bindingsChanged = 8,
    // What a module reports as its latency changed with the host's timing or its own running
    // state, not with an edit: the plan tells the host anew, and the patch stays as it was.
    latencyChanged = 9
};

// What listeners are told; valid only for the duration of the call.
struct GraphEvent
{
    GraphEventKind kind = GraphEventKind::nodeAdded;
};

// Where a parameter change came from. Only user edits spread to listeners and linked modules.
// Carried as a plain signed 32-bit code so that callers may pass any value through.
namespace ChangeOrigin
{
    inline constexpr std::int32_t userEdit = 0;
    inline constexpr std::int32_t hostAutomation = 1;
    inline constexpr std::int32_t savedValues = 2;      // patch load, parameter sets, variants
    inline constexpr std::int32_t controlSource = 3;    // control-rate sources and MIDI
} // namespace ChangeOrigin

} // namespace Quorvane::Loomwork
