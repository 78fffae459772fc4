/*
 * Checks how an automation module's value travels between host slots, MIDI input and a cabled
 * parameter. A compile step binds the module to its slot; a bindings tick then moves a changed
 * host value into the module, and the runtime tick passes it on to the cable. In the other
 * direction the module queues gesture commands, which reach the host parameter when they are
 * drained. MIDI messages become control events that set the module's value and its host slot. The
 * binding tests share one fixture with a 0..4 range, and bindings must be compiled again after a
 * slot change.
 */
#include "ControlTestNodes.h"

#include "compiler/AutomationBindings.h"
#include "compiler/MidiBindings.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/AutomationProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Compiler;
using namespace Quorvane::Nimbrel::Processors;

// The plug-in's host parameter as the tests see it: every call recorded, with the thread it
// came on.
class RecordingHostParameter : public IHostParameter
{
public:
    struct Call
    {
        char kind;   // 'b' begin, 'v' value, 'e' end
        float value;
        std::thread::id thread;
    };

    void beginChangeGesture() override { record ('b', 0.0f); }
    void setValueNotifyingHost (float v) override { record ('v', v); }
    void endChangeGesture() override { record ('e', 0.0f); }

    // Joins the calls into a short text such as "bvve", so a test can compare a whole gesture at
    // once. It reads the vector without a lock, so the thread that records must have finished.
    std::string kinds() const
    {
        std::string text;
        for (const auto& call : calls)
            text += call.kind;
        return text;
    }

    // Written without a lock: one thread at a time may make the calls, and others may read the
    // vector after joining that thread.
    std::vector<Call> calls;
    std::atomic<std::size_t> callCount { 0 };   // readable from any thread

private:
    void record (char kind, float value)
    {
        calls.push_back ({ kind, value, std::this_thread::get_id() });
        // The count is published after the call is stored, so a thread that polls it does not
        // count a call that is still being recorded.
        callCount.store (calls.size(), std::memory_order_release);
    }
};

std::shared_ptr<AutomationProcessor> addAutomation (Graph& graph)
{
    auto module = std::make_shared<AutomationProcessor> (&graph);
    initialiseNewNode (*module);
    graph.addNode (module);
    return module;
}

// Returns the first parameter output it meets, or a nil id if there is none. The pins are in an
// unordered map, so the choice is definite only for a module with a single output of that kind.
Uuid parameterOutput (const NodeProcessor& module)
{
    for (const auto& [id, pin] : module.outputs)
        if (pin.kind == PinKind::parameter)
            return id;
    return {};
}

// Stores the value and then announces it, since the module reacts to the dispatch. Tests that want
// to change a value without that reaction call setFloatValue directly. A failed ASSERT leaves this
// helper but not the test that called it.
void setFloat (NodeProcessor& module, const char* key, float value, std::int32_t origin = ChangeOrigin::userEdit)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setFloatValue (value);
    module.dispatchParameterChange (parameter, origin);
}

// The integer counterpart. The parameter may clamp what is stored, as the index test shows with 65
// becoming 64, so the dispatch announces the clamped value.
void setInt (NodeProcessor& module, const char* key, std::int32_t value, std::int32_t origin = ChangeOrigin::userEdit)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setIntValue (value);
    module.dispatchParameterChange (parameter, origin);
}

//==============================================================================
TEST (HostAutomationSource, AutomationIndexMapsToSlots)
{
    // The index counts from 1 and the slot from 0: index 12 is slot 11. Zero and negative numbers
    // mean no slot, while numbers above 64 stay on the last slot, 63.
    const std::pair<std::int32_t, std::optional<std::int32_t>> cases[] {
        { -3, std::nullopt }, { 0, std::nullopt }, { 1, 0 }, { 12, 11 }, { 64, 63 }, { 65, 63 }, { 1000, 63 }
    };

    for (const auto& [index, slot] : cases)
        EXPECT_EQ (HostAutomationSourceProcessor::slotForIndex (index), slot) << index;

    Graph graph;
    auto module = addAutomation (graph);
    setInt (*module, "automationIndex", 65);
    EXPECT_EQ (module->findParameter ("automationIndex")->intValue, 64) << "the parameter stops at 64";
    EXPECT_EQ (module->getAutomationSlot(), 63);
    EXPECT_NE (module->statusFlags & NodeStatus::hostAutomationAssigned, 0u);
    setInt (*module, "automationIndex", 0);
    EXPECT_EQ (module->getAutomationSlot(), std::nullopt);
    EXPECT_EQ (module->statusFlags & NodeStatus::hostAutomationAssigned, 0u);
    // The badge bit is set although no slot is assigned, so it cannot serve as a test for an
    // assignment; hostAutomationAssigned does that.
    EXPECT_NE (module->statusFlags & HostAutomationSourceProcessor::automationBadgeStatus, 0u);
}

