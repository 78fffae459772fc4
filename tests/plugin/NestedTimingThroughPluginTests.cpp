// Modules two submodules down play at the host's rate and the patch's control divider, exactly as
// they do at the root: after prepare, a divider change, a host-state restore and an insert.

#include "NestedPatchFixtures.h"
#include "PluginTestSupport.h"
#include "TestHome.h"

#include "documents/GraphStateJsonWriter.h"
#include "engine/NestedGraphs.h"

#include <cmath>
#include <utility>
#include <vector>

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;

// A module that reads its graph's sample rate or control divider, and how it is set up.
struct TimedModule
{
    const char* type;
    std::vector<std::pair<const char*, float>> settings;
    bool takesInput;
    const char* outputPin = "out";
};

const TimedModule timedOscillator { "OscillatorProcessor", { { "freq", 440.0f } }, false };
const TimedModule timedLfo { "LfoProcessor", { { "freq", 150.0f } }, false };
const TimedModule timedDelay { "DelayProcessor", { { "delayamt", 1.5f } }, true };
const TimedModule timedFilter { "FilterProcessor", { { "freq", 900.0f } }, true };

std::shared_ptr<lw::NodeProcessor> addTimedModule (lw::Graph& graph, const TimedModule& module)
{
    auto added = addNamed (graph, module.type, "M");
    for (const auto& [key, value] : module.settings)
        setModuleFloat (*added, key, value);
    return added;
}

// Root: AIn1 -> M -> AOut1, and AIn1 -> Outer[IN -> Inner[IN -> M -> OUT] -> OUT] -> AOut2, a second
// M set up the same, two submodules down. Sources have no IN ports.
std::shared_ptr<np::SubmoduleProcessor> buildRootAndNested (lw::Graph& graph, const TimedModule& module)
{
    removeAllModules (graph);
    auto in = addNamed (graph, "AudioIn1NodeProcessor", "AIn1");
    auto outRoot = addNamed (graph, "AudioOut1NodeProcessor", "AOut1");
    auto outNested = addNamed (graph, "AudioOut2NodeProcessor", "AOut2");

    auto atRoot = addTimedModule (graph, module);
    if (module.takesInput)
        cableByName (graph, in, "out", atRoot, "in");
    cableByName (graph, atRoot, module.outputPin, outRoot, "in");

    auto outer = addSubmodule (graph, "Outer");
    auto inner = addSubmodule (outer->innerGraph(), "Inner");
    auto& deep = inner->innerGraph();
    auto nested = addTimedModule (deep, module);
    auto deepOut = addNamed (deep, "SubmoduleAudioOutputProcessor", "OUT");
    cableByName (deep, nested, module.outputPin, deepOut, "in");

    auto& middle = outer->innerGraph();
    auto middleOut = addNamed (middle, "SubmoduleAudioOutputProcessor", "OUT");

    if (module.takesInput)
    {
        auto deepIn = addNamed (deep, "SubmoduleAudioInputProcessor", "IN");
        cableByName (deep, deepIn, "out", nested, "in");
        inner->rebuildSubmodulePins (false);
        auto middleIn = addNamed (middle, "SubmoduleAudioInputProcessor", "IN");
        cableByName (middle, middleIn, "out", inner, "audioIn:IN");
    }
    else
    {
        inner->rebuildSubmodulePins (false);
    }

    cableByName (middle, inner, "audioOut:OUT", middleOut, "in");
    outer->rebuildSubmodulePins (false);

    if (module.takesInput)
        cableByName (graph, in, "out", outer, "audioIn:IN");
    cableByName (graph, outer, "audioOut:OUT", outNested, "in");
    return outer;
}

// What the two output channels played: the largest difference once the inputs' history has
// passed through (a source's phase depends on when its plan first ran, so sources are compared by
// how often they cross zero), and how loud the root's channel was.
struct ChannelComparison
{
    float difference = 0.0f;
    int rootCrossings = 0, nestedCrossings = 0;
    float loudest = 0.0f;

    [[nodiscard]] bool alike (bool source) const
    {
        return source ? std::abs (rootCrossings - nestedCrossings) <= 2 : difference < 1.0e-5f;
    }
};

class NestedTimingThroughPlugin : public ProcessorTest
{
protected:
    static ChannelComparison playAndCompare (plugin::AudioPluginAudioProcessor& processor, std::uint64_t buildsBefore)
    {
        EXPECT_TRUE (waitForPlan (processor, buildsBefore, 256));
        juce::MidiBuffer midi;
        std::uint32_t noise = 12345;
        ChannelComparison result;
        float previous[2] {};

        for (int block = 0; block < 24; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            for (int i = 0; i < 256; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const auto value = static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }

            processor.processBlock (buffer, midi);

            for (int i = 0; i < 256; ++i)
            {
                const float root = buffer.getSample (0, i), nested = buffer.getSample (1, i);
                result.rootCrossings += (root >= 0.0f) != (previous[0] >= 0.0f) ? 1 : 0;
                result.nestedCrossings += (nested >= 0.0f) != (previous[1] >= 0.0f) ? 1 : 0;
                previous[0] = root;
                previous[1] = nested;
                result.loudest = std::max (result.loudest, std::abs (root));
                if (block >= 4)
                    result.difference = std::max (result.difference, std::abs (root - nested));
            }
        }

        return result;
    }

    // Returns the plan build count from before the change.
    static std::uint64_t setDivider (plugin::AudioPluginAudioProcessor& processor, int divider)
    {
        const auto builds = processor.getGraphCompiler().planBuilds();
        auto rates = processor.getGraphRateSettings();
        rates.modulationResolutionDivider = divider;
        processor.applyGlobalSettings (processor.getGlobalSettings(), rates);
        return builds;
    }
};

