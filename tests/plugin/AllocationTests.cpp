// Counts the allocations of this test binary (CountingAllocator.h), so that the
// steady-state block processing can be shown to allocate nothing.

#include "PluginTestSupport.h"

#include "CountingAllocator.h"

#include <functional>

namespace
{

using namespace nimbrel::test;

// Each way into the heap counts: the C functions too, which the framework's HeapBlock (and so a
// long MidiMessage) uses.
TEST (AllocationCounter, SeesEveryHeapCall)
{
    const juce::uint8 longMessage[] { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7 };
    const std::pair<const char*, std::function<void()>> cases[] {
        { "new and delete", [] { delete new int (3); } },
        { "malloc and free", [] { std::free (std::malloc (16)); } },
        { "calloc and free", [] { std::free (std::calloc (4, 4)); } },
        { "realloc", [] { std::free (std::realloc (nullptr, 16)); } },
        { "HeapBlock", [] { juce::HeapBlock<char> block (64); } },
        { "long MidiMessage", [&] { juce::MidiMessage message (longMessage, static_cast<int> (sizeof (longMessage))); } },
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
    processor.processBlock (buffer, midi);

    countingAllocations = true;
    const auto before = allocationCount.load();
    for (int block = 0; block < 200; ++block)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, block % 128), block % 256);
        processor.processBlock (buffer, midi);
    }
    const auto allocations = allocationCount.load() - before;
    countingAllocations = false;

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
    processor.processBlock (buffer, midi);
    auto* hostValue = processor.getHostParameterRefs().slotValues[0];
    const juce::uint8 systemExclusive[] { 0xF0, 0x7D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7 };   // longer than a short message

    countingAllocations = true;
    const auto before = allocationCount.load();
    for (int block = 0; block < 200; ++block)
    {
        hostValue->store (static_cast<float> (block % 8) / 7.0f);
        midi.addEvent (systemExclusive, static_cast<int> (sizeof (systemExclusive)), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, block % 128), block % 256);
        processor.processBlock (buffer, midi);
    }
    const auto allocations = allocationCount.load() - before;
    countingAllocations = false;

    EXPECT_EQ (allocations, 0);
    EXPECT_LT (buffer.getSample (0, 255), 0.25f) << "the bound gain ran";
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

    countingAllocations = true;
    const auto before = allocationCount.load();
    for (int block = 0; block < 200; ++block)
    {
        midi.addEvent (systemExclusive, static_cast<int> (sizeof (systemExclusive)), 0);
        midi.addEvent (juce::MidiMessage::noteOn (3, 60, 0.5f), 1);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 1), 2);   // another channel
        if (block == 199)
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 64), 3);
        processor.processBlock (buffer, midi);
    }
    const auto allocations = allocationCount.load() - before;
    countingAllocations = false;

    EXPECT_EQ (allocations, 0);
    const auto capture = learn.takeCapture (0, 0);
    EXPECT_TRUE (capture.captured);
    EXPECT_EQ (capture.kind, plugin::MidiLearn::controller);
    EXPECT_EQ (capture.number, 21);
}

} // namespace
