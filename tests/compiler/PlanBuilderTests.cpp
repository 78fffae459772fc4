/*
 * Checks the way from an edited graph to a compiled plan, stage by stage: which modules and cables
 * are live, which rate each module runs at, how pins map to value slots, in what order modules
 * run, and when the topology signature changes. A test builds a graph in the fixture, then asks
 * for the compile context, the plan or the signature and compares it with what the cables imply.
 * Liveness links the stages: a module that is not live gets no place in the plan, and adding one
 * without cables leaves the signature alone.
 */
#include "CompilerTestGraph.h"

#include "compiler/CompileContext.h"
#include "compiler/TopologySignature.h"

#include <algorithm>

namespace
{

using namespace nimbrel::test;

bool isLive (const cc::CompileContext& context, const lw::NodeProcessor& module)
{
    return context.live.contains (module.id);
}

cc::CompileContext contextOf (TestGraph& g, int inputs = 2, int outputs = 2)
{
    // The context is built straight from the graph, so the graph's mutex is held until the result
    // is ready.
    const std::scoped_lock lock (g.graph.mutex);
    return cc::buildCompileContext (g.graph, inputs, outputs);
}

//==============================================================================
TEST (CompileContext, OnlyModulesBetweenASourceAndASinkAreLive)
{
    // Liveness needs both directions: a module must be fed by a source and must reach a sink.
    TestGraph g;
    auto src = g.source ("Src");
    auto middle = g.gain ("Middle");
    auto sink = g.sink ("Sink");
    auto deadEnd = g.gain ("DeadEnd");        // fed by the source, reaches no sink
    auto unfed = g.gain ("Unfed");            // reaches the sink, fed by nothing
    auto generator = g.add ("Generator", { .audioOut = 1, .flags = lw::NodeFlags::signalSource });
    g.connect (*src, *middle);
    g.connect (*middle, *sink);
    g.connect (*src, *deadEnd);
    g.connect (*unfed, *sink);
    g.connect (*generator, *sink);

    const auto context = contextOf (g);
    EXPECT_TRUE (isLive (context, *src));
    EXPECT_TRUE (isLive (context, *middle));
    EXPECT_TRUE (isLive (context, *sink));
    EXPECT_TRUE (isLive (context, *generator));
    EXPECT_FALSE (isLive (context, *deadEnd));
    EXPECT_FALSE (isLive (context, *unfed));

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (plan->nodes.size(), 4u);
    EXPECT_FALSE (plan->nodeIndex.contains (deadEnd->id));
}

TEST (CompileContext, HostChannelsDecideWhichAudioModulesCount)
{
    TestGraph g;
    auto in = g.hostInput ("In", 3);
    auto out = g.hostOutput ("Out", 1);
    auto wideOut = g.hostOutput ("WideOut", 3);
    g.connect (*in, *out);
    auto src = g.source ("Src");
    g.connect (*src, *wideOut);

    // A host module counts when its channel lies within the compile's channel count, and -1 lifts
    // the limit. With 3 inputs and 2 outputs, In on channel 3 counts but WideOut on channel 3 does
    // not, which leaves In to Out as the single signal edge. With 2 and 2, In drops out too and no
    // edge remains.
    struct Case { int inputs, outputs; bool inLive, wideOutLive; std::size_t signalEdges; };
    for (const auto c : { Case { 2, 2, false, false, 0 }, Case { 3, 2, true, false, 1 }, Case { 3, 3, true, true, 2 },
                          Case { -1, -1, true, true, 2 } })
    {
        const auto context = contextOf (g, c.inputs, c.outputs);
        EXPECT_EQ (isLive (context, *in), c.inLive) << c.inputs;
        EXPECT_EQ (isLive (context, *wideOut), c.wideOutLive) << c.outputs;
        EXPECT_EQ (context.signalEdges.size(), c.signalEdges) << c.inputs << "/" << c.outputs;
    }
}

TEST (CompileContext, ParameterDriverJoinsTheLiveSetWithItsSignalPath)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto target = g.add ("Target", { .audioIn = 1, .audioOut = 1, .parameterIn = 1 });
    auto sink = g.sink ("Sink");
    g.connect (*src, *target);
    g.connect (*target, *sink);

