#pragma once

// A patch with a submodule inside a submodule, and views of a graph at every depth by path of
// names, for tests that save, restore, copy or move nested patches.

#include "PluginTestSupport.h"

#include "engine/ParameterSets.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <map>
#include <set>
#include <string>

namespace nimbrel::test
{

namespace np = Quorvane::Nimbrel::Processors;

inline std::shared_ptr<np::SubmoduleProcessor> addSubmodule (lw::Graph& graph, const std::string& name)
{
    return std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNamed (graph, "SubmoduleProcessor", name));
}

inline void cableByName (lw::Graph& graph, const std::shared_ptr<lw::NodeProcessor>& from, const std::string& fromPin,
                  const std::shared_ptr<lw::NodeProcessor>& to, const std::string& toPin)
{
    const auto source = lw::resolvePinByName (from, false, fromPin);
    const auto target = lw::resolvePinByName (to, true, toPin);
    ASSERT_TRUE (source.has_value() && target.has_value()) << from->name << "." << fromPin << " -> " << to->name << "." << toPin;
    ASSERT_TRUE (graph.connect (*source, *target).has_value());
}

// AIn1 -> GainA -> Sub -> AOut1, where Sub holds IN -> InnerGain -> InnerSub -> OUT and InnerSub
// holds IN -> DeepGain -> OUT.
inline void buildNestedPatch (lw::Graph& graph)
{
    removeAllModules (graph);
    auto in = addNamed (graph, "AudioIn1NodeProcessor", "AIn1");
    auto out = addNamed (graph, "AudioOut1NodeProcessor", "AOut1");
    auto gainA = addNamed (graph, "GainProcessor", "GainA");
    auto sub = addSubmodule (graph, "Sub");

    auto& inner = sub->innerGraph();
    auto subIn = addNamed (inner, "SubmoduleAudioInputProcessor", "IN");
    auto subOut = addNamed (inner, "SubmoduleAudioOutputProcessor", "OUT");
    auto innerGain = addNamed (inner, "GainProcessor", "InnerGain");
    auto innerSub = addSubmodule (inner, "InnerSub");

    auto& deep = innerSub->innerGraph();
    auto deepIn = addNamed (deep, "SubmoduleAudioInputProcessor", "IN");
    auto deepOut = addNamed (deep, "SubmoduleAudioOutputProcessor", "OUT");
    auto deepGain = addNamed (deep, "GainProcessor", "DeepGain");
    cableByName (deep, deepIn, "out", deepGain, "in");
    cableByName (deep, deepGain, "out", deepOut, "in");
    innerSub->rebuildSubmodulePins (false);

    cableByName (inner, subIn, "out", innerGain, "in");
    cableByName (inner, innerGain, "out", innerSub, "audioIn:IN");
    cableByName (inner, innerSub, "audioOut:OUT", subOut, "in");
    sub->rebuildSubmodulePins (false);

    cableByName (graph, in, "out", gainA, "in");
    cableByName (graph, gainA, "out", sub, "audioIn:IN");
    cableByName (graph, sub, "audioOut:OUT", out, "in");

    setModuleFloat (*gainA, "gain", -2.0f);
    setModuleFloat (*innerGain, "gain", -3.0f);
    setModuleFloat (*deepGain, "gain", -4.0f);
}

// Every module of a graph and of the graphs inside it, found by its path of names.
inline std::map<std::string, std::shared_ptr<lw::NodeProcessor>> modulesByPath (lw::Graph& graph, const std::string& prefix = {})
{
    std::map<std::string, std::shared_ptr<lw::NodeProcessor>> modules;
    for (const auto& module : lw::snapshotProcessors (graph))
    {
        const auto path = prefix + module->name;
        modules[path] = module;
        if (auto* inner = module->nestedGraph())
            modules.merge (modulesByPath (*inner, path + "/"));
    }
    return modules;
}

// The cables of a graph and of the graphs inside it, as "path.pin -> path.pin" texts.
inline std::multiset<std::string> cablesByPath (lw::Graph& graph, const std::string& prefix = {})
{
    std::multiset<std::string> cables;
    {
        const std::scoped_lock lock (graph.mutex);
        const auto endpoint = [&] (const lw::Uuid& nodeId, const lw::Uuid& pinId)
        {
            const auto& pin = graph.pins.at (pinId);
            return prefix + graph.nodes.at (nodeId)->name + "." + std::to_string (static_cast<int> (pin.kind)) + ":"
                 + std::to_string (pin.index);
        };
        for (const auto& [id, edge] : graph.edges)
            cables.insert (endpoint (edge.fromNode, edge.fromPin) + " -> " + endpoint (edge.toNode, edge.toPin));
    }
    for (const auto& module : lw::snapshotProcessors (graph))
        if (auto* nested = module->nestedGraph())
            cables.merge (cablesByPath (*nested, prefix + module->name + "/"));
    return cables;
}

} // namespace nimbrel::test
