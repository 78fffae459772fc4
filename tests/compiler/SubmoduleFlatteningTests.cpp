/*
 * Builds small patches with submodules in them, flattens and compiles them, and checks both the
 * shape of the flat graph and the value that reaches the sink. The helpers add modules and cables
 * straight to an outer or inner graph; a submodule's ports must exist and its pins be rebuilt
 * before anything outside can be cabled to it. compileFlat then takes the patch through flattening
 * and plan building, and one plan step carries a sample from source to sink. The plan runs the
 * same module objects the test holds, so results are read from those objects after the step. The
 * last test instead fills a plan's meter keys by hand and checks the index table made from them.
 */
#include "CompilerTestGraph.h"

#include "compiler/MeterIndexTable.h"
#include "compiler/TopologySignature.h"
#include "engine/NestedGraphs.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <algorithm>
#include <functional>

namespace
{

using namespace nimbrel::test;
namespace np = Quorvane::Nimbrel::Processors;

// The submodule starts without ports, so it has nothing to cable to until the caller fills its
// inner graph and calls rebuildSubmodulePins. The outer graph shares ownership, so the submodule
// outlives the pointer returned here.
std::shared_ptr<np::SubmoduleProcessor> addSubmodule (lw::Graph& outer, const std::string& name)
{
    auto submodule = std::make_shared<np::SubmoduleProcessor> (&outer);
    lw::initialiseNewNode (*submodule);
    submodule->name = name;
    outer.addNode (submodule);
    return submodule;
}

// Adds a boundary port of the given type to a submodule's inner graph. The name matters to
// callers: it becomes part of the external pin's name, as in "audioIn:In". The external pin itself
// is made by the later rebuildSubmodulePins call.
template <typename Port>
std::shared_ptr<Port> addPort (lw::Graph& inner, const std::string& name, std::optional<lw::Uuid> forcedId = {})
{
    auto port = std::make_shared<Port> (&inner);
    lw::initialiseNewNode (*port);
    port->name = name;
    if (forcedId.has_value())
    {
        // The identity is replaced before addNode because the graph files nodes under their id.
        // The pins keep their own ids; only their reference back to the owning node is rewritten,
        // since a pin naming the old id would point at a node the graph does not hold.
        port->id = *forcedId;
        for (auto* pins : { &port->inputs, &port->outputs })
            for (auto& [pinId, pin] : *pins)
                pin.node = *forcedId;
    }
    inner.addNode (port);
    return port;
}

// A module with one audio input and one audio output that scales what passes through: 0.5 into a
// gain of 2 leaves as 1.0. The gain also makes each path recognisable in the sum at the sink.
std::shared_ptr<TestModule> addGain (lw::Graph& inner, const std::string& name, float gain, std::optional<lw::Uuid> forcedId = {})
{
    auto module = std::make_shared<TestModule> (&inner, ModuleShape { .audioIn = 1, .audioOut = 1 });
    lw::initialiseNewNode (*module);
    module->name = name;
    module->gain = gain;
    if (forcedId.has_value())
    {
        // A module restored from a file keeps its saved identity; its pins follow it.
        module->id = *forcedId;
        // Inputs and outputs are separate maps, so both are walked; edges later copy their node
        // ids from the pins, and a stale owner here would end up in the cables.
        for (auto* pins : { &module->inputs, &module->outputs })
            for (auto& [pinId, pin] : *pins)
                pin.node = *forcedId;
    }
    inner.addNode (module);
    return module;
}

// Shorthands for the audio pin on either side of a module, used both to draw cables and to
// recognise them again in the flat graph.
lw::Uuid outPin (const lw::NodeProcessor& module) { return TestGraph::pinOf (module, false, lw::PinKind::audio); }
lw::Uuid inPin (const lw::NodeProcessor& module) { return TestGraph::pinOf (module, true, lw::PinKind::audio); }

// Finds the pin on the outside of the submodule that stands for an inner port. It reads the
// bindings, so the pins must have been rebuilt since the port was added; a port without a binding
// throws, which stops the test at set-up instead of cabling to a wrong pin.
lw::Uuid externalPin (const np::SubmoduleProcessor& submodule, const lw::NodeProcessor& port)
{
    for (const auto& binding : submodule.boundaryPorts())
        if (binding.portNodeId == port.id)
            return binding.externalPinId;
    throw std::logic_error ("no external pin for that port");
}

// Without a forced id the cable goes through Graph::connect and a refusal throws. With one, the
// edge is written into the graph by hand, which skips whatever connect would check, so the caller
// must pass an output pin first and an input pin second.
lw::Graph::Edge connectPins (lw::Graph& graph, lw::Uuid from, lw::Uuid to, std::optional<lw::Uuid> forcedId = {})
{
    if (forcedId.has_value())
    {
        // Held over the pin lookups and both insertions, so that no other holder of the mutex sees
        // the edge in one container and not in the other.
        const std::scoped_lock lock (graph.mutex);
        // The owning nodes are taken from the graph's own pin table, so both modules must already
        // have been added; an unknown pin makes at() throw.
        const auto fromNode = graph.pins.at (from).node;
        const auto toNode = graph.pins.at (to).node;
        lw::Graph::Edge edge { *forcedId, fromNode, from, toNode, to };
        graph.edges.emplace (edge.id, edge);
        // edges and edgeOrder must list the same cables. A forced id can therefore be used once
        // per graph: emplace would keep the first edge, while the order would gain a second entry.
        graph.edgeOrder.push_back (edge.id);
        return edge;
    }

    auto edge = graph.connect (from, to);
    if (! edge.has_value())
        throw std::logic_error ("connection refused");
    return *edge;
}

// A submodule holding In -> X (gain) -> Y (unity) -> Out. With `fixedIds`, every inner identity is the same
// for every submodule made with the same values, as when one submodule file is loaded twice.
struct GainSubmodule
{
    std::shared_ptr<np::SubmoduleProcessor> submodule;
    std::shared_ptr<np::SubmoduleAudioInputProcessor> in;
    std::shared_ptr<TestModule> x, y;
    std::shared_ptr<np::SubmoduleAudioOutputProcessor> out;
    // The cables as the inner graph stores them, kept so that a test can compare their identities
    // between two copies.
    lw::Graph::Edge inToX, xToY, yToOut;

