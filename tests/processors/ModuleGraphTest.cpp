// Real modules joined by cables and stepped through the compiled plan, the way the plug-in runs
// them: host samples go into the input modules, the plan steps once, the output module holds
// the result.

#include "ModuleGraph.h"

#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <cmath>
#include <memory>
#include <string>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::test::ModuleGraph;

float decibelsToGain (float gainDb) { return std::exp2 (gainDb * 0.1660964f); }

TEST (ModuleGraph, TwoInputsThroughGainAndMixerReachTheOutput)
{
    ModuleGraph g;
    auto left = g.add ("AudioIn1NodeProcessor");
    auto right = g.add ("AudioIn2NodeProcessor");
    auto gain = g.add ("GainProcessor");
    auto mixer = g.add ("MixerProcessor");
    auto out = g.add ("AudioOutNodeProcessor");

    gain->findParameter ("gain")->setFloatValue (-6.0f);
    gain->dispatchParameterChange (gain->findParameter ("gain"), lw::ChangeOrigin::userEdit);
    mixer->resizePinGroup ("inputs", 2);
    auto* secondGain = mixer->findParameter ("inputs[2].gain");
    ASSERT_NE (secondGain, nullptr);
    secondGain->setFloatValue (-12.0f);
    mixer->dispatchParameterChange (secondGain, lw::ChangeOrigin::userEdit);

    g.connect (left, "out", gain, "in");
    g.connect (gain, "out", mixer, "inputs.in1.audio");
    g.connect (right, "out", mixer, "inputs.in2.audio");
    g.connect (mixer, "out", out, "in");

    auto plan = g.compile (2, 2);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->nodes.size(), 5u);

    auto& input1 = static_cast<np::AudioInNodeProcessor&> (*left);
    auto& input2 = static_cast<np::AudioInNodeProcessor&> (*right);
    auto& output = static_cast<np::AudioOutNodeProcessor&> (*out);

    // Mixer inputs start at -3 dB; the second one was turned down to -12 dB.
    const float expectedLeftGain = decibelsToGain (-6.0f) * 0.70794576f;
    const float expectedRightGain = decibelsToGain (-12.0f);

    for (const auto& [l, r] : { std::pair { 0.5f, 0.25f }, { -1.0f, 1.0f }, { 0.0f, -0.5f }, { 0.125f, 0.0f } })
    {
        input1.hostSample = l;
        input2.hostSample = r;
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_NEAR (output.hostSample, l * expectedLeftGain + r * expectedRightGain, 1.0e-6f) << l << ", " << r;
    }
}

TEST (ModuleGraph, AFeedbackLoopThroughRealModulesDelaysByOneSample)
{
    // In -> Add.a; Add -> Out; Add -> Gain(0 dB) -> Add.b: each output is the input plus the
    // previous output.
    ModuleGraph g;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto add = g.add ("AddProcessor");
    auto gain = g.add ("GainProcessor");
    auto out = g.add ("AudioOutNodeProcessor");

    g.connect (in, "out", add, "in");
    g.connect (add, "out", out, "in");
    g.connect (add, "out", gain, "in");
    g.connect (gain, "out", add, "in2");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->feedbackEdges.size(), 1u);

    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& output = static_cast<np::AudioOutNodeProcessor&> (*out);

    float running = 0.0f;
    for (const float sample : { 1.0f, 0.5f, -0.25f, 2.0f })
    {
        input.hostSample = sample;
        cc::runCompiledPlanStep (plan.get(), false);
        running += sample;
        EXPECT_FLOAT_EQ (output.hostSample, running);
    }
}

} // namespace
