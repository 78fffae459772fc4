/*
 * Exercises the audio input and output modules through their shared AudioIoNodeProcessor
 * interface: declaration, channel changes, saved state, host channel count, per-sample exchange
 * and cloning. Most tests build a module with the registry helpers, change its channel by writing
 * the parameter and then dispatching the change, and compare the module's state with the callbacks
 * and graph events that followed. The exchange tests also need a prepared pin layout before
 * samples can move. Channels are numbered from 1 in the parameter and in names, but from 0 in
 * getChannelIndex().
 */
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/ProcessorRegistry.h"

#include "engine/NodeNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;
using namespace Quorvane::Loomwork;

// Table-driven tests loop over both names so that the two modules face the same cases; where the
// modules differ, the test compares the name to choose the expected prefix.
constexpr std::string_view audioModuleTypes[] { "AudioInNodeProcessor", "AudioOutNodeProcessor" };

// Listeners are registered by address, so a test has to remove its recorder from the graph before
// the recorder goes out of scope.
class EventRecorder : public Graph::Listener
{
public:
    void onGraphChanged (const GraphEvent& event) override { events.push_back (event.kind); }

    [[nodiscard]] int count (GraphEventKind kind) const
    {
        // std::count returns a signed difference type; the cast lets the result be compared with
        // plain int expectations.
        return static_cast<int> (std::count (events.begin(), events.end(), kind));
    }

    std::vector<GraphEventKind> events;
};

// A module made the way every caller makes one: registry factory, then initialiseNewNode, then
// added to the graph.
std::shared_ptr<AudioIoNodeProcessor> addAudioModule (Graph& graph, std::string_view typeName)
{
    // The result is null both when the factory yields nothing and when the node is not an
    // AudioIoNodeProcessor.
    auto module = std::dynamic_pointer_cast<AudioIoNodeProcessor> (createProcessor (typeName, &graph));
    if (module == nullptr)
        return nullptr;

    // Initialising comes before addNode, so the module enters the graph with its pin and channel
    // parameter already declared.
    initialiseNewNode (*module);
    graph.addNode (module);
    return module;
}

Parameter& channelOf (AudioIoNodeProcessor& module)
{
    auto* parameter = module.findParameter ("channel");
    // Throwing lets callers use a plain reference without null checks, and GoogleTest reports the
    // escaped exception as a failure of the running test.
    if (parameter == nullptr)
        throw std::logic_error ("audio module without a channel parameter");
    return *parameter;
}

void setChannel (AudioIoNodeProcessor& module, std::int32_t channel, std::int32_t origin = ChangeOrigin::userEdit)
{
    auto& parameter = channelOf (module);
    parameter.setIntValue (channel);
    // The dispatch runs even when the value is unchanged, which the origin tests rely on. It
    // passes the address of the module's own parameter, because the module ignores a change
    // reported for another Parameter object.
    module.dispatchParameterChange (&parameter, origin);
}

std::vector<Uuid> pinIds (const std::unordered_map<Uuid, Graph::Pin>& pins)
{
    std::vector<Uuid> ids;
    // The map has no defined order, which does no harm here because these modules have at most one
    // pin per direction.
    for (const auto& [id, pin] : pins)
        ids.push_back (id);
    return ids;
}

// Gives a module the one-pin audio layout a plan build would give it.
void prepareLayout (NodeProcessor& module)
{
    // After this, index 0 in accumulateAudioInput() and readAudioOutput() refers to the module's
    // single pin; without it the module exchanges only zeros.
    module.prepare (pinIds (module.inputs), pinIds (module.outputs));
}