TEST (HostAutomationSource, RangesAreClampedOrderedAndSeparated)
{
    struct Case { float min, max, expectedMin, expectedMax; };
    // A reversed pair is swapped, and an equal pair is pulled apart by 1, normally by raising the
    // maximum. At 16777216 the maximum cannot rise further, so the minimum drops to 16777215
    // instead. Values outside plus or minus 16777216 are clamped first.
    const Case cases[] {
        { 5.0f, 3.0f, 3.0f, 5.0f }, { 3.0f, 3.0f, 3.0f, 4.0f },
        { 16777216.0f, 16777216.0f, 16777215.0f, 16777216.0f }, { -1.0e9f, 1.0e9f, -16777216.0f, 16777216.0f },
    };

    for (const auto& c : cases)
    {
        Graph graph;
        auto module = addAutomation (graph);
        // The two ends arrive one after the other and the range is put in order after each, so the
        // result has to be right with the minimum coming second.
        setFloat (*module, "max", c.max);
        setFloat (*module, "min", c.min);
        EXPECT_FLOAT_EQ (module->getMinimum(), c.expectedMin) << c.min << ".." << c.max;
        EXPECT_FLOAT_EQ (module->getMaximum(), c.expectedMax) << c.min << ".." << c.max;
        EXPECT_FLOAT_EQ (module->getValueParameter()->minimum, c.expectedMin);
        EXPECT_GE (module->getFallbackValue(), c.expectedMin) << "the fallback follows the range";
    }
}

TEST (HostAutomationSource, AutomationValueScalesTheHostValueUnlessEditing)
{
    Graph graph;
    auto module = addAutomation (graph);
    // The maximum goes first so that the new minimum does not pass it. A minimum above the maximum
    // would be swapped with it and could leave a different range.
    setFloat (*module, "max", 20.0f);
    setFloat (*module, "min", 10.0f);
    setFloat (*module, "value", 17.0f);

    EXPECT_FLOAT_EQ (module->getAutomationValue(), 17.0f) << "no host value bound: the fallback";
    std::atomic<float> host { 0.25f };
    module->bindHostValue (&host);
    // The host value is a place in the range: 10 + 0.25 * (20 - 10) = 12.5.
    EXPECT_FLOAT_EQ (module->getAutomationValue(), 12.5f);
    host = 7.0f;
    EXPECT_FLOAT_EQ (module->getAutomationValue(), 20.0f) << "the host value is clamped to 0..1";

    module->beginHostGesture();
    EXPECT_FLOAT_EQ (module->getAutomationValue(), 17.0f) << "an open edit answers the fallback";
    EXPECT_FLOAT_EQ (host.load(), 7.0f) << "beginning a gesture writes nothing";
    // Ending the gesture writes the fallback as a place in the range, (17 - 10) / 10 = 0.7, over
    // the out-of-range 7 the host value still held.
    module->endHostGestureWithValue();
    EXPECT_FLOAT_EQ (host.load(), 0.7f) << "the fallback's place in the range is written back";
    EXPECT_FALSE (module->isEditing()) << "without a host parameter the end clears editing at once";
}

