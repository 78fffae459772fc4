/*
 * Checks how a patch document is cleaned up, read and written, as JSON text wrapped around a graph
 * and as a ValueTree. The round-trip tests fill a document with richDocument, send it through one
 * writer and the matching reader, and compare both ends with expectSameDocument. Graph text goes
 * in as a plain string, and emptyGraph serves where the graph's contents do not matter. Further
 * tests take the metadata and view-size readers on their own, then the cases where loading or
 * saving is refused.
 */
#include <gtest/gtest.h>

#include "TestHome.h"

#include "ParsedJson.h"
#include "documents/FrontPanelModel.h"
#include "documents/PatchDocument.h"

using namespace Quorvane::Nimbrel::Serialization;

using nimbrel::test::parseJson;

namespace
{
    // The keys come back in the order the object stores them, so a comparison checks order as well
    // as presence. The var must hold an object: getDynamicObject() gives null for anything else,
    // and the loop dereferences it.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;

        for (const auto& property : object.getDynamicObject()->getProperties())
            keys.add (property.name.toString());

        return keys;
    }

    // Puts one entry in each list that expectSameDocument indexes. layoutViewSize keeps its
    // default, so a round trip also covers a size nobody set.
    PatchDocument richDocument()
    {
        PatchDocument document;
        document.metadata.patchId = "qa.test.rich";
        document.metadata.patchUuid = "0123456789abcdef0123456789abcdef";
        document.metadata.title = "Rich";
        document.metadata.author = "Someone";
        // The line break has to survive the round trip, yet may not appear raw in the JSON, which
        // is checked to be one line.
        document.metadata.description = "Two\nlines";
        document.metadata.category = "delay";
        document.metadata.tags = { "warm", "Wide" };
        document.operateViewSize = { 800, 600 };
        document.graphViewSize = { 1400, 900 };

        FrontPanelItem control;
        control.targetNodeName = "Delay 1";
        control.parameterKey = "mix";
        document.frontPanel.items.push_back (control);
        document.frontPanel.assets.push_back ({ "img1", "image", "image/png", "back.png", "", "iVBORw0KGgo=" });
        document.frontPanel.background.assetId = "img1";

        PatchVariant variant;
        variant.name = "Wet";
        VariantModuleState entry;
        entry.nodeName = "Delay 1";
        // 0.75 has an exact binary form, so it can be compared with EXPECT_EQ after a trip through
        // text or bytes.
        entry.values["mix"] = 0.75;
        variant.scope.modules.push_back (entry);
        document.variants.variants.push_back (variant);

        // Comes after the last front panel change, so the item, asset and background are all in
        // their sanitised form before the document is written and compared.
        sanitiseFrontPanelState (document.frontPanel);
        return document;
    }

    // Both documents need at least one item, asset and variant: two empty lists would pass the
    // size checks and then be indexed at 0. A failed ASSERT leaves this helper but not the test
    // that called it.
    void expectSameDocument (const PatchDocument& a, const PatchDocument& b)
    {
        EXPECT_EQ (a.metadata.patchId, b.metadata.patchId);
        EXPECT_EQ (a.metadata.patchUuid, b.metadata.patchUuid);
        EXPECT_EQ (a.metadata.title, b.metadata.title);
        EXPECT_EQ (a.metadata.author, b.metadata.author);
        EXPECT_EQ (a.metadata.description, b.metadata.description);
        EXPECT_EQ (a.metadata.category, b.metadata.category);
        EXPECT_EQ (a.metadata.tags, b.metadata.tags);
        EXPECT_EQ (a.operateViewSize, b.operateViewSize);
        EXPECT_EQ (a.layoutViewSize, b.layoutViewSize);
        EXPECT_EQ (a.graphViewSize, b.graphViewSize);
        ASSERT_EQ (a.frontPanel.items.size(), b.frontPanel.items.size());
        EXPECT_EQ (a.frontPanel.items[0].id, b.frontPanel.items[0].id);
        ASSERT_EQ (a.frontPanel.assets.size(), b.frontPanel.assets.size());
        EXPECT_EQ (a.frontPanel.assets[0].dataBase64, b.frontPanel.assets[0].dataBase64);
        EXPECT_EQ (a.frontPanel.background.assetId, b.frontPanel.background.assetId);
        ASSERT_EQ (a.variants.variants.size(), b.variants.variants.size());
        EXPECT_EQ (a.variants.variants[0].name, b.variants.variants[0].name);
        // Compared with the literal values from richDocument rather than with a, so this helper
        // fits documents built there.
        ASSERT_EQ (b.variants.variants[0].scope.modules.size(), 1u);
        EXPECT_EQ (static_cast<double> (b.variants.variants[0].scope.modules[0].values.at ("mix")), 0.75);
    }

    // Its five keys, in this order, are what the round-trip test expects ahead of the four that
    // the document adds.
    const char* const emptyGraph = R"({"type": "GraphState", "async": false, "version": 1, "nodes": [], "edges": []})";
} // namespace

