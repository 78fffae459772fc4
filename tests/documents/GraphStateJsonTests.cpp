/*
 * Checks the JSON form of a graph in both directions, then the validation of saved cables on its
 * own. The writer tests compare exact pieces of text; the round-trip tests load written text into
 * a JsonDestination that already holds a module; the reader tests pin down the messages, their
 * order and the counts in the report. The last test calls validateSavedConnections on one graph
 * whose edges build up from case to case. Changing the wording of a message or the layout of the
 * document means changing these strings too.
 */
#include <gtest/gtest.h>

#include "GraphDocumentFixtures.h"

#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/SavedConnections.h"

#include <algorithm>

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;
using Quorvane::Loomwork::Graph;
using Quorvane::Loomwork::NodeProcessor;

namespace
{
    std::string textOf (Graph& graph, const NodeDescriptorMap& descriptors, const GraphRateSettings& settings)
    {
        // Graphs are compared as text because a load gives modules new ids, while the document
        // refers to modules by name.
        return graphStateToText (writeGraphState (&graph, descriptors, settings)).toStdString();
    }

    // A destination that already holds a graph, so that "unchanged" can be checked.
    struct JsonDestination
    {
        Graph graph;
        NodeDescriptorMap descriptors;
        // Tests below repeat these values as a literal to show that a load left the settings
        // alone, so both must change together.
        GraphRateSettings settings { 1, 8, true };

        JsonDestination()
        {
            auto gain = addModule (graph, "GainProcessor", "Before");
            describe (descriptors, gain, 1.0f, 2.0f);
        }

        GraphLoadReport load (const std::string& text, const std::string& scope = "Patch")
        {
            // Without a length, fromUTF8 reads up to the first zero byte, so a test text must not
            // hold one inside.
            return restoreGraphFromJson (juce::String::fromUTF8 (text.c_str()), &graph, descriptors, settings,
                                         GraphLoadSource::sourcePatch, "test", scope);
        }

        std::string text() { return textOf (graph, descriptors, settings); }
    };
} // namespace

//==============================================================================
TEST (GraphStateJsonWriter, EmptyGraphIsOneLineWithSanitisedSettingsAndNoDescriptors)
{
    Graph graph;
    NodeDescriptorMap descriptors;

    // A divider of 3 is written as 4 while 16 stays as it is, and an empty descriptor map leaves
    // the "descriptors" key out.
    EXPECT_EQ (textOf (graph, descriptors, { 3, 16, false }),
               R"({"type": "GraphState", "async": true, "version": 1, "settings": {"automationResolutionDivider": 4, )"
               R"("modulationResolutionDivider": 16, "forceAudioRateModulationFromAudioInputs": false}, "nodes": [], "edges": []})");
    // With no graph the writer gives a void value, not an empty document.
    EXPECT_TRUE (writeGraphState (nullptr, descriptors, {}).isVoid());
}

