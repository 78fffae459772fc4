// Filters and delays joined by cables and stepped through the compiled plan, as the plug-in runs
// them.

#include "ModuleGraph.h"

#include "processors/filters/BiquadDesign.h"
#include "processors/filters/FilterProcessor.h"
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

using SignalGraph = nimbrel::test::ModuleGraph;

// The measured impulse response is checked against the closed form of a one-pole lowpass, (1 - p)
// * p^k, where k counts samples since the delayed impulse arrived. A wrong delay length and a
// wrong filter coefficient would both show in this one comparison.
TEST (SignalModuleGraph, AHighCutThenADelayShapesAndDelaysAnImpulse)
{
    SignalGraph g;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto highCut = g.add ("HighCutProcessor");
    auto delay = g.add ("DelayProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    SignalGraph::set (*highCut, "freq", 1000.0f);
    SignalGraph::set (*delay, "delayamt", 1.0f);   // 44.1 samples: 44

    g.connect (in, "out", highCut, "in");
    g.connect (highCut, "out", delay, "in");
    g.connect (delay, "out", out, "in");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    // hostSample is reached through the concrete node types. static_cast checks nothing at run
    // time, so the type names passed to add must fit these casts.
    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& output = static_cast<np::AudioOutNodeProcessor&> (*out);

    // At 1000 Hz and 44100 Hz p is about 0.867, so the response starts with 0.133 at n = 44 and
    // falls to 0.115 at n = 45.
    const auto p = std::exp (-6.2831855f * 1000.0f / 44100.0f);
    for (int n = 0; n < 120; ++n)
    {
        input.hostSample = n == 0 ? 1.0f : 0.0f;
        // One call advances the plan by one sample, so the input is written before it and the
        // output read after it.
        cc::runCompiledPlanStep (plan.get(), false);
        const auto expected = n < 44 ? 0.0f : (1.0f - p) * std::pow (p, static_cast<float> (n - 44));
        EXPECT_NEAR (output.hostSample, expected, 1.0e-6f) << n;
    }
}

TEST (SignalModuleGraph, AFeedbackLoopThroughADelayRepeatsTheEcho)
{
    // In -> Add -> Delay -> Out, and Delay -> Gain (-6 dB) -> Add: echoes every 44 samples plus
    // the one sample of the loop's feedback cable, each about half the one before.
    SignalGraph g;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto add = g.add ("AddProcessor");
    auto delay = g.add ("DelayProcessor");
    auto gain = g.add ("GainProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    SignalGraph::set (*delay, "delayamt", 1.0f);
    // -6.0206 dB is a factor of almost exactly one half. The echoes that have been through the
    // gain are therefore compared with a tolerance, while the first one is compared exactly.
    SignalGraph::set (*gain, "gain", -6.0206f);

    g.connect (in, "out", add, "in");
    g.connect (add, "out", delay, "in");
    g.connect (delay, "out", out, "in");
    g.connect (delay, "out", gain, "in");
    g.connect (gain, "out", add, "in2");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    // The graph holds a single cycle, so one cable must carry its value over to the next step. A
    // second such cable would add another sample to the loop and move the later echoes.
    ASSERT_EQ (plan->feedbackEdges.size(), 1u);
    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& output = static_cast<np::AudioOutNodeProcessor&> (*out);

    std::vector<float> outputs;
    for (int n = 0; n < 200; ++n)
    {
        input.hostSample = n == 0 ? 1.0f : 0.0f;
        cc::runCompiledPlanStep (plan.get(), false);
        outputs.push_back (output.hostSample);
    }

    EXPECT_EQ (outputs[44], 1.0f);
    // 89 is 44 for the first pass, 1 for the feedback cable and 44 for the second pass; each
    // further echo comes 45 samples later.
    EXPECT_NEAR (outputs[89], 0.5f, 1.0e-4f);
    EXPECT_NEAR (outputs[134], 0.25f, 1.0e-4f);
    EXPECT_NEAR (outputs[179], 0.125f, 1.0e-4f);

    auto elsewhere = 0.0f;
    for (int n = 0; n < 200; ++n)
        if (n != 44 && n != 89 && n != 134 && n != 179)
            elsewhere += std::abs (outputs[static_cast<std::size_t> (n)]);
    // Absolute values are summed so that stray samples of opposite sign can't cancel. The exact
    // zero also rules out an echo smeared over neighbouring samples.
    EXPECT_EQ (elsewhere, 0.0f);
}

TEST (SignalModuleGraph, EveryFilterAndDelayInARowRunsThroughThePlan)
{
    SignalGraph g;
    auto in = g.add ("AudioIn1NodeProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    // Holds the tail of the chain: each new module is fed from it and then replaces it, so after
    // the loop it is the module that feeds the output.
    std::shared_ptr<lw::NodeProcessor> previous = in;

    for (const auto* typeName : { "ToneProcessor", "FilterProcessor", "EqualizerProcessor", "LadderFilterProcessor", "SK20FilterProcessor", "IIRProcessor",
                                  "ModDelayProcessor", "MicroDelayProcessor" })
    {
        auto module = g.add (typeName);
        g.connect (previous, "out", module, "in");
        previous = module;
    }
    g.connect (previous, "out", out, "in");

    auto plan = g.compile (1, 1);
    ASSERT_NE (plan, nullptr);
    auto& input = static_cast<np::AudioInNodeProcessor&> (*in);
    auto& output = static_cast<np::AudioOutNodeProcessor&> (*out);

    auto energy = 0.0f;
    for (int n = 0; n < 4000; ++n)
    {
        input.hostSample = 0.5f * std::sin (static_cast<float> (n) * 0.05f);
        cc::runCompiledPlanStep (plan.get(), false);
        ASSERT_TRUE (std::isfinite (output.hostSample));
        energy += std::abs (output.hostSample);
    }
    // Over 4000 samples this asks for a mean level of only 0.025 against about 0.32 at the input.
    // It proves that signal gets through the chain, not how it is shaped.
    EXPECT_GT (energy, 100.0f);
}


TEST (SignalModuleGraph, AModulationCableMovesTheFilterCutoffAtTheControlTicks)
{
    // Audio in 2 drives the filter's modulation input; "modamt" 1000 Hz around 1500 Hz.
    SignalGraph g;
    auto signal = g.add ("AudioIn1NodeProcessor");
    auto control = g.add ("AudioIn2NodeProcessor");
    auto filter = g.add ("FilterProcessor");
    auto out = g.add ("AudioOutNodeProcessor");
    SignalGraph::set (*filter, "freq", 1500.0f);
    SignalGraph::set (*filter, "modamt", 1000.0f);

    g.connect (signal, "out", filter, "in");
    g.connect (control, "out", filter, "mod");
    g.connect (filter, "out", out, "in");

    auto plan = g.compile (2, 1);
    ASSERT_NE (plan, nullptr);
    auto& input = static_cast<np::AudioInNodeProcessor&> (*signal);
    auto& modulationSource = static_cast<np::AudioInNodeProcessor&> (*control);
    auto& filterModule = static_cast<np::FilterProcessor&> (*filter);
    // Checked first, because without a recognised cable the cutoff would have no reason to leave
    // 1500 Hz.
    ASSERT_TRUE (filterModule.isModulationConnected());

    // The expected cutoff is freq + modamt * value: 1500 - 1000 = 500, 1500 + 500 = 2000, and back
    // to 1500 at zero.
    for (const auto& [modulationValue, cutoffHz] : { std::pair { -1.0f, 500.0f }, { 0.5f, 2000.0f }, { 0.0f, 1500.0f } })
    {
        modulationSource.hostSample = modulationValue;
        for (int n = 0; n < 16; ++n)
        {
            // Silence is enough here, since the test reads the filter's coefficients and not its
            // audio.
            input.hostSample = 0.0f;
            cc::runCompiledPlanStep (plan.get(), false);
        }
        // The type 0 and the 0.5 are the module's defaults for "type" and "qfactor", which this
        // test leaves alone. Exact equality needs the module to reach the very same cutoff value.
        EXPECT_EQ (filterModule.coefficients(), np::designResonantSection (0, cutoffHz, 0.5f, 44100.0f)) << modulationValue;
    }
}

} // namespace
