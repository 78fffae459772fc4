/*
 * Checks how a node builds and changes a variable pin group, whose entries are made from templates
 * and own pins and parameters. Most tests start from makeMixer, whose "inputs" entries hold an
 * audio pin and a gain parameter with its own pin, then change the group and compare the node's
 * maps, the graph's copy of pins and cables, and the recorded structuralChanges. Entry numbers
 * count from 1 in labels, keys and endpoint texts, but from 0 in positions and instance ids. The
 * last two tests cover locking: which structure lock a change holds, and when events raised under
 * it reach listeners.
 */
#include <gtest/gtest.h>

#include "GroupTestNodes.h"

#include <algorithm>
#include <future>

using namespace nimbrel::test;

namespace
{
    // Declared with the default arguments, the group has one entry and limits of 1 and 50, which
    // the tests below rely on. With attach false the node is not attached to the graph.
    std::shared_ptr<ScriptedNode> makeMixer (Graph& graph, bool attach = true)
    {
        return makeScriptedNode (graph, [] (ScriptedNode& node)
        {
            node.addBuiltinOutputPin (PinKind::audio);
            node.addVariableGroup (declareMixerInputs (node));
        }, "Mixer", attach);
    }

    // Returns the live group, so a reference kept by a test shows later resizes. A node without an
    // "inputs" group makes at() throw, which fails the test.
    const VariablePinGroup& inputsOf (const NodeProcessor& node)
    {
        return node.variableGroups.at ("inputs");
    }

    Uuid audioPinOf (const NodeProcessor& node, std::size_t position)
    {
        return inputsOf (node).entries.at (position).inputPins.at ("audio");
    }

    bool contains (const std::vector<std::string>& list, const std::string& value)
    {
        return std::find (list.begin(), list.end(), value) != list.end();
    }

    // Asked from another thread: the recursive lock would let this thread in again.
    bool structureLockHeldElsewhere (std::recursive_mutex* structure)
    {
        // launch::async forces a new thread; a deferred call would run inside get() on the calling
        // thread, where the recursive mutex would let it in. The attempt must not block either,
        // since get() waits for it while the caller may be the holder. The result is true for any
        // holder except the probing thread, so the caller's own lock counts too. The attempt is
        // released before get() returns.
        return std::async (std::launch::async, [structure]
        {
            const std::unique_lock attempt (*structure, std::try_to_lock);
            return ! attempt.owns_lock();
        }).get();
    }

    // Records, for each event, whether the structure lock was still held when it was told.
    struct StructureLockProbe : Graph::Listener
    {
        // Must point at the lock under test before the probe is added as a listener, because each
        // event may try to lock it.
        std::recursive_mutex* structure = nullptr;
        std::vector<std::pair<GraphEventKind, bool>> told;

        void onGraphChanged (const GraphEvent& event) override
        {
            // The first check is quick and covers a lock held by the thread that tells the event;
            // only if it says no is a second thread started to look for any other holder.
            told.emplace_back (event.kind, StructureLock::isHeldByThisThread() || structureLockHeldElsewhere (structure));
        }
    };
} // namespace