TEST (GraphStateJsonWriter, NodeEntriesCablesAndDescriptorsFollowTheDocumentLayout)
{
    Graph graph;
    NodeDescriptorMap descriptors;
    auto in = addModule (graph, "AudioInNodeProcessor", "AIn1");
    auto gain = addModule (graph, "GainProcessor", "Gain");
    gain->findParameter ("gain")->setFloatValue (-6.0f);
    auto mixer = addModule (graph, "MixerProcessor", "Mix");
    mixer->findParameter ("inputs[1].gain")->setFloatValue (-3.0f);
    cable (graph, in, "out", gain, "in");
    cable (graph, gain, "out", mixer, "inputs.in1.audio");
    cable (graph, in, "out", gain, "gain");
    describe (descriptors, in, 10.0f, 100.0f, 1);

    const auto text = textOf (graph, descriptors, {});

    EXPECT_NE (text.find (R"({"type": "GainProcessor", "name": "Gain", "muted": false, "params": {"gain": -6.0}})"), std::string::npos) << text;
    EXPECT_NE (text.find (R"("inputs": {"in1": {"gain": -3.0}})"), std::string::npos) << text;
    // Cables are written in the order they were made, and a parameter pin is addressed like an
    // audio pin, as in Gain.gain.
    EXPECT_NE (text.find (R"("edges": [{"from": "AIn1.out", "to": "Gain.in"}, {"from": "Gain.out", "to": "Mix.inputs.in1.audio"}, )"
                          R"({"from": "AIn1.out", "to": "Gain.gain"}])"), std::string::npos) << text;
    // describe was called with (10, 100) and kind 1, hence the translation (11, 102), selected and
    // expanded. The colour 0xD1171B20 taken as a signed 32-bit number is -787014880.
    EXPECT_NE (text.find (R"("descriptors": [{"type": "descriptor", "node": "AIn1", "nd-kind": 1, "nd-selected": true, )"
                          R"("nd-cNodeBackgroundCurrent": -787014880, "nd-position-x": 10.0, "nd-position-y": 100.0, )"
                          R"("nd-translation-x": 11.0, "nd-translation-y": 102.0, "children": [{"type": "nd-node-data", )"
                          R"("expanded": true, "expandedWidth": 160}]}])"), std::string::npos) << text;
}

TEST (GraphStateJsonWriter, ProviderValuesReplaceLiveOnes)
{
    Graph graph;
    auto gain = addModule (graph, "GainProcessor", "Gain");
    // std::nullopt means the provider has no value for a key. 12.5 is not set on the module
    // itself, so finding it in the document shows that the provider's answer went in.
    const ParameterValueProvider provider = [] (auto, const std::string& key, const auto&) -> std::optional<juce::var>
    {
        return key == "gain" ? std::optional<juce::var> (12.5) : std::nullopt;
    };

    const auto document = writeGraphState (&graph, {}, {}, provider);
    EXPECT_EQ (static_cast<double> (document["nodes"][0]["params"]["gain"]), 12.5);
}

//==============================================================================
TEST (GraphStateJsonRoundTrip, EveryModuleKindSubmodulesGroupsAndDescriptorsSurvive)
{
    RichGraph source;
    const auto written = textOf (source.graph, source.descriptors, source.settings);

    JsonDestination destination;
    const auto report = destination.load (written);

    ASSERT_TRUE (report.ok);
    EXPECT_TRUE (report.published);
    EXPECT_TRUE (report.complete) << (report.issues.empty() ? "" : report.issues.front().message);
    EXPECT_EQ (report.modulesDeclared, report.modulesRestored);
    EXPECT_EQ (report.connectionsDeclared, report.connectionsRestored);
    EXPECT_EQ (report.connectionsRestored, 9);   // six outer cables, three inner ones
    EXPECT_EQ (destination.settings, source.settings);
    EXPECT_EQ (destination.graph.async, false);
    EXPECT_EQ (namesInOrder (destination.graph), namesInOrder (source.graph));

    // Writing the restored graph gives the same document: values, groups, cables, descriptors.
    EXPECT_EQ (destination.text(), written);

    // Fresh identities, and the descriptors point at the restored modules.
    for (const auto& [id, record] : destination.descriptors)
    {
        EXPECT_FALSE (source.graph.nodes.contains (id));
        ASSERT_NE (record->processor, nullptr);
        EXPECT_EQ (record->processor->id, id);
        // The descriptor text tested above has no zoom key, so a restored record is expected at 1.
        EXPECT_EQ (record->zoom, 1.0f);
    }

    auto restoredSub = std::dynamic_pointer_cast<Quorvane::Nimbrel::Processors::SubmoduleProcessor> (
        destination.graph.nodes.at (destination.graph.nodeOrder.back()));
    ASSERT_NE (restoredSub, nullptr);
    EXPECT_EQ (restoredSub->submoduleName, "Inner world");
    EXPECT_EQ (restoredSub->rateSettings, (GraphRateSettings { 8, 1, false }));
    EXPECT_EQ (restoredSub->innerDescriptors.size(), 1u);
    EXPECT_EQ (restoredSub->innerGraph().edges.size(), 3u);
    // The submodule's inputs are built from its inner ports, so equal counts show that they were
    // rebuilt after loading.
    EXPECT_EQ (restoredSub->inputs.size(), source.submodule->inputs.size());
}