    // Src -> Shaper -> Driver, whose parameter output drives Target's "p0"; Driver reaches no sink.
    auto shaper = g.gain ("Shaper");
    // The flag makes a module that reaches no sink live through the parameter it drives, and the
    // modules feeding it become live along with it.
    auto driver = g.add ("Driver", { .audioIn = 1, .parameterOut = 1, .flags = lw::NodeFlags::parameterDriver });
    g.connect (*src, *shaper);
    g.connect (*shaper, *driver);
    g.connect (*driver, *target, lw::PinKind::parameter, lw::PinKind::parameter);

    // The same, but without the driver flag: nothing joins.
    auto passive = g.add ("Passive", { .audioIn = 1, .parameterOut = 1 });
    g.connect (*src, *passive);
    g.connect (*passive, *target, lw::PinKind::parameter, lw::PinKind::parameter);

    const auto context = contextOf (g);
    EXPECT_TRUE (isLive (context, *driver));
    EXPECT_TRUE (isLive (context, *shaper));
    EXPECT_FALSE (isLive (context, *passive));
    // Passive is recorded as a feeder without being live, and its parameter cable is kept: the two
    // edges are Driver to Target and Passive to Target.
    EXPECT_TRUE (context.parameterFeeders.contains (passive->id));
    EXPECT_EQ (context.parameterEdges.size(), 2u);
}

TEST (CompileContext, ParameterCableIntoAPinWithoutParameterKeepsNothingAlive)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto target = g.add ("Target", { .audioIn = 1, .audioOut = 1, .parameterIn = 1 });
    auto sink = g.sink ("Sink");
    auto driver = g.add ("Driver", { .audioIn = 1, .parameterOut = 1, .flags = lw::NodeFlags::parameterDriver });
    g.connect (*src, *target);
    g.connect (*target, *sink);
    g.connect (*src, *driver);
    g.connect (*driver, *target, lw::PinKind::parameter, lw::PinKind::parameter);

    // Leaves the pin and its cable in the graph. With no parameter behind the pin, the cable is
    // dropped from the context, and with it Driver's only claim to be live.
    target->parameters.clear();   // the pin now stands for nothing

    const auto context = contextOf (g);
    EXPECT_FALSE (isLive (context, *driver));
    EXPECT_TRUE (context.parameterEdges.empty());
}

//==============================================================================
TEST (PlanBuilder, ModulationAndAudioModulesLandInTheirOrders)
{
    TestGraph g;
    auto src = g.source ("Src");
    // Has audio pins and a modulation input, so it appears in both orders.
    auto both = g.add ("Both", { .audioIn = 1, .audioOut = 1, .modulationIn = 1 });
    auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    auto sink = g.sink ("Sink");
    g.connect (*src, *both);
    g.connect (*both, *sink);
    g.connect (*lfo, *both, lw::PinKind::modulation, lw::PinKind::modulation);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (namesOf (*plan, plan->sampleOrder), (std::vector<std::string> { "Src", "Both", "Sink" }));
    EXPECT_EQ (namesOf (*plan, plan->controlOrder), (std::vector<std::string> { "Lfo", "Both" }));   // the cable orders them
    const auto& node = plan->nodes[planIndexOf (*plan, *both)];
    EXPECT_TRUE (node.runsPerSample);
    EXPECT_TRUE (node.runsAtControlTick);
    EXPECT_EQ (plan->controlEdges.size(), 1u);
    EXPECT_EQ (plan->nodes[planIndexOf (*plan, *lfo)].controlEdgesOut.size(), 1u);
}