TEST (VariableGroups, RegisteringAMixerGroupCreatesItsDefaultEntry)
{
    Graph graph;
    auto mixer = makeMixer (graph);

    const auto& group = inputsOf (*mixer);
    ASSERT_EQ (group.entries.size(), 1u);
    // The next id is one past the last one given out: the only entry has 0, so 1 follows.
    EXPECT_EQ (group.nextInstanceId, 1);
    EXPECT_EQ (group.entries[0].instanceId, 0);
    EXPECT_EQ (mixer->variableGroupOrder, std::vector<std::string> { "inputs" });
    EXPECT_EQ (mixer->structuralChanges, std::vector<std::string> { "inputs" });

    // The label is the template's prefix plus the entry number, while the pin's plain name stays
    // empty.
    const auto& pin = mixer->inputs.at (audioPinOf (*mixer, 0));
    EXPECT_EQ (pin.displayName, "in1");
    EXPECT_TRUE (pin.name.empty());
    EXPECT_EQ (pin.kind, PinKind::audio);

    // The key counts entries from 1, so the entry with groupIndex 0 is "inputs[1]".
    const auto* gain = mixer->findParameter ("inputs[1].gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->displayName, "gain1");
    EXPECT_TRUE (gain->isGroupInstance);
    EXPECT_EQ (gain->groupName, "inputs");
    EXPECT_EQ (gain->groupIndex, 0);
    EXPECT_EQ (group.entries[0].parameterKeys.at ("gain"), "inputs[1].gain");

    // The gain's parameter pin lies in the "gains" pin group and is mirrored in the graph.
    ASSERT_FALSE (gain->pinId.is_nil());
    const auto& location = mixer->inputPinLocations.at (gain->pinId);
    EXPECT_EQ (mixer->inputGroups.at (location.groupId).name, "gains");
    EXPECT_EQ (mixer->inputs.at (gain->pinId).kind, PinKind::parameter);
    EXPECT_TRUE (graph.pins.contains (gain->pinId));
}

TEST (VariableGroups, RegistrationRepairsLimitsAndStep)
{
    // The first four numbers are what the group declares; the rest are what must be stored after
    // registration and how many entries it creates.
    struct Case
    {
        std::int32_t minimum, maximum, defaultCount, step;
        std::int32_t storedMaximum, storedDefault, storedStep;
        std::size_t entries;
    };

    // The maximum is settled first and the default is then clamped between both limits. In the
    // first row maximum 2 rises to the minimum 3, default 0 becomes 3, and step 0 becomes 1, the
    // smallest step. The number of entries equals the stored default in every row.
    const Case cases[] = {
        { 3, 2, 0, 0,    3, 3, 1,  3 },    // minimum above maximum: maximum raised
        { 1, 50, 99, 1,  50, 50, 1, 50 },   // default above the maximum
        { 1, 50, 0, -4,  50, 1, 1,  1 },    // default below the minimum, negative step
        { 0, 8, 0, 2,    8, 0, 2,  0 },     // no entries at all
        { 2, 2, 7, 1,    2, 2, 1,  2 },     // minimum equal to maximum
    };

    for (const auto& c : cases)
    {
        Graph graph;
        auto node = makeScriptedNode (graph, [&c] (ScriptedNode& n)
        {
            auto group = declareMixerInputs (n, c.minimum, c.maximum, c.defaultCount);
            group.step = c.step;
            n.addVariableGroup (group);
        });

        const auto& group = inputsOf (*node);
        SCOPED_TRACE (testing::Message() << "min " << c.minimum << " max " << c.maximum << " default " << c.defaultCount);
        EXPECT_EQ (group.maximum, c.storedMaximum);
        EXPECT_EQ (group.defaultCount, c.storedDefault);
        EXPECT_EQ (group.step, c.storedStep);
        EXPECT_EQ (group.entries.size(), c.entries);
        // A group that starts with no entries adds no pins or parameters, so it reports no
        // structural change.
        EXPECT_EQ (node->structuralChanges.size(), c.entries > 0 ? 1u : 0u);
    }
}

TEST (VariableGroups, ResizeClampsAndSkipsWhenUnchanged)
{
    Graph graph;
    auto mixer = makeMixer (graph);
    // Drops the change recorded at registration, so the list shows only what the resizes report.
    mixer->structuralChanges.clear();

    mixer->resizePinGroup ("inputs", 1);
    mixer->resizePinGroup ("inputs", 0);     // clamped to the minimum, which is the current count
    mixer->resizePinGroup ("nothing", 5);    // no such group
    EXPECT_TRUE (mixer->structuralChanges.empty());
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 1);

    // 200 is cut to the maximum of 50. The 49 new entries are reported as one change, not one
    // each.
    mixer->resizePinGroup ("inputs", 200);
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 50);
    EXPECT_EQ (mixer->structuralChanges, std::vector<std::string> { "inputs" });
    EXPECT_NE (mixer->findParameter ("inputs[50].gain"), nullptr);
}

