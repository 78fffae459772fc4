/*
 * Exercises saving a graph to a juce::ValueTree and loading it back, together with the text keys
 * that name pins in the saved state. The round-trip tests write a source graph, restore the tree
 * into a destination that already holds something, and compare ids, order and the XML of a second
 * save. The other tests feed deliberately broken graphs, keys or XML and check which issues come
 * back and what still gets through. Writer and reader both report problems as a list of issues
 * instead of stopping at the first, so those tests depend on the order of the issues as well as
 * their text.
 */
#include <gtest/gtest.h>

#include "GraphDocumentFixtures.h"

#include "documents/GraphStateJsonWriter.h"
#include "documents/GraphStateTreeReader.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/PinStateKeys.h"
#include "engine/ParameterSets.h"
#include "engine/ParameterVars.h"

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;
using Quorvane::Loomwork::Graph;
using Quorvane::Loomwork::NodeProcessor;
using Quorvane::Loomwork::Uuid;

namespace
{
    std::string xmlOf (const juce::ValueTree& tree)
    {
        return tree.toXmlString().toStdString();
    }

    // A restore target that is never empty at the start. Because it holds one module and one
    // descriptor, a test can tell a restore that replaced the contents from one that left them
    // alone.
    struct TreeDestination
    {
        Graph graph;
        NodeDescriptorMap descriptors;
        // The invalid-tree test compares against these same three values to show that a failed
        // restore leaves the settings alone, so change both places together.
        GraphRateSettings settings { 1, 8, true };

        TreeDestination()
        {
            auto gain = addModule (graph, "GainProcessor", "Before");
            describe (descriptors, gain, 1.0f, 2.0f);
        }

        // Restores in place: the graph, descriptors and settings of this object are passed on as
        // the destination, so after the call its members show the outcome and the report says what
        // was lost.
        GraphLoadReport restore (const juce::ValueTree& tree)
        {
            return restoreGraphFromValueTree (tree, &graph, descriptors, settings, GraphLoadSource::sourceHostState,
                                              "DAW/session state", "Patch");
        }

        // Saves the current contents into a fresh tree, giving a text snapshot. Equal snapshots
        // before and after a call mean that nothing the writer records has changed.
        std::string xml()
        {
            juce::ValueTree tree { "graph" };
            writeGraphStateTree (&graph, descriptors, settings, tree, "Patch");
            return xmlOf (tree);
        }
    };

    // Text that doesn't parse gives an invalid ValueTree, so a typo in a test's XML shows up as
    // the "ValueTree is invalid" issue and not as a parse error.
    juce::ValueTree parseXml (const std::string& xml)
    {
        return juce::ValueTree::fromXml (xml);
    }

    // Fixed ids, so the XML literals and the expected messages can refer to the same module or
    // edge.
    const std::string id1 = "11111111-1111-4111-8111-111111111111";
    const std::string id2 = "22222222-2222-4222-8222-222222222222";
} // namespace

