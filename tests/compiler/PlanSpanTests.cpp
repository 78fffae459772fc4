// The plan stepped in spans: which modules run block-wise, and that a span computes bit for bit
// what the per-sample step computes, around feedback loops, control ticks, audio-rate modulation,
// settings changed between samples and edge meters, over host blocks of odd sizes.

#include "RegistryTestGraph.h"

#include <bit>
#include <cstdint>

namespace
{

using namespace nimbrel::test;
using SpanModuleRef = std::shared_ptr<lw::NodeProcessor>;

// Looks the module up by address in the plan's list of block steps. False means only that the
// module is not in that list, so a test that needs more, such as that a loop was compiled at all,
// has to check it separately.
bool runsBlockWise (const cc::CompiledPlan& plan, const lw::NodeProcessor& module)
{
    const auto& steps = plan.spanProgram.blockSteps;
    return std::any_of (steps.begin(), steps.end(), [&] (const auto& step) { return step.module == &module; });
}

// Adds a module of the given type and sets at most one setting on it. With a null key the value is
// ignored and the module keeps the settings it was made with, as for the Add module in
// `LoopGraph`.
SpanModuleRef spanModule (GoldenGraph& g, const char* type, const char* key = nullptr, float value = 0.0f)
{
    auto module = g.add (type);
    if (key != nullptr)
        GoldenGraph::set (*module, key, value);
    return module;
}

// In1 -> Gain a -> HighCut b -> Add c -> Gain f -> Out1, with a loop c -> HighCut d -> Gain e -> c
// and b also to Out2. Whether f runs block-wise depends on where the plan's order puts it: a
// module that the order places between the two ends of a loop steps with the loop.
struct LoopGraph
{
    // Shared pointers, so that a test can find a module in the plan by its address, and a case can
    // copy one into its setting change and use it after this struct is gone.
    SpanModuleRef a, b, c, d, e, f;

    explicit LoopGraph (GoldenGraph& g)
    {
        a = spanModule (g, "GainProcessor", "gain", -2.0f);
        b = spanModule (g, "HighCutProcessor", "freq", 3000.0f);
        c = spanModule (g, "AddProcessor");
        d = spanModule (g, "HighCutProcessor", "freq", 800.0f);
        e = spanModule (g, "GainProcessor", "gain", -4.0f);
        f = spanModule (g, "GainProcessor", "gain", 1.5f);
        g.connect (*g.in1, 0, *a, 0);
        g.connect (*a, 0, *b, 0);
        g.connect (*b, 0, *c, 0);
        g.connect (*c, 0, *d, 0);
        g.connect (*d, 0, *e, 0);
        // Closes the loop on the Add's second input. Its first input takes b, so what comes from
        // outside and what comes back stay on separate pins.
        g.connect (*e, 0, *c, 1);
        g.connect (*c, 0, *f, 0);
        g.connect (*f, 0, *g.out1, 0);
        g.connect (*b, 0, *g.out2, 0);
    }
};

// The members depend on their order: `g` is constructed from `graph`, so `graph` has to come
// first. Members are destroyed in reverse, so the plan goes before the graph it was built from.
struct SpanFixture
{
    lw::Graph graph;
    GoldenGraph g { graph };
    std::unique_ptr<cc::CompiledPlan> plan;

    // Builds the plan from the graph as it stands, with the divider that `g` holds at that moment.
    // Modules, cables and the divider therefore have to be in place before the call, and a second
    // call replaces the plan.
    void compile() { plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 2, 2, g.divider, false); }


    // In1 -> Gain -> HighCut -> Out1.
    std::pair<SpanModuleRef, SpanModuleRef> addChain()
    {
        auto gain = spanModule (g, "GainProcessor", "gain", -1.0f);
        auto filter = spanModule (g, "HighCutProcessor", "freq", 1000.0f);
        g.connect (*g.in1, 0, *gain, 0);
        g.connect (*gain, 0, *filter, 0);
        g.connect (*filter, 0, *g.out1, 0);
        return { gain, filter };
    }
};

