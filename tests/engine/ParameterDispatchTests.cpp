/*
 * Tests how a module declares, finds, copies and dispatches parameters. A declaration stores a
 * record under its key and, where asked, creates an input pin that maps back to that key. Copying
 * only changes the destination's record and reports whether it changed; telling others is the
 * separate step of dispatchParameterChange. That call informs the module itself and, for a user
 * edit in a graph, also the graph's listeners and the modules whose cables end in the parameter's
 * pin. The dispatch tests share a fixture with two feeding modules and a listener that starts out
 * cleared.
 */
#include "TestNodes.h"

#include <gtest/gtest.h>

#include <set>

using namespace nimbrel::test;

namespace
{
using Events = std::vector<GraphEventKind>;

// Needs a node with at least one input pin outside an explicit group; otherwise the id is nil and
// at() throws.
const PinGroup& builtinInputGroup (const TestNode& node)
{
    return node.inputGroups.at (node.builtinInputGroupId);
}
} // namespace

//==============================================================================
TEST (ParameterDeclarations, EachFormCreatesTheRightTypeAndPin)
{
    Graph graph;
    auto node = addNode (graph, {}, "Module", [] (TestNode& n)
    {
        // Without a bool before the range, a float parameter gets a pin; the next form passes
        // false to go without one.
        n.addFloatParameter ("gain", "Gain", "dB", -60.0f, 12.0f, 0.0f);
        n.addFloatParameter ("trim", "Trim", "dB", false, -6.0f, 6.0f, 1.0f);
        n.addIntParameter ("steps", "Steps", 1, 16, 4, false);
        n.addIntRangeParameter ("voices", "Voices", 1, 8, 2);
        n.addToggleParameter ("bypass", "Bypass", true);
        n.addTextParameter ("label", "Label", "hello");
        n.addChoiceParameter ("mode", "Mode", { { 0, "A" }, { 1, "B" } }, 1, "ModeSet", false);
        n.addChoiceParameterWithOptions ("shape", "Shape", { { 3, "Sine" }, { 7, "Saw" } }, 7, "ShapeSet");
    });

    struct Expectation
    {
        const char* key;
        ParameterType type;
        bool pinned;
    };

    // Kept in declaration order, because the loop builds the expected parameterOrder and
    // pinnedParameterKeys from it.
    const Expectation expected[] = {
        { "gain", ParameterType::floatValue, true },
        { "trim", ParameterType::floatValue, false },
        { "steps", ParameterType::integerValue, false },
        { "voices", ParameterType::integerValue, true },
        { "bypass", ParameterType::toggleValue, true },
        { "label", ParameterType::textValue, false },
        { "mode", ParameterType::choiceValue, false },
        { "shape", ParameterType::choiceValue, true },
    };

    std::vector<std::string> order, pinned;
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.key);
        order.push_back (e.key);
        if (e.pinned)
            pinned.push_back (e.key);

        const auto* p = node->findParameter (e.key);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->type, e.type);
        EXPECT_EQ (p->hasPin, e.pinned);
        EXPECT_EQ (p->pinId.is_nil(), ! e.pinned);

        if (e.pinned)
        {
            // The link runs both ways: the record holds the pin's id, and pinParameterKeys leads
            // from that id back to the key.
            const auto& pin = node->inputs.at (p->pinId);
            EXPECT_EQ (pin.kind, PinKind::parameter);
            EXPECT_EQ (pin.direction, PinDirection::input);
            EXPECT_TRUE (pin.name.empty());
            EXPECT_EQ (node->pinParameterKeys.at (p->pinId), e.key);
            EXPECT_TRUE (graph.pins.contains (p->pinId)) << "pins of an attached node reach the graph";
        }
    }

    EXPECT_EQ (node->parameterOrder, order);
    EXPECT_EQ (node->pinnedParameterKeys, pinned);
    EXPECT_EQ (builtinInputGroup (*node).kind, PinKind::parameter);
    EXPECT_EQ (builtinInputGroup (*node).pinIds.size(), pinned.size());

    const auto* steps = node->findParameter ("steps");
    EXPECT_EQ (steps->minimum, 1.0f);
    EXPECT_EQ (steps->maximum, 16.0f);
    EXPECT_EQ (steps->intValue, 4);
    EXPECT_EQ (node->findParameter ("trim")->value, 1.0f);
    EXPECT_EQ (node->findParameter ("bypass")->value, 1.0f);
    EXPECT_EQ (node->findParameter ("label")->textValue, "hello");
    EXPECT_EQ (node->findParameter ("shape")->choiceTypeName, "ShapeSet");
    // The stored choice is the option's own number, 7, not its position 1 in the list.
    EXPECT_EQ (node->findParameter ("shape")->intValue, 7);
    EXPECT_EQ (node->findParameter ("missing"), nullptr);
}

