#include "PluginTestSupport.h"

#include "processors/utility/Decibels.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace
{

using namespace nimbrel::test;
namespace processors = Quorvane::Nimbrel::Processors;

// Records what reaches one host parameter: 'b' gesture begin, 'v' value, 'e' gesture end.
class ParameterRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int, float newValue) override
    {
        calls += 'v';
        lastValue = newValue;
    }

    void parameterGestureChanged (int, bool starting) override { calls += starting ? 'b' : 'e'; }

    std::string calls;
    float lastValue = -1.0f;
};

// The processor with a gain driven by the Automation module on "auto_001", compiled and running.
class HostBindings : public ProcessorTest
{
protected:
    static constexpr float input = 0.5f;
    static constexpr int blockSize = 64;

    void SetUp() override
    {
        slotParameter = processor->getHostAutomationState().getParameter ("auto_001");
        ASSERT_NE (slotParameter, nullptr);
        slotParameter->addListener (&recorder);

        modules = buildAutomatedGainGraph (processor->getGraph());
        processor->prepareToPlay (48000.0, blockSize);
        ASSERT_TRUE (waitForPlan (*processor));
        ASSERT_TRUE (waitForCompilerIdle (*processor));
    }

    void TearDown() override { slotParameter->removeListener (&recorder); }

    // Runs one block of constant input; returns its channel-0 output.
    juce::AudioBuffer<float> runBlock (juce::MidiBuffer midi = {})
    {
        auto buffer = constantBlock (blockSize, input);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Runs up to `blocks` blocks until the last output sample is `expected`; returns that sample.
    float outputWithin (int blocks, float expected)
    {
        float last = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            last = runBlock().getSample (0, blockSize - 1);
            if (std::abs (last - expected) < 1.0e-5f)
                break;
        }
        return last;
    }

    // Applies the host gestures the bound sources queued, as the processor's timer does.
    void pumpUntilGestureEnds()
    {
        for (int attempt = 0; attempt < 2000 && recorder.calls.find ('e') == std::string::npos; ++attempt)
            pumpMessages (10);
    }

    static float gainOf (float gainDb) { return input * processors::decibelsToGain (gainDb); }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    juce::RangedAudioParameter* slotParameter = nullptr;
    ParameterRecorder recorder;
    AutomatedGain modules;
};

TEST_F (HostBindings, AssigningASlotSendsTheModuleValueToTheHostAsOneGesture)
{
    EXPECT_EQ (recorder.calls, "") << "the host parameter is touched only on the message thread";
    pumpUntilGestureEnds();

    ASSERT_GE (recorder.calls.size(), 3u);
    EXPECT_EQ (recorder.calls.front(), 'b');
    EXPECT_EQ (recorder.calls.back(), 'e');
    EXPECT_EQ (recorder.calls.find_first_not_of ('v', 1), recorder.calls.size() - 1) << recorder.calls << ": values inside the gesture";
    EXPECT_FLOAT_EQ (recorder.lastValue, 0.75f) << "-10 dB is three quarters of -40..0 dB";
    EXPECT_FLOAT_EQ (slotParameter->getValue(), 0.75f);
}

TEST_F (HostBindings, MovingTheHostSlotChangesTheGainWithinAFewBlocks)
{
    pumpUntilGestureEnds();

    for (const auto& [normalised, gainDb] : { std::pair { 0.5f, -20.0f }, std::pair { 1.0f, 0.0f }, std::pair { 0.0f, -40.0f } })
    {
        SCOPED_TRACE (normalised);
        slotParameter->setValueNotifyingHost (normalised);
        EXPECT_NEAR (outputWithin (4, gainOf (gainDb)), gainOf (gainDb), 1.0e-5f);
        EXPECT_NEAR (modules.automation->findParameter ("value")->value, gainDb, 1.0e-4f) << "the module's own value follows";
    }
}