TEST (PlanSpan, ChainRunsBlockWiseBetweenTheHostModules)
{
    SpanFixture f;
    const auto [gain, filter] = f.addChain();
    f.compile();
    ASSERT_NE (f.plan, nullptr);

    const auto& span = f.plan->spanProgram;
    ASSERT_TRUE (span.usable);
    EXPECT_TRUE (runsBlockWise (*f.plan, *gain));
    EXPECT_TRUE (runsBlockWise (*f.plan, *filter));
    EXPECT_FALSE (runsBlockWise (*f.plan, *f.g.in1));
    EXPECT_FALSE (runsBlockWise (*f.plan, *f.g.out1));
    // One block-wise segment for two block-wise modules: the gain and the filter share a segment
    // instead of getting one each.
    EXPECT_EQ (std::count_if (span.segments.begin(), span.segments.end(), [] (const auto& s) { return s.blockWise; }), 1);
}

TEST (PlanSpan, EverythingBetweenTheEndsOfAFeedbackLoopStepsSampleBySample)
{
    SpanFixture f;
    const LoopGraph loop (f.g);
    f.compile();
    ASSERT_NE (f.plan, nullptr);
    // Shows that the compiler really made a feedback edge. Without one, the expectations below
    // would say nothing about loops.
    ASSERT_FALSE (f.plan->feedbackEdges.empty());
    ASSERT_TRUE (f.plan->spanProgram.usable);

    EXPECT_TRUE (runsBlockWise (*f.plan, *loop.a));
    EXPECT_TRUE (runsBlockWise (*f.plan, *loop.b));
    EXPECT_FALSE (runsBlockWise (*f.plan, *loop.c));
    EXPECT_FALSE (runsBlockWise (*f.plan, *loop.d)) << "inside the loop, though it could process spans";
    EXPECT_FALSE (runsBlockWise (*f.plan, *loop.e)) << "inside the loop, though it could process spans";
}

// The gain's output goes two ways, as audio into the filter and as modulation into the AmpMod. The
// filter has to stay block-wise although its source also feeds a module that steps sample by
// sample.
TEST (PlanSpan, AModuleFedAtAudioRateOnAModulationInputStepsSampleBySample)
{
    SpanFixture f;
    const auto [gain, filter] = f.addChain();
    auto ampMod = spanModule (f.g, "AmpModProcessor", "modamt", 0.5f);
    f.g.connect (*f.g.in2, 0, *ampMod, 0);
    f.g.connect (*gain, 0, *ampMod, 0, lw::PinKind::modulation);
    f.g.connect (*ampMod, 0, *f.g.out2, 0);
    f.compile();
    ASSERT_NE (f.plan, nullptr);

    EXPECT_TRUE (runsBlockWise (*f.plan, *filter));
    EXPECT_FALSE (runsBlockWise (*f.plan, *ampMod));
}

//==============================================================================
struct SpanCase
{
    const char* name;
    // Written into the test graph before `build` runs, and read from there when the plan is
    // compiled.
    int divider;
    // Builds the graph; returns the setting change to make at `changeAt`.
    std::function<std::function<void()> (GoldenGraph&)> build;
};

// A fast LFO on a filter's cutoff (see `SpanFixture::sweptFilter`).
SpanModuleRef sweptFilterIn (GoldenGraph& g)
{
    // Cables the LFO's first modulation output to the filter's first modulation input. `at (0)`
    // throws if either module has no such pin, so a changed pin layout fails loudly instead of
    // leaving the filter unswept. Only the filter is returned, for the caller to cable its audio.
    auto lfo = spanModule (g, "LfoProcessor", "freq", 40.0f);
    auto filter = spanModule (g, "FilterProcessor", "freq", 1200.0f);
    GoldenGraph::connect (g.graph, pinsOfKind (*lfo, false, lw::PinKind::modulation).at (0),
                          pinsOfKind (*filter, true, lw::PinKind::modulation).at (0));
    return filter;
}

// Not a multiple of 7 or 333: six blocks of 333 make 1998 samples and leave 50 over, while blocks
// of 512 fit exactly four times.
constexpr int spanCaseSamples = 2048;
// With blocks of 512 the change comes 265 samples into the second block, and with blocks of 333 it
// comes 111 samples into the third.
constexpr int changeAt = 777;   // odd, inside host blocks of every size tested

