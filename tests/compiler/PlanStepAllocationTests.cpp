// Counts the allocations of this test binary (CountingAllocator.h), so that the
// steady-state plan step can be shown to allocate nothing.

#include "CompilerTestGraph.h"

#include "CountingAllocator.h"

#include "processors/ProcessorRegistry.h"

namespace
{

using namespace nimbrel::test;

// Counts the allocations made on this thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter() : start (allocationCount.load())
    {
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }

    [[nodiscard]] long count() const { return allocationCount.load() - start; }

private:
    long start;
};

// A module as the registry makes it, added to the test graph.
std::shared_ptr<lw::NodeProcessor> addRegistryModule (TestGraph& g, const char* type)
{
    auto module = Quorvane::Nimbrel::Processors::createProcessor (type, &g.graph);
    lw::initialiseNewNode (*module);
    g.graph.addNode (module);
    return module;
}

TEST (PlanStepAllocation, CounterSeesAnAllocation)
{
    static std::unique_ptr<int> escaped;   // escapes, so the allocation cannot be elided
    const AllocationCounter counter;
    escaped = std::make_unique<int> (1);
    EXPECT_EQ (counter.count(), 1);
}

TEST (PlanStepAllocation, SteadyStateStepAllocatesNothing)
{
    // Every kind of work the step does: host input, a loop with feedback, control ticks with
    // a control chain, a re-delivered control value, an audio-to-control edge, a demoted
    // rate-adaptive module, the tick clock and edge meters.
    TestGraph g;
    auto in = g.hostInput ("In", 1);
    auto a = g.gain ("A", 0.5f);
    auto b = g.add ("B", { .audioIn = 1, .audioOut = 1, .modulationIn = 1 });
    auto out = g.hostOutput ("Out", 1);
    auto lfo = g.add ("Lfo", { .modulationOut = 1,
                               .flags = lw::NodeFlags::signalSource | lw::NodeFlags::needsTickTransport });
    auto scale = g.add ("Scale", { .modulationIn = 1, .modulationOut = 1 });
    auto adaptive = g.add ("Adaptive", { .audioIn = 1, .audioOut = 1, .flags = lw::NodeFlags::rateAdaptive });
    auto follower = g.add ("Follower", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
    g.connect (*in, *a);
    g.connect (*a, *b);
    g.connect (*b, *a);
    g.connect (*b, *out);
    g.connect (*lfo, *scale, lw::PinKind::modulation, lw::PinKind::modulation);
    g.connect (*scale, *b, lw::PinKind::modulation, lw::PinKind::modulation);
    g.connect (*lfo, *out, lw::PinKind::modulation, lw::PinKind::audio);
    g.connect (*a, *adaptive);
    g.connect (*adaptive, *follower, lw::PinKind::audio, lw::PinKind::modulation);

    auto plan = g.compile (2, 2, 4);
    ASSERT_NE (plan, nullptr);
    ASSERT_FALSE (plan->feedbackEdges.empty());
    ASSERT_FALSE (plan->redeliveredEdges.empty());
    ASSERT_FALSE (plan->controlEdgeOrder.empty());
    ASSERT_TRUE (plan->nodes[planIndexOf (*plan, *adaptive)].controlRateSampleMode);
    ASSERT_TRUE (plan->advancesTickClock);
    plan->context->setUpTickClock (static_cast<int> (plan->divider), 0);

    const AllocationCounter counter;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            in->offset = (i % 7) * 0.1f;
            cc::runCompiledPlanStep (plan.get(), true);
            for (auto& meter : plan->outputMeters)
                meter.update (out->lastAudioSum);
        }
        cc::publishMeters (plan->edgeMeters);
        cc::publishMeters (plan->outputMeters);
    }
    cc::resetCompiledPlan (plan.get());
    cc::runCompiledPlanStep (plan.get(), true);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (follower->tickCount, 0);
}

