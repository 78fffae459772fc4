#pragma once

#include "engine/Graph.h"

#include <unordered_map>

namespace Quorvane::Nimbrel::Processors
{

// Pairs the pins of one side of a module with the pins of the same side of its clone, recording
// source pin identity -> clone pin identity in `pairs`. Both sides are walked by index, direction,
// kind and name; each source pin takes the first unpaired clone pin with the same direction, kind,
// index and name, else the same direction, kind and index, else the same direction and kind. A
// source pin left without a partner is not recorded.
void matchClonedPins (const std::unordered_map<Loomwork::Uuid, Loomwork::Graph::Pin>& sourcePins,
                      const std::unordered_map<Loomwork::Uuid, Loomwork::Graph::Pin>& clonePins,
                      std::unordered_map<Loomwork::Uuid, Loomwork::Uuid>& pairs);

} // namespace Quorvane::Nimbrel::Processors
