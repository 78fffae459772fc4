/*
 * Loads saved graph texts that are valid, broken or randomly edited, and checks that a load either
 * replaces the destination graph or leaves it alone. Texts with no fixed outcome go through
 * loadAndCheck, which compares the written text before and after a refused load, and loads the
 * written text a second time after an accepted one. Tests that need exact values, or that build a
 * value tree instead of a text, call the readers directly.
 */
#include <gtest/gtest.h>

#include "GraphDocumentFixtures.h"

#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/GraphStateTreeReader.h"
#include "documents/GraphStateTreeWriter.h"

#include <random>

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;
using Quorvane::Loomwork::Graph;

namespace
{
    // A destination holding one module; after a load that published nothing, it must be as it was.
    struct Destination
    {
        Graph graph;
        NodeDescriptorMap descriptors;
        GraphRateSettings settings { 1, 8, true };

        // The starting module makes the destination's text differ from an empty graph's, so a
        // reader that cleared the graph and then failed would show up in the comparison.
        Destination() { addModule (graph, "GainProcessor", "Before"); }

        std::string text() { return graphStateToText (writeGraphState (&graph, descriptors, settings)).toStdString(); }

        GraphLoadReport load (const juce::String& text)
        {
            return restoreGraphFromJson (text, &graph, descriptors, settings, GraphLoadSource::sourcePatch, "corpus", "Patch");
        }
    };

    // Loads a text and checks what every load must give: a report, and either a publication whose
    // graph writes a document that reads back, or an untouched destination.
    GraphLoadReport loadAndCheck (const juce::String& text)
    {
        Destination destination;
        const auto before = destination.text();
        const auto report = destination.load (text);

        if (! report.published)
        {
            EXPECT_EQ (destination.text(), before);
            EXPECT_EQ (destination.settings, (GraphRateSettings { 1, 8, true }));
            EXPECT_FALSE (report.issues.empty());
            return report;
        }

        EXPECT_LE (report.modulesRestored, report.modulesDeclared);
        EXPECT_LE (report.connectionsRestored, report.connectionsDeclared);

        // The first load may clean names or drop entries, so the input text is no reference. What
        // was written must be stable instead: loaded into a second destination, it gives the same
        // text.
        Destination again;
        const auto second = again.load (destination.text());
        EXPECT_TRUE (second.published);
        EXPECT_EQ (again.text(), destination.text());
        return report;
    }

    juce::File corpusFolder()
    {
        return juce::File (__FILE__).getParentDirectory().getParentDirectory().getChildFile ("fuzz").getChildFile ("corpus");
    }
} // namespace

TEST (GraphDocumentCorpus, EveryBrokenDocumentGivesAReportAndNeverAHalfChangedGraph)
{
    const auto files = corpusFolder().findChildFiles (juce::File::findFiles, false, "*.json");
    // A missing folder gives an empty list, and the loop below would then pass without testing a
    // file.
    ASSERT_GE (files.size(), 10);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        loadAndCheck (file.loadFileAsString());
    }
}

TEST (GraphDocumentCorpus, ExpectedOutcomesOfTheSeeds)
{
    const auto load = [] (const char* name) { return loadAndCheck (corpusFolder().getChildFile (name).loadFileAsString()); };

    EXPECT_TRUE (load ("valid-rich.json").complete);
    EXPECT_TRUE (load ("dotted-names.json").complete);
    EXPECT_FALSE (load ("truncated.json").published);
    EXPECT_FALSE (load ("duplicate-names.json").published);

    const auto cycles = load ("submodule-cycles.json");
    EXPECT_TRUE (cycles.complete) << (cycles.issues.empty() ? "" : cycles.issues.front().message);
    EXPECT_EQ (cycles.connectionsRestored, 5);

    const auto huge = load ("huge-numbers.json");
    EXPECT_TRUE (huge.published);
}

