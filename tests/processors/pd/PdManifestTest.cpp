/*
 * Pins down how a manifest's JSON text turns into a PdManifest record and back. parsePdManifest
 * returns an error text together with a manifest: readable input leaves the error empty and has
 * its values rounded, clamped, swapped or defaulted, while refused input sets the error and comes
 * with a record that has no audio inputs or parameters. The writer is checked by parsing its
 * output again and comparing whole records. Hosted state keeps the patch and manifest texts in one
 * child of a juce::ValueTree, and loading falls back to the built-in texts when that child is
 * absent.
 */
#include "processors/pd/PdManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quorvane::Nimbrel::Processors;

namespace
{
    // For texts that must be readable. The check is an EXPECT because gtest's ASSERT macros need a
    // void function; a failed reading is reported with its text and the caller still gets a
    // manifest to compare.
    PdManifest pdManifestTestRead (const std::string& text)
    {
        const auto reading = parsePdManifest (text);
        EXPECT_EQ (reading.error, "") << text;
        return reading.manifest;
    }
} // namespace

// Block sizes round up to a multiple of 64, with 64 as the least: 65 and 100 give 128, -5 gives
// 64. A latency left out follows the rounded block size, so a block size of 100 brings a latency
// of 128. A named latency is not rounded, but cannot go below zero: 10 stays 10 and -1 becomes 0.
// Numbers in quotes count as numbers.
TEST (PdManifest, BlockSizeAndLatencyReadAsWholeTicks)
{
    struct Case { std::string text; int blockSize; int latency; };
    const std::vector<Case> cases {
        { R"({"blockSize": 100})", 128, 128 },
        { R"({"blockSize": 0})", 64, 64 },
        { R"({"blockSize": -5})", 64, 64 },
        { R"({})", 64, 64 },
        { R"({"blockSize": 256})", 256, 256 },
        { R"({"blockSize": 65})", 128, 128 },
        { R"({"blockSize": 128, "latencySamples": 10})", 128, 10 },
        { R"({"latencySamples": -1})", 64, 0 },
        { R"({"blockSize": "192"})", 192, 192 },
    };
    for (const auto& c : cases)
    {
        const auto manifest = pdManifestTestRead (c.text);
        EXPECT_EQ (manifest.blockSize, c.blockSize) << c.text;
        EXPECT_EQ (manifest.latencySamples, c.latency) << c.text;
    }
}

TEST (PdManifest, PortsReadFromCountsArraysAndObjects)
{
    // Zero or an empty list still yields one audio port with a stock description, while a list of
    // mod ports may be empty. A count gives that many ports without descriptions.
    auto manifest = pdManifestTestRead (R"({"audioInputs": 0, "audioOutputs": [], "modInputs": 2})");
    EXPECT_EQ (manifest.audioInputs, std::vector<std::string> { "Mono audio input. Pd channel: [adc~ 1]." });
    EXPECT_EQ (manifest.audioOutputs, std::vector<std::string> { "Mono audio output. Pd channel: [dac~ 1]." });
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ (manifest.modInputs, (std::vector<std::string> { "", "" }));
    EXPECT_TRUE (manifest.modOutputs.empty());

    manifest = pdManifestTestRead (R"({"audioInputs": 3, "audioOutputs": [
        {"key": "k", "displayName": "Shown"}, {"key": "k", "displayName": "Shown", "description": "Told"},
        {"key": "onlyKey"}, "text", 5]})");
    EXPECT_EQ (manifest.audioInputs, (std::vector<std::string> { "", "", "" }));
    // Each entry's text is its description, else its displayName, else its key; a bare string
    // stands for itself. The 5 becomes an empty text instead of being dropped, so five entries
    // remain five ports.
    EXPECT_EQ (manifest.audioOutputs, (std::vector<std::string> { "Shown", "Told", "onlyKey", "text", "" }));
}

// Swapped bounds are put in order and the default is then held inside them: 5 and 1 become 1 to 5,
// and 10 becomes 5. Without a default, the min as written is used, which is why "b" starts at 5
// and not at 1. An entry without a usable name is called after its place, here param3, and an
// entry that is not an object is left out, so five entries give four parameters.
TEST (PdManifest, ParametersTakeDefaultsAndOrderTheirRange)
{
    const auto manifest = pdManifestTestRead (R"({"parameters": [
        {"name": "a", "min": 5, "max": 1, "default": 10},
        {"key": "b", "min": 5, "max": 1},
        {"displayName": ""},
        "skipped",
        {"name": "d", "hasPin": false, "unit": "dB", "receive": "r-d"}]})");

    ASSERT_EQ (manifest.parameters.size(), 4u);
    EXPECT_EQ (manifest.parameters[0], (PdParameterSpec { "a", "a", "a", "", 1.0f, 5.0f, 5.0f, true }));
    EXPECT_EQ (manifest.parameters[1], (PdParameterSpec { "b", "b", "b", "", 1.0f, 5.0f, 5.0f, true }));
    EXPECT_EQ (manifest.parameters[2], (PdParameterSpec { "param3", "param3", "param3", "", 0.0f, 1.0f, 0.0f, true }));
    EXPECT_EQ (manifest.parameters[3], (PdParameterSpec { "d", "d", "r-d", "dB", 0.0f, 1.0f, 0.0f, false }));
}