TEST_F (NestedTimingThroughPlugin, ModulesTwoSubmodulesDownSoundAsAtTheRootAtEveryRateAndDivider)
{
    const std::pair<const char*, const TimedModule*> modules[] { { "oscillator", &timedOscillator }, { "LFO", &timedLfo },
                                                                 { "delay", &timedDelay }, { "filter", &timedFilter } };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        plugin::AudioPluginAudioProcessor processor;
        processor.prepareToPlay (rate, 256);

        for (const auto& [what, module] : modules)
        {
            setDivider (processor, 1);
            auto builds = processor.getGraphCompiler().planBuilds();
            buildRootAndNested (processor.getGraph(), *module);

            for (const int divider : { 1, 4, 16 })
            {
                SCOPED_TRACE (std::string (what) + " at " + std::to_string (static_cast<int> (rate)) + " Hz, divider "
                              + std::to_string (divider));
                if (divider != 1)
                    builds = setDivider (processor, divider);
                const auto played = playAndCompare (processor, builds);
                EXPECT_GT (played.loudest, 0.01f) << "the root's module plays";
                EXPECT_TRUE (played.alike (! module->takesInput))
                    << "largest difference " << played.difference << ", zero crossings " << played.rootCrossings << " at the root, "
                    << played.nestedCrossings << " nested";
            }
        }
    }
}

TEST_F (NestedTimingThroughPlugin, ARestoredSessionAndAnInsertedSubmoduleFollowTheHost)
{
    constexpr double rate = 96000.0;

    plugin::AudioPluginAudioProcessor original;
    original.prepareToPlay (rate, 256);
    const auto outer = buildRootAndNested (original.getGraph(), timedLfo);
    setDivider (original, 16);
    ASSERT_TRUE (playAndCompare (original, 0).alike (true));

    juce::MemoryBlock state;
    original.getStateInformation (state);

    // A session restored into an instance the host has already prepared.
    plugin::AudioPluginAudioProcessor restored;
    restored.prepareToPlay (rate, 256);
    const auto builds = restored.getGraphCompiler().planBuilds();
    callFromHostThread ([&] { restored.setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
    EXPECT_EQ (restored.getGraphRateSettings().modulationResolutionDivider, 16);
    EXPECT_TRUE (playAndCompare (restored, builds).alike (true)) << "after a host-state restore";

    // The submodule saved as a file and inserted into a running patch.
    const auto file = home().getChildFile ("Outer.json");
    ASSERT_TRUE (file.replaceWithText (
        ser::graphStateToText (ser::writeGraphState (&outer->innerGraph(), outer->innerDescriptors, outer->rateSettings))));

    auto& graph = restored.getGraph();
    auto modules = modulesByPath (graph);
    graph.removeNode (modules.at ("Outer")->id);
    juce::String error;
    auto inserted = restored.loadSubmodulePatch (graph, file.loadFileAsString(), file, "Outer", &error);
    ASSERT_NE (inserted, nullptr) << error;
    const auto beforeInsert = restored.getGraphCompiler().planBuilds();
    graph.addNode (inserted);
    cableByName (graph, inserted, "audioOut:OUT", modules.at ("AOut2"), "in");
    EXPECT_TRUE (playAndCompare (restored, beforeInsert).alike (true)) << "after an insert";
}

// A submodule file holding submodules as deep as a patch may nest them cannot go inside another
// submodule: the session would hold more levels than a restore brings back.
TEST_F (NestedTimingThroughPlugin, AnInsertThatWouldNestTooDeeplyIsRefusedWithAMessage)
{
    plugin::AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto& graph = processor.getGraph();
    removeAllModules (graph);

    // A file whose graphs go maximumSubmoduleNesting levels down.
    lw::Graph fileGraph;
    auto* holder = &fileGraph;
    for (int level = 0; level < lw::maximumSubmoduleNesting; ++level)
        holder = &addSubmodule (*holder, "S")->innerGraph();
    const auto file = home().getChildFile ("Deep.json");
    ASSERT_TRUE (file.replaceWithText (ser::graphStateToText (ser::writeGraphState (&fileGraph, {}, {}))));

    juce::String error;
    EXPECT_EQ (processor.loadSubmodulePatch (graph, file.loadFileAsString(), file, "Deep", &error), nullptr);
    EXPECT_TRUE (error.contains ("not inserted")) << error;
    EXPECT_TRUE (lw::snapshotProcessors (graph).empty()) << "nothing was added";

    // One level shallower fits, at the root.
    lw::Graph shallower;
    holder = &shallower;
    for (int level = 0; level < lw::maximumSubmoduleNesting - 1; ++level)
        holder = &addSubmodule (*holder, "S")->innerGraph();
    ASSERT_TRUE (file.replaceWithText (ser::graphStateToText (ser::writeGraphState (&shallower, {}, {}))));
    auto inserted = processor.loadSubmodulePatch (graph, file.loadFileAsString(), file, "Deep", &error);
    ASSERT_NE (inserted, nullptr) << error;
    graph.addNode (inserted);
    EXPECT_EQ (lw::nestedLevelsBelow (graph), lw::maximumSubmoduleNesting);

    // Saved and restored, every level comes back.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    plugin::AudioPluginAudioProcessor restored;
    callFromHostThread ([&] { restored.setStateInformation (state.getData(), static_cast<int> (state.getSize())); });
    EXPECT_EQ (lw::nestedLevelsBelow (restored.getGraph()), lw::maximumSubmoduleNesting);
}

} // namespace
} // namespace nimbrel::test
