/*
 * Checks the handshake that keeps an audio thread from stepping modules while a compiler thread
 * lays them out again. An audio block enters the gate for its whole length; a build closes it,
 * waits for a running block to leave, and reopens it when done. The tests go from nested closing
 * on one thread, through the plan builder's own use of the gate, to two threads that step and
 * rebuild the same modules at once.
 */
#include "CompilerTestGraph.h"

#include "compiler/PlanBuildGate.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using namespace nimbrel::test;
using namespace std::chrono_literals;

TEST (PlanBuildGate, ClosedGateTurnsTheAudioSideAwayAndNests)
{
    cc::PlanBuildGate gate;
    EXPECT_TRUE (gate.tryEnterStep());
    // Needed before closing: closeForBuild waits for an entered step to leave and would block this
    // thread for good.
    gate.leaveStep();

    gate.closeForBuild();
    gate.closeForBuild();
    EXPECT_FALSE (gate.tryEnterStep());
    gate.reopenAfterBuild();
    EXPECT_FALSE (gate.tryEnterStep()) << "still closed by the outer build";
    gate.reopenAfterBuild();
    EXPECT_FALSE (gate.isClosed());

    const cc::PlanBuildGate::ScopedStep step (gate);
    EXPECT_TRUE (step.mayStep());
}

TEST (PlanBuildGate, BuilderReopensTheGateWhateverTheOutcome)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto sink = g.sink ("Sink");
    const auto edge = g.connect (*src, *sink);
    cc::PlanBuildGate gate;

    EXPECT_NE (g.compile (2, 2, 4, false, &gate), nullptr);
    EXPECT_FALSE (gate.isClosed());

    g.graph.edgeOrder.push_back (edge.id);   // an inconsistent graph: the build fails
    EXPECT_EQ (g.compile (2, 2, 4, false, &gate), nullptr);
    EXPECT_FALSE (gate.isClosed());
}

TEST (PlanBuildGate, BuildWaitsForTheRunningBlockToEnd)
{
    cc::PlanBuildGate gate;
    std::atomic<bool> inBlock { false }, releaseBlock { false }, buildClosed { false };

    std::thread audio ([&]
    {
        const cc::PlanBuildGate::ScopedStep step (gate);
        ASSERT_TRUE (step.mayStep());
        inBlock = true;
        while (! releaseBlock)
            std::this_thread::yield();
    });

    // Starting the builder before the block holds the gate would let it close at once.
    while (! inBlock)
        std::this_thread::yield();

    std::thread builder ([&]
    {
        gate.closeForBuild();
        buildClosed = true;
    });

    std::this_thread::sleep_for (20ms);
    EXPECT_FALSE (buildClosed) << "the builder must not proceed while a block steps the plan";

    releaseBlock = true;
    audio.join();
    builder.join();
    EXPECT_TRUE (buildClosed);
    // The gate stays closed after the builder thread has ended, until someone reopens it.
    EXPECT_FALSE (gate.tryEnterStep());
    gate.reopenAfterBuild();
}

// Counts every re-layout that happens while the audio thread is inside a block.
class WatchedModule : public TestModule
{
public:
    WatchedModule (lw::Graph* owner, const std::atomic<bool>& steppingFlag, std::atomic<int>& overlapCount)
        : TestModule (owner, { .audioIn = 1, .audioOut = 1 }), stepping (steppingFlag), overlaps (overlapCount) {}

    void prepare (const std::vector<lw::Uuid>& inputIds, const std::vector<lw::Uuid>& outputIds) override
    {
        if (stepping)
            ++overlaps;
        TestModule::prepare (inputIds, outputIds);
    }

private:
    const std::atomic<bool>& stepping;
    std::atomic<int>& overlaps;
};

// A real audio thread steps the plan block after block while the compiler thread rebuilds the same
// modules over and over. No module is re-laid out while a block runs, and every block either steps
// the current plan or is skipped (silence).
TEST (PlanBuildGate, AudioThreadNeverStepsWhileABuildRelaysModules)
{
    // Declared before the graph, because WatchedModule keeps references to both of these and must
    // not outlive them.
    std::atomic<bool> stepping { false };
    std::atomic<int> overlaps { 0 };

    TestGraph g;
    auto src = g.source ("Src", 1.0f);
    auto gain = std::make_shared<WatchedModule> (&g.graph, stepping, overlaps);
    lw::initialiseNewNode (*gain);
    gain->gain = 0.5f;
    g.graph.addNode (gain);
    auto sink = g.sink ("Sink");
    g.connect (*src, *gain);
    g.connect (*gain, *sink);

    cc::PlanBuildGate gate;
    // The atomic owns the current plan through a raw pointer. This first build needs no gate,
    // since the audio thread has not started.
    std::atomic<cc::CompiledPlan*> published { g.compile().release() };
    std::atomic<bool> stop { false };
    std::atomic<int> steppedBlocks { 0 }, silentBlocks { 0 }, wrongSamples { 0 };

    std::thread audio ([&]
    {
        constexpr int blockSize = 64;
        while (! stop)
        {
            const cc::PlanBuildGate::ScopedStep step (gate);
            if (! step.mayStep())
            {
                ++silentBlocks;
                std::this_thread::yield();
                continue;
            }

            stepping = true;
            // Loaded inside the step: the plan cannot be swapped until this block ends, because
            // publishing happens with the gate closed.
            auto* plan = published.load();
            for (int i = 0; i < blockSize; ++i)
            {
                cc::runCompiledPlanStep (plan, false);
                // 1.0 from the source times 0.5 is exact in a float, so plain comparison works.
                if (sink->lastAudioSum != 0.5f)
                    ++wrongSamples;
            }
            // Cleared before the step's destructor opens the way for a build; the other way round,
            // prepare could still see the flag set and count a false overlap.
            stepping = false;
            ++steppedBlocks;
        }
    });

    std::vector<std::unique_ptr<cc::CompiledPlan>> retired;
    for (int build = 0; build < 200; ++build)
    {
        {
            // Closed from before the build until the new plan is published.
            const cc::PlanBuildGate::ScopedBuild closed (&gate);
            auto plan = g.compile (2, 2, 4, false, &gate);   // nests inside the caller's closing
            ASSERT_NE (plan, nullptr);
            // Replaced plans are kept until the test ends, and the gate reopens only after the new
            // one is in place.
            retired.emplace_back (published.exchange (plan.release()));
        }
        std::this_thread::sleep_for (200us);   // the compiler thread's debounce, in miniature
    }

    stop = true;
    audio.join();
    delete published.load();

    EXPECT_EQ (overlaps.load(), 0);
    EXPECT_EQ (wrongSamples.load(), 0);
    EXPECT_GT (steppedBlocks.load(), 0);
}

} // namespace
