/*
 * Pins down how node names are cleaned, made unique within a graph and split off a cable endpoint.
 * Cleaning comes first: a wanted name loses the characters a node name may not hold, then the
 * uniqueness search compares the cleaned text with the names already in the graph and appends a
 * number if needed. New nodes and clones get their names in the same way. Because cleaned names
 * hold no dot, an endpoint can be split at its first one.
 */
#include <gtest/gtest.h>

#include "GroupTestNodes.h"

using namespace nimbrel::test;

namespace
{
    std::shared_ptr<ScriptedNode> addNamed (Graph& graph, const std::string& name)
    {
        // The name is overwritten after creation so that the graph holds exactly this text, with
        // no number added.
        auto node = makeScriptedNode (graph, {}, "Other");
        node->name = name;
        return node;
    }
} // namespace

TEST (NodeNames, SanitizingRemovesControlsWhiteSpaceAndDots)
{
    const std::pair<std::string, std::string> cases[] = {
        { " My.Gain\t1 ", "MyGain1" },
        { "...", "" },
        { "a\nb\rc\vd\fe", "abcde" },
        { std::string ("x\0y", 3), "xy" },
        { "del\x7f" "ete", "delete" },
        { "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e" },   // multi-byte UTF-8 stays whole
        { "Mixer-2_b", "Mixer-2_b" },
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (sanitizeNodeName (input), expected) << input;

    // A name from a file is cut to a few hundred bytes, before a sequence the cap would split.
    std::string longName = "a";
    for (int i = 0; i < 50000; ++i)
        longName += "\xc3\xa9";
    // 255 bytes are the "a" plus 127 two-byte sequences (1 + 127 * 2); one byte more would be half
    // of the next sequence.
    const auto cut = sanitizeNodeName (longName);
    EXPECT_EQ (cut.size(), 255u);
    EXPECT_EQ (cut, longName.substr (0, 255));
}

TEST (NodeNames, UniqueNamesAppendTheFirstFreeNumber)
{
    struct Case
    {
        std::vector<std::string> existing;
        std::string base;
        std::string expected;
        std::string cleanedBase;
    };

    // A number is tried only once the bare name is taken, counting from 1: "Gain" and "Gain2"
    // leave "Gain1" free, while "Gain1" alone leaves "Gain" itself free. The comparison is
    // case-sensitive, and a base that cleans to nothing becomes "Node".
    const Case cases[] = {
        { {}, "", "Node", "Node" },
        { { "Node" }, " \t ", "Node1", "Node" },
        { { "Gain", "Gain1" }, "Gain", "Gain2", "Gain" },
        { { "Gain", "Gain2" }, "Gain", "Gain1", "Gain" },
        { { "gain" }, "Gain", "Gain", "Gain" },
        { { "MyGain" }, "My.Gain", "MyGain1", "MyGain" },
        { { "Gain1" }, "Gain", "Gain", "Gain" },
    };

    for (const auto& c : cases)
    {
        Graph graph;
        for (const auto& name : c.existing)
            addNamed (graph, name);

        auto probe = makeScriptedNode (graph, {}, "Probe", false);
        // The call rewrites its base argument with the cleaned text, without the number, so it
        // gets a copy.
        auto base = c.base;
        EXPECT_EQ (makeUniqueNodeName (*probe, base), c.expected) << c.base;
        EXPECT_EQ (base, c.cleanedBase);
    }
}

TEST (NodeNames, TheIgnoredNodeDoesNotBlockItsOwnName)
{
    Graph graph;
    auto gain = addNamed (graph, "Gain");
    addNamed (graph, "Gain1");

    std::string base = "Gain";
    EXPECT_EQ (makeUniqueNodeName (*gain, base, gain.get()), "Gain");

    base = "Gain";
    EXPECT_EQ (makeUniqueNodeName (*gain, base), "Gain2");
}

TEST (NodeNames, WithoutAGraphTheCleanedBaseIsTheName)
{
    ScriptedNode loose (nullptr, {});
    std::string base = "A B";
    EXPECT_EQ (makeUniqueNodeName (loose, base), "AB");
}

TEST (NodeNames, NewNodesGetIdentityUniqueNameAndPins)
{
    Graph graph;
    addNamed (graph, "Delay");

    auto node = std::make_shared<ScriptedNode> (&graph, [] (ScriptedNode& n) { n.addBuiltinInputPin (PinKind::audio); }, "Delay");
    int pinsChangedCalls = 0;
    node->pinsChangedCallback = [&pinsChangedCalls] { ++pinsChangedCalls; };

    initialiseNewNode (*node);

    EXPECT_FALSE (node->id.is_nil());
    EXPECT_EQ (node->name, "Delay1");
    ASSERT_EQ (node->inputs.size(), 1u);
    // The pin carries the node's id, so the id has to be set before the pins are created.
    EXPECT_EQ (node->inputs.begin()->second.node, node->id);
    EXPECT_EQ (pinsChangedCalls, 1);
    EXPECT_FALSE (node->attached);

    const auto clone = node->clone();
    EXPECT_NE (clone->id, node->id);
    EXPECT_EQ (clone->name, "Delay1");   // the original is not in the graph yet
}

TEST (NodeNames, CableEndpointsSplitAtTheFirstDot)
{
    using Split = std::optional<std::pair<std::string, std::string>>;

    const std::pair<const char*, Split> cases[] = {
        { "Gain1.in", std::pair { std::string ("Gain1"), std::string ("in") } },
        { "Mixer.inputs.in2.gain", std::pair { std::string ("Mixer"), std::string ("inputs.in2.gain") } },
        { "Gain.out99999999999", std::pair { std::string ("Gain"), std::string ("out99999999999") } },
        { ".in", std::nullopt },
        { "Gain1.", std::nullopt },
        { "Gain1", std::nullopt },
        { ".", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (splitCableEndpoint (text), expected) << text;
}
