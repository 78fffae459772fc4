// Both pitch modules set away from their defaults (the multi-voice one with three voices): a
// clone, a patch save and load and a host-state save and restore give a module with the same
// values that answers the same input with the same output on every output, sample for sample.

#include "ModuleStateRoundTrip.h"
#include "PitchVoiceTestSupport.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;

// Each voice has values of its own, so that voices restored in the wrong order would not match.
// Keys a voice does not list, such as the first voice's "delayamt", are not compared by name. The
// trailing 3 is the voice count.
const std::vector<nimbrel::test::ConfiguredModule> pitchStateTable {
    { "PitchShiftProcessor",
      { { "minpitch", 30 }, { "gatelevel", -70 }, { "crossfadetime", 22 }, { "shift", 650 }, { "modamt", -240 }, { "delayamt", 7.5f } } },
    { "MultiPitchProcessor",
      { { "minpitch", 12 }, { "gatelevel", -80 }, { "crossfadetime", 4 }, { "voices[1].shift", -1100 }, { "voices[1].modamt", 90 },
        { "voices[2].shift", 300 }, { "voices[2].delayamt", 11 }, { "voices[3].shift", 1900 }, { "voices[3].modamt", -400 },
        { "voices[3].delayamt", 2.5f } },
      3 },
};

// Everything fed in depends on n alone, so two modules stepped with the same n get identical
// input. Input i gets a sine i + 1 times as fast as the first, which makes crossed modulation
// inputs audible.
std::vector<float> pitchStateOutputs (NodeProcessor& module, int n)
{
    module.beginModulationInputCycle();
    for (std::uint32_t i = 0; i < module.modulation.inputs.size(); ++i)
        module.accumulateModulationInput (i, std::sin (0.0021f * static_cast<float> (n * static_cast<int> (i + 1))));
    (void) nimbrel::test::runSample (module, { nimbrel::test::harmonicTone (n, 160.0, 48000.0) });

    // The value runSample returns is dropped and each output is read back, so that every voice is
    // compared and not just one.
    std::vector<float> outputs;
    for (std::uint32_t i = 0; i < module.audio.outputs.size(); ++i)
        outputs.push_back (module.readAudioOutput (i));
    return outputs;
}

void pitchStateExpectSame (const nimbrel::test::ConfiguredModule& settings, NodeProcessor& expected, NodeProcessor& actual)
{
    for (const auto& [key, value] : settings.values)
        EXPECT_EQ (nimbrel::test::parameterValue (actual, key), nimbrel::test::parameterValue (expected, key)) << key;
    EXPECT_EQ (actual.variableGroupCount ("voices"), expected.variableGroupCount ("voices"));

    // Both modules get the same preparation and then the same clear, so neither starts with
    // samples or a head position the other lacks.
    nimbrel::test::preparePins (expected);
    nimbrel::test::preparePins (actual);
    expected.clearBuffers();
    actual.clearBuffers();
    ASSERT_EQ (expected.audio.outputs.size(), actual.audio.outputs.size());

    // The vectors are compared exactly, with no tolerance. A fatal assertion leaves only this
    // function, so the first differing sample ends the comparison of this pair.
    for (int n = 0; n < 8000; ++n)
        ASSERT_EQ (pitchStateOutputs (expected, n), pitchStateOutputs (actual, n)) << "sample " << n;
}

TEST (PitchModuleState, AClonePlaysLikeItsSource)
{
    nimbrel::test::expectClonesMatch (pitchStateTable, pitchStateExpectSame);
}

TEST (PitchModuleState, APatchSaveAndLoadPlaysTheSame)
{
    nimbrel::test::expectRestoredModulesMatch (pitchStateTable, nimbrel::test::restoreThroughPatch, pitchStateExpectSame);
}

TEST (PitchModuleState, AHostStateSaveAndRestorePlaysTheSame)
{
    nimbrel::test::expectRestoredModulesMatch (pitchStateTable, nimbrel::test::restoreThroughHostState, pitchStateExpectSame);
}

} // namespace