TEST (VariableGroups, ShrinkingRemovesPinsCablesAndParametersAndRegrowingStartsAfresh)
{
    Graph graph;
    auto source = makeScriptedNode (graph, [] (ScriptedNode& n) { n.addBuiltinOutputPin (PinKind::audio); }, "Source");
    auto mixer = makeMixer (graph);

    mixer->resizePinGroup ("inputs", 3);
    // This reference is used through all the resizes below, so it must keep pointing at the same
    // group while its entries change.
    const auto& group = inputsOf (*mixer);
    ASSERT_EQ (group.entries.size(), 3u);
    EXPECT_EQ (group.entries[1].instanceId, 1);
    EXPECT_EQ (group.entries[2].instanceId, 2);
    EXPECT_EQ (mixer->inputs.at (audioPinOf (*mixer, 2)).displayName, "in3");
    EXPECT_EQ (mixer->findParameter ("inputs[3].gain")->displayName, "gain3");

    const auto sourcePin = source->outputs.begin()->first;
    // The pin ids are read before the shrink, because the entries and parameters that hold them
    // are gone afterwards.
    const auto thirdAudio = audioPinOf (*mixer, 2);
    const auto secondGainPin = mixer->findParameter ("inputs[2].gain")->pinId;
    // Two cables lead into entries that will go, one to an audio pin and one to a parameter pin;
    // the third leads into the entry that stays.
    ASSERT_TRUE (graph.connect (sourcePin, thirdAudio).has_value());
    ASSERT_TRUE (graph.connect (sourcePin, secondGainPin).has_value());
    ASSERT_TRUE (graph.connect (sourcePin, audioPinOf (*mixer, 0)).has_value());
    // A value other than the default, so that a regrown entry which brought it back would be
    // noticed.
    mixer->findParameter ("inputs[2].gain")->setFloatValue (-12.0f);

    mixer->resizePinGroup ("inputs", 1);

    EXPECT_EQ (group.entries.size(), 1u);
    EXPECT_FALSE (mixer->inputs.contains (thirdAudio));
    EXPECT_FALSE (mixer->inputs.contains (secondGainPin));
    // The pins must vanish from the graph's map as well as the node's, or the graph would still
    // list pins that no longer exist.
    EXPECT_FALSE (graph.pins.contains (thirdAudio));
    EXPECT_FALSE (graph.pins.contains (secondGainPin));
    EXPECT_EQ (graph.edges.size(), 1u);   // only the cable into the first entry is left
    EXPECT_EQ (mixer->findParameter ("inputs[2].gain"), nullptr);
    EXPECT_FALSE (contains (mixer->parameterOrder, "inputs[2].gain"));
    EXPECT_FALSE (contains (mixer->pinnedParameterKeys, "inputs[3].gain"));
    EXPECT_FALSE (mixer->pinParameterKeys.contains (secondGainPin));
    // Shrinking does not hand ids back: 0, 1 and 2 have been used, so the next one stays 3.
    EXPECT_EQ (group.nextInstanceId, 3);

    // The first entry keeps its parameter pin binding through the layout refresh.
    const auto* firstGain = mixer->findParameter ("inputs[1].gain");
    ASSERT_NE (firstGain, nullptr);
    EXPECT_EQ (mixer->pinParameterKeys.at (firstGain->pinId), "inputs[1].gain");

    mixer->resizePinGroup ("inputs", 2);
    const auto* regrown = mixer->findParameter ("inputs[2].gain");
    ASSERT_NE (regrown, nullptr);
    EXPECT_EQ (regrown->value, 0.0f);     // the old -12 dB is gone
    // groupIndex follows the instance id and not the position: the new entry sits at position 1
    // and its key says "inputs[2]", yet it carries id 3.
    EXPECT_EQ (regrown->groupIndex, 3);
    EXPECT_EQ (group.entries[1].instanceId, 3);
}

TEST (VariableGroups, RebuildingPortsRestoresLabelsOnTheNodeAndInTheGraph)
{
    Graph graph;
    auto mixer = makeMixer (graph);
    mixer->resizePinGroup ("inputs", 2);

    const auto pinId = audioPinOf (*mixer, 1);
    auto* gain = mixer->findParameter ("inputs[2].gain");
    // The label is spoiled in the node and in the graph separately, because each holds its own
    // copy of the pin and the rebuild has to correct both.
    mixer->inputs.at (pinId).displayName = "renamed";
    graph.pins.at (pinId).displayName = "renamed";
    gain->displayName = "renamed";
    gain->groupIndex = 42;

    mixer->rebuildVariableGroupPorts (mixer->variableGroups.at ("inputs"));

    EXPECT_EQ (mixer->inputs.at (pinId).displayName, "in2");
    EXPECT_EQ (graph.pins.at (pinId).displayName, "in2");
    // Read through the pointer taken before the rebuild, so the parameter has to be relabelled in
    // place and not created anew.
    EXPECT_EQ (gain->displayName, "gain2");
    EXPECT_EQ (gain->groupIndex, 1);
}