TEST (GraphStateJsonRoundTrip, NamesTheCleanerWouldChangeAreCleanedAndTheirCablesStillConnect)
{
    Graph graph;
    NodeDescriptorMap descriptors;
    // A dot also separates module and pin in an endpoint such as "AIn1.out", so a name with its
    // own dot is the hard case for finding a cable's module again.
    auto delay = addModule (graph, "GainProcessor", "Delay.1");
    auto odd = addModule (graph, "GainProcessor", ".x y");
    auto out = addModule (graph, "AudioOutNodeProcessor", "Out");
    cable (graph, delay, "out", odd, "in");
    cable (graph, odd, "out", out, "in");
    describe (descriptors, delay, 5.0f, 6.0f);

    JsonDestination destination;
    const auto report = destination.load (textOf (graph, descriptors, {}));

    EXPECT_TRUE (report.complete) << (report.issues.empty() ? "" : report.issues.front().message);
    // Cleaning takes out the dots and the space: "Delay.1" gives "Delay1" and ".x y" gives "xy".
    EXPECT_EQ (namesInOrder (destination.graph), (std::vector<std::string> { "Delay1", "xy", "Out" }));
    EXPECT_EQ (destination.graph.edges.size(), 2u);
    EXPECT_EQ (destination.descriptors.size(), 1u);
}

//==============================================================================
TEST (GraphStateJsonReader, StructuralFailuresReportTheirMessageAndLeaveTheGraphUnchanged)
{
    struct Case
    {
        std::string document;
        std::string message;
    };

    // Messages name the scope they are about. The nested cases spell theirs out, because the
    // submodule's cleaned name is added, as in "Patch / Sb" for "S b".
    const std::string scopeError = "Graph scope \"Patch\"";
    // Some cases pin down an order of checks. "A b" and "Ab." clash because names are compared
    // after cleaning, and types X and Y sharing the name "A" fail on the name, with no word about
    // their types. The 100000 nested brackets must be refused without using up the stack.
    const std::vector<Case> cases {
        { "", "The patch file is empty." },
        { " \n\t ", "The patch file is empty." },
        { "[1, 2]", "The file does not contain a supported Nimbrel patch graph." },
        { "{\"nodes\": [], \"edges\": [", "The file does not contain a supported Nimbrel patch graph." },
        { "{\"nodes\": []}", "The file does not contain a supported Nimbrel patch graph." },
        { "not json at all", "The file does not contain a supported Nimbrel patch graph." },
        { std::string (100000, '[') + std::string (100000, ']'), "The file does not contain a supported Nimbrel patch graph." },
        { R"({"nodes": {}, "edges": []})", scopeError + " is missing its nodes or edges array." },
        { R"({"nodes": [], "edges": 3})", scopeError + " is missing its nodes or edges array." },
        { R"({"nodes": [7], "edges": []})", scopeError + " contains an invalid module entry." },
        { R"({"nodes": [{"type": "GainProcessor", "name": " . \t"}], "edges": []})", scopeError + " contains a module with no valid name." },
        { R"({"nodes": [{"type": "GainProcessor"}], "edges": []})", scopeError + " contains a module with no valid name." },
        { R"({"nodes": [{"type": "GainProcessor", "name": "A b"}, {"type": "GainProcessor", "name": "Ab."}], "edges": []})",
          "Cannot load corrupt patch: graph scope \"Patch\" contains more than one module named \"Ab\". The previous graph was left unchanged." },
        { R"({"nodes": [{"type": "X", "name": "A"}, {"type": "Y", "name": "A"}], "edges": []})",
          "Cannot load corrupt patch: graph scope \"Patch\" contains more than one module named \"A\". The previous graph was left unchanged." },
        { R"({"nodes": [], "edges": ["x"]})", scopeError + " contains an invalid cable entry." },
        { R"({"nodes": [], "edges": [{"from": "A", "to": "B.in"}]})", scopeError + " contains an invalid cable endpoint: \"A\" to \"B.in\"." },
        { R"({"nodes": [], "edges": [{"from": "A.out", "to": ".in"}]})", scopeError + " contains an invalid cable endpoint: \"A.out\" to \".in\"." },
        { R"({"nodes": [], "edges": [{"from": "A.out", "to": "B."}]})", scopeError + " contains an invalid cable endpoint: \"A.out\" to \"B.\"." },
        { R"({"nodes": [{"type": "SubmoduleProcessor", "name": "S b", "subgraph": {"nodes": [{"name": "x"}, {"name": "x"}], "edges": []}}], "edges": []})",
          "Cannot load corrupt patch: graph scope \"Patch / Sb\" contains more than one module named \"x\". The previous graph was left unchanged." },
        { R"({"nodes": [{"type": "SubmoduleProcessor", "name": "S", "subgraph": 5}], "edges": []})", "Graph scope \"Patch / S\" is not a valid object." },
    };

    for (const auto& c : cases)
    {
        JsonDestination destination;
        const auto before = destination.text();
        const auto report = destination.load (c.document);

        // Cut to 120 characters because the bracket case alone is 200000 long.
        SCOPED_TRACE (c.document.substr (0, 120));
        ASSERT_EQ (report.issues.size(), 1u);
        EXPECT_EQ (report.issues[0].kind, GraphLoadIssueKind::invalidGraphData);
        // The issue's own scope stays the outermost one even when the message names "Patch / Sb".
        EXPECT_EQ (report.issues[0].scope, "Patch");
        EXPECT_EQ (report.issues[0].message, c.message);
        EXPECT_FALSE (report.ok);
        EXPECT_FALSE (report.published);
        EXPECT_FALSE (report.complete);
        EXPECT_EQ (destination.text(), before);
        EXPECT_EQ (destination.settings, (GraphRateSettings { 1, 8, true }));
    }
}

