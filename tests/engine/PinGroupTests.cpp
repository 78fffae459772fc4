/*
 * Exercises the bookkeeping a node keeps for its pin groups, its pins and the parameters bound to
 * them, and how changes to it reach the graph. A group has to exist before a pin can join it; the
 * order of the groups, and of the pins inside each, then decides the pin's index across the whole
 * side. The first fixture starts with a module outside the graph, so tests can compare detached
 * and attached behaviour, while the second starts with an attached module whose parameters already
 * own pins. Most checks compare several views of the same state, such as group lists, locations,
 * indexes, counts and the graph's copy, because an edit has to keep them in step.
 */
#include "TestNodes.h"

#include <gtest/gtest.h>

using namespace nimbrel::test;

namespace
{
using Events = std::vector<GraphEventKind>;

// A module with no declared pins, in a graph, to declare groups and pins on by hand.
struct PinGroups : ::testing::Test
{
    // Must stay ahead of node: members are initialised in declaration order, and the node is made
    // from the graph.
    Graph graph;
    // makeNode leaves the module detached. Its pins show up in the graph only after a test calls
    // graph.addNode.
    std::shared_ptr<TestNode> node = makeNode (graph, {}, "Module");

    // Uses one text for both the name and the display name. Names need not be unique, and several
    // tests create more than one group called "group", because groups are told apart by the
    // returned id.
    Uuid inputGroup (PinKind kind, const std::string& name = "group")
    {
        return node->addPinGroup (PinSide::input, name, name, false, kind, true, 0, -1);
    }

    // Tries the input side first and otherwise expects the pin among the outputs, so it must only
    // be given a pin the node still has.
    std::uint32_t indexOf (Uuid pinId) const
    {
        if (node->inputs.contains (pinId))
            return node->inputs.at (pinId).index;
        return node->outputs.at (pinId).index;
    }

    // Pin ids of a side in index order.
    std::vector<Uuid> byIndex (PinDirection direction) const
    {
        std::vector<Uuid> ids;
        // Stops at the first index with no pin, so it relies on indexes running from 0 without
        // gaps. A gap would shorten the list and make the comparison in the test fail.
        for (std::uint32_t i = 0;; ++i)
        {
            const auto* pin = node->findPin (direction, i);
            if (pin == nullptr)
                return ids;
            ids.push_back (pin->id);
        }
    }
};
} // namespace

//==============================================================================
TEST_F (PinGroups, GroupsAreOrderedByKindThenByDeclaration)
{
    const auto parameters = inputGroup (PinKind::parameter, "parameters");
    const auto audio1 = inputGroup (PinKind::audio, "audio1");
    // A kind outside the named ones. It has no rank among them and must sort behind all the rest,
    // although it is declared third here.
    const auto other = inputGroup (static_cast<PinKind> (7), "other");
    const auto modulation = inputGroup (PinKind::modulation, "modulation");
    const auto audio2 = inputGroup (PinKind::audio, "audio2");
    const auto midi = inputGroup (PinKind::midi, "midi");

    // Kinds rank as audio, modulation, midi, parameter and then anything else. Within a kind the
    // declaration order holds, so audio2 follows audio1 even though three groups were declared
    // between them.
    EXPECT_EQ (node->inputGroupOrder, (std::vector<Uuid> { audio1, audio2, modulation, midi, parameters, other }));
    EXPECT_TRUE (node->outputGroupOrder.empty());

    const auto& stored = node->inputGroups.at (parameters);
    EXPECT_EQ (stored.name, "parameters");
    EXPECT_TRUE (stored.declared);
    EXPECT_TRUE (stored.pinIds.empty());
}

