// Counts the allocations of this test binary (CountingAllocator.h), so that block processing can
// be shown to allocate nothing. The blocks run on a thread of their own, as a host's audio thread,
// and are counted from its first block on: nothing may be made lazily by the first block.

#include "PluginTestSupport.h"

#include "CountingAllocator.h"

#include "engine/RealtimeThread.h"
#include "processors/reverb/ReverbProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{

using namespace nimbrel::test;

// Each way into the heap counts: the C functions too, which the framework's HeapBlock (and so a
// long MidiMessage) uses.
TEST (AllocationCounter, SeesEveryHeapCall)
{
    // Each block's memory escapes through a volatile pointer, which keeps the optimiser from
    // dropping a matched allocation and release.
    [[maybe_unused]] static const void* volatile escaped = nullptr;
    const juce::uint8 longMessage[] { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7 };
    const std::pair<const char*, std::function<void()>> cases[] {
        { "new and delete", [] { auto* value = new int (3); escaped = value; delete value; } },
        { "malloc and free", [] { void* memory = std::malloc (16); escaped = memory; std::free (memory); } },
        { "calloc and free", [] { void* memory = std::calloc (4, 4); escaped = memory; std::free (memory); } },
        { "realloc", [] { void* memory = std::realloc (nullptr, 16); escaped = memory; std::free (memory); } },
        { "HeapBlock", [] { juce::HeapBlock<char> block (64); escaped = block.get(); } },
        { "long MidiMessage", [&] { juce::MidiMessage message (longMessage, static_cast<int> (sizeof (longMessage))); escaped = message.getRawData(); } },
    };

    for (const auto& [name, touchHeap] : cases)
    {
        countingAllocations = true;
        const auto before = allocationCount.load();
        touchHeap();
        const auto counted = allocationCount.load() - before;
        countingAllocations = false;
        EXPECT_GE (counted, 2) << name << ": the allocation and its release";
    }
}

class SteadyState : public ProcessorTest
{
protected:
    // Runs `blocks` on a fresh thread and returns the allocations it made, its first block included.
    template <typename Blocks>
    static long countAllocationsOnAFreshAudioThread (Blocks&& blocks)
    {
        long counted = -1;
        std::thread audio ([&]
        {
            countingAllocations = true;
            const auto before = allocationCount.load();
            blocks();
            counted = allocationCount.load() - before;
            countingAllocations = false;
        });
        audio.join();
        return counted;
    }
};