TEST (GraphStateJsonReader, ModuleCableAndDescriptorProblemsAreReportedAndTheRestIsPublished)
{
    JsonDestination destination;
    // Unlike a structural fault, each of these costs only its own entry. Of the six cables just
    // the first connects: two touch the missing Ghost, two name unknown pins and the last repeats
    // the first.
    const auto report = destination.load (R"({"nodes": [
            {"type": "GainProcessor", "name": "G"},
            {"type": "NoSuchProcessor", "name": "Ghost"},
            {"type": "SK20FilterProcessor", "name": "D"},
            {"type": "AudioOutNodeProcessor", "name": "Out"}],
        "edges": [
            {"from": "G.out", "to": "Out.in"},
            {"from": "Ghost.out", "to": "Out.in"},
            {"from": "G.out", "to": "Ghost.in"},
            {"from": "G.nowhere", "to": "Out.in"},
            {"from": "G.out", "to": "Out.nowhere"},
            {"from": "G.out", "to": "Out.in"}],
        "descriptors": [{"type": "descriptor", "node": "Ghost"}, {"type": "descriptor", "node": "G", "nd-position-x": 1e300}]})");

    struct Expected
    {
        GraphLoadIssueKind kind;
        std::string module, from, to, message;
    };

    // Issues come in the order of modules, cables, then descriptors, with document order inside
    // each group. The first two rows differ in cause: one type is not registered at all, the other
    // is registered but cannot be constructed.
    const std::vector<Expected> expected {
        { GraphLoadIssueKind::moduleUnavailable, "Ghost (NoSuchProcessor)", "", "", "The processor type is not registered in this build." },
        { GraphLoadIssueKind::moduleUnavailable, "D (SK20FilterProcessor)", "", "", "The processor registry could not construct the module." },
        { GraphLoadIssueKind::sourceModuleMissing, "", "Ghost.out", "Out.in", "The source module was not restored." },
        { GraphLoadIssueKind::targetModuleMissing, "", "G.out", "Ghost.in", "The target module was not restored." },
        { GraphLoadIssueKind::sourcePinMissing, "", "G.nowhere", "Out.in", "The saved source pin no longer exists on this module." },
        { GraphLoadIssueKind::targetPinMissing, "", "G.out", "Out.nowhere", "The saved target pin no longer exists on this module." },
        { GraphLoadIssueKind::connectionRejected, "", "G.out", "Out.in", "The connection is duplicated in the saved state." },
        { GraphLoadIssueKind::descriptorModuleMissing, "Ghost", "", "", "The descriptor's module was not restored." },
    };

    ASSERT_EQ (report.issues.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (report.issues[i].kind, expected[i].kind);
        EXPECT_EQ (report.issues[i].scope, "Patch");
        EXPECT_EQ (report.issues[i].module, expected[i].module);
        EXPECT_EQ (report.issues[i].sourceEndpoint, expected[i].from);
        EXPECT_EQ (report.issues[i].targetEndpoint, expected[i].to);
        EXPECT_EQ (report.issues[i].message, expected[i].message);
    }

    // ok and published say that a graph went in; complete is false because entries were left out.
    EXPECT_TRUE (report.ok);
    EXPECT_TRUE (report.published);
    EXPECT_FALSE (report.complete);
    EXPECT_EQ (report.modulesDeclared, 4);
    EXPECT_EQ (report.modulesRestored, 2);
    EXPECT_EQ (report.connectionsDeclared, 6);
    EXPECT_EQ (report.connectionsRestored, 1);
    // The module "Before" is gone: a published load replaces the graph and does not add to it.
    EXPECT_EQ (namesInOrder (destination.graph), (std::vector<std::string> { "G", "Out" }));
    ASSERT_EQ (destination.descriptors.size(), 1u);
    // 1e300 does not fit a float, so the position is held at the largest finite value instead of
    // becoming infinite.
    EXPECT_EQ (destination.descriptors.begin()->second->positionX, std::numeric_limits<float>::max());
}