TEST (HostAutomationSource, RegisteredWithHiddenBindingParametersAndInstanceState)
{
    Graph graph;
    auto made = createProcessor ("AutomationProcessor", &graph);
    ASSERT_NE (made, nullptr);
    initialiseNewNode (*made);
    auto& module = dynamic_cast<AutomationProcessor&> (*made);
    EXPECT_EQ (module.typeName(), "AutomationProcessor");
    EXPECT_EQ (module.shortName(), "Automation");
    EXPECT_EQ (dynamic_cast<ICompiledControlSource*> (made.get()), nullptr) << "the plain module is no control source";
    EXPECT_EQ (module.parameterOrder, (std::vector<std::string> { "automationname", "automationIndex", "midiChannel", "midiBindingType",
                                                                  "midiController", "min", "max", "value", "step" }));

    for (const auto* key : { "automationIndex", "midiBindingType", "midiChannel", "midiController" })
        EXPECT_TRUE (module.isHiddenParameter (key)) << key;
    EXPECT_FALSE (module.isHiddenParameter ("value"));

    EXPECT_FALSE (module.getInstanceState().isValid()) << "MIDI Off writes no instance state";

    ScopedListener listener (graph);
    // The three numbers are repaired in different ways: an unknown type switches the binding off,
    // while channel 40 and controller 300 move to the nearest limit. One call sends one notice,
    // although several values change.
    module.setMidiBinding (9, 40, 300, 3);
    EXPECT_EQ (module.getMidiBindingType(), 0) << "unknown binding types are Off";
    EXPECT_EQ (module.getMidiChannel(), 16);
    EXPECT_EQ (module.getMidiController(), 127);
    EXPECT_EQ (std::count (listener->events.begin(), listener->events.end(), GraphEventKind::bindingsChanged), 1);

    module.setMidiBinding (4, 3, 7, 3);
    const auto state = module.getInstanceState();
    ASSERT_TRUE (state.hasType ("midiParameterBindingInstance"));
    EXPECT_EQ (static_cast<int> (state["version"]), 2);
    EXPECT_EQ (static_cast<int> (state["type"]), 4);
    EXPECT_EQ (static_cast<int> (state["channel"]), 3);
    EXPECT_EQ (static_cast<int> (state["controller"]), 7);

    // The state taken above is a snapshot: resetting the module leaves it intact, so it can
    // restore the binding here and serve as the base for the cases below.
    module.resetInstanceState();
    EXPECT_EQ (module.getMidiBindingType(), 0);
    module.setInstanceState (state);
    EXPECT_EQ (module.getMidiBindingType(), 4);
    EXPECT_EQ (module.getMidiController(), 7);
    module.setInstanceState (juce::ValueTree ("somethingElse"));
    EXPECT_EQ (module.getMidiBindingType(), 0) << "any other tree resets the binding";

    // Stored numbers beyond any range (a hostile host state) saturate and are clamped.
    struct Case { juce::var type, channel, controller; std::int32_t expectedType, expectedChannel, expectedController; };
    // Fractions are cut, so 4.9 is type 4; NaN becomes 0; infinity and oversized numbers saturate.
    // A saturated type is unknown and means Off, while a saturated channel or controller lands on
    // 16 or 127. In the last row 2^40 has 32 zero low bits, and the channel is still restored
    // although the type is Off.
    const Case cases[] {
        { 4.9, 1.0e12, 1.0e30, 4, 16, 127 },
        { 1.0e30, -1.0e30, -7.5, 0, 0, 0 },
        { "4", "99999999999999999999", std::numeric_limits<double>::quiet_NaN(), 4, 16, 0 },
        { static_cast<juce::int64> (1) << 40, 3, std::numeric_limits<double>::infinity(), 0, 3, 127 },
    };
    for (const auto& c : cases)
    {
        // A ValueTree variable refers to shared data, so the properties are set on a copy;
        // otherwise the saved state itself would change.
        auto hostile = state.createCopy();
        hostile.setProperty ("type", c.type, nullptr).setProperty ("channel", c.channel, nullptr).setProperty ("controller", c.controller, nullptr);
        module.setInstanceState (hostile);
        EXPECT_EQ (module.getMidiBindingType(), c.expectedType) << c.type.toString();
        EXPECT_EQ (module.getMidiChannel(), c.expectedChannel) << c.channel.toString();
        EXPECT_EQ (module.getMidiController(), c.expectedController) << c.controller.toString();
    }
}

TEST (HostAutomationSource, ASlotAssignmentIsAnnouncedOnce)
{
    // Each bindings notice asks for a new compile of the runtimes: one assignment, one notice,
    // sent when the module's state is complete.
    Graph graph;
    auto module = addAutomation (graph);
    ScopedListener listener (graph);
    const auto notices = [&] { return std::count (listener->events.begin(), listener->events.end(), GraphEventKind::bindingsChanged); };

    struct Step { std::optional<std::int32_t> slot; bool quietly; std::optional<std::int32_t> expected; };
    // Assigning slot 4 a second time still sends its notice. Slots are clamped at both ends, 70 to
    // 63 and -3 to 0, unlike an index, where a negative number means no slot.
    const Step steps[] { { 4, false, 4 }, { 4, false, 4 }, { std::nullopt, false, std::nullopt }, { 70, true, 63 }, { -3, false, 0 } };
    for (const auto& step : steps)
    {
        listener->clear();
        // Restoring also announces the change. It differs from setting in what the next bindings
        // build does: a restored slot does not get the module's value pushed to the host.
        if (step.quietly)
            module->restoreAutomationSlot (step.slot);
        else
            module->setAutomationSlot (step.slot);
        EXPECT_EQ (notices(), 1) << (step.slot ? *step.slot : -1);
        EXPECT_EQ (module->getAutomationSlot(), step.expected);
    }
}

