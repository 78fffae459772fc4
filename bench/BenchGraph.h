#pragma once

// Building blocks of the benchmarks' graphs: registered modules, their settings and cables.

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nimbrel::bench
{

namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;

using Settings = std::vector<std::pair<std::string, float>>;

// A registered module, made as the factory makes one and added to the graph.
inline std::shared_ptr<lw::NodeProcessor> addModule (lw::Graph& graph, const std::string& typeName)
{
    auto module = np::createProcessor (typeName, &graph);
    if (module == nullptr)
        throw std::runtime_error ("unknown module " + typeName);
    lw::initialiseNewNode (*module);
    graph.addNode (module);
    return module;
}

// Each setting the module has, given as an edit would give it.
inline void applySettings (lw::NodeProcessor& module, const Settings& settings)
{
    for (const auto& [key, value] : settings)
        if (auto* parameter = module.findParameter (key))
        {
            parameter->setFloatValue (value);
            module.dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
        }
}

// A cable between two pins named as the documents name them.
inline void connectPins (lw::Graph& graph, const std::shared_ptr<lw::NodeProcessor>& from, const std::string& fromPin,
                         const std::shared_ptr<lw::NodeProcessor>& to, const std::string& toPin)
{
    const auto source = lw::resolvePinByName (from, false, fromPin);
    const auto target = lw::resolvePinByName (to, true, toPin);
    if (! source || ! target || ! graph.connect (*source, *target))
        throw std::runtime_error ("cable refused");
}

// One side's pins of a kind in index order, as the plan builder lays them out: what a module
// stepped outside a plan is prepared with.
inline std::vector<lw::Uuid> pinIdsInIndexOrder (const std::unordered_map<lw::Uuid, lw::Graph::Pin>& side, lw::PinKind kind)
{
    std::vector<const lw::Graph::Pin*> pins;
    for (const auto& [id, pin] : side)
        if (pin.kind == kind)
            pins.push_back (&pin);
    std::sort (pins.begin(), pins.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    std::vector<lw::Uuid> ids;
    for (const auto* pin : pins)
        ids.push_back (pin->id);
    return ids;
}

} // namespace nimbrel::bench