TEST (PlanBuilder, RateAdaptiveModuleMovesToTheTickWhenOnlyModulationReadsIt)
{
    // The cases share one graph, In to Adaptive to Follower. Follower reads an audio output
    // through a modulation input, so Adaptive need only run at ticks unless an audio consumer or
    // forced audio rate demands every sample.
    struct Case { const char* what; bool alsoFeedsAudio; bool forceAudioRate; bool demoted; };
    const Case cases[] = {
        { "only modulation consumers", false, false, true },
        { "an audio consumer too", true, false, false },
        { "forced audio rate from audio inputs", false, true, false },
    };

    for (const auto& c : cases)
    {
        TestGraph g;
        auto in = g.hostInput ("In", 1);
        auto adaptive = g.add ("Adaptive", { .audioIn = 1, .audioOut = 1, .flags = lw::NodeFlags::rateAdaptive });
        auto follower = g.add ("Follower", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
        g.connect (*in, *adaptive);
        g.connect (*adaptive, *follower, lw::PinKind::audio, lw::PinKind::modulation);
        if (c.alsoFeedsAudio)
            g.connect (*adaptive, *g.hostOutput ("Out", 1));

        auto plan = g.compile (2, 2, 4, c.forceAudioRate);
        ASSERT_NE (plan, nullptr) << c.what;
        const auto& node = plan->nodes[planIndexOf (*plan, *adaptive)];
        EXPECT_EQ (node.controlRateSampleMode, c.demoted) << c.what;
        EXPECT_EQ (node.runsPerSample, ! c.demoted) << c.what;
        // The divider is 4, so a demoted module is told that one step covers 4 samples; at audio
        // rate it is told 1.
        EXPECT_EQ (adaptive->samplesPerStep, c.demoted ? 4u : 1u) << c.what << ": each step spans a tick";

        if (c.demoted)
        {
            // Its audio step runs at the tick and hands the value on within the same tick.
            in->offset = 0.5f;
            cc::runCompiledPlanStep (plan.get(), false);
            EXPECT_EQ (adaptive->sampleCount, 1);
            // Compared with Adaptive's own output slot, since the point is that the value crosses
            // within one step, not which value it is.
            EXPECT_FLOAT_EQ (follower->lastModulationSum, adaptive->audio.outputs[0]) << c.what;
        }
    }
}

TEST (PlanBuilder, RateDemandPassesThroughRateAdaptiveChains)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto first = g.add ("First", { .audioIn = 1, .audioOut = 1, .flags = lw::NodeFlags::rateAdaptive });
    auto second = g.add ("Second", { .audioIn = 1, .audioOut = 1, .flags = lw::NodeFlags::rateAdaptive });
    auto follower = g.add ("Follower", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
    g.connect (*src, *first);
    g.connect (*first, *second);
    g.connect (*second, *follower, lw::PinKind::audio, lw::PinKind::modulation);

    const auto context = contextOf (g);
    // Demand travels against the cables. Follower's modulation input asks Second for control rate;
    // Second, being rate-adaptive, passes that on to First, and First passes it to Src.
    const auto demand = cc::computeRateDemand (context.processors, context.signalEdges);
    EXPECT_EQ (demand.at (second->id), cc::RateDemand::controlRate);
    EXPECT_EQ (demand.at (first->id), cc::RateDemand::controlRate);
    EXPECT_EQ (demand.at (src->id), cc::RateDemand::controlRate);
    EXPECT_EQ (demand.at (follower->id), 0);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (namesOf (*plan, plan->controlOrder), (std::vector<std::string> { "First", "Second", "Follower" }));
    // Src is asked for control rate only, but without the rateAdaptive flag it keeps running every
    // sample.
    EXPECT_EQ (namesOf (*plan, plan->sampleOrder), (std::vector<std::string> { "Src" }));
}

TEST (PlanBuilder, LoopOfControlCablesCannotBeCompiled)
{
    TestGraph g;
    auto lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
    auto a = g.add ("A", { .modulationIn = 1, .modulationOut = 1 });
    auto b = g.add ("B", { .modulationIn = 1, .modulationOut = 1 });
    auto sink = g.add ("ModSink", { .modulationIn = 1, .flags = lw::NodeFlags::signalSink });
    g.connect (*lfo, *a, lw::PinKind::modulation, lw::PinKind::modulation);
    g.connect (*a, *b, lw::PinKind::modulation, lw::PinKind::modulation);
    g.connect (*b, *a, lw::PinKind::modulation, lw::PinKind::modulation);
    // Puts the loop between a source and a sink, so that it is live and the builder has to deal
    // with it. A loop of audio cables, as in DeterminismGraph, does compile.
    g.connect (*b, *sink, lw::PinKind::modulation, lw::PinKind::modulation);

    EXPECT_EQ (g.compile(), nullptr);
}

TEST (PlanBuilder, InconsistentInputsAreRefused)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto sink = g.sink ("Sink");
    const auto edge = g.connect (*src, *sink);

    auto source = cc::makeCompileSource (&g.graph, nullptr);
    source.nodeOrder.erase (sink->id);
    EXPECT_EQ (cc::buildCompiledGraph (source, 2, 2, 4, false), nullptr) << "node order map misses a module";

    g.graph.edgeOrder.push_back (edge.id);
    EXPECT_EQ (g.compile(), nullptr) << "edge named twice";
    g.graph.edgeOrder.pop_back();
    // The same graph compiles once the duplicate is gone, so the duplicate alone caused the
    // refusal.
    ASSERT_NE (g.compile(), nullptr);
}

