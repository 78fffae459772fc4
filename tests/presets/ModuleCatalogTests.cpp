/*
 * Checks the module catalogue on two levels: the built-in document that getModuleCatalog() serves,
 * and parseModuleCatalog() fed with small JSON texts. The built-in checks pin category order,
 * entry order, display names and descriptions, then compare the offered class names with the
 * processor registry. They share one process-wide catalogue and read it without changing it, so
 * they do not depend on the order in which they run. Lookups go through findEntry and
 * findCategory, which return null for an unknown name.
 */
#include <gtest/gtest.h>

#include "presets/ModuleCatalog.h"
#include "processors/ProcessorRegistry.h"

#include <algorithm>
#include <set>

using namespace Quorvane::Nimbrel::Presets;
namespace Processors = Quorvane::Nimbrel::Processors;

namespace
{
    // Scans the categories in order and returns the first entry with this class name, or null when
    // there is none. A second entry of the same name would go unnoticed here; the registry test
    // looks for duplicates. The pointer refers to the entry inside the catalogue, not to a copy,
    // so it is good only while the catalogue keeps its lists.
    const ModuleCatalogEntry* findEntry (const ModuleCatalog& catalog, std::string_view className)
    {
        for (const auto& category : catalog.categories())
            for (const auto& entry : category.modules)
                if (entry.className == className)
                    return &entry;

        return nullptr;
    }

    // Matches on the id, such as "control_math", not on the display name "Control Math". Null
    // means there is no such category, so callers assert on the result before they dereference it.
    const ModuleCatalogCategory* findCategory (const ModuleCatalog& catalog, std::string_view id)
    {
        for (const auto& category : catalog.categories())
            if (category.id == id)
                return &category;

        return nullptr;
    }

    // Copies the names into a plain list, so that one EXPECT_EQ compares content, order and length
    // together and prints both lists on failure.
    std::vector<std::string> classNames (const ModuleCatalogCategory& category)
    {
        std::vector<std::string> names;
        for (const auto& entry : category.modules)
            names.push_back (entry.className);
        return names;
    }
} // namespace

// Compares by position, so a category that moves, disappears or is added breaks the test, as does
// a changed number of entries in a category. A change to the built-in document has to be repeated
// in the row here and in the total below.
TEST (ModuleCatalog, BuiltInDocumentHasTheCategoriesInDisplayOrder)
{
    const auto& catalog = getModuleCatalog();

    struct Row { const char* id; const char* name; std::size_t entries; };
    const Row expected[] {
        { "io", "I/O", 2 }, { "submodules", "Submodules", 7 }, { "delays", "Delays", 10 }, { "mixers", "Mixers", 7 },
        { "math", "Math", 10 }, { "dynamics", "Dynamics", 3 }, { "waveshapers", "Waveshapers", 3 },
        { "bridges", "Bridges", 2 }, { "control_math", "Control Math", 11 }, { "filters", "Filters", 10 },
        { "oscillators", "Oscillators", 5 }, { "pitchshift", "Pitchshift", 6 }, { "reverbs", "Reverbs", 2 },
        { "interface", "Interface", 6 }, { "user_pd", "User / Pure Data", 1 }, { "user_faust", "User / Faust", 1 },
    };

    // An ASSERT, because the loop indexes categories() by the expected rows and would read past
    // the end of a shorter catalogue.
    ASSERT_EQ (catalog.categories().size(), std::size (expected));
    std::size_t total = 0;

    for (std::size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& category = catalog.categories()[i];
        EXPECT_EQ (category.id, expected[i].id);
        EXPECT_EQ (category.name, expected[i].name);
        EXPECT_EQ (category.modules.size(), expected[i].entries) << category.id;
        EXPECT_FALSE (category.description.empty()) << category.id;
        total += category.modules.size();
    }

    // The sixteen rows add up to the same figure (2 + 7 + 10 + 7 and so on), so a changed row
    // needs this number changed too.
    EXPECT_EQ (total, 86u);
    // Positions count from zero: "io" is 0 and "bridges" is 7.
    EXPECT_EQ (catalog.categories()[7].description,
               "Signal-domain conversion utilities for converting between audio-rate and control-rate signals.");
    // Compares addresses, not contents: an equal catalogue built a second time would fail.
    EXPECT_EQ (&getModuleCatalog(), &catalog) << "one catalogue per process";
}