    GainSubmodule (lw::Graph& outer, const std::string& name, float gain, bool fixedIds = false)
    {
        // Gives a parsed id only when fixed identities are wanted. An empty result makes the
        // helpers keep the fresh id, and so would a text that does not parse, which is why the
        // test of two copies first asserts that the ids really are equal.
        const auto fixed = [fixedIds] (const char* text) -> std::optional<lw::Uuid>
        {
            return fixedIds ? lw::Uuid::from_string (text) : std::nullopt;
        };

        submodule = addSubmodule (outer, name);
        auto& inner = submodule->innerGraph();
        in = addPort<np::SubmoduleAudioInputProcessor> (inner, "In", fixed ("10000000-0000-4000-8000-000000000001"));
        x = addGain (inner, "X", gain, fixed ("10000000-0000-4000-8000-000000000002"));
        y = addGain (inner, "Y", 1.0f, fixed ("10000000-0000-4000-8000-000000000004"));
        out = addPort<np::SubmoduleAudioOutputProcessor> (inner, "Out", fixed ("10000000-0000-4000-8000-000000000003"));
        inToX = connectPins (inner, TestGraph::pinOf (*in, false, lw::PinKind::audio), inPin (*x),
                             fixed ("20000000-0000-4000-8000-000000000001"));
        xToY = connectPins (inner, outPin (*x), inPin (*y), fixed ("20000000-0000-4000-8000-000000000003"));
        yToOut = connectPins (inner, outPin (*y), TestGraph::pinOf (*out, true, lw::PinKind::audio),
                              fixed ("20000000-0000-4000-8000-000000000002"));
        // Comes after both ports are in the inner graph, because the external pins are made from
        // them; externalIn and externalOut look up the bindings this leaves behind.
        submodule->rebuildSubmodulePins (false);
    }

