// Counts the allocations of this test binary (CountingAllocator.h), so that the audio-thread use
// of the batch and the runtime can be shown to allocate nothing, from the first call on: the
// audio thread borrows a batch prepared on another thread, as the plug-in's blocks do.

#include "ControlTestNodes.h"

#include "compiler/AutomationBindings.h"
#include "compiler/HostAutomationRuntime.h"
#include "compiler/MidiBindings.h"
#include "engine/NodeNames.h"
#include "processors/control/AutomationProcessor.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/ControlLin2DbProcessor.h"
#include "processors/control/ControlSelectProcessor.h"
#include "processors/control/ControlSwitchProcessor.h"
#include "processors/control/ControlTableProcessor.h"
#include "processors/control/CurveControlProcessor.h"
#include "processors/control/MultiOutputControlProcessors.h"
#include "processors/control/RandomParameterGeneratorProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/control/MacroKnobProcessor.h"
#include "engine/ParameterChangeBatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "CountingAllocator.h"

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;

// Counting is on only while a scope lives. The count outlasts the scope and goes back to zero when
// the next one opens, so a result has to be copied out before then. Opening it inside the thread's
// function keeps the cost of starting the thread out of the figure.
struct CountingScope
{
    // The count is cleared before counting is switched on, so an allocation made right after the
    // switch cannot be wiped out again.
    CountingScope() { allocationCount = 0; countingAllocations = true; }
    ~CountingScope() { countingAllocations = false; }
};

// A live module with one float parameter that records nothing, so that whatever is counted is
// the control path's own.
class QuietTarget : public NodeProcessor
{
public:
    explicit QuietTarget (Graph* owner) : NodeProcessor (owner) {}
    std::string displayName() const override { return "Quiet"; }
    std::string typeName() const override { return "QuietTarget"; }
    std::uint32_t nodeFlags() const override { return NodeFlags::signalSource | NodeFlags::signalSink; }
    // Nothing in these tests copies a target, so there is no clone to hand out.
    std::shared_ptr<NodeProcessor> clone() const override { return nullptr; }
    void createPins() override {}
    // The tests send whole numbers from 0 to 3 or small fractions, which fit under the maximum of
    // 4. A test that expects more has to raise the maximum on its own target.
    void createParameters() override { addFloatParameter ("gain", "Gain", "", true, 0.0f, 4.0f, 1.0f); }
};

// The id and the parameters are in place before the node joins the graph, so a caller can look up
// "gain" and cable its pin as soon as this returns. The caller shares ownership and can still read
// the value after the run.
std::shared_ptr<QuietTarget> addQuietTarget (Graph& graph)
{
    auto node = std::make_shared<QuietTarget> (&graph);
    node->id = graph.generateUuid();
    node->declarePinsAndParameters();
    graph.addNode (node);
    return node;
}

// The thread is new and counting opens before the batch is lent, so one-time set-up on the
// thread's first use would show in the count as well.
TEST (ControlAllocationTest, BatchesOnAFreshThreadWithAPreparedBatchNeverAllocate)
{
    Graph graph;
    std::vector<std::shared_ptr<QuietTarget>> modules;
    for (int i = 0; i < 32; ++i)
        modules.push_back (addQuietTarget (graph));

    // Starts at -1 so that a thread which never reached its final store cannot pass for a run with
    // no allocations.
    long counted = -1;
    ParameterChangeBatchUsage usage;
    // Built on the test thread before counting begins, and declared outside the thread's function
    // so that it outlives the loan made there.
    PreparedParameterChangeBatch prepared;

    std::thread audio ([&]
    {
        CountingScope counting;
        const ScopedThreadParameterChangeBatch lent (prepared);
        for (int round = 0; round < 200; ++round)
        {
            // One batch opens and closes in each round, so the cost of closing it is counted 200
            // times along with the posts.
            const ScopedParameterChangeBatch scope;
            // Within a round each module's gain is posted four times with different values: round
            // 0 posts 0, 1, 2, 3 and round 1 posts 1, 2, 3, 0. The batch therefore has to cope
            // with repeated changes of one parameter.
            for (int repeat = 0; repeat < 4; ++repeat)   // 128 posts to 32 modules
                for (auto& module : modules)
                    postFloatParameterChange (module.get(), module->findParameter ("gain"),
                                              static_cast<float> ((round + repeat) % 4), 3);
        }
        // Both figures are taken on the audio thread while the scope is still open. The usage
        // belongs to the calling thread, so asking for it after the join would describe the test
        // thread instead.
        counted = allocationCount.load();
        usage = threadParameterChangeBatchUsage();
    });
    // The results are plain variables, so the test may read them only after the join, which makes
    // the thread's writes visible here.
    audio.join();

    // The counter watches the allocator, and the batch's own report has to agree: no heap blocks,
    // and less than 128 KiB of its arena in use.
    EXPECT_EQ (counted, 0);
    EXPECT_EQ (usage.heapBlocks, 0u);
    EXPECT_LT (usage.arenaBytes, 131072u);
}