TEST_F (PinGroups, ReinsertingAGroupPlacesItByItsCurrentKind)
{
    const auto audio = inputGroup (PinKind::audio);
    const auto parameters = inputGroup (PinKind::parameter);
    const auto modulation = inputGroup (PinKind::modulation);

    // Editing the kind does not move the group by itself. The insert call below takes the id out
    // of its old place and puts it after the last group of equal rank, so it is listed once and
    // not twice.
    node->inputGroups.at (parameters).kind = PinKind::audio;
    node->insertPinGroupOrdered (PinSide::input, parameters);
    EXPECT_EQ (node->inputGroupOrder, (std::vector<Uuid> { audio, parameters, modulation }));

    // Listed ids without a group are passed over and stay where they are.
    const auto ghost = graph.generateUuid();
    node->inputGroupOrder.insert (node->inputGroupOrder.begin(), ghost);
    // Goes behind parameters, which now counts as the last audio group, and ahead of modulation.
    // The ghost at the front has no kind to compare and does not affect the search.
    const auto late = inputGroup (PinKind::audio);
    EXPECT_EQ (node->inputGroupOrder, (std::vector<Uuid> { ghost, audio, parameters, late, modulation }));

    // An id that is not a group changes nothing, even when it is listed.
    const auto before = node->inputGroupOrder;
    node->insertPinGroupOrdered (PinSide::input, ghost);
    node->insertPinGroupOrdered (PinSide::input, graph.generateUuid());
    EXPECT_EQ (node->inputGroupOrder, before);
}

TEST_F (PinGroups, TheBuiltinGroupIsMadeOnceByItsFirstUser)
{
    // The first call has no built-in group to use and creates one with the kind of this pin. The
    // second call finds it and appends.
    const auto first = node->addBuiltinOutputPin (PinKind::audio);
    const auto second = node->addBuiltinOutputPin (PinKind::audio);

    ASSERT_FALSE (node->builtinOutputGroupId.is_nil());
    const auto& group = node->outputGroups.at (node->builtinOutputGroupId);
    EXPECT_EQ (group.name, "builtin");
    EXPECT_EQ (group.displayName, "Built-in");
    EXPECT_EQ (group.kind, PinKind::audio);
    // Sets the implicit group apart from those made by addPinGroup in inputGroup, which are marked
    // as declared.
    EXPECT_FALSE (group.declared);
    EXPECT_FALSE (group.groupFlag);
    EXPECT_EQ (group.minPins, 0);
    EXPECT_EQ (group.maxPins, -1);
    EXPECT_EQ (group.pinIds, (std::vector<Uuid> { first, second }));

    EXPECT_EQ (node->outputGroups.size(), 1u);
    EXPECT_EQ (indexOf (first), 0u);
    EXPECT_EQ (indexOf (second), 1u);
    EXPECT_EQ (node->outputPinCount, 2u);

    // Asked again with another kind, the same group comes back unchanged.
    EXPECT_EQ (node->builtinOutputPinGroup (PinKind::parameter), node->builtinOutputGroupId);
    EXPECT_EQ (node->outputGroups.at (node->builtinOutputGroupId).kind, PinKind::audio);
    EXPECT_TRUE (node->builtinInputGroupId.is_nil()) << "each side has its own";
}

TEST_F (PinGroups, ABuiltinGroupStartedByAParameterPinKeepsAParameterRank)
{
    // Comes first so that the built-in group is created with the parameter kind, which ranks it
    // behind the audio and modulation groups declared next.
    const auto parameterPin = node->addBuiltinInputPin (PinKind::parameter);
    const auto audioGroup = inputGroup (PinKind::audio);
    const auto modulationGroup = inputGroup (PinKind::modulation);
    const auto audioPin = node->addInputPin (PinKind::audio, audioGroup);
    const auto modulationPin = node->addInputPin (PinKind::modulation, modulationGroup);

    // The pin is sorted by kind inside the built-in group but does not lift the group itself. It
    // lands ahead of parameterPin yet behind modulationPin, so the side runs audio, modulation,
    // audio, parameter, and indexes are not sorted by kind overall.
    const auto lateAudio = node->addBuiltinInputPin (PinKind::audio);

    EXPECT_EQ (node->inputGroupOrder, (std::vector<Uuid> { audioGroup, modulationGroup, node->builtinInputGroupId }));
    EXPECT_EQ (node->inputGroups.at (node->builtinInputGroupId).pinIds, (std::vector<Uuid> { lateAudio, parameterPin }));
    EXPECT_EQ (byIndex (PinDirection::input), (std::vector<Uuid> { audioPin, modulationPin, lateAudio, parameterPin }));
}