//==============================================================================
TEST (AudioIoNodeProcessor, DeclaresOneUnnamedAudioPinAndAChannelWithoutPin)
{
    Graph graph;
    const auto input = addAudioModule (graph, "AudioInNodeProcessor");
    const auto output = addAudioModule (graph, "AudioOutNodeProcessor");
    // Fatal on purpose: the lines below dereference both modules, just as the size checks guard
    // the begin() calls that follow them.
    ASSERT_TRUE (input && output);

    ASSERT_EQ (input->outputs.size(), 1u);
    EXPECT_TRUE (input->inputs.empty());
    ASSERT_EQ (output->inputs.size(), 1u);
    EXPECT_TRUE (output->outputs.empty());

    for (const auto* pin : { &input->outputs.begin()->second, &output->inputs.begin()->second })
    {
        EXPECT_EQ (pin->kind, PinKind::audio);
        EXPECT_TRUE (pin->name.empty());
        // The pin has to be known to the graph as well as to its module, which holds only after
        // addNode.
        EXPECT_TRUE (graph.pins.contains (pin->id));
    }

    for (auto* module : { input.get(), output.get() })
    {
        SCOPED_TRACE (module->typeName());
        ASSERT_EQ (module->parameters.size(), 1u);
        const auto& channel = channelOf (*module);
        EXPECT_EQ (channel.type, ParameterType::integerValue);
        EXPECT_EQ (channel.displayName, "channel");
        EXPECT_EQ (channel.intMinimum, 1);
        EXPECT_EQ (channel.intMaximum, 32);
        EXPECT_EQ (channel.intValue, 1);
        EXPECT_FALSE (channel.hasPin);
        EXPECT_TRUE (channel.pinId.is_nil());

        EXPECT_FALSE (module->isDeletable());
        EXPECT_FALSE (module->defaultEditorExpanded());
        EXPECT_EQ (module->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 160, 75 }));
        EXPECT_EQ (module->nodeFlags(), 0u);
        // Two host channels is the starting count; the host count test depends on it when it
        // expects setting 2 to change nothing.
        EXPECT_EQ (module->getHostChannelCount(), 2);
    }
}

TEST (AudioIoNodeProcessor, ChannelIsClampedToTheThirtyTwoHostChannels)
{
    struct Case
    {
        std::int32_t requested;
        std::int32_t channel;
    };

    for (const auto typeName : audioModuleTypes)
    {
        // Values outside 1 to 32 land on the nearer end. For example, 40 is stored as 32, giving
        // index 31 and the name "AIn32", while -7 is stored as 1, giving index 0 and "AIn1".
        for (const auto [requested, channel] : { Case { 40, 32 }, Case { 32, 32 }, Case { 17, 17 },
                                                 Case { 1, 1 }, Case { 0, 1 }, Case { -7, 1 } })
        {
            SCOPED_TRACE (std::string (typeName) + " requested " + std::to_string (requested));
            Graph graph;
            const auto module = addAudioModule (graph, typeName);
            // A new module is already on channel 1, so without this step the requests for 1, 0 and
            // -7 would pass even if the change were ignored.
            setChannel (*module, 5);   // start away from both ends

            setChannel (*module, requested);

            EXPECT_EQ (channelOf (*module).intValue, channel);
            EXPECT_EQ (module->getChannelIndex(), channel - 1);
            const std::string prefix = typeName == "AudioInNodeProcessor" ? "AIn" : "AOut";
            EXPECT_EQ (module->displayName(), prefix + std::to_string (channel));
        }
    }
}

