// Two like modules that the plan runs side by side in one step: where a pair is formed (and
// where not: one feeding the other, directly, through a third module or around a feedback
// loop), that the order still runs every module after those it reads, and that the outputs stay
// the same bit for bit, per sample and in spans, for test modules and for SK20.

#include "RegistryTestGraph.h"

#include "engine/PlanStepTraits.h"

#include <bit>
#include <cstdint>
#include <string>

namespace
{

using namespace nimbrel::test;

// A one-pole test module that pairs with another of its kind and the same `kind` number while
// `pairs` is set, and counts the pair steps it was run in.
class PairingModule final : public TestModule, public lw::PlanStepTraits
{
public:
    PairingModule (lw::Graph* owner, int pairingKind, bool pairing)
        : TestModule (owner, { .audioIn = 1, .audioOut = 1 }), kind (pairingKind), pairs (pairing) {}

    void processSample() noexcept override
    {
        float sum = 0.0f;
        for (const auto value : audio.inputs)
            sum += value;
        state = 0.5f * state + gain * sum;
        for (auto& output : audio.outputs)
            output = state;
        ++sampleCount;
        log ('s');
    }

    void clearBuffers() override { state = 0.0f; }

    // Where `spans` is set, the same one-pole over a stretch.
    bool processesAudioSpans() const noexcept override { return spans; }
    void processAudioSpan (const lw::AudioSpan& span) noexcept override
    {
        for (std::uint32_t s = 0; s < span.samples; ++s)
        {
            state = 0.5f * state + gain * span.inputs[0][s];
            span.outputs[0][s] = state;
        }
    }

    bool pairsWith (const lw::PlanStepTraits& other) const noexcept override
    {
        const auto* partner = dynamic_cast<const PairingModule*> (&other);
        return pairs && partner != nullptr && partner->kind == kind;
    }

    void processSamplePair (lw::PlanStepTraits& other) noexcept override
    {
        auto& partner = static_cast<PairingModule&> (other);
        ++pairSteps;
        processSample();
        partner.processSample();
    }

    int kind;
    bool pairs;
    bool spans = false;
    float state = 0.0f;
    int pairSteps = 0;
};

std::shared_ptr<PairingModule> addPairing (lw::Graph& graph, const std::string& name, int kind = 0, bool pairs = true)
{
    auto module = std::make_shared<PairingModule> (&graph, kind, pairs);
    lw::initialiseNewNode (*module);
    module->name = name;
    graph.addNode (module);
    return module;
}

std::ptrdiff_t stepPosition (const cc::CompiledPlan& plan, const lw::NodeProcessor& module)
{
    const auto& steps = plan.sampleProgram.steps;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].module == &module)
            return static_cast<std::ptrdiff_t> (i);
    throw std::logic_error ("module not stepped");
}

bool runAsPair (const cc::CompiledPlan& plan, const lw::NodeProcessor& first, const lw::NodeProcessor& second)
{
    const auto a = stepPosition (plan, first), b = stepPosition (plan, second);
    const auto& steps = plan.sampleProgram.steps;
    return b == a + 1 && steps[static_cast<std::size_t> (a)].pairRole == cc::PairRole::runsPair
           && steps[static_cast<std::size_t> (b)].pairRole == cc::PairRole::ranInPair;
}

std::size_t pairCount (const cc::CompiledPlan& plan)
{
    std::size_t count = 0;
    for (const auto& step : plan.sampleProgram.steps)
        count += step.pairRole == cc::PairRole::runsPair ? 1 : 0;
    return count;
}

// Every forward cable leaves a module that runs before its target.
void expectForwardCablesRunInOrder (const cc::CompiledPlan& plan)
{
    for (std::size_t i = 0; i < plan.sampleOrder.size(); ++i)
        for (const auto edge : plan.nodes[plan.sampleOrder[i]].sampleEdgesOut)
        {
            const auto target = std::find (plan.sampleOrder.begin(), plan.sampleOrder.end(), plan.sampleEdges[edge].targetNode);
            EXPECT_GT (target - plan.sampleOrder.begin(), static_cast<std::ptrdiff_t> (i)) << "edge " << edge;
        }
}

