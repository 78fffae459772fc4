/*
 * Checks the presets, fonts and icons built into the binary, from the naming of a resource to the
 * reading of a preset's content. File names are turned into resource names, exact names are looked
 * up as bytes, and looser spellings are first resolved to an exact name. On top of that, preset
 * text is fetched by patch id or through a preset record, which can also point to a file on disk.
 * The last test takes the init preset's text through the document loader and then parses the graph
 * it contains. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "TestHome.h"

#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"


using namespace Quorvane::Nimbrel::Presets;
using namespace Quorvane::Nimbrel::Serialization;

namespace
{
    std::string text (const std::optional<juce::String>& value)
    {
        return value.has_value() ? value->toStdString() : std::string ("<none>");
    }

    // The module of the graph-state document with this name, or void.
    juce::var moduleNamed (const juce::var& graph, const char* name)
    {
        // Needs "nodes" to be an array, since getArray gives null for anything else. The caller
        // asserts the node count first, which stops the test in that case.
        for (const auto& node : *graph["nodes"].getArray())
            if (node["name"].toString() == name)
                return node;

        // Reading a property of a void var gives another void var, so a missing module shows up as
        // failed comparisons and not as a crash.
        return {};
    }
} // namespace

TEST (EmbeddedResources, NamesAreMangledFileNamesInSetOrder)
{
    struct Case { const char* fileName; const char* name; };
    // The hyphen is dropped, the dot becomes an underscore and an existing underscore stays:
    // "frame-dragger.d00iri" gives "framedragger_d00iri".
    for (const auto& [fileName, name] : { Case { "frame-dragger.d00iri", "framedragger_d00iri" },
                                          Case { "pitchdelay_spread.d00iri", "pitchdelay_spread_d00iri" },
                                          Case { "Roboto-Regular.ttf", "RobotoRegular_ttf" },
                                          Case { "mono-crusher.subd00iri", "monocrusher_subd00iri" } })
    {
        EXPECT_EQ (embeddedResourceName (fileName), name);
    }

    // The presets start at index 2 and end at index 62, which makes 61, as many as the factory
    // list has rows. Adding a preset changes both counts and possibly the fixed indices below.
    ASSERT_EQ (presetResourceNames().size(), 63u);
    ASSERT_EQ (presetResourceFileNames().size(), 63u);
    EXPECT_STREQ (presetResourceNames()[0], "module_catalog_json");
    EXPECT_STREQ (presetResourceNames()[2], "init_d00iri");
    EXPECT_STREQ (presetResourceFileNames()[62], "zoq-triplets-2.d00iri");
    ASSERT_EQ (interfaceResourceNames().size(), 18u);
    EXPECT_STREQ (interfaceResourceNames()[1], "RobotoItalic_ttf");
    EXPECT_STREQ (interfaceResourceFileNames()[17], "toolbar_bypass.svg");
    EXPECT_STREQ (embeddedResourceFileName ("framedragger_d00iri"), "frame-dragger.d00iri");
    // The way back to a file name starts from the mangled name; a file name passed in is not
    // recognised.
    EXPECT_EQ (embeddedResourceFileName ("frame-dragger.d00iri"), nullptr);
}

TEST (EmbeddedResources, EveryFileInThePresetFolderIsListedAndBuiltIn)
{
    // Three steps up from this source file lead to the project's root. The test reads the real
    // folder, so the source tree has to be where it was when the test was compiled.
    const auto folder = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
                            .getChildFile ("resources/presets");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    // Without this check an empty or missing folder would pass, because the loop would have
    // nothing to compare.
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    for (const auto& file : files)
    {
        const auto fileName = file.getFileName().toStdString();
        const auto name = embeddedResourceName (fileName);
        ASSERT_NE (embeddedResourceFileName (name.c_str()), nullptr) << fileName << " is not in the resource list";
        const auto bytes = findEmbeddedResource (name.c_str());
        ASSERT_NE (bytes.data, nullptr) << fileName;
        // The size catches a file that was edited in the folder but not built in again, as long as
        // its length changed.
        EXPECT_EQ (bytes.sizeBytes, file.getSize()) << fileName;
    }
}

TEST (EmbeddedResources, LookupNeedsTheExactName)
{
    const auto init = findEmbeddedResource ("init_d00iri");
    ASSERT_NE (init.data, nullptr);
    EXPECT_GT (init.sizeBytes, 0);
    // A zero byte follows the data and is not counted in sizeBytes, so text resources can also be
    // read as C strings.
    EXPECT_EQ (init.data[init.sizeBytes], '\0');

    // Same hash, different name: ("i", "n") -> ("j", "O") keeps 31 * a + b.
    ASSERT_EQ (embeddedResourceHash ("jOit_d00iri"), embeddedResourceHash ("init_d00iri"));
    // With the character codes, 31 * 105 + 110 and 31 * 106 + 79 are both 3365. A lookup that
    // trusted the hash alone would return the init preset here, so the name itself has to be
    // compared too.
    EXPECT_EQ (findEmbeddedResource ("jOit_d00iri").data, nullptr);
    EXPECT_FALSE (resolveEmbeddedResourceName ("jOit_d00iri").has_value());

    // The cast gives the list a single element type; a bare nullptr next to string literals would
    // not compile. The last entry is a real file name, which the exact lookup must refuse because
    // it is not mangled.
    for (const char* name : { static_cast<const char*> (nullptr), "", "init.d00iri" })
    {
        EXPECT_EQ (findEmbeddedResource (name).data, nullptr);
        EXPECT_EQ (findEmbeddedResource (name).sizeBytes, 0);
    }
}

TEST (EmbeddedResources, FontsAreBuiltIntoTheInterfaceSet)
{
    for (const char* name : { "RobotoRegular_ttf", "RobotoItalic_ttf" })
    {
        const auto font = findInterfaceResource (name);
        ASSERT_NE (font.data, nullptr) << name;
        EXPECT_GT (font.sizeBytes, 100000);
        // Both strings are built with an explicit length because the signature starts with a zero
        // byte, where a plain C string would end.
        EXPECT_EQ (std::string (font.data, 4), std::string ("\0\1\0\0", 4)) << "TrueType signature";
    }
}

TEST (EmbeddedResources, EveryToolbarIconIsBuiltInAsWhiteSvgArtwork)
{
    const auto files = interfaceResourceFileNames();
    // The first two entries are the fonts, so the icons run from index 2 to 17. A font added to
    // the set has to move this start.
    for (std::size_t i = 2; i < files.size(); ++i)
    {
        const auto icon = findInterfaceResource (embeddedResourceName (files[i]).c_str());
        ASSERT_NE (icon.data, nullptr) << files[i];
        const auto text = juce::String::fromUTF8 (icon.data, icon.sizeBytes);
        const auto svg = juce::parseXML (text);
        ASSERT_NE (svg, nullptr) << files[i];
        EXPECT_TRUE (svg->hasTagName ("svg")) << files[i];
        EXPECT_TRUE (text.contains ("#FFFFFF")) << files[i];
        // The short form also finds "#000000", as it is a prefix of it.
        EXPECT_FALSE (text.containsIgnoreCase ("#000")) << files[i] << ": artwork is white only";
    }
}

TEST (EmbeddedResources, RequestedNamesResolveThroughTheNormalForms)
{
    struct Case { const char* requested; const char* expected; };
    // Unlike the exact lookup, resolving accepts file names, capitals and spaces: "factory
    // presets.json" becomes "factory_presets_json". An empty or unknown request gives no name at
    // all, not a nearest match.
    for (const auto& [requested, expected] : { Case { "init.d00iri", "init_d00iri" },
                                               Case { "INIT.D00IRI", "init_d00iri" },
                                               Case { "init_d00iri", "init_d00iri" },
                                               Case { "factory presets.json", "factory_presets_json" },
                                               Case { "", "<none>" },
                                               Case { "nothing-like-it.d00iri", "<none>" },
                                               Case { "module_catalog.json", "module_catalog_json" },
                                               Case { "frame-dragger.d00iri", "framedragger_d00iri" } })
    {
        const auto resolved = resolveEmbeddedResourceName (requested);
        EXPECT_EQ (resolved.value_or ("<none>"), expected) << requested;
    }
}

TEST (EmbeddedResources, FactoryPresetTextByPatchId)
{
    const auto init = factoryPresetText ("qa.nimbrel.factory.init");
    ASSERT_TRUE (init.has_value());
    EXPECT_EQ (*init, embeddedResourceText ("init.d00iri").value());

    EXPECT_EQ (text (factoryPresetText ("")), "<none>");
    EXPECT_EQ (text (factoryPresetText ("qa.nimbrel.factory.nowhere")), "<none>");
    // The id is matched as it stands; a leading space is not trimmed away.
    EXPECT_EQ (text (factoryPresetText (" qa.nimbrel.factory.init")), "<none>");
    EXPECT_EQ (text (factoryPresetText ("qa.nimbrel.factory.frame-dragger")), text (embeddedResourceText ("frame-dragger.d00iri")));
    // Needed beside the comparison above, which would also hold if both lookups found nothing.
    EXPECT_NE (text (factoryPresetText ("qa.nimbrel.factory.frame-dragger")), "<none>");
}

TEST (EmbeddedResources, FactoryListHasItsRowsInOrder)
{
    const auto list = juce::JSON::parse (embeddedResourceText ("factory_presets.json").value());
    const auto* rows = list.getArray();
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->size(), 61);
    EXPECT_EQ ((*rows)[0]["patchId"].toString(), "qa.nimbrel.factory.init");
    EXPECT_EQ ((*rows)[60]["patchId"].toString(), "qa.nimbrel.factory.luinzde-buinzd");

    int hidden = 0, featured = 0;
    for (int i = 0; i < rows->size(); ++i)
    {
        hidden += (*rows)[i].getProperty ("hidden", false) ? 1 : 0;
        featured += (*rows)[i].getProperty ("featured", false) ? 1 : 0;
        // Ties the flag to the position: rows 0 to 7 are featured and the rest are not. A row may
        // leave the key out, which counts as false.
        EXPECT_EQ (static_cast<bool> ((*rows)[i].getProperty ("featured", false)), i < 8) << i;

        const auto fileName = (*rows)[i]["resourceName"].toString().toStdString();
        // The rows hold file names, not mangled names, so the search is in the list of file names.
        // The std::string makes std::find compare characters instead of pointers.
        const auto listed = std::find (presetResourceFileNames().begin(), presetResourceFileNames().end(), fileName);
        EXPECT_NE (listed, presetResourceFileNames().end()) << fileName;
    }

    EXPECT_EQ (hidden, 1);
    EXPECT_EQ (featured, 8);
}

TEST (EmbeddedResources, LoadPresetTextFromResourceOrFile)
{
    PresetRecord factory;
    // A record with a resource name is read from the binary, and the one below with a file from
    // disk. In both cases a missing source gives an empty optional.
    factory.resourceName = "init_d00iri";
    EXPECT_TRUE (loadPresetText (factory).has_value());

    factory.resourceName = "gone.d00iri";
    EXPECT_FALSE (loadPresetText (factory).has_value());

    const auto file = nimbrel::test::home().getChildFile ("user-preset.d00iri");
    ASSERT_TRUE (file.replaceWithText ("{\"type\": \"GraphState\"}"));
    PresetRecord user;
    user.file = file;
    EXPECT_EQ (text (loadPresetText (user)), "{\"type\": \"GraphState\"}");

    ASSERT_TRUE (file.deleteFile());
    // The same record gave text before the file was deleted, so the file is read anew on each call
    // and its content isn't kept.
    EXPECT_FALSE (loadPresetText (user).has_value());
}

// The init preset is a stereo pass-through. This checks the document's structure; restoring
// it through the graph reader is tested in tests/documents/InitPresetRestoreTest.cpp.
TEST (InitPreset, IsAStereoPassThroughWithItsEnvelope)
{
    const auto contents = loadPatchDocumentText (factoryPresetText ("qa.nimbrel.factory.init").value());
    ASSERT_TRUE (contents.isUsable());

    // The loader hands over the graph as JSON text of its own, separate from the document's
    // metadata, variants and front panel, which are checked at the end.
    const auto graph = juce::JSON::parse (contents.graphText);
    EXPECT_EQ (graph["type"].toString(), "GraphState");
    ASSERT_EQ (graph["nodes"].size(), 4);

    struct Module { const char* name; const char* type; int channel; };
    for (const auto& [name, type, channel] : { Module { "AIn1", "AudioInNodeProcessor", 1 },
                                               Module { "AIn2", "AudioInNodeProcessor", 2 },
                                               Module { "AOut1", "AudioOutNodeProcessor", 1 },
                                               Module { "AOut2", "AudioOutNodeProcessor", 2 } })
    {
        // Modules are found by name, so their order in the document is free, while the edges and
        // descriptors below are checked by index and have to keep theirs.
        const auto node = moduleNamed (graph, name);
        EXPECT_EQ (node["type"].toString(), type) << name;
        EXPECT_EQ (static_cast<int> (node["params"]["channel"]), channel) << name;
        EXPECT_FALSE (static_cast<bool> (node["muted"])) << name;
    }

    ASSERT_EQ (graph["edges"].size(), 2);
    // Input 1 goes to output 1 and input 2 to output 2; with exactly two edges there is no
    // cross-feed between the channels.
    EXPECT_EQ (graph["edges"][0]["from"].toString(), "AIn1.out");
    EXPECT_EQ (graph["edges"][0]["to"].toString(), "AOut1.in");
    EXPECT_EQ (graph["edges"][1]["from"].toString(), "AIn2.out");
    EXPECT_EQ (graph["edges"][1]["to"].toString(), "AOut2.in");

    ASSERT_EQ (graph["descriptors"].size(), 4);
    EXPECT_EQ (graph["descriptors"][0]["node"].toString(), "AIn2");
    EXPECT_EQ (static_cast<int> (graph["descriptors"][0]["nd-cNodeBackgroundCurrent"]), -787014880);

    const auto& metadata = contents.document.metadata;
    EXPECT_EQ (metadata.patchId, "qa.nimbrel.factory.init");
    EXPECT_EQ (metadata.title, "Init");
    EXPECT_EQ (metadata.author, "Quorvane Audio");
    EXPECT_EQ (metadata.category, "utility");
    EXPECT_EQ (metadata.tags, juce::StringArray ({ "internal" }));
    // The uuid is checked by its form, 32 lowercase hex digits without dashes, and not by its
    // value.
    EXPECT_EQ (metadata.patchUuid.length(), 32);
    EXPECT_TRUE (metadata.patchUuid.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (contents.document.graphViewSize, (EditorViewSize { 1400, 900 }));
    EXPECT_EQ (contents.document.frontPanel.pages.size(), 1u);
    EXPECT_TRUE (contents.document.variants.variants.empty());
}