// Tags are trimmed, blanks dropped and repeats removed regardless of case, with the first spelling
// kept: " x " trims to "x" and "X" differs by case alone, so five tags become "x" and "y".
TEST (PatchMetadata, NormalisesTextsCategoryAndTags)
{
    PatchMetadata metadata;
    metadata.title = "  Lead  ";
    metadata.category = " Reverb ";
    metadata.tags = { "x", " x ", "X", "", "y" };
    normalisePatchMetadata (metadata);
    EXPECT_EQ (metadata.title, "Lead");
    EXPECT_EQ (metadata.category, "reverb");
    EXPECT_EQ (metadata.tags, juce::StringArray ({ "x", "y" }));

    // A category that is blank after trimming becomes "misc". Others are put in lower case, with a
    // slash left in place.
    struct Case { const char* category; const char* expected; };
    for (const auto& [category, expected] : { Case { "", "misc" }, Case { "   ", "misc" }, Case { "Filter/EQ", "filter/eq" } })
    {
        PatchMetadata m;
        m.category = category;
        normalisePatchMetadata (m);
        EXPECT_EQ (m.category, expected) << category;
    }
}

// Every road into a document (a preset picked in the browser included) passes here, so the
// names' cap holds whichever road a title took.
TEST (PatchMetadata, NormalisingCutsTheTitleAndAuthorToTheNamesCap)
{
    PatchMetadata metadata;
    // The leading space must be trimmed before the cut. Cutting first would spend one of the 256
    // places on it and leave 255 letters.
    metadata.title = juce::String (" ") + juce::String::repeatedString ("t", 1024 * 1024);
    // The last character takes two bytes in UTF-8, so the name is 256 characters but 257 bytes
    // long. The cap counts bytes, and as the character does not fit whole it is dropped, leaving
    // 255.
    metadata.author = juce::String::repeatedString ("a", 255) + juce::String::fromUTF8 ("\xc3\xa9");
    normalisePatchMetadata (metadata);
    EXPECT_EQ (metadata.title, juce::String::repeatedString ("t", 256));
    EXPECT_EQ (metadata.author, juce::String::repeatedString ("a", 255)) << "never half a character";
}

// A text value is split into tags, then cleaned like a list: "a; B, b ,, " yields "a" and "B",
// because "b" repeats "B" and the blanks go.
TEST (PatchMetadata, TagsFromTextSplitAtSeparatorsOutsideQuotes)
{
    auto split = readPatchMetadataJson (parseJson (R"({"tags": "a; B, b ,, "})"));
    EXPECT_EQ (split.tags, juce::StringArray ({ "a", "B" }));

    // The comma inside the quotes does not split, and the quotes stay part of the tag. Semicolons
    // and line breaks separate just as commas do.
    auto quoted = readMetadataTags (juce::var ("\"x, y\"; z\r\nw"));
    EXPECT_EQ (quoted, juce::StringArray ({ "\"x, y\"", "z", "w" }));

    EXPECT_TRUE (readMetadataTags (juce::var()).isEmpty());
    EXPECT_EQ (readPatchMetadataJson (parseJson (R"({"tags": ["x", " x ", "X", ""]})")).tags, juce::StringArray ({ "x" }));
}