// Which callbacks and graph events a channel change causes depends on where it came from.
TEST (AudioIoNodeProcessor, ChannelChangeNotifiesByOrigin)
{
    struct Case
    {
        std::int32_t origin;
        std::int32_t newChannel;   // the module starts on channel 4
        int callbacks;             // calls of each callback
        int pinsChangedEvents;
    };

    // A user edit notifies the callbacks and raises pinsChanged even when the channel stays 4. A
    // control source is the one origin here whose repeated value is dropped; when it moves to 6
    // the callbacks run but the graph stays quiet. Saved values and host automation also reach the
    // callbacks without a graph event.
    const Case cases[] {
        { ChangeOrigin::controlSource, 4, 0, 0 },
        { ChangeOrigin::controlSource, 6, 1, 0 },
        { ChangeOrigin::userEdit, 4, 1, 1 },
        { ChangeOrigin::userEdit, 6, 1, 1 },
        { ChangeOrigin::savedValues, 4, 1, 0 },
        { ChangeOrigin::hostAutomation, 6, 1, 0 },
    };

    for (const auto typeName : audioModuleTypes)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (typeName) + " origin " + std::to_string (c.origin) + " channel "
                          + std::to_string (c.newChannel));
            Graph graph;
            const auto module = addAudioModule (graph, typeName);
            // This edit is itself a userEdit, so it has to come before the callbacks and the
            // recorder are attached, or it would be counted with the change under test.
            setChannel (*module, 4);

            std::vector<std::string> calls;
            // Both callbacks append to one list, so the comparison also checks their order: layout
            // first, then status.
            module->channelLayoutChanged = [&calls] { calls.push_back ("layout"); };
            module->statusChangedCallback = [&calls] { calls.push_back ("status"); };
            EventRecorder recorder;
            graph.addListener (&recorder);

            setChannel (*module, c.newChannel, c.origin);

            std::vector<std::string> expectedCalls;
            for (int i = 0; i < c.callbacks; ++i)
                expectedCalls.insert (expectedCalls.end(), { "layout", "status" });

            EXPECT_EQ (calls, expectedCalls);
            EXPECT_EQ (recorder.count (GraphEventKind::pinsChanged), c.pinsChangedEvents);
            EXPECT_EQ (module->getChannelIndex(), c.newChannel - 1);
            graph.removeListener (&recorder);
        }
    }
}

TEST (AudioIoNodeProcessor, ChannelChangeWithoutGraphNotifiesOnlyCallbacks)
{
    // Built directly because the registry helper needs a graph to add to. With a null owner, a
    // user edit has nowhere to send pinsChanged, yet the channel and the layout callback must
    // still follow.
    const auto module = std::make_shared<AudioOutNodeProcessor> (nullptr);
    initialiseNewNode (*module);
    int callbacks = 0;
    module->channelLayoutChanged = [&callbacks] { ++callbacks; };

    setChannel (*module, 3);

    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (module->getChannelIndex(), 2);
}

TEST (AudioIoNodeProcessor, OtherParametersAreIgnored)
{
    Graph graph;
    const auto module = addAudioModule (graph, "AudioInNodeProcessor");
    int callbacks = 0;
    module->channelLayoutChanged = [&callbacks] { ++callbacks; };

    // The module recognises its parameter by address, so a copy with the same name and values does
    // not count.
    Parameter stranger = channelOf (*module);   // same values, but not the module's parameter
    stranger.setIntValue (9);
    module->onParameterChanged (&stranger, ChangeOrigin::userEdit);
    // A null parameter is accepted and ignored like any foreign one.
    module->onParameterChanged (nullptr, ChangeOrigin::userEdit);

    EXPECT_EQ (callbacks, 0);
    EXPECT_EQ (module->getChannelIndex(), 0);
}