TEST (ModuleCatalog, EntriesOfACategoryKeepTheirOrder)
{
    const auto& catalog = getModuleCatalog();

    ASSERT_NE (findCategory (catalog, "mixers"), nullptr);
    EXPECT_EQ (classNames (*findCategory (catalog, "mixers")),
               (std::vector<std::string> { "MixProcessor", "InputSwitchProcessor", "OutputSwitchProcessor", "CrossfadeProcessor",
                                           "MixerProcessor", "StereoMixerProcessor", "SurroundMixerProcessor" }));
    ASSERT_NE (findCategory (catalog, "control_math"), nullptr);
    // The names are a temporary vector that lives to the end of the full expression, long enough
    // for the reference back() returns.
    EXPECT_EQ (classNames (*findCategory (catalog, "control_math")).back(), "MultiOutputRangeMapper");
    ASSERT_NE (findCategory (catalog, "oscillators"), nullptr);
    EXPECT_EQ (classNames (*findCategory (catalog, "oscillators")),
               (std::vector<std::string> { "OscillatorProcessor", "LfoProcessor", "TempoTriggerProcessor",
                                           "SynchronizedLfoProcessor", "MultiLfoProcessor" }));
    // Shows that the helper can report a miss, without which the null checks above would prove
    // nothing.
    EXPECT_EQ (findCategory (catalog, "nowhere"), nullptr);
}

// Covers both ways to a name. The general rule strips "Processor" and inserts no spaces, so
// "SK20FilterProcessor" gives "SK20Filter", and a class without the suffix, such as
// "MultiOutputScaler", stays whole. Other entries have wording the rule would not produce, such as
// "LFO" for "LfoProcessor".
TEST (ModuleCatalog, DisplayNamesDropTheProcessorSuffixExceptTheListedOnes)
{
    const auto& catalog = getModuleCatalog();

    struct Case { const char* className; const char* name; };
    for (const auto& [className, name] : { Case { "DelayProcessor", "Delay" },
                                           Case { "SK20FilterProcessor", "SK20Filter" },
                                           Case { "MultiOutputScaler", "MultiOutputScaler" },
                                           Case { "MultiOutputRangeMapper", "MultiOutputRangeMapper" },
                                           Case { "AudioInNodeProcessor", "Audio In" },
                                           Case { "SubmoduleModulationOutputProcessor", "Submodule Mod Out" },
                                           Case { "SubmoduleParameterInputProcessor", "Submodule Param In" },
                                           Case { "EnvelopeFollowerProcessor", "EnvFollow" },
                                           Case { "SampleRateReducerProcessor", "Sample Rate Reducer" },
                                           Case { "BinaryControlMathProcessor", "BinMath" },
                                           Case { "LfoProcessor", "LFO" },
                                           Case { "SynchronizedLfoProcessor", "SLFO" },
                                           Case { "StereoFrequencyShiftChorusProcessor", "StereoFreqShiftChorus" } })
    {
        const auto* entry = findEntry (catalog, className);
        // A null entry ends the test here, before the next line would dereference it.
        ASSERT_NE (entry, nullptr) << className;
        EXPECT_EQ (entry->name, name);
    }
}

// These texts are compared to the last character, so rewording one in the catalogue means changing
// it here. Modules outside the table meet only the looser rule at the end.
TEST (ModuleCatalog, DescriptionsThatCarrySystemRulesAreExact)
{
    const auto& catalog = getModuleCatalog();

    struct Case { const char* className; const char* description; };
    for (const auto& [className, description] : {
             Case { "AudioInNodeProcessor", "Reads one host input channel into the graph." },
             Case { "AudioOutNodeProcessor", "Writes one graph signal to a host output channel." },
             Case { "SubmoduleProcessor", "Embedded graph container. It is flattened into ordinary modules during chain compilation." },
             Case { "SubmoduleAudioInputProcessor", "Symbolic audio input boundary. Valid only inside a submodule graph." },
             Case { "SubmoduleModulationOutputProcessor", "Symbolic modulation output boundary. Valid only inside a submodule graph." },
             Case { "SubmoduleParameterInputProcessor", "Symbolic parameter input boundary. Valid only inside a submodule graph." },
             Case { "PdPatchProcessor", "Hosted libpd patch with manifest-generated pins and parameters." },
             Case { "FaustProcessor", "Hosted Faust DSP source with manifest-generated pins and parameters." } })
    {
        const auto* entry = findEntry (catalog, className);
        ASSERT_NE (entry, nullptr) << className;
        EXPECT_EQ (entry->description, description);
    }

    // The empty check has to come first: back() on an empty string is undefined, and && skips it.
    for (const auto& category : catalog.categories())
        for (const auto& entry : category.modules)
            EXPECT_TRUE (! entry.description.empty() && entry.description.back() == '.') << entry.className;
}