TEST (HostAutomationSource, CloneFollowsTheSameSlotWithTheSameSettings)
{
    Graph graph;
    auto module = addAutomation (graph);
    setFloat (*module, "max", 8.0f);
    setFloat (*module, "min", 2.0f);
    setFloat (*module, "value", 5.0f);
    setFloat (*module, "step", 0.5f);
    module->setAutomationSlot (11);
    module->setMidiBinding (1, 2, 74, 3);

    // The slot number and the settings are copied, but the pointers to host data are not. Those
    // are installed by compileAutomationBindings.
    const auto copy = std::dynamic_pointer_cast<AutomationProcessor> (module->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, module->id);
    EXPECT_EQ (copy->getAutomationSlot(), 11);
    EXPECT_FLOAT_EQ (copy->getMinimum(), 2.0f);
    EXPECT_FLOAT_EQ (copy->getMaximum(), 8.0f);
    EXPECT_FLOAT_EQ (copy->getValueParameter()->value, 5.0f);
    EXPECT_FLOAT_EQ (copy->getValueParameter()->minimum, 2.0f);
    EXPECT_EQ (copy->stepValue(), 0.5f);
    EXPECT_EQ (copy->findParameter ("midiController")->intValue, 74);
    EXPECT_EQ (copy->getMidiChannel(), 2);
    EXPECT_EQ (copy->boundHostValue(), nullptr) << "a clone starts without host bindings";
}

//==============================================================================
// An Automation module cabled to a live gain-like target, with a host slot table of stand-ins.
struct AutomationBindingTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<AutomationProcessor> automation = addAutomation (graph);
    std::shared_ptr<FlaggedNode> gain = addGainTarget (graph);
    // Members are initialised in the order they are declared, so this has to stay below gain.
    Parameter* gainParameter = gain->findParameter ("gain");
    std::array<std::atomic<float>, hostAutomationSlotCount> hostValues {};
    std::array<RecordingHostParameter, hostAutomationSlotCount> hostParameters;
    HostAutomationSlotTable hostSlots;

    AutomationBindingTest()
    {
        // The table holds plain pointers into the two arrays, so tests can recognise a binding by
        // comparing addresses such as &hostValues[4].
        for (std::size_t i = 0; i < hostAutomationSlotCount; ++i)
            hostSlots[i] = { &hostValues[i], &hostParameters[i] };

        // With the minimum at 0, a host value h corresponds to 4 * h in the module, so 0.75 at the
        // host is 3 here. The numbers in the tests below rely on this range.
        setFloat (*automation, "max", 4.0f);
        EXPECT_TRUE (graph.connect (parameterOutput (*automation), gainParameter->pinId).has_value());
    }

    // Compiles the graph as it is at the moment of the call, so a test changes the slot or the
    // cables first and calls this afterwards.
    std::shared_ptr<HostAutomationRuntime> compileRuntime()
    {
        return compileHostAutomationRuntime ({ &graph, nullptr }, -1, -1, 1);
    }
};

TEST_F (AutomationBindingTest, HostValueDrivesTheModuleAndItsCableAtTheTick)
{
    // Restoring instead of setting keeps the build from overwriting the host's 0.5 with the
    // module's own value.
    automation->restoreAutomationSlot (4);
    hostValues[4] = 0.5f;
    const auto runtime = compileRuntime();
    const auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, runtime);
    ASSERT_EQ (table->bindings.size(), 1u);
    // NaN is unequal to every number, so the first tick cannot take the host value for one it has
    // already delivered.
    EXPECT_TRUE (std::isnan (table->bindings[0].lastValue));
    EXPECT_EQ (automation->boundHostValue(), &hostValues[4]);
    EXPECT_FLOAT_EQ (hostValues[4].load(), 0.5f) << "a restored slot is not pushed to the host";

    {
        const ScopedCurrentHostAutomationRuntime current (runtime.get());
        tickAutomationBindings (*table);
    }
    // The bindings tick updates the module, 0.5 * 4 = 2, and the value does not count as the
    // user's. The cabled gain is checked after the runtime tick that follows.
    EXPECT_FLOAT_EQ (automation->getValueParameter()->value, 2.0f);
    EXPECT_FALSE (automation->hasUserValue());
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_FLOAT_EQ (gainParameter->value, 2.0f);

    // The same host value again is not posted: a change made meanwhile stays.
    automation->getValueParameter()->setFloatValue (0.0f);
    tickAutomationBindings (*table);
    EXPECT_FLOAT_EQ (automation->getValueParameter()->value, 0.0f);

    hostValues[4] = 0.25f;
    tickAutomationBindings (*table);
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_FLOAT_EQ (automation->getValueParameter()->value, 1.0f);
    EXPECT_FLOAT_EQ (gainParameter->value, 1.0f);
    // Values that came from the host are not sent back to it as gestures.
    EXPECT_TRUE (hostParameters[4].calls.empty());
}