//==============================================================================
TEST (AudioIoNodeProcessor, LoadCustomStateReadsAClampedChannel)
{
    struct Case
    {
        juce::var saved;
        std::int32_t channel;
    };

    // Clamping has to happen before narrowing to 32 bits: 2 to the power of 40 has all its low 32
    // bits zero, so narrowing first would end at channel 1 instead of 32. Fractions are truncated,
    // so 2.7 gives 2. Numeric text is parsed, while NaN and other text give channel 1 and do not
    // keep the previous channel.
    const Case cases[] {
        { 0, 1 },
        { 5, 5 },
        { 99, 32 },
        { -3, 1 },
        { 2.7, 2 },
        { juce::int64 { 1 } << 40, 32 },
        { 1.0e300, 32 },
        { std::numeric_limits<double>::quiet_NaN(), 1 },
        { "7", 7 },
        { "many", 1 },
    };

    for (const auto typeName : audioModuleTypes)
    {
        for (const auto& c : cases)
        {
            // JUCE's own text for a double converts it to int first, which a NaN must not reach.
            SCOPED_TRACE (std::string (typeName) + " saved "
                          + (c.saved.isDouble() ? std::to_string (static_cast<double> (c.saved))
                                                : c.saved.toString().toStdString()));
            Graph graph;
            const auto module = addAudioModule (graph, typeName);
            // Channel 3 is not an expected result of any case, so a load that did nothing would be
            // caught.
            setChannel (*module, 3);

            juce::ValueTree state ("custom");
            // The null argument is the undo manager: the property is set without undo history.
            state.setProperty ("channel", c.saved, nullptr);
            module->loadCustomState (state);

            EXPECT_EQ (channelOf (*module).intValue, c.channel);
            EXPECT_EQ (module->getChannelIndex(), c.channel - 1);
        }
    }
}

TEST (AudioIoNodeProcessor, LoadCustomStateRestoresWithoutAskingForARecompile)
{
    Graph graph;
    const auto module = addAudioModule (graph, "AudioOutNodeProcessor");
    int callbacks = 0;
    module->channelLayoutChanged = [&callbacks] { ++callbacks; };
    EventRecorder recorder;
    graph.addListener (&recorder);

    juce::ValueTree state ("custom");
    module->loadCustomState (state);   // no "channel": nothing happens
    EXPECT_EQ (module->getChannelIndex(), 0);
    EXPECT_EQ (callbacks, 0);

    // Channel 1 is what the module already has, so this load differs from the previous one only in
    // that the property exists.
    state.setProperty ("channel", 1, nullptr);
    module->loadCustomState (state);   // unchanged: nothing to dispatch
    EXPECT_EQ (callbacks, 0);

    state.setProperty ("channel", 8, nullptr);
    module->loadCustomState (state);
    EXPECT_EQ (module->getChannelIndex(), 7);
    EXPECT_EQ (callbacks, 1);
    // Checks for events of every kind, over all three loads, not only for pinsChanged.
    EXPECT_TRUE (recorder.events.empty());

    graph.removeListener (&recorder);
}

TEST (AudioIoNodeProcessor, LoadCustomStateBeforeDeclarationSetsTheStartingChannel)
{
    Graph graph;
    // Calls the factory directly because addAudioModule would initialise the module before the
    // state could be loaded.
    const auto module = std::dynamic_pointer_cast<AudioIoNodeProcessor> (createProcessor ("AudioInNodeProcessor", &graph));
    ASSERT_NE (module, nullptr);

    juce::ValueTree state ("custom");
    state.setProperty ("channel", 7, nullptr);
    module->loadCustomState (state);
    // The channel loaded earlier must survive initialisation and serve as the starting value, so
    // that the node's name is also built from 7 and not from the default 1.
    initialiseNewNode (*module);

    EXPECT_EQ (module->getChannelIndex(), 6);
    EXPECT_EQ (module->name, "AIn7");
    EXPECT_EQ (channelOf (*module).intValue, 7);
}

//==============================================================================
TEST (AudioIoNodeProcessor, HostChannelCountNeverGoesNegativeAndNotifiesOnChange)
{
    Graph graph;
    const auto module = addAudioModule (graph, "AudioInNodeProcessor");
    std::vector<std::string> calls;
    module->channelLayoutChanged = [&calls] { calls.push_back ("layout"); };
    module->statusChangedCallback = [&calls] { calls.push_back ("status"); };

    EXPECT_FALSE (module->setHostChannelCount (2));
    EXPECT_TRUE (calls.empty());

    // Negative counts are stored as 0. Going from 2 to -4 is therefore a change, but the following
    // -1 maps to the same 0, returns false and notifies nobody.
    EXPECT_TRUE (module->setHostChannelCount (-4));
    EXPECT_EQ (module->getHostChannelCount(), 0);
    EXPECT_EQ (calls, (std::vector<std::string> { "layout", "status" }));

    EXPECT_FALSE (module->setHostChannelCount (-1));
    EXPECT_TRUE (module->setHostChannelCount (8));
    EXPECT_EQ (module->getHostChannelCount(), 8);
    // Two real changes, to 0 and to 8, with two callbacks per change.
    EXPECT_EQ (calls.size(), 4u);
}