TEST (ControlAllocationTest, RuntimeTicksAndDeliveriesAllocateNothing)
{
    Graph graph;
    auto source = addCustomNode<TestControlSource> (graph, "Source");
    auto target = addQuietTarget (graph);
    // The cable has to exist before the runtime is compiled, since the runtime is built from the
    // graph as it stands at that moment.
    ASSERT_TRUE (graph.connect (source->outputPin (0), target->findParameter ("gain")->pinId));

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    long counted = -1;
    PreparedParameterChangeBatch prepared;

    std::thread audio ([&]
    {
        CountingScope counting;
        const ScopedThreadParameterChangeBatch lent (prepared);
        // The first tick runs before anything is published and is already being counted, so
        // start-up work in the runtime may not allocate either.
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
        for (int sample = 0; sample < 2000; ++sample)
        {
            source->publish (static_cast<float> (sample % 4));   // pending route, taken at the tick
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
        }
        counted = allocationCount.load();
    });
    audio.join();

    // The last sample is 1999, and 1999 % 4 is 3. This shows that values really arrived, so the
    // zero count does not come from a run that delivered nothing.
    EXPECT_FLOAT_EQ (target->findParameter ("gain")->value, 3.0f);
    EXPECT_EQ (counted, 0);
}

TEST (ControlAllocationTest, HostAutomationTicksAndMidiDispatchAllocateNothing)
{
    Graph graph;
    auto automation = std::make_shared<Quorvane::Nimbrel::Processors::AutomationProcessor> (&graph);
    initialiseNewNode (*automation);
    graph.addNode (automation);
    auto target = addQuietTarget (graph);
    Uuid output;
    // The outputs are keyed by pin id. The loop leaves the last key in output, which is the id the
    // cable below starts from.
    for (const auto& [id, pin] : automation->outputs)
        output = id;
    ASSERT_TRUE (graph.connect (output, target->findParameter ("gain")->pinId));

    // The slot table keeps only a pointer to this value, so it has to stay alive until the audio
    // thread has been joined.
    std::atomic<float> hostValue { 0.0f };
    HostAutomationSlotTable hostSlots {};
    hostSlots[0].value = &hostValue;
    // Slot 0 is the entry of the host table filled just above, so the module follows hostValue.
    automation->restoreAutomationSlot (0);
    automation->setMidiBinding (4, 0, 1, 3);

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    const auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, runtime);
    const auto midi = compileMidiBindings ({ &graph, nullptr }, runtime);
    long counted = -1;
    PreparedParameterChangeBatch prepared;

    std::thread audio ([&]
    {
        CountingScope counting;
        const ScopedThreadParameterChangeBatch lent (prepared);
        // The runtime is made current for this thread before the first binding tick and stays so
        // through the MIDI dispatch.
        const ScopedCurrentHostAutomationRuntime current (runtime.get());
        tickAutomationBindings (*table);
        // The events go into a fixed array on the stack, and only the first count entries are
        // dispatched, so handling a message needs no container that grows.
        std::array<Quorvane::Nimbrel::Processors::MidiControlEvent, 2> events;
        for (int sample = 0; sample < 2000; ++sample)
        {
            // Steps through 0, 0.25, 0.5, 0.75 and 1, so the host value differs from the previous
            // one at each sample and the binding always has a change to handle.
            hostValue.store (static_cast<float> (sample % 5) / 4.0f);
            tickAutomationBindings (*table);
            // Status 0xB0 is a MIDI control change on the first channel. The modulo keeps the data
            // byte within 0 to 127, the range MIDI allows.
            const auto count = makeMidiControlEvents (*midi, 0xB0, 33, static_cast<std::uint8_t> (sample % 128), events);
            for (std::size_t i = 0; i < count; ++i)
                dispatchMidiControlEvent (*midi, events[i]);
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
        }
        counted = allocationCount.load();
    });
    audio.join();

    EXPECT_EQ (counted, 0);
}