TEST (ParameterDeclarations, ADuplicateKeyKeepsTheFirstRecordButStillGetsANewPin)
{
    Graph graph;
    auto node = addNode (graph, {}, "Module");

    auto* first = node->addFloatParameter ("gain", "Gain", "", false, 0.0f, 1.0f, 0.25f);
    ASSERT_TRUE (first->pinId.is_nil());

    // The new name, maximum and value are ignored: the value stays 0.25 rather than 3, the maximum
    // 1 rather than 5. The pin is still created and attached to the stored record.
    auto* again = node->addFloatParameter ("gain", "Other", "", true, -5.0f, 5.0f, 3.0f);

    EXPECT_EQ (again, first) << "the stored record is returned, not a new one";
    EXPECT_EQ (first->value, 0.25f);
    EXPECT_EQ (first->displayName, "Gain");
    EXPECT_EQ (first->maximum, 1.0f);
    EXPECT_EQ (node->parameterOrder, std::vector<std::string> { "gain" });
    EXPECT_EQ (node->pinnedParameterKeys, std::vector<std::string> { "gain" });
    ASSERT_FALSE (first->pinId.is_nil());
    EXPECT_EQ (node->pinParameterKeys.at (first->pinId), "gain");

    // A third declaration with a pin adds another pin and moves the record to it.
    const auto secondPin = first->pinId;
    node->addFloatParameter ("gain", "Gain", "", true, 0.0f, 1.0f, 0.0f);
    EXPECT_NE (first->pinId, secondPin);
    // The earlier pin stays on the node, so "gain" is listed twice: pinnedParameterKeys has one
    // entry per pin, not per key.
    EXPECT_EQ (node->inputs.size(), 2u);
    EXPECT_EQ (node->pinnedParameterKeys.size(), 2u);
}

TEST (ParameterDeclarations, AGroupedParameterPutsItsPinInTheGivenGroup)
{
    Graph graph;
    auto node = addNode (graph, {}, "Module");
    const auto group = node->addPinGroup (PinSide::input, "gains", "Gains", false, PinKind::parameter, true, 0, -1);

    ParameterDescriptor d;
    d.key = "gain";
    d.createPin = false;   // a grouped parameter always gets a pin
    auto* p = node->addGroupedParameter (std::move (d), group);

    ASSERT_FALSE (p->pinId.is_nil());
    EXPECT_EQ (node->inputGroups.at (group).pinIds, std::vector<Uuid> { p->pinId });
    // The built-in group comes into being only with a pin that needs it, and this one went
    // elsewhere.
    EXPECT_TRUE (node->builtinInputGroupId.is_nil());
}

TEST (ParameterQueries, FindGroupParameterChecksTheGroupTheIndexAndTheKey)
{
    Graph graph;
    auto node = addNode (graph, {}, "Mixer", [] (TestNode& n)
    {
        n.addFloatParameter ("inputs[1].gain", "Gain 1", "", false, 0.0f, 1.0f, 0.5f);
        n.addFloatParameter ("inputs[2].gain", "Gain 2", "", false, 0.0f, 1.0f, 0.5f);
    });

    // A lookup goes from the group name to the entry index to the short key, which yields the full
    // key of the record. Indices start at 0 while the keys count from 1, so entry 0 holds
    // "inputs[1].gain".
    VariablePinGroup group;
    group.name = "inputs";
    group.entries.resize (3);
    group.entries[0].parameterKeys["gain"] = "inputs[1].gain";
    group.entries[1].parameterKeys["gain"] = "inputs[2].gain";
    group.entries[2].parameterKeys["gain"] = "inputs[3].gain";   // declared nowhere
    node->variableGroups["inputs"] = group;

    EXPECT_EQ (node->findGroupParameter ("inputs", 0, "gain"), node->findParameter ("inputs[1].gain"));
    EXPECT_EQ (node->findGroupParameter ("inputs", 1, "gain"), node->findParameter ("inputs[2].gain"));
    EXPECT_EQ (node->findGroupParameter ("inputs", 2, "gain"), nullptr);
    EXPECT_EQ (node->findGroupParameter ("inputs", 3, "gain"), nullptr) << "index equal to the entry count";
    EXPECT_EQ (node->findGroupParameter ("inputs", -1, "gain"), nullptr);
    EXPECT_EQ (node->findGroupParameter ("inputs", 0, "pan"), nullptr);
    EXPECT_EQ (node->findGroupParameter ("outputs", 0, "gain"), nullptr);

    EXPECT_EQ (node->variableGroupCount ("inputs"), 3);
    EXPECT_EQ (node->variableGroupCount ("gain"), 0);
}

