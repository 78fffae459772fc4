// What the control path may still reach after the message or compiler thread moved on: records
// of a shrunk variable group, runtimes the audio thread never took, bindings under rewrite.

#include "ControlTestNodes.h"

#include "compiler/HostAutomationRuntime.h"
#include "compiler/PlanBuildGate.h"
#include "processors/control/ControlBindingCell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;

// A live module with a user-sized group "inputs" whose entries each have a float "gain" (0..4,
// default 1) with a parameter pin.
std::shared_ptr<FlaggedNode> addGroupTarget (Graph& graph)
{
    return addCustomNode<FlaggedNode> (graph, "Group", std::vector<PinDeclaration> {});
}

void declareInputsGroup (NodeProcessor& node)
{
    ParameterDescriptor gain;
    gain.floatMinimum = 0.0f;
    gain.floatMaximum = 4.0f;
    gain.floatDefault = 1.0f;

    VariableGroupDescriptor group;
    group.name = "inputs";
    group.instancePrefix = "in";
    group.minimum = 1;
    group.maximum = 8;
    group.defaultCount = 2;
    group.templates.push_back (makeParameterTemplate ("gain", "gain", gain, node.builtinInputPinGroup (PinKind::parameter)));
    node.addVariableGroup (std::move (group));
}

struct ControlLifetimeTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<TestControlSource> source = addCustomNode<TestControlSource> (graph, "Source");

    std::shared_ptr<HostAutomationRuntime> compile()
    {
        return compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    }

    void cableTo (const Parameter& target)
    {
        ASSERT_TRUE (graph.connect (source->outputPin (0), target.pinId).has_value());
    }
};

// Removing an entry whose parameter a control cable drives must not free the record while the
// runtime compiled with that cable can still write it (the audio thread keeps ticking it until
// the next runtime is taken).
TEST_F (ControlLifetimeTest, ShrinkingAGroupKeepsACabledEntryParameterForTheRunningRuntime)
{
    const auto target = addGroupTarget (graph);
    declareInputsGroup (*target);
    auto* secondGain = target->findParameter ("inputs[2].gain");
    ASSERT_NE (secondGain, nullptr);
    cableTo (*secondGain);

    const auto runtime = compile();
    ASSERT_EQ (runtime->bindings.size(), 1u);

    target->resizePinGroup ("inputs", 1);
    EXPECT_EQ (target->findParameter ("inputs[2].gain"), nullptr);

    // The running runtime still delivers into the removed entry's record.
    source->findParameter ("level")->setFloatValue (3.0f);
    source->publish (3.0f);
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_FLOAT_EQ (secondGain->value, 3.0f);

    // Growing again takes the record back, as fresh as a new one; shrinking and growing many
    // times keeps one record per key.
    for (int round = 0; round < 50; ++round)
    {
        target->resizePinGroup ("inputs", 2);
        target->resizePinGroup ("inputs", 1);
    }
    target->resizePinGroup ("inputs", 2);
    EXPECT_EQ (target->findParameter ("inputs[2].gain"), secondGain);
    EXPECT_FLOAT_EQ (secondGain->value, 1.0f);
    EXPECT_FALSE (secondGain->pinId.is_nil());
    EXPECT_TRUE (target->retiredParameters.empty());
}

// A record whose key comes back with another range is not reused: its holder may read the range.
TEST_F (ControlLifetimeTest, ARetiredRecordIsReusedOnlyForTheSameShape)
{
    const auto target = addGroupTarget (graph);
    declareInputsGroup (*target);
    auto* secondGain = target->findParameter ("inputs[2].gain");
    target->resizePinGroup ("inputs", 1);

    ParameterDescriptor wider;
    wider.key = "inputs[2].gain";
    wider.floatMaximum = 10.0f;
    auto* replacement = target->addParameter (wider);
    EXPECT_NE (replacement, secondGain);
    EXPECT_FLOAT_EQ (secondGain->maximum, 4.0f);
    EXPECT_EQ (target->retiredParameters.size(), 1u);
}

