// The factory patch files as files: each one is what its source makes through our own reader and
// writer, carries its metadata, and the generator refuses a source that would not load as written.

#include "FactoryPatchRig.h"

#include "FactoryPatchBuilder.h"
#include "documents/PatchDocument.h"
#include "presets/PresetRecord.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
    namespace factory = Quorvane::Nimbrel::FactoryPatches;
    namespace ser = Quorvane::Nimbrel::Serialization;

    // The path is fixed at compile time, so these tests read the patches and their sources from
    // the project folder on disk and need that folder to be present when they run.
    juce::File projectFolder() { return juce::File (NIMBREL_PROJECT_DIR); }
    juce::File presetFolder() { return projectFolder().getChildFile ("resources/presets"); }

    // A missing or malformed list parses to a void value rather than raising an error, so a caller
    // that walks the rows has to check for an array first.
    juce::var factoryList() { return juce::JSON::parse (presetFolder().getChildFile ("factory_presets.json")); }

    // Reads the whole source folder anew on each call. A source with a parse problem fails the
    // calling test but still joins the list, so the remaining sources are read and reported too.
    std::vector<factory::FactoryPatchSource> factorySources()
    {
        std::vector<factory::FactoryPatchSource> sources;
        for (auto& parsed : factory::FactoryPatchBuilder::readSourceFolder (projectFolder().getChildFile ("resources/preset-sources")))
        {
            EXPECT_EQ (parsed.problem, "");
            sources.push_back (std::move (parsed.source));
        }
        return sources;
    }

    // What the generator says about one small source, built beside the factory sources.
    std::string problemOf (const juce::String& sourceText)
    {
        auto sources = factorySources();
        auto parsed = factory::parseFactoryPatchSource ("probe", sourceText);
        // A parse problem is returned as it is and the build is skipped, so a caller sees one
        // message whichever stage refused the source.
        if (! parsed.problem.empty())
            return parsed.problem;
        // Added last, because the build below picks the probe out with back().
        sources.push_back (parsed.source);
        const factory::FactoryPatchBuilder builder (sources, factoryList());
        return builder.build (sources.back()).problem;
    }
} // namespace

TEST (FactoryPatchFiles, EveryFileIsWhatItsSourceMakesAndIsBuiltIn)
{
    // Declared first so that JUCE outlives the builders, which are destroyed before it.
    const juce::ScopedJuceInitialiser_GUI juce;
    const factory::FactoryPatchBuilder builder (factorySources(), factoryList());
    // Without a minimum, an empty or misplaced source folder would let the loop pass with nothing
    // checked, and the front() calls at the end need at least one source.
    ASSERT_GE (builder.sources().size(), 40u);

    for (const auto& source : builder.sources())
    {
        SCOPED_TRACE (source.stem);
        const auto built = builder.build (source);
        ASSERT_EQ (built.problem, "");
        // Compared inside EXPECT_TRUE so that a failure prints the hint and not two whole patch
        // files. A missing file reads as empty text and therefore also counts as different.
        EXPECT_TRUE (built.text == presetFolder().getChildFile (built.fileName).loadFileAsString())
            << built.fileName << " differs from its source: run nimbrel_factory_patches write";
        // If the file on disk matches but this copy does not, the test binary was built with other
        // contents than the file now holds.
        const auto embedded = presets::embeddedResourceText (built.fileName);
        ASSERT_TRUE (embedded.has_value()) << built.fileName << " is not built in";
        EXPECT_TRUE (*embedded == built.text);
    }

    // The same sources give the same bytes: a second builder agrees with the first.
    const factory::FactoryPatchBuilder again (factorySources(), factoryList());
    // Only the first source is compared. A value made afresh by each builder, such as a random id,
    // would show here if that patch carried it.
    EXPECT_TRUE (again.build (again.sources().front()).text == builder.build (builder.sources().front()).text);
}