TEST (PlanStepPairing, TwoIndependentLikeModulesRunAsOnePairStep)
{
    // In1 -> A -> Out1 and In2 -> B -> Out2.
    TestGraph g;
    auto in1 = g.hostInput ("In1", 1), in2 = g.hostInput ("In2", 2);
    auto a = addPairing (g.graph, "A"), b = addPairing (g.graph, "B");
    auto out1 = g.hostOutput ("Out1", 1), out2 = g.hostOutput ("Out2", 2);
    g.connect (*in1, *a);
    g.connect (*a, *out1);
    g.connect (*in2, *b);
    g.connect (*b, *out2);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_TRUE (runAsPair (*plan, *a, *b));
    EXPECT_EQ (pairCount (*plan), 1u);

    cc::runCompiledPlanStep (plan.get(), true);
    EXPECT_EQ (a->pairSteps + b->pairSteps, 1);
    EXPECT_EQ (a->sampleCount, 1);
    EXPECT_EQ (b->sampleCount, 1);
}

// Which graphs give a pair, with a module "X" between the two where the case says; the first
// module is A, the second B in the node order.
TEST (PlanStepPairing, NoPairWhereOneReachesTheOtherWithinTheSample)
{
    struct Case
    {
        const char* what;
        bool paired;
        std::function<void (TestGraph&, lw::NodeProcessor& a, lw::NodeProcessor& b, lw::NodeProcessor& x)> cable;
    };

    const Case cases[] {
        { "independent, X feeding both", true, [] (TestGraph& g, auto& a, auto& b, auto& x) { g.connect (x, a); g.connect (x, b); } },
        { "A feeds B", false, [] (TestGraph& g, auto& a, auto& b, auto&) { g.connect (a, b); } },
        { "B feeds A", false, [] (TestGraph& g, auto& a, auto& b, auto&) { g.connect (b, a); } },
        { "A feeds B through X", false, [] (TestGraph& g, auto& a, auto& b, auto& x) { g.connect (a, x); g.connect (x, b); } },
        // A -> X -> B forward, B back into A one sample late: the loop orders A, X, B.
        { "a loop through A, X and B", false, [] (TestGraph& g, auto& a, auto& b, auto& x)
          { g.connect (a, x); g.connect (x, b); g.connect (b, a); } },
        // Each in a loop of its own: the feedback cables order nothing between them.
        { "each in its own loop", true, [] (TestGraph& g, auto& a, auto& b, auto&) { g.connect (a, a); g.connect (b, b); } },
        // A -> X forward and X back into A: B beside the loop.
        { "A in a loop with X, B beside it", true, [] (TestGraph& g, auto& a, auto&, auto& x) { g.connect (a, x); g.connect (x, a); } },
    };

    for (const auto& c : cases)
    {
        TestGraph g;
        auto in = g.hostInput ("In", 1);
        auto a = addPairing (g.graph, "A");
        auto x = g.gain ("X");
        auto b = addPairing (g.graph, "B");
        auto out = g.hostOutput ("Out", 1);
        g.connect (*in, *a);
        g.connect (*in, *b);
        g.connect (*a, *out);
        g.connect (*b, *out);
        c.cable (g, *a, *b, *x);

        auto plan = g.compile();
        ASSERT_NE (plan, nullptr) << c.what;
        EXPECT_EQ (runAsPair (*plan, *a, *b) || runAsPair (*plan, *b, *a), c.paired) << c.what;
        EXPECT_EQ (pairCount (*plan), c.paired ? 1u : 0u) << c.what;
        expectForwardCablesRunInOrder (*plan);
    }
}