TEST_F (HostBindings, AControllerBoundToTheModuleMovesTheGainFromItsSamplePosition)
{
    pumpUntilGestureEnds();
    modules.automation->setMidiBinding (static_cast<std::int32_t> (processors::MidiBindingType::controller), 0, 20,
                                        Quorvane::Loomwork::ChangeOrigin::userEdit);
    ASSERT_TRUE (waitForCompilerIdle (*processor));
    ASSERT_TRUE (processor->getCompiledObjects().midiRuntime.getCurrent()->usesMidi);

    for (const auto& [controllerValue, gainDb] : { std::pair { 127, 0.0f }, std::pair { 0, -40.0f } })
    {
        SCOPED_TRACE (controllerValue);
        const auto before = runBlock().getSample (0, blockSize - 1);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 20, controllerValue), 32);
        const auto out = runBlock (midi);

        EXPECT_EQ (out.getSample (0, 16), before) << "samples before the message keep the old gain";
        EXPECT_NEAR (out.getSample (0, blockSize - 1), gainOf (gainDb), 1.0e-5f);
        EXPECT_FLOAT_EQ (processor->getHostParameterRefs().slotValues[0]->load(), controllerValue / 127.0f)
            << "the host slot shows what MIDI did";
        EXPECT_NEAR (outputWithin (4, gainOf (gainDb)), gainOf (gainDb), 1.0e-5f) << "the automation tick agrees";
    }
}

TEST_F (HostBindings, AHighResolutionControllerFollowsBothHalvesOfItsPair)
{
    modules.automation->setMidiBinding (static_cast<std::int32_t> (processors::MidiBindingType::highResolutionController), 1, 7,
                                        Quorvane::Loomwork::ChangeOrigin::userEdit);
    ASSERT_TRUE (waitForCompilerIdle (*processor));
    const auto* value = modules.automation->findParameter ("value");

    for (const auto& [controller, controllerValue, pairValue] : { std::tuple { 7, 100, 12800 }, std::tuple { 39, 5, 12805 } })
    {
        SCOPED_TRACE (controller);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, controllerValue), 3);
        runBlock (midi);
        EXPECT_NEAR (value->value, -40.0f + 40.0f * static_cast<float> (pairValue) / 16383.0f, 1.0e-4f);
    }
}

TEST_F (HostBindings, UnassigningTheSlotStopsTheHostFromDrivingTheGain)
{
    pumpUntilGestureEnds();
    setModuleInt (*modules.automation, "automationIndex", 0);
    ASSERT_TRUE (waitForCompilerIdle (*processor));
    for (int block = 0; block < 4; ++block)
        runBlock();
    const auto settled = runBlock().getSample (0, blockSize - 1);

    slotParameter->setValueNotifyingHost (0.0f);
    for (int block = 0; block < 4; ++block)
        EXPECT_EQ (runBlock().getSample (0, blockSize - 1), settled);
}

} // namespace

namespace
{

using namespace nimbrel::test;

class HostSlotTable : public ProcessorTest
{
};

TEST_F (HostSlotTable, EverySlotReachesItsOwnHostParameter)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto& slots = processor.getHostAutomationSlots();
    const auto& refs = processor.getHostParameterRefs();

    for (std::size_t slot = 0; slot < slots.size(); ++slot)
    {
        SCOPED_TRACE (slot);
        ASSERT_NE (slots[slot].parameter, nullptr);
        EXPECT_EQ (slots[slot].value, refs.slotValues[slot]);

        const auto normalised = static_cast<float> (slot + 1) / 128.0f;
        slots[slot].parameter->beginChangeGesture();
        slots[slot].parameter->setValueNotifyingHost (normalised);
        slots[slot].parameter->endChangeGesture();
        auto* hostParameter = processor.getHostAutomationState().getParameter (plugin::automationSlotParameterId (static_cast<int> (slot)));
        EXPECT_FLOAT_EQ (hostParameter->getValue(), normalised);
        EXPECT_FLOAT_EQ (slots[slot].value->load(), normalised);
    }
}

//==============================================================================
// The samples' bits, for comparing outputs exactly (NaN included).
std::vector<std::uint32_t> bitsOf (const std::vector<float>& samples)
{
    std::vector<std::uint32_t> bits;
    for (const auto sample : samples)
        bits.push_back (std::bit_cast<std::uint32_t> (sample));
    return bits;
}

// Runs `totalSamples` of stereo through the processor in blocks of the given sizes (taken in
// turn), with `inputAt (sample, channel)` at its inputs and `addMidi (midi, first, size)` giving
// each block its MIDI; returns the first output channel.
std::vector<float> renderInHostBlocks (plugin::AudioPluginAudioProcessor& instance, const std::vector<int>& blockSizes, int totalSamples,
                                       const std::function<float (int, int)>& inputAt,
                                       const std::function<void (juce::MidiBuffer&, int, int)>& addMidi = {})
{
    std::vector<float> output;
    std::size_t block = 0;
    for (int n = 0; n < totalSamples;)
    {
        const auto size = std::min (blockSizes[block++ % blockSizes.size()], totalSamples - n);
        juce::AudioBuffer<float> buffer (2, size);
        for (int k = 0; k < size; ++k)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, k, inputAt (n + k, c));

        juce::MidiBuffer midi;
        if (addMidi)
            addMidi (midi, n, size);
        instance.processBlock (buffer, midi);
        for (int k = 0; k < size; ++k)
            output.push_back (buffer.getSample (0, k));
        n += size;
    }
    return output;
}