TEST (PlanBuilder, MidiAndParameterCablesNeverReachThePlan)
{
    TestGraph g;
    auto src = g.add ("Src", { .audioOut = 1, .parameterOut = 1, .flags = lw::NodeFlags::signalSource });
    auto sink = g.add ("Sink", { .audioIn = 1, .parameterIn = 1, .midiIn = 1, .flags = lw::NodeFlags::signalSink });
    g.connect (*src, *sink);
    g.connect (*src, *sink, lw::PinKind::parameter, lw::PinKind::parameter);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (plan->sampleEdges.size(), 1u);
    EXPECT_TRUE (plan->controlEdges.empty());
    // The module's value slots hold only its audio and modulation pins.
    EXPECT_EQ (sink->audio.inputs.size(), 1u);
    EXPECT_TRUE (sink->modulation.inputs.empty());
}

TEST (PlanBuilder, PinTableListsPinsInGroupOrderThenByIndex)
{
    TestGraph g;
    auto module = g.add ("M", { .audioIn = 2, .audioOut = 1, .modulationIn = 1, .parameterIn = 1 });
    const auto table = cc::buildPinTable (*module);

    ASSERT_EQ (table.audioInputs.size(), 2u);
    EXPECT_EQ (table.audioInputs[0], TestGraph::pinOf (*module, true, lw::PinKind::audio, 0));
    EXPECT_EQ (table.audioInputs[1], TestGraph::pinOf (*module, true, lw::PinKind::audio, 1));
    EXPECT_EQ (table.modulationInputs.size(), 1u);
    EXPECT_EQ (table.audioOutputs.size(), 1u);
    EXPECT_TRUE (table.modulationOutputs.empty());
    // The index counts within the pin's kind and direction, so the second audio input is 1, and a
    // lookup of that id among the outputs finds nothing.
    EXPECT_EQ (table.indexOf (table.audioInputs[1], lw::PinKind::audio, true), 1u);
    EXPECT_EQ (table.indexOf (table.audioInputs[1], lw::PinKind::audio, false), std::nullopt);
    // The module was laid out for exactly this table.
    EXPECT_EQ (module->audio.inputIds, table.audioInputs);
    EXPECT_EQ (module->modulation.inputIds, table.modulationInputs);
}

//==============================================================================
// A graph with a loop, fan-out, a modulation path and unconnected extras, built identically twice.
struct DeterminismGraph
{
    TestGraph g;
    std::shared_ptr<TestModule> src, a, b, c, d, sink, lfo;
    // D to A closes the loop A, B, D and the loop A, C, D; it is the one cable expected as
    // feedback.
    lw::Graph::Edge loopBack;

    // The fixed sequence of calls sets nodeOrder and edgeOrder, on which both the expected run
    // order and the signature depend. Adding B before C is what puts B first.
    DeterminismGraph()
    {
        src = g.source ("Src");
        a = g.gain ("A");
        b = g.gain ("B");
        c = g.gain ("C");
        d = g.add ("D", { .audioIn = 1, .audioOut = 1, .modulationIn = 1 });
        sink = g.sink ("Sink");
        lfo = g.add ("Lfo", { .modulationOut = 1, .flags = lw::NodeFlags::signalSource });
        g.connect (*src, *a);
        g.connect (*a, *b);
        g.connect (*a, *c);
        g.connect (*b, *d);
        g.connect (*c, *d);
        loopBack = g.connect (*d, *a);
        g.connect (*d, *sink);
        g.connect (*lfo, *d, lw::PinKind::modulation, lw::PinKind::modulation);
    }
};

// The parts of a plan that must repeat between builds. Orders and feedback hold indices, which
// mean something only together with the node and edge ids they point at, so both are compared.
// Pointers are left out.
struct PlanShape
{
    std::vector<lw::Uuid> nodes;
    std::vector<std::uint32_t> sampleOrder, controlOrder, feedback;
    std::vector<lw::Uuid> edgeIds;