// The compiler binds sources to a runtime as it builds it, so a step may push into a runtime the
// audio thread never takes. Letting go of it unbinds the sources at once but waits for the step
// that is running to end before the runtime can be freed.
TEST_F (ControlLifetimeTest, AnUntakenRuntimeOutlivesTheStepThatMayHaveReadItsBinding)
{
    const auto gain = addGainTarget (graph);
    cableTo (*gain->findParameter ("gain"));
    auto runtime = compile();
    ASSERT_TRUE (source->currentBinding().isBound());
    const std::weak_ptr<HostAutomationRuntime> watched = runtime;

    PlanBuildGate gate;
    ASSERT_TRUE (gate.tryEnterStep());   // a block is running

    std::atomic<bool> released { false };
    std::thread compilerThread ([&]
    {
        retireUntakenHostAutomationRuntime (std::move (runtime), gate);
        released = true;
    });

    for (int i = 0; i < 2000 && source->currentBinding().isBound(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_FALSE (source->currentBinding().isBound()) << "no new push can reach it";

    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_FALSE (released.load());
    EXPECT_FALSE (watched.expired()) << "the running step may still push into it";

    gate.leaveStep();
    compilerThread.join();
    EXPECT_TRUE (watched.expired());

    // With no step running it goes at once.
    auto idle = compile();
    const std::weak_ptr<HostAutomationRuntime> idleWatched = idle;
    retireUntakenHostAutomationRuntime (std::move (idle), gate);
    EXPECT_TRUE (idleWatched.expired());
}

// A two-field record whose writes can be held half done, as when the writing thread is
// preempted between its stores.
struct HeldRecord
{
    int first = 0, second = 0;
    const void* context = nullptr;

    inline static std::atomic<bool> holdWrites { false };
    inline static std::atomic<bool> writeHeld { false };

    struct AtomicFields
    {
        std::atomic<int> first { 0 }, second { 0 };
    };

    static HeldRecord load (const AtomicFields& f) noexcept
    {
        return { f.first.load (std::memory_order_relaxed), f.second.load (std::memory_order_relaxed) };
    }

    static void store (AtomicFields& f, const HeldRecord& r) noexcept
    {
        f.first.store (r.first, std::memory_order_relaxed);
        writeHeld = holdWrites.load();
        while (holdWrites.load())
            std::this_thread::yield();
        writeHeld = false;
        f.second.store (r.second, std::memory_order_relaxed);
    }
};

// A reader on the audio thread must not wait for a writer stalled in the middle of a write: it
// gets the binding from before that write, whole.
TEST (ControlBindingCellTest, AReadDuringAStalledWriteReturnsTheLastWholeRecordAtOnce)
{
    Quorvane::Nimbrel::Processors::ControlBindingCell<HeldRecord> cell;
    cell.write ({ 1, 1 });
    cell.write ({ 2, 2 });

    HeldRecord::holdWrites = true;
    std::thread writer ([&] { cell.write ({ 3, 3 }); });
    while (! HeldRecord::writeHeld.load())
        std::this_thread::yield();

    auto reading = std::async (std::launch::async, [&] { return cell.read(); });
    const bool returned = reading.wait_for (std::chrono::milliseconds (500)) == std::future_status::ready;

    HeldRecord::holdWrites = false;
    writer.join();

    EXPECT_TRUE (returned) << "the reader waited for the writer";
    const auto seen = reading.get();
    EXPECT_EQ (seen.first, 2);
    EXPECT_EQ (seen.second, 2);

    const auto after = cell.read();
    EXPECT_EQ (after.first, 3);
    EXPECT_EQ (after.second, 3);
}

// Readers racing a writer that rewrites continually see only whole records.
TEST (ControlBindingCellTest, ReadersNeverSeeHalfOfTwoRecords)
{
    Quorvane::Nimbrel::Processors::ControlBindingCell<HeldRecord> cell;
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (int i = 1; ! stop.load(); ++i)
            cell.write ({ i, i });
    });

    int torn = 0;
    for (int i = 0; i < 200000; ++i)
        if (const auto seen = cell.read(); seen.first != seen.second)
            ++torn;

    stop = true;
    writer.join();
    EXPECT_EQ (torn, 0);
}

} // namespace
