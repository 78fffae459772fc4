// Submodules as a user moves them around: copied, saved as a submodule file and inserted into
// another patch, and edited from inside while the host runs blocks.

#include "NestedPatchFixtures.h"
#include "PluginTestSupport.h"
#include "TestHome.h"

#include "documents/GraphStateJsonWriter.h"

#include <cmath>

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;

class SubmoduleThroughPlugin : public ProcessorTest
{
protected:
    static float steadyOutput (plugin::AudioPluginAudioProcessor& processor, float input, std::uint64_t buildsBefore)
    {
        EXPECT_TRUE (waitForPlan (processor, buildsBefore));
        juce::MidiBuffer midi;
        auto buffer = constantBlock (256, input);
        for (int block = 0; block < 8; ++block)
        {
            buffer = constantBlock (256, input);
            processor.processBlock (buffer, midi);
        }
        return buffer.getSample (0, 255);
    }

    // Puts `replacement` where the module called "Sub" sits between GainA and AOut1.
    static void replaceSub (lw::Graph& graph, const std::shared_ptr<np::SubmoduleProcessor>& replacement)
    {
        auto modules = modulesByPath (graph);
        if (auto old = modules.find ("Sub"); old != modules.end())
            graph.removeNode (old->second->id);
        replacement->setOwnerGraph (&graph);
        graph.addNode (replacement);
        ASSERT_EQ (replacement->name, "Sub");
        cableByName (graph, modules.at ("GainA"), "out", replacement, "audioIn:IN");
        cableByName (graph, replacement, "audioOut:OUT", modules.at ("AOut1"), "in");
    }
};

TEST_F (SubmoduleThroughPlugin, ACopyAndASubmoduleFileSoundLikeTheOriginal)
{
    plugin::AudioPluginAudioProcessor original;
    original.prepareToPlay (48000.0, 256);
    buildNestedPatch (original.getGraph());
    const auto expected = 0.5f * std::pow (10.0f, -9.0f / 20.0f);
    ASSERT_NEAR (steadyOutput (original, 0.5f, 0), expected, 1.0e-6f);

    auto& graph = original.getGraph();
    auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (modulesByPath (graph).at ("Sub"));
    auto copy = std::dynamic_pointer_cast<np::SubmoduleProcessor> (sub->clone());
    ASSERT_NE (copy, nullptr);
    const auto cablesBefore = cablesByPath (graph);

    auto builds = original.getGraphCompiler().planBuilds();
    replaceSub (graph, copy);
    sub.reset();
    EXPECT_EQ (cablesByPath (graph), cablesBefore);
    EXPECT_NEAR (steadyOutput (original, 0.5f, builds), expected, 1.0e-6f) << "the deep copy in the original's place";

    // The copy saved as a submodule file and inserted into another patch.
    const auto file = home().getChildFile ("Nested.json");
    ASSERT_TRUE (file.replaceWithText (
        ser::graphStateToText (ser::writeGraphState (&copy->innerGraph(), copy->innerDescriptors, copy->rateSettings))));

    plugin::AudioPluginAudioProcessor other;
    other.prepareToPlay (48000.0, 256);
    auto& otherGraph = other.getGraph();
    removeAllModules (otherGraph);
    addNamed (otherGraph, "AudioIn1NodeProcessor", "AIn1");
    addNamed (otherGraph, "AudioOut1NodeProcessor", "AOut1");
    auto gainA = addNamed (otherGraph, "GainProcessor", "GainA");
    cableByName (otherGraph, modulesByPath (otherGraph).at ("AIn1"), "out", gainA, "in");
    setModuleFloat (*gainA, "gain", -2.0f);

    juce::String error;
    auto loaded = other.loadSubmodulePatch (otherGraph, file.loadFileAsString(), file, "Sub", &error);
    ASSERT_NE (loaded, nullptr) << error;
    EXPECT_TRUE (error.isEmpty()) << error;
    builds = other.getGraphCompiler().planBuilds();
    replaceSub (otherGraph, loaded);
    EXPECT_EQ (cablesByPath (otherGraph), cablesBefore);
    EXPECT_NEAR (steadyOutput (other, 0.5f, builds), expected, 1.0e-6f) << "the file inserted into another patch";
}

