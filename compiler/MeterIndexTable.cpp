/*
 * Resolves remapped endpoints to edge meters through the plan's key map, gathering the meter
 * indices per remap key.
 */
#include "compiler/MeterIndexTable.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Compiler
{

void buildMeterIndexTable (const CompiledPlan& plan, const EndpointRemapTable& remap, MeterIndexTable& table)
{
    for (const auto& [key, pairs] : remap)
    {
        auto& indices = table[key];

        for (const auto& pair : pairs)
        {
            const auto meter = plan.edgeMeterKeys.find (endpointKey (pair.node, pair.pin));
            if (meter == plan.edgeMeterKeys.end())
                continue;

            if (std::find (indices.begin(), indices.end(), meter->second) == indices.end())
                indices.push_back (meter->second);
        }

        // `table[key]` above creates the entry before anything is found, so an empty one is
        // removed here; `indices` dangles after the erase.
        if (indices.empty())
            table.erase (key);
    }
}

} // namespace Quorvane::Nimbrel::Compiler
