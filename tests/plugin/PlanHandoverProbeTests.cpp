// A new plan taking over from the running one, probed at the very first block and at random
// blocks, with the dry/wet mix at rest and while it crossfades: every sample after a handover is
// what a frequency shifter laid out afresh (which a build does) and the mix law give, and the dry
// channel stays the input. The shifter's Clean split keeps 128 samples of silence after a restart,
// so an input that leaks through at a handover stands out at once.

#include "PluginTestSupport.h"
#include "ProcessorHarness.h"

#include "compiler/PlanBuilder.h"
#include "compiler/SubmoduleFlattening.h"
#include "processors/pitch/FrequencyShifterProcessor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace nimbrel::test
{
namespace
{
namespace compiler = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

constexpr double handoverRate = 48000.0;
constexpr int handoverLongestBlock = 512;
constexpr float handoverShiftHz = 440.0f;
constexpr float handoverAmplitude = 0.5f;
constexpr float handoverSafetyLimit = 0.999f;   // the plug-in's safety clamp, on by default
constexpr int samplesCheckedAfterHandover = 300;   // past the Clean split's 128 samples of latency

// Host channel 1 through a frequency shifter (Clean, 440 Hz), host channel 2 straight through.
void buildShifterGraph (lw::Graph& graph)
{
    removeAllModules (graph);
    auto in1 = addRegistered (graph, "AudioIn1NodeProcessor");
    auto out1 = addRegistered (graph, "AudioOut1NodeProcessor");
    auto in2 = addRegistered (graph, "AudioIn2NodeProcessor");
    auto out2 = addRegistered (graph, "AudioOut2NodeProcessor");
    auto shifter = addRegistered (graph, np::FrequencyShifterProcessor::registeredTypeName);
    setModuleFloat (*shifter, "freq", handoverShiftHz);
    connect (graph, *in1, *shifter);
    connect (graph, *shifter, *out1);
    connect (graph, *in2, *out2);
}

// What the two host channels must carry: a shifter of its own, restarted where the plug-in's is
// laid out again, the plug-in's mix law (a 10 ms linear ramp, dry x (1 - w) + wet x w, left out
// while the mix rests at 1) and its safety clamp (the quadrature part of noise peaks above it).
class ExpectedOutput
{
public:
    ExpectedOutput()
    {
        graph.sampleRate = static_cast<float> (handoverRate);
        shifter = makeModule<np::FrequencyShifterProcessor> (graph);
        setParameter (*shifter, "freq", handoverShiftHz);
        restartShifter();
        mix.reset (handoverRate, 0.01);
        mix.setCurrentAndTargetValue (1.0f);
    }

    void restartShifter() { shifter->resetState(); }

    // One block as the plug-in steps it, the input in `block` replaced by the expected output.
    void process (juce::AudioBuffer<float>& block, float mixTarget)
    {
        mix.setTargetValue (mixTarget);
        const bool mixes = mix.isSmoothing() || mix.getCurrentValue() < 1.0f;

        for (int s = 0; s < block.getNumSamples(); ++s)
        {
            const auto dry1 = block.getSample (0, s), dry2 = block.getSample (1, s);
            const auto wet1 = runSample (*shifter, { dry1 });
            const auto w = mixes ? mix.getNextValue() : 1.0f;
            const auto clamp = [] (float x) { return std::clamp (x, -handoverSafetyLimit, handoverSafetyLimit); };
            block.setSample (0, s, clamp (mixes ? dry1 * (1.0f - w) + wet1 * w : wet1));
            block.setSample (1, s, clamp (mixes ? dry2 * (1.0f - w) + dry2 * w : dry2));
        }
    }

private:
    lw::Graph graph;
    std::shared_ptr<np::FrequencyShifterProcessor> shifter;
    juce::SmoothedValue<float> mix;
};

// Where the plug-in's output first differed from the expected output after a handover.
struct HandoverMismatch
{
    int handover = -1;
    int sampleAfterHandover = -1;
    int channel = -1;
    float got = 0.0f, expected = 0.0f;
};

class PlanHandoverProbe : public ProcessorTest
{
protected:
    // Full-scale (within the amplitude) noise, a different stretch for every block.
    juce::AudioBuffer<float> signalBlock (int samples)
    {
        juce::AudioBuffer<float> block (2, samples);
        std::uniform_real_distribution<float> noise (-handoverAmplitude, handoverAmplitude);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < samples; ++s)
                block.setSample (c, s, noise (random));
        return block;
    }

    int randomBlockSize() { return std::uniform_int_distribution<int> (1, handoverLongestBlock) (random); }

    void setMix (plugin::AudioPluginAudioProcessor& processor, float mix)
    {
        processor.getHostAutomationState().getParameter ("plugin_mix")->setValueNotifyingHost (mix);
    }

    // Runs one block of signal through the plug-in and the expectation, and notes the first
    // mismatch within `samplesCheckedAfterHandover` samples of the handover.
    void runCheckedBlock (plugin::AudioPluginAudioProcessor& processor, ExpectedOutput& expected, int samples, float mixTarget,
                          int handover, int& samplesSinceHandover)
    {
        auto block = signalBlock (samples);
        auto wanted = block;
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        expected.process (wanted, mixTarget);

        for (int s = 0; s < samples && samplesSinceHandover + s < samplesCheckedAfterHandover; ++s)
            for (int c = 0; c < 2; ++c)
                if (std::abs (block.getSample (c, s) - wanted.getSample (c, s)) > 1.0e-5f)
                {
                    ++mismatchedSamples;
                    if (firstMismatch.handover < 0)
                        firstMismatch = { handover, samplesSinceHandover + s, c, block.getSample (c, s), wanted.getSample (c, s) };
                }
        samplesSinceHandover += samples;
    }

    // Builds a plan of the live graph and publishes it, as the compiler thread does, while no
    // block runs: the next block takes it at its first sample.
    static void publishPlanNow (plugin::AudioPluginAudioProcessor& processor)
    {
        auto& objects = processor.getCompiledObjects();
        auto& graph = processor.getGraph();
        const std::scoped_lock lock (processor.getStateMutex());
        const auto structure = graph.lockStructure();
        const compiler::PlanBuildGate::ScopedBuild closed (&objects.planGate);
        const auto flat = compiler::flattenSubmodules (&graph);
        const auto source = compiler::makeCompileSource (&graph, flat.get());
        auto plan = compiler::buildCompiledGraph (source, 2, 2, 4, false);
        ASSERT_NE (plan, nullptr);
        ASSERT_TRUE (objects.plan.publish (std::move (plan)) == nullptr) << "the block before took the last plan";
    }

    static bool waitUntilPlanWaits (plugin::AudioPluginAudioProcessor& processor)
    {
        auto& objects = processor.getCompiledObjects();
        for (int attempt = 0; attempt < 20000; ++attempt)
        {
            if (compilerIsIdle (processor) && objects.plan.hasPending() && ! objects.planGate.isClosed())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    std::string describeFirstMismatch() const
    {
        return fmt::format ("{} mismatched samples; first after handover {}, sample {} after it, channel {}: {} instead of {}",
                            mismatchedSamples, firstMismatch.handover, firstMismatch.sampleAfterHandover, firstMismatch.channel,
                            firstMismatch.got, firstMismatch.expected);
    }

    std::mt19937 random { 20261215u };
    HandoverMismatch firstMismatch;
    int mismatchedSamples = 0;
};

// A fresh instance whose very first block takes the plan the compiler thread published after
// `prepareToPlay`, with the mix at rest or already moving away from 1.
TEST_F (PlanHandoverProbe, TheVeryFirstBlockStartsFromTheNewPlansFirstSample)
{
    constexpr int instances = 12;
    for (int instance = 0; instance < instances; ++instance)
    {
        plugin::AudioPluginAudioProcessor processor;
        buildShifterGraph (processor.getGraph());
        processor.prepareToPlay (handoverRate, handoverLongestBlock);
        processor.requestFullCompile();
        ASSERT_TRUE (waitUntilPlanWaits (processor));

        const float mixTarget = instance % 2 == 0 ? 1.0f : 0.5f;
        setMix (processor, mixTarget);
        ExpectedOutput expected;
        for (int since = 0; since < samplesCheckedAfterHandover;)
            runCheckedBlock (processor, expected, randomBlockSize(), mixTarget, instance, since);
    }

    EXPECT_EQ (mismatchedSamples, 0) << describeFirstMismatch();
}

// Thousands of handovers at random blocks of random sizes, half of them while the mix crossfades
// (to a new target set in the handover's block).
TEST_F (PlanHandoverProbe, EveryHandoverAtARandomBlockStartsFromTheNewPlansFirstSample)
{
    plugin::AudioPluginAudioProcessor processor;
    buildShifterGraph (processor.getGraph());
    processor.prepareToPlay (handoverRate, handoverLongestBlock);
    ASSERT_TRUE (waitForPlan (processor));
    ASSERT_TRUE (waitForCompilerIdle (processor));

    ExpectedOutput expected;
    float mixTarget = 1.0f;
    constexpr int handovers = 2000;
    constexpr float crossfadeTargets[] { 0.0f, 0.3f, 0.75f, 1.0f };

    for (int handover = 0; handover < handovers; ++handover)
    {
        processor.drainRetiredObjects();
        publishPlanNow (processor);
        expected.restartShifter();

        if (handover % 2 == 1)
        {
            mixTarget = crossfadeTargets[std::uniform_int_distribution<int> (0, 3) (random)];
            setMix (processor, mixTarget);
        }

        // The handover's block, the blocks up to the checked length, and a few more.
        int since = 0;
        const auto extraBlocks = std::uniform_int_distribution<int> (0, 3) (random);
        while (since < samplesCheckedAfterHandover)
            runCheckedBlock (processor, expected, randomBlockSize(), mixTarget, handover, since);
        for (int extra = 0; extra < extraBlocks; ++extra)
            runCheckedBlock (processor, expected, randomBlockSize(), mixTarget, handover, since);
    }

    EXPECT_EQ (mismatchedSamples, 0) << describeFirstMismatch();
}

// The compiler thread's own handovers while blocks keep coming: the gate keeps the old plan from
// stepping during the build (those blocks are silent), and the block that takes the new plan
// starts from its first sample.
TEST_F (PlanHandoverProbe, AHandoverFromTheCompilerThreadWhileBlocksRunStartsFromTheFirstSample)
{
    plugin::AudioPluginAudioProcessor processor;
    buildShifterGraph (processor.getGraph());
    processor.prepareToPlay (handoverRate, handoverLongestBlock);
    ASSERT_TRUE (waitForPlan (processor));
    ASSERT_TRUE (waitForCompilerIdle (processor));
    auto& objects = processor.getCompiledObjects();

    constexpr int handovers = 150;
    for (int handover = 0; handover < handovers; ++handover)
    {
        const auto builds = processor.getGraphCompiler().planBuilds();
        processor.requestGraphCompile (plugin::CompileRequestBits::forcePlan);

        // Blocks of 1 to 64 samples (silent while the build runs) until the new plan waits; a
        // plan published between the look and a block is taken unseen and not checked.
        juce::MidiBuffer midi;
        bool waiting = false;
        for (int attempt = 0; attempt < 200000; ++attempt)
        {
            processor.drainRetiredObjects();
            if (processor.getGraphCompiler().planBuilds() > builds && objects.plan.hasPending() && ! objects.planGate.isClosed())
            {
                waiting = true;
                break;
            }
            auto* running = objects.plan.getCurrent();
            auto block = signalBlock (std::uniform_int_distribution<int> (1, 64) (random));
            processor.processBlock (block, midi);
            if (objects.plan.getCurrent() != running)
                break;
            std::this_thread::yield();
        }
        if (! waiting)
            continue;

        ExpectedOutput expected;
        expected.restartShifter();
        for (int since = 0; since < samplesCheckedAfterHandover;)
            runCheckedBlock (processor, expected, std::uniform_int_distribution<int> (1, 64) (random), 1.0f, handover, since);
        ASSERT_TRUE (waitForCompilerIdle (processor, 16));
    }

    EXPECT_EQ (mismatchedSamples, 0) << describeFirstMismatch();
}

} // namespace
} // namespace nimbrel::test