// Each entry holds a recipe and not a finished graph, because every run needs modules whose state
// starts afresh. `build` adds and cables the modules and returns the setting change without making
// it; the caller decides when it happens.
const std::vector<SpanCase> spanCases {
    { "feedback loop between block-wise modules", 4, [] (GoldenGraph& g) -> std::function<void()>
    {
        const LoopGraph loop (g);
        // Copies the two shared pointers, since `loop` ends when this function returns and the
        // change is made much later, in the middle of the run.
        return [f = loop.f, b = loop.b]
        {
            GoldenGraph::set (*f, "gain", -6.0f);
            GoldenGraph::set (*b, "freq", 500.0f);
        };
    } },
    // The per-sample step hands the gains' inputs over in registers; the span's sample-wise
    // stretches move them through the slots.
    { "gains in one-sample loops, each and around the chain", 4, [] (GoldenGraph& g) -> std::function<void()>
    {
        auto front = spanModule (g, "HighCutProcessor", "freq", 4000.0f);
        auto first = spanModule (g, "GainProcessor", "gain", -1.0f);
        auto second = spanModule (g, "GainProcessor", "gain", -7.0f);
        auto third = spanModule (g, "GainProcessor", "gain", -2.5f);
        auto last = spanModule (g, "GainProcessor", "gain", -0.5f);
        g.connect (*g.in1, 0, *front, 0);
        g.connect (*front, 0, *first, 0);
        g.connect (*first, 0, *second, 0);
        // A second cable into the same input pin, so the gain takes the sum of `first` and the
        // second host input, and with the loop below also its own last output.
        g.connect (*g.in2, 0, *second, 0);
        g.connect (*second, 0, *third, 0);
        g.connect (*third, 0, *last, 0);
        // Cables each of the three gains back into its own input. `last` gets no such cable; it
        // closes the outer loop into `first` instead, so `first` sums three cables: `front`,
        // itself and `last`.
        for (const auto& module : { first, second, third })
            g.connect (*module, 0, *module, 0);
        g.connect (*last, 0, *first, 0);
        g.connect (*last, 0, *g.out1, 0);
        g.connect (*third, 0, *g.out2, 0);
        return [third] { GoldenGraph::set (*third, "gain", -4.0f); };
    } },
    // The per-sample step hands each gain its input in a register, the first gain of the loop
    // taking it from a gain that runs block-wise in spans.
    { "gain chain whose loop starts after a block-wise gain", 4, [] (GoldenGraph& g) -> std::function<void()>
    {
        auto input = spanModule (g, "GainProcessor", "gain", 2.0f);
        auto lead = spanModule (g, "GainProcessor", "gain", -1.5f);
        auto first = spanModule (g, "GainProcessor", "gain", -3.0f);
        auto second = spanModule (g, "GainProcessor", "gain", -2.0f);
        auto third = spanModule (g, "GainProcessor", "gain", -6.0f);
        g.connect (*g.in1, 0, *input, 0);
        g.connect (*input, 0, *lead, 0);
        g.connect (*lead, 0, *first, 0);
        g.connect (*first, 0, *second, 0);
        g.connect (*second, 0, *third, 0);
        // The loop runs from `first` through `second` to `third` and back. `input` and `lead` stay
        // outside it, so the signal passes from block-wise to sample-wise stepping at the cable
        // from `lead` to `first`.
        g.connect (*third, 0, *first, 0);
        g.connect (*third, 0, *g.out1, 0);
        g.connect (*second, 0, *g.out2, 0);
        // Changes the last gain before the loop, so the new value has to reach the loop's first
        // gain at the same sample as in the per-sample run.
        return [lead] { GoldenGraph::set (*lead, "gain", -9.0f); };
    } },
    { "control-rate crossfade between gain chains, divider 16", 16, [] (GoldenGraph& g) -> std::function<void()>
    {
        auto pre1 = spanModule (g, "GainProcessor", "gain", -3.0f);
        auto pre2 = spanModule (g, "HighCutProcessor", "freq", 2000.0f);
        auto crossfade = g.add ("CrossfadeProcessor");
        auto control = g.add ("MultiplyProcessor");
        auto post = spanModule (g, "HighCutProcessor", "freq", 5000.0f);
        g.connect (*g.in1, 0, *pre1, 0);
        g.connect (*g.in2, 0, *pre2, 0);
        g.connect (*pre1, 0, *crossfade, 0);
        g.connect (*pre2, 0, *crossfade, 1);
        g.connect (*g.in2, 0, *control, 0);
        g.connect (*pre1, 0, *control, 1);
        // The product reaches only the crossfade's modulation input. `pre1` feeds both this
        // control path and the crossfade's audio, so the setting change below shows up in both.
        g.connect (*control, 0, *crossfade, 0, lw::PinKind::modulation);
        g.connect (*crossfade, 0, *post, 0);
        g.connect (*post, 0, *g.out1, 0);
        g.connect (*pre2, 0, *g.out2, 0);
        return [pre1] { GoldenGraph::set (*pre1, "gain", 2.0f); };
    } },
    // The ticks run inside the filter's sample-wise segment, the gains block-wise around it.
    { "LFO sweeping a filter between block-wise modules, divider 4", 4, [] (GoldenGraph& g) -> std::function<void()>
    {
        auto pre = spanModule (g, "GainProcessor", "gain", -2.0f);
        auto filter = sweptFilterIn (g);
        auto post = spanModule (g, "HighCutProcessor", "freq", 6000.0f);
        auto other = spanModule (g, "HighCutProcessor", "freq", 900.0f);
        g.connect (*g.in1, 0, *pre, 0);
        g.connect (*pre, 0, *filter, 0);
        g.connect (*filter, 0, *post, 0);
        g.connect (*post, 0, *g.out1, 0);
        g.connect (*g.in2, 0, *other, 0);
        g.connect (*other, 0, *g.out2, 0);
        // The second cable into Out2, which so carries the sum of the swept filter and of `other`,
        // a module with no cable to or from the sweep.
        g.connect (*filter, 0, *g.out2, 0);
        return [filter, post]
        {
            GoldenGraph::set (*filter, "freq", 400.0f);
            GoldenGraph::set (*post, "freq", 2500.0f);
        };
    } },
    // Swept filters with a block-wise module between them: the ticks cut the spans.
    { "LFO-swept filters on both sides of a block-wise module, divider 4", 4, [] (GoldenGraph& g) -> std::function<void()>
    {
        auto first = sweptFilterIn (g);
        auto between = spanModule (g, "HighCutProcessor", "freq", 3000.0f);
        auto second = sweptFilterIn (g);
        g.connect (*g.in1, 0, *first, 0);
        g.connect (*first, 0, *between, 0);
        g.connect (*between, 0, *second, 0);
        g.connect (*second, 0, *g.out1, 0);
        // A cable straight from a host input to a host output, with no module between them to
        // compute anything.
        g.connect (*g.in2, 0, *g.out2, 0);
        return [between] { GoldenGraph::set (*between, "freq", 700.0f); };
    } },
    { "audio-rate modulation and cables summed into block-wise inputs, divider 1", 1, [] (GoldenGraph& g) -> std::function<void()>
    {
        auto gain = spanModule (g, "GainProcessor", "gain", -1.0f);
        auto ampMod = spanModule (g, "AmpModProcessor", "modamt", 0.7f);
        auto sum = spanModule (g, "HighCutProcessor", "freq", 7000.0f);
        auto tail = spanModule (g, "GainProcessor", "gain", 0.5f);
        g.connect (*g.in1, 0, *gain, 0);
        g.connect (*g.in2, 0, *ampMod, 0);
        g.connect (*gain, 0, *ampMod, 0, lw::PinKind::modulation);
        // Three cables end on this one input: the gain, the AmpMod and the second host input.
        // Float addition is not associative, so the sum matches bit for bit only if spans add the
        // cables in an order that gives the per-sample result.
        g.connect (*gain, 0, *sum, 0);
        g.connect (*ampMod, 0, *sum, 0);
        g.connect (*g.in2, 0, *sum, 0);
        g.connect (*sum, 0, *tail, 0);
        g.connect (*tail, 0, *g.out1, 0);
        g.connect (*ampMod, 0, *g.out2, 0);
        g.connect (*tail, 0, *g.out2, 0);
        return [sum] { GoldenGraph::set (*sum, "freq", 300.0f); };
    } },
};

