// Every LFO, oscillator and tempo module, set away from its defaults: a clone, a patch save and
// load and a host-state save and restore give a module with the same settings (the multi LFO's
// voices included) that answers the same inputs with the same outputs.

#include "ModulationTestSupport.h"
#include "SavedGraphRoundTrip.h"

#include "processors/ProcessorRegistry.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
namespace ser = Quorvane::Nimbrel::Serialization;
namespace proc = Quorvane::Nimbrel::Processors;
using namespace nimbrel::test;

struct ModuleSettings
{
    std::string typeName;
    std::vector<std::pair<std::string, float>> values;
    int voices = 0;   // the multi LFO's voice count; 0 for other modules
};

const std::vector<ModuleSettings> settingsTable {
    { "LfoProcessor", { { "freq", 7.5f }, { "modamt", 3 }, { "wave", 5 }, { "dutycycle", 0.3f }, { "polarity", 0 }, { "offset", -0.2f } } },
    { "SynchronizedLfoProcessor", { { "freq", 4 }, { "wave", 6 }, { "dutycycle", 0.7f }, { "trigslew", 40 }, { "phase", 33 } } },
    { "MultiLfoProcessor", { { "freq", 3 }, { "wave", 1 }, { "spread", 200 }, { "phase", -20 }, { "windowshape", 0 },
                             { "trigslew", 15 }, { "voices[3].phase", 75 } }, 4 },
    { "OscillatorProcessor", { { "freq", 1234 }, { "modamt", 300 }, { "wave", 1 }, { "dutycycle", 0.2f } } },
    { "TempoTriggerProcessor", { { "interval", 125 }, { "enabled", 0 } } },
    { "TempoSelectorProcessor", { { "msec", 420 }, { "mode", 2 }, { "divisionNumerator", 3 }, { "divisionDenominator", 16 } } },
};

void prepareGraph (Graph& graph)
{
    graph.async = false;
    graph.sampleRate = 48000.0f;
    graph.context->storeSampleRate (48000.0);
}

std::shared_ptr<NodeProcessor> addConfigured (Graph& graph, const ModuleSettings& settings)
{
    auto module = proc::createProcessor (settings.typeName, &graph);
    EXPECT_NE (module, nullptr) << settings.typeName;
    if (module == nullptr)
        return nullptr;

    initialiseNewNode (*module);
    module->name = "Probe";
    graph.addNode (module);

    if (settings.voices > 0)
        module->resizePinGroup ("voices", settings.voices);

    for (const auto& [key, value] : settings.values)
        setParameter (*module, key, value);

    return module;
}

std::shared_ptr<NodeProcessor> findByName (Graph& graph, const std::string& name)
{
    for (const auto& [id, node] : graph.nodes)
        if (node->name == name)
            return std::dynamic_pointer_cast<NodeProcessor> (node);
    return nullptr;
}

void expectSameSettings (const NodeProcessor& expected, const NodeProcessor& actual)
{
    EXPECT_EQ (actual.parameterOrder, expected.parameterOrder);
    for (const auto& key : expected.parameterOrder)
        EXPECT_EQ (parameterValue (actual, key), parameterValue (expected, key)) << key;
}

// Control ticks for the control-rate modules, samples for the oscillator, with a moving "mod"
// input and a trigger now and then; every output slot must agree.
void expectSameOutputs (NodeProcessor& expected, NodeProcessor& actual)
{
    preparePins (expected);
    preparePins (actual);
    expected.clearBuffers();
    actual.clearBuffers();
    ASSERT_EQ (expected.modulation.outputs.size(), actual.modulation.outputs.size());

    for (int n = 0; n < 3000; ++n)
    {
        const float mod = 0.5f * std::sin (0.01f * static_cast<float> (n));
        const float trigger = n % 700 < 3 ? 1.0f : 0.0f;

        for (auto* module : { &expected, &actual })
        {
            module->beginAudioInputCycle();
            module->beginModulationInputCycle();
            module->accumulateModulationInput (0, mod);
            module->accumulateModulationInput (1, trigger);
            module->updateControlInputs();
            module->processSample();
        }

        ASSERT_EQ (expected.modulation.outputs, actual.modulation.outputs) << "tick " << n;
        ASSERT_EQ (expected.readAudioOutput (0), actual.readAudioOutput (0)) << "sample " << n;
    }
}

TEST (ModulationModuleState, AClonePlaysLikeItsSource)
{
    for (const auto& settings : settingsTable)
    {
        SCOPED_TRACE (settings.typeName);
        Graph graph;
        prepareGraph (graph);
        auto source = addConfigured (graph, settings);
        ASSERT_NE (source, nullptr);

        auto copy = source->clone();
        ASSERT_NE (copy, nullptr);
        expectSameSettings (*source, *copy);
        expectSameOutputs (*source, *copy);
    }
}

using SaveAndRestore = std::function<ser::GraphLoadReport (Graph& source, Graph& destination)>;

void expectRestoredModulesPlayTheSame (const SaveAndRestore& saveAndRestore)
{
    for (const auto& settings : settingsTable)
    {
        SCOPED_TRACE (settings.typeName);
        Graph source;
        prepareGraph (source);
        auto original = addConfigured (source, settings);
        ASSERT_NE (original, nullptr);

        Graph destination;
        prepareGraph (destination);
        EXPECT_TRUE (saveAndRestore (source, destination).published);

        auto restored = findByName (destination, "Probe");
        ASSERT_NE (restored, nullptr);
        expectSameSettings (*original, *restored);
        if (settings.voices > 0)
        {
            EXPECT_EQ (restored->variableGroupCount ("voices"), settings.voices);
        }
        expectSameOutputs (*original, *restored);
    }
}

TEST (ModulationModuleState, APatchSaveAndLoadPlaysTheSame)
{
    expectRestoredModulesPlayTheSame (nimbrel::test::restoreThroughPatch);
}

TEST (ModulationModuleState, AHostStateSaveAndRestorePlaysTheSame)
{
    expectRestoredModulesPlayTheSame (nimbrel::test::restoreThroughHostState);
}

} // namespace