// A smoothed macro knob moved by its host slot, and a value pushed through the binary math, the
// decibel converter and the selector by the runtime's read-back: the whole steady state of the
// knob and arithmetic family on the audio thread allocates nothing.
TEST (ControlAllocationTest, MacroKnobRampsAndArithmeticReadBackAllocateNothing)
{
    using namespace Quorvane::Nimbrel::Processors;
    Graph graph;
    // Takes any module type and returns the same pointer type, so the tests keep access to members
    // such as outputPort() that belong to the concrete class.
    const auto add = [&graph] (auto module)
    {
        initialiseNewNode (*module);
        graph.addNode (module);
        return module;
    };

    auto knob = add (std::make_shared<MacroKnobProcessor> (&graph));
    auto source = addCustomNode<TestControlSource> (graph, "Source");
    auto math = add (std::make_shared<BinaryControlMathProcessor> (&graph));
    auto decibels = add (std::make_shared<ControlLin2DbProcessor> (&graph));
    auto select = add (std::make_shared<ControlSelectProcessor> (&graph));
    auto knobTarget = addQuietTarget (graph);
    auto chainTarget = addQuietTarget (graph);
    // The chain ends at about 15.56 dB, which the target's usual maximum of 4 would cut off.
    chainTarget->findParameter ("gain")->maximum = 100.0f;

    knob->findParameter ("smoothing")->setFloatValue (2.0f);
    // Setting the value and telling the module about it are separate steps, so the dispatch
    // follows the setter.
    knob->dispatchParameterChange (knob->findParameter ("smoothing"), ChangeOrigin::userEdit);
    ASSERT_TRUE (graph.connect (knob->outputPort().pinId(), knobTarget->findParameter ("gain")->pinId));
    ASSERT_TRUE (graph.connect (source->outputPin (0), math->findParameter ("in1")->pinId));
    ASSERT_TRUE (graph.connect (math->outputPort().pinId(), decibels->findParameter ("linvalue")->pinId));
    ASSERT_TRUE (graph.connect (decibels->outputPort().pinId(), select->findParameter ("b")->pinId));
    ASSERT_TRUE (graph.connect (select->outputPort().pinId(), chainTarget->findParameter ("gain")->pinId));
    // A choice of 1 selects input b, where the decibel converter is cabled. With a selected, the
    // chain's result would not reach the target.
    select->findParameter ("select")->setFloatValue (1.0f);
    select->dispatchParameterChange (select->findParameter ("select"), ChangeOrigin::userEdit);

    std::atomic<float> hostValue { 0.0f };
    HostAutomationSlotTable hostSlots {};
    hostSlots[0].value = &hostValue;
    knob->restoreAutomationSlot (0);

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 4);
    const auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, runtime);
    long counted = -1;
    PreparedParameterChangeBatch prepared;

    std::thread audio ([&]
    {
        const ScopedThreadParameterChangeBatch lent (prepared);
        const ScopedCurrentHostAutomationRuntime current (runtime.get());
        tickAutomationBindings (*table);
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
        // Counting opens only after one tick of the bindings and of the runtime, so unlike the
        // tests above this one measures the steady state and leaves out the first pass.
        CountingScope counting;

        for (int sample = 0; sample < 4000; ++sample)
        {
            // The bindings are ticked before the host value changes below, so a value stored at
            // sample 200 is first seen at sample 204.
            if (sample % 4 == 0)
                tickAutomationBindings (*table);
            // A new pair of values comes every 200 samples, which leaves the knob time to finish
            // its ramp before the next one.
            if (sample % 200 == 0)
            {
                hostValue.store (static_cast<float> ((sample / 200) % 3) / 2.0f);
                source->publish (static_cast<float> (1 + (sample / 200) % 7));
            }
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
        }
        counted = allocationCount.load();
    });
    audio.join();

    EXPECT_EQ (counted, 0);
    // The last change falls at sample 3800, step 19: the host value is (19 % 3) / 2 = 0.5 and the
    // source publishes 1 + 19 % 7 = 6. The math module still has its initial operation, add, and
    // passes the 6 on unchanged.
    EXPECT_FLOAT_EQ (knobTarget->findParameter ("gain")->value, 0.5f) << "the last host value, ramped to the end";
    EXPECT_NEAR (chainTarget->findParameter ("gain")->value, 20.0f * std::log10 (6.0f), 1.0e-4f);
}