//==============================================================================
TEST (GraphStateTreeRoundTrip, IdentitiesValuesCablesAndDescriptorsSurviveAtEveryLevel)
{
    RichGraph source;
    juce::ValueTree tree { "graph" };
    // The tree is dirtied first, with a property and a child, to show that the writer clears what
    // it is given. Without that, saving twice into one tree would mix old and new state.
    tree.setProperty ("stale", 1, nullptr);
    tree.appendChild (juce::ValueTree { "stale" }, nullptr);

    const auto written = writeGraphStateTree (&source.graph, source.descriptors, source.settings, tree, "Patch");
    EXPECT_TRUE (written.complete);
    EXPECT_TRUE (written.issues.empty());
    // The module count goes through nested graphs: modules inside the submodule are added to those
    // of the outer graph.
    EXPECT_EQ (written.moduleCount, static_cast<int> (source.graph.nodes.size() + source.submodule->innerGraph().nodes.size()));
    // A total that depends on the cables in RichGraph. Adding or removing one there means changing
    // this number and the restored count below.
    EXPECT_EQ (written.connectionsWritten, 9);
    EXPECT_FALSE (tree.hasProperty ("stale"));
    EXPECT_FALSE (tree.getChildWithName ("stale").isValid());

    TreeDestination destination;
    const auto report = destination.restore (tree);
    EXPECT_TRUE (report.complete) << (report.issues.empty() ? "" : report.issues.front().message);
    EXPECT_EQ (report.connectionsRestored, 9);

    // Equal order lists also mean equal ids, so the restore has to keep the saved UUIDs and not
    // generate new ones.
    EXPECT_EQ (destination.graph.nodeOrder, source.graph.nodeOrder);
    EXPECT_EQ (destination.graph.edgeOrder, source.graph.edgeOrder);
    EXPECT_EQ (destination.settings, source.settings);
    EXPECT_EQ (destination.xml(), xmlOf (tree));

    // The JSON form of the restored graph matches the source's too: values, groups, descriptors.
    EXPECT_EQ (graphStateToText (writeGraphState (&destination.graph, destination.descriptors, destination.settings)),
               graphStateToText (writeGraphState (&source.graph, source.descriptors, source.settings)));

    // The lookup uses the source's id, and at() throws if the restore gave the submodule another
    // one. The cast then proves that the node came back as a real submodule, which is needed
    // before its inner graph can be compared.
    auto restoredSub = std::dynamic_pointer_cast<Quorvane::Nimbrel::Processors::SubmoduleProcessor> (
        destination.graph.nodes.at (source.submodule->id));
    ASSERT_NE (restoredSub, nullptr);
    EXPECT_EQ (restoredSub->innerGraph().nodeOrder, source.submodule->innerGraph().nodeOrder);
    EXPECT_EQ (restoredSub->innerGraph().edgeOrder, source.submodule->innerGraph().edgeOrder);
}

