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

// A module that keeps a name other than the one it was saved with (cleaned, or made unique).
struct ModuleRename
{
    std::string scope;       // graph scope label, as in GraphLoadIssue
    std::string savedName;
    std::string newName;
    bool madeUnique = false;   // the cleaned name was taken by another module, which keeps it

    friend bool operator== (const ModuleRename&, const ModuleRename&) = default;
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
    std::vector<ModuleRename> renamedModules;   // every scope, in the order restored
};

} // namespace Quorvane::Nimbrel::Serialization