    lw::Uuid externalIn() const { return externalPin (*submodule, *in); }
    lw::Uuid externalOut() const { return externalPin (*submodule, *out); }
};

// Flattens and compiles in one go. The flat graph is handed back through `flat` so that the caller
// owns it and can inspect it beside the plan; whatever the pointer held before is released.
std::unique_ptr<cc::CompiledPlan> compileFlat (lw::Graph& graph, std::unique_ptr<cc::FlatGraph>& flat)
{
    flat = cc::flattenSubmodules (&graph);
    return cc::buildCompiledGraph (cc::makeCompileSource (&graph, flat.get()), 2, 2, 4, false);
}

// Looks for a cable by its two pins and not by its id, because joining cables across a submodule
// border may give the result a new id while the pins at its ends stay those of the real modules.
bool hasFlatEdge (const cc::FlatGraph& flat, const lw::NodeProcessor& from, const lw::NodeProcessor& to)
{
    return std::any_of (flat.graph.edges.begin(), flat.graph.edges.end(), [&] (const auto& entry)
    {
        return entry.second.fromPin == outPin (from) && entry.second.toPin == inPin (to);
    });
}

//==============================================================================
TEST (SubmoduleFlattening, GraphWithoutNestedModulesNeedsNoFlatCopy)
{
    TestGraph g;
    g.connect (*g.source ("Src"), *g.sink ("Sink"));
    // Null means there was nothing to flatten, so the tests with submodules assert a non-null
    // result before they read it.
    EXPECT_EQ (cc::flattenSubmodules (&g.graph), nullptr);
    EXPECT_EQ (cc::flattenSubmodules (nullptr), nullptr);
}

TEST (SubmoduleFlattening, ExternalPinsFollowThePortModules)
{
    lw::Graph outer;
    GainSubmodule sub (outer, "Sub", 2.0f);

    // One binding for each port, In and Out; the gain modules between them add none.
    ASSERT_EQ (sub.submodule->boundaryPorts().size(), 2u);
    const auto& input = sub.submodule->inputs.at (sub.externalIn());
    // The external pin's name joins a prefix for the kind of port with the port's own name, so
    // renaming a port changes what the outside shows.
    EXPECT_EQ (input.name, "audioIn:In");
    EXPECT_EQ (input.kind, lw::PinKind::audio);
    EXPECT_EQ (sub.submodule->outputs.at (sub.externalOut()).name, "audioOut:Out");
    EXPECT_TRUE (outer.pins.contains (sub.externalIn())) << "mirrored into the owner graph";
}

TEST (SubmoduleFlattening, SubmoduleBetweenTwoModulesJoinsIntoDirectCables)
{
    TestGraph g;
    auto a = g.source ("A", 0.5f);
    GainSubmodule sub (g.graph, "Sub", 2.0f);
    auto b = g.sink ("B");
    const auto aToSub = connectPins (g.graph, outPin (*a), sub.externalIn());
    connectPins (g.graph, sub.externalOut(), inPin (*b));

    std::unique_ptr<cc::FlatGraph> flat;
    auto plan = compileFlat (g.graph, flat);
    ASSERT_NE (flat, nullptr);
    EXPECT_TRUE (flat->hasSubmodules);
    // A, X, Y and B. The submodule's own node and its two ports are gone, since they only carry
    // the signal across the border.
    EXPECT_EQ (flat->graph.nodes.size(), 4u);
    EXPECT_TRUE (hasFlatEdge (*flat, *a, *sub.x));
    EXPECT_TRUE (hasFlatEdge (*flat, *sub.x, *sub.y));
    EXPECT_TRUE (hasFlatEdge (*flat, *sub.y, *b));
    // Outer cable A to Sub and inner cable In to X become one cable. As one outer cable yields
    // just one flat cable here, its id can be kept, unlike in the fan-out test below.
    EXPECT_TRUE (flat->graph.edges.contains (aToSub.id)) << "a one-to-one join keeps the outer cable's identity";

    // X takes its position at the submodule's place in the outer order.
    EXPECT_LT (flat->nodeOrderPositions.at (a->id), flat->nodeOrderPositions.at (sub.x->id));
    EXPECT_LT (flat->nodeOrderPositions.at (sub.y->id), flat->nodeOrderPositions.at (b->id));

    ASSERT_NE (plan, nullptr);
    // The order follows the signal although Sub itself is not in it: its two modules stand where
    // it stood, between A and B.
    EXPECT_EQ (namesOf (*plan, plan->sampleOrder), (std::vector<std::string> { "A", "X", "Y", "B" }));
    cc::runCompiledPlanStep (plan.get(), false);
    // 0.5 from A, times 2 in X, times 1 in Y.
    EXPECT_FLOAT_EQ (b->lastAudioSum, 1.0f);
}

// One outer cable into a port that feeds two modules has to become two flat cables, and two inner
// cables into the output port must both reach B.
TEST (SubmoduleFlattening, InputPortFeedingTwoModulesFansOutWithFreshIdentities)
{
    TestGraph g;
    auto a = g.source ("A", 1.0f);
    auto sub = addSubmodule (g.graph, "Sub");
    auto& inner = sub->innerGraph();
    auto in = addPort<np::SubmoduleAudioInputProcessor> (inner, "In");
    auto x = addGain (inner, "X", 2.0f);
    auto y = addGain (inner, "Y", 3.0f);
    auto out = addPort<np::SubmoduleAudioOutputProcessor> (inner, "Out");
    connectPins (inner, TestGraph::pinOf (*in, false, lw::PinKind::audio), inPin (*x));
    connectPins (inner, TestGraph::pinOf (*in, false, lw::PinKind::audio), inPin (*y));
    connectPins (inner, outPin (*x), TestGraph::pinOf (*out, true, lw::PinKind::audio));
    connectPins (inner, outPin (*y), TestGraph::pinOf (*out, true, lw::PinKind::audio));
    sub->rebuildSubmodulePins (false);
    auto b = g.sink ("B");
    const auto aToSub = connectPins (g.graph, outPin (*a), externalPin (*sub, *in));
    connectPins (g.graph, externalPin (*sub, *out), inPin (*b));

    std::unique_ptr<cc::FlatGraph> flat;
    auto plan = compileFlat (g.graph, flat);
    ASSERT_NE (flat, nullptr);
    EXPECT_TRUE (hasFlatEdge (*flat, *a, *x));
    EXPECT_TRUE (hasFlatEdge (*flat, *a, *y));
    // Two cables replace this one, A to X and A to Y, and they cannot share an id in the edge map,
    // so the old id disappears altogether.
    EXPECT_FALSE (flat->graph.edges.contains (aToSub.id));
    // A to X, A to Y, X to B and Y to B.
    EXPECT_EQ (flat->graph.edges.size(), 4u);

    ASSERT_NE (plan, nullptr);
    cc::runCompiledPlanStep (plan.get(), false);
    // 1 x 2 through X plus 1 x 3 through Y; a lost branch would leave 2 or 3.
    EXPECT_FLOAT_EQ (b->lastAudioSum, 5.0f);   // both paths sum at B
}

TEST (SubmoduleFlattening, NestedSubmodulesFlattenCompletely)
{
    // A -> Outer[In -> Middle[In -> Y -> Out] -> Out] -> B
    TestGraph g;
    auto a = g.source ("A", 1.0f);
    auto outerSub = addSubmodule (g.graph, "OuterSub");
    auto& level1 = outerSub->innerGraph();
    auto in1 = addPort<np::SubmoduleAudioInputProcessor> (level1, "In");
    // The middle submodule is complete, pins included, when its constructor returns, so the level
    // around it can be cabled to it straight away.
    GainSubmodule middle (level1, "Middle", 3.0f);
    auto out1 = addPort<np::SubmoduleAudioOutputProcessor> (level1, "Out");
    connectPins (level1, TestGraph::pinOf (*in1, false, lw::PinKind::audio), middle.externalIn());
    connectPins (level1, middle.externalOut(), TestGraph::pinOf (*out1, true, lw::PinKind::audio));
    outerSub->rebuildSubmodulePins (false);
    auto b = g.sink ("B");
    connectPins (g.graph, outPin (*a), externalPin (*outerSub, *in1));
    const auto subToB = connectPins (g.graph, externalPin (*outerSub, *out1), inPin (*b));

    std::unique_ptr<cc::FlatGraph> flat;
    auto plan = compileFlat (g.graph, flat);
    ASSERT_NE (flat, nullptr);
    // A, the middle X and Y, and B: both submodules and all four ports have been dissolved.
    EXPECT_EQ (flat->graph.nodes.size(), 4u);
    EXPECT_TRUE (hasFlatEdge (*flat, *a, *middle.x));
    EXPECT_TRUE (hasFlatEdge (*flat, *middle.y, *b));

    // Meters: the outer submodule's output pin and the cable leaving it show Y's output, the
    // module that drives the innermost output port.
    ASSERT_NE (plan, nullptr);
    // A meter belongs to an output pin of a module that really runs, keyed by node and pin. Pins
    // and cables of the drawn patch have to be traced to such a key, here through two levels of
    // output ports.
    const auto yMeter = plan->edgeMeterKeys.at (cc::endpointKey (middle.y->id, outPin (*middle.y)));
    const auto pinKey = cc::endpointKey (outerSub->id, externalPin (*outerSub, *out1));
    ASSERT_TRUE (plan->pinMeterIndices.contains (pinKey));
    EXPECT_EQ (plan->pinMeterIndices.at (pinKey), (std::vector<std::uint32_t> { yMeter }));
    ASSERT_TRUE (plan->cableMeterIndices.contains (cc::idText (subToB.id)));
    EXPECT_EQ (plan->cableMeterIndices.at (cc::idText (subToB.id)), (std::vector<std::uint32_t> { yMeter }));

    cc::runCompiledPlanStep (plan.get(), false);
    // 1 from A, times 3 in the middle X, times 1 in Y.
    EXPECT_FLOAT_EQ (b->lastAudioSum, 3.0f);
}

// Two copies of one submodule file carry the same inner node and cable identities. Both copies
// must be compiled, and the repeated cable identities must not make the whole patch uncompilable.
TEST (SubmoduleFlattening, TwoCopiesOfOneSubmoduleBothRun)
{
    TestGraph g;
    auto a = g.source ("A", 1.0f);
    GainSubmodule first (g.graph, "First", 2.0f, true);
    GainSubmodule second (g.graph, "Second", 3.0f, true);
    auto b = g.sink ("B");
    // These two assertions guard the test's premise: without clashing node and cable ids it would
    // pass without testing anything about copies.
    ASSERT_EQ (first.x->id, second.x->id);
    ASSERT_EQ (first.xToY.id, second.xToY.id);
    connectPins (g.graph, outPin (*a), first.externalIn());
    connectPins (g.graph, first.externalOut(), second.externalIn());
    connectPins (g.graph, second.externalOut(), inPin (*b));

    std::unique_ptr<cc::FlatGraph> flat;
    auto plan = compileFlat (g.graph, flat);
    ASSERT_NE (flat, nullptr);
    // A, two modules from each copy, and B. Filing the second copy under its saved ids would
    // collide with the first and leave only four.
    EXPECT_EQ (flat->graph.nodes.size(), 6u) << "no module silently dropped";
    // The edge map refuses a repeated id while the order list would accept it, so unequal sizes
    // would reveal a cable that was lost to a clash.
    EXPECT_EQ (flat->graph.edges.size(), flat->graph.edgeOrder.size());

    ASSERT_NE (plan, nullptr);
    EXPECT_EQ (plan->nodes.size(), 6u);
    cc::runCompiledPlanStep (plan.get(), false);
    // 1 x 2 x 3. The copies are in series with different gains, so the product shows that each one
    // ran with its own setting.
    EXPECT_FLOAT_EQ (b->lastAudioSum, 6.0f);

    // The copy's fresh keys are derived, not random: flattening again gives the same signature,
    // so an unchanged patch is not rebuilt on every compile request.
    auto again = cc::flattenSubmodules (&g.graph);
    // Both signatures are taken over the same outer graph and the same channel counts, so the flat
    // graph is the only thing that can make them differ.
    const auto signatureOf = [&g] (cc::FlatGraph* f) { return cc::topologySignature (cc::makeCompileSource (&g.graph, f), 2, 2); };
    EXPECT_EQ (signatureOf (flat.get()), signatureOf (again.get()));
    EXPECT_EQ (flat->nodeOrderPositions, again->nodeOrderPositions);
}

TEST (SubmoduleFlattening, SubmoduleInsideItselfIsExpandedOnce)
{
    TestGraph g;
    auto a = g.source ("A", 1.0f);
    GainSubmodule sub (g.graph, "Sub", 2.0f);
    auto b = g.sink ("B");
    connectPins (g.graph, outPin (*a), sub.externalIn());
    connectPins (g.graph, sub.externalOut(), inPin (*b));

    // Put the submodule's node into its own inner graph, bypassing the editor's checks.
    {
        auto& inner = sub.submodule->innerGraph();
        const std::scoped_lock lock (inner.mutex);
        // The submodule owns its inner graph, and that graph now holds a shared pointer back to
        // it. The node goes into both the map and the order list, as the graph expects of its
        // nodes.
        inner.nodes.emplace (sub.submodule->id, sub.submodule);
        inner.nodeOrder.push_back (sub.submodule->id);
    }

    std::unique_ptr<cc::FlatGraph> flat;
    auto plan = compileFlat (g.graph, flat);
    ASSERT_NE (flat, nullptr);
    // A, X, Y and B, the same as without the loop: the inner occurrence of the submodule adds no
    // modules and does not send the flattening round again.
    EXPECT_EQ (flat->graph.nodes.size(), 4u);
    ASSERT_NE (plan, nullptr);

    {
        auto& inner = sub.submodule->innerGraph();
        const std::scoped_lock lock (inner.mutex);
        inner.nodes.erase (sub.submodule->id);   // break the ownership cycle
        // Removes the right entry because the submodule's id was pushed last and nothing has been
        // added to the inner graph since.
        inner.nodeOrder.pop_back();
    }
}

// A submodule whose ports are cabled straight to each other, at one or more levels.
struct BypassSubmodule
{
    // The struct is only a handle. The outer graph keeps the submodule and the inner graph keeps
    // the ports, so both live on after a nested handle goes out of scope.
    std::shared_ptr<np::SubmoduleProcessor> submodule;
    std::shared_ptr<np::SubmoduleAudioInputProcessor> in;
    std::shared_ptr<np::SubmoduleAudioOutputProcessor> out;

