/*
 * Checks how a text naming a pin, such as in5 or inputs.in2.gain, is turned into a pin id on one
 * side of a module. Each test builds the same busy module, then compares what a lookup returns
 * with the id stored under the expected label. The order in which the module declares its groups
 * and parameters is part of the test data, because ordinals count pins in that order. Moving a
 * declaration therefore changes which pin a numbered name has to reach.
 */
#include <gtest/gtest.h>

#include "GroupTestNodes.h"

#include <map>

using namespace nimbrel::test;

namespace
{
    using PinIds = std::map<std::string, Uuid>;

    // A module with pins of every kind on both sides, named and unnamed pins sharing kind words,
    // parameter pins, and a two-entry mixer group. Its pins are recorded under readable labels.
    std::shared_ptr<ScriptedNode> makeBusyNode (Graph& graph, const std::shared_ptr<PinIds>& ids)
    {
        // The callback holds its own share of the label map, so writing through it stays valid
        // however long the callback is kept. It has to have run before the mixer entries are read
        // below.
        auto node = makeScriptedNode (graph, [ids] (ScriptedNode& n)
        {
            auto& id = *ids;
            const auto main = n.addPinGroup (PinSide::input, "main", "Main", false, PinKind::audio, true, 0, -1);
            id["a1"] = n.addInputPin (PinKind::audio, main);
            id["a2"] = n.addInputPin (PinKind::audio, main);
            id["a3"] = n.addInputPin (PinKind::audio, main);
            // Declared after three unnamed audio pins, so it is also the fourth audio input: both
            // "in" and "in4" lead to it.
            id["namedIn"] = n.addPin (PinDirection::input, main, PinKind::audio, "in", "In");

            // Declared before the parameters below, which puts the mixer's gains ahead of freq
            // among the parameter pins. Its two audio pins follow the four of the main group, as
            // ordinals 5 and 6.
            n.addVariableGroup (declareMixerInputs (n, 1, 8, 2));

            const auto mods = n.addPinGroup (PinSide::input, "mods", "Mods", false, PinKind::modulation, true, 0, -1);
            id["m1"] = n.addInputPin (PinKind::modulation, mods);
            id["m2"] = n.addInputPin (PinKind::modulation, mods);
            // Shares the text "q" with a parameter declared below, so a lookup of "q" has two
            // candidates on the input side.
            id["namedQ"] = n.addPin (PinDirection::input, mods, PinKind::modulation, "q", "Q");

            const auto midiIn = n.addPinGroup (PinSide::input, "midi", "MIDI", false, PinKind::midi, true, 0, 1);
            id["midiIn"] = n.addInputPin (PinKind::midi, midiIn);

            id["freq"] = n.addFloatParameter ("freq", "Freq", "Hz", 20.0f, 20000.0f, 1000.0f)->pinId;
            id["qParam"] = n.addFloatParameter ("q", "Q", "", 0.1f, 10.0f, 0.7f)->pinId;
            n.addFloatParameter ("unpinned", "Unpinned", "", false, 0.0f, 1.0f, 0.0f);

            const auto outs = n.addPinGroup (PinSide::output, "outs", "Outs", false, PinKind::audio, true, 0, -1);
            id["o1"] = n.addOutputPin (PinKind::audio, outs);
            id["o2"] = n.addOutputPin (PinKind::audio, outs);
            // These pins are second candidates for "out1" and "out2", where the audio outputs win.
            // The lookup restricted to one kind still reaches them.
            const auto modOuts = n.addPinGroup (PinSide::output, "modOuts", "Mod outs", false, PinKind::modulation, true, 0, -1);
            id["mo1"] = n.addOutputPin (PinKind::modulation, modOuts);
            id["mo2"] = n.addOutputPin (PinKind::modulation, modOuts);
            const auto paramOuts = n.addPinGroup (PinSide::output, "paramOuts", "Param outs", false, PinKind::parameter, true, 0, -1);
            // The named pin takes the first parameter ordinal, which makes the unnamed ones second
            // and third. That is how "out3" reaches po3.
            id["hz"] = n.addPin (PinDirection::output, paramOuts, PinKind::parameter, "hz", "Hz");
            id["po2"] = n.addOutputPin (PinKind::parameter, paramOuts);
            id["po3"] = n.addOutputPin (PinKind::parameter, paramOuts);
            const auto midiOut = n.addPinGroup (PinSide::output, "midiOut", "MIDI out", false, PinKind::midi, true, 0, 1);
            id["midiOut"] = n.addOutputPin (PinKind::midi, midiOut);
        }, "Busy");

        // Entries are indexed from zero here, while parameter keys and endpoint texts number them
        // from one: entry 0 goes with inputs[1].gain. A missing entry or pin makes at() throw
        // instead of yielding an empty id.
        const auto& entries = node->variableGroups.at ("inputs").entries;
        (*ids)["mix1"] = entries.at (0).inputPins.at ("audio");
        (*ids)["mix2"] = entries.at (1).inputPins.at ("audio");
        (*ids)["gain1"] = node->findParameter ("inputs[1].gain")->pinId;
        (*ids)["gain2"] = node->findParameter ("inputs[2].gain")->pinId;
        return node;
    }