// Damages a valid two-module graph by hand, one inconsistency at a time, while keeping one good
// cable. The writer must skip each bad entry, report it, and still save the good parts.
TEST (GraphStateTreeWriter, EveryInconsistencyIsCountedAndReported)
{
    Graph graph;
    auto gain = addModule (graph, "GainProcessor", "G");
    auto out = addModule (graph, "AudioOutNodeProcessor", "");
    cable (graph, gain, "out", out, "in");
    const auto good = graph.edgeOrder.front();
    const auto ghostNode = graph.generateUuid(), ghostEdge = graph.generateUuid(), ghostPin = graph.generateUuid();
    const auto badPin = graph.generateUuid(), missingSource = graph.generateUuid();

    // From here the order lists and the maps disagree. Node order has 3 entries for 2 live
    // modules; edge order ends up with 5 entries (the good edge twice, a ghost, and the two bad
    // edges) for 3 live edges.
    graph.nodeOrder.push_back (ghostNode);
    graph.edgeOrder.push_back (good);
    graph.edgeOrder.push_back (ghostEdge);
    graph.edges[badPin] = { badPin, gain->id, ghostPin, out->id, inputPin (out, "in") };
    graph.edgeOrder.push_back (badPin);
    // Both the source module and the target pin are wrong here, yet only the missing source is
    // expected: one bad edge yields one issue.
    graph.edges[missingSource] = { missingSource, ghostNode, ghostPin, out->id, ghostPin };
    graph.edgeOrder.push_back (missingSource);

    juce::ValueTree tree { "graph" };
    const auto result = writeGraphStateTree (&graph, {}, {}, tree, "Patch");
    const auto id = [] (Uuid u) { return uuids::to_string (u); };

    struct Expected
    {
        GraphStateWriteIssueKind kind;
        std::string message, source, target;
    };

    // Listed in the order the writer reports them: modules before cables, and for each a length
    // mismatch before the individual entries. In the endpoint labels a module appears by name
    // ("G"), or by its id when the name is empty, and a pin without a key appears as "<pin id>".
    const std::vector<Expected> expected {
        { GraphStateWriteIssueKind::graphUnavailable, "The graph module-order sequence does not match the live module set.", "", "" },
        { GraphStateWriteIssueKind::nodeNotSerializable, "Module order refers to missing node " + id (ghostNode) + ".", "", "" },
        { GraphStateWriteIssueKind::graphUnavailable, "The graph connection-order sequence does not match the live cable set.", "", "" },
        { GraphStateWriteIssueKind::graphUnavailable, "Connection order contains duplicate edge " + id (good) + ".", "", "" },
        { GraphStateWriteIssueKind::graphUnavailable, "Connection order refers to missing edge " + id (ghostEdge) + ".", "", "" },
        { GraphStateWriteIssueKind::sourcePinNotSerializable, "Edge " + id (badPin) + " refers to source pin " + id (ghostPin)
              + ", which is absent from the source module's current output schema.", "G.<pin " + id (ghostPin) + ">", id (out->id) + ".group:builtin:0" },
        { GraphStateWriteIssueKind::sourceModuleMissing, "Edge " + id (missingSource) + " refers to source node " + id (ghostNode) + ".",
          id (ghostNode) + ".<pin " + id (ghostPin) + ">", id (out->id) + ".<pin " + id (ghostPin) + ">" },
    };

    // This must be an ASSERT, because the loop below indexes result.issues up to the expected
    // size.
    ASSERT_EQ (result.issues.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (result.issues[i].kind, expected[i].kind);
        EXPECT_EQ (result.issues[i].scope, "Patch");
        EXPECT_EQ (result.issues[i].message, expected[i].message);
        EXPECT_EQ (result.issues[i].sourceEndpoint, expected[i].source);
        EXPECT_EQ (result.issues[i].targetEndpoint, expected[i].target);
    }

    EXPECT_FALSE (result.complete);
    // The two totals are reached differently. The ghost in the node order counts as a module,
    // giving 3 with 2 written, while the duplicate and ghost entries in the edge order add
    // nothing, giving 3 connections with 1 written.
    EXPECT_EQ (result.moduleCount, 3);
    EXPECT_EQ (result.modulesWritten, 2);
    EXPECT_EQ (result.connectionCount, 3);
    EXPECT_EQ (result.connectionsWritten, 1);
    EXPECT_EQ (tree.getChildWithName ("edges").getNumChildren(), 1);

    // A null graph is refused before the tree is cleared, so a previously saved state in that tree
    // survives the failed call.
    juce::ValueTree untouched { "graph" };
    untouched.setProperty ("keep", 1, nullptr);
    const auto nullResult = writeGraphStateTree (nullptr, {}, {}, untouched, "Patch");
    ASSERT_EQ (nullResult.issues.size(), 1u);
    EXPECT_EQ (nullResult.issues[0].message, "The graph pointer is null.");
    EXPECT_TRUE (untouched.hasProperty ("keep"));
}

