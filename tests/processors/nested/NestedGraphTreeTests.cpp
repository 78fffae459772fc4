// A tree of submodules as one whole: every graph of it runs at the root's timing, and a chain of
// any depth is walked, copied, compiled, written and freed without one call per level.

#include "NestedTestModules.h"
#include "TestNodes.h"

#include "compiler/SubmoduleFlattening.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/GraphStateTreeWriter.h"
#include "engine/NestedGraphs.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace ser = Quorvane::Nimbrel::Serialization;

std::shared_ptr<np::SubmoduleProcessor> addSubmodule (lw::Graph& graph, const std::string& name)
{
    return std::dynamic_pointer_cast<np::SubmoduleProcessor> (nimbrel::test::addNestedTestModule (graph, "SubmoduleProcessor", name));
}

struct Timing
{
    float sampleRate;
    std::int32_t blockSize, modulationDivider, automationDivider;

    friend bool operator== (const Timing&, const Timing&) = default;
};

Timing timingOf (const lw::Graph& graph)
{
    return { graph.sampleRate.load(), graph.maxBlockSize.load(), graph.modulationResolutionDivider.load(),
             graph.automationResolutionDivider.load() };
}

void setTiming (lw::Graph& graph, const Timing& timing)
{
    graph.sampleRate = timing.sampleRate;
    graph.maxBlockSize = timing.blockSize;
    graph.modulationResolutionDivider = timing.modulationDivider;
    graph.automationResolutionDivider = timing.automationDivider;
}

// The timing of every graph nested in `top`, depth first.
std::vector<Timing> nestedTimings (lw::Graph& top)
{
    std::vector<Timing> timings;
    lw::visitModulesDepthFirst (top, [&timings] (const std::shared_ptr<lw::NodeProcessor>& module)
    {
        if (auto* inner = module->nestedGraph())
            timings.push_back (timingOf (*inner));
        return true;
    });
    return timings;
}

// Runs `body` on a thread whose stack is far smaller than a call per level of a deep chain needs.
void runOnSmallStack (std::function<void()> body)
{
    pthread_attr_t attributes;
    ASSERT_EQ (pthread_attr_init (&attributes), 0);
    ASSERT_EQ (pthread_attr_setstacksize (&attributes, 1024 * 1024), 0);

    pthread_t thread;
    const auto entry = [] (void* argument) -> void*
    {
        (*static_cast<std::function<void()>*> (argument))();
        return nullptr;
    };
    ASSERT_EQ (pthread_create (&thread, &attributes, entry, &body), 0);
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
}

// Counts, from a thread of its own, how many graphs of a list are locked while a writer saves
// this module (which it does under the lock of the module's own graph).
class LockCountProbe final : public nimbrel::test::TestNode
{
public:
    LockCountProbe (lw::Graph* owner, const std::vector<lw::Graph*>& graphsToWatch, int& mostLockedSeen)
        : TestNode (owner), watched (graphsToWatch), mostLocked (mostLockedSeen) {}

    void saveCustomState (juce::ValueTree&) const override
    {
        int locked = 0;
        std::thread ([this, &locked]
        {
            for (auto* graph : watched)
            {
                if (graph->mutex.try_lock())
                    graph->mutex.unlock();
                else
                    ++locked;
            }
        }).join();
        mostLocked = std::max (mostLocked, locked);
    }

private:
    const std::vector<lw::Graph*>& watched;
    int& mostLocked;
};

//==============================================================================
TEST (NestedGraphTiming, EveryGraphOfTheTreeFollowsTheRoot)
{
    const Timing hostTiming { 96000.0f, 512, 16, 8 };
    lw::Graph root;
    setTiming (root, hostTiming);

    // Made and added under a root already running: each level takes its holder's timing.
    auto outer = addSubmodule (root, "Outer");
    auto middle = addSubmodule (outer->innerGraph(), "Middle");
    auto inner = addSubmodule (middle->innerGraph(), "Inner");
    EXPECT_EQ (nestedTimings (root), (std::vector<Timing> (3, hostTiming)));

    // The host changes the rate or the divider: the whole tree follows.
    const Timing changed { 48000.0f, 128, 1, 2 };
    setTiming (root, changed);
    lw::shareTimingWithNestedGraphs (root);
    EXPECT_EQ (nestedTimings (root), (std::vector<Timing> (3, changed)));

    // A copy, and a tree built apart (as a reader builds one) and then inserted, take the timing
    // of the graph they are added to, at every depth.
    auto copy = std::dynamic_pointer_cast<np::SubmoduleProcessor> (outer->clone());
    ASSERT_NE (copy, nullptr);
    lw::Graph elsewhere;
    setTiming (elsewhere, hostTiming);
    elsewhere.addNode (copy);
    EXPECT_EQ (nestedTimings (elsewhere), (std::vector<Timing> (3, hostTiming)));

    lw::Graph apart;
    auto built = addSubmodule (apart, "Built");
    addSubmodule (addSubmodule (built->innerGraph(), "Two")->innerGraph(), "Three");
    EXPECT_EQ (nestedTimings (apart), (std::vector<Timing> (3, timingOf (lw::Graph {}))));
    apart.removeNode (built->id);
    root.addNode (built);
    EXPECT_EQ (nestedTimings (root), (std::vector<Timing> (6, changed)));

    EXPECT_EQ (lw::nestingDepthOf (inner->innerGraph()), 3);
    EXPECT_EQ (lw::nestedLevelsBelow (root), 3);
    EXPECT_EQ (lw::nestedLevelsBelow (inner->innerGraph()), 0);
}

