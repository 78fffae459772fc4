// The pitch modules stepped through the compiled plan: a multi-voice shifter whose first voice
// only delays and whose second plays an octave up, each voice on its own host output.

#include "../ModuleGraph.h"
#include "PitchVoiceTestSupport.h"

#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

// Feeds one sample at a time through the plan and reads both outputs after each step, so a swapped
// or mixed route shows at the first sample that differs.
TEST (PitchModuleGraph, EachVoiceOfAMultiPitchReachesItsOwnOutput)
{
    nimbrel::test::ModuleGraph g;
    g.graph.sampleRate = 48000.0f;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto shifter = g.add ("MultiPitchProcessor");
    auto out1 = g.add ("AudioOut1NodeProcessor");
    auto out2 = g.add ("AudioOut2NodeProcessor");

    // The group is sized before the parameter path and the connections below name voice 2.
    // Parameters count voices as voices[2], pins as voices.v2.
    shifter->resizePinGroup ("voices", 2);
    nimbrel::test::ModuleGraph::set (*shifter, "voices[2].shift", 1200.0f);

    g.connect (in, "out", shifter, "in");
    g.connect (shifter, "voices.v1.out", out1, "in");
    g.connect (shifter, "voices.v2.out", out2, "in");

    auto plan = g.compile (1, 2);
    // A null plan ends the test here, since the loop steps through the pointer unchecked.
    ASSERT_NE (plan, nullptr);
    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& first = static_cast<np::AudioOutNodeProcessor&> (*out1);
    auto& second = static_cast<np::AudioOutNodeProcessor&> (*out2);

    std::vector<float> inputs, octaveUp;
    for (int n = 0; n < 48000; ++n)
    {
        inputs.push_back (nimbrel::test::harmonicTone (n, 150.0, 48000.0));
        input.hostSample = inputs.back();
        cc::runCompiledPlanStep (plan.get(), false);
        // Exact equality holds because an unshifted voice hands on one past sample times the gain:
        // at n = 5 it is inputs[2] * 0.92f.
        ASSERT_EQ (first.hostSample, n >= 3 ? inputs[static_cast<std::size_t> (n - 3)] * 0.92f : 0.0f) << n;
        octaveUp.push_back (second.hostSample);
    }

    // 150 Hz at 48 kHz has a period of 320 samples; an octave up halves it to 160, and 1.6 allows
    // one percent.
    EXPECT_NEAR (nimbrel::test::measuredPeriod (octaveUp, 24000, 12000, 160.0), 160.0, 1.6);
}

} // namespace