TEST_F (SteadyState, ProcessBlockAllocatesNothing)
{
    plugin::AudioPluginAudioProcessor processor;
    buildPassThroughGraph (processor.getGraph(), true);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (waitForPlan (processor));
    processor.setMeteringMode (std::uint8_t { 2 });

    auto buffer = constantBlock (256, 0.25f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    const auto controller = juce::MidiMessage::controllerEvent (1, 7, 64);

    const auto allocations = countAllocationsOnAFreshAudioThread ([&]
    {
        for (int block = 0; block < 200; ++block)
        {
            midi.addEvent (controller, block % 256);
            processor.processBlock (buffer, midi);
        }
    });

    EXPECT_EQ (allocations, 0);
}

TEST_F (SteadyState, HostAutomationAndMidiBindingsAllocateNothing)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto modules = buildAutomatedGainGraph (processor.getGraph());
    modules.automation->setMidiBinding (1, 0, 20, lw::ChangeOrigin::userEdit);
    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (waitForPlan (processor));
    ASSERT_TRUE (waitForCompilerIdle (processor, 256));
    ASSERT_TRUE (processor.getCompiledObjects().midiRuntime.getCurrent()->usesMidi);

    auto buffer = constantBlock (256, 0.25f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    auto* hostValue = processor.getHostParameterRefs().slotValues[0];
    const juce::uint8 systemExclusive[] { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7 };   // longer than a short message
    std::vector<juce::MidiMessage> controllers;
    for (int value = 0; value < 128; ++value)
        controllers.push_back (juce::MidiMessage::controllerEvent (1, 20, value));

    const auto allocations = countAllocationsOnAFreshAudioThread ([&]
    {
        for (int block = 0; block < 200; ++block)
        {
            hostValue->store (static_cast<float> (block % 8) / 7.0f);
            midi.addEvent (systemExclusive, static_cast<int> (sizeof (systemExclusive)), 0);
            midi.addEvent (controllers[static_cast<std::size_t> (block % 128)], block % 256);
            processor.processBlock (buffer, midi);
        }
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_LT (buffer.getSample (0, 255), 0.25f) << "the bound gain ran";
}

// Counts the graph events its listener hears, and those heard on the counting (audio) thread.
struct EventCounter : lw::Graph::Listener
{
    explicit EventCounter (lw::Graph& graphToWatch) : graph (graphToWatch) { graph.addListener (this); }
    ~EventCounter() override { graph.removeListener (this); }

    void onGraphChanged (const lw::GraphEvent& event) override
    {
        if (countingAllocations)
            ++onAudioThread;
        if (event.kind == lw::GraphEventKind::bindingsChanged)
            ++bindingsChanged;
    }

    lw::Graph& graph;
    std::atomic<int> onAudioThread { 0 }, bindingsChanged { 0 };
};

// A control cable into an Automation module's range moves it every control tick. On the audio
// thread that must stay a change of values: no graph lock, no listener, no allocation, no compile
// request; the message thread hears of it once, whatever the number of ticks.
TEST_F (SteadyState, AControlCableIntoAnAutomationRangeChangesOnlyValuesOnTheAudioThread)
{
    plugin::AudioPluginAudioProcessor processor;
    auto& graph = processor.getGraph();
    const auto modules = buildAutomatedGainGraph (graph);
    const auto in = addRegistered (graph, "AudioIn1NodeProcessor");
    const auto toControl = addRegistered (graph, "AudioToControlProcessor");
    connect (graph, *in, *toControl);
    lw::Uuid controlOutput;
    for (const auto& [id, pin] : toControl->outputs)
        if (pin.kind == lw::PinKind::parameter)
            controlOutput = id;
    ASSERT_TRUE (graph.connect (controlOutput, modules.automation->findParameter ("min")->pinId).has_value());

    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (waitForPlan (processor));
    ASSERT_TRUE (waitForCompilerIdle (processor, 256));
    processor.deliverDeferredGraphEvents();

    // A ramp that moves "min" at every tick.
    auto ramp = constantBlock (256, 0.0f);
    for (int c = 0; c < ramp.getNumChannels(); ++c)
        for (int t = 0; t < ramp.getNumSamples(); ++t)
            ramp.setSample (c, t, -30.0f + 0.1f * static_cast<float> (t));
    auto buffer = constantBlock (256, 0.0f);
    juce::MidiBuffer midi;
    const auto compileRequestsBefore = processor.getGraphCompiler().editGeneration();
    const EventCounter events (graph);

    const auto allocations = countAllocationsOnAFreshAudioThread ([&]
    {
        for (int block = 0; block < 50; ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom (c, 0, ramp, c, 0, ramp.getNumSamples());
            processor.processBlock (buffer, midi);
        }
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (events.onAudioThread.load(), 0);
    EXPECT_EQ (processor.getGraphCompiler().editGeneration(), compileRequestsBefore) << "no compile requested there";
    EXPECT_LT (modules.automation->getMinimum(), -5.0f) << "the range followed the cable";

    processor.deliverDeferredGraphEvents();
    EXPECT_EQ (events.bindingsChanged.load(), 1) << "one event for all the ticks";
    EXPECT_GT (processor.getGraphCompiler().editGeneration(), compileRequestsBefore);
}

// A reverb whose room size an audio-to-control converter drives from a sine: every control tick
// changes a setting on the audio thread, for ten seconds of 1024-sample blocks. The module keeps
// at most one update waiting, so the audio thread's command ring never fills: commands queued
// there for another module between the blocks all get through and run, and the audio thread
// allocates nothing.
TEST_F (SteadyState, AReverbDrivenAtControlRateLeavesTheCommandRingToOthers)
{
    plugin::AudioPluginAudioProcessor processor;
    auto& graph = processor.getGraph();
    removeAllModules (graph);
    const auto in = addRegistered (graph, "AudioIn1NodeProcessor");
    const auto out = addRegistered (graph, "AudioOut1NodeProcessor");
    const auto otherOut = addRegistered (graph, "AudioOut2NodeProcessor");
    const auto toControl = addRegistered (graph, "AudioToControlProcessor");
    const auto reverb = std::dynamic_pointer_cast<Quorvane::Nimbrel::Processors::ReverbProcessor> (addRegistered (graph, "ReverbProcessor"));
    const auto other = addRegistered (graph, "DiffusorProcessor");
    ASSERT_NE (reverb, nullptr);
    connect (graph, *in, *reverb);
    connect (graph, *reverb, *out);
    connect (graph, *in, *other);
    connect (graph, *other, *otherOut);
    connect (graph, *in, *toControl);
    lw::Uuid controlOutput;
    for (const auto& [id, pin] : toControl->outputs)
        if (pin.kind == lw::PinKind::parameter)
            controlOutput = id;
    ASSERT_TRUE (graph.connect (controlOutput, reverb->findParameter ("roomsize")->pinId).has_value());

    constexpr int blockSize = 1024;
    processor.prepareToPlay (48000.0, blockSize);
    ASSERT_TRUE (waitForPlan (processor, 0, blockSize));
    ASSERT_TRUE (waitForCompilerIdle (processor, blockSize));
    processor.deliverDeferredGraphEvents();
    graph.releaseSpentAudioThreadCommands();

    auto buffer = constantBlock (blockSize, 0.0f);
    juce::MidiBuffer midi;
    std::atomic<int> otherCommandsRan { 0 };
    int otherCommandsQueued = 0, refused = 0;
    std::size_t mostWaiting = 0;
    float shortestLineMs = 1.0e9f, longestLineMs = 0.0f;
    const int blocks = 10 * 48000 / blockSize;

    const auto allocations = countAllocationsOnAFreshAudioThread ([&]
    {
        for (int block = 0; block < blocks; ++block)
        {
            for (int t = 0; t < blockSize; ++t)
            {
                const auto phase = static_cast<float> (block * blockSize + t) / 48000.0f;
                buffer.setSample (0, t, 0.5f + 0.5f * std::sin (2.0f * 3.1415927f * 0.7f * phase));
                buffer.setSample (1, t, 0.0f);
            }
            processor.processBlock (buffer, midi);

            // The message thread's share, between blocks.
            countingAllocations = false;
            mostWaiting = std::max (mostWaiting, graph.queuedAudioThreadCommandCount());
            shortestLineMs = std::min (shortestLineMs, reverb->network().delayMs (0));
            longestLineMs = std::max (longestLineMs, reverb->network().delayMs (0));
            graph.releaseSpentAudioThreadCommands();

            // Other modules' commands, queued from the audio thread as control deliveries queue
            // them: they share the audio thread's ring with the reverb's updates.
            const lw::ScopedRealtimeThread realtime;
            for (int c = 0; c < 4; ++c)
            {
                if (graph.submitAudioThreadCommand (other->id, [&otherCommandsRan] (lw::NodeProcessor&) { ++otherCommandsRan; }))
                    ++otherCommandsQueued;
                else
                    ++refused;
            }
            countingAllocations = true;
        }
    });

    processor.processBlock (buffer, midi);   // runs the last commands
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (refused, 0);
    EXPECT_EQ (otherCommandsRan.load(), otherCommandsQueued);
    EXPECT_LE (mostWaiting, 1u) << "at most the reverb's one update waits after a block";
    EXPECT_LT (shortestLineMs, 10.0f) << "the room size followed the control";
    EXPECT_GT (longestLineMs, 18.0f);
}

// Learning listens to every block's MIDI on the audio thread; long messages must not be copied
// to the heap there.
TEST_F (SteadyState, MidiLearnWhileArmedAllocatesNothing)
{
    plugin::AudioPluginAudioProcessor processor;
    buildPassThroughGraph (processor.getGraph());
    processor.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (waitForPlan (processor));

    auto buffer = constantBlock (256, 0.25f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    const juce::uint8 systemExclusive[] { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7 };
    auto& learn = processor.getMidiLearn();
    learn.arm (3);

    const auto allocations = countAllocationsOnAFreshAudioThread ([&]
    {
        for (int block = 0; block < 200; ++block)
        {
            midi.addEvent (systemExclusive, static_cast<int> (sizeof (systemExclusive)), 0);
            midi.addEvent (juce::MidiMessage::noteOn (3, 60, 0.5f), 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 1), 2);   // another channel
            if (block == 199)
                midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 64), 3);
            processor.processBlock (buffer, midi);
        }
    });

    EXPECT_EQ (allocations, 0);
    const auto capture = learn.takeCapture (0, 0);
    EXPECT_TRUE (capture.captured);
    EXPECT_EQ (capture.kind, plugin::MidiLearn::controller);
    EXPECT_EQ (capture.number, 21);
}

} // namespace