    // With `innerLevels` > 0 the cable runs through that many bypass submodules inside this one.
    BypassSubmodule (lw::Graph& outer, const std::string& name, int innerLevels = 0)
    {
        submodule = addSubmodule (outer, name);
        auto& inner = submodule->innerGraph();
        in = addPort<np::SubmoduleAudioInputProcessor> (inner, "In");
        out = addPort<np::SubmoduleAudioOutputProcessor> (inner, "Out");
        const auto inOut = TestGraph::pinOf (*in, false, lw::PinKind::audio);
        const auto outIn = TestGraph::pinOf (*out, true, lw::PinKind::audio);

        if (innerLevels == 0)
        {
            connectPins (inner, inOut, outIn);
        }
        else
        {
            // Each call goes one level down until innerLevels reaches 0, where the ports are
            // cabled directly. With 3, this submodule holds a chain of three more, four in all.
            // The nested one is finished on return, so its external pins can be used on the next
            // line.
            BypassSubmodule nested (inner, "Nested", innerLevels - 1);
            connectPins (inner, inOut, nested.externalIn());
            connectPins (inner, nested.externalOut(), outIn);
        }

        // Needed in both branches: the level around this one, or the test itself, looks up the
        // external pins next.
        submodule->rebuildSubmodulePins (false);
    }