std::vector<std::vector<int>> spanHostBlocks()
{
    return { { 1 }, { 7 }, { 333 }, { 512 }, { 1, 7, 333, 512 } };
}

// What is kept of a run. The plan and graph end with `runSpanCase`, so outputs and meter readings
// are copied out for the comparison.
struct SpanRun
{
    HostRun outputs;
    std::vector<cc::MeterReading> meters;
    // Says that the plan has a usable span program, not that this run used it: the per-sample run
    // fills it in the same way.
    bool blockWise = false;
};

// `shortestSpan` 1 runs the segments over every stretch between control ticks, however short.
SpanRun runSpanCase (const SpanCase& c, const std::vector<int>* hostBlocks, std::uint32_t shortestSpan = 1)
{
    // A fresh graph and plan for each run, so no filter state, loop value or changed setting
    // carries over from the run before.
    SpanFixture f;
    // Has to come before `compile`, which reads the divider from `g`.
    f.g.divider = c.divider;
    const auto change = c.build (f.g);
    f.compile();
    // Throws because GoogleTest's fatal assertions work only in functions that return void.
    if (f.plan == nullptr)
        throw std::logic_error ("no plan");

    RunEvents events;
    // The change is made only when the hook is called with exactly this sample, so a span has to
    // end there. A span running across it would compute samples on both sides with the same
    // settings.
    events.cuts = { changeAt };
    events.meterEverySample = true;
    events.before = [&] (int n)
    {
        if (n == changeAt)
            change();
    };

    // Set after compiling, because the value lives in the plan and a new plan brings its own.
    f.plan->spanProgram.shortestSpan = shortestSpan;
    SpanRun run;
    run.blockWise = f.plan->spanProgram.usable;
    // A null block list selects the per-sample step, which gives the reference; otherwise the same
    // events run over spans.
    run.outputs = hostBlocks != nullptr ? stepInSpans (*f.plan, f.g, spanCaseSamples, *hostBlocks, events)
                                        : stepPerSample (*f.plan, f.g, spanCaseSamples, events);
    for (const auto& meter : f.plan->edgeMeters)
        run.meters.push_back ({ meter.peak, meter.flags });
    return run;
}