//==============================================================================
// Renders that are compared sample for sample start from the settled plan and runtimes of a fresh
// instance. A loaded machine may need more than one of the helpers' waits for that; a render that
// never gets there fails the test rather than return nothing.
class SettledRenderTest : public ProcessorTest
{
protected:
    // Waits until the compiler has compiled every request made so far (none pending while no
    // cycle is under way).
    static bool waitUntilCompiled (plugin::AudioPluginAudioProcessor& instance)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (3);
        while (! compilerIsIdle (instance))
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ADD_FAILURE() << "the compiler never finished the edits' requests";
                return false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    static bool settleBeforeRendering (plugin::AudioPluginAudioProcessor& instance)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (3);
        do
        {
            if (waitForPlan (instance) && waitForCompilerIdle (instance))
                return true;
        } while (std::chrono::steady_clock::now() < deadline);

        ADD_FAILURE() << "the instance's plan never settled";
        return false;
    }
};

// The processor steps its plan in spans cut at every host event (MIDI, automation and control
// runtime ticks) and runs the gain and the filter block-wise inside them: what comes out must be
// the same, bit for bit, however the host cuts its blocks.
class HostBlockSizes : public SettledRenderTest
{
protected:
    static constexpr int totalSamples = 3000;

    struct ControllerEvent
    {
        int sample;
        int value;
    };

    // How the compiler thread's cycles fall between building the patch and preparing: as the
    // machine schedules them, all in the cycle after the prepare (as when a host loads a state,
    // which pauses the compiler), or the edits' own cycle done before the prepare asks for one.
    enum class CompileCycles
    {
        asTheyFall,
        oneAfterThePrepare,
        editsApartFromThePrepare
    };

    // Renders after preparing at 512 and letting the plan settle. With `exportBlockSize` the host
    // then prepares again at that size and renders at once, as before an export.
    static std::vector<float> render (const std::vector<int>& blockSizes, CompileCycles cycles = CompileCycles::asTheyFall,
                                      int exportBlockSize = 0)
    {
        auto instance = std::make_unique<plugin::AudioPluginAudioProcessor>();
        auto& compiler = instance->getGraphCompiler();
        if (cycles == CompileCycles::oneAfterThePrepare)
            compiler.pause();
        auto& graph = instance->getGraph();
        auto modules = buildAutomatedGainGraph (graph);
        auto filter = addRegistered (graph, "HighCutProcessor");
        setModuleFloat (*filter, "freq", 1500.0f);
        connect (graph, *modules.gain, *filter);
        connect (graph, *filter, *findModule (graph, "AudioOutNodeProcessor"));
        modules.automation->setMidiBinding (static_cast<std::int32_t> (processors::MidiBindingType::controller), 0, 20,
                                            Quorvane::Loomwork::ChangeOrigin::userEdit);
        if (cycles == CompileCycles::editsApartFromThePrepare && ! waitUntilCompiled (*instance))
            return {};
        instance->prepareToPlay (48000.0, 512);
        if (cycles == CompileCycles::oneAfterThePrepare)
            compiler.resume();
        if (! settleBeforeRendering (*instance))
            return {};
        if (exportBlockSize > 0)
            instance->prepareToPlay (48000.0, exportBlockSize);

        const ControllerEvent events[] = { { 5, 100 }, { 333, 3 }, { 334, 64 }, { 1001, 127 }, { 2047, 10 } };
        return renderInHostBlocks (
            *instance, blockSizes, totalSamples,
            [] (int n, int c) { return 0.5f * std::sin (0.01f * static_cast<float> (n)) + 0.1f * static_cast<float> (c); },
            [&events] (juce::MidiBuffer& midi, int first, int size) {
                for (const auto& event : events)
                    if (event.sample >= first && event.sample < first + size)
                        midi.addEvent (juce::MidiMessage::controllerEvent (3, 20, event.value), event.sample - first);
            });
    }
};