TEST_F (PinGroups, PinsInAGroupAreOrderedByKindAndNumberedAcrossGroups)
{
    const auto first = inputGroup (PinKind::audio);
    const auto mixed = inputGroup (PinKind::audio);

    const auto head = node->addInputPin (PinKind::audio, first);
    // A pin has a kind of its own, separate from its group's, so an audio group can hold a
    // parameter pin. The pins are added in reverse rank to show that they are sorted on insertion.
    const auto parameter = node->addPin (PinDirection::input, mixed, PinKind::parameter, "p", "P");
    const auto modulation = node->addPin (PinDirection::input, mixed, PinKind::modulation, "m", "M");
    const auto audio = node->addPin (PinDirection::input, mixed, PinKind::audio, "a", "A");
    const auto secondAudio = node->addPin (PinDirection::input, mixed, PinKind::audio, "b", "B");

    EXPECT_EQ (node->inputGroups.at (mixed).pinIds, (std::vector<Uuid> { audio, secondAudio, modulation, parameter }));
    EXPECT_EQ (byIndex (PinDirection::input), (std::vector<Uuid> { head, audio, secondAudio, modulation, parameter }));
    EXPECT_EQ (node->inputPinCount, 5u);

    // The position counts inside the group and the index across the side. This pin is at position
    // 2 behind two audio pins, but has index 3 because head sits in the group before.
    const auto& location = node->inputPinLocations.at (modulation);
    EXPECT_EQ (location.groupId, mixed);
    EXPECT_EQ (location.position, 2);

    const auto& pin = node->inputs.at (parameter);
    EXPECT_EQ (pin.id, parameter);
    EXPECT_EQ (pin.direction, PinDirection::input);
    EXPECT_EQ (pin.kind, PinKind::parameter);
    EXPECT_EQ (pin.node, node->id);
    EXPECT_EQ (pin.name, "p");
    EXPECT_EQ (pin.displayName, "P");
}

TEST_F (PinGroups, AddingAPinTellsTheModuleOnceItIsInPlace)
{
    const auto group = node->addPinGroup (PinSide::output, "outs", "Outs", false, PinKind::modulation, true, 1, 1);
    const auto pin = node->addOutputPin (PinKind::modulation, group);

    // TestNode records these notifications. One entry in total means that the pin was reported
    // once and that declaring the group reported no pin.
    ASSERT_EQ (node->pinsAdded.size(), 1u);
    EXPECT_EQ (node->pinsAdded[0].pin, pin);
    EXPECT_EQ (node->pinsAdded[0].kind, PinKind::modulation);
    EXPECT_EQ (node->pinsAdded[0].direction, PinDirection::output);
}

TEST_F (PinGroups, APinNeedsAGroupOnItsOwnSide)
{
    const auto inputSide = inputGroup (PinKind::audio);
    node->addInputPin (PinKind::audio, inputSide);
    // Forgets the notification for the valid pin, so that the final check speaks only for the
    // three refused calls.
    node->pinsAdded.clear();

    // A nil group, an unknown group and a group of the other side are refused alike: the call
    // returns a nil id and leaves pins and counts as they were.
    EXPECT_TRUE (node->addInputPin (PinKind::audio, Uuid {}).is_nil());
    EXPECT_TRUE (node->addInputPin (PinKind::audio, graph.generateUuid()).is_nil());
    EXPECT_TRUE (node->addOutputPin (PinKind::audio, inputSide).is_nil());

    EXPECT_EQ (node->inputs.size(), 1u);
    EXPECT_TRUE (node->outputs.empty());
    EXPECT_EQ (node->inputPinCount, 1u);
    EXPECT_EQ (node->outputPinCount, 0u);
    EXPECT_TRUE (node->pinsAdded.empty());
}