TEST (PlanStepPairing, OnlyModulesThatSayTheyPairArePaired)
{
    for (const auto& [kindB, pairsB, expected] : { std::tuple { 0, true, true }, { 1, true, false }, { 0, false, false } })
    {
        TestGraph g;
        auto in = g.hostInput ("In", 1);
        auto a = addPairing (g.graph, "A", 0, true);
        auto b = addPairing (g.graph, "B", kindB, pairsB);
        auto out = g.hostOutput ("Out", 1);
        g.connect (*in, *a);
        g.connect (*in, *b);
        g.connect (*a, *out);
        g.connect (*b, *out);

        auto plan = g.compile();
        ASSERT_NE (plan, nullptr);
        EXPECT_EQ (pairCount (*plan), expected ? 1u : 0u) << "kind " << kindB << ", pairs " << pairsB;
    }
}

// In the node order: A, then P (fed by A), Q (feeding B), then B, and a third pairing module C
// after them. A and B come together: Q moves before A, P after B, and C stays alone.
TEST (PlanStepPairing, ModulesBetweenTheTwoMoveAsideWithoutRunningBeforeWhatTheyRead)
{
    TestGraph g;
    auto in1 = g.hostInput ("In1", 1), in2 = g.hostInput ("In2", 2);
    auto a = addPairing (g.graph, "A");
    auto p = g.gain ("P");
    auto q = g.gain ("Q");
    auto b = addPairing (g.graph, "B");
    auto c = addPairing (g.graph, "C");
    auto out = g.hostOutput ("Out", 1);
    g.connect (*in1, *a);
    g.connect (*a, *p);
    g.connect (*p, *out);
    g.connect (*in2, *q);
    g.connect (*q, *b);
    g.connect (*b, *out);
    g.connect (*p, *c);    // C is reached from A: only B can pair with A
    g.connect (*b, *c);    // and from B
    g.connect (*c, *out);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_TRUE (runAsPair (*plan, *a, *b));
    EXPECT_EQ (pairCount (*plan), 1u);
    EXPECT_LT (stepPosition (*plan, *q), stepPosition (*plan, *a));
    EXPECT_GT (stepPosition (*plan, *p), stepPosition (*plan, *b));
    expectForwardCablesRunInOrder (*plan);
}

// Pairs that differ only in whether the modules say they pair: in1 -> A -> Gain -> C -> out1,
// in2 -> B -> D -> out2, A also into D, C back into A one sample late, B into itself. A pairs
// with B, C with D; a registry gain between them runs block-wise in spans.
GraphRecipe pairingRecipe (bool pairs, std::vector<std::shared_ptr<PairingModule>>& made)
{
    return [pairs, &made] (GoldenGraph& g)
    {
        auto a = addPairing (g.graph, "A", 0, pairs), b = addPairing (g.graph, "B", 0, pairs);
        auto c = addPairing (g.graph, "C", 0, pairs), d = addPairing (g.graph, "D", 0, pairs);
        a->gain = 0.3f, b->gain = 0.7f, c->gain = 0.9f, d->gain = 0.4f;
        made = { a, b, c, d };
        auto gain = g.add ("GainProcessor");
        GoldenGraph::set (*gain, "gain", -3.0f);
        auto e = g.add ("GainProcessor");
        GoldenGraph::set (*e, "gain", -1.0f);

        g.connect (*g.in1, 0, *a, 0);
        g.connect (*a, 0, *gain, 0);
        g.connect (*gain, 0, *c, 0);
        g.connect (*c, 0, *g.out1, 0);
        g.connect (*g.in2, 0, *b, 0);
        g.connect (*b, 0, *d, 0);
        g.connect (*d, 0, *e, 0);
        g.connect (*e, 0, *g.out2, 0);
        g.connect (*a, 0, *d, 0);
        g.connect (*c, 0, *a, 0);
        g.connect (*b, 0, *b, 0);
    };
}

