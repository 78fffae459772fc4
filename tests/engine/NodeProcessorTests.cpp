/*
 * Tests what a node processor does for a module: collecting input values, declaring pins and
 * parameters, reporting status flags and judging cables into parameter pins. An accumulator group
 * keeps a generation and one stamp per input. Beginning a cycle advances the generation; a
 * delivery that finds an outdated stamp overwrites the input, and later ones in that cycle add to
 * it. A new layout or a clear starts over at generation 1 with zero stamps. The connection tests
 * use a graph in which a module and a plain node try to feed the same target.
 */
#include "TestNodes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nimbrel::test;

namespace
{
// The audio and the modulation accumulator groups behave alike; every case runs on both
// through the node's virtual operations.
struct AccumulatorGroup
{
    // Names the generated tests and tells the two groups apart in
    // LayoutOfOneGroupLeavesTheOtherAlone.
    const char* name;
    // The node's two layout calls have different names, prepare for audio and configurePins for
    // modulation, but both take the input ids first and then the output ids.
    void (*layout) (NodeProcessor&, const std::vector<Uuid>&, const std::vector<Uuid>&);
    void (*beginCycle) (NodeProcessor&);
    void (*deliver) (NodeProcessor&, std::uint32_t, float);
    float (*readOutput) (const NodeProcessor&, std::uint32_t);
    // Returns a reference to the node's own accumulators, so a test can plant stamps and outputs
    // as well as read them.
    SampleAccumulators& (*members) (NodeProcessor&);

    friend void PrintTo (const AccumulatorGroup& g, std::ostream* os) { *os << g.name; }
};

const AccumulatorGroup audioGroup {
    "Audio",
    [] (NodeProcessor& n, const std::vector<Uuid>& in, const std::vector<Uuid>& out) { n.prepare (in, out); },
    [] (NodeProcessor& n) { n.beginAudioInputCycle(); },
    [] (NodeProcessor& n, std::uint32_t i, float v) { n.accumulateAudioInput (i, v); },
    [] (const NodeProcessor& n, std::uint32_t i) { return n.readAudioOutput (i); },
    [] (NodeProcessor& n) -> SampleAccumulators& { return n.audio; },
};

const AccumulatorGroup modulationGroup {
    "Modulation",
    [] (NodeProcessor& n, const std::vector<Uuid>& in, const std::vector<Uuid>& out) { n.configurePins (in, out); },
    [] (NodeProcessor& n) { n.beginModulationInputCycle(); },
    [] (NodeProcessor& n, std::uint32_t i, float v) { n.accumulateModulationInput (i, v); },
    [] (const NodeProcessor& n, std::uint32_t i) { return n.readModulationOutput (i); },
    [] (NodeProcessor& n) -> SampleAccumulators& { return n.modulation; },
};

class Accumulators : public ::testing::TestWithParam<AccumulatorGroup>
{
protected:
    // Two inputs and one output are the starting layout that the index checks below rely on; the
    // generation is 1 afterwards.
    void SetUp() override
    {
        inputIds = { graph.generateUuid(), graph.generateUuid() };
        outputIds = { graph.generateUuid() };
        group().layout (node, inputIds, outputIds);
    }

    const AccumulatorGroup& group() const { return GetParam(); }
    SampleAccumulators& members() { return group().members (node); }
    float input (std::size_t index) { return members().inputs.at (index); }

    // Runs one whole cycle: the generation advances once, then the deliveries arrive in the listed
    // order. An empty list is a cycle in which no input receives a value.
    void cycle (std::initializer_list<std::pair<std::uint32_t, float>> deliveries)
    {
        group().beginCycle (node);
        for (const auto& [index, value] : deliveries)
            group().deliver (node, index, value);
    }

