#pragma once

#include "engine/NodeProcessor.h"

#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Serialization
{

// How the graph-state tree form names a pin relative to its module and side:
//
//   "param:<key>"              input side: the parameter pin of that parameter
//   "group:<group key>:<pos>"  the pin at 0-based position <pos> of the side's pin group <group key>
//   "order:<rank>"             the pin's 0-based rank among the side's pins sorted by pin index
//
// Both read the module's pin and parameter tables without locking: callers hold the graph's
// mutex or own the graph outright. `inputSide` is true for a cable's target pin.

// The key of the pin, empty when it cannot be named (no module, or a pin not on that side).
[[nodiscard]] std::string pinStateKey (const Loomwork::NodeProcessor* module, bool inputSide, Loomwork::Uuid pinId);

// The pin a key names, or none. A position or rank must be a plain decimal number in range.
[[nodiscard]] std::optional<Loomwork::Uuid> resolvePinStateKey (const Loomwork::NodeProcessor* module, bool inputSide,
                                                                std::string_view key);

} // namespace Quorvane::Nimbrel::Serialization