TEST (ParameterCopy, CopiesEachTypeThroughTheDestinationsOwnRules)
{
    Graph graph;
    // Returns the declaration step for one node; both nodes get the same keys and differ only in
    // the upper limit of "gain". The limit is captured by value because the returned function
    // outlives this call.
    const auto declare = [] (float gainMaximum)
    {
        return [gainMaximum] (TestNode& n)
        {
            n.addFloatParameter ("gain", "Gain", "", false, 0.0f, gainMaximum, 0.0f);
            n.addIntParameter ("steps", "Steps", 0, 10, 0, false);
            n.addToggleParameter ("on", "On", false);
            n.addChoiceParameter ("mode", "Mode", { { 0, "A" }, { 5, "B" } }, 0, "Modes", false);
            n.addTextParameter ("label", "Label", "");
        };
    };

    auto source = makeNode (graph, {}, "Source", declare (10.0f));
    auto destination = makeNode (graph, {}, "Destination", declare (2.0f));

    // 7 fits the source's range of 0 to 10 but not the destination's 0 to 2.
    source->findParameter ("gain")->setFloatValue (7.0f);
    source->findParameter ("steps")->setIntValue (6);
    source->findParameter ("on")->setBoolValue (true);
    source->findParameter ("mode")->setChoiceValue (5);
    source->findParameter ("label")->textValue = "copied";

    for (const char* key : { "gain", "steps", "on", "mode", "label" })
    {
        SCOPED_TRACE (key);
        EXPECT_TRUE (NodeProcessor::copyParameterValue (*source, key, *destination));
        // For "gain" the second copy has to compare after clamping: 7 becomes 2, which is already
        // stored. Comparing the raw 7 with 2 would report a change every time.
        EXPECT_FALSE (NodeProcessor::copyParameterValue (*source, key, *destination)) << "nothing left to change";
    }

    EXPECT_EQ (destination->findParameter ("gain")->value, 2.0f) << "clamped into the destination's range";
    EXPECT_EQ (destination->findParameter ("steps")->intValue, 6);
    EXPECT_TRUE (destination->findParameter ("on")->boolValue);
    EXPECT_EQ (destination->findParameter ("mode")->intValue, 5);
    EXPECT_EQ (destination->findParameter ("label")->textValue, "copied");

    EXPECT_FALSE (NodeProcessor::copyParameterValue (*source, "missing", *destination));
    destination->parameters.erase ("steps");
    EXPECT_FALSE (NodeProcessor::copyParameterValue (*source, "steps", *destination));

    // Nothing is dispatched by a copy.
    EXPECT_TRUE (destination->parameterChanges.empty());
}

//==============================================================================
namespace
{
// A module with a parameter that two other modules feed through cables.
struct ParameterDispatch : ::testing::Test
{
    // Members are initialised in this order, and it matters: the nodes need the graph, and the
    // parameter pointers need the finished node.
    Graph graph;
    std::shared_ptr<TestNode> node = addNode (graph, {}, "Module", [] (TestNode& n)
    {
        n.addFloatParameter ("gain", "Gain", "", 0.0f, 1.0f, 0.0f);
        n.addFloatParameter ("size", "Size", "", 0.0f, 1.0f, 0.0f);
        n.addFloatParameter ("plain", "Plain", "", false, 0.0f, 1.0f, 0.0f);
    });
    std::shared_ptr<TestNode> lfo = addNode (graph, { modOut() }, "Lfo");
    // Has two outputs so that a test can tell which one is reported: the second feeds "gain", the
    // first feeds "size".
    std::shared_ptr<TestNode> envelope = addNode (graph, { modOut(), modOut() }, "Envelope");
    ScopedListener listener { graph };