//==============================================================================
// Plays the plug-in processor's part around one plan step: host input samples go into the
// bound input modules, the plan moves them along cables, and the bound output modules' samples
// are summed into cleared host output channels.
class HostExchange : public ::testing::Test
{
protected:
    // The pointers are not owned; the shared pointers in the test body keep the modules alive
    // during a step.
    struct Cable
    {
        AudioIoNodeProcessor* from;
        AudioIoNodeProcessor* to;
    };

    std::shared_ptr<AudioIoNodeProcessor> add (std::string_view typeName, std::int32_t channel)
    {
        auto module = addAudioModule (graph, typeName);
        setChannel (*module, channel);
        prepareLayout (*module);
        return module;
    }

    // The phases must stay in this order: input modules publish their samples, output modules
    // start a new sum, cables add to it, and only then do output modules hand their sums to the
    // host.
    std::vector<float> step (const std::vector<float>& hostInputs, const std::vector<AudioIoNodeProcessor*>& inputModules,
                             const std::vector<Cable>& cables, const std::vector<AudioIoNodeProcessor*>& outputModules,
                             std::size_t hostOutputCount)
    {
        for (auto* input : inputModules)
        {
            const auto channel = static_cast<std::size_t> (input->getChannelIndex());
            // A module set to a channel the host does not provide receives silence. The index
            // cannot be negative because the channel is at least 1, so the cast to size_t is
            // exact.
            input->hostSample = channel < hostInputs.size() ? hostInputs[channel] : 0.0f;
            input->processSample();
        }

        // All output modules start their cycle before the first cable is handled, so that cables
        // sharing a destination add up and nothing remains from the previous step.
        for (auto* output : outputModules)
            output->beginAudioInputCycle();

        for (const auto& cable : cables)
            cable.to->accumulateAudioInput (0, cable.from->readAudioOutput (0));

        std::vector<float> hostOutputs (hostOutputCount, 0.0f);

        for (auto* output : outputModules)
        {
            output->processSample();
            const auto channel = static_cast<std::size_t> (output->getChannelIndex());
            // Samples for a channel beyond the host's outputs are dropped; modules on the same
            // channel are summed.
            if (channel < hostOutputs.size())
                hostOutputs[channel] += output->hostSample;
        }

        return hostOutputs;
    }

    Graph graph;
};

TEST_F (HostExchange, InputModuleCarriesItsHostChannelToTheOutputModule)
{
    const auto input = add ("AudioInNodeProcessor", 2);
    const auto output = add ("AudioOutNodeProcessor", 1);

    // Channel 2 is index 1, so -0.6 is picked up there and arrives at index 0, the output module's
    // channel 1.
    const auto first = step ({ 0.1f, -0.6f }, { input.get() }, { { input.get(), output.get() } }, { output.get() }, 2);
    EXPECT_EQ (first, (std::vector<float> { -0.6f, 0.0f }));

    // A leftover from the first step would show here as -0.6 + 0.25 = -0.35.
    const auto second = step ({ 0.1f, 0.25f }, { input.get() }, { { input.get(), output.get() } }, { output.get() }, 2);
    EXPECT_EQ (second, (std::vector<float> { 0.25f, 0.0f }));
}