// A manifest's numbers are clamped to what a parameter's range can hold before they are
// converted: "max": 1e20 once overflowed the parameter's whole-number bound (undefined behaviour).
TEST (PdManifest, ParameterNumbersBeyondTheRangeAreClampedBeforeConversion)
{
    constexpr float limit = maximumPdParameterMagnitude;
    struct Case { std::string parameter; float min, max, defaultValue; };
    const std::vector<Case> cases {
        { R"({"max": 1e20})", 0.0f, limit, 0.0f },
        { R"({"min": -1e20, "max": 1e20, "default": 1e19})", -limit, limit, limit },
        { R"({"min": 1e300, "max": -1e300})", -limit, limit, limit },
        { R"({"min": -3e9, "max": -2e9})", -limit, -limit, -limit },
        { R"({"min": 1e-40, "max": 2147483647})", 1e-40f, limit, 1e-40f },
        { R"({"min": -1e999, "max": 1e999, "default": 5})", 0.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto manifest = pdManifestTestRead (R"({"parameters": [)" + c.parameter + "]}");
        ASSERT_EQ (manifest.parameters.size(), 1u) << c.parameter;
        EXPECT_EQ (manifest.parameters[0].min, c.min) << c.parameter;
        EXPECT_EQ (manifest.parameters[0].max, c.max) << c.parameter;
        EXPECT_EQ (manifest.parameters[0].defaultValue, c.defaultValue) << c.parameter;
    }

    // Port counts beyond any range give the most a list may hold.
    EXPECT_EQ (pdManifestTestRead (R"({"modInputs": 1e300})").modInputs.size(), maximumPdPorts);
}

TEST (PdManifest, TextsThatAreNotObjectsAreRejected)
{
    for (const std::string text : { "[1, 2]", "42", "not json at all", "{\"name\": ", "\"text\"" })
    {
        const auto reading = parsePdManifest (text);
        EXPECT_EQ (reading.error, "Manifest is not valid JSON object.") << text;
        // A rejected text leaves the plain field defaults, without even the stock audio port that
        // a count of zero would give.
        EXPECT_EQ (reading.manifest.name, "PdPatch");
        EXPECT_EQ (reading.manifest.patch, "patch.pd");
        EXPECT_TRUE (reading.manifest.audioInputs.empty());
        EXPECT_TRUE (reading.manifest.parameters.empty());
    }
}

// Three cases stay distinct: blank text gives the whole built-in manifest, an object without a
// name gets "PdPatch", and a name given as empty stays empty.
TEST (PdManifest, BlankTextIsTheBuiltInManifest)
{
    for (const std::string text : { "", "  \n\t " })
        EXPECT_EQ (pdManifestTestRead (text), defaultPdManifest());

    const auto manifest = pdManifestTestRead (R"({"name": "", "patch": ""})");
    EXPECT_EQ (manifest.name, "");
    EXPECT_EQ (manifest.patch, "");
    EXPECT_EQ (pdManifestTestRead ("{}").name, "PdPatch");
}

TEST (PdManifest, WrittenTextReadsBackAsTheSameRecord)
{
    const auto builtIn = writePdManifest (defaultPdManifest());
    // The written form is one line with a fixed key order and spacing, and leaves out empty mod
    // lists. The rfind from position 0 tests for a prefix.
    EXPECT_EQ (builtIn.find ('\n'), std::string::npos);
    EXPECT_EQ (builtIn.find ("modInputs"), std::string::npos);
    EXPECT_EQ (builtIn.find ("modOutputs"), std::string::npos);
    EXPECT_EQ (builtIn.rfind (R"({"name": "Pd Gain", "patch": "patch.pd", "blockSize": 64, "latencySamples": 64, )", 0), 0u) << builtIn;
    EXPECT_EQ (pdManifestTestRead (builtIn), defaultPdManifest());

    // 0.1, 0.2 and 0.3 have no exact binary form, so equality after the round trip needs enough
    // digits in the written text. The unknown key is dropped without an error.
    const auto custom = pdManifestTestRead (R"({"name": "X", "blockSize": 128, "latencySamples": 7, "modInputs": 2,
        "modOutputs": ["m"], "audioOutputs": 2, "ignored": true,
        "parameters": [{"name": "f", "min": 0.1, "max": 0.3, "default": 0.2, "hasPin": false, "unit": "Hz"}]})");
    EXPECT_EQ (pdManifestTestRead (writePdManifest (custom)), custom);
    EXPECT_EQ (builtIn.find ("slackBlocks"), std::string::npos) << "written only when asked for";

    // The slack: 1 ... 16 blocks, kept through a write.
    for (const auto& [text, slack] : std::vector<std::pair<std::string, int>> {
             { R"({"slackBlocks": 3})", 3 }, { R"({"slackBlocks": 0})", 1 }, { R"({"slackBlocks": -4})", 1 },
             { R"({"slackBlocks": 1e20})", 16 }, { R"({"slackBlocks": "2"})", 2 } })
    {
        const auto read = pdManifestTestRead (text);
        EXPECT_EQ (read.slackBlocks, slack) << text;
        // A clamped value still counts as chosen: 0 reads as 1, yet differs from a manifest that
        // does not name the slack.
        EXPECT_TRUE (read.slackBlocksChosen) << text;
        EXPECT_EQ (pdManifestTestRead (writePdManifest (read)), read) << text;
    }

    // Named as 1, the slack is the user's and stays fixed, so a write keeps it named; left out,
    // it stays open through a write.
    const auto fixedAtOne = pdManifestTestRead (R"({"slackBlocks": 1})");
    EXPECT_TRUE (fixedAtOne.slackBlocksChosen);
    EXPECT_NE (writePdManifest (fixedAtOne).find (R"("slackBlocks": 1)"), std::string::npos);
    EXPECT_TRUE (pdManifestTestRead (writePdManifest (fixedAtOne)).slackBlocksChosen);
    EXPECT_FALSE (pdManifestTestRead ("{}").slackBlocksChosen);
    EXPECT_FALSE (pdManifestTestRead (writePdManifest (defaultPdManifest())).slackBlocksChosen);
}