    // Points at the node's own record rather than a copy; dispatch recognises a parameter by that
    // address.
    Parameter* gain = node->findParameter ("gain");
    Parameter* size = node->findParameter ("size");

    void SetUp() override
    {
        ASSERT_TRUE (graph.connect (lfo->outputPin (0), gain->pinId));
        ASSERT_TRUE (graph.connect (envelope->outputPin (1), gain->pinId));
        ASSERT_TRUE (graph.connect (envelope->outputPin (0), size->pinId));
        // Drops what the listener heard while the cables were made, so that a test sees only its
        // own events.
        listener->clear();
        // Changes the value without dispatching; no listener or feeding module hears of 0.75 until
        // a test calls dispatchParameterChange.
        gain->setFloatValue (0.75f);
    }
};
} // namespace

TEST_F (ParameterDispatch, AUserEditTellsTheModuleTheListenersAndEveryFeedingModule)
{
    node->dispatchParameterChange (gain, ChangeOrigin::userEdit);

    ASSERT_EQ (node->parameterChanges.size(), 1u);
    EXPECT_EQ (node->parameterChanges[0].first, gain);
    EXPECT_EQ (node->parameterChanges[0].second, ChangeOrigin::userEdit);

    ASSERT_EQ (listener->parameterNotices.size(), 1u);
    EXPECT_EQ (listener->parameterNotices[0].node, node.get());
    EXPECT_EQ (listener->parameterNotices[0].parameter, gain);
    EXPECT_EQ (listener->parameterNotices[0].key, "gain");
    EXPECT_EQ (listener->events, Events { GraphEventKind::parameterChanged });

    // Each feeder is told which of its outputs the cable leaves from, together with the
    // parameter's current value.
    ASSERT_EQ (lfo->linkedCalls.size(), 1u);
    EXPECT_EQ (lfo->linkedCalls[0].outputPin, lfo->outputPin (0));
    EXPECT_EQ (lfo->linkedCalls[0].value, 0.75f);
    ASSERT_EQ (envelope->linkedCalls.size(), 1u) << "only the cable into this parameter's pin counts";
    EXPECT_EQ (envelope->linkedCalls[0].outputPin, envelope->outputPin (1));
    EXPECT_EQ (envelope->linkedCalls[0].value, 0.75f);
}

TEST_F (ParameterDispatch, OtherOriginsOnlyTellTheModule)
{
    // What counts is only whether the origin is userEdit, so the bare -7 is treated like the named
    // ones.
    for (const auto origin : { ChangeOrigin::hostAutomation, ChangeOrigin::savedValues, ChangeOrigin::controlSource, -7 })
    {
        SCOPED_TRACE (origin);
        node->parameterChanges.clear();

        node->dispatchParameterChange (gain, origin);

        ASSERT_EQ (node->parameterChanges.size(), 1u);
        EXPECT_EQ (node->parameterChanges[0].second, origin);
        EXPECT_TRUE (listener->events.empty());
        EXPECT_TRUE (lfo->linkedCalls.empty());
        EXPECT_TRUE (envelope->linkedCalls.empty());
    }
}

TEST_F (ParameterDispatch, AStructuralParameterSendsTheStructuralEventInstead)
{
    node->structuralParameters.insert (gain);

    node->dispatchParameterChange (gain, ChangeOrigin::userEdit);

    EXPECT_EQ (listener->events, Events { GraphEventKind::structuralParameterChanged });
    EXPECT_TRUE (listener->parameterNotices.empty());
    EXPECT_EQ (lfo->linkedCalls.size(), 1u) << "feeding modules still follow";
}

TEST_F (ParameterDispatch, AParameterOutsideTheModulesMapSendsAPlainEvent)
{
    // The copy has the key and pin id of the real record but another address, so it is not
    // recognised as the module's. The event then goes out without a notice, while the copied pin
    // id still leads to the feeding modules.
    Parameter stray = *gain;   // same pin, but not one of the module's records

    node->dispatchParameterChange (&stray, ChangeOrigin::userEdit);

    EXPECT_EQ (listener->events, Events { GraphEventKind::parameterChanged });
    EXPECT_TRUE (listener->parameterNotices.empty());
    EXPECT_EQ (lfo->linkedCalls.size(), 1u);
}