    struct Case
    {
        // Selects the side to search. The same text can differ by side: "mod" finds m1 among the
        // inputs and nothing among the outputs.
        bool inputSide;
        const char* text;
        const char* expected;   // label of the expected pin, or null for none
    };
} // namespace

TEST (PinNameResolution, EndpointTextsResolveByTheOrderedRules)
{
    Graph graph;
    auto ids = std::make_shared<PinIds>();
    auto node = makeBusyNode (graph, ids);

    const Case cases[] = {
        // Named pins come before kind words; kind words count named pins of their kind too.
        { true, "in", "namedIn" },
        { true, "in1", "a1" },
        { true, "in3", "a3" },
        { true, "in4", "namedIn" },
        { true, "in5", "mix1" },        // ordinals run on through later audio groups
        { true, "in6", "mix2" },
        { true, "in7", nullptr },
        { true, "mod", "m1" },
        { true, "smod", "m1" },
        { true, "mod1", "m1" },
        { true, "mod2", "m2" },
        { true, "mod3", "namedQ" },
        { true, "q", "qParam" },        // a parameter key beats a pin name on the input side
        { true, "freq", "freq" },
        { true, "unpinned", nullptr },
        { true, "param", "gain1" },     // the mixer's gains group was declared first
        { true, "param2", "gain2" },
        { true, "param3", "freq" },
        { true, "param4", "qParam" },
        { true, "midiIn", "midiIn" },
        { true, "inputs.in2.audio", "mix2" },
        { true, "inputs.in2.gain", "gain2" },
        { true, "inputs.in3.gain", nullptr },
        { true, "in0", nullptr },
        { true, "in99999999999", nullptr },
        { true, "in2147483648", nullptr },
        { true, "in2x", nullptr },
        { true, "in-1", nullptr },
        { true, "out", nullptr },
        { true, "Freq", nullptr },
        { true, "", nullptr },

        { false, "out", "o1" },
        { false, "out1", "o1" },
        { false, "out2", "o2" },
        { false, "out3", "po3" },       // no third audio or modulation output: the third parameter output
        { false, "out4", nullptr },
        { false, "hz", "hz" },
        { false, "midiOut", "midiOut" },
        { false, "midiOut2", nullptr },
        { false, "mod", nullptr },
        { false, "smod", nullptr },
        { false, "in", nullptr },
        { false, "freq", nullptr },     // parameter keys name inputs only
        { false, "out0", nullptr },
        { false, "out99999999999", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto resolved = resolvePinByName (node, c.inputSide, c.text);
        SCOPED_TRACE (testing::Message() << (c.inputSide ? "input " : "output ") << '"' << c.text << '"');

        // Comparing the optional with a plain id fails when no pin was found, so an empty result
        // is not dereferenced. A label missing from the map makes at() throw, where operator[]
        // would add an empty id.
        if (c.expected == nullptr)
            EXPECT_FALSE (resolved.has_value());
        else
            EXPECT_EQ (resolved, ids->at (c.expected));
    }
}

TEST (PinNameResolution, SavedEndpointWithAnOverlongOrdinalIsNoSuchPin)
{
    Graph graph;
    auto ids = std::make_shared<PinIds>();
    auto node = makeBusyNode (graph, ids);

    // The last number is 2 to the power of 64 plus 1. Wrapped to 64 bits it would become 1, an
    // ordinal in range for the single MIDI output, so an empty result shows that the overflow is
    // not wrapped.
    for (const auto* endpoint : { "Gain.out99999999999", "Mixer.inputs.in99999999999.gain", "Gain.midiOut18446744073709551617" })
    {
        // The split has to succeed before its second half, the pin text, is used. The module half
        // is ignored: each pin text is tried on the same busy node, on both sides.
        const auto parts = splitCableEndpoint (endpoint);
        ASSERT_TRUE (parts.has_value()) << endpoint;
        EXPECT_FALSE (resolvePinByName (node, false, parts->second).has_value()) << endpoint;
        EXPECT_FALSE (resolvePinByName (node, true, parts->second).has_value()) << endpoint;
    }
}

TEST (PinNameResolution, DefaultNamedPinsCountOnlyTheirKind)
{
    Graph graph;
    auto ids = std::make_shared<PinIds>();
    auto node = makeBusyNode (graph, ids);

    // The requested kind limits the count: "out2" is the second modulation output here, whereas
    // the unrestricted lookup gives the second audio output.
    EXPECT_EQ (findDefaultNamedPin (node, false, PinKind::modulation, "out", "out2"), ids->at ("mo2"));
    // The bare prefix means the first pin of the kind, even one that has a name of its own.
    EXPECT_EQ (findDefaultNamedPin (node, false, PinKind::parameter, "out", "out"), ids->at ("hz"));
    EXPECT_EQ (findDefaultNamedPin (node, true, PinKind::parameter, "param", "param2"), ids->at ("gain2"));
    // Sharing the prefix is not enough: the "put" left over here and the space before the 2 below
    // are not ordinals.
    EXPECT_FALSE (findDefaultNamedPin (node, true, PinKind::audio, "in", "input").has_value());
    EXPECT_FALSE (findDefaultNamedPin (node, true, PinKind::audio, "in", "in 2").has_value());
    EXPECT_FALSE (findDefaultNamedPin (nullptr, true, PinKind::audio, "in", "in").has_value());
    EXPECT_FALSE (resolvePinByName (nullptr, true, "in").has_value());
}