TEST (GraphStateJsonReader, AScopeReadWithoutThePreCheckStillRefusesBadEndpoints)
{
    JsonDestination destination;
    GraphLoadReport report;
    // Calling the scope reader directly leaves out the check of the whole document, so faults that
    // refuse a patch elsewhere turn up here as issues of single cables.
    restoreGraphScopeFromJson (juce::JSON::parse (R"({"nodes": [], "edges": [{"from": 1, "to": "Out.in"}, "junk"]})"), &destination.graph,
                               destination.descriptors, destination.settings, report, "Patch");

    ASSERT_EQ (report.issues.size(), 2u);
    EXPECT_EQ (report.issues[0].message, "The cable endpoint syntax is invalid.");
    // The number 1 is reported as its text, so the report can still show what was saved.
    EXPECT_EQ (report.issues[0].sourceEndpoint, "1");
    EXPECT_EQ (report.issues[1].message, "The cable entry is not an object.");
    EXPECT_EQ (report.issues[1].sourceEndpoint, "<invalid>");
    EXPECT_EQ (report.connectionsDeclared, 2);
    EXPECT_TRUE (report.published);
    EXPECT_TRUE (destination.graph.nodes.empty());

    GraphLoadReport missing;
    restoreGraphScopeFromJson (juce::JSON::parse ("{\"nodes\": []}"), &destination.graph, destination.descriptors,
                               destination.settings, missing, "Patch");
    ASSERT_EQ (missing.issues.size(), 1u);
    EXPECT_EQ (missing.issues[0].message, "The graph is missing its nodes or edges array.");
    EXPECT_FALSE (missing.published);

    GraphLoadReport noGraph;
    // The document is void as well, yet the message is about the graph: the destination is tested
    // before the document.
    restoreGraphScopeFromJson (juce::var(), nullptr, destination.descriptors, destination.settings, noGraph, "Patch");
    ASSERT_EQ (noGraph.issues.size(), 1u);
    EXPECT_EQ (noGraph.issues[0].message, "The destination graph is unavailable.");
}