TEST (PlanStepPairing, PairedStepsComputeWhatUnpairedOnesComputeBitForBit)
{
    for (const bool inSpans : { false, true })
    {
        HostRun runs[2];
        for (const bool pairs : { false, true })
        {
            std::vector<std::shared_ptr<PairingModule>> made;
            lw::Graph graph;
            GoldenGraph g (graph);
            pairingRecipe (pairs, made) (g);
            auto plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 2, 2, 4, false);
            ASSERT_NE (plan, nullptr);
            EXPECT_EQ (pairCount (*plan), pairs ? 2u : 0u);
            plan->spanProgram.shortestSpan = 1;

            RunEvents events;
            events.cuts = { 1000 };
            events.before = [&] (int n)
            {
                if (n == 1000)
                    cc::resetCompiledPlan (plan.get());
            };
            runs[pairs] = inSpans ? stepInSpans (*plan, g, 2000, { 1, 7, 333, 512 }, events) : stepPerSample (*plan, g, 2000, events);

            int pairSteps = 0;
            for (const auto& module : made)
                pairSteps += module->pairSteps;
            EXPECT_EQ (pairSteps > 0, pairs) << "in spans " << inSpans;
        }

        ASSERT_EQ (runs[0].out1.size(), runs[1].out1.size());
        for (std::size_t n = 0; n < runs[0].out1.size(); ++n)
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (runs[0].out1[n]), std::bit_cast<std::uint32_t> (runs[1].out1[n]))
                << "in spans " << inSpans << ", sample " << n;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (runs[0].out2[n]), std::bit_cast<std::uint32_t> (runs[1].out2[n]))
                << "in spans " << inSpans << ", sample " << n;
        }
    }
}

// A pair whose first module runs block-wise in spans (it is outside every loop and can take
// spans) and whose second steps sample by sample (it feeds itself): in spans each runs alone,
// and the outputs are those of the per-sample steps, where they run as a pair.
TEST (PlanStepPairing, APairSplitBetweenBlockAndSampleWiseRunsAloneInSpans)
{
    lw::Graph graph;
    GoldenGraph g (graph);
    auto a = addPairing (graph, "A"), b = addPairing (graph, "B");
    a->spans = true;
    a->gain = 0.6f, b->gain = 0.3f;
    g.connect (*g.in1, 0, *a, 0);
    g.connect (*a, 0, *g.out1, 0);
    g.connect (*g.in2, 0, *b, 0);
    g.connect (*b, 0, *b, 0);
    g.connect (*b, 0, *g.out2, 0);

    auto plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 2, 2, 4, false);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (pairCount (*plan), 1u);
    ASSERT_TRUE (plan->spanProgram.usable);
    for (const auto& step : plan->spanProgram.sampleSteps)
        EXPECT_EQ (step.pairRole, cc::PairRole::none);

    plan->spanProgram.shortestSpan = 1;
    const auto perSample = stepPerSample (*plan, g, 1000);
    EXPECT_GT (a->pairSteps, 0);
    cc::resetCompiledPlan (plan.get());
    const auto inSpans = stepInSpans (*plan, g, 1000, { 1, 7, 333, 512 });

    for (std::size_t n = 0; n < perSample.out1.size(); ++n)
    {
        ASSERT_EQ (std::bit_cast<std::uint32_t> (perSample.out1[n]), std::bit_cast<std::uint32_t> (inSpans.out1[n])) << n;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (perSample.out2[n]), std::bit_cast<std::uint32_t> (inSpans.out2[n])) << n;
    }
}

