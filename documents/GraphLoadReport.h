#pragma once

#include "documents/GraphLoadIssue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Serialization
{

// What was loaded, for the report's wording.
enum class GraphLoadSource : std::int32_t
{
    sourceGraph = 0,
    sourceFactoryPreset = 1,
    sourcePatch = 2,
    sourceHostState = 3,
    sourceSubmodule = 4
};

// The outcome of restoring a graph: counts and every issue in the order found.
struct GraphLoadReport
{
    GraphLoadSource sourceKind = GraphLoadSource::sourceGraph;
    std::string name;
    bool ok = false;
    bool published = false;
    bool complete = false;
    std::int32_t modulesDeclared = 0;
    std::int32_t modulesRestored = 0;
    std::int32_t connectionsDeclared = 0;
    std::int32_t connectionsRestored = 0;
    std::vector<GraphLoadIssue> issues;
};

} // namespace Quorvane::Nimbrel::Serialization
