// Every LFO, oscillator and tempo module, set away from its defaults: a clone, a patch save and
// load and a host-state save and restore give a module with the same settings (the multi LFO's
// voices included) that answers the same inputs with the same outputs.

#include "ModulationTestSupport.h"
#include "ModuleStateRoundTrip.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace nimbrel::test;

const std::vector<ConfiguredModule> settingsTable {
    { "LfoProcessor", { { "freq", 7.5f }, { "modamt", 3 }, { "wave", 5 }, { "dutycycle", 0.3f }, { "polarity", 0 }, { "offset", -0.2f } } },
    { "SynchronizedLfoProcessor", { { "freq", 4 }, { "wave", 6 }, { "dutycycle", 0.7f }, { "trigslew", 40 }, { "phase", 33 } } },
    { "MultiLfoProcessor", { { "freq", 3 }, { "wave", 1 }, { "spread", 200 }, { "phase", -20 }, { "windowshape", 0 },
                             { "trigslew", 15 }, { "voices[3].phase", 75 } }, 4 },
    { "OscillatorProcessor", { { "freq", 1234 }, { "modamt", 300 }, { "wave", 1 }, { "dutycycle", 0.2f } } },
    { "TempoTriggerProcessor", { { "interval", 125 }, { "enabled", 0 } } },
    { "TempoSelectorProcessor", { { "msec", 420 }, { "mode", 2 }, { "divisionNumerator", 3 }, { "divisionDenominator", 16 } } },
};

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

// The same settings (the multi LFO's voices included), and the same outputs for the same inputs.
void expectSameModules (const ConfiguredModule&, NodeProcessor& expected, NodeProcessor& actual)
{
    expectSameSettings (expected, actual);
    expectSameOutputs (expected, actual);
}

TEST (ModulationModuleState, AClonePlaysLikeItsSource)
{
    expectClonesMatch (settingsTable, expectSameModules);
}

TEST (ModulationModuleState, APatchSaveAndLoadPlaysTheSame)
{
    expectRestoredModulesMatch (settingsTable, restoreThroughPatch, expectSameModules);
}

TEST (ModulationModuleState, AHostStateSaveAndRestorePlaysTheSame)
{
    expectRestoredModulesMatch (settingsTable, restoreThroughHostState, expectSameModules);
}

} // namespace