TEST_F (PinGroups, PinsOfAnAttachedModuleReachTheGraph)
{
    const auto detachedPin = node->addBuiltinInputPin (PinKind::audio);
    EXPECT_FALSE (graph.pins.contains (detachedPin));

    // Attaching hands over the pins the module already has. From then on a new pin reaches the
    // graph as part of the call that adds it.
    graph.addNode (node);
    EXPECT_TRUE (graph.pins.contains (detachedPin));

    const auto attachedPin = node->addBuiltinInputPin (PinKind::audio);
    ASSERT_TRUE (graph.pins.contains (attachedPin));
    // The graph's copy carries the final index, so it was stored after the pin had been numbered.
    EXPECT_EQ (graph.pins.at (attachedPin).index, 1u);
    EXPECT_EQ (graph.pins.at (attachedPin).node, node->id);
}

//==============================================================================
TEST_F (PinGroups, RemovingTheMiddlePinRenumbersAndDropsItsCables)
{
    // The module has to be attached first, since only then do its pins exist in the graph for
    // cables to use.
    graph.addNode (node);
    // The group is of modulation kind while its pins are audio. The difference lets the last check
    // tell which of the two kinds is reported.
    const auto group = node->addPinGroup (PinSide::output, "outs", "Outs", false, PinKind::modulation, true, 0, -1);
    const auto first = node->addOutputPin (PinKind::audio, group);
    const auto middle = node->addOutputPin (PinKind::audio, group);
    const auto last = node->addOutputPin (PinKind::audio, group);

    auto sink = addNode (graph, { audioIn(), audioIn() }, "Sink");
    // Two cables leave the middle pin and one leaves the last pin, which shares a sink input with
    // the first cable. Only the cables of the removed pin may go, even where another one ends at
    // the same place.
    const auto a = graph.connect (middle, sink->inputPin (0));
    const auto b = graph.connect (middle, sink->inputPin (1));
    const auto kept = graph.connect (last, sink->inputPin (0));
    // Stops the test if a connection failed, because kept is dereferenced further down.
    ASSERT_TRUE (a && b && kept);

    // Created after the setup, so it hears only what the removal causes.
    ScopedListener listener (graph);
    node->removePin (PinSide::output, middle);

    EXPECT_FALSE (node->outputs.contains (middle));
    EXPECT_EQ (indexOf (first), 0u);
    EXPECT_EQ (indexOf (last), 1u);
    EXPECT_EQ (node->outputPinCount, 2u);
    EXPECT_EQ (node->outputGroups.at (group).pinIds, (std::vector<Uuid> { first, last }));
    EXPECT_FALSE (node->outputPinLocations.contains (middle));
    // Index and position both close up after the removal: last moves from 2 to 1.
    EXPECT_EQ (node->outputPinLocations.at (last).position, 1);

    EXPECT_FALSE (graph.pins.contains (middle));
    EXPECT_EQ (graph.edgeOrder, std::vector<Uuid> { kept->id });
    // Both cables go in one removal, so listeners get a single event, while the sink is told
    // twice, once for each cable.
    EXPECT_EQ (listener->events, Events { GraphEventKind::edgeRemoved });
    EXPECT_EQ (sink->disconnectedCalls.size(), 2u);

    // The module hears of the removal with the kind of the pin's group.
    ASSERT_EQ (node->pinsRemoved.size(), 1u);
    EXPECT_EQ (node->pinsRemoved[0].pin, middle);
    EXPECT_EQ (node->pinsRemoved[0].kind, PinKind::modulation);
}

TEST_F (PinGroups, RemovingAPinOfADetachedModuleLeavesTheGraphAlone)
{
    const auto pin = node->addBuiltinInputPin (PinKind::audio);
    graph.setPin (node->inputs.at (pin));   // a copy the graph happens to hold
    ScopedListener listener (graph);

    // The node is not attached, so the removal clears its own records but neither erases the
    // graph's copy nor raises an event.
    node->removePin (PinSide::input, pin);

    EXPECT_TRUE (node->inputs.empty());
    EXPECT_EQ (node->inputPinCount, 0u);
    EXPECT_TRUE (graph.pins.contains (pin));
    EXPECT_TRUE (listener->events.empty());
}