// The first loop fills the set of offered names that the later checks read, so it has to run
// before them. The registry may know more types than the catalogue offers, but not the other way
// round, Faust excepted.
TEST (ModuleCatalog, EveryEntryButFaustNamesARegisteredProcessor)
{
    std::set<std::string> offered;

    for (const auto& category : getModuleCatalog().categories())
    {
        for (const auto& entry : category.modules)
        {
            // insert() returns false in second when the name is already in the set, so one call
            // both collects the names and finds duplicates across categories.
            EXPECT_TRUE (offered.insert (entry.className).second) << "listed twice: " << entry.className;
            // Compares two booleans, so it fails in both directions: when some other entry is not
            // registered, and when "FaustProcessor" is.
            EXPECT_EQ (Processors::isProcessorTypeRegistered (entry.className), entry.className != "FaustProcessor")
                << entry.className;
        }
    }

    // Listed as data, but no module of that type can be made.
    EXPECT_EQ (Processors::createProcessor ("FaustProcessor", nullptr), nullptr);
    // An entry creates its module when the registry has a factory for it; an entry whose module is not
    // built yet stays listed and creating it gives the registry's empty result.
    EXPECT_NE (Processors::createProcessor (findEntry (getModuleCatalog(), "GainProcessor")->className, nullptr), nullptr);
    // Rows that the catalogue does not offer are skipped. For the others, creation has to agree
    // with the factory pointer: a null factory gives null, a set one gives a module.
    for (const auto& row : Processors::processorRegistry)
    {
        if (offered.count (std::string (row.typeName)) != 0)
        {
            EXPECT_EQ (Processors::createProcessor (row.typeName, nullptr) != nullptr, row.factory != nullptr) << row.typeName;
        }
    }

    // The registry's own aliases and helpers are never offered.
    for (const char* hidden : { "AudioIn1NodeProcessor", "AudioIn2NodeProcessor", "AudioOut1NodeProcessor",
                                "AudioOut2NodeProcessor", "PassthroughProcessor", "KnobProcessor" })
    {
        // Without this check a misspelt name would pass the next line for the wrong reason, since
        // it would not be among the offered names either.
        EXPECT_TRUE (Processors::isProcessorTypeRegistered (hidden)) << hidden;
        EXPECT_EQ (offered.count (hidden), 0u) << hidden;
    }
}

// Unusable input gives fewer categories, not an error. In the fourth document "a" is a number, "b"
// has an empty module list and "c" has none, so all three are dropped, while "d" stays although
// its module's value is just 1. The last document expects "z" before "a": document order, not
// alphabetical.
TEST (ModuleCatalog, ParsingIsLenient)
{
    struct Case { const char* document; std::vector<std::string> categoryIds; };
    for (const auto& [document, categoryIds] : {
             Case { "", {} },
             Case { "[1, 2]", {} },
             Case { R"({"categories": []})", {} },
             Case { R"({"categories": {"a": 5, "b": {"modules": {}}, "c": {"name": "C"}, "d": {"modules": {"X": 1}}}})", { "d" } },
             Case { R"({"categories": {"z": {"modules": {"X": {}}}, "a": {"modules": {"Y": {}}}}})", { "z", "a" } } })
    {
        std::vector<std::string> ids;
        for (const auto& category : parseModuleCatalog (document))
            ids.push_back (category.id);

        EXPECT_EQ (ids, categoryIds) << document;
    }
}

// The key stands in for a name that is absent, for categories and modules alike. A module whose
// value is a string or a number is still listed under its key, a numeric name becomes text (7
// gives "7"), and a null description becomes empty.
TEST (ModuleCatalog, MissingNamesFallBackToKeys)
{
    const auto categories = parseModuleCatalog (R"({"categories": {
        "tools": {"description": null, "modules": {
            "NamedProcessor": {"name": "Named", "description": "Does things."},
            "BareProcessor": {},
            "StringProcessor": "ignored",
            "NumberProcessor": 42,
            "NumericNameProcessor": {"name": 7, "description": null}}}}})");

    ASSERT_EQ (categories.size(), 1u);
    EXPECT_EQ (categories[0].name, "tools");
    EXPECT_EQ (categories[0].description, "");

    struct Expected { const char* className; const char* name; const char* description; };
    const Expected expected[] { { "NamedProcessor", "Named", "Does things." },
                                { "BareProcessor", "BareProcessor", "" },
                                { "StringProcessor", "StringProcessor", "" },
                                { "NumberProcessor", "NumberProcessor", "" },
                                { "NumericNameProcessor", "7", "" } };

    // The sizes have to agree before the loop indexes both lists together; this also shows that
    // none of the odd values cost an entry.
    ASSERT_EQ (categories[0].modules.size(), std::size (expected));
    for (std::size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (categories[0].modules[i].className, expected[i].className);
        EXPECT_EQ (categories[0].modules[i].name, expected[i].name);
        EXPECT_EQ (categories[0].modules[i].description, expected[i].description);
    }
}