TEST (VariableGroups, EndpointTextsResolveToEntryMembers)
{
    Graph graph;
    auto mixer = makeMixer (graph);
    mixer->resizePinGroup ("inputs", 3);

    // The text is group, entry and member joined by dots. "in2" is the second entry, at position
    // 1; "audio" gives the entry's pin and "gain" the pin of its parameter.
    EXPECT_EQ (mixer->resolveVariableGroupEndpoint ("inputs.in2.audio"), audioPinOf (*mixer, 1));
    EXPECT_EQ (mixer->resolveVariableGroupEndpoint ("inputs.in3.gain"), mixer->findParameter ("inputs[3].gain")->pinId);
    EXPECT_EQ (mixer->resolveVariableGroupEndpoint ("inputs.in1.audio"), audioPinOf (*mixer, 0));

    // Each text breaks one part of the form, and all must give an empty result instead of throwing
    // or picking a nearby entry.
    const char* unresolved[] = {
        "inputs.in0.gain",               // entry numbers count from 1
        "inputs.in9.gain",               // beyond the entry count
        "inputs.2.gain",                 // no entry prefix
        "inputs.in2",                    // one "." only
        "inputs.in2.gain.extra",         // a third "."
        "outputs.in1.audio",             // no such group
        "inputs.in1.volume",             // no such member
        "inputs.in1.",                   // empty member
        "inputs.in99999999999.gain",     // entry number beyond 32 bits
        "inputs.in-1.gain",
        "",
    };

    for (const auto* text : unresolved)
        EXPECT_FALSE (mixer->resolveVariableGroupEndpoint (text).has_value()) << text;
}

TEST (VariableGroups, AliasesAndEmptyPrefixesNameMembersAndEntries)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        const auto pins = n.addPinGroup (PinSide::output, "voices", "Voices", false, PinKind::modulation, true, 1, 8);
        const auto shifts = n.addPinGroup (PinSide::input, "shifts", "Shifts", false, PinKind::parameter, true, 0, -1);

        VariableGroupDescriptor group;
        // No instancePrefix is set, so the group's own name takes its place and the second entry
        // is written "voices2".
        group.name = "voices";
        group.minimum = 1;
        group.maximum = 8;
        group.defaultCount = 2;

        VariableGroupTemplate out;
        out.key = "out";
        // This prefix only makes the pin's label, "v2" for the second entry. It is not accepted in
        // endpoint texts, so "voices.v2.out" finds nothing.
        out.labelPrefix = "v";
        // Direction 1 makes an output pin: it is stored in the entry's outputPins and the node's
        // outputs.
        out.direction = 1;
        out.kind = PinKind::modulation;
        out.groupId = pins;

        auto shift = makeParameterTemplate ("shiftamt", "shift", floatDescriptor (-12.0f, 12.0f, 0.0f), shifts);
        // The alias is an extra name for the member; its key "shiftamt" still works, and both lead
        // to the same pin.
        shift.endpointAlias = "shift";
        group.templates = { out, shift };
        n.addVariableGroup (group);
    });

    const auto& entry = node->variableGroups.at ("voices").entries.at (1);
    const auto shiftPin = node->findParameter ("voices[2].shiftamt")->pinId;

    EXPECT_EQ (node->resolveVariableGroupEndpoint ("voices.voices2.out"), entry.outputPins.at ("out"));
    EXPECT_EQ (node->resolveVariableGroupEndpoint ("voices.voices2.shift"), shiftPin);
    EXPECT_EQ (node->resolveVariableGroupEndpoint ("voices.voices2.shiftamt"), shiftPin);
    EXPECT_FALSE (node->resolveVariableGroupEndpoint ("voices.v2.out").has_value());
    EXPECT_EQ (node->outputs.at (entry.outputPins.at ("out")).displayName, "v2");
}

TEST (VariableGroups, ParseInstanceIndexReadsPrefixAndEntryNumber)
{
    // The parser uses only the name and prefix, so a bare group without entries or a node is
    // enough, and numbers beyond any entry count still parse.
    VariablePinGroup group;
    group.name = "inputs";
    group.instancePrefix = "in";

    // The result is the number minus one: "in12" gives 11, and leading zeros are allowed, so
    // "in007" gives 6. The largest number taken is 2147483647, the top of a signed 32-bit integer.
    // Signs, trailing letters and a different case are refused, and "inputs1" fails because
    // "puts1" is left after the prefix.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        { "in1", 0 },
        { "in12", 11 },
        { "in007", 6 },
        { "in2147483647", 2147483646 },
        { "in0", std::nullopt },
        { "in", std::nullopt },
        { "in-1", std::nullopt },
        { "in+1", std::nullopt },
        { "in1a", std::nullopt },
        { "out1", std::nullopt },
        { "inputs1", std::nullopt },
        { "In1", std::nullopt },
        { "in2147483648", std::nullopt },
        { "in99999999999", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ (group.parseInstanceIndex (std::string_view (text)), expected) << text;
        // The juce::String overload has to agree with the std::string_view one on every text.
        EXPECT_EQ (group.parseInstanceIndex (juce::String (text)), expected) << text;
    }

    // With no prefix the group's name is used in its place, so "inputs3" is the third entry, index
    // 2.
    group.instancePrefix.clear();
    EXPECT_EQ (group.parseInstanceIndex (std::string_view ("inputs3")), 2);

    // With name and prefix both empty there is nothing to match before the number, and a bare "3"
    // is refused.
    group.name.clear();
    EXPECT_FALSE (group.parseInstanceIndex (std::string_view ("3")).has_value());
}

