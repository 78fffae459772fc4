#pragma once

#include "engine/GraphTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Loomwork
{

// The rank of a pin kind in every pin ordering: audio, modulation, MIDI, parameter, then the rest.
[[nodiscard]] constexpr int pinKindPriority (PinKind kind) noexcept
{
    switch (kind)
    {
        case PinKind::audio:      return 0;
        case PinKind::modulation: return 1;
        case PinKind::midi:       return 2;
        case PinKind::parameter:  return 3;
        default:                  return 4;
    }
}

// A named, ordered set of pins on one side of a module.
struct PinGroup
{
    Uuid id;
    std::string name;
    std::string displayName;
    bool groupFlag = false;
    PinKind kind = PinKind::audio;   // decides the group's place in its side's order
    std::vector<Uuid> pinIds;
    bool declared = false;
    std::int32_t minPins = 0;
    std::int32_t maxPins = -1;       // -1: no maximum
};

struct PinLocation
{
    Uuid groupId;
    std::int32_t position = 0;
};

struct PortDeclaration
{
    std::string name;
    std::string label;
    std::int32_t firstInteger = 0;
    std::int32_t secondInteger = 0;
    bool firstFlag = false;
    bool secondFlag = false;
};

} // namespace Quorvane::Loomwork
