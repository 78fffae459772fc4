/*
 * Checks that a passthrough module forwards dispatched values to its receivers, yet leaves its
 * audio output at zero. The fixture wires a recorder through the passthrough to two more
 * recorders, sends a float from the first one's output pin and reads what the receivers stored. It
 * runs both with and without asynchronous dispatch, so the recorders guard their lists with a
 * mutex. Two plain tests cover the audio path and cloning.
 */
#include "processors/io/PassthroughProcessor.h"
#include "processors/ProcessorRegistry.h"

#include "engine/NodeNames.h"

#include <gtest/gtest.h>

#include <any>
#include <mutex>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;
using namespace Quorvane::Loomwork;

// A module that remembers every float handed to it by the value dispatch.
class DispatchRecorder final : public NodeProcessor
{
public:
    explicit DispatchRecorder (Graph* owner) : NodeProcessor (owner) {}

    std::string displayName() const override { return "recorder"; }
    std::string typeName() const override { return "DispatchRecorder"; }
    // No test here clones a recorder, so a null result is enough.
    std::shared_ptr<NodeProcessor> clone() const override { return nullptr; }

    void createPins() override
    {
        // One pin on each side, so that onlyInput and onlyOutput can pick it without a name.
        addBuiltinInputPin (PinKind::audio);
        addBuiltinOutputPin (PinKind::audio);
    }

    void onDispatch (Graph*, const std::optional<Graph::Pin>&, std::any& value) override
    {
        // With threaded dispatch this can run on another thread than the one that calls values().
        const std::scoped_lock lock (mutex);
        // The cast throws std::bad_any_cast unless the value holds exactly a float, which is what
        // sendFromUpstream puts in.
        received.push_back (std::any_cast<float> (value));
    }

    std::vector<float> values()
    {
        const std::scoped_lock lock (mutex);
        // The return value is copied while the lock is still held, so the caller gets a list that
        // later dispatches cannot change.
        return received;
    }

private:
    std::mutex mutex;
    std::vector<float> received;
};

// Casts to the concrete type, initialises the module and only then adds it to the graph.
// ModuleType must match what was made, because the cast result is dereferenced at once.
template <typename ModuleType>
std::shared_ptr<ModuleType> addModule (Graph& graph, std::shared_ptr<NodeProcessor> made)
{
    auto module = std::dynamic_pointer_cast<ModuleType> (made);
    initialiseNewNode (*module);
    graph.addNode (module);
    return module;
}

// The pin maps have no defined order, so taking the first entry is only meaningful for a module
// with exactly one pin on that side.
const Graph::Pin& onlyInput (const NodeProcessor& module) { return module.inputs.begin()->second; }
const Graph::Pin& onlyOutput (const NodeProcessor& module) { return module.outputs.begin()->second; }

// upstream -> passthrough -> two receivers, with the dispatch inline or one thread per hop.
class PassthroughDispatch : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Set before anything is sent, so the whole chain runs in the mode under test.
        graph.async = GetParam();
        upstream = addModule<DispatchRecorder> (graph, std::make_shared<DispatchRecorder> (&graph));
        passthrough = addModule<PassthroughProcessor> (graph, createProcessor ("PassthroughProcessor", &graph));
        first = addModule<DispatchRecorder> (graph, std::make_shared<DispatchRecorder> (&graph));
        second = addModule<DispatchRecorder> (graph, std::make_shared<DispatchRecorder> (&graph));

        // A fatal failure in SetUp makes the framework skip the test body, so no test sends into a
        // half-wired graph.
        ASSERT_TRUE (graph.connect (onlyOutput (*upstream).id, onlyInput (*passthrough).id));
        ASSERT_TRUE (graph.connect (onlyOutput (*passthrough).id, onlyInput (*first).id));
        ASSERT_TRUE (graph.connect (onlyOutput (*passthrough).id, onlyInput (*second).id));
    }

    void sendFromUpstream (float value)
    {
        std::any carried = value;
        // The tests read the recorders straight after this call, so they depend on the delivery
        // being complete when it returns, in threaded mode too.
        onlyOutput (*upstream).async_dispatch (&graph, carried);
    }

    // Declared before the module pointers, so it is destroyed after them.
    Graph graph;
    std::shared_ptr<DispatchRecorder> upstream, first, second;
    std::shared_ptr<PassthroughProcessor> passthrough;
};