TEST (PinStateKeys, KeysNameParameterGroupAndOrderAndRefuseWhatTheyCannotRead)
{
    Graph graph;
    auto gain = addModule (graph, "GainProcessor", "G");
    const auto in = inputPin (gain, "in"), gainPin = inputPin (gain, "gain"), out = outputPin (gain, "out");

    // The gain pin is keyed by its parameter, and a parameter key takes precedence over group and
    // position. The two pins after it share the key "group:builtin:0", so a group key identifies a
    // pin only together with its side.
    EXPECT_EQ (pinStateKey (gain.get(), true, gainPin), "param:gain");
    EXPECT_EQ (pinStateKey (gain.get(), true, in), "group:builtin:0");
    EXPECT_EQ (pinStateKey (gain.get(), false, out), "group:builtin:0");
    // An input pin asked for on the output side has no key, and neither has a pin of a null
    // module. Both give an empty string, which the cases below show resolving to no pin.
    EXPECT_EQ (pinStateKey (gain.get(), false, in), "");
    EXPECT_EQ (pinStateKey (nullptr, false, out), "");

    // A pin that has left its group is named by its rank.
    gain->outputPinLocations.clear();
    EXPECT_EQ (pinStateKey (gain.get(), false, out), "order:0");

    struct Case
    {
        bool inputSide;
        std::string key;
        // Empty when the key must be refused.
        std::optional<Uuid> pin;
    };

    // Malformed and out-of-range numbers must give no pin rather than throw or wrap. The module
    // has one output, so "order:0" resolves and "order:1" doesn't; the twenty-digit number doesn't
    // fit in 64 bits. The output locations stay cleared here, and the group keys are tried on the
    // input side only.
    const std::vector<Case> cases {
        { true, "param:gain", gainPin },
        { false, "param:gain", gainPin },   // the side is not consulted for parameters
        { true, "param:nothing", std::nullopt },
        { true, "group:builtin:0", in },
        { true, "group:builtin:7", std::nullopt },
        { true, "group:builtin:x", std::nullopt },
        { true, "group:builtin:", std::nullopt },
        { true, "group:builtin:-1", std::nullopt },
        { true, "group:builtin", std::nullopt },
        { true, "group:nothing:0", std::nullopt },
        { false, "order:0", out },
        { false, "order:1", std::nullopt },
        { false, "order:-1", std::nullopt },
        { false, "order:99999999999999999999", std::nullopt },
        { false, "", std::nullopt },
        { false, "out", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolvePinStateKey (gain.get(), c.inputSide, c.key), c.pin) << c.key;
}

//==============================================================================
TEST (GraphStateTreeReader, InvalidTreesAndMissingGraphsChangeNothing)
{
    TreeDestination destination;
    const auto before = destination.xml();

    const auto invalid = destination.restore (juce::ValueTree());
    ASSERT_EQ (invalid.issues.size(), 1u);
    EXPECT_EQ (invalid.issues[0].message, "The saved graph ValueTree is invalid.");
    EXPECT_FALSE (invalid.ok);
    EXPECT_FALSE (invalid.published);
    EXPECT_EQ (destination.xml(), before);
    EXPECT_EQ (destination.settings, (GraphRateSettings { 1, 8, true }));

    // The scope passed in is "Inner", but the issue for a null graph is expected under "Patch".
    const auto noGraph = restoreGraphFromValueTree (juce::ValueTree { "graph" }, nullptr, destination.descriptors,
                                                    destination.settings, GraphLoadSource::sourceHostState, "x", "Inner");
    ASSERT_EQ (noGraph.issues.size(), 1u);
    EXPECT_EQ (noGraph.issues[0].message, "The destination graph is unavailable.");
    EXPECT_EQ (noGraph.issues[0].scope, "Patch");
}

// Missing collections are reported but don't stop the load: the tree counts as an empty graph and
// replaces the module and descriptor that the destination started with. So published can be true
// while complete is false.
TEST (GraphStateTreeReader, AValidTreeWithoutCollectionsIsStillPublished)
{
    TreeDestination destination;
    const auto report = destination.restore (juce::ValueTree { "graph" });

    ASSERT_EQ (report.issues.size(), 2u);
    EXPECT_EQ (report.issues[0].message, "The saved state has no nodes collection.");
    EXPECT_EQ (report.issues[1].message, "The saved state has no edges collection.");
    EXPECT_TRUE (report.published);
    EXPECT_FALSE (report.complete);
    EXPECT_TRUE (destination.graph.nodes.empty());
    EXPECT_TRUE (destination.descriptors.empty());
}

TEST (GraphStateTreeReader, ModuleCableAndDescriptorProblemsAreReported)
{
    TreeDestination destination;
    // Ids may be written with braces or without hyphens, and "{id1}" and id1 clash as duplicates.
    // Edge endpoints, however, follow the spelling: the first edge, from "{id1}", is restored,
    // while the last, from plain id1, points at the rejected "Dup" and fails. An edge may reuse a
    // module's id, as id2 shows, but not another edge's.
    const auto report = destination.restore (parseXml (
        "<graph async='1'><settings automationResolutionDivider='2'/><nodes>"
        "<GainProcessor id='{" + id1 + "}' name='A.b'/>"
        "<GainProcessor id='" + id1 + "' name='Dup'/>"
        "<GainProcessor id='not-an-id' name='Bad'/>"
        "<NoSuchProcessor id='" + id2 + "' name='Ghost'/>"
        "<GainProcessor id='33333333333341118111333333333333' name='A.b'/>"
        "<GainProcessor id='44444444-4444-4444-8444-444444444444' name=''/>"
        "</nodes><edges>"
        "<edge id='" + id2 + "' src='{" + id1 + "}' srcPin='group:builtin:0' dst='33333333333341118111333333333333' dstPin='group:builtin:0'/>"
        "<edge id='" + id2 + "' src='{" + id1 + "}' srcPin='group:builtin:0' dst='33333333333341118111333333333333' dstPin='param:gain'/>"
        "<edge src='" + id2 + "' srcPin='group:builtin:0' dst='{" + id1 + "}' dstPin='group:builtin:0'/>"
        "<edge src='{" + id1 + "}' srcPin='group:builtin:x' dst='33333333333341118111333333333333' dstPin='group:builtin:0'/>"
        "<edge src='" + id1 + "' srcPin='group:builtin:0' dst='33333333333341118111333333333333' dstPin='group:builtin:0'/>"
        "</edges><descriptors><nope/><_" + id2 + "/></descriptors></graph>"));

    struct Expected
    {
        GraphLoadIssueKind kind;
        std::string module, from, to, message;
    };

    // Issues come grouped as modules, then edges, then descriptors, each in document order. A
    // module is labelled with its saved name and type, a descriptor with its raw tag name.
    const std::vector<Expected> expected {
        { GraphLoadIssueKind::moduleNotRestored, "Dup (GainProcessor)", "", "", "The saved module UUID is duplicated." },
        { GraphLoadIssueKind::moduleNotRestored, "Bad (GainProcessor)", "", "", "The saved module UUID is invalid." },
        { GraphLoadIssueKind::moduleUnavailable, "Ghost (NoSuchProcessor)", "", "", "The processor type is not registered in this build." },
        { GraphLoadIssueKind::connectionRejected, "", "Dup.group:builtin:0", "A.b.param:gain", "The saved edge UUID is duplicated." },
        { GraphLoadIssueKind::sourceModuleMissing, "", "Ghost.group:builtin:0", "Dup.group:builtin:0", "The source module was not restored." },
        { GraphLoadIssueKind::sourcePinMissing, "", "Dup.group:builtin:x", "A.b.group:builtin:0", "The saved source pin no longer exists on this module." },
        { GraphLoadIssueKind::sourceModuleMissing, "", "Dup." "group:builtin:0", "A.b.group:builtin:0", "The source module was not restored." },
        { GraphLoadIssueKind::descriptorModuleMissing, "nope", "", "", "The descriptor UUID is invalid." },
        { GraphLoadIssueKind::descriptorModuleMissing, "_" + id2, "", "", "The descriptor UUID is invalid." },
    };

    // Stops at the shorter list, so when the counts differ the common part is still compared
    // before the size check below fails.
    for (std::size_t i = 0; i < std::min (expected.size(), report.issues.size()); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (report.issues[i].kind, expected[i].kind);
        EXPECT_EQ (report.issues[i].module, expected[i].module);
        EXPECT_EQ (report.issues[i].message, expected[i].message);
    }
    EXPECT_EQ (report.issues.size(), expected.size());

    EXPECT_TRUE (report.published);
    EXPECT_TRUE (destination.graph.async);
    EXPECT_EQ (destination.settings.automationResolutionDivider, 2);
    // All six module elements count as declared. Three are lost (duplicate id, bad id, unknown
    // type), which leaves three restored.
    EXPECT_EQ (report.modulesDeclared, 6);
    EXPECT_EQ (report.modulesRestored, 3);
    EXPECT_EQ (report.connectionsRestored, 1);

    // Names are cleaned and made unique; an empty name keeps the module's default.
    EXPECT_EQ (namesInOrder (destination.graph), (std::vector<std::string> { "Ab", "Ab1", "Gain" }));
}

// The inner graph sits as a GraphState element directly under its module. No pins are saved in
// this XML, so the submodule's input must be derived from the inner audio input module once that
// has been restored.
TEST (GraphStateTreeReader, ASubmoduleGraphStoredDirectlyIsRestoredAndPinsAreRebuilt)
{
    TreeDestination destination;
    const auto report = destination.restore (parseXml (
        "<graph><nodes><SubmoduleProcessor id='" + id1 + "' name='S' submoduleName='Inner'>"
        "<GraphState><nodes><SubmoduleAudioInputProcessor id='" + id2 + "' name='L'/></nodes><edges/></GraphState>"
        "</SubmoduleProcessor></nodes><edges/></graph>"));

    EXPECT_TRUE (report.complete);
    EXPECT_EQ (report.modulesRestored, 2);
    // Taking the first node works because the restore replaced the destination's own module,
    // leaving the submodule as the only node at this level.
    auto sub = std::dynamic_pointer_cast<Quorvane::Nimbrel::Processors::SubmoduleProcessor> (
        destination.graph.nodes.begin()->second);
    ASSERT_NE (sub, nullptr);
    EXPECT_EQ (sub->submoduleName, "Inner");
    ASSERT_EQ (sub->inputs.size(), 1u);
    // The pin name is built from the inner module's name, "L", and the pin belongs to the
    // submodule itself, not to the inner module.
    EXPECT_EQ (sub->inputs.begin()->second.name, "audioIn:L");
    EXPECT_EQ (sub->inputs.begin()->second.node, sub->id);
}

// Measured before: a knob whose step was 0 and modules whose texts were emptied came back from a
// host state with their defaults (a step of 1, the default names), so the state a host saved
// changed once on the first reopen.
TEST (GraphStateTreeRoundTrip, ZeroStepsAndEmptyTextsComeBackAsTheyWere)
{
    struct Case { const char* type; const char* key; juce::var value; };
    // Each value is one that a reader could mistake for "not saved": a zero or an empty text.
    const Case cases[] {
        { "SwitchKnobProcessor", "step", 0.0 },
        { "AutomationProcessor", "automationname", "" },
        { "MacroKnobProcessor", "automationname", "" },
        { "TextSelectorProcessor", "statement", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        Graph source;
        auto module = addModule (source, c.type, "M");
        auto* parameter = module->findParameter (c.key);
        ASSERT_NE (parameter, nullptr);
        Quorvane::Loomwork::applyParameterVar (*parameter, c.value);
        // The expected value is read back from the parameter, not taken from the table, so a
        // conversion made while applying it doesn't count as a difference.
        const auto live = Quorvane::Loomwork::parameterValueAsVar (*parameter);

        // Both saves use the same empty descriptors and default settings, so a difference between
        // the two XML texts can only come from the graph.
        const auto writeTree = [] (Graph& graph)
        {
            juce::ValueTree tree { "graph" };
            writeGraphStateTree (&graph, {}, GraphRateSettings {}, tree, "Patch");
            return tree;
        };
        const auto saved = writeTree (source);

        Graph reopened;
        NodeDescriptorMap descriptors;
        GraphRateSettings settings;
        ASSERT_TRUE (restoreGraphFromValueTree (saved, &reopened, descriptors, settings, GraphLoadSource::sourceHostState,
                                                "DAW/session state", "Patch").published);
        // Finding the module by name also requires that "M" survived the reload.
        const auto restored = Quorvane::Loomwork::findProcessorByName (reopened, "M");
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (Quorvane::Loomwork::parameterValueAsVar (*restored->findParameter (c.key)), live);
        // Covers what the single value check can't: any other field that changed on reopening
        // would make the second save differ from the first.
        EXPECT_EQ (xmlOf (writeTree (reopened)), xmlOf (saved)) << "the state saved again is the same";
    }
}