TEST_F (HostExchange, TwoOutputModulesOnOneChannelSum)
{
    const auto left = add ("AudioInNodeProcessor", 1);
    const auto right = add ("AudioInNodeProcessor", 2);
    const auto outputA = add ("AudioOutNodeProcessor", 1);
    const auto outputB = add ("AudioOutNodeProcessor", 1);

    const auto result = step ({ 0.25f, 0.5f }, { left.get(), right.get() },
                              { { left.get(), outputA.get() }, { right.get(), outputB.get() } },
                              { outputA.get(), outputB.get() }, 2);

    EXPECT_FLOAT_EQ (result[0], 0.75f);
    EXPECT_EQ (result[1], 0.0f);   // no module on the second channel: silent
}

TEST_F (HostExchange, ModulesWithoutAPlanLayoutExchangeNothing)
{
    const auto input = addAudioModule (graph, "AudioInNodeProcessor");
    const auto output = addAudioModule (graph, "AudioOutNodeProcessor");

    input->hostSample = 0.9f;
    input->processSample();
    EXPECT_EQ (input->readAudioOutput (0), 0.0f);

    // An output module overwrites hostSample with what its input gathered, so without a layout the
    // stale 0.9 must become 0.
    output->hostSample = 0.9f;
    output->processSample();
    EXPECT_EQ (output->hostSample, 0.0f);
}

TEST_F (HostExchange, ClearBuffersSilencesTheExchangedSample)
{
    for (const auto typeName : audioModuleTypes)
    {
        const auto module = add (typeName, 1);
        module->hostSample = 0.4f;
        // For the input module this copies hostSample to the output pin, so clearBuffers() has two
        // places to silence.
        module->processSample();

        module->clearBuffers();

        EXPECT_EQ (module->hostSample, 0.0f);
        // AudioOutNodeProcessor has no output pin, and reading index 0 there must also give 0.
        EXPECT_EQ (module->readAudioOutput (0), 0.0f);
    }
}

//==============================================================================
TEST (AudioIoNodeProcessor, CloneKeepsChannelAndHostCountButNotMutedFlag)
{
    for (const auto typeName : audioModuleTypes)
    {
        SCOPED_TRACE (std::string (typeName));
        const std::string prefix = typeName == "AudioInNodeProcessor" ? "AIn" : "AOut";
        Graph graph;
        const auto source = addAudioModule (graph, typeName);
        // Channel 5 and the host count 6 below both differ from the defaults 1 and 2, so a clone
        // that was merely freshly initialised would fail.
        setChannel (*source, 5);
        source->setHostChannelCount (6);
        source->muted = true;
        // An empty but set callback makes the later check meaningful: the clone must not inherit
        // the listener of its source.
        source->channelLayoutChanged = [] {};

        EventRecorder recorder;
        // The recorder listens only while clone() runs, which must not announce anything: the copy
        // knows its graph but stays unattached until addNode.
        graph.addListener (&recorder);
        const auto copy = std::dynamic_pointer_cast<AudioIoNodeProcessor> (source->clone());
        graph.removeListener (&recorder);

        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy->typeName(), std::string (typeName));
        EXPECT_EQ (copy->ownerGraph, &graph);
        EXPECT_FALSE (copy->attached);
        EXPECT_FALSE (copy->id.is_nil());
        EXPECT_NE (copy->id, source->id);
        EXPECT_EQ (copy->name, prefix + "5");
        EXPECT_EQ (copy->getChannelIndex(), 4);
        EXPECT_EQ (channelOf (*copy).intValue, 5);
        EXPECT_EQ (copy->getHostChannelCount(), 6);
        EXPECT_FALSE (copy->muted);
        EXPECT_FALSE (copy->channelLayoutChanged);
        EXPECT_EQ (copy->inputs.size(), source->inputs.size());
        EXPECT_EQ (copy->outputs.size(), source->outputs.size());
        EXPECT_TRUE (recorder.events.empty());

        // A second clone on the same channel gets a name of its own.
        graph.addNode (copy);
        // The digit is appended to the taken name, so "AIn5" becomes "AIn51"; it does not mean
        // channel 51.
        EXPECT_EQ (source->clone()->name, prefix + "51");
    }
}

} // namespace