// The editor thread edits inside a submodule (adds a module and cables it, adds and removes a
// port) while the host runs blocks: every plan built on the way plays safely, and the last one
// plays the last edit.
TEST_F (SubmoduleThroughPlugin, EditsInsideASubmoduleWhileBlocksRunRebuildThePlan)
{
    plugin::AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto& graph = processor.getGraph();
    removeAllModules (graph);
    auto in = addNamed (graph, "AudioIn1NodeProcessor", "AIn1");
    auto out = addNamed (graph, "AudioOut1NodeProcessor", "AOut1");
    auto sub = addSubmodule (graph, "Sub");
    auto& inner = sub->innerGraph();
    auto portIn = addNamed (inner, "SubmoduleAudioInputProcessor", "IN");
    auto portOut = addNamed (inner, "SubmoduleAudioOutputProcessor", "OUT");
    auto gain = addNamed (inner, "GainProcessor", "G");
    setModuleFloat (*gain, "gain", -6.0f);
    cableByName (inner, portIn, "out", gain, "in");
    cableByName (inner, gain, "out", portOut, "in");
    sub->rebuildSubmodulePins (true);   // the ports were renamed after they were added
    cableByName (graph, in, "out", sub, "audioIn:IN");
    cableByName (graph, sub, "audioOut:OUT", out, "in");

    // What the editor does while it shows the submodule: it listens to the graph it edits.
    processor.addGraphListener (inner);
    ASSERT_TRUE (waitForPlan (processor));
    const auto buildsBeforeEditing = processor.getGraphCompiler().planBuilds();

    const auto removeCable = [&inner] (const lw::NodeProcessor& from, const lw::NodeProcessor& to)
    {
        std::optional<lw::Uuid> found;
        {
            const std::scoped_lock lock (inner.mutex);
            for (const auto& [id, edge] : inner.edges)
                if (edge.fromNode == from.id && edge.toNode == to.id)
                    found = id;
        }
        if (found)
            inner.removeEdge (*found);
    };

    // Longer than the compiler's wait for edits to settle, so that plans are built in between.
    constexpr auto settle = std::chrono::milliseconds (8);
    constexpr int rounds = 20;
    std::atomic<bool> editing { true };
    std::thread editor ([&]
    {
        for (int round = 0; round < rounds; ++round)
        {
            auto extra = addNamed (inner, "GainProcessor", "Extra");
            removeCable (*gain, *portOut);
            cableByName (inner, gain, "out", extra, "in");
            cableByName (inner, extra, "out", portOut, "in");
            auto depth = addNamed (inner, "SubmoduleModulationInputProcessor", "Depth");
            processor.drainRetiredObjects();
            std::this_thread::sleep_for (settle);

            inner.removeNode (depth->id);
            inner.removeNode (extra->id);
            cableByName (inner, gain, "out", portOut, "in");
            processor.drainRetiredObjects();
            std::this_thread::sleep_for (settle);
        }
        editing = false;
    });

    juce::MidiBuffer midi;
    float largest = 0.0f;
    bool allFinite = true;
    while (editing.load())
    {
        auto block = constantBlock (64, 0.5f);
        processor.processBlock (block, midi);
        for (int i = 0; i < 64; ++i)
        {
            allFinite = allFinite && std::isfinite (block.getSample (0, i));
            largest = std::max (largest, std::abs (block.getSample (0, i)));
        }
    }
    editor.join();
    processor.removeGraphListener (inner);

    // On a loaded machine the compiler may only get to the edits once they are done.
    EXPECT_TRUE (waitForPlan (processor, buildsBeforeEditing)) << "the edits rebuild the plan";
    EXPECT_TRUE (allFinite);
    EXPECT_LE (largest, 0.5f);
    EXPECT_EQ (inner.nodes.size(), 3u);
    EXPECT_EQ (sub->inputs.size(), 1u) << "the removed port took its pin along";

    EXPECT_NEAR (steadyOutput (processor, 0.5f, 0), 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);
}

} // namespace
} // namespace nimbrel::test