TEST_F (AutomationBindingTest, SlotZeroGivesNoEntryAndDropsTheHostBinding)
{
    automation->restoreAutomationSlot (2);
    auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    EXPECT_EQ (automation->boundHostParameter(), &hostParameters[2]);

    automation->restoreAutomationSlot (std::nullopt);
    // The module gets no entry in the new table, yet the build still has to visit it to clear the
    // pointers left by the previous one.
    table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    EXPECT_TRUE (table->bindings.empty());
    EXPECT_EQ (automation->boundHostValue(), nullptr);
    EXPECT_EQ (automation->boundHostParameter(), nullptr);

    automation->restoreAutomationSlot (200);
    table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    EXPECT_EQ (automation->boundHostValue(), &hostValues[63]) << "slots above the last bind the last";

    // Without a graph the result is an empty table, not a null pointer, so the caller can use it
    // unchecked.
    EXPECT_TRUE (compileAutomationBindings ({ nullptr, nullptr }, hostSlots, nullptr)->bindings.empty());
}

TEST_F (AutomationBindingTest, NewlyAssignedSlotReceivesTheFallbackAsAGestureOnTheMessageThread)
{
    setFloat (*automation, "value", 3.0f);
    // Setting the slot, unlike restoring it, asks the next build to send the module's value to the
    // host.
    automation->setAutomationSlot (9);
    EXPECT_TRUE (automation->hasUserValue());
    const auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    ASSERT_EQ (table->bindings.size(), 1u);
    // The build writes the slot's atomic value directly, 3 / 4 = 0.75, while calls on the host
    // parameter wait in the queue. The binding's lastValue is kept in the module's units, hence 3
    // and not 0.75.
    EXPECT_FLOAT_EQ (hostValues[9].load(), 0.75f);
    EXPECT_FLOAT_EQ (table->bindings[0].lastValue, 3.0f);
    EXPECT_TRUE (hostParameters[9].calls.empty()) << "nothing reaches the host parameter before the drain";

    std::thread message ([this] { automation->drainHostCommands(); });
    // The id has to be taken before join, because a joined std::thread reports the id of no
    // thread.
    const auto messageThread = message.get_id();
    message.join();

    // One push is a complete gesture: begin, two value calls and end. The gesture tests below
    // count on these four calls per send.
    EXPECT_EQ (hostParameters[9].kinds(), "bvve");
    EXPECT_FLOAT_EQ (hostParameters[9].calls[1].value, 0.75f);
    for (const auto& call : hostParameters[9].calls)
        EXPECT_EQ (call.thread, messageThread);
    EXPECT_FALSE (automation->isEditing());
    EXPECT_FALSE (automation->isGestureOpen());

    // A second build does not push again.
    (void) compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    automation->drainHostCommands();
    EXPECT_EQ (hostParameters[9].kinds(), "bvve");
}

// The build that sends a newly assigned slot the module's value (the user's, 3) and a later
// build that does not must give the cable the same value at their first ticks. Measured before:
// the first build's table found the value unchanged at its first tick and told the cable nothing,
// so a gain cabled to the module stayed where it was until the slot moved, and a processor whose
// edits fell into one compile cycle played differently from one where they fell into two.
TEST_F (AutomationBindingTest, EveryBuildGivesTheCableTheValueAtItsFirstTick)
{
    setFloat (*automation, "value", 3.0f);
    automation->setAutomationSlot (9);

    for (const auto* build : { "the build that sends the value to the host", "a later build" })
    {
        SCOPED_TRACE (build);
        // The gain goes back to 0 in both rounds, so the 3 delivered in the first cannot hide a
        // missing delivery in the second.
        gainParameter->setFloatValue (0.0f);
        const auto runtime = compileRuntime();
        const auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, runtime);
        ASSERT_EQ (table->bindings.size(), 1u);
        {
            const ScopedCurrentHostAutomationRuntime current (runtime.get());
            tickAutomationBindings (*table);
        }
        tickHostAutomationRuntime (runtime.get(), 48000.0f);
        EXPECT_FLOAT_EQ (gainParameter->value, 3.0f);
        EXPECT_FLOAT_EQ (hostValues[9].load(), 0.75f);
    }
}