TEST (GraphStateJsonReader, NestedProblemsCarryTheNestedScopeAndCountInTheTotals)
{
    JsonDestination destination;
    const auto report = destination.load (R"({"async": true, "settings": {"automationResolutionDivider": 3},
        "nodes": [{"type": "SubmoduleProcessor", "name": "Sub 1", "subgraph": {"nodes": [{"type": "Nope", "name": "N"}], "edges": []}}],
        "edges": []})");

    ASSERT_EQ (report.issues.size(), 1u);
    EXPECT_EQ (report.issues[0].scope, "Patch / Sub1");
    EXPECT_EQ (report.issues[0].module, "N (Nope)");
    // The submodule and the module inside it are counted together: 2 declared, 1 restored, since
    // the type "Nope" cannot be made.
    EXPECT_EQ (report.modulesDeclared, 2);
    EXPECT_EQ (report.modulesRestored, 1);
    EXPECT_TRUE (destination.graph.async);
    // 3 becomes 4, and the two absent keys take 4 and false instead of keeping 8 and true, because
    // a "settings" object is present.
    EXPECT_EQ (destination.settings, (GraphRateSettings { 4, 4, false }));
}

TEST (GraphStateJsonReader, GroupCountsStepAliasAndMissingKeysTakeTheirDefaults)
{
    JsonDestination destination;
    const auto report = destination.load (R"({"version": 2, "nodes": [
        {"type": "MixerProcessor", "name": "Mix", "inputs": {"in1": {}, "in5": {"gain": -7.0}, "x9": {}, "in0": {}}},
        {"type": "GainProcessor", "name": "G", "muted": "yes", "params": {"gain": "not a number", "unknown": 1}}],
        "edges": []})");

    // The text in place of a gain, the unknown parameter and the odd group keys are passed over
    // without an issue.
    EXPECT_TRUE (report.complete);
    const auto mixer = std::dynamic_pointer_cast<NodeProcessor> (destination.graph.nodes.at (destination.graph.nodeOrder[0]));
    // The count comes from the highest valid key, in5, and not from the four keys given; x9 and
    // in0 do not match, as entries count from one.
    EXPECT_EQ (mixer->variableGroupCount ("inputs"), 5);
    EXPECT_EQ (mixer->findParameter ("inputs[5].gain")->value, -7.0f);
    // The destination's graph started with async on, so a document without the key turns it off.
    EXPECT_FALSE (destination.graph.async);
    EXPECT_EQ (destination.settings, (GraphRateSettings { 1, 8, true }));   // no "settings": kept
}

//==============================================================================
namespace
{
    // A module whose acceptance and fan-out the validation tests choose.
    class PickyNode : public NodeProcessor
    {
    public:
        PickyNode (Graph* owner, bool accepts, bool multiple) : NodeProcessor (owner), accepts (accepts), multiple (multiple) {}

        std::string displayName() const override { return "Picky"; }
        std::string typeName() const override { return "PickyNode"; }
        std::shared_ptr<NodeProcessor> clone() const override { return nullptr; }
        // Two inputs allow one output to be joined to two different pins of the same module, which
        // the fan-out and saved-id cases need.
        void createPins() override
        {
            addBuiltinInputPin (Quorvane::Loomwork::PinKind::audio);
            addBuiltinInputPin (Quorvane::Loomwork::PinKind::audio);
            addBuiltinOutputPin (Quorvane::Loomwork::PinKind::audio);
        }

        // The answer is the same whether the node is the source or the target, so one refusing
        // node serves both cases.
        bool acceptsConnection (Graph*, const Pin&, const Pin&) override { return accepts; }
        bool allowsMultipleConnections() const override { return multiple; }

        bool accepts, multiple;
    };

    std::shared_ptr<PickyNode> addPicky (Graph& graph, bool accepts, bool multiple)
    {
        // Built directly, because a class local to this test cannot be made through the registry
        // by type name.
        auto node = std::make_shared<PickyNode> (&graph, accepts, multiple);
        Quorvane::Loomwork::initialiseNewNode (*node);
        graph.addNode (node);
        return node;
    }