TEST_F (ParameterDispatch, AParameterWithoutAPinTellsNoFeedingModule)
{
    auto* plain = node->findParameter ("plain");

    node->dispatchParameterChange (plain, ChangeOrigin::userEdit);

    EXPECT_EQ (listener->events, Events { GraphEventKind::parameterChanged });
    EXPECT_TRUE (lfo->linkedCalls.empty());
    EXPECT_TRUE (envelope->linkedCalls.empty());
}

TEST_F (ParameterDispatch, ASourceThatIsNotAModuleIsSkipped)
{
    auto plainNode = std::make_shared<PlainNode> (graph, std::vector<PinDeclaration> { modOut() });
    graph.addNode (plainNode);
    // A restored cable is not vetted by the target, so a bare node can feed the pin.
    ASSERT_TRUE (graph.addEdge ({ graph.generateUuid(), plainNode->id, plainNode->firstPin (PinDirection::output), node->id, gain->pinId }));

    node->dispatchParameterChange (gain, ChangeOrigin::userEdit);

    EXPECT_EQ (lfo->linkedCalls.size(), 1u);
    EXPECT_EQ (envelope->linkedCalls.size(), 1u);
}

TEST_F (ParameterDispatch, ALinkedModuleMayEditTheGraphFromItsCallback)
{
    bool removed = false;
    struct Remover : TestNode
    {
        using TestNode::TestNode;
        std::function<void()> onLinked;
        void onLinkedParameterChanged (Uuid pin, float value) override
        {
            TestNode::onLinkedParameterChanged (pin, value);
            if (onLinked)
                onLinked();
        }
    };

    // The steps are done by hand because the class is local to this test: the id first, because
    // pins carry their node's id, then the pins, then the graph, which must hold the node before
    // it can be connected.
    auto remover = std::make_shared<Remover> (&graph, std::vector<PinDeclaration> { modOut() });
    remover->id = graph.generateUuid();
    remover->declarePinsAndParameters();
    graph.addNode (remover);
    ASSERT_TRUE (graph.connect (remover->outputPin (0), gain->pinId));
    // Removes another feeder of the same pin in the middle of the dispatch. The lfo must still be
    // told exactly once; what envelope hears is left open.
    remover->onLinked = [&] { graph.removeNode (envelope->id); removed = true; };

    node->dispatchParameterChange (gain, ChangeOrigin::userEdit);

    EXPECT_TRUE (removed);
    EXPECT_EQ (remover->linkedCalls.size(), 1u);
    EXPECT_EQ (lfo->linkedCalls.size(), 1u);
}

TEST_F (ParameterDispatch, WithoutAnOwnerGraphOnlyTheModuleHears)
{
    // A null graph leaves no listeners or cables to look up; the fixture's listener shows that
    // nothing reaches another graph either.
    TestNode orphan (nullptr);
    auto* p = orphan.addTextParameter ("name", "Name", "x");

    orphan.dispatchParameterChange (p, ChangeOrigin::userEdit);

    EXPECT_EQ (orphan.parameterChanges.size(), 1u);
    EXPECT_TRUE (listener->events.empty());
}

TEST_F (ParameterDispatch, ABatchDispatchesEachChangeInOrderAndSkipsEmptyOnes)
{
    // Each change keeps its own origin: "size" is a saved value and tells only the module, the
    // null is skipped, and "gain" is a user edit that goes on to listeners and feeders.
    const NodeProcessor::ParameterChange batch[] = {
        { size, ChangeOrigin::savedValues },
        { nullptr, ChangeOrigin::userEdit },
        { gain, ChangeOrigin::userEdit },
    };

    node->onParametersChanged (batch, std::size (batch));

    ASSERT_EQ (node->parameterChanges.size(), 2u);
    EXPECT_EQ (node->parameterChanges[0], (std::pair<Parameter*, std::int32_t> { size, ChangeOrigin::savedValues }));
    EXPECT_EQ (node->parameterChanges[1], (std::pair<Parameter*, std::int32_t> { gain, ChangeOrigin::userEdit }));
    EXPECT_EQ (listener->events, Events { GraphEventKind::parameterChanged });
    // Output 1 feeds "gain"; a call for output 0 would mean that the saved "size" value had been
    // sent on as well.
    EXPECT_TRUE (envelope->linkedCalls.size() == 1u && envelope->linkedCalls[0].outputPin == envelope->outputPin (1));
}