// Two SK20 modules in stereo, as the factory patch has them (the cutoff of each modulated from
// its own host input at audio rate on one side), give what each gives alone in a graph of its
// own, whatever their settings: the same, or different oversampling (which they then run apart).
TEST (PlanStepPairing, StereoSk20GivesWhatEachSideGivesAlone)
{
    struct Side
    {
        float cutoff, resonance, oversampling;
    };
    struct Case
    {
        const char* what;
        Side left, right;
    };

    for (const auto& c : { Case { "alike", { 0.16f, 0.55f, 2.0f }, { 0.16f, 0.55f, 2.0f } },
                           Case { "different cutoffs", { 0.6f, 0.9f, 2.0f }, { 0.1f, 0.2f, 2.0f } },
                           Case { "different factors", { 0.3f, 0.5f, 1.0f }, { 0.3f, 0.5f, 4.0f } } })
    {
        const auto setUp = [] (GoldenGraph& g, const Side& side)
        {
            auto filter = g.add ("SK20FilterProcessor");
            GoldenGraph::set (*filter, "cutoff", side.cutoff);
            GoldenGraph::set (*filter, "resonance", side.resonance);
            GoldenGraph::set (*filter, "modamt", 0.1f);
            GoldenGraph::set (*filter, "oversampling", side.oversampling);
            return filter;
        };

        // Both sides in one graph: In1 -> L -> Out1, In2 -> R -> Out2, In2 also on R's cutoff.
        lw::Graph stereoGraph;
        GoldenGraph stereo (stereoGraph);
        auto left = setUp (stereo, c.left), right = setUp (stereo, c.right);
        stereo.connect (*stereo.in1, 0, *left, 0);
        stereo.connect (*left, 0, *stereo.out1, 0);
        stereo.connect (*stereo.in2, 0, *right, 0);
        stereo.connect (*stereo.in2, 0, *right, 0, lw::PinKind::modulation);
        stereo.connect (*right, 0, *stereo.out2, 0);
        auto plan = cc::buildCompiledGraph (cc::makeCompileSource (&stereoGraph, nullptr), 2, 2, 4, true);
        ASSERT_NE (plan, nullptr);
        EXPECT_TRUE (runAsPair (*plan, *left, *right) || runAsPair (*plan, *right, *left)) << c.what;
        const auto both = stepPerSample (*plan, stereo, 3000);

        // Each side alone, on the same host input.
        lw::Graph leftGraph, rightGraph;
        GoldenGraph leftAlone (leftGraph), rightAlone (rightGraph);
        auto onlyLeft = setUp (leftAlone, c.left), onlyRight = setUp (rightAlone, c.right);
        leftAlone.connect (*leftAlone.in1, 0, *onlyLeft, 0);
        leftAlone.connect (*onlyLeft, 0, *leftAlone.out1, 0);
        rightAlone.connect (*rightAlone.in2, 0, *onlyRight, 0);
        rightAlone.connect (*rightAlone.in2, 0, *onlyRight, 0, lw::PinKind::modulation);
        rightAlone.connect (*onlyRight, 0, *rightAlone.out2, 0);
        auto leftPlan = cc::buildCompiledGraph (cc::makeCompileSource (&leftGraph, nullptr), 2, 2, 4, true);
        auto rightPlan = cc::buildCompiledGraph (cc::makeCompileSource (&rightGraph, nullptr), 2, 2, 4, true);
        ASSERT_NE (leftPlan, nullptr);
        ASSERT_NE (rightPlan, nullptr);
        const auto leftRun = stepPerSample (*leftPlan, leftAlone, 3000);
        const auto rightRun = stepPerSample (*rightPlan, rightAlone, 3000);

        for (std::size_t n = 0; n < both.out1.size(); ++n)
        {
            ASSERT_EQ (std::bit_cast<std::uint32_t> (both.out1[n]), std::bit_cast<std::uint32_t> (leftRun.out1[n]))
                << c.what << ", sample " << n;
            ASSERT_EQ (std::bit_cast<std::uint32_t> (both.out2[n]), std::bit_cast<std::uint32_t> (rightRun.out2[n]))
                << c.what << ", sample " << n;
        }
    }
}

} // namespace