TEST_F (PinGroups, RemovingAnUnknownPinChangesNothing)
{
    const auto pin = node->addBuiltinInputPin (PinKind::audio);

    // An id that is not a pin of the given side is ignored without a notification, so calling this
    // with a stale id is harmless to the node's state.
    node->removePin (PinSide::input, graph.generateUuid());
    node->removePin (PinSide::output, pin);   // the wrong side

    EXPECT_TRUE (node->inputs.contains (pin));
    EXPECT_EQ (node->inputPinCount, 1u);
    EXPECT_TRUE (node->pinsRemoved.empty());
}

TEST_F (PinGroups, APinWithoutALocationIsStillRemoved)
{
    const auto kept = node->addBuiltinInputPin (PinKind::audio);
    const auto lost = node->addBuiltinInputPin (PinKind::audio);
    // Only the location entry is erased. The pin is still among the inputs and in its group's
    // list, so removal has to work without the lookup that normally leads to the group.
    node->inputPinLocations.erase (lost);

    node->removePin (PinSide::input, lost);

    EXPECT_FALSE (node->inputs.contains (lost));
    EXPECT_TRUE (node->pinsRemoved.empty()) << "no location, no group kind to report";
    EXPECT_EQ (node->inputPinCount, 1u);
    EXPECT_EQ (indexOf (kept), 0u);
}

//==============================================================================
TEST_F (PinGroups, ApplyingTheBuiltinOrderReordersAndReportsAChange)
{
    const auto a = node->addBuiltinOutputPin (PinKind::audio);
    const auto b = node->addBuiltinOutputPin (PinKind::audio);
    const auto c = node->addBuiltinOutputPin (PinKind::audio);

    // The order is the one already in place, so the call returns false. The result tells a caller
    // whether anything moved.
    EXPECT_FALSE (node->applyBuiltinPinOrder (PinSide::output, { a, b, c }));

    // The unknown id at the end is skipped and takes up no position, so the group still ends up
    // with three pins.
    EXPECT_TRUE (node->applyBuiltinPinOrder (PinSide::output, { a, c, b, graph.generateUuid() }));
    EXPECT_EQ (node->outputGroups.at (node->builtinOutputGroupId).pinIds, (std::vector<Uuid> { a, c, b }));
    EXPECT_EQ (indexOf (c), 1u);
    EXPECT_EQ (indexOf (b), 2u);
    EXPECT_EQ (node->outputPinLocations.at (b).position, 2);

    // A pin left out of the order leaves the group but stays a pin of the node.
    EXPECT_TRUE (node->applyBuiltinPinOrder (PinSide::output, { c, a }));
    EXPECT_EQ (node->outputGroups.at (node->builtinOutputGroupId).pinIds, (std::vector<Uuid> { c, a }));
    EXPECT_TRUE (node->outputs.contains (b));
    // Counts the pins that are listed in a group, not those the node owns: b is still among the
    // outputs, which hold three.
    EXPECT_EQ (node->outputPinCount, 2u);
    EXPECT_EQ (indexOf (c), 0u);
    EXPECT_EQ (indexOf (a), 1u);
}

TEST_F (PinGroups, ApplyingTheBuiltinOrderTakesInPinsOfOtherGroups)
{
    const auto builtin = node->addBuiltinInputPin (PinKind::audio);
    const auto named = inputGroup (PinKind::audio, "named");
    const auto foreign = node->addInputPin (PinKind::audio, named);

    // The order may name pins from other groups on the same side. The foreign pin was added to the
    // named group and becomes the first pin of the built-in one.
    EXPECT_TRUE (node->applyBuiltinPinOrder (PinSide::input, { foreign, builtin }));
    EXPECT_EQ (node->inputGroups.at (node->builtinInputGroupId).pinIds, (std::vector<Uuid> { foreign, builtin }));
}

TEST_F (PinGroups, ApplyingAnOrderWithoutABuiltinGroupDoesNothing)
{
    const auto group = inputGroup (PinKind::audio);
    const auto pin = node->addInputPin (PinKind::audio, group);

    // The only pin belongs to a declared group, so no built-in group was ever created. The call
    // returns false and leaves the declared group as it is.
    EXPECT_FALSE (node->applyBuiltinPinOrder (PinSide::input, { pin }));
    EXPECT_EQ (node->inputGroups.at (group).pinIds, std::vector<Uuid> { pin });
}

