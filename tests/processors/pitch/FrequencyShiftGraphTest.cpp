// The frequency shifter, the stereo chorus and the reverse shifter joined by cables and stepped
// through the compiled plan, as the plug-in runs them.

#include "../ModuleGraph.h"

#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <cmath>

namespace
{
namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;
using FrequencyShiftModuleGraph = nimbrel::test::ModuleGraph;

// The shift and mode stay at their defaults, so the samples pass through unscaled and the
// comparison can be exact. Any extra sample of latency in a cable or the plan would move the 1 to
// step 129 and fail at both 128 and 129.
TEST (FrequencyShiftGraph, AnUnshiftedCleanShifterDelaysAnImpulseBy128Samples)
{
    FrequencyShiftModuleGraph g;
    g.graph.sampleRate = 48000.0f;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto shifter = g.add ("FrequencyShifterProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    g.connect (in, "out", shifter, "in");
    g.connect (shifter, "out", out, "in");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    // These casts are unchecked: they hold only while the type names passed to add() create nodes
    // of these classes.
    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& output = static_cast<np::AudioOutNodeProcessor&> (*out);

    for (int n = 0; n < 300; ++n)
    {
        // The host sample is written before the step and the output read after it, so both belong
        // to sample n.
        input.hostSample = n == 0 ? 1.0f : 0.0f;
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_EQ (output.hostSample, n == 128 ? 1.0f : 0.0f) << n;
    }
}

TEST (FrequencyShiftGraph, AStereoChorusFeedsBothOutputsAndAReverseShifterFollowsIt)
{
    FrequencyShiftModuleGraph g;
    g.graph.sampleRate = 48000.0f;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto chorus = g.add ("StereoFrequencyShiftChorusProcessor");
    auto reverse = g.add ("ReverseShiftProcessor");
    auto left = g.add ("AudioOut1NodeProcessor");
    auto right = g.add ("AudioOut2NodeProcessor");
    // 20 ms at 48 kHz is 960 samples. The silence bound of 964 in the loop below follows from this
    // value, so the two must change together.
    FrequencyShiftModuleGraph::set (*reverse, "length_ctl", 20.0f);
    g.connect (in, "out", chorus, "in");
    g.connect (chorus, "out", left, "in");
    // Only the right channel passes through the reverse shifter, so the left output shows the
    // chorus alone and the right one both modules in series.
    g.connect (chorus, "out2", reverse, "in");
    g.connect (reverse, "out", right, "in");

    auto plan = g.compile (1, 2);
    ASSERT_NE (plan, nullptr);
    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& leftOut = static_cast<np::AudioOutNodeProcessor&> (*left);
    auto& rightOut = static_cast<np::AudioOutNodeProcessor&> (*right);

    double leftEnergy = 0.0, rightEnergy = 0.0;
    for (int n = 0; n < 6000; ++n)
    {
        input.hostSample = 0.5f * std::sin (0.04f * static_cast<float> (n));
        cc::runCompiledPlanStep (plan.get(), false);
        // Checked before summing, because an infinite sample would make the energy infinite and
        // still pass the final comparisons.
        ASSERT_TRUE (std::isfinite (leftOut.hostSample) && std::isfinite (rightOut.hostSample)) << n;
        leftEnergy += std::abs (leftOut.hostSample);
        rightEnergy += std::abs (rightOut.hostSample);

        // The chorus needs the FIR's 128 samples, and the reverse shifter 964 written samples
        // (20 ms + 4) for its first grain, which starts at its window's zero.
        if (n < 128)
        {
            ASSERT_EQ (leftOut.hostSample, 0.0f) << n;
        }
        if (n <= 964)
        {
            // The bound is not 128 samples later, because the chorus's silent opening samples are
            // also written into the reverse shifter and count towards its 964.
            ASSERT_EQ (rightOut.hostSample, 0.0f) << n;
        }
    }
    // A test for sound, not level: 100 over 6000 samples is a mean magnitude of about 0.017, while
    // the input's mean is about 0.32.
    EXPECT_GT (leftEnergy, 100.0);
    EXPECT_GT (rightEnergy, 100.0);
}

} // namespace
