// Modules that take their audio input in a register from the step before them: which steps the
// plan hands a value over to, and that a module's carried step does what its plain step does.
// That the outputs stay the same bit for bit is checked by the span tests (whose sample-wise
// stretches move every value through the slots) and the recorded outputs.

#include "RegistryTestGraph.h"

#include "engine/PlanStepTraits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace
{

using namespace nimbrel::test;

const cc::SampleProgram::Step& stepOf (const cc::CompiledPlan& plan, const lw::NodeProcessor& module)
{
    for (const auto& step : plan.sampleProgram.steps)
        if (step.module == &module)
            return step;
    throw std::logic_error ("module not stepped");
}

std::shared_ptr<lw::NodeProcessor> carriedGain (GoldenGraph& g, float gainDb)
{
    auto module = g.add ("GainProcessor");
    GoldenGraph::set (*module, "gain", gainDb);
    return module;
}

// In1 -> a -> b -> c -> d -> e -> Out1 in that order, a with a cable into itself, In2 also into
// c, and e into Out2 as well.
TEST (PlanCarriedSamples, AStepTakesItsInputOverOnlyFromTheOneCableOfTheStepBefore)
{
    lw::Graph graph;
    GoldenGraph g (graph);
    auto a = carriedGain (g, -1.0f), b = carriedGain (g, -2.0f), c = carriedGain (g, -3.0f), d = carriedGain (g, -4.0f);
    auto e = carriedGain (g, -5.0f);
    g.connect (*g.in1, 0, *a, 0);
    g.connect (*a, 0, *a, 0);
    g.connect (*a, 0, *b, 0);
    g.connect (*b, 0, *c, 0);
    g.connect (*g.in2, 0, *c, 0);
    g.connect (*c, 0, *d, 0);
    g.connect (*d, 0, *e, 0);
    g.connect (*e, 0, *g.out1, 0);
    g.connect (*e, 0, *g.out2, 0);

    auto plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 2, 2, 4, false);
    ASSERT_NE (plan, nullptr);
    const auto& steps = plan->sampleProgram.steps;
    const auto position = [&] (const lw::NodeProcessor& module) { return &stepOf (*plan, module) - steps.data(); };
    ASSERT_EQ (position (*b), position (*a) + 1);
    ASSERT_EQ (position (*d), position (*c) + 1);
    ASSERT_EQ (position (*e), position (*d) + 1);
    // a follows whichever host input the order puts last.
    const bool aCarried = steps[static_cast<std::size_t> (position (*a) - 1)].module == g.in1.get();

    struct Expected
    {
        const lw::NodeProcessor* module;
        bool carried, adds, fromPrevious, link;
    };
    // a adds the host input to its own held output; c has two cables, so b's output goes through
    // its slot and d reads c's from the slot; e takes d's returned value; the host output
    // modules cannot take a value over. A step that takes the value the step before returned,
    // from a step with no other delivery to make, is a bare link: b (a's cable into itself is
    // no delivery of a's step) and e.
    const Expected cases[] {
        { a.get(), aCarried, true, false, false },
        { b.get(), true, false, aCarried, aCarried },
        { c.get(), false, false, false, false },
        { d.get(), true, false, false, false },
        { e.get(), true, false, true, true },
        { g.out1.get(), false, false, false, false },
    };
    for (const auto& expected : cases)
    {
        const auto& step = stepOf (*plan, *expected.module);
        const auto index = static_cast<std::size_t> (&step - steps.data());
        SCOPED_TRACE (expected.module->displayName() + " at " + std::to_string (index));
        EXPECT_EQ (step.carrier != nullptr, expected.carried);
        EXPECT_EQ (plan->sampleProgram.links.at (index).carrier != nullptr, expected.link);
        EXPECT_EQ (steps[index - 1].linksAfter, expected.link ? step.linksAfter + 1 : 0u);
        if (step.carrier == nullptr)
            continue;
        EXPECT_EQ (step.carriedAdds, expected.adds);
        EXPECT_EQ (step.carriedFromPrevious, expected.fromPrevious);
        EXPECT_EQ (step.carriedInput, &expected.module->audio.inputs[0]);

        // The step before hands that one delivery over and still makes its others.
        const auto& previous = steps[static_cast<std::size_t> (&step - steps.data() - 1)];
        EXPECT_EQ (previous.handsOverStore, ! expected.adds);
        EXPECT_EQ (previous.handsOverAdd, expected.adds);
        const auto& handed = plan->sampleProgram.transfers[previous.firstTransfer
                                                           + (expected.adds ? previous.transferCount : previous.storeCount) - 1];
        EXPECT_EQ (handed.to, step.carriedInput);
        EXPECT_EQ (handed.from, step.carriedFrom);
    }

    // e's output still reaches both host outputs through the slots.
    setHostSample (*g.in1, 0.5f);
    setHostSample (*g.in2, 0.25f);
    cc::runCompiledPlanStep (plan.get(), false);
    EXPECT_EQ (hostSampleOf (*g.out1), e->audio.outputs[0]);
    EXPECT_EQ (hostSampleOf (*g.out2), e->audio.outputs[0]);
    EXPECT_NE (e->audio.outputs[0], 0.0f);
}