std::vector<std::uint32_t> bitsOf (const std::vector<float>& samples)
{
    std::vector<std::uint32_t> bits;
    for (const auto sample : samples)
        bits.push_back (std::bit_cast<std::uint32_t> (sample));
    return bits;
}

// Each case runs once per sample as the reference and then ten times in spans: five lists of host
// blocks, each with a shortest span of 1 and with the default.
TEST (PlanSpan, SpansComputeWhatSamplesComputeBitForBit)
{
    for (const auto& c : spanCases)
    {
        const auto reference = runSpanCase (c, nullptr);
        ASSERT_EQ (reference.outputs.out1.size(), static_cast<std::size_t> (spanCaseSamples));
        // Guards against an empty comparison: two runs without meters would agree whatever the
        // spans did to them.
        ASSERT_FALSE (reference.meters.empty()) << c.name;

        for (const auto& blocks : spanHostBlocks())
            for (const auto shortestSpan : { 1u, cc::SpanProgram::defaultShortestSpan })
            {
                const auto spans = runSpanCase (c, &blocks, shortestSpan);
                SCOPED_TRACE (std::string (c.name) + ", first host block " + std::to_string (blocks.front()) + ", shortest span "
                              + std::to_string (shortestSpan));
                EXPECT_TRUE (spans.blockWise);
                EXPECT_EQ (bitsOf (spans.outputs.out1), bitsOf (reference.outputs.out1));
                EXPECT_EQ (bitsOf (spans.outputs.out2), bitsOf (reference.outputs.out2));

                // Fatal, because the loop below indexes both vectors by the same number.
                ASSERT_EQ (spans.meters.size(), reference.meters.size());
                for (std::size_t m = 0; m < spans.meters.size(); ++m)
                {
                    EXPECT_EQ (std::bit_cast<std::uint32_t> (spans.meters[m].peak), std::bit_cast<std::uint32_t> (reference.meters[m].peak)) << m;
                    EXPECT_EQ (spans.meters[m].flags, reference.meters[m].flags) << m;
                }
            }
    }
}