TEST_F (PinGroups, PortDeclarationsAreKeptInCallOrder)
{
    node->addPortDeclaration ("transport", "Transport", 0, -1, true, false);
    node->addPortDeclaration ("playback", "Playback", 0, -1, true, false);

    ASSERT_EQ (node->portDeclarations.size(), 2u);
    EXPECT_EQ (node->portDeclarations[0].name, "transport");
    EXPECT_EQ (node->portDeclarations[1].label, "Playback");
    // The -1 passed as the fourth argument is kept as given and not turned into a count.
    EXPECT_EQ (node->portDeclarations[1].secondInteger, -1);
    EXPECT_TRUE (node->portDeclarations[1].firstFlag);
}

//==============================================================================
namespace
{
// A module with three pinned parameters (a, b, c), one declared without a pin, and spare
// parameter pins that nothing is bound to.
struct PinLayout : ::testing::Test
{
    Graph graph;
    // The node is attached from the start. The parameters are declared in the callback, and their
    // order matters: it decides who gets a free pin first when pins are scarce.
    std::shared_ptr<TestNode> node = addNode (graph, { audioIn() }, "Module", [] (TestNode& n)
    {
        n.addFloatParameter ("a", "A", "", 0.0f, 1.0f, 0.0f);
        n.addFloatParameter ("b", "B", "", 0.0f, 1.0f, 0.0f);
        n.addFloatParameter ("c", "C", "", 0.0f, 1.0f, 0.0f);
        // The extra false ahead of the range picks the overload that declares a parameter without
        // a pin.
        n.addFloatParameter ("unpinned", "U", "", false, 0.0f, 1.0f, 0.0f);
    });

    // Reads the current binding on each call, so a test has to save the ids it wants to compare
    // before it removes pins or refreshes. The key must exist, as the result is dereferenced
    // unchecked.
    Uuid pinOf (const char* key) { return node->findParameter (key)->pinId; }

    // Adds a pin of the right kind that no parameter points to, which makes it free for
    // refreshPinLayout to hand out.
    Uuid addSparePin() { return node->addBuiltinInputPin (PinKind::parameter); }

    // Every binding seen from both ends agrees.
    void expectConsistentBindings()
    {
        // Counts the parameters that have a pin. Comparing it with the size of the map at the end
        // catches entries left behind for pins that no parameter uses, which the loop alone would
        // miss.
        std::size_t bound = 0;
        for (const auto& [key, parameter] : node->parameters)
        {
            if (parameter.pinId.is_nil())
                continue;
            ++bound;
            // Leaves the helper at once if the entry is missing, since the lookup below needs it.
            // Two parameters sharing a pin would fail that lookup, because the map holds one key
            // for each pin.
            ASSERT_TRUE (node->pinParameterKeys.contains (parameter.pinId)) << key;
            EXPECT_EQ (node->pinParameterKeys.at (parameter.pinId), key);
        }
        EXPECT_EQ (node->pinParameterKeys.size(), bound);
    }
};
} // namespace

TEST_F (PinLayout, KeepsValidBindings)
{
    const auto a = pinOf ("a"), b = pinOf ("b"), c = pinOf ("c");
    // A free pin is on offer, so the test also shows that settled parameters do not move to it and
    // that the unpinned one does not take it.
    addSparePin();

    node->refreshPinLayout();

    EXPECT_EQ (pinOf ("a"), a);
    EXPECT_EQ (pinOf ("b"), b);
    EXPECT_EQ (pinOf ("c"), c);
    EXPECT_TRUE (pinOf ("unpinned").is_nil());
    expectConsistentBindings();
}

TEST_F (PinLayout, AnOrphanedParameterTakesTheLowestIndexedFreePin)
{
    const auto a = pinOf ("a"), b = pinOf ("b"), c = pinOf ("c");
    const auto spareX = addSparePin();
    const auto spareY = addSparePin();
    // Put Y ahead of X so that index order differs from creation order.
    ASSERT_TRUE (node->applyBuiltinPinOrder (PinSide::input, { a, b, c, spareY, spareX }));

    // Leaves b without its pin while two free ones remain. The refresh must pick Y, which has the
    // lower index, and not X, which was created first.
    node->removePin (PinSide::input, b);
    node->refreshPinLayout();

    EXPECT_EQ (pinOf ("a"), a);
    EXPECT_EQ (pinOf ("c"), c);
    EXPECT_EQ (pinOf ("b"), spareY);
    EXPECT_FALSE (node->pinParameterKeys.contains (b));
    EXPECT_FALSE (node->pinParameterKeys.contains (spareX));
    expectConsistentBindings();
}