    explicit PlanShape (const cc::CompiledPlan& plan)
        : sampleOrder (plan.sampleOrder), controlOrder (plan.controlOrder), feedback (plan.feedbackEdges)
    {
        for (const auto& node : plan.nodes)
            nodes.push_back (node.processor->id);
        for (const auto& edge : plan.sampleEdges)
            edgeIds.push_back (edge.id);
    }

    friend bool operator== (const PlanShape&, const PlanShape&) = default;
};

TEST (PlanBuilder, SameGraphGivesTheSamePlanEveryTime)
{
    DeterminismGraph graph;
    auto first = graph.g.compile();
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->feedbackEdges.size(), 1u);
    // Feedback entries are indices into sampleEdges, so the cable's id has to be looked up there.
    EXPECT_EQ (first->sampleEdges[first->feedbackEdges[0]].id, graph.loopBack.id);
    // With the feedback cable set aside, A depends only on Src; B and C then tie and follow node
    // order before D.
    EXPECT_EQ (namesOf (*first, first->sampleOrder), (std::vector<std::string> { "Src", "A", "B", "C", "D", "Sink" }));

    for (int i = 0; i < 5; ++i)
    {
        auto again = graph.g.compile();
        ASSERT_NE (again, nullptr);
        EXPECT_TRUE (PlanShape (*first) == PlanShape (*again));
    }
}

TEST (PlanBuilder, NodeOrderDecidesTiesBetweenIndependentModules)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto x = g.gain ("X");
    auto y = g.gain ("Y");
    auto sink = g.sink ("Sink");
    g.connect (*src, *x);
    g.connect (*src, *y);
    g.connect (*x, *sink);
    g.connect (*y, *sink);

    auto plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (namesOf (*plan, plan->sampleOrder), (std::vector<std::string> { "Src", "X", "Y", "Sink" }));

    // Swaps the two ids inside nodeOrder and leaves the cables alone. Both ids must be in the
    // list, because the search results are dereferenced directly.
    std::swap (*std::find (g.graph.nodeOrder.begin(), g.graph.nodeOrder.end(), x->id),
               *std::find (g.graph.nodeOrder.begin(), g.graph.nodeOrder.end(), y->id));
    plan = g.compile();
    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (namesOf (*plan, plan->sampleOrder), (std::vector<std::string> { "Src", "Y", "X", "Sink" }));
}

//==============================================================================
std::uint64_t signatureOf (TestGraph& g, int inputs = 2, int outputs = 2)
{
    // Makes a new source on each call, so edits to the graph since the last call are seen.
    return cc::topologySignature (cc::makeCompileSource (&g.graph, nullptr), inputs, outputs);
}

TEST (TopologySignature, HashStepsFeedTheDocumentedByteStream)
{
    // FNV-style steps with one extra multiply after a text, none after an integer.
    constexpr auto p = cc::signatureHashPrime;
    EXPECT_EQ (cc::hashText (1, ""), p);
    // 0x61 is the letter a: xor into 0 gives 0x61, one multiply ends the byte and the second ends
    // the text.
    EXPECT_EQ (cc::hashText (0, "a"), (0x61ull * p) * p);

    std::uint64_t expected = 5;
    // As 64-bit two's complement, -1 is eight bytes of 0xFF, each xored in and multiplied.
    for (int i = 0; i < 8; ++i)
        expected = (expected ^ 0xFFu) * p;
    EXPECT_EQ (cc::hashInteger (5, -1), expected);

    expected = 5;
    // The bytes go in lowest first: 3, then seven zeros. Xor with 0 changes nothing, so only the
    // multiply remains for those.
    expected = (expected ^ 3u) * p;
    for (int i = 1; i < 8; ++i)
        expected = expected * p;
    EXPECT_EQ (cc::hashInteger (5, 3), expected);
}