    // Inputs and outputs are numbered separately from 0. An index that does not exist gives a
    // default id, which the validation treats as a pin that is not present.
    Quorvane::Loomwork::Uuid pinOf (const NodeProcessor& node, bool input, std::uint32_t index)
    {
        for (const auto& [id, pin] : input ? node.inputs : node.outputs)
            if (pin.index == index)
                return id;
        return {};
    }
} // namespace

TEST (SavedConnectionValidation, EachRefusalInItsOrder)
{
    Graph staging;
    auto source = addPicky (staging, true, true);
    auto single = addPicky (staging, true, false);
    auto target = addPicky (staging, true, true);
    auto refuser = addPicky (staging, false, true);
    const auto out = pinOf (*source, false, 0), in1 = pinOf (*target, true, 0), in2 = pinOf (*target, true, 1);
    const auto savedId = staging.generateUuid();

    // A pin whose module is gone from the node map.
    auto orphan = addPicky (staging, true, true);
    const auto orphanOut = pinOf (*orphan, false, 0), orphanIn = pinOf (*orphan, true, 0);
    // Erased straight from the map, so its pins stay known to the graph. That is what separates a
    // missing owner from a missing pin in the cases below.
    staging.nodes.erase (orphan->id);

    struct Case
    {
        Quorvane::Loomwork::Uuid from, to;
        std::optional<Quorvane::Loomwork::Uuid> id;
        std::string message;   // empty: accepted
    };

    // The cases run in order on one graph, and accepted ones change what follows. After out to in1
    // goes in, the same pair is a duplicate, and savedId is refused for another pair. The node
    // single may have one cable: its first is accepted, its second refused, and repeating the
    // first gives the fan-out message, so that test comes before the duplicate test. The last case
    // shows that the refused out to in2 left nothing behind.
    const std::vector<Case> cases {
        { Quorvane::Loomwork::Uuid {}, in1, std::nullopt, "The source pin is not present in the staging graph." },
        { out, Quorvane::Loomwork::Uuid {}, std::nullopt, "The target pin is not present in the staging graph." },
        { orphanOut, in1, std::nullopt, "The source pin owner is not present in the staging graph." },
        { out, orphanIn, std::nullopt, "The target pin owner is not present in the staging graph." },
        { pinOf (*refuser, false, 0), in1, std::nullopt, "The source module rejected this connection." },
        { out, pinOf (*refuser, true, 0), std::nullopt, "The target module rejected this connection." },
        { out, in1, savedId, "" },
        { out, in1, std::nullopt, "The connection is duplicated in the saved state." },
        { out, in2, savedId, "The saved edge UUID is duplicated." },
        { pinOf (*single, false, 0), in1, std::nullopt, "" },
        { pinOf (*single, false, 0), in2, std::nullopt, "The source module does not permit more than one outgoing connection." },
        { pinOf (*single, false, 0), in1, std::nullopt, "The source module does not permit more than one outgoing connection." },
        { out, in2, std::nullopt, "" },
    };

    for (const auto& c : cases)
    {
        const auto edgesBefore = staging.edges.size();
        const auto result = validateSavedConnections (staging, c.from, c.to, c.id);
        EXPECT_EQ (result.ok, c.message.empty()) << c.message;
        EXPECT_EQ (result.message, c.message);
        // Validation adds the edge itself when it accepts, so the count grows by one then and
        // stays put on a refusal.
        EXPECT_EQ (staging.edges.size(), edgesBefore + (result.ok ? 1u : 0u));
    }

    // Three of the cases are accepted: the one with savedId first, then two that were given no id.
    ASSERT_EQ (staging.edgeOrder.size(), 3u);
    EXPECT_EQ (staging.edgeOrder[0], savedId);
    EXPECT_EQ (staging.edges.at (savedId), (Graph::Edge { savedId, source->id, out, target->id, in1 }));
}