    // The graph comes before the node that is given its address, so it is built first and
    // destroyed last.
    Graph graph;
    TestNode node { &graph };
    std::vector<Uuid> inputIds, outputIds;
};

std::string groupName (const ::testing::TestParamInfo<AccumulatorGroup>& info)
{
    return info.param.name;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Groups, Accumulators, ::testing::Values (audioGroup, modulationGroup), groupName);

TEST_P (Accumulators, DeliveriesInOneCycleSumAndTheNextCycleOverwrites)
{
    cycle ({ { 0, 0.25f }, { 0, 0.5f }, { 1, 2.0f } });
    EXPECT_EQ (input (0), 0.75f);
    EXPECT_EQ (input (1), 2.0f);

    cycle ({ { 0, -1.0f } });
    EXPECT_EQ (input (0), -1.0f);
    EXPECT_EQ (input (1), 2.0f) << "an input without a delivery keeps its last value";

    // The empty cycle checks that input 0 also survives a cycle with no delivery at all, since
    // beginning a cycle does not zero the inputs.
    cycle ({});
    cycle ({ { 1, 3.0f } });
    EXPECT_EQ (input (0), -1.0f);
    EXPECT_EQ (input (1), 3.0f);
}

TEST_P (Accumulators, AWrappingGenerationForgetsEveryStamp)
{
    cycle ({ { 0, 5.0f } });
    // The layout left the generation at 1 and this first cycle advanced it to 2.
    ASSERT_EQ (members().generation, 2);

    // Make the stale stamp look current for the generation that follows the wrap.
    members().inputStamps[0] = 1;
    // The next increment gives 0, the value that cleared stamps hold, so the cycle clears the
    // stamps and goes on with 1. Had the planted stamp 1 survived, the delivery would count as a
    // second one and give 5 + 2 = 7.
    members().generation = -1;

    cycle ({ { 0, 2.0f } });

    EXPECT_EQ (members().generation, 1);
    EXPECT_EQ (members().inputStamps[1], 0);
    EXPECT_EQ (input (0), 2.0f) << "the first delivery after the wrap overwrites";
}

TEST_P (Accumulators, TheGenerationCountsOnPastTheLargestValue)
{
    // After 2^31 cycles (half a day of samples) the counter passes its largest value; the next
    // one must continue with the smallest, without clearing stamps and without undefined
    // arithmetic. Known engine fault (SampleAccumulators::beginCycle): `++generation` on a signed
    // 32-bit value overflows here; plain builds happen to wrap and pass, a build with
    // NIMBREL_SANITIZE=ON stops on it.
    members().generation = std::numeric_limits<std::int32_t>::max();

    cycle ({ { 0, 1.0f }, { 0, 1.0f } });

    EXPECT_EQ (members().generation, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ (input (0), 2.0f);
}

TEST_P (Accumulators, IndicesOutsideTheLayoutAreIgnoredOrReadAsZero)
{
    members().outputs[0] = 0.5f;

    cycle ({ { 2, 9.0f }, { 1000, 9.0f } });

    EXPECT_EQ (members().inputs, (std::vector<float> { 0.0f, 0.0f }));
    EXPECT_EQ (group().readOutput (node, 0), 0.5f);
    EXPECT_EQ (group().readOutput (node, 1), 0.0f);
    EXPECT_EQ (group().readOutput (node, std::numeric_limits<std::uint32_t>::max()), 0.0f);
}

TEST_P (Accumulators, AdoptingALayoutSizesAndIndexesEverything)
{
    cycle ({ { 0, 4.0f } });
    members().outputs[0] = 1.0f;

    // The second id keeps its place, the first is dropped and two are new. The 4.0 delivered to
    // position 0 must not show up under the new id there.
    const std::vector<Uuid> newInputs { graph.generateUuid(), inputIds[1], graph.generateUuid() };
    group().layout (node, newInputs, {});

    auto& m = members();
    EXPECT_EQ (m.inputIds, newInputs);
    EXPECT_TRUE (m.outputIds.empty());
    EXPECT_EQ (m.inputs, (std::vector<float> (3, 0.0f)));
    EXPECT_EQ (m.inputStamps, (std::vector<std::int32_t> (3, 0)));
    EXPECT_TRUE (m.outputs.empty());
    EXPECT_EQ (m.generation, 1);
    EXPECT_EQ (m.inputIndex.size(), 3u);
    EXPECT_EQ (m.inputIndex.at (inputIds[1]), 1u);
    EXPECT_EQ (m.inputIndex.at (newInputs[2]), 2u);
    EXPECT_FALSE (m.inputIndex.contains (inputIds[0]));
    EXPECT_TRUE (m.outputIndex.empty());

    group().layout (node, {}, {});
    EXPECT_TRUE (members().inputs.empty());
    EXPECT_TRUE (members().inputStamps.empty());
    EXPECT_TRUE (members().outputs.empty());
    EXPECT_EQ (members().generation, 1);
}

TEST_P (Accumulators, LayoutOfOneGroupLeavesTheOtherAlone)
{
    // SetUp lays out only the group under test, so the other one first needs an input of its own
    // that could be lost.
    const auto& other = std::string (group().name) == "Audio" ? modulationGroup : audioGroup;
    other.layout (node, { graph.generateUuid() }, {});

    group().layout (node, {}, {});

    EXPECT_EQ (other.members (node).inputs.size(), 1u);
}

TEST (NodeProcessorBuffers, ClearingZeroesBothGroupsAndKeepsTheirLengths)
{
    Graph graph;
    TestNode node (&graph);
    node.prepare ({ graph.generateUuid(), graph.generateUuid() }, { graph.generateUuid() });
    node.configurePins ({ graph.generateUuid() }, { graph.generateUuid(), graph.generateUuid() });

    node.beginAudioInputCycle();
    node.accumulateAudioInput (1, 3.0f);
    node.audio.outputs[0] = 1.0f;
    node.beginModulationInputCycle();
    // A second cycle takes this group to generation 3 while audio is at 2, so both must be set
    // back to 1, not merely stepped.
    node.beginModulationInputCycle();
    node.accumulateModulationInput (0, 2.0f);
    node.modulation.outputs[1] = 4.0f;

    node.clearBuffers();

    for (auto* group : { &node.audio, &node.modulation })
    {
        for (float v : group->inputs)
            EXPECT_EQ (v, 0.0f);
        for (float v : group->outputs)
            EXPECT_EQ (v, 0.0f);
        for (auto stamp : group->inputStamps)
            EXPECT_EQ (stamp, 0);
        EXPECT_EQ (group->generation, 1);
    }

    EXPECT_EQ (node.audio.inputs.size(), 2u);
    EXPECT_EQ (node.audio.outputs.size(), 1u);
    EXPECT_EQ (node.audio.inputStamps.size(), 2u);
    EXPECT_EQ (node.modulation.inputs.size(), 1u);
    EXPECT_EQ (node.modulation.outputs.size(), 2u);
    EXPECT_EQ (node.audio.inputIds.size(), 2u) << "the layout itself stays";

    // After clearing, the first delivery overwrites.
    node.beginAudioInputCycle();
    // The clear left stamp 0 and generation 1; this cycle is generation 2, so the stamp is
    // outdated.
    node.accumulateAudioInput (1, 0.5f);
    EXPECT_EQ (node.audio.inputs[1], 0.5f);
}

//==============================================================================
TEST (NodeProcessorBase, DeclaresPinsBeforeParameters)
{
    Graph graph;
    // The last argument runs in the parameter step, so its check sees the pins as they are at that
    // moment.
    auto node = makeNode (graph, { audioIn() }, "Module", [] (TestNode& n)
    {
        EXPECT_EQ (n.inputs.size(), 1u) << "pins exist when parameters are declared";
    });

    EXPECT_EQ (node->declarationSteps, (std::vector<std::string> { "createPins", "createParameters" }));
}

TEST (NodeProcessorBase, ShortNameFallsBackToTheDisplayName)
{
    TestNode node (nullptr);
    node.label = "Long Display Name";

    EXPECT_EQ (node.shortName(), "Long Display Name");
}

TEST (NodeProcessorBase, StatusCallbackRunsOnlyWhenTheFlagsChange)
{
    TestNode node (nullptr);
    int calls = 0;

    // Setting the flags here makes the same call below a repeat, which is no change and leaves the
    // count at 0.
    node.setStatusFlags (NodeStatus::hostAutomationAssigned);   // no callback installed yet
    node.statusChangedCallback = [&] { ++calls; };
    node.setStatusFlags (NodeStatus::hostAutomationAssigned);
    EXPECT_EQ (calls, 0);

    node.setStatusFlags (0);
    EXPECT_EQ (node.statusFlags, 0u);
    EXPECT_EQ (calls, 1);
}

//==============================================================================
namespace
{
// A module with one parameter pin (and one audio input) that other nodes try to feed.
struct ParameterPinConnections : ::testing::Test
{
    Graph graph;
    std::shared_ptr<TestNode> target = addNode (graph, { audioIn(), modIn() }, "Target", [] (TestNode& n)
    {
        n.addFloatParameter ("cutoff", "Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f);
    });
    std::shared_ptr<TestNode> module = addNode (graph, { modOut() }, "Module");
    // Creating the bare node does not add it to the graph, as addNode does for the two modules, so
    // SetUp has to.
    std::shared_ptr<PlainNode> bare = std::make_shared<PlainNode> (graph, std::vector<PinDeclaration> { modOut() });

    // Looks the parameter up on each call, so it works only while "cutoff" exists.
    Uuid cutoffPin() { return target->findParameter ("cutoff")->pinId; }

    void SetUp() override { graph.addNode (bare); }
};
} // namespace

TEST_F (ParameterPinConnections, AModuleMayFeedAParameterPin)
{
    EXPECT_TRUE (graph.connect (module->outputPin (0), cutoffPin()));
}

TEST_F (ParameterPinConnections, ANodeThatIsNotAModuleMayNotFeedAParameterPin)
{
    EXPECT_FALSE (graph.connect (bare->firstPin (PinDirection::output), cutoffPin()));

    // Audio and modulation pins take anything.
    EXPECT_TRUE (graph.connect (bare->firstPin (PinDirection::output), target->inputPin (0)));
    EXPECT_TRUE (graph.connect (bare->firstPin (PinDirection::output), target->inputPin (1)));
}

TEST_F (ParameterPinConnections, ASourceMissingFromTheGraphIsRefused)
{
    auto outsider = makeNode (graph, { modOut() }, "Outsider");
    // The outsider is a module, so its kind would be acceptable; the refusal comes from its
    // absence alone, because makeNode does not add it to the graph.
    const auto& source = outsider->outputs.begin()->second;
    const auto& pin = target->inputs.at (cutoffPin());

    const std::scoped_lock lock (graph.mutex);   // as when the graph asks
    EXPECT_FALSE (target->acceptsConnection (&graph, source, pin));
}

TEST_F (ParameterPinConnections, ARequiredSourceClassMustMatch)
{
    // Being a module is not enough here: class 2 against a required 3 is refused, an equal class
    // is accepted.
    target->findParameter ("cutoff")->requiredSourceClass = 3;

    module->sourceClass = 2;
    EXPECT_FALSE (graph.connect (module->outputPin (0), cutoffPin()));

    module->sourceClass = 3;
    EXPECT_TRUE (graph.connect (module->outputPin (0), cutoffPin()));
}

TEST_F (ParameterPinConnections, AParameterPinWithoutALiveParameterTakesAnything)
{
    // A parameter-kind pin that no parameter owns.
    const auto loosePin = target->addBuiltinInputPin (PinKind::parameter);
    EXPECT_TRUE (graph.connect (bare->firstPin (PinDirection::output), loosePin));

    // A pin whose parameter has been erased.
    const auto pin = cutoffPin();
    target->parameters.erase ("cutoff");
    EXPECT_TRUE (graph.connect (bare->firstPin (PinDirection::output), pin));
}

TEST_F (ParameterPinConnections, ANodeOnlyJudgesItsOwnPins)
{
    const auto& source = bare->outputs.begin()->second;
    const auto& pin = target->inputs.at (cutoffPin());

    const std::scoped_lock lock (graph.mutex);
    // The same source and pin get opposite answers from the two nodes: only the pin's owner
    // applies the parameter rule.
    EXPECT_FALSE (target->acceptsConnection (&graph, source, pin));
    EXPECT_TRUE (module->acceptsConnection (&graph, source, pin)) << "the pin is not the module's own";
}