// Gains in two kinds of loop: g0 .. g5 in a row from In1 to Out1, g5 back into g0, g1 and g3 each
// into itself, g2 also out to Out2. Most of the row runs as bare links.
void gainRowWithLoops (GoldenGraph& g)
{
    std::vector<std::shared_ptr<lw::NodeProcessor>> row;
    for (int i = 0; i < 6; ++i)
        row.push_back (carriedGain (g, -0.5f - 0.25f * static_cast<float> (i)));

    g.connect (*g.in1, 0, *row.front(), 0);
    for (std::size_t i = 1; i < row.size(); ++i)
        g.connect (*row[i - 1], 0, *row[i], 0);
    g.connect (*row.back(), 0, *row.front(), 0);
    g.connect (*row[1], 0, *row[1], 0);
    g.connect (*row[3], 0, *row[3], 0);
    g.connect (*row[2], 0, *g.out2, 0);
    g.connect (*row.back(), 0, *g.out1, 0);
}

std::vector<std::uint32_t> bitsOfRun (const std::vector<float>& samples)
{
    std::vector<std::uint32_t> bits;
    for (const auto sample : samples)
        bits.push_back (std::bit_cast<std::uint32_t> (sample));
    return bits;
}

// While no meter is read the step runs a row of links call after call; with the meters on it runs
// each of them as a step of its own. Both give the same samples, bit for bit, and a link's meter
// is read again once the meters are on.
TEST (PlanCarriedSamples, LinkedRunsComputeWhatTheirStepsCompute)
{
    constexpr int samples = 300;
    struct Side
    {
        lw::Graph graph;
        GoldenGraph g { graph };
        std::unique_ptr<cc::CompiledPlan> plan;
    };
    Side linked, stepped;
    for (auto* side : { &linked, &stepped })
    {
        gainRowWithLoops (side->g);
        side->plan = cc::buildCompiledGraph (cc::makeCompileSource (&side->graph, nullptr), 2, 2, 4, false);
        ASSERT_NE (side->plan, nullptr);
    }

    const auto& program = linked.plan->sampleProgram;
    ASSERT_GE (std::count_if (program.links.begin(), program.links.end(), [] (const auto& link) { return link.carrier != nullptr; }), 3);
    // g1 adds its own held value as a link, without the store into its input; g3 is no link, as
    // g2 also feeds Out2.
    EXPECT_EQ (program.feedbackInLinked.size() + 1, program.feedbackIn.size());

    // The reference reads every meter, so it runs no link; the linked side reads none.
    RunEvents metersOn;
    metersOn.meterEverySample = true;
    const auto reference = stepPerSample (*stepped.plan, stepped.g, samples, metersOn);

    const auto [in1, in2] = testSignalInputs (samples);
    HostRun run;
    for (std::size_t n = 0; n < static_cast<std::size_t> (samples); ++n)
    {
        setHostSample (*linked.g.in1, in1[n]);
        setHostSample (*linked.g.in2, in2[n]);
        cc::runCompiledPlanStep (linked.plan.get(), false);
        run.out1.push_back (hostSampleOf (*linked.g.out1));
        run.out2.push_back (hostSampleOf (*linked.g.out2));
    }

    ASSERT_NE (reference.out1.back(), 0.0f);
    ASSERT_NE (reference.out2.back(), 0.0f);
    EXPECT_EQ (bitsOfRun (run.out1), bitsOfRun (reference.out1));
    EXPECT_EQ (bitsOfRun (run.out2), bitsOfRun (reference.out2));

    // Every output the plan meters moved with the meters on.
    cc::runCompiledPlanStep (linked.plan.get(), true);
    for (const auto& meter : linked.plan->edgeMeters)
        EXPECT_GT (meter.peak, 0.0f);
}

// The carried step of a Gain stores its input, leaves its output in the slot and returns it, bit
// for bit as its plain step, for signed zeros, NaN and infinities too.
TEST (PlanCarriedSamples, GainsCarriedStepEqualsItsPlainStep)
{
    lw::Graph graph;
    GoldenGraph g (graph);
    auto carried = carriedGain (g, -6.0f), plain = carriedGain (g, -6.0f);
    for (const auto& module : { carried, plain })
    {
        g.connect (*g.in1, 0, *module, 0);
        g.connect (*module, 0, *g.out1, 0);
    }
    ASSERT_NE (cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 1, 1, 4, false), nullptr);

    auto* traits = dynamic_cast<lw::PlanStepTraits*> (carried.get());
    ASSERT_NE (traits, nullptr);
    ASSERT_TRUE (traits->processesCarriedSamples());

    const auto bits = [] (float value) { return std::bit_cast<std::uint32_t> (value); };
    for (const float input : { 0.75f, -0.0f, 0.0f, -3.0e-39f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), -1.0e30f })
    {
        plain->audio.inputs[0] = input;
        plain->processSample();
        const auto returned = traits->processCarriedSample (input);

        EXPECT_EQ (bits (carried->audio.inputs[0]), bits (input)) << input;
        EXPECT_EQ (bits (carried->audio.outputs[0]), bits (plain->audio.outputs[0])) << input;
        EXPECT_EQ (bits (returned), bits (plain->audio.outputs[0])) << input;
    }
}

} // namespace