    lw::Uuid externalIn() const { return externalPin (*submodule, *in); }
    lw::Uuid externalOut() const { return externalPin (*submodule, *out); }
};

// A submodule that only passes its input on (In cabled to Out) passes it on, also nested, also in
// a chain of such submodules whose cables were drawn in any order.
TEST (SubmoduleFlattening, ASubmoduleWhosePortsAreCabledTogetherPassesItsInput)
{
    // Direct, one level and several levels. Two such submodules stand in a row, so with 3 the
    // signal crosses eight submodules and still has to come out as a single cable.
    for (const int innerLevels : { 0, 1, 3 })
    {
        SCOPED_TRACE ("bypass submodules inside: " + std::to_string (innerLevels));
        TestGraph g;
        auto a = g.source ("A", 0.5f);
        BypassSubmodule first (g.graph, "First", innerLevels);
        BypassSubmodule second (g.graph, "Second", innerLevels);
        auto b = g.sink ("B");
        // Outer cables drawn from the sink backwards: the join cannot lean on the cable order.
        connectPins (g.graph, second.externalOut(), inPin (*b));
        connectPins (g.graph, first.externalOut(), second.externalIn());
        const auto aToFirst = connectPins (g.graph, outPin (*a), first.externalIn());

        std::unique_ptr<cc::FlatGraph> flat;
        auto plan = compileFlat (g.graph, flat);
        ASSERT_NE (flat, nullptr);
        EXPECT_TRUE (hasFlatEdge (*flat, *a, *b));
        // Just A to B. Nothing inside the submodules processes sound, so no other cable may
        // remain.
        EXPECT_EQ (flat->graph.edges.size(), 1u);
        ASSERT_NE (plan, nullptr);
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_FLOAT_EQ (b->lastAudioSum, 0.5f);

        // The meters of the cables around the bypass show A.
        const auto aMeter = plan->edgeMeterKeys.at (cc::endpointKey (a->id, outPin (*a)));
        // A bypass has no module that could own a meter, so both the cable into the first
        // submodule and the output pin of the second, at the far end of the chain, must lead back
        // to A's output.
        EXPECT_EQ (plan->cableMeterIndices.at (cc::idText (aToFirst.id)), (std::vector<std::uint32_t> { aMeter }));
        EXPECT_EQ (plan->pinMeterIndices.at (cc::endpointKey (second.submodule->id, second.externalOut())),
                   (std::vector<std::uint32_t> { aMeter }));
    }
}

TEST (SubmoduleFlattening, ABypassBesideAProcessedPathSumsBoth)
{
    // A -> Sub[In -> Out, In -> X (x3) -> Out] -> B: 0.5 + 1.5.
    TestGraph g;
    auto a = g.source ("A", 0.5f);
    auto sub = addSubmodule (g.graph, "Sub");
    auto& inner = sub->innerGraph();
    auto in = addPort<np::SubmoduleAudioInputProcessor> (inner, "In");
    auto out = addPort<np::SubmoduleAudioOutputProcessor> (inner, "Out");
    auto x = addGain (inner, "X", 3.0f);
    const auto inOut = TestGraph::pinOf (*in, false, lw::PinKind::audio);
    const auto outIn = TestGraph::pinOf (*out, true, lw::PinKind::audio);
    connectPins (inner, inOut, outIn);
    connectPins (inner, inOut, inPin (*x));
    connectPins (inner, outPin (*x), outIn);
    sub->rebuildSubmodulePins (false);
    auto b = g.sink ("B");
    connectPins (g.graph, outPin (*a), externalPin (*sub, *in));
    connectPins (g.graph, externalPin (*sub, *out), inPin (*b));

    std::unique_ptr<cc::FlatGraph> flat;
    auto plan = compileFlat (g.graph, flat);
    ASSERT_NE (plan, nullptr);
    // The output port has two feeds. One leads through the input port back to A and the other
    // stops at X, so B receives a cable from each and the direct one must not displace the
    // processed one.
    EXPECT_TRUE (hasFlatEdge (*flat, *a, *b));
    EXPECT_TRUE (hasFlatEdge (*flat, *a, *x));
    EXPECT_TRUE (hasFlatEdge (*flat, *x, *b));
    cc::runCompiledPlanStep (plan.get(), false);
    EXPECT_FLOAT_EQ (b->lastAudioSum, 2.0f);
}

// Submodules are limited by how deep they nest, not by how many a patch holds: side by side or
// one inside the other down to the limit, every one of them plays.
TEST (SubmoduleFlattening, EverySubmoduleUpToTheNestingLimitPlays)
{
    // In each case one of the two counts is 0, so a patch is either wide or deep and a failure
    // points to one kind of limit.
    struct Case
    {
        const char* what;
        int sideBySide;   // one-level submodules between A and B, in a chain
        int deep;         // levels of one nested chain of gain submodules
    };

    for (const auto& test : { Case { "500 side by side", 500, 0 }, Case { "80 side by side", 80, 0 },
                              Case { "nested to the limit", 0, lw::maximumSubmoduleNesting } })
    {
        SCOPED_TRACE (test.what);
        TestGraph g;
        auto a = g.source ("A", 1.0f);
        auto b = g.sink ("B");
        // The output pin at the open end of the chain. Both ways of building start from it and
        // move it on, and whatever it names at the end is cabled to B.
        auto last = outPin (*a);
        std::vector<std::shared_ptr<TestModule>> gains;

        for (int i = 0; i < test.sideBySide; ++i)
        {
            GainSubmodule sub (g.graph, "Sub" + std::to_string (i), 1.0f);
            connectPins (g.graph, last, sub.externalIn());
            last = sub.externalOut();
            gains.push_back (sub.x);
        }

        if (test.deep > 0)
        {
            // Each level: In -> G (x1) -> Nested -> Out; the innermost holds In -> G -> Out.
            std::function<std::shared_ptr<np::SubmoduleProcessor> (lw::Graph&, int)> addLevel;
            // The function calls itself, so it is declared first and captured by reference. It
            // returns the level it built with its pins ready, which lets the caller cable it in at
            // once.
            addLevel = [&] (lw::Graph& holder, int remaining)
            {
                auto sub = addSubmodule (holder, "Level");
                auto& inner = sub->innerGraph();
                auto in = addPort<np::SubmoduleAudioInputProcessor> (inner, "In");
                auto out = addPort<np::SubmoduleAudioOutputProcessor> (inner, "Out");
                auto gain = addGain (inner, "G", 1.0f);
                gains.push_back (gain);
                connectPins (inner, TestGraph::pinOf (*in, false, lw::PinKind::audio), inPin (*gain));
                auto innerLast = outPin (*gain);
                if (remaining > 1)
                {
                    auto nested = addLevel (inner, remaining - 1);
                    // Takes the first binding as the input and the last as the output. Each level
                    // adds its In port before its Out port and has no others, so that order must
                    // be kept.
                    connectPins (inner, innerLast, nested->boundaryPorts().front().externalPinId);
                    innerLast = nested->boundaryPorts().back().externalPinId;
                }
                connectPins (inner, innerLast, TestGraph::pinOf (*out, true, lw::PinKind::audio));
                sub->rebuildSubmodulePins (false);
                return sub;
            };

            auto top = addLevel (g.graph, test.deep);
            connectPins (g.graph, last, top->boundaryPorts().front().externalPinId);
            last = top->boundaryPorts().back().externalPinId;
            // Confirms that the chain really reaches the limit; a shorter one would pass without
            // testing the edge.
            ASSERT_EQ (lw::nestedLevelsBelow (g.graph), lw::maximumSubmoduleNesting);
        }

        connectPins (g.graph, last, inPin (*b));

        std::unique_ptr<cc::FlatGraph> flat;
        auto plan = compileFlat (g.graph, flat);
        ASSERT_NE (flat, nullptr);
        EXPECT_TRUE (flat->submodulesTooDeep.empty());
        ASSERT_NE (plan, nullptr);
        // For 500 side by side this is 2 + 1000 = 1002 modules, for 80 it is 162, and for the
        // nested chain one module per level besides A and B.
        EXPECT_EQ (plan->nodes.size(), static_cast<std::size_t> (2 + 2 * test.sideBySide + test.deep)) << "A, B, X and Y of each one-level submodule, G of each level";
        cc::runCompiledPlanStep (plan.get(), false);
        // Every gain is 1 and everything is in series, so the source value arrives unchanged only
        // if no link of the chain is missing.
        EXPECT_FLOAT_EQ (b->lastAudioSum, 1.0f);
        // Exactly one run for one step: 0 would mean a module was left out, 2 that it was
        // scheduled twice.
        EXPECT_TRUE (std::all_of (gains.begin(), gains.end(), [] (const auto& gain) { return gain->sampleCount == 1; }));
    }
}

// One level past the limit: the deepest submodule is left out and says so, instead of the
// whole chain going silent with nobody told.
TEST (SubmoduleFlattening, ASubmoduleNestedPastTheLimitIsMarkedAndListed)
{
    TestGraph g;
    auto top = addSubmodule (g.graph, "Level");
    auto deepest = top;
    // The top submodule is level 1 and the loop adds as many again as the limit allows, so the
    // deepest one lies exactly one level too deep. They have no ports or cables, since only the
    // depth counts here.
    for (int level = 1; level <= lw::maximumSubmoduleNesting; ++level)
        deepest = addSubmodule (deepest->innerGraph(), "Level");

    auto flat = cc::flattenSubmodules (&g.graph);
    ASSERT_NE (flat, nullptr);
    // Only the one past the limit is listed; the levels above it are within bounds and stay
    // unmarked.
    EXPECT_EQ (flat->submodulesTooDeep, (std::vector<lw::Uuid> { deepest->id }));
    EXPECT_TRUE (deepest->isNestedTooDeep());
    EXPECT_FALSE (top->isNestedTooDeep());

    // Taken out of the chain and put back one level higher, it is expanded and no longer marked.
    auto& holder = *deepest->ownerGraph;
    // The holder is looked up before the node leaves it, and the local pointer keeps the submodule
    // alive while no graph holds it.
    holder.removeNode (deepest->id);
    // The graph around the holder's own submodule. Placed there, the node becomes a neighbour of
    // its former parent and sits exactly at the limit.
    auto& higher = *holder.enclosingGraph();
    higher.addNode (deepest);
    // The patch has changed, so it is flattened again before the list and the mark are checked.
    flat = cc::flattenSubmodules (&g.graph);
    EXPECT_TRUE (flat->submodulesTooDeep.empty());
    EXPECT_FALSE (deepest->isNestedTooDeep());
}

//==============================================================================
TEST (MeterIndexTable, ListsDistinctMetersInPairOrderAndDropsUnmeteredKeys)
{
    // Only the meter keys are filled in; the table is built from them and the remap, so no graph
    // has to be compiled.
    cc::CompiledPlan plan;
    const auto node = *lw::Uuid::from_string ("30000000-0000-4000-8000-000000000001");
    const auto pinA = *lw::Uuid::from_string ("30000000-0000-4000-8000-00000000000a");
    const auto pinB = *lw::Uuid::from_string ("30000000-0000-4000-8000-00000000000b");
    const auto unmetered = *lw::Uuid::from_string ("30000000-0000-4000-8000-00000000000c");
    plan.edgeMeterKeys[cc::endpointKey (node, pinA)] = 0;
    plan.edgeMeterKeys[cc::endpointKey (node, pinB)] = 1;

    cc::EndpointRemapTable remap;
    // Pin B comes first although its meter number is higher, so the expected { 1, 0 } shows that
    // the order of the pairs is kept and not sorted.
    remap["two meters"] = { { node, pinB }, { node, pinA } };
    // The first pair gives meter 0, the second has no meter and is skipped, and the third gives 0
    // again and is dropped, leaving { 0 }.
    remap["repeated meter"] = { { node, pinA }, { node, unmetered }, { node, pinA } };
    remap["no meter"] = { { node, unmetered } };

    cc::MeterIndexTable table;
    cc::buildMeterIndexTable (plan, remap, table);
    EXPECT_EQ (table.at ("two meters"), (std::vector<std::uint32_t> { 1, 0 }));
    EXPECT_EQ (table.at ("repeated meter"), (std::vector<std::uint32_t> { 0 }));
    // A key left with no meters gets no entry at all, not an empty list, so a reader has to ask
    // contains() before using at().
    EXPECT_FALSE (table.contains ("no meter"));
}

} // namespace