TEST_P (PassthroughDispatch, ForwardsTheValueUnchangedToEveryConnectedModule)
{
    sendFromUpstream (0.375f);

    // Comparing with a one-element list checks the count as well as the value: a second delivery
    // would fail here.
    EXPECT_EQ (first->values(), (std::vector<float> { 0.375f }));
    EXPECT_EQ (second->values(), (std::vector<float> { 0.375f }));
    // Sending from an output pin must not call the sender's own onDispatch.
    EXPECT_TRUE (upstream->values().empty());
}

TEST_P (PassthroughDispatch, MutedPassthroughStopsTheValue)
{
    // The flag is set after wiring, so the connections stay in place and only the muting can stop
    // the value.
    passthrough->muted = true;

    sendFromUpstream (0.5f);

    EXPECT_TRUE (first->values().empty());
    EXPECT_TRUE (second->values().empty());
}

// Bool() yields false and true, so each fixture test runs once with graph.async off, named Inline,
// and once with it on, named Threaded.
INSTANTIATE_TEST_SUITE_P (InlineAndThreaded, PassthroughDispatch, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Threaded" : "Inline"; });

TEST (PassthroughProcessor, ComputesNothingInTheAudioPath)
{
    Graph graph;
    const auto module = addModule<PassthroughProcessor> (graph, createProcessor ("PassthroughProcessor", &graph));

    EXPECT_EQ (module->name, "passthrough");
    ASSERT_EQ (module->inputs.size(), 1u);
    ASSERT_EQ (module->outputs.size(), 1u);
    EXPECT_EQ (onlyInput (*module).kind, PinKind::audio);
    EXPECT_EQ (onlyOutput (*module).kind, PinKind::audio);
    EXPECT_TRUE (module->parameters.empty());
    EXPECT_TRUE (module->isDeletable());

    // One manual audio step: prepare fixes which pins slots 0 stand for, the cycle begins, input
    // is added, and only then is the sample processed.
    module->prepare ({ onlyInput (*module).id }, { onlyOutput (*module).id });
    module->beginAudioInputCycle();
    module->accumulateAudioInput (0, 0.8f);
    module->processSample();

    // The 0.8 fed into the input must not show up here; values travel through this module by
    // dispatch only.
    EXPECT_EQ (module->readAudioOutput (0), 0.0f);
}

TEST (PassthroughProcessor, CloneTakesTheMutedFlagAndSendsNoEvent)
{
    struct Counter : Graph::Listener
    {
        void onGraphChanged (const GraphEvent&) override { ++events; }
        int events = 0;
    };

    Graph graph;
    const auto source = addModule<PassthroughProcessor> (graph, createProcessor ("PassthroughProcessor", &graph));
    source->muted = true;
    Counter counter;
    // Registered after the source was added, so only events caused by cloning are counted.
    graph.addListener (&counter);

    const auto copy = source->clone();
    // Taken off before the checks, so a fatal failure below cannot leave the graph with a pointer
    // to the local counter.
    graph.removeListener (&counter);

    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->typeName(), "PassthroughProcessor");
    EXPECT_EQ (copy->ownerGraph, &graph);
    EXPECT_NE (copy->id, source->id);
    // The source keeps its name in the same graph, so the copy gets a number appended.
    EXPECT_EQ (copy->name, "passthrough1");
    EXPECT_TRUE (copy->muted);
    // The copy has its pins already, although the test does not call initialiseNewNode on it.
    EXPECT_EQ (copy->inputs.size(), 1u);
    EXPECT_EQ (copy->outputs.size(), 1u);
    EXPECT_EQ (counter.events, 0);
}

} // namespace