TEST_F (AutomationBindingTest, GesturesPostedFromAnAudioThreadReachTheHostInOrder)
{
    automation->restoreAutomationSlot (0);
    const auto table = compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    constexpr int sends = 200;   // more than the queue holds at once: the drain keeps up meanwhile
    std::atomic<bool> audioDone { false };

    std::thread audio ([&]
    {
        for (int i = 1; i <= sends; ++i)
        {
            automation->getValueParameter()->setFloatValue (static_cast<float> (i) / sends * 4.0f);
            automation->onParameterChanged (automation->getValueParameter(), ChangeOrigin::hostAutomation);
            // A send makes four calls, so i * 4 is the total including the one about to be posted.
            // Waiting until the drain is within 64 of that total bounds the backlog at 16 sends:
            // for i = 17 the total is 68, and at least 4 calls must have arrived.
            while (hostParameters[0].callCount.load (std::memory_order_acquire) + 64 < static_cast<std::size_t> (i) * 4)
                std::this_thread::yield();   // only the test waits: posting itself never blocks
            automation->sendValueToHost();
        }
        audioDone = true;
    });

    std::thread message ([&]
    {
        while (! audioDone.load())
            automation->drainHostCommands();
        // The last sends may be posted after the loop's final drain and before the flag is seen.
        // The flag is set after all posts, so one more drain collects whatever is left.
        automation->drainHostCommands();
    });

    audio.join();
    message.join();

    const auto& calls = hostParameters[0].calls;
    // Both threads are joined, so the vector can be read. The exact total shows that no send was
    // dropped or merged, and call i * 4 starts gesture i.
    ASSERT_EQ (calls.size(), static_cast<std::size_t> (sends) * 4);
    for (int i = 0; i < sends; ++i)
    {
        const auto expected = static_cast<float> (i + 1) / sends;
        EXPECT_EQ (calls[i * 4].kind, 'b');
        EXPECT_FLOAT_EQ (calls[i * 4 + 1].value, expected);
        EXPECT_FLOAT_EQ (calls[i * 4 + 2].value, expected);
        EXPECT_EQ (calls[i * 4 + 3].kind, 'e');
    }
}

TEST_F (AutomationBindingTest, AFullQueueStillEndsWithTheNewestValueAndNoOpenGesture)
{
    automation->restoreAutomationSlot (0);
    (void) compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());

    // Nothing drains during these 100 sends, so the queue overflows. The values rise in steps of
    // 0.04 to 4, which is 1.0 at the host.
    for (int i = 1; i <= 100; ++i)
    {
        automation->getValueParameter()->setFloatValue (static_cast<float> (i) / 25.0f);
        automation->onParameterChanged (automation->getValueParameter(), ChangeOrigin::hostAutomation);
        automation->sendValueToHost();
    }

    automation->drainHostCommands();
    const auto& calls = hostParameters[0].calls;
    // How many calls survive the overflow is left open. What must hold is the end: the last call
    // closes the gesture, and the one before it carries the newest value.
    ASSERT_FALSE (calls.empty());
    EXPECT_EQ (calls.back().kind, 'e');
    EXPECT_FLOAT_EQ (calls[calls.size() - 2].value, 1.0f);
    EXPECT_FALSE (automation->isGestureOpen());
    EXPECT_FALSE (automation->isEditing());
}

TEST_F (AutomationBindingTest, DroppingABindingCancelsQueuedCommandsAndEndsAnOpenGesture)
{
    automation->restoreAutomationSlot (0);
    (void) compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    // Opens a gesture and lets the host see its beginning, so that the rebuild below finds one it
    // has to close.
    automation->beginHostGesture();
    automation->drainHostCommands();
    ASSERT_TRUE (automation->isGestureOpen());

    automation->setHostValue();   // queued, then cancelled by the rebuild below
    automation->restoreAutomationSlot (std::nullopt);
    (void) compileAutomationBindings ({ &graph, nullptr }, hostSlots, compileRuntime());
    // The module regards the gesture as closed as soon as the binding is dropped, before the host
    // has been told.
    EXPECT_FALSE (automation->isGestureOpen());
    EXPECT_EQ (hostParameters[0].kinds(), "b") << "off the message thread the end waits for the drain";

    automation->drainHostCommands();
    // The end still reaches the old parameter although the module is no longer bound to it. There
    // is no 'v' between the two, so the queued value was cancelled.
    EXPECT_EQ (hostParameters[0].kinds(), "be");
}

//==============================================================================
TEST (MidiControlEvents, ValuesAreNormalisedByTheirWidth)
{
    // The divisor is the largest number of the given width, 127 for 7 bits and 16383 for 14, so
    // full scale gives exactly 1. Widths that are not supported, here 8 and 0, give 0.
    const std::tuple<std::uint32_t, std::uint32_t, float> cases[] {
        { 127, 7, 1.0f }, { 64, 7, 64.0f / 127.0f }, { 16383, 14, 1.0f }, { 8192, 14, 8192.0f / 16383.0f },
        { 65535, 16, 1.0f }, { 4294967295u, 32, 1.0f }, { 5, 8, 0.0f }, { 5, 0, 0.0f },
    };

    for (const auto& [value, bits, expected] : cases)
        EXPECT_FLOAT_EQ (normaliseMidiValue (value, bits), expected) << value << "/" << bits;
}