TEST (VariableGroups, TemplatesAndInstanceKeys)
{
    const auto groupId = uuids::uuid::from_string ("00000000-0000-4000-8000-000000000001").value();
    auto descriptor = floatDescriptor (0.0f, 1.0f, 0.5f);
    // A different key on the descriptor shows that the template's key comes from the first
    // argument.
    descriptor.key = "ignored";

    const auto member = makeParameterTemplate ("gain", "gain", descriptor, groupId);
    EXPECT_EQ (member.isParameter, 1);
    EXPECT_EQ (member.key, "gain");
    EXPECT_EQ (member.labelPrefix, "gain");
    EXPECT_TRUE (member.endpointAlias.empty());
    EXPECT_EQ (member.groupId, groupId);
    EXPECT_TRUE (member.parameter.createPin);
    // The group id is written in two places, on the template and in its parameter descriptor, and
    // both must agree.
    EXPECT_EQ (member.parameter.pinGroupId, groupId);
    EXPECT_EQ (member.parameter.floatDefault, 0.5f);

    VariablePinGroup group;
    group.name = "inputs";
    // The index counts from 0 and the key from 1, so 2 becomes "[3]". The key is built from the
    // name alone; no such entry has to exist.
    EXPECT_EQ (makeInstanceParameterKey (group, 2, "gain"), "inputs[3].gain");
    EXPECT_EQ (makeInstanceParameterKey (group, 0, "delay"), "inputs[1].delay");
}

TEST (VariableGroups, PinMemberWithoutItsPinGroupGetsNoPinAndResolvesToNothing)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        VariableGroupDescriptor group;
        group.name = "taps";
        group.instancePrefix = "t";
        group.minimum = 1;
        group.maximum = 4;
        group.defaultCount = 1;

        VariableGroupTemplate out;
        out.key = "out";
        out.labelPrefix = "t";
        out.direction = 1;
        out.groupId = {};   // never declared
        group.templates = { out };
        n.addVariableGroup (group);
    });

    EXPECT_TRUE (node->outputs.empty());
    // The member is still listed in the entry, but with a nil id, so at() does not throw. Code
    // that reads these maps has to expect nil.
    EXPECT_TRUE (node->variableGroups.at ("taps").entries.at (0).outputPins.at ("out").is_nil());
    // The entry and the member are both found, yet a nil id must come back as no result and not as
    // a pin.
    EXPECT_FALSE (node->resolveVariableGroupEndpoint ("taps.t1.out").has_value());
}

TEST (VariableGroups, RegisteringANameAgainReplacesTheOldEntriesCompletely)
{
    Graph graph;
    auto mixer = makeMixer (graph);
    mixer->resizePinGroup ("inputs", 3);
    const auto oldPin = audioPinOf (*mixer, 2);

    // Declared on the node that already has the group, now with two entries by default, and
    // registered under the same name.
    auto again = declareMixerInputs (*mixer, 1, 50, 2);
    mixer->addVariableGroup (again);

    // The name stays in the order list once; a second copy would make the group appear twice to
    // anyone walking the list.
    EXPECT_EQ (mixer->variableGroupOrder, std::vector<std::string> { "inputs" });
    // The count is the new default of 2, neither the old 3 nor a sum of 5.
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 2);
    EXPECT_FALSE (mixer->inputs.contains (oldPin));
    EXPECT_EQ (mixer->findParameter ("inputs[3].gain"), nullptr);
    EXPECT_NE (mixer->findParameter ("inputs[2].gain"), nullptr);
}

