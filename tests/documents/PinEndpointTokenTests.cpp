/*
 * Checks the text tokens that name a node's pins, and that a token leads back to the pin it came
 * from. makeTokenNode builds one node with grouped, named, parameter and built-in pins and records
 * their ids under short labels. The tests look pins up by label, ask for their tokens on the input
 * or output side, and compare them with the expected words. Pins that cannot be named must give an
 * empty token.
 */
#include <gtest/gtest.h>

#include "GroupTestNodes.h"

#include "documents/PinEndpointTokens.h"

#include <map>

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;

namespace
{
    using PinIds = std::map<std::string, Uuid>;

    // Fills ids while the node is being built, so the labels can be looked up once this returns.
    // The script captures the shared pointer by value, which keeps the map alive for as long as
    // the script exists.
    std::shared_ptr<ScriptedNode> makeTokenNode (Graph& graph, const std::shared_ptr<PinIds>& ids)
    {
        auto node = makeScriptedNode (graph, [ids] (ScriptedNode& n)
        {
            auto& id = *ids;
            const auto main = n.addPinGroup (PinSide::input, "main", "Main", false, PinKind::audio, true, 0, -1);
            // These two pins get no name and so fall back to a kind word with a number, unlike
            // "sidechain" in the same group.
            id["a1"] = n.addInputPin (PinKind::audio, main);
            id["a2"] = n.addInputPin (PinKind::audio, main);
            id["sidechain"] = n.addPin (PinDirection::input, main, PinKind::audio, "sidechain", "Sidechain");

            auto mixer = declareMixerInputs (n, 1, 8, 2);
            // Set before the group is added. The alias changes the token's last part to "level",
            // while the parameter's key still ends in "gain".
            mixer.templates[1].endpointAlias = "level";
            n.addVariableGroup (mixer);

            id["mod"] = n.addBuiltinInputPin (PinKind::modulation);
            id["midiIn"] = n.addBuiltinInputPin (PinKind::midi);
            id["freq"] = n.addFloatParameter ("freq", "Freq", "Hz", 20.0f, 20000.0f, 1000.0f)->pinId;
            // A parameter pin with no parameter behind it, so there is no key to name it by.
            id["loose"] = n.addBuiltinInputPin (PinKind::parameter);

            id["o1"] = n.addBuiltinOutputPin (PinKind::audio);
            id["o2"] = n.addBuiltinOutputPin (PinKind::audio);
            // A parameter pin placed in the audio output group: its name decides the token, not
            // its kind or group.
            id["hz"] = n.addPin (PinDirection::output, n.builtinOutputPinGroup (PinKind::audio), PinKind::parameter, "hz", "Hz");
            id["midiOut"] = n.addBuiltinOutputPin (PinKind::midi);
        }, "Tokens");

        // Two ways of counting meet here. entries.at (1) is the second entry, whose token says
        // "in2", but the key "inputs[1].gain" belongs to the first, whose token says "in1".
        const auto& entries = node->variableGroups.at ("inputs").entries;
        (*ids)["mix2"] = entries.at (1).inputPins.at ("audio");
        (*ids)["gain1"] = node->findParameter ("inputs[1].gain")->pinId;
        return node;
    }
} // namespace

TEST (PinEndpointTokens, PinsAreNamedByGroupParameterNameOrKindWord)
{
    Graph graph;
    auto ids = std::make_shared<PinIds>();
    auto node = makeTokenNode (graph, ids);

    const std::tuple<bool, const char*, const char*> cases[] = {
        { true, "a1", "in1" },
        { true, "a2", "in2" },
        { true, "sidechain", "sidechain" },
        { true, "mix2", "inputs.in2.audio" },
        { true, "gain1", "inputs.in1.level" },   // a member's alias names it
        { true, "mod", "mod" },                  // the only pin of its kind: no ordinal
        { true, "midiIn", "midiIn" },
        { true, "freq", "freq" },
        { true, "loose", "param2" },             // the built-in group (after freq) comes before "gains"
        { false, "o1", "out1" },
        { false, "o2", "out2" },
        { false, "hz", "hz" },
        { false, "midiOut", "midiOut" },
    };

    // at() throws for an unknown label, so a misspelt one stops the test instead of adding an
    // empty id to the map.
    for (const auto& [inputSide, label, expected] : cases)
        EXPECT_EQ (pinEndpointToken (node, inputSide, ids->at (label)), expected) << label;
}

// Walks the node's own pin maps rather than the labels, so mixer pins without a label are covered
// too. Two pins on one side sharing a token would fail, as a token resolves to a single pin.
TEST (PinEndpointTokens, EveryTokenResolvesBackToItsPin)
{
    Graph graph;
    auto ids = std::make_shared<PinIds>();
    auto node = makeTokenNode (graph, ids);

    for (const bool inputSide : { true, false })
    {
        for (const auto& [pinId, pin] : inputSide ? node->inputs : node->outputs)
        {
            const auto token = pinEndpointToken (*node, inputSide, pinId);
            ASSERT_FALSE (token.empty()) << pin.displayName;
            EXPECT_EQ (resolvePinByName (node, inputSide, token), pinId) << token;
        }
    }
}

// An empty token is the answer for a pin no group lists, a pin of the other side, an unknown or
// nil id, and a null node.
TEST (PinEndpointTokens, PinsThatCannotBeNamedGiveNoToken)
{
    Graph graph;
    auto ids = std::make_shared<PinIds>();
    auto node = makeTokenNode (graph, ids);

    // A pin in the side's map that no group lists.
    const auto stray = graph.generateUuid();
    // Written straight into the map, past the calls that would also enter the pin in a group.
    node->outputs[stray] = Graph::Pin { stray, 9, PinDirection::output, PinKind::audio, node->id, {}, {} };

    EXPECT_EQ (pinEndpointToken (node, false, stray), "");
    EXPECT_EQ (pinEndpointToken (node, false, ids->at ("a1")), "");   // an input asked for on the output side
    EXPECT_EQ (pinEndpointToken (node, true, graph.generateUuid()), "");
    EXPECT_EQ (pinEndpointToken (node, true, Uuid {}), "");
    EXPECT_EQ (pinEndpointToken (std::shared_ptr<NodeProcessor> {}, true, ids->at ("a1")), "");
}

// With a single unnamed pin on a side there is nothing to tell apart, so "in" carries no number,
// where two audio pins would give "in1" and "in2".
TEST (PinEndpointTokens, LoneUnnamedPinsUseThePlainKindWord)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addBuiltinInputPin (PinKind::audio);
        n.addBuiltinOutputPin (PinKind::modulation);
    });

    EXPECT_EQ (pinEndpointToken (node, true, node->inputs.begin()->first), "in");
    EXPECT_EQ (pinEndpointToken (node, false, node->outputs.begin()->first), "out");
}

// The flag here is true for outputs, the reverse of the inputSide flag that pinEndpointToken
// takes. A kind outside the four named ones gets the audio words.
TEST (PinEndpointTokens, KindWordsBySide)
{
    const std::tuple<PinKind, const char*, const char*> cases[] = {
        { PinKind::audio, "in", "out" },
        { PinKind::modulation, "mod", "out" },
        { PinKind::midi, "midiIn", "midiOut" },
        { PinKind::parameter, "param", "out" },
        { static_cast<PinKind> (7), "in", "out" },
    };

    for (const auto& [kind, input, output] : cases)
    {
        EXPECT_EQ (pinKindWord (false, kind), input);
        EXPECT_EQ (pinKindWord (true, kind), output);
    }
}
