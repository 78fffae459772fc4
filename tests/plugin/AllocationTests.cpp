// Counts the allocations of this test binary (CountingAllocator.h), so that the
// steady-state block processing can be shown to allocate nothing.

#include "PluginTestSupport.h"

#include "CountingAllocator.h"

namespace
{

using namespace nimbrel::test;

TEST (AllocationCounter, SeesAnAllocation)
{
    countingAllocations = true;
    const auto before = allocationCount.load();
    auto* value = new int (3);
    countingAllocations = false;
    delete value;
    EXPECT_EQ (allocationCount.load() - before, 1);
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

} // namespace