TEST (MidiControlEvents, ControllersBelow32And64PairIntoFourteenBitValues)
{
    MidiBindingRuntime runtime;
    std::array<MidiControlEvent, 2> events;

    // Controller 1 gives two events: the plain 7-bit one and a 14-bit one in which 64 is the upper
    // half, 64 * 128 = 8192.
    ASSERT_EQ (makeMidiControlEvents (runtime, 0xB0, 1, 64, events), 2u);
    EXPECT_EQ (events[0].type, 1u);
    EXPECT_EQ (events[0].value, 64u);
    EXPECT_EQ (events[1].type, 4u);
    EXPECT_EQ (events[1].value, 8192u);
    EXPECT_EQ (events[1].bits, 14u);

    // Controller 33 is 1 + 32 and carries the lower half for controller 1. The upper half comes
    // from the runtime, which remembers the previous message, so the same runtime must see both.
    ASSERT_EQ (makeMidiControlEvents (runtime, 0xB0, 33, 0, events), 2u);
    EXPECT_EQ (events[0].controller, 33u) << "the 7-bit event keeps its own controller number";
    EXPECT_EQ (events[1].controller, 1u);
    EXPECT_EQ (events[1].value, 8192u);

    ASSERT_EQ (makeMidiControlEvents (runtime, 0xB0, 33, 127, events), 2u);
    // 8192 from the remembered upper half plus 127 from this message gives 8319.
    EXPECT_EQ (events[1].value, 8319u);

    // The low four bits of the status byte are the channel counted from 0, while events count from
    // 1, so 0xB4 is channel 5.
    ASSERT_EQ (makeMidiControlEvents (runtime, 0xB4, 1, 0, events), 2u);
    EXPECT_EQ (events[1].channel, 5u);
    EXPECT_EQ (events[1].value, 0u) << "the halves are kept per channel";

    EXPECT_EQ (makeMidiControlEvents (runtime, 0xB0, 70, 5, events), 1u) << "controllers from 64 have no pair";
    // Pitch bend sends the lower seven bits first: 0x00 + 0x40 * 128 = 8192, the centre position.
    ASSERT_EQ (makeMidiControlEvents (runtime, 0xE2, 0x00, 0x40, events), 1u);
    EXPECT_EQ (events[0].type, 2u);
    EXPECT_EQ (events[0].value, 8192u);
    EXPECT_EQ (events[0].channel, 3u);
    // Channel pressure has a single data byte, so the value is the 99 and the second argument
    // plays no part.
    ASSERT_EQ (makeMidiControlEvents (runtime, 0xD0, 99, 0, events), 1u);
    EXPECT_EQ (events[0].type, 3u);
    EXPECT_EQ (makeMidiControlEvents (runtime, 0x90, 60, 100, events), 0u) << "notes are no control events";
}

struct MidiBindingTest : AutomationBindingTest
{
    // The module's binding is set before compiling, because the compiled runtime reflects the
    // settings it finds. The automation runtime may be left out by tests that look at the module's
    // value alone.
    std::unique_ptr<MidiBindingRuntime> bind (std::int32_t type, std::int32_t channel, std::int32_t controller,
                                              std::shared_ptr<HostAutomationRuntime> runtime = nullptr)
    {
        automation->setMidiBinding (type, channel, controller, 3);
        return compileMidiBindings ({ &graph, nullptr }, std::move (runtime));
    }

    // Takes a raw message along the full path. One message may give two events and both are
    // dispatched; the binding's type decides which of them takes effect.
    static void send (MidiBindingRuntime& runtime, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        std::array<MidiControlEvent, 2> events;
        const auto count = makeMidiControlEvents (runtime, status, data1, data2, events);
        for (std::size_t i = 0; i < count; ++i)
            dispatchMidiControlEvent (runtime, events[i]);
    }

    float value() const { return automation->getValueParameter()->value; }
};