// A control tick with work runs inside the one sample segment that holds every module it
// touches, so that spans run past it; where those modules lie in two sample segments, the ticks
// cut the spans as before.
TEST (PlanSpan, AControlTickRunsInsideTheSegmentOfTheModulesItTouches)
{
    const auto tickSegmentsOf = [] (const cc::SpanProgram& span)
    {
        return std::count_if (span.segments.begin(), span.segments.end(), [] (const auto& s) { return s.runsControlTick; });
    };

    {
        SpanFixture f;
        auto [gain, filter] = f.addChain();
        auto swept = sweptFilterIn (f.g);
        auto tail = spanModule (f.g, "GainProcessor", "gain", -1.0f);
        // The plain filter now feeds both Out1 and the swept filter. The swept filter is the only
        // module here expected to step by sample, so a single segment can hold all that a tick
        // touches.
        f.g.connect (*filter, 0, *swept, 0);
        f.g.connect (*swept, 0, *tail, 0);
        f.g.connect (*tail, 0, *f.g.out2, 0);
        f.compile();
        ASSERT_NE (f.plan, nullptr);

        const auto& span = f.plan->spanProgram;
        EXPECT_TRUE (span.usable);
        EXPECT_TRUE (span.ticksInside);
        EXPECT_EQ (tickSegmentsOf (span), 1);
        EXPECT_FALSE (runsBlockWise (*f.plan, *swept));
        for (const auto* module : { gain.get(), filter.get(), tail.get() })
            EXPECT_TRUE (runsBlockWise (*f.plan, *module));

        // A span of 64 runs as one, however many ticks fall in it.
        std::vector<float> input (cc::SpanProgram::maximumSamples, 0.5f);
        // The plan gets a bare pointer, so `input` has to outlive the span call and hold at least
        // as many samples as the call reads.
        f.plan->spanProgram.hostInputs.at (bindingOf (f.plan->inputBindings, *f.g.in1)) = input.data();
        // Starts one step past zero, so the span does not begin at the counter's wrap. The counter
        // has to advance by the whole span and wrap at the divider: for 64 samples and a divider
        // of 4, 65 % 4 gives 1.
        f.plan->stepCounter = 1;
        cc::runCompiledPlanSpan (f.plan.get(), cc::SpanProgram::maximumSamples, false);
        EXPECT_EQ (f.plan->stepCounter, (1 + cc::SpanProgram::maximumSamples) % f.plan->divider);
    }
    {
        SpanFixture f;
        auto first = sweptFilterIn (f.g);
        // This gain still runs block-wise, which puts the two swept filters in separate sample
        // segments. No single segment then holds every module a tick touches, so none is marked to
        // run ticks.
        auto between = spanModule (f.g, "GainProcessor", "gain", -1.0f);
        auto second = sweptFilterIn (f.g);
        f.g.connect (*f.g.in1, 0, *first, 0);
        f.g.connect (*first, 0, *between, 0);
        f.g.connect (*between, 0, *second, 0);
        f.g.connect (*second, 0, *f.g.out1, 0);
        f.compile();
        ASSERT_NE (f.plan, nullptr);

        const auto& span = f.plan->spanProgram;
        EXPECT_TRUE (span.usable);
        EXPECT_FALSE (span.ticksInside);
        EXPECT_EQ (tickSegmentsOf (span), 0);
        EXPECT_TRUE (runsBlockWise (*f.plan, *between));
    }
}

// A span longer than the buffers is cut to them, and a span of no samples does nothing.
TEST (PlanSpan, SpanLengthIsBoundedByTheBuffers)
{
    SpanFixture f;
    // At a gain setting of 0 the test expects the input value back unchanged, so 0.25 in the
    // output shows that a sample was computed, and 0 that it was not.
    auto gain = spanModule (f.g, "GainProcessor", "gain", 0.0f);
    f.g.connect (*f.g.in1, 0, *gain, 0);
    f.g.connect (*gain, 0, *f.g.out1, 0);
    f.compile();
    ASSERT_NE (f.plan, nullptr);

    std::vector<float> input (cc::SpanProgram::maximumSamples * 2, 0.25f);
    auto& span = f.plan->spanProgram;
    span.hostInputs.at (bindingOf (f.plan->inputBindings, *f.g.in1)) = input.data();
    // Fetched once and read after both calls, which relies on the plan keeping its output buffer
    // in place between spans.
    const auto* output = cc::spanHostOutput (*f.plan, bindingOf (f.plan->outputBindings, *f.g.out1));

    cc::runCompiledPlanSpan (f.plan.get(), 0, false);
    EXPECT_EQ (output[0], 0.0f);

    // Asks for twice what the buffers hold. The counter shows that only `maximumSamples` steps
    // were taken, so a caller with a longer block has to split it and pass the rest in further
    // calls.
    cc::runCompiledPlanSpan (f.plan.get(), static_cast<std::uint32_t> (input.size()), false);
    EXPECT_EQ (output[cc::SpanProgram::maximumSamples - 1], 0.25f);
    EXPECT_EQ (f.plan->stepCounter, cc::SpanProgram::maximumSamples % f.plan->divider);

    // Nothing to compare here: a null plan has to be accepted and the call simply has to return.
    cc::runCompiledPlanSpan (nullptr, 4, false);
}

} // namespace