TEST (GraphDocumentCorpus, RandomMutationsOfAValidDocumentAreHandled)
{
    RichGraph source;
    const auto valid = graphStateToText (writeGraphState (&source.graph, source.descriptors, source.settings)).toStdString();
    // Brackets, punctuation, digits and the letters of null and true keep an edited text close to
    // JSON, which lets some edits get past the parser. The doubled backslash puts in a single one.
    const std::string alphabet = "{}[]\",:.0123456789-eE \\nulltrue";

    // The seed is fixed and mt19937 gives the same numbers on every platform, so a failing round
    // can be repeated by its traced number.
    std::mt19937 random (20240607u);
    for (int round = 0; round < 150; ++round)
    {
        auto text = valid;
        const auto edits = 1 + random() % 6;

        // A cut at position 0 empties the text, and the next random() % text.size() would then
        // divide by zero, so the loop stops there.
        for (std::uint32_t e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto at = random() % text.size();
            switch (random() % 4)
            {
                case 0: text.resize (at); break;
                case 1: text[at] = alphabet[random() % alphabet.size()]; break;
                case 2: text.insert (at, 1, alphabet[random() % alphabet.size()]); break;
                // Takes out 1 to 16 characters; near the end, erase stops at the last one.
                default: text.erase (at, 1 + random() % 16); break;
            }
        }

        SCOPED_TRACE (round);
        loadAndCheck (juce::String::fromUTF8 (text.c_str(), static_cast<int> (text.size())));
    }
}

TEST (GraphDocumentCorpus, NonUtf8BytesAreRefusedWithoutReadingPastTheText)
{
    const char bytes[] = { 'N', '\x14', '\xed', '\xee', 0 };
    // The length 4 leaves out the closing zero, so the text ends on a byte that UTF-8 expects to
    // be followed by more.
    const auto report = loadAndCheck (juce::String::fromUTF8 (bytes, 4));
    ASSERT_EQ (report.issues.size(), 1u);
    EXPECT_EQ (report.issues[0].message, "The file does not contain a supported Nimbrel patch graph.");
}

TEST (GraphDocumentCorpus, NumbersTooLongForTheParserReadAsLargeValues)
{
    Destination destination;
    // The first gain is far past what a 64-bit integer holds and ends at the parameter's upper
    // bound. The second is too small for a double and reads as zero, and the oversized divider
    // comes out as 4.
    const auto report = destination.load (R"({"nodes": [{"type": "GainProcessor", "name": "G", "params": {"gain": 99999999999999999999999999}},
        {"type": "GainProcessor", "name": "H", "params": {"gain": -5e-99999}}], "edges": [], "settings": {"modulationResolutionDivider": 1.6e99999}})");

    EXPECT_TRUE (report.complete);
    const auto& g = *std::dynamic_pointer_cast<Quorvane::Loomwork::NodeProcessor> (destination.graph.nodes.at (destination.graph.nodeOrder[0]));
    const auto& h = *std::dynamic_pointer_cast<Quorvane::Loomwork::NodeProcessor> (destination.graph.nodes.at (destination.graph.nodeOrder[1]));
    EXPECT_EQ (g.findParameter ("gain")->value, g.findParameter ("gain")->upperBound());
    EXPECT_EQ (h.findParameter ("gain")->value, 0.0f);
    EXPECT_EQ (destination.settings.modulationResolutionDivider, 4);
}

TEST (GraphDocumentCorpus, HostileTreesAreHandled)
{
    // Submodules nested deeper than the reader restores, and a module identity used at two depths.
    juce::ValueTree root { "graph" };
    // A ValueTree is a handle to shared data, so what is appended through level grows the tree
    // under root.
    auto level = root;
    for (int depth = 0; depth < maximumSubmoduleNesting + 5; ++depth)
    {
        juce::ValueTree nodes { "nodes" };
        juce::ValueTree module { "SubmoduleProcessor" };
        // depth + 10 gives two digits, which fill the last group of the id up to twelve: depth 0
        // ends in 111111111110.
        module.setProperty ("id", juce::String ("{11111111-1111-4111-8111-1111111111") + juce::String (depth + 10) + "}", nullptr);
        module.setProperty ("name", "S", nullptr);
        juce::ValueTree nested { "GraphState" };
        module.appendChild (nested, nullptr);
        nodes.appendChild (module, nullptr);
        level.appendChild (nodes, nullptr);
        level.appendChild (juce::ValueTree { "edges" }, nullptr);
        level = nested;
    }

    Graph graph;
    NodeDescriptorMap descriptors;
    GraphRateSettings settings;
    const auto report = restoreGraphFromValueTree (root, &graph, descriptors, settings, GraphLoadSource::sourceHostState, "x", "Patch");

    EXPECT_TRUE (report.published);
    ASSERT_FALSE (report.issues.empty());
    EXPECT_EQ (report.issues.back().message, "The submodules are nested too deeply to restore.");
    // One module at the top plus one for each permitted nesting level; the modules deeper down are
    // lost, while the load as a whole is still published.
    EXPECT_EQ (report.modulesRestored, maximumSubmoduleNesting + 1);
}