// The same patch, prepared the same way, plays the same however the compiler thread's cycles fell
// between its edits and the prepare. Measured before: with everything in one cycle, the gain never
// heard the Automation module's -10 dB (the binding table built in the cycle that sent the value
// to the host told the cable nothing) and played at 0 dB until the first controller; with the
// edits' own cycle first, it played at -10 dB. On a loaded machine about one render in twelve of
// the test below fell the second way.
TEST_F (HostBlockSizes, OutputDoesNotDependOnHowTheCompileCyclesFell)
{
    const auto oneCycle = render ({ 512 }, CompileCycles::oneAfterThePrepare);
    ASSERT_EQ (oneCycle.size(), static_cast<std::size_t> (totalSamples));
    EXPECT_EQ (bitsOf (render ({ 512 }, CompileCycles::editsApartFromThePrepare)), bitsOf (oneCycle));

    // The gain starts at the Automation module's -10 dB: the input and its filtered copy, summed
    // at the output, come out at about a third of the input until the controller's first value.
    const auto ratioAt = [&oneCycle] (int n) { return oneCycle[static_cast<std::size_t> (n)] / (0.5f * std::sin (0.01f * static_cast<float> (n))); };
    EXPECT_NEAR (ratioAt (1), 0.373f, 0.01f);
    EXPECT_NEAR (ratioAt (8), 0.488f, 0.01f);
}

TEST_F (HostBlockSizes, OutputDoesNotDependOnHowTheHostCutsItsBlocks)
{
    const auto reference = render ({ 512 });
    ASSERT_EQ (reference.size(), static_cast<std::size_t> (totalSamples));

    for (const auto& sizes : std::vector<std::vector<int>> { { 1 }, { 7 }, { 333 }, { 1, 7, 333, 512 } })
    {
        SCOPED_TRACE (sizes.front());
        EXPECT_EQ (bitsOf (render (sizes)), bitsOf (reference));
    }

    // The order a host uses before an export: prepared again at a new size, then rendered at once.
    for (const auto size : { 1000, 441, 480 })
    {
        SCOPED_TRACE ("prepared again at " + std::to_string (size));
        EXPECT_EQ (bitsOf (render ({ size }, CompileCycles::asTheyFall, size)), bitsOf (reference));
    }
}

//==============================================================================
// A control source that the plan steps (Audio To Control, sampling the input at every tick) drives
// a gain's setting through the control runtime. Its values reach the runtime in the middle of
// the plan's samples, so the runtime's ticks must still cut the spans where they fall even when
// nothing else waits for them: the output must not depend on the host's blocks.
class PlanSteppedControlSource : public SettledRenderTest
{
protected:
    static constexpr int totalSamples = 2000;

    static std::vector<float> render (const std::vector<int>& blockSizes)
    {
        auto instance = std::make_unique<plugin::AudioPluginAudioProcessor>();
        auto& graph = instance->getGraph();
        auto gain = buildGainChannelGraph (graph);
        auto sampler = addRegistered (graph, "AudioToControlProcessor");
        setModuleFloat (*sampler, "cutoff", 2000.0f);
        auto input = findModule (graph, "AudioInNodeProcessor");
        if (input == nullptr)
            return {};
        connect (graph, *input, *sampler);
        lw::Uuid sampled;
        for (const auto& [id, pin] : sampler->outputs)
            if (pin.kind == lw::PinKind::parameter)
                sampled = id;
        EXPECT_TRUE (graph.connect (sampled, gain->findParameter ("gain")->pinId).has_value());

        instance->prepareToPlay (48000.0, 512);
        if (! settleBeforeRendering (*instance))
            return {};

        return renderInHostBlocks (*instance, blockSizes, totalSamples,
                                   [] (int n, int) { return 0.5f + 0.4f * std::sin (0.003f * static_cast<float> (n)); });
    }
};

TEST_F (PlanSteppedControlSource, ItsValuesLandOnTheSameSamplesWhateverTheHostBlocks)
{
    const auto reference = render ({ 1 });
    ASSERT_EQ (reference.size(), static_cast<std::size_t> (totalSamples));

    // The gain follows the input: the output is no fixed multiple of it.
    const auto ratioAt = [&reference] (int n) { return reference[static_cast<std::size_t> (n)] / (0.5f + 0.4f * std::sin (0.003f * static_cast<float> (n))); };
    EXPECT_GT (std::abs (ratioAt (1500) - ratioAt (200)), 1.0e-3f);

    for (const auto& sizes : std::vector<std::vector<int>> { { 512 }, { 64 }, { 7 }, { 333, 1, 512 } })
    {
        SCOPED_TRACE (sizes.front());
        EXPECT_EQ (bitsOf (render (sizes)), bitsOf (reference));
    }
}

} // namespace
