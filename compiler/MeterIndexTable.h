#pragma once

#include "compiler/CompiledPlan.h"
#include "compiler/SubmoduleFlattening.h"

namespace Quorvane::Nimbrel::Compiler
{

// Compiler thread, inside a build after the edge meters exist. For every key of `remap` (an
// endpoint key or a cable id text of the nested graphs) lists in `table` the distinct edge meters
// of its flat endpoints, in the order of the endpoints; keys that reach no meter are left out.
void buildMeterIndexTable (const CompiledPlan& plan, const EndpointRemapTable& remap, MeterIndexTable& table);

} // namespace Quorvane::Nimbrel::Compiler