// The compiler reads modules' pins and parameters under the structure lock, so a resize must hold
// the very lock the compiler takes: that of the outermost graph, also for a module of a nested graph.
TEST (VariableGroups, AResizeHoldsTheStructureLockOfTheOutermostGraph)
{
    Graph outer, inner, alone;
    inner.setAudioThreadCommandParent (&outer);
    // The temporary lock is released at the end of this statement, so only the address of the
    // mutex is kept and nothing stays locked.
    auto* shared = outer.lockStructure().mutex();
    EXPECT_EQ (inner.lockStructure().mutex(), shared);
    // A graph with no parent has a structure lock of its own.
    EXPECT_NE (alone.lockStructure().mutex(), shared);

    auto mixer = makeMixer (inner);
    const auto heldElsewhere = [shared] { return structureLockHeldElsewhere (shared); };

    std::vector<bool> heldDuringChanges;
    // Runs in the middle of each change and asks from a second thread, because this thread could
    // enter its own recursive lock again and would notice nothing.
    mixer->onStructuralChange = [&] { heldDuringChanges.push_back (heldElsewhere()); };
    mixer->resizePinGroup ("inputs", 4);
    EXPECT_TRUE (mixer->insertVariableGroupEntry ("inputs", 1));
    EXPECT_TRUE (mixer->removeVariableGroupEntry ("inputs", 0));
    // One entry each for the resize, the insert and the removal, all of them made with the outer
    // graph's lock held.
    EXPECT_EQ (heldDuringChanges, std::vector<bool> (3, true));
    EXPECT_FALSE (heldElsewhere()) << "released afterwards";

    // A module in no graph is compiled by nobody: it takes no lock.
    auto detached = makeMixer (inner, false);
    // The owner is cleared as well, so the node has no graph left through which it could find a
    // lock.
    detached->ownerGraph = nullptr;
    EXPECT_FALSE (detached->lockStructure().owns_lock());
}

// Listeners and view callbacks take locks that come before the structure lock (a view's model
// lock): what a change announces while it holds the lock reaches them once it is released, before
// the change returns. Here a shrink that takes a cable, and a module that reports its new pins.
TEST (VariableGroups, WhatAResizeAnnouncesUnderTheStructureLockArrivesOnceItIsReleased)
{
    Graph outer, inner;
    inner.setAudioThreadCommandParent (&outer);
    auto mixer = makeMixer (inner);
    // Grown before the probe and the callback are in place, so this change leaves no trace in what
    // they record.
    mixer->resizePinGroup ("inputs", 3);
    auto source = makeScriptedNode (inner, [] (ScriptedNode& node) { node.addBuiltinOutputPin (PinKind::audio); }, "Source");
    ASSERT_TRUE (inner.connect (source->outputs.begin()->first, audioPinOf (*mixer, 2)).has_value());

    StructureLockProbe probe;
    // The mixer lives in the inner graph, but the lock to watch is the outer one, which both
    // graphs share.
    probe.structure = outer.lockStructure().mutex();
    inner.addListener (&probe);

    // Adds up the events already told whenever the callback runs; any that slipped out under the
    // lock would make it more than zero.
    std::size_t toldDuringChange = 0;
    std::vector<bool> callbackHeld;
    mixer->onStructuralChange = [&]
    {
        toldDuringChange += probe.told.size();
        // Raised while the resize holds the lock, so it must be queued behind the cable removal
        // that came before it.
        inner.notifyGraphChanged ({ GraphEventKind::pinsChanged });
        // The lambda refers to local variables. That works because it runs before resizePinGroup
        // returns, while they are still alive.
        StructureLock::callWhenReleased ([&] { callbackHeld.push_back (structureLockHeldElsewhere (probe.structure)); });
    };
    // Going from 3 entries to 1 removes the third one together with its cable, which raises
    // edgeRemoved.
    mixer->resizePinGroup ("inputs", 1);
    // The graph was given a pointer to the local probe, which is destroyed before the graph, so it
    // has to be taken out first.
    inner.removeListener (&probe);

    EXPECT_EQ (toldDuringChange, 0u) << "nothing is told while the lock is held";
    // The second value of each pair tells whether the lock was held at that moment; false means it
    // was free.
    const std::vector<std::pair<GraphEventKind, bool>> expected { { GraphEventKind::edgeRemoved, false },
                                                                  { GraphEventKind::pinsChanged, false } };
    EXPECT_EQ (probe.told, expected) << "told in the order raised, with the lock free";
    // The deferred callback ran exactly once, and with the lock already free.
    EXPECT_EQ (callbackHeld, std::vector<bool> { false });
    EXPECT_FALSE (StructureLock::isHeldByThisThread());
}