TEST_F (PinLayout, AnOrphanedParameterStaysUnboundWhenNoPinIsFree)
{
    const auto a = pinOf ("a"), c = pinOf ("c");
    // No spare was added, and the pins of a and c are taken. The refresh must leave b unbound
    // instead of taking a pin from another parameter.
    node->removePin (PinSide::input, pinOf ("b"));

    node->refreshPinLayout();

    EXPECT_EQ (pinOf ("a"), a);
    EXPECT_EQ (pinOf ("c"), c);
    EXPECT_TRUE (pinOf ("b").is_nil());
    EXPECT_EQ (node->pinParameterKeys.size(), 2u);
    expectConsistentBindings();
}

TEST_F (PinLayout, ABindingToAPinOfAnotherKindIsDropped)
{
    const auto ownPin = pinOf ("a");
    // Changes only the parameter's end, so the map still ties the old pin to "a". The refresh has
    // to judge a binding by the kind of the pin, not just by whether the pin exists.
    node->findParameter ("a")->pinId = node->inputPin (0);   // the audio input

    node->refreshPinLayout();

    // "a" loses the audio pin and takes the one parameter pin left free: its own old one.
    EXPECT_EQ (pinOf ("a"), ownPin);
    EXPECT_FALSE (node->pinParameterKeys.contains (node->inputPin (0)));
    expectConsistentBindings();
}

TEST_F (PinLayout, TwoParametersClaimingOnePinLeaveItToTheFirst)
{
    const auto a = pinOf ("a"), b = pinOf ("b"), c = pinOf ("c");
    // Now a and c name the same pin and the former pin of c is claimed by nobody. The first
    // parameter in declaration order keeps the disputed pin.
    node->findParameter ("c")->pinId = a;

    node->refreshPinLayout();

    EXPECT_EQ (pinOf ("a"), a);
    EXPECT_EQ (pinOf ("b"), b);
    EXPECT_EQ (pinOf ("c"), c) << "the later claimant gets the free pin it left behind";
    expectConsistentBindings();
}

TEST_F (PinLayout, UnboundParametersAreServedInDeclarationOrderUntilPinsRunOut)
{
    // One free pin for two orphans: a was declared before b, so a gets it and b ends up with none.
    const auto spare = addSparePin();
    const auto a = pinOf ("a"), b = pinOf ("b"), c = pinOf ("c");
    node->removePin (PinSide::input, a);
    node->removePin (PinSide::input, b);

    node->refreshPinLayout();

    EXPECT_EQ (pinOf ("c"), c);
    EXPECT_EQ (pinOf ("a"), spare);
    EXPECT_TRUE (pinOf ("b").is_nil());
    expectConsistentBindings();
}

TEST_F (PinLayout, ParametersDeclaredWithoutAPinNeverGetOne)
{
    // Two pins are free, so the parameter stays unbound because of how it was declared and not for
    // want of a pin.
    addSparePin();
    addSparePin();
    node->findParameter ("unpinned")->pinId = node->inputPin (0);   // a stale value

    node->refreshPinLayout();

    EXPECT_TRUE (pinOf ("unpinned").is_nil());
    expectConsistentBindings();
}

TEST_F (PinLayout, TheGraphIsNotTouched)
{
    node->removePin (PinSide::input, pinOf ("b"));
    // Taken after the pin is removed, because that removal does reach the attached graph. The
    // count and the listener below cover the refresh alone.
    const auto pinsBefore = graph.pins.size();
    ScopedListener listener (graph);

    node->refreshPinLayout();

    EXPECT_EQ (graph.pins.size(), pinsBefore);
    EXPECT_TRUE (listener->events.empty());
}