// With just a title set, the JSON still carries author and category but leaves out the empty ids,
// description and tags. The tree has all seven properties whatever they hold.
TEST (PatchMetadata, JsonWritesOnlyWhatItHoldsWhileTheTreeWritesEverything)
{
    PatchMetadata metadata;
    metadata.title = "T";
    const auto json = writePatchMetadataJson (metadata);
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "title", "author", "category" }));
    EXPECT_EQ (json["category"].toString(), "misc");

    const auto tree = writePatchMetadataTree (metadata);
    ASSERT_EQ (tree.getNumProperties(), 7);
    for (const auto* key : { "patchId", "patchUuid", "title", "author", "description", "category", "tags" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    // A value that is no object reads as default metadata instead of failing.
    EXPECT_EQ (readPatchMetadataJson (juce::var ("not an object")).category, "misc");
}

// Each side is capped at 8192, so 10000 by 900 becomes 8192 by 900. If one side is missing or
// negative, the pair falls back to 0 by 0. Fractions are cut off (640.9 gives 640), and a number
// written as text is accepted.
TEST (EditorViewSizes, ReadingAppliesTheCapAndTheBothSidesRule)
{
    struct Case { const char* json; EditorViewSize expected; };
    for (const auto& [json, expected] : { Case { R"({"graphWidth": 10000, "graphHeight": 900})", { 8192, 900 } },
                                          Case { R"({"graphWidth": 800})", { 0, 0 } },
                                          Case { R"({"graphWidth": -5, "graphHeight": 600})", { 0, 0 } },
                                          Case { R"({"graphWidth": 640.9, "graphHeight": "480"})", { 640, 480 } } })
    {
        EXPECT_EQ (readViewSizeJson (parseJson (json), "graph"), expected) << json;
    }

    // The tree reader follows the same cap. The prefix picks the properties, so "operate" finds
    // nothing here and gives the default size.
    juce::ValueTree tree ("editorViewSizes");
    tree.setProperty ("layoutWidth", 9000, nullptr);
    tree.setProperty ("layoutHeight", 9000, nullptr);
    EXPECT_EQ (readViewSizeTree (tree, "layout"), (EditorViewSize { 8192, 8192 }));
    EXPECT_EQ (readViewSizeTree (tree, "operate"), (EditorViewSize {}));
}

// The sizes object is written even when it has no keys. keysOf relies on that, since it needs an
// object to look into.
TEST (PatchDocument, DocumentWithoutSizesWritesAnEmptySizesObject)
{
    const auto text = writePatchDocumentText (PatchDocument {}, emptyGraph);
    ASSERT_TRUE (text.isUsable());
    EXPECT_TRUE (keysOf (juce::JSON::parse (text.text)["editorViewSizes"]).isEmpty());
}

// The graph's own keys stay in front and the document's four follow in a fixed order.
TEST (PatchDocument, JsonRoundTripKeepsMetadataFrontPanelSizesAndVariants)
{
    const auto original = richDocument();
    const auto text = writePatchDocumentText (original, emptyGraph);
    ASSERT_TRUE (text.isUsable());
    EXPECT_FALSE (text.text.containsChar ('\n')) << "one line";

    const auto parsed = juce::JSON::parse (text.text);
    EXPECT_EQ (keysOf (parsed), juce::StringArray ({ "type", "async", "version", "nodes", "edges", "metadata",
                                                     "frontPanel", "editorViewSizes", "variants" }));

    const auto contents = loadPatchDocumentText (text.text);
    EXPECT_TRUE (contents.isUsable());
    // Here the graph's keys sit at the top level beside the document's, so the loader hands back
    // the whole text as the graph text.
    EXPECT_EQ (contents.graphText, text.text);
    expectSameDocument (original, contents.document);
}

TEST (PatchDocument, TreeRoundTripKeepsMetadataFrontPanelSizesAndVariants)
{
    auto original = richDocument();
    // Adds a default scope, which expectSameDocument does not look at, so it is checked separately
    // at the end.
    VariantModuleState base;
    base.nodeId = uuids::uuid::from_string ("11111111-2222-4333-8444-555555555555").value();
    base.nodeName = "Delay 1";
    base.values["mix"] = 0.25;
    original.variants.defaultScope.modules.push_back (base);

    juce::ValueTree state ("parameters-1.0.0");
    // The empty last argument means no ready-made front panel, so the document's own is written.
    writePatchDocumentTree (original, state, {});
    ASSERT_EQ (state.getNumChildren(), 4);
    EXPECT_TRUE (state.getChild (0).hasType ("metadata"));
    EXPECT_TRUE (state.getChild (1).hasType ("frontPanel"));
    EXPECT_TRUE (state.getChild (2).hasType ("editorViewSizes"));
    EXPECT_TRUE (state.getChild (3).hasType ("variants"));

    // Through the binary form the host stores.
    juce::MemoryOutputStream out;
    state.writeToStream (out);
    const auto restored = readPatchDocumentTree (juce::ValueTree::readFromData (out.getData(), out.getDataSize()));
    expectSameDocument (original, restored);
    ASSERT_EQ (restored.variants.defaultScope.modules.size(), 1u);
    EXPECT_EQ (restored.variants.defaultScope.modules[0].nodeId, base.nodeId);
    // The original never filled committedBase, yet it holds one module after reading, as the
    // default scope does.
    EXPECT_EQ (restored.variants.committedBase.modules.size(), 1u);
}

// The marker property shows which panel was written, as it was set on the tree passed in and not
// on the document.
TEST (PatchDocument, ReadyMadeFrontPanelTreeIsWrittenInPlaceOfTheDocumentsOwn)
{
    juce::ValueTree state ("state");
    writePatchDocumentTree (PatchDocument {}, state, juce::ValueTree ("frontPanel").setProperty ("marker", 1, nullptr));
    EXPECT_TRUE (state.getChildWithName ("frontPanel").hasProperty ("marker"));
}

// A "metadata" object wins over a title at the top level. Without either, the front panel's
// metadata is used, and with no source at all the title stays empty.
TEST (PatchDocument, MetadataComesFromTheFirstSourceThatApplies)
{
    struct Case { const char* json; const char* title; };
    for (const auto& [json, title] : { Case { R"({"metadata": {"title": "inner"}, "title": "top"})", "inner" },
                                       Case { R"({"title": "top"})", "top" },
                                       Case { R"({"frontPanel": {"metadata": {"title": "panel"}}})", "panel" },
                                       Case { R"({"nodes": []})", "" } })
    {
        EXPECT_EQ (readPatchDocument (parseJson (json), {}).metadata.title, title) << json;
    }
}

// The extension is dropped and underscores become spaces. A title in the text wins over the file
// name, and a file that does not exist lends no name.
TEST (PatchDocument, MissingTitleComesFromTheFileName)
{
    const auto folder = nimbrel::test::home().getChildFile ("patch-title");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("my_cool_patch.d00iri");
    ASSERT_TRUE (file.replaceWithText (emptyGraph));

    EXPECT_EQ (loadPatchDocumentText (emptyGraph, file).document.metadata.title, "my cool patch");
    EXPECT_EQ (loadPatchDocumentText (R"({"metadata": {"title": "Kept"}})", file).document.metadata.title, "Kept");
    EXPECT_EQ (loadPatchDocumentText (emptyGraph, folder.getChildFile ("absent_file.d00iri")).document.metadata.title, "");
}

// Text that does not parse is still usable: it is passed on whole as the graph text, beside
// default settings, default metadata and a front panel with the single page "main".
TEST (PatchDocument, TextThatIsNotJsonGivesDefaultsAndTheWholeText)
{
    const auto contents = loadPatchDocumentText ("not { json");
    EXPECT_TRUE (contents.isUsable());
    EXPECT_EQ (contents.graphText, "not { json");
    EXPECT_EQ (contents.graphSettings.automationResolutionDivider, 4);
    EXPECT_EQ (contents.graphSettings.modulationResolutionDivider, 4);
    EXPECT_FALSE (contents.graphSettings.forceAudioRateModulationFromAudioInputs);
    EXPECT_EQ (contents.document.metadata.category, "misc");
    ASSERT_EQ (contents.document.frontPanel.pages.size(), 1u);
    EXPECT_EQ (contents.document.frontPanel.pages[0].id, "main");
}

TEST (PatchDocument, WrappedGraphGivesItsTextAndSettings)
{
    const auto contents = loadPatchDocumentText (
        R"({"graph": {"type": "GraphState", "nodes": [], "edges": []}, "patchSettings": {"modulationResolutionDivider": 2, "automationResolutionDivider": 3}, "metadata": {"title": "W"}})");
    ASSERT_TRUE (contents.isUsable());
    EXPECT_EQ (contents.graphText, R"({"type": "GraphState", "nodes": [], "edges": []})");
    // The 3 in the text comes back as 4, which is also the default, while the 2 below is kept.
    EXPECT_EQ (contents.graphSettings.automationResolutionDivider, 4);
    EXPECT_EQ (contents.graphSettings.modulationResolutionDivider, 2);
    EXPECT_EQ (contents.document.metadata.title, "W");
}

// It is the presence of the "graph" key that counts, so even null is refused rather than treated
// as a document without a wrapper. The problem text names the key.
TEST (PatchDocument, WrappedGraphThatIsNotAnObjectIsRefused)
{
    for (const auto* json : { R"({"graph": null, "metadata": {"title": "N"}})", R"({"graph": [1, 2]})", R"({"graph": "x"})" })
    {
        const auto contents = loadPatchDocumentText (json);
        EXPECT_FALSE (contents.isUsable()) << json;
        EXPECT_TRUE (contents.graphText.isEmpty()) << json;
        EXPECT_TRUE (contents.problem.contains ("\"graph\"")) << contents.problem;
    }
}

// The document itself is good, so the graph text alone causes the refusal. The result's text is
// empty, leaving nothing half-written to save.
TEST (PatchDocument, SavingAGraphThatIsNotAnObjectIsRefused)
{
    for (const auto* graphText : { "null", "[]", "", "not json" })
    {
        const auto result = writePatchDocumentText (richDocument(), graphText);
        EXPECT_FALSE (result.isUsable()) << graphText;
        EXPECT_TRUE (result.text.isEmpty());
    }
}

TEST (PatchDocument, SavingKeepsAnExistingEnvelopeKeyInItsPlace)
{
    // "metadata" stands between two graph keys and must stay second with its old title replaced.
    // The three keys that are absent are appended.
    const auto result = writePatchDocumentText (richDocument(), R"({"type": "GraphState", "metadata": {"title": "old"}, "nodes": []})");
    const auto parsed = juce::JSON::parse (result.text);
    EXPECT_EQ (keysOf (parsed), juce::StringArray ({ "type", "metadata", "nodes", "frontPanel", "editorViewSizes", "variants" }));
    EXPECT_EQ (parsed["metadata"]["title"].toString(), "Rich");
}