// Real modules on the paths the packed step treats apart: a module that extends its input
// cycle (Crossfade, whose control input is uncabled, so it is also out of the tick), recursive
// and plain modules between host channels, and a control-rate module driving a modulation input.
TEST (PlanStepAllocation, RealModulesStepWithoutAllocating)
{
    TestGraph g;
    const auto add = [&g] (const char* type) { return addRegistryModule (g, type); };

    auto in = add ("AudioIn1NodeProcessor");
    auto crossfade = add ("CrossfadeProcessor");
    auto filter = add ("HighCutProcessor");
    auto ampMod = add ("AmpModProcessor");
    auto control = add ("MultiplyProcessor");
    auto out = add ("AudioOut1NodeProcessor");
    g.connect (*in, *crossfade);
    g.connect (*in, *crossfade, lw::PinKind::audio, lw::PinKind::audio, 0, 1);
    g.connect (*crossfade, *filter);
    g.connect (*filter, *ampMod);
    g.connect (*in, *control);
    g.connect (*control, *ampMod, lw::PinKind::audio, lw::PinKind::modulation);
    g.connect (*ampMod, *out);

    auto plan = g.compile (1, 1, 4);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->nodes.size(), 6u);
    ASSERT_EQ (plan->sampleProgram.cycleStarts.size(), 1u);

    const AllocationCounter counter;
    for (int i = 0; i < 4096; ++i)
        cc::runCompiledPlanStep (plan.get(), (i & 1) != 0);
    cc::resetCompiledPlan (plan.get());
    cc::runCompiledPlanStep (plan.get(), true);

    EXPECT_EQ (counter.count(), 0);
}

// The span path: block-wise modules, a feedback loop stepped sample by sample between them, a
// control tick cutting spans, edge meters, spans of every length up to the buffers'.
TEST (PlanStepAllocation, SpansAllocateNothing)
{
    TestGraph g;
    const auto add = [&g] (const char* type) { return addRegistryModule (g, type); };

    auto in = add ("AudioIn1NodeProcessor");
    auto gain = add ("GainProcessor");
    auto mix = add ("AddProcessor");
    auto loopFilter = add ("HighCutProcessor");
    auto filter = add ("HighCutProcessor");
    auto crossfade = add ("CrossfadeProcessor");
    auto control = add ("MultiplyProcessor");
    auto out = add ("AudioOut1NodeProcessor");
    g.connect (*in, *gain);
    g.connect (*gain, *mix);
    g.connect (*mix, *loopFilter);
    g.connect (*loopFilter, *mix, lw::PinKind::audio, lw::PinKind::audio, 0, 1);
    g.connect (*mix, *filter);
    g.connect (*filter, *crossfade);
    g.connect (*in, *control);
    g.connect (*control, *crossfade, lw::PinKind::audio, lw::PinKind::modulation);
    g.connect (*crossfade, *out);

    auto plan = g.compile (1, 1, 4);
    ASSERT_NE (plan, nullptr);
    ASSERT_TRUE (plan->spanProgram.usable);
    ASSERT_FALSE (plan->feedbackEdges.empty());

    std::vector<float> input (cc::SpanProgram::maximumSamples, 0.3f);
    plan->spanProgram.hostInputs.at (0) = input.data();
    plan->spanProgram.shortestSpan = 1;   // the segments over every stretch, however short

    const AllocationCounter counter;
    for (int i = 0; i < 512; ++i)
        cc::runCompiledPlanSpan (plan.get(), static_cast<std::uint32_t> (i % cc::SpanProgram::maximumSamples) + 1, (i & 1) != 0);
    cc::resetCompiledPlan (plan.get());
    cc::runCompiledPlanSpan (plan.get(), 7, true);

    EXPECT_EQ (counter.count(), 0);
}

// Two SK20 filters that the plan runs as one pair step, one with its cutoff modulated at audio
// rate, per sample and in spans.
TEST (PlanStepAllocation, PairedModulesStepWithoutAllocating)
{
    TestGraph g;
    const auto add = [&g] (const char* type) { return addRegistryModule (g, type); };

    auto in = add ("AudioIn1NodeProcessor");
    auto left = add ("SK20FilterProcessor");
    auto right = add ("SK20FilterProcessor");
    auto gain = add ("GainProcessor");
    auto out = add ("AudioOut1NodeProcessor");
    g.connect (*in, *left);
    g.connect (*in, *right);
    g.connect (*in, *right, lw::PinKind::audio, lw::PinKind::modulation);
    g.connect (*left, *gain);
    g.connect (*right, *gain);
    g.connect (*gain, *out);

    auto plan = g.compile (1, 1, 4, true);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->samplePairs.size(), 1u);

    std::vector<float> input (cc::SpanProgram::maximumSamples, 0.3f);
    plan->spanProgram.hostInputs.at (0) = input.data();
    plan->spanProgram.shortestSpan = 1;

    const AllocationCounter counter;
    for (int i = 0; i < 1024; ++i)
        cc::runCompiledPlanStep (plan.get(), (i & 1) != 0);
    for (int i = 0; i < 256; ++i)
        cc::runCompiledPlanSpan (plan.get(), static_cast<std::uint32_t> (i % cc::SpanProgram::maximumSamples) + 1, (i & 1) != 0);
    cc::resetCompiledPlan (plan.get());
    cc::runCompiledPlanStep (plan.get(), true);

    EXPECT_EQ (counter.count(), 0);
}

} // namespace