// A hostile or runaway tree: ten thousand submodules, each inside the one before. Every walk over
// it keeps its own list instead of calling itself once per level; run on a 1 MB stack, a call per
// level would overflow it.
TEST (NestedGraphTree, ATenThousandLevelChainIsHandledWithoutOneCallPerLevel)
{
    static constexpr int levels = 10000;

    runOnSmallStack ([]
    {
        lw::Graph root;
        setTiming (root, { 96000.0f, 256, 16, 4 });
        auto top = addSubmodule (root, "S");
        auto* bottom = top.get();
        for (int level = 1; level < levels; ++level)
            bottom = addSubmodule (bottom->innerGraph(), "S").get();

        EXPECT_EQ (lw::nestingDepthOf (bottom->innerGraph(), levels), levels);
        EXPECT_EQ (lw::nestingDepthOf (bottom->innerGraph()), lw::maximumSubmoduleNesting + 1) << "stops counting past the limit";
        EXPECT_EQ (lw::nestedLevelsBelow (root), lw::maximumSubmoduleNesting + 1) << "stops counting past the limit";
        EXPECT_EQ (timingOf (bottom->innerGraph()).sampleRate, 96000.0f);
        setTiming (root, { 44100.0f, 64, 1, 1 });
        lw::shareTimingWithNestedGraphs (root);
        EXPECT_EQ (timingOf (bottom->innerGraph()).modulationDivider, 1);

        // Compiled down to the nesting limit; the submodule there is marked and listed.
        const auto flat = cc::flattenSubmodules (&root);
        ASSERT_NE (flat, nullptr);
        ASSERT_EQ (flat->submodulesTooDeep.size(), 1u);
        const auto marked = lw::findModuleById (root, flat->submodulesTooDeep.front());
        ASSERT_NE (marked, nullptr);
        EXPECT_TRUE (dynamic_cast<np::SubmoduleProcessor&> (*marked).isNestedTooDeep());
        EXPECT_EQ (lw::nestingDepthOf (*marked->ownerGraph), lw::maximumSubmoduleNesting);
        EXPECT_FALSE (top->isNestedTooDeep());

        // Neither writer starts on what no reader would load whole.
        juce::ValueTree tree { "graph" };
        tree.setProperty ("kept", true, nullptr);
        const auto written = ser::writeGraphStateTree (&root, {}, {}, tree, "Patch");
        EXPECT_FALSE (written.complete);
        ASSERT_EQ (written.issues.size(), 1u);
        EXPECT_EQ (written.issues.front().message, ser::nestedTooDeeplyToSaveMessage());
        EXPECT_TRUE (tree.hasProperty ("kept")) << "the tree is left as it was";
        EXPECT_TRUE (ser::writeGraphState (&root, {}, {}).isVoid());

        // A deep copy, then everything freed.
        auto copy = top->clone();
        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (lw::nestedLevelsBelow (*copy->nestedGraph(), levels), levels - 1);
        lw::Graph elsewhere;
        elsewhere.addNode (copy);
        EXPECT_EQ (lw::nestedLevelsBelow (elsewhere, levels), levels);
        elsewhere.removeNode (copy->id);
        copy.reset();
        root.removeNode (top->id);
        top.reset();
    });
}

// A patch nested as deep as may be saved: each writer holds one graph's lock at a time (a lock
// per level held at once is more than a thread checker follows, and a lock order of its own).
TEST (NestedGraphTree, EachWriterHoldsOneGraphLockAtATime)
{
    lw::Graph root;
    std::vector<lw::Graph*> graphs { &root };
    for (int level = 0; level < lw::maximumSubmoduleNesting; ++level)
        graphs.push_back (&addSubmodule (*graphs.back(), "S")->innerGraph());

    int mostLocked = 0;
    for (auto* graph : graphs)
    {
        auto probe = std::make_shared<LockCountProbe> (graph, graphs, mostLocked);
        lw::initialiseNewNode (*probe);
        graph->addNode (probe);
    }

    const auto document = ser::writeGraphState (&root, {}, {});
    ASSERT_FALSE (document.isVoid());
    EXPECT_EQ (mostLocked, 1) << "JSON writer";

    mostLocked = 0;
    juce::ValueTree tree { "graph" };
    const auto written = ser::writeGraphStateTree (&root, {}, {}, tree, "Patch");
    EXPECT_TRUE (written.complete);
    EXPECT_EQ (mostLocked, 1) << "tree writer";
}

} // namespace