TEST (TopologySignature, EmptyGraphHashesTheFixedTextsAlone)
{
    TestGraph g;
    auto state = cc::signatureHashStart;
    state = cc::hashText (state, "NimbrelAudioCompileTopologySignature:v5");
    state = cc::hashText (state, "node-order");
    state = cc::hashText (state, "edge-order");
    EXPECT_EQ (signatureOf (g), state);
    // A default-constructed source gives 0, unlike an empty graph, which still hashes the fixed
    // texts.
    EXPECT_EQ (cc::topologySignature (cc::CompileSource {}, 2, 2), 0u);
}

TEST (TopologySignature, ChangesWithTopologyButNotWithNamesValuesOrMidi)
{
    DeterminismGraph graph;
    auto& g = graph.g;
    const auto base = signatureOf (g);
    EXPECT_EQ (signatureOf (g), base);

    graph.a->name = "Renamed";
    graph.a->muted = true;
    graph.a->gain = 3.0f;
    graph.d->addFloatParameter ("level", "Level", "dB", false, -60.0f, 0.0f, -6.0f);
    graph.d->findParameter ("level")->setFloatValue (-12.0f);
    EXPECT_EQ (signatureOf (g), base) << "names, muting and parameter values";

    graph.sink->addBuiltinInputPin (lw::PinKind::midi);
    EXPECT_EQ (signatureOf (g), base) << "a MIDI pin";

    auto unconnected = g.gain ("Unconnected");
    EXPECT_EQ (signatureOf (g), base) << "a module that is not live";

    const auto cable = g.connect (*graph.b, *graph.sink);
    const auto withCable = signatureOf (g);
    EXPECT_NE (withCable, base) << "a new cable";

    // Removal has to restore the earlier edge order too, since the order of live cables is part of
    // the hash.
    g.graph.removeEdge (cable.id);
    EXPECT_EQ (signatureOf (g), base) << "the cable removed again";

    // Unlike the MIDI pin above, this one takes a value slot in the module's layout, so it counts
    // even without a cable.
    graph.c->addBuiltinInputPin (lw::PinKind::modulation);
    EXPECT_NE (signatureOf (g), base) << "an unconnected modulation pin on a live module";
}

TEST (TopologySignature, OrderOfLiveModulesAndCablesCounts)
{
    DeterminismGraph graph;
    auto& g = graph.g;
    const auto base = signatureOf (g);

    auto& nodes = g.graph.nodeOrder;
    std::iter_swap (std::find (nodes.begin(), nodes.end(), graph.b->id), std::find (nodes.begin(), nodes.end(), graph.c->id));
    const auto swappedNodes = signatureOf (g);
    EXPECT_NE (swappedNodes, base);

    auto& edges = g.graph.edgeOrder;
    std::iter_swap (edges.begin(), edges.begin() + 1);
    // Compared with the signature after the node swap rather than the first one, so that a
    // difference can come only from the edge order.
    EXPECT_NE (signatureOf (g), swappedNodes);
}

TEST (TopologySignature, HostChannelsCountOnlyThroughLiveness)
{
    TestGraph g;
    auto in = g.hostInput ("In", 2);
    auto out = g.hostOutput ("Out", 1);
    g.connect (*in, *out);

    // In sits on channel 2 and Out on channel 1: both fit 2 and 2 as well as 4 and 8, so the
    // channel counts themselves are not hashed. With 1 input, In falls outside.
    EXPECT_EQ (signatureOf (g, 2, 2), signatureOf (g, 4, 8)) << "same live modules";
    EXPECT_NE (signatureOf (g, 1, 2), signatureOf (g, 2, 2)) << "the input module drops out";
}

TEST (TopologySignature, ParameterOnlyFeederContributesItsOrderEntry)
{
    TestGraph g;
    auto src = g.source ("Src");
    auto target = g.add ("Target", { .audioIn = 1, .audioOut = 1, .parameterIn = 1 });
    auto sink = g.sink ("Sink");
    g.connect (*src, *target);
    g.connect (*target, *sink);
    const auto base = signatureOf (g);

    auto knob = g.add ("Knob", { .parameterOut = 1 });
    EXPECT_EQ (signatureOf (g), base) << "unconnected, not a feeder";

    g.connect (*knob, *target, lw::PinKind::parameter, lw::PinKind::parameter);
    // Knob has neither a source nor a driver flag, so cabling it does not make it live; the
    // signature changes because the order entries include modules that feed a live module's
    // parameter.
    EXPECT_NE (signatureOf (g), base) << "feeds a live module's parameter";
}

} // namespace
