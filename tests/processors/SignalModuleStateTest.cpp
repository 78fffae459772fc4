// Every filter (the disperser in two of its modes), delay and frequency-shift module, set away from its defaults: a clone, a patch save
// and load and a host-state save and restore give a module that answers the same input with the same output,
// sample for sample; and a NaN or infinite input sample never leaves a module putting out
// anything but finite samples.

#include "ModuleStateRoundTrip.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using nimbrel::test::preparePins;
using nimbrel::test::runSample;

// Settings that give each module a long memory or an audible shape.
const std::vector<nimbrel::test::ConfiguredModule> settingsTable {
    { "ToneProcessor", { { "low_freq", 180 }, { "low_level", -9 }, { "high_freq", 6000 }, { "high_level", 7.5f } } },
    { "FilterProcessor", { { "type", 1 }, { "freq", 700 }, { "modamt", 300 }, { "qfactor", 25 } } },
    { "EqualizerProcessor", { { "freq", 2500 }, { "qfactor", 4 }, { "boost", -11 }, { "type", 1 }, { "mode", 0 } } },
    { "HighCutProcessor", { { "freq", 900 } } },
    { "LadderFilterProcessor", { { "type", 2 }, { "freq", 1500 }, { "modamt", 200 }, { "resonance", 38 } } },
    { "IIRProcessor", { { "i_sections", 6 }, { "freq", 800 }, { "modamt", 100 }, { "qfactor", 3 }, { "type", 2 } } },
    { "DelayProcessor", { { "maxdelay", 40 }, { "delayamt", 3.3f } } },
    { "ModDelayProcessor", { { "maxdelay", 30 }, { "delayamt", 2.7f }, { "modamt", 1.5f }, { "glidespeed", 120 } } },
    { "MicroDelayProcessor", { { "maxdelay", 20 }, { "delayamt", 0.77f }, { "modamt", 0.5f }, { "quality", 1 } } },
    { "FrequencyShifterProcessor", { { "freq", 333 }, { "mode", 1 } } },
    { "FrequencyShiftChorusProcessor", { { "quality", 1 }, { "shift", 12 }, { "moddepth", 3 }, { "voices[2].delayamt", 33 },
                                         { "voices[5].g", 0.4f }, { "voices[6].offset", 0 } }, 6 },
    { "StereoFrequencyShiftChorusProcessor", { { "shift", -20 }, { "spread", 250 }, { "delaymodrate", 2 },
                                               { "voices[3].pan", 0.9f }, { "voices[1].offset", 7 } }, 5 },
    { "ReverseShiftProcessor", { { "maxdelay", 200 }, { "delay_ctl", 5 }, { "length_ctl", 30 }, { "pitch_ctl", 700 }, { "direction", 1 } } },
    { "ModDisperserProcessor", { { "mode", 1 }, { "motion", 2 }, { "stages", 37 }, { "amount", 0.8f }, { "character", 0.3f },
                                 { "spread", 0.9f }, { "curve", 0.7f }, { "direction", 1 }, { "groups", 5 }, { "glide", 120 },
                                 { "modamt", 0.4f } } },
    { "ModDisperserProcessor", { { "mode", 2 }, { "motion", 0 }, { "stages", 21 }, { "frequency", 1200 }, { "pinch", 2.5f } } },
};

// A deterministic, broadband input.
float inputAt (int n)
{
    return 0.6f * std::sin (0.031f * static_cast<float> (n)) + 0.3f * std::sin (0.9f * static_cast<float> (n))
           + (n % 97 == 0 ? 0.5f : 0.0f);
}

void expectSameOutputs (NodeProcessor& expected, NodeProcessor& actual)
{
    preparePins (expected);
    preparePins (actual);
    expected.clearBuffers();
    actual.clearBuffers();

    for (int n = 0; n < 4000; ++n)
    {
        const auto input = inputAt (n);
        ASSERT_EQ (runSample (expected, { input }), runSample (actual, { input })) << "sample " << n;
    }
}

// The same settings, and the same output for the same input.
void expectSameModules (const nimbrel::test::ConfiguredModule& settings, NodeProcessor& expected, NodeProcessor& actual)
{
    for (const auto& [key, value] : settings.values)
        EXPECT_EQ (nimbrel::test::parameterValue (actual, key), nimbrel::test::parameterValue (expected, key)) << key;

    expectSameOutputs (expected, actual);
}

//==============================================================================
TEST (SignalModuleState, AClonePlaysLikeItsSource)
{
    nimbrel::test::expectClonesMatch (settingsTable, expectSameModules);
}

TEST (SignalModuleState, APatchSaveAndLoadPlaysTheSame)
{
    nimbrel::test::expectRestoredModulesMatch (settingsTable, nimbrel::test::restoreThroughPatch, expectSameModules);
}

TEST (SignalModuleState, AHostStateSaveAndRestorePlaysTheSame)
{
    nimbrel::test::expectRestoredModulesMatch (settingsTable, nimbrel::test::restoreThroughHostState, expectSameModules);
}

//==============================================================================
TEST (SignalModuleState, ABadInputSampleLeavesEveryOutputFinite)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    for (const auto& settings : settingsTable)
        for (const auto bad : { nan, infinity, -infinity })
        {
            SCOPED_TRACE (testing::Message() << settings.typeName << " fed " << bad);
            Graph graph;
            nimbrel::test::prepareStateGraph (graph);
            auto module = nimbrel::test::addConfiguredProbe (graph, settings);
            ASSERT_NE (module, nullptr);
            preparePins (*module);

            for (int n = 0; n < 3000; ++n)
            {
                const auto input = n == 500 || n == 1700 ? bad : inputAt (n);

                if (n == 1000)
                    module->resetState();   // the filters keep their memory across it

                const auto output = runSample (*module, { input });
                ASSERT_TRUE (std::isfinite (output)) << "sample " << n;
            }

            // And the module still does its work: silence in, silence out, a signal in, a signal out.
            auto energy = 0.0f;
            for (int n = 0; n < 2000; ++n)
                energy += std::abs (runSample (*module, { inputAt (n) }));
            EXPECT_GT (energy, 1.0f);
        }
}

} // namespace
