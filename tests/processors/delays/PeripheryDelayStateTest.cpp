// The reverse delay, the multi-tap delay, the delay network and the loop sampler, set away from
// their defaults: a clone, a patch save and load and a host-state save and restore give a module
// that answers the same inputs with the same outputs on every output, sample for sample; and a
// NaN or infinite input sample leaves every output finite.

#include "ModuleStateRoundTrip.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using nimbrel::test::preparePins;

// Checks that a module rebuilt by cloning or from saved state plays exactly like its source, and
// that bad input does not spread. The clone, patch and host-state tests pass this table and
// expectPeripherySame to the round-trip helpers; the bad-input test builds a module from each
// entry. Both ways of driving a module go through peripheryStep, one sample at a time. Each value
// differs from the default in the layout test, so a setting lost on the way comes back as another
// number.
const std::vector<nimbrel::test::ConfiguredModule> peripheryDelaySettings {
    { "ReverseDelayProcessor", { { "maxdelay", 200 }, { "reverseamount", 30 }, { "crossfadetime", 4 } } },
    { "MultiTapsProcessor", { { "numbertaps", 5 }, { "length", 60 }, { "randomizing", 0.7f }, { "delayalpha", 0.8f },
                              { "delayshape", 3 }, { "ampshape", 4 }, { "ampalpha", 0.3f }, { "panshape", 5 }, { "width", 0.6f } } },
    { "DelayNetProcessor", { { "feedback", -0.4f }, { "mode", 1 } } },
    { "LoopSamplerProcessor", { { "maxcapture", 300 }, { "capturelength", 25 }, { "repeatdiv", 3 }, { "direction", 2 },
                                { "mix", 60 }, { "xfade", 2 }, { "active", 1 } } },
};

float peripheryInputAt (int n)
{
    return 0.6f * std::sin (0.031f * static_cast<float> (n)) + 0.3f * std::sin (0.9f * static_cast<float> (n))
           + (n % 97 == 0 ? 0.5f : 0.0f);
}

// Every audio input gets its own signal; every output is returned.
std::vector<float> peripheryStep (NodeProcessor& module, int n, float badSample = 0.0f)
{
    module.beginAudioInputCycle();
    // Slots are 31 samples apart: at n = 10, slot 2 gets the signal's value for 72. A badSample of
    // 0 means none; NaN compares unequal to 0, so it takes the bad branch as the infinities do.
    for (std::uint32_t slot = 0; slot < module.audio.inputs.size(); ++slot)
        module.accumulateAudioInput (slot, badSample != 0.0f ? badSample : peripheryInputAt (n + 31 * static_cast<int> (slot)));
    module.processSample();
    return module.audio.outputs;
}

void expectPeripherySame (const nimbrel::test::ConfiguredModule& settings, NodeProcessor& expected, NodeProcessor& actual)
{
    // Comparing parameters first names a lost setting by its key instead of leaving only a sample
    // mismatch. An empty settings list skips this and leaves the comparison to the audio.
    for (const auto& [key, value] : settings.values)
        EXPECT_EQ (nimbrel::test::parameterValue (actual, key), nimbrel::test::parameterValue (expected, key)) << key;

    preparePins (expected);
    preparePins (actual);
    // Both sides must start without history: the path-count test compares the same source three
    // times, so it arrives here having already played.
    expected.clearBuffers();
    actual.clearBuffers();

    auto energy = 0.0f;
    for (int n = 0; n < 6000; ++n)
    {
        const auto a = peripheryStep (expected, n);
        const auto b = peripheryStep (actual, n);
        // The vectors must agree in length and in each value, with no tolerance. A NaN also fails,
        // since it never equals itself.
        ASSERT_EQ (a, b) << "sample " << n;
        for (const auto value : a)
            energy += std::abs (value);
    }
    // Two silent modules would agree on each sample, so the summed magnitude of the outputs has to
    // show that sound came through.
    EXPECT_GT (energy, 10.0f) << "the comparison must hear something";
}

TEST (PeripheryDelayState, AClonePlaysLikeItsSource)
{
    nimbrel::test::expectClonesMatch (peripheryDelaySettings, expectPeripherySame);
}

TEST (PeripheryDelayState, APatchSaveAndLoadPlaysTheSame)
{
    nimbrel::test::expectRestoredModulesMatch (peripheryDelaySettings, nimbrel::test::restoreThroughPatch, expectPeripherySame);
}

TEST (PeripheryDelayState, AHostStateSaveAndRestorePlaysTheSame)
{
    nimbrel::test::expectRestoredModulesMatch (peripheryDelaySettings, nimbrel::test::restoreThroughHostState, expectPeripherySame);
}

// The path count travels with the network too.
TEST (PeripheryDelayState, TheNetworksPathCountIsSavedAndCloned)
{
    Graph source;
    nimbrel::test::prepareStateGraph (source);
    auto net = nimbrel::test::addConfiguredProbe (source, { "DelayNetProcessor", { { "feedback", 0.3f } } });
    ASSERT_NE (net, nullptr);
    // Five differs from the starting count of two, so a copy that dropped the count would not
    // pass.
    net->resizePinGroup ("paths", 5);

    auto copy = net->clone();
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->variableGroupCount ("paths"), 5);
    expectPeripherySame ({ "DelayNetProcessor", {} }, *net, *copy);

    // Wrapping both functions in SaveAndRestore gives the list a single element type, which the
    // loop needs to deduce it.
    for (const auto& saveAndRestore : { nimbrel::test::SaveAndRestore (nimbrel::test::restoreThroughPatch),
                                        nimbrel::test::SaveAndRestore (nimbrel::test::restoreThroughHostState) })
    {
        // A new graph for each route keeps the lookup by name from finding the module restored by
        // the previous one.
        Graph destination;
        nimbrel::test::prepareStateGraph (destination);
        EXPECT_TRUE (saveAndRestore (source, destination).published);
        auto restored = nimbrel::test::findNodeByName (destination, "Probe");
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->variableGroupCount ("paths"), 5);
        expectPeripherySame ({ "DelayNetProcessor", {} }, *net, *restored);
    }
}

TEST (PeripheryDelayState, ABadInputSampleLeavesEveryOutputFinite)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    for (const auto& settings : peripheryDelaySettings)
        for (const auto bad : { nan, infinity, -infinity })
        {
            SCOPED_TRACE (testing::Message() << settings.typeName << " fed " << bad);
            Graph graph;
            nimbrel::test::prepareStateGraph (graph);
            auto module = nimbrel::test::addConfiguredProbe (graph, settings);
            ASSERT_NE (module, nullptr);
            preparePins (*module);

            // The bad sample arrives at 500 and again at 1700, with a reset at 1000 between them.
            // The samples that follow each one matter as much as the sample itself: a bad value
            // kept in a delay line or feedback path would come out later.
            for (int n = 0; n < 3000; ++n)
            {
                if (n == 1000)
                    module->resetState();
                for (const auto value : peripheryStep (*module, n, n == 500 || n == 1700 ? bad : 0.0f))
                    ASSERT_TRUE (std::isfinite (value)) << "sample " << n;
            }
        }
}

} // namespace
