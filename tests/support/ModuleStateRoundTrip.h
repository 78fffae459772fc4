#pragma once

// The frame of the module state tests: a module set away from its defaults, added to a graph
// under the name "Probe", then cloned, or saved and restored into another graph (see
// SavedGraphRoundTrip.h), and compared with its original by a check each test family supplies.

#include "ProcessorHarness.h"
#include "SavedGraphRoundTrip.h"

#include "processors/ProcessorRegistry.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::test
{

struct ConfiguredModule
{
    std::string typeName;
    std::vector<std::pair<std::string, float>> values;   // set in this order, as edits set them
    int voices = 0;                                      // instance count of a "voices" group; 0: left alone
};

// Compares a module with its clone or its restored copy.
using ExpectSameModules = std::function<void (const ConfiguredModule& settings, Quorvane::Loomwork::NodeProcessor& expected,
                                              Quorvane::Loomwork::NodeProcessor& actual)>;

// Saves a graph and restores it into `destination`.
using SaveAndRestore = std::function<Quorvane::Nimbrel::Serialization::GraphLoadReport (Quorvane::Loomwork::Graph& source,
                                                                                       Quorvane::Loomwork::Graph& destination)>;

inline void prepareStateGraph (Quorvane::Loomwork::Graph& graph)
{
    graph.async = false;
    graph.sampleRate = 48000.0f;
    graph.context->storeSampleRate (48000.0);
}

inline std::shared_ptr<Quorvane::Loomwork::NodeProcessor> addConfiguredProbe (Quorvane::Loomwork::Graph& graph,
                                                                              const ConfiguredModule& settings)
{
    auto module = Quorvane::Nimbrel::Processors::createProcessor (settings.typeName, &graph);
    EXPECT_NE (module, nullptr) << settings.typeName;
    if (module == nullptr)
        return nullptr;

    Quorvane::Loomwork::initialiseNewNode (*module);
    module->name = "Probe";
    graph.addNode (module);

    if (settings.voices > 0)
        module->resizePinGroup ("voices", settings.voices);

    for (const auto& [key, value] : settings.values)
        setParameter (*module, key, value);

    return module;
}

inline std::shared_ptr<Quorvane::Loomwork::NodeProcessor> findNodeByName (Quorvane::Loomwork::Graph& graph, const std::string& name)
{
    for (const auto& [id, node] : graph.nodes)
        if (node->name == name)
            return std::dynamic_pointer_cast<Quorvane::Loomwork::NodeProcessor> (node);
    return nullptr;
}

// Every row cloned and compared with its source.
inline void expectClonesMatch (const std::vector<ConfiguredModule>& table, const ExpectSameModules& expectSame)
{
    for (const auto& settings : table)
    {
        SCOPED_TRACE (settings.typeName);
        Quorvane::Loomwork::Graph graph;
        prepareStateGraph (graph);
        auto source = addConfiguredProbe (graph, settings);
        ASSERT_NE (source, nullptr);

        auto copy = source->clone();
        ASSERT_NE (copy, nullptr);
        expectSame (settings, *source, *copy);
    }
}

// Every row saved and restored into a fresh graph and compared with its original.
inline void expectRestoredModulesMatch (const std::vector<ConfiguredModule>& table, const SaveAndRestore& saveAndRestore,
                                        const ExpectSameModules& expectSame)
{
    for (const auto& settings : table)
    {
        SCOPED_TRACE (settings.typeName);
        Quorvane::Loomwork::Graph source;
        prepareStateGraph (source);
        auto original = addConfiguredProbe (source, settings);
        ASSERT_NE (original, nullptr);

        Quorvane::Loomwork::Graph destination;
        prepareStateGraph (destination);
        EXPECT_TRUE (saveAndRestore (source, destination).published);

        auto restored = findNodeByName (destination, "Probe");
        ASSERT_NE (restored, nullptr);
        if (settings.voices > 0)
        {
            EXPECT_EQ (restored->variableGroupCount ("voices"), settings.voices);
        }
        expectSame (settings, *original, *restored);
    }
}

} // namespace nimbrel::test