// Saving twice into the same tree must replace the first texts; a second child would leave it open
// which one a load picks up.
TEST (PdManifest, HostedStateIsOneChildThatSavingOverwrites)
{
    juce::ValueTree state ("custom");
    savePdHostedState (state, PdHostedTexts { "first", "{}", false });
    savePdHostedState (state, PdHostedTexts { "second", R"({"name": "n"})", true });

    EXPECT_EQ (state.getNumChildren(), 1);
    const auto loaded = loadPdHostedState (state);
    EXPECT_EQ (loaded.patchText, "second");
    EXPECT_EQ (loaded.manifestText, R"({"name": "n"})");
    EXPECT_TRUE (loaded.preserveParameterPins);

    const auto missing = loadPdHostedState (juce::ValueTree ("custom"));
    EXPECT_EQ (missing.patchText, defaultPdPatchText());
    EXPECT_EQ (missing.manifestText, writePdManifest (defaultPdManifest()));
}

TEST (PdManifest, HostileManifestsAreRefusedWithAMessage)
{
    // 100000 levels can exhaust the stack of a reader that recurses once per level, so depth has
    // to be refused with an error instead of followed.
    const auto deepArrays = R"({"audioInputs": )" + std::string (100000, '[') + std::string (100000, ']') + "}";
    std::string deepObjects = R"({"name": )";
    for (int i = 0; i < 100000; ++i)
        deepObjects += R"({"a": )";
    // One brace more than the loop opened, for the outer object.
    deepObjects += "1" + std::string (100001, '}');

    auto ports = [] (int count)
    {
        std::string list = "[";
        for (int i = 0; i < count; ++i)
            list += std::string (i > 0 ? ", " : "") + R"({"description": "p"})";
        return list + "]";
    };
    auto parameters = [] (int count)
    {
        std::string list = "[";
        for (int i = 0; i < count; ++i)
            list += std::string (i > 0 ? ", " : "") + R"({"name": "p)" + std::to_string (i) + R"("})";
        return list + "]";
    };

    struct Case { std::string text; std::string error; };
    const std::vector<Case> cases {
        { deepArrays, "Manifest is nested too deeply." },
        { deepObjects, "Manifest is nested too deeply." },
        { R"({"name": ")" + std::string (1100 * 1024, 'x') + R"("})", "Manifest is too large (at most 1024 KB)." },
        { R"({"audioInputs": )" + ports (65) + "}", R"(Manifest declares more than 64 ports in "audioInputs".)" },
        { R"({"modOutputs": )" + ports (500) + "}", R"(Manifest declares more than 64 ports in "modOutputs".)" },
        { R"({"parameters": )" + parameters (257) + "}", "Manifest declares more than 256 parameters." },
        { "{\"name\": \"\xff\xfe\"}", "Manifest is not UTF-8 text." },
    };
    for (const auto& c : cases)
    {
        const auto reading = parsePdManifest (c.text);
        EXPECT_EQ (reading.error, c.error) << c.text.substr (0, 60);
        EXPECT_TRUE (reading.manifest.parameters.empty());
        EXPECT_TRUE (reading.manifest.audioInputs.empty());
    }

    // At the bounds, and numbers beyond them, are read.
    EXPECT_EQ (pdManifestTestRead (R"({"audioInputs": )" + ports (64) + "}").audioInputs.size(), 64u);
    EXPECT_EQ (pdManifestTestRead (R"({"parameters": )" + parameters (256) + "}").parameters.size(), 256u);
    // A bare count is clamped to 64 ports, whereas a list that spells out 65 is refused.
    EXPECT_EQ (pdManifestTestRead (R"({"audioOutputs": 1e9})").audioOutputs.size(), 64u);
}
