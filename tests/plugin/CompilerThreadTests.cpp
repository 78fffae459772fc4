#include "PluginTestSupport.h"

#include <random>

namespace
{

using namespace nimbrel::test;
using plugin::CompileRequestBits::forcePlan;
using plugin::CompileRequestBits::plan;

class CompilerThread : public ProcessorTest
{
protected:
    // Generous: sanitizer builds on a busy machine compile many times slower.
    bool waitForCycles (std::uint64_t target)
    {
        for (int i = 0; i < 5000 && processor.getGraphCompiler().completedCycles() < target; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return processor.getGraphCompiler().completedCycles() >= target;
    }

    plugin::AudioPluginAudioProcessor processor;
};

TEST_F (CompilerThread, ABurstOfRequestsGivesOneCycle)
{
    auto& compiler = processor.getGraphCompiler();
    std::uint64_t before = 0;
    {
        // A cycle runs under the state mutex: holding it, no cycle is under way while the count is
        // read, and the whole burst is in before the next cycle takes the requests, however slowly
        // this thread runs. Requests still pending from the constructor join the same cycle.
        const std::scoped_lock lock (processor.getStateMutex());
        before = compiler.completedCycles();
        for (int i = 0; i < 10; ++i)
            processor.requestGraphCompile (forcePlan);
    }

    ASSERT_TRUE (waitForCycles (before + 1));
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (compiler.completedCycles(), before + 1);
}

TEST_F (CompilerThread, AnUnchangedTopologySkipsThePlanUnlessForced)
{
    buildPassThroughGraph (processor.getGraph());
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));
    auto& compiler = processor.getGraphCompiler();

    const auto builds = compiler.planBuilds();
    const auto cycles = compiler.completedCycles();
    processor.requestGraphCompile (plan);
    ASSERT_TRUE (waitForCycles (cycles + 1));
    EXPECT_EQ (compiler.planBuilds(), builds);

    processor.requestGraphCompile (plan | forcePlan);
    ASSERT_TRUE (waitForCycles (cycles + 2));
    EXPECT_EQ (compiler.planBuilds(), builds + 1);
}

TEST_F (CompilerThread, EditsRequestPlansAndReplacedPlansAreFreedOnTheMessageThread)
{
    auto& graph = processor.getGraph();
    buildPassThroughGraph (graph);
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));

    const auto structure = processor.getStructureRevision();
    const auto builds = processor.getGraphCompiler().planBuilds();
    auto extraIn = addRegistered (graph, "AudioIn1NodeProcessor");
    auto extraOut = addRegistered (graph, "AudioOut2NodeProcessor");
    connect (graph, *extraIn, *extraOut);
    EXPECT_GT (processor.getStructureRevision(), structure);
    EXPECT_TRUE (processor.isPatchStructureModified());

    ASSERT_TRUE (waitForPlan (processor, builds));
    EXPECT_GT (processor.retiredObjectCount(), 0u) << "the audio thread handed the old plan over";
    for (int wait = 0; wait < 400 && processor.retiredObjectCount() > 0; ++wait)
        pumpMessages (50);
    EXPECT_EQ (processor.retiredObjectCount(), 0u) << "the timer freed it";
}

TEST_F (CompilerThread, WhilePausedRequestsWaitAndAreDropped)
{
    auto& compiler = processor.getGraphCompiler();
    std::uint64_t cycles = 0;
    {
        // Under the state mutex no cycle is under way, so none can complete after the count is read.
        const std::scoped_lock lock (processor.getStateMutex());
        cycles = compiler.completedCycles();
        compiler.pause();
    }
    processor.requestGraphCompile (forcePlan);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (compiler.completedCycles(), cycles);

    const auto revision = processor.getStateRevision();
    addModule (processor.getGraph(), std::make_shared<ProbeModule> (&processor.getGraph(), false));
    EXPECT_EQ (processor.getStateRevision(), revision) << "graph events are ignored during a replacement";

    compiler.pause();   // a replacement clears the requests made so far
    compiler.resume();
    processor.requestFullCompile();
    ASSERT_TRUE (waitForCycles (cycles + 1));
}

TEST_F (CompilerThread, ParameterChangesCoalesceIntoOneHostNotification)
{
    pumpMessages (50);
    const auto before = processor.getHostNotificationCount();
    for (int i = 0; i < 5; ++i)
        processor.onGraphChanged ({ lw::GraphEventKind::parameterChanged });
    for (int wait = 0; wait < 400 && processor.getHostNotificationCount() == before; ++wait)
        pumpMessages (50);   // the timer sends it
    pumpMessages (100);      // and no second one follows
    EXPECT_EQ (processor.getHostNotificationCount(), before + 1);
    EXPECT_TRUE (processor.isPatchValuesModified());
}

// Graph edits from a second thread (standing in for the message thread) while the audio thread
// processes blocks: the plan gate keeps builds and steps apart.
TEST_F (CompilerThread, EditsWhileProcessingStayConsistent)
{
    auto& graph = processor.getGraph();
    buildPassThroughGraph (graph);
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));

    std::atomic<bool> done { false };
    std::thread editor ([&]
    {
        std::mt19937 random (3);
        std::vector<std::shared_ptr<lw::NodeProcessor>> added;
        for (int edit = 0; edit < 60; ++edit)
        {
            if (added.empty() || random() % 3 != 0)
            {
                auto module = addModule (graph, std::make_shared<ProbeModule> (&graph, false));
                if (! added.empty())
                    graph.connect (firstPin (added.back()->outputs), firstPin (module->inputs));
                added.push_back (module);
            }
            else
            {
                graph.removeNode (added.back()->id);
                added.pop_back();
            }
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 3000));
        }
        done = true;
    });

    juce::MidiBuffer midi;
    int blocks = 0;
    while (! done || blocks < 50)
    {
        auto buffer = constantBlock (64, 0.5f);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (buffer.getSample (0, i) == 0.0f || buffer.getSample (0, i) == 0.5f);
        ++blocks;
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    editor.join();

    ASSERT_TRUE (waitForPlan (processor, 0));
    auto last = constantBlock (8, 0.5f);
    processor.processBlock (last, midi);
    EXPECT_EQ (last.getSample (0, 7), 0.5f);
}

} // namespace