// The switch, table, scaler, text selector, curve and random generator in steady state: values
// pushed into them are read back, the curve and the generator advance and publish, and a
// settings change on the audio thread is taken up, all without an allocation.
TEST (ControlAllocationTest, SelectorsTablesCurvesAndRandomValuesAllocateNothing)
{
    using namespace Quorvane::Nimbrel::Processors;
    Graph graph;
    const auto add = [&graph] (auto module)
    {
        initialiseNewNode (*module);
        graph.addNode (module);
        return module;
    };

    auto source = addCustomNode<TestControlSource> (graph, "Source");
    auto controlSwitch = add (std::make_shared<ControlSwitchProcessor> (&graph));
    auto table = add (std::make_shared<ControlTableProcessor> (&graph));
    auto scaler = add (std::make_shared<MultiOutputScaler> (&graph));
    auto selector = add (std::make_shared<TextSelectorProcessor> (&graph));
    auto curve = add (std::make_shared<CurveControlProcessor> (&graph));
    auto random = add (std::make_shared<RandomParameterGeneratorProcessor> (&graph));
    std::vector<std::shared_ptr<QuietTarget>> targets;
    // One target for each module under test, in the order switch, table, scaler, text selector,
    // curve, random generator, so a target's index tells which module drives it.
    for (int i = 0; i < 6; ++i)
        targets.push_back (addQuietTarget (graph));

    table->resizePinGroup ("entries", 8);
    // Four outputs must exist before the cables are made, because the scaler's output at index 3
    // is connected below.
    scaler->resizePinGroup ("outputs", 4);
    random->findParameter ("interval")->setFloatValue (1.0f);
    random->dispatchParameterChange (random->findParameter ("interval"), ChangeOrigin::userEdit);
    const auto gain = [&targets] (std::size_t i) { return targets[i]->findParameter ("gain")->pinId; };
    // One source output feeds four modules, so a single publish has to be spread over all of them.
    ASSERT_TRUE (graph.connect (source->outputPin (0), controlSwitch->findParameter ("select")->pinId));
    ASSERT_TRUE (graph.connect (source->outputPin (0), table->findParameter ("index")->pinId));
    ASSERT_TRUE (graph.connect (source->outputPin (0), scaler->findParameter ("in")->pinId));
    ASSERT_TRUE (graph.connect (source->outputPin (0), curve->findParameter ("in")->pinId));
    ASSERT_TRUE (graph.connect (controlSwitch->outputPort().pinId(), gain (0)));
    ASSERT_TRUE (graph.connect (table->outputPort().pinId(), gain (1)));
    ASSERT_TRUE (graph.connect (scaler->outputPinIds()[3], gain (2)));
    ASSERT_TRUE (graph.connect (selector->outputPort().pinId(), gain (3)));
    ASSERT_TRUE (graph.connect (curve->outputPort().pinId(), gain (4)));
    ASSERT_TRUE (graph.connect (random->outputPort().pinId(), gain (5)));
    // Done on the test thread before the runtime is compiled, so the generator's preparation stays
    // outside the counted part.
    random->prepare ({}, {});

    const auto runtime = compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 4);
    long counted = -1;
    PreparedParameterChangeBatch prepared;

    std::thread audio ([&]
    {
        const ScopedThreadParameterChangeBatch lent (prepared);
        const ScopedCurrentHostAutomationRuntime current (runtime.get());
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
        CountingScope counting;

        for (int sample = 0; sample < 4000; ++sample)
        {
            // Publishes 0, 0.5 and 1 in turn. The last one comes at sample 3900, where 39 % 3 is
            // 0, so the run ends on an input of 0 with 100 ticks left to settle.
            if (sample % 100 == 0)
                source->publish (static_cast<float> ((sample / 100) % 3) * 0.5f);
            if (sample % 400 == 0)
            {
                // The change list sits on the stack and is handed straight to the module, as a
                // delivery on this thread would do. It happens ten times, from sample 0 to sample
                // 3600.
                const NodeProcessor::ParameterChange change[] { { selector->findParameter ("value"), ChangeOrigin::controlSource } };
                selector->onParametersChanged (change, 1);
            }
            tickHostAutomationRuntime (runtime.get(), 48000.0f);
        }
        counted = allocationCount.load();
    });
    audio.join();

    EXPECT_EQ (counted, 0);
    EXPECT_FLOAT_EQ (targets[4]->findParameter ("gain")->value, 0.0f) << "the curve followed its last input";
    EXPECT_FLOAT_EQ (targets[2]->findParameter ("gain")->value, 0.0f) << "the scaler's fourth output read back";
}
} // namespace
