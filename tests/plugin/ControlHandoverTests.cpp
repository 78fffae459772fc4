// A controller that moves while the compiler thread hands a new control runtime to the audio
// thread (the patch was just edited, an offline render runs at full speed): the value it set is
// the one every later block plays, whichever block the new runtime arrives in.

#include "PluginTestSupport.h"

#include "processors/control/MidiBindingTypes.h"
#include "processors/utility/Decibels.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>

namespace
{

using namespace nimbrel::test;
namespace processors = Quorvane::Nimbrel::Processors;

// Holds the compiler thread at one point of its cycle until the test lets it go.
class CompilerHold
{
public:
    // Compiler thread (the hook).
    void holdHere()
    {
        held = true;
        while (! released)
            std::this_thread::yield();
    }

    [[nodiscard]] bool isHeld() const noexcept { return held; }
    void release() noexcept { released = true; }

private:
    std::atomic<bool> held { false }, released { false };
};

struct ControlledModule
{
    std::string_view typeName;
    float minimum, maximum;   // the range a controller's 0..127 covers (dB on the gain)
};

void PrintTo (const ControlledModule& module, std::ostream* out) { *out << module.typeName; }

class ControllerDuringHandover : public ProcessorTest, public ::testing::WithParamInterface<ControlledModule>
{
protected:
    static constexpr float input = 0.5f;
    static constexpr int blockSize = 64;
    static constexpr int controller = 20;

    void SetUp() override
    {
        auto& graph = processor->getGraph();
        gain = buildGainChannelGraph (graph);
        source = addRegistered (graph, GetParam().typeName);
        setModuleFloat (*source, "min", GetParam().minimum);
        setModuleFloat (*source, "max", GetParam().maximum);
        lw::Uuid output;
        for (const auto& [id, pin] : source->outputs)
            if (pin.kind == lw::PinKind::parameter)
                output = id;
        ASSERT_TRUE (graph.connect (output, gain->findParameter ("gain")->pinId).has_value());
        dynamic_cast<processors::HostAutomationSourceProcessor&> (*source)
            .setMidiBinding (static_cast<std::int32_t> (processors::MidiBindingType::controller), 0, controller, lw::ChangeOrigin::userEdit);

        processor->prepareToPlay (48000.0, blockSize);
        ASSERT_TRUE (waitForPlan (*processor));
        ASSERT_TRUE (waitForCompilerIdle (*processor));
        ASSERT_NEAR (lastSampleAfter (controllerBlock (0)), gainOf (GetParam().minimum), 1.0e-5f);
    }

    void TearDown() override
    {
        hold.release();
        processor->getGraphCompiler().setRuntimeBuiltHook ({});
    }

    static juce::MidiBuffer controllerBlock (int value, int sample = 0)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), sample);
        return midi;
    }

    juce::AudioBuffer<float> runBlock (juce::MidiBuffer midi = {})
    {
        auto buffer = constantBlock (blockSize, input);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    float lastSampleAfter (juce::MidiBuffer midi) { return runBlock (std::move (midi)).getSample (0, blockSize - 1); }

    static float gainOf (float gainDb) { return input * processors::decibelsToGain (gainDb); }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    std::shared_ptr<lw::NodeProcessor> gain, source;
    CompilerHold hold;
};

TEST_P (ControllerDuringHandover, TheValueItSetStaysOnceTheNewRuntimeArrives)
{
    processor->getGraphCompiler().setRuntimeBuiltHook ([this] { hold.holdHere(); });

    // An edit elsewhere in the patch: the cycle it starts builds a new runtime and waits there.
    addRegistered (processor->getGraph(), "GainProcessor");
    for (int attempt = 0; attempt < 5000 && ! hold.isHeld(); ++attempt)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (hold.isHeld());

    const auto moved = runBlock (controllerBlock (127, 8));
    EXPECT_NEAR (moved.getSample (0, blockSize - 1), gainOf (GetParam().maximum), 1.0e-5f) << "the controller is heard at once";

    hold.release();
    // Until the new plan lands, blocks may come out silent while it is built (the edit added a
    // module); any block that plays must play the controller's value.
    const auto expected = gainOf (GetParam().maximum);
    int blocksAtAnotherGain = 0;
    const auto playsAnotherGain = [&] (float sample) { return sample != 0.0f && std::abs (sample - expected) > 1.0e-5f; };
    ASSERT_TRUE (waitForCompilerIdle (*processor, blockSize, [&] { blocksAtAnotherGain += playsAnotherGain (lastSampleAfter ({})) ? 1 : 0; }));
    EXPECT_EQ (blocksAtAnotherGain, 0) << "blocks that played another value than the controller's last one";

    for (int block = 0; block < 8; ++block)
        EXPECT_NEAR (lastSampleAfter ({}), expected, 1.0e-5f) << "block " << block << " once everything was handed over";
}

INSTANTIATE_TEST_SUITE_P (Sources, ControllerDuringHandover,
                          ::testing::Values (ControlledModule { processors::AutomationProcessor::registeredTypeName, -40.0f, 0.0f },
                                             ControlledModule { "MacroKnobProcessor", -40.0f, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.typeName); });

} // namespace