TEST_F (MidiBindingTest, ChannelZeroAnswersEveryChannelAndAChannelOnlyItself)
{
    EXPECT_FALSE (bind (0, 0, 7)->usesMidi);

    auto omni = bind (1, 0, 7);
    ASSERT_TRUE (omni->usesMidi);
    for (std::uint8_t channel = 0; channel < 16; ++channel)
    {
        // The values rise with the channel, so a channel that was ignored would leave the previous
        // number behind. The last one, 15 * 8 = 120, is the value the checks below expect to find
        // unchanged.
        send (*omni, 0xB0 | channel, 7, static_cast<std::uint8_t> (channel * 8));
        EXPECT_FLOAT_EQ (value(), channel * 8 / 127.0f * 4.0f) << "channel " << channel + 1;
    }
    send (*omni, 0xB0, 8, 127);
    EXPECT_FLOAT_EQ (value(), 120 / 127.0f * 4.0f) << "another controller is ignored";

    auto fifth = bind (1, 5, 7);
    // Status 0xB3 is channel 4, one below the bound channel, so the value from the omni binding
    // must remain.
    send (*fifth, 0xB3, 7, 127);
    EXPECT_FLOAT_EQ (value(), 120 / 127.0f * 4.0f) << "channel 4 is not channel 5";
    send (*fifth, 0xB4, 7, 127);
    EXPECT_FLOAT_EQ (value(), 4.0f);
}

TEST_F (MidiBindingTest, HighResolutionControllersFollowBothHalvesOfThePair)
{
    auto midi = bind (4, 0, 7);
    // The upper half alone already moves the value. Controller 39 is 7 + 32 and refines it, so
    // both controllers reach a binding made for 7.
    send (*midi, 0xB0, 7, 64);
    EXPECT_FLOAT_EQ (value(), 8192.0f / 16383.0f * 4.0f);
    send (*midi, 0xB0, 39, 127);
    EXPECT_FLOAT_EQ (value(), 8319.0f / 16383.0f * 4.0f);
    send (*midi, 0xB0, 8, 127);
    EXPECT_FLOAT_EQ (value(), 8319.0f / 16383.0f * 4.0f);
}

TEST_F (MidiBindingTest, StepsQuantiseAndPressureAndPitchBendIgnoreControllers)
{
    setFloat (*automation, "max", 1.0f);
    setFloat (*automation, "step", 0.25f);
    auto cc = bind (1, 0, 2);
    // Values go to the nearest step: 40 / 127 is about 0.31 and becomes 0.25, 50 / 127 is about
    // 0.39 and becomes 0.5, and 80 / 127 is about 0.63, just past the midpoint 0.625, and becomes
    // 0.75.
    const std::pair<std::uint8_t, float> steps[] { { 40, 0.25f }, { 50, 0.5f }, { 127, 1.0f }, { 0, 0.0f }, { 80, 0.75f } };
    for (const auto& [raw, expected] : steps)
    {
        send (*cc, 0xB0, 2, raw);
        EXPECT_FLOAT_EQ (value(), expected) << int (raw);
    }

    // A step of 0 switches the rounding off; with 0.25 still set, the bend value below would be
    // rounded to 0.
    setFloat (*automation, "step", 0.0f);
    setFloat (*automation, "min", -1.0f);
    auto bend = bind (2, 0, 99);
    send (*bend, 0xE0, 0x00, 0x40);
    // The centre 8192 is slightly more than half of 16383, so a bend at rest lands just above 0 in
    // the range -1..1 and not exactly on it.
    EXPECT_FLOAT_EQ (value(), -1.0f + 2.0f * 8192.0f / 16383.0f);

    auto pressure = bind (3, 0, 99);
    send (*pressure, 0xD0, 127, 0);
    EXPECT_FLOAT_EQ (value(), 1.0f);
}

TEST_F (MidiBindingTest, MidiValuesReachTheHostSlotAndTheCabledParameter)
{
    automation->restoreAutomationSlot (6);
    const auto runtime = compileRuntime();
    (void) compileAutomationBindings ({ &graph, nullptr }, hostSlots, runtime);
    // The MIDI bindings get the same runtime as the host bindings, since that is the one ticked
    // below to deliver the value to the gain.
    auto midi = bind (1, 0, 7, runtime);

    {
        const ScopedCurrentHostAutomationRuntime current (runtime.get());
        send (*midi, 0xB0, 7, 127);
    }
    EXPECT_FLOAT_EQ (hostValues[6].load(), 1.0f) << "the host sees what MIDI does";
    // The gain still has the value it started with, although the module and the host slot have
    // already changed.
    EXPECT_FLOAT_EQ (gainParameter->value, 1.0f) << "delivered only at the runtime's tick";
    tickHostAutomationRuntime (runtime.get(), 48000.0f);
    EXPECT_FLOAT_EQ (gainParameter->value, 4.0f);
    EXPECT_TRUE (hostParameters[6].calls.empty()) << "MIDI sends no gesture";
}

} // namespace
