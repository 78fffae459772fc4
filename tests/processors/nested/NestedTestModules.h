/*
 * Gives the nested-graph tests one call that creates a module by its registered type name,
 * initialises it, names it and hands it to the graph.
 */
#pragma once

#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <memory>
#include <string>

namespace nimbrel::test
{

// A registered module, named, added to `graph`.
inline std::shared_ptr<Quorvane::Loomwork::NodeProcessor> addNestedTestModule (Quorvane::Loomwork::Graph& graph,
                                                                               const std::string& typeName,
                                                                               const std::string& name)
{
    auto module = Quorvane::Nimbrel::Processors::createProcessor (typeName, &graph);
    Quorvane::Loomwork::initialiseNewNode (*module);
    // Named before addNode, so the graph receives the module under the name tests look it up by.
    module->name = name;
    graph.addNode (module);
    return module;
}

} // namespace nimbrel::test