TEST (FactoryPatchFiles, EveryListedPatchCarriesItsIdentityAndMetadata)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto list = factoryList();
    ASSERT_TRUE (list.isArray());
    int present = 0;

    for (const auto& row : *list.getArray())
    {
        const auto fileName = row["resourceName"].toString().toStdString();
        const auto text = presets::embeddedResourceText (fileName);
        // A listed patch that is not built in is skipped without a failure; the count after the
        // loop is what stops too many from going missing.
        if (! text.has_value() || fileName == "init.d00iri")
            continue;

        SCOPED_TRACE (fileName);
        ++present;
        const auto document = ser::loadPatchDocumentText (*text).document;
        const auto& metadata = document.metadata;
        EXPECT_EQ (metadata.author, "Quorvane Audio");
        EXPECT_TRUE (metadata.title.isNotEmpty() && metadata.description.length() > 40);
        EXPECT_FALSE (metadata.tags.isEmpty());
        const auto category = presets::categoryForKey (metadata.category.toStdString());
        EXPECT_TRUE (category != presets::PresetCategory::misc && category != presets::PresetCategory::welcome) << metadata.category;
        // Only the length is checked: a UUID without dashes has 32 characters, one with dashes 36.
        EXPECT_EQ (metadata.patchUuid.length(), 32);

        // Submodules leave the loop here, so the patch id and front panel rules below apply to
        // full patches alone.
        if (fileName.ends_with (".subd00iri"))
        {
            EXPECT_EQ (category, presets::PresetCategory::submodules);
            continue;
        }

        // Only the list's id is trimmed, so stray spaces around the id stored in the patch still
        // fail.
        EXPECT_EQ (metadata.patchId, row["patchId"].toString().trim());
        // A front panel with the patch's main controls, every one bound to a module.
        EXPECT_GE (document.frontPanel.items.size(), 3u);
        for (const auto& item : document.frontPanel.items)
            EXPECT_TRUE (item.targetNodeName.isNotEmpty() && item.parameterKey.isNotEmpty());
    }

    EXPECT_GE (present, 40);
}

TEST (FactoryPatchFiles, TheBitCrusherHoldsTheMonoCrusherSubmoduleOnEachSide)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto crusher = juce::JSON::parse (*presets::embeddedResourceText ("bit-crusher.d00iri"));
    const auto submodule = juce::JSON::parse (*presets::embeddedResourceText ("mono-crusher.subd00iri"));
    // Compared as text because separately parsed JSON objects are equal as juce::var only when
    // they are the same object. The order of nodes and keys therefore counts as well.
    const auto innerText = juce::JSON::toString (submodule["nodes"], true);

    int inserted = 0;
    for (const auto& node : *crusher["nodes"].getArray())
    {
        if (node["type"].toString() != "SubmoduleProcessor")
            continue;
        ++inserted;
        EXPECT_EQ (node["stateProps"]["submoduleName"].toString(), "Mono Crusher");
        EXPECT_EQ (juce::JSON::toString (node["subgraph"]["nodes"], true), innerText);
    }
    // Without this count the test would pass on a crusher with no submodule in it, since the
    // checks in the loop would not run.
    EXPECT_EQ (inserted, 2);
}

// A source is refused, naming its line, whenever the patch would not load exactly as written.
TEST (FactoryPatchFiles, TheGeneratorRefusesWhatWouldNotLoadAsWritten)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String header ("title Probe\ncategory delay\n");

    struct Case { const char* body; const char* expected; };
    // Each expected text is only the start of the message. A value the module would clamp is
    // refused too: delayamt=5000 would be stored as 1200.0, so the patch would not hold what its
    // source says.
    for (const auto& [body, expected] : {
             Case { "module D NoSuchProcessor\n", "probe:3: no module type NoSuchProcessor" },
             Case { "module D DelayProcessor nosuchkey=1\n", "probe:3: DelayProcessor has no parameter nosuchkey" },
             Case { "module D DelayProcessor delayamt=5000\n", "probe:3: D.delayamt = 5000 was stored as 1200.0" },
             Case { "module F FilterProcessor type=Sideways\n", "probe:3: \"Sideways\" is no value of type" },
             Case { "module D DelayProcessor\ncable D.out AOut1.nowhere\n", "probe: the graph does not load cleanly" },
             Case { "module D DelayProcessor\ncontrol D.nokey\n", "probe:4: control D.nokey names no visible parameter" },
             Case { "module D DelayProcessor\nvariant \"Far\" \"x\" D.delayamt=9000\n", "probe:4: variant value D.delayamt is out of range" },
             Case { "insert S no-such-source\n", "probe:3: no submodule source no-such-source" },
             Case { "modul D DelayProcessor\n", "probe:3: unknown line \"modul\"" } })
    {
        SCOPED_TRACE (body);
        // The second problemOf call runs only when the check fails, to print the full message.
        EXPECT_TRUE (juce::String (problemOf (header + body)).startsWith (expected)) << problemOf (header + body);
    }

    // The counterpart to the refusals: the same header with valid module, cable, control and
    // variant lines builds without a problem, so the cases above fail because of their bodies.
    EXPECT_EQ (problemOf (header + "module D DelayProcessor delayamt=300\ncable AIn1.out D.in\ncable D.out AOut1.in\n"
                          "control D.delayamt \"Time\"\nvariant \"Near\" \"x\" D.delayamt=20\n"),
               "");
}

} // namespace nimbrel::test
