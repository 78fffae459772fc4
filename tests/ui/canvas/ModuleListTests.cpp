// The module list behind the canvas's module browser and dock: what is offered, how a search ranks
// it, what a category filter keeps, which saved submodules can still be made, and the list position
// clamp; over a small fixture catalogue and over the real catalogue and factory library.

#include "ui/canvas/ModuleList.h"

#include "TestHome.h"

#include "presets/ModuleCatalog.h"
#include "presets/PresetLibraryIndex.h"
#include "presets/PresetLibraryScan.h"
#include "processors/ProcessorRegistry.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;

// Catalogue entries carry registered type names (the list offers nothing else); the one that does
// not shows that an unknown type is never offered, whatever the search.
std::vector<presets::ModuleCatalogCategory> moduleListFixtureCatalogue()
{
    // Nine entries, eight of them with registered types, which is where the 8 in the tests below
    // comes from. With the three saved submodules of the preset fixture a full list has 11 items.
    // One entry has no display name, to try the fallback to its type.
    return {
        { "delays", "Delays", "",
          { { "DelayProcessor", "Delay", "A plain echo line." },
            { "ModDelayProcessor", "Modulated Delay", "A delay with a wobbling time." },
            { "ReverseDelayProcessor", "", "Plays its memory backwards." },
            { "NoSuchTypeProcessor", "Ghost Delay", "Never made." } } },
        { "filters", "Filters", "",
          { { "ToneProcessor", "Tone", "Tilts the spectrum toward bass or treble." },
            { "FilterProcessor", "State Variable", "Low, band and high pass." },
            { "LadderFilterProcessor", "Ladder", "Resonant low pass with drive." } } },
        { "mixers", "Mixers", "",
          { { "MixProcessor", "Mix", "Blends two signals." },
            { "CrossfadeProcessor", "Crossfade", "Moves between two signals." } } },
    };
}

// Builds a factory submodule that can be made as it stands. Tests that need a patch, a user file
// or a hidden record start from it and change only the fields that matter to them.
presets::PresetRecord savedSubmoduleRecord (std::string title, std::string description, std::string author,
                                      std::string sourceLabel, std::vector<std::string> tags)
{
    presets::PresetRecord record;
    // The id has to be built before the next line moves the title away.
    record.id = "factory:" + title;
    record.title = std::move (title);
    record.description = std::move (description);
    record.author = std::move (author);
    record.sourceLabel = std::move (sourceLabel);
    record.tags = std::move (tags);
    record.kind = presets::PresetKind::Submodule;
    record.source = presets::PresetSource::Factory;
    record.resourceName = "embedded_subd00iri";
    return record;
}

presets::PresetList moduleListFixturePresets()
{
    presets::PresetList list;
    // The word "ambient" is both in the description and in a tag, so a search for it shows which
    // of the two rules is asked first.
    list.push_back (savedSubmoduleRecord ("Space Verb", "Ambient shimmer", "Ada", "User", { "AMBIENT", "Wide" }));
    list.push_back (savedSubmoduleRecord ("Grit", "", "Bo", "Factory", { "Crunchy", "Lo-Fi" }));
    list.push_back (savedSubmoduleRecord ("Écho Doré", "Golden repeats", "Cy", "User", {}));

    // Its title begins with "Space" like the first record's, so nothing but its kind keeps it out
    // of a search for that word.
    auto patch = savedSubmoduleRecord ("Space Patch", "A whole patch", "Ada", "User", {});
    patch.kind = presets::PresetKind::Patch;
    list.push_back (patch);
    return list;
}

struct ModuleListFixture : ::testing::Test
{
    std::vector<presets::ModuleCatalogCategory> catalogue = moduleListFixtureCatalogue();
    presets::PresetList presetList = moduleListFixturePresets();

    // The sources only point at the fixture's members. A test may change presetList and build
    // again to see the effect, and a list must not be used after the fixture is gone. The empty
    // second field means that no scope filter is asked.
    ui::ModuleListSources sources() const { return { &catalogue, {}, &presetList }; }

    std::vector<ui::ModuleListItem> build (std::string_view search, std::string_view category = {}) const
    {
        return ui::buildModuleList (sources(), search, category);
    }
};

std::vector<std::string> moduleListNames (const std::vector<ui::ModuleListItem>& list)
{
    std::vector<std::string> names;
    for (const auto& item : list)
        names.push_back (item.name);
    return names;
}

// No value means the name is not listed at all, which a returned 0 could not tell apart from a
// listed item with that score. If a name occurs twice, the first one counts.
std::optional<int> moduleListScore (const std::vector<ui::ModuleListItem>& list, const std::string& name)
{
    for (const auto& item : list)
        if (item.name == name)
            return item.score;
    return std::nullopt;
}

//==============================================================================
TEST_F (ModuleListFixture, EmptySearchListsEverythingInCatalogueThenSnapshotOrder)
{
    // The catalogue comes first, category by category, then the saved submodules in the order of
    // the preset list. Ghost Delay and Space Patch are missing because one has an unregistered
    // type and the other is a patch.
    const std::vector<std::string> expected { "Delay", "Modulated Delay", "ReverseDelayProcessor", "Tone", "State Variable",
                                              "Ladder", "Mix", "Crossfade", "Space Verb", "Grit", "Écho Doré" };

    // Text made only of white space is trimmed to nothing and counts as no search, so every item
    // gets the same score of 1 and nothing is sorted.
    for (const auto* search : { "", "   ", "\t \n" })
    {
        const auto list = build (search);
        EXPECT_EQ (moduleListNames (list), expected) << '"' << search << '"';
        for (const auto& item : list)
            EXPECT_EQ (item.score, 1) << item.name;
    }
}

TEST_F (ModuleListFixture, EntriesCarryTheirSourceAndFallbackTexts)
{
    const auto list = build ("");

    const auto& unnamed = list[2];
    EXPECT_EQ (unnamed.kind, ui::ModuleListItemKind::catalogueModule);
    ASSERT_NE (unnamed.entry, nullptr);
    // The item points at the caller's own entry and not at a copy, so the catalogue has to stay
    // alive and in place as long as the list is used. The same goes for the record of a saved
    // submodule further down.
    EXPECT_EQ (unnamed.entry, &catalogue[0].modules[2]);
    EXPECT_EQ (unnamed.record, nullptr);
    EXPECT_EQ (unnamed.category, "Delays");
    EXPECT_EQ (unnamed.name, "ReverseDelayProcessor") << "an entry without a display name is listed by its type";
    EXPECT_EQ (unnamed.description, "Plays its memory backwards.");

    // Eight catalogue items take the places 0 to 7 and Space Verb has 8, so Grit is at 9.
    const auto& grit = list[9];
    EXPECT_EQ (grit.kind, ui::ModuleListItemKind::savedSubmodule);
    EXPECT_EQ (grit.entry, nullptr);
    EXPECT_EQ (grit.record, &presetList[1]);
    EXPECT_EQ (grit.category, "Saved Submodules");
    EXPECT_EQ (grit.description, "Factory") << "without a description the source is shown";

    // Without a title the item gets a fixed name and still keeps its place, so an untitled
    // submodule can be chosen.
    presetList[1].title.clear();
    EXPECT_EQ (build ("")[9].name, "Submodule");
}

// One row per rule, for catalogue modules and saved submodules; 0 = not listed.
TEST_F (ModuleListFixture, SearchScoresByTheFirstRuleThatMatches)
{
    struct Case { const char* search; const char* name; int score; const char* rule; };
    // Rules are tried in a fixed order and the first match sets the score, even where a later one
    // would give more: "ambient" gets 20 from the description although the tag is worth 30.
    // "rfilter" is found only inside the type LadderFilterProcessor, hence 60. The unnamed entry
    // gets 60 and not 70 for "delay", because the type shown in place of a name is not searched as
    // a name.
    const Case cases[] = {
        { "delay", "Delay", 100, "name starts with" },
        { "DELAY ", "Delay", 100, "search trimmed and lower-cased" },
        { "modd", "Modulated Delay", 90, "type starts with" },
        { "ulated", "Modulated Delay", 70, "name contains" },
        { "delay", "Modulated Delay", 70, "name contains beats the description" },
        { "delay", "ReverseDelayProcessor", 60, "type contains (no display name)" },
        { "rfilter", "Ladder", 60, "type contains" },
        { "filters", "Tone", 40, "category contains" },
        { "band", "State Variable", 20, "description contains" },
        { "bass", "Tone", 20, "description contains" },
        { "ghost", "Ghost Delay", 0, "unregistered type" },
        { "nothing like it", "Delay", 0, "no rule" },

        { "space", "Space Verb", 100, "title starts with" },
        { "verb", "Space Verb", 70, "title contains" },
        { "sub", "Grit", 45, "the category's own name contains" },
        { "saved", "Space Verb", 45, "the category's own name contains" },
        { "shimmer", "Space Verb", 20, "description contains" },
        { "ada", "Space Verb", 20, "author contains" },
        { "factory", "Grit", 20, "source contains" },
        { "crunch", "Grit", 30, "a tag contains, ignoring case" },
        { "lo-fi", "Grit", 30, "a later tag" },
        { "ambient", "Space Verb", 20, "description wins over a tag" },
        { "doré", "Écho Doré", 70, "non-ASCII title contains" },
        { "space p", "Space Patch", 0, "a patch is not a submodule" },
    };

    for (const auto& c : cases)
    {
        const auto score = moduleListScore (build (c.search), c.name);
        // A 0 in the table stands for an item that must be absent, so this checks that no score
        // exists and not that one equals 0.
        if (c.score == 0)
            EXPECT_FALSE (score.has_value()) << c.search << " / " << c.name << ": " << c.rule;
        else
            EXPECT_EQ (score.value_or (0), c.score) << c.search << " / " << c.name << ": " << c.rule;
    }
}

TEST_F (ModuleListFixture, SearchListsOnlyMatchesBestFirst)
{
    // The three scores are 100, 70 and 60, so the order comes from the score alone.
    EXPECT_EQ (moduleListNames (build ("delay")), (std::vector<std::string> { "Delay", "Modulated Delay", "ReverseDelayProcessor" }));
    // Both match only by their description and get 20, so the name decides: "ladder" comes before
    // "state variable".
    EXPECT_EQ (moduleListNames (build ("low")), (std::vector<std::string> { "Ladder", "State Variable" }));
    // All three get 45 from the category's name and are sorted by name. Écho Doré comes last
    // because its first letter is not ASCII and sorts behind the plain letters.
    EXPECT_EQ (moduleListNames (build ("sub")), (std::vector<std::string> { "Grit", "Space Verb", "Écho Doré" }))
        << "every saved submodule, none of the catalogue";
}

TEST (ModuleListOrder, EqualScoresSortByNameIgnoringCaseThenKeepTheirOrder)
{
    // Every entry matches "ties" only by its category (40), so only the tie rules order them.
    const std::vector<presets::ModuleCatalogCategory> catalogue {
        { "ties", "Ties", "",
          { { "DelayProcessor", "beta", "" },
            { "ToneProcessor", "Alphabet", "" },
            { "MixProcessor", "alpha", "" },
            { "GainProcessor", "Alpha", "" },
            { "ClipProcessor", "ALPHA", "" } } },
    };
    // No preset list at all is allowed and simply means no saved submodules.
    const ui::ModuleListSources sources { &catalogue, {}, nullptr };

    EXPECT_EQ (moduleListNames (ui::buildModuleList (sources, "ties", {})),
               (std::vector<std::string> { "alpha", "Alpha", "ALPHA", "Alphabet", "beta" }))
        << "case ignored, a prefix first, equal names in catalogue order";
    EXPECT_EQ (moduleListNames (ui::buildModuleList (sources, "", {})),
               (std::vector<std::string> { "beta", "Alphabet", "alpha", "Alpha", "ALPHA" }))
        << "no search, no sort";
}

TEST (ModuleListOrder, EqualEntriesKeepCatalogueBeforeSavedSubmodules)
{
    const std::vector<presets::ModuleCatalogCategory> catalogue {
        { "shapers", "Shapers", "", { { "ClipProcessor", "crusher", "" }, { "BitReducerProcessor", "Chorus", "" } } },
    };
    const presets::PresetList saved { savedSubmoduleRecord ("Crusher", "", "", "User", {}) };
    const ui::ModuleListSources sources { &catalogue, {}, &saved };

    // By bytes the saved "Crusher" would come before the catalogue's "crusher".
    const auto list = ui::buildModuleList (sources, "c", {});
    // All three names start with "c" and score 100. Chorus is first by name. The other two are
    // equal once case is ignored, so they stay in the order they were added, catalogue before
    // saved.
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Chorus");
    EXPECT_EQ (list[1].kind, ui::ModuleListItemKind::catalogueModule);
    EXPECT_EQ (list[2].kind, ui::ModuleListItemKind::savedSubmodule);
}

//==============================================================================
TEST_F (ModuleListFixture, CategoryFilterKeepsOneCategoryIgnoringCase)
{
    EXPECT_EQ (moduleListNames (build ("", "  FILTERS ")), (std::vector<std::string> { "Tone", "State Variable", "Ladder" }));
    // Ladder starts with "l" and gets 100, State Variable contains it and gets 70, and Tone is
    // found only through its category "Filters" for 40.
    EXPECT_EQ (moduleListNames (build ("l", "filters")), (std::vector<std::string> { "Ladder", "State Variable", "Tone" }))
        << "search and filter together";

    for (const auto* filter : { "Saved Submodules", "saved submodules", "SAVED SUBMODULES" })
        EXPECT_EQ (moduleListNames (build ("", filter)), (std::vector<std::string> { "Space Verb", "Grit", "Écho Doré" })) << filter;

    EXPECT_TRUE (build ("", "Nowhere").empty());
    EXPECT_TRUE (build ("", "Saved").empty()) << "the whole name, not a part of it";
}

TEST_F (ModuleListFixture, SavedSubmodulesOnlyWhileTheViewCanMakeThem)
{
    auto withoutFactory = sources();
    // A null preset list is how the caller says that saved submodules cannot be made. They then
    // vanish under their own category, in a search and in the full list alike.
    withoutFactory.presets = nullptr;

    EXPECT_TRUE (ui::buildModuleList (withoutFactory, "", "Saved Submodules").empty());
    EXPECT_FALSE (moduleListScore (ui::buildModuleList (withoutFactory, "space", {}), "Space Verb").has_value());
    EXPECT_EQ (ui::buildModuleList (withoutFactory, "", {}).size(), 8u) << "the catalogue is still offered";
}

TEST_F (ModuleListFixture, TheScopeFilterIsAskedOnlyAboutRegisteredTypes)
{
    std::set<std::string> asked;
    auto filtered = sources();
    filtered.acceptsModuleType = [&asked] (const std::string& type)
    {
        // A set keeps each type once, so the count of 8 below is the number of different types
        // asked about, however often each was asked.
        asked.insert (type);
        // Refusing two types shows that the answer is obeyed for each type by itself: Mix goes
        // while Crossfade from the same category stays.
        return type != "DelayProcessor" && type != "MixProcessor";
    };

    const auto list = ui::buildModuleList (filtered, "", {});
    EXPECT_FALSE (moduleListScore (list, "Delay").has_value());
    EXPECT_FALSE (moduleListScore (list, "Mix").has_value());
    EXPECT_TRUE (moduleListScore (list, "Crossfade").has_value());
    EXPECT_EQ (asked.count ("NoSuchTypeProcessor"), 0u);
    EXPECT_EQ (asked.size(), 8u);
}

//==============================================================================
TEST (ModuleListSavedSubmodules, OnlyThoseThatCanBeMadeAreOffered)
{
    // Turns the factory record into a user's one: the resource name is emptied and a file takes
    // its place, so whether it is offered depends on the file.
    auto userRecord = [] (const juce::File& file)
    {
        auto record = savedSubmoduleRecord (file.getFileNameWithoutExtension().toStdString(), "", "", "User", {});
        record.source = presets::PresetSource::User;
        record.resourceName.clear();
        record.file = file;
        return record;
    };

    presets::PresetList list;
    list.push_back (savedSubmoduleRecord ("Embedded", "", "", "Factory", {}));
    // Nothing in this test creates the file, yet the record is offered. A record that names a file
    // is enough, and the disk is not asked.
    list.push_back (userRecord (nimbrel::test::home().getChildFile ("Kept.subd00iri")));
    // A user record with an empty path has nothing to be made from, so it is left out.
    list.push_back (userRecord (juce::File()));
    // From here on each record starts out available and has one thing changed, so each exclusion
    // is tested by itself.
    list.push_back (savedSubmoduleRecord ("Hidden", "", "", "Factory", {}));
    list.back().hidden = true;
    list.push_back (savedSubmoduleRecord ("Missing", "", "", "Factory", {}));
    list.back().resourceMissing = true;
    list.push_back (savedSubmoduleRecord ("Whole Patch", "", "", "Factory", {}));
    list.back().kind = presets::PresetKind::Patch;

    const ui::ModuleListSources sources { nullptr, {}, &list };
    EXPECT_EQ (moduleListNames (ui::buildModuleList (sources, "", {})), (std::vector<std::string> { "Embedded", "Kept" }));
    EXPECT_TRUE (ui::isSavedSubmoduleAvailable (list[0]));
    EXPECT_TRUE (ui::isSavedSubmoduleAvailable (list[1]));
    // Starts at 2 because the first two records are the available ones checked above.
    for (std::size_t index = 2; index < list.size(); ++index)
        EXPECT_FALSE (ui::isSavedSubmoduleAvailable (list[index])) << list[index].title;
}

// The lists are built on every frame they show: whether a user's file is there is settled when the
// library is indexed, and a file deleted since goes at the next rescan, not at the next frame.
TEST (ModuleListSavedSubmodules, AFileDeletedAfterIndexingStaysOfferedUntilTheRescan)
{
    const auto folder = nimbrel::test::makeUniqueFolder (nimbrel::test::home(), "module-list");
    const auto kept = folder.getChildFile ("Kept.subd00iri");
    const auto deleted = folder.getChildFile ("Deleted.subd00iri");
    // The text is deliberately no valid submodule, to show that indexing does not drop a file it
    // cannot load.
    ASSERT_TRUE (kept.replaceWithText ("not a submodule document at all"));
    ASSERT_TRUE (deleted.replaceWithText ("{}"));

    presets::PresetLibraryIndex::Options options;
    options.userFolder = folder;
    // Leaves only the two files of this folder in the index, so the expected lists hold nothing
    // from the factory library.
    options.includeFactoryPresets = false;
    presets::PresetLibraryIndex index (options);
    // Waits up to 20 seconds for a finished snapshot with a higher generation than the one given.
    // On a timeout it returns an empty snapshot, which the null checks on its presets below turn
    // into a failure.
    const auto indexed = [&index] (std::uint64_t after)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            auto snapshot = index.getSnapshot();
            if (snapshot.ready && ! snapshot.busy && snapshot.generation > after)
                return snapshot;
            juce::Thread::yield();
        }
        return presets::PresetIndexSnapshot {};
    };
    index.requestIndexing();
    const auto first = indexed (0);
    ASSERT_NE (first.presets, nullptr);
    // The sources take a bare pointer into the snapshot. It stays valid because first lives to the
    // end of the test and keeps its list.
    const ui::ModuleListSources before { nullptr, {}, first.presets.get() };
    const std::vector<std::string> both { "Deleted", "Kept" };
    EXPECT_EQ (moduleListNames (ui::buildModuleList (before, "", {})), both)
        << "a file that exists is offered even when it does not load: making it reports the failure";

    ASSERT_TRUE (deleted.deleteFile());
    EXPECT_EQ (moduleListNames (ui::buildModuleList (before, "", {})), both) << "the frames never look at the disk";

    index.requestRescan();
    // Passing the first generation matters: the old snapshot may still be ready and not busy just
    // after the request, and with 0 it would be taken for the result of the rescan.
    const auto rescanned = indexed (first.generation);
    ASSERT_NE (rescanned.presets, nullptr);
    const ui::ModuleListSources after { nullptr, {}, rescanned.presets.get() };
    EXPECT_EQ (moduleListNames (ui::buildModuleList (after, "", {})), (std::vector<std::string> { "Kept" }));

    folder.deleteRecursively();
}

//==============================================================================
TEST (ModuleListSearchText, IsTrimmedLowerCasedAndDecodedWithoutTrustingTheBytes)
{
    struct Case { std::string text; std::u32string expected; const char* what; };
    // Bytes that cannot be decoded become U+FFFD instead of being dropped. A valid start that is
    // cut short gives one mark for all its bytes, as with "del" and two bytes. Bytes that can
    // never form a character give one each, so the encoded surrogate gives three. The literal with
    // \xff is split because the "b" after it would otherwise be read as part of the hex escape.
    const Case cases[] = {
        { "  Tape DELAY\t", U"tape delay", "trimmed, ASCII lower-cased" },
        { " Dor\xc3\xa9 ", U"dor\u00e9", "two-byte sequence" },
        { "\xe2\x82\xac\xf0\x9f\x8e\xb8", U"\u20ac\U0001f3b8", "three- and four-byte sequences" },
        { "a\xff" "b", U"a\ufffdb", "a byte that never starts a sequence" },
        { "del\xe2\x82", U"del\ufffd", "a sequence cut by the end of the text" },
        { "\xe2\x82" "x", U"\ufffdx", "a sequence cut by an ASCII byte" },
        { "\xc0\xaf", U"\ufffd\ufffd", "an overlong form" },
        { "\xed\xa0\x80", U"\ufffd\ufffd\ufffd", "an encoded surrogate" },
        { "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", "beyond U+10FFFF" },
        { "   ", U"", "only white space" },
        { "", U"", "empty" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::normaliseSearchText (c.text), c.expected) << c.what;
}

TEST_F (ModuleListFixture, HostileSearchTextsGiveAListOrNothing)
{
    EXPECT_TRUE (build (std::string (1000, 'x')).empty());
    // The 11 are the eight catalogue modules and the three saved submodules, the same as for an
    // empty search.
    EXPECT_EQ (build (std::string (1000, ' ')).size(), 11u) << "a thousand spaces is no search at all";
    EXPECT_TRUE (build (std::string (1000, '\xff')).empty());
    // Here the search and the category filter are both broken text. The filter alone already
    // leaves nothing, since no category has such a name.
    EXPECT_TRUE (build ("\xe2\x82", "\xff\xfe").empty());
    EXPECT_EQ (moduleListNames (build ("dela\xe2")), std::vector<std::string>()) << "a cut sequence matches nothing";
    // The length 6 is given because a string made from the bare literal would end at the zero
    // byte. It also matters for the result: a search cut down to "del" would find Delay.
    EXPECT_EQ (moduleListNames (build (std::string ("del\0ay", 6))), std::vector<std::string>()) << "an embedded zero byte";

    // A text running to the edge of its buffer: the view is not read past its end.
    const std::string buffer = "ladder\xe2";
    // The view covers the six letters only, and the byte behind them begins a sequence that is
    // never finished. Reading one byte too far would add a replacement mark to the search, and
    // Ladder would no longer match.
    EXPECT_EQ (moduleListNames (build (std::string_view (buffer.data(), 6))), (std::vector<std::string> { "Ladder" }));
}

//==============================================================================
TEST (ModuleListIndex, IsClampedIntoTheList)
{
    struct Case { int index, count, expected; };
    // The result lies between 0 and count - 1, so 9 of 4 becomes 3. An empty list or a negative
    // count gives 0, which is then no valid position, so callers still have to check for an empty
    // list. The extreme values show that nothing overflows on the way.
    const Case cases[] = {
        { 5, 0, 0 }, { -3, 4, 0 }, { 9, 4, 3 }, { 2, 4, 2 }, { 0, 1, 0 }, { 3, 4, 3 }, { 4, 4, 3 },
        { INT_MIN, 4, 0 }, { INT_MAX, 4, 3 }, { 7, -2, 0 }, { INT_MAX, INT_MAX, INT_MAX - 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::clampListIndex (c.index, c.count), c.expected) << c.index << " of " << c.count;
}

//==============================================================================
// Over what ships: every catalogue module that can be made, in catalogue order, then the factory
// library's submodules.
TEST (ModuleListRealSources, EmptySearchOffersEveryModuleThatCanBeMade)
{
    const auto& categories = presets::getModuleCatalog().categories();
    presets::PresetList factoryPresets;
    presets::loadFactoryPresetList (factoryPresets);

    const ui::ModuleListSources sources { &categories, {}, &factoryPresets };
    const auto list = ui::buildModuleList (sources, "", {});

    // Walks through the list in step with the catalogue. Entries with an unregistered type are
    // skipped without moving it, so one module missing, added or out of order makes the
    // comparisons below fail.
    std::size_t position = 0;
    std::size_t registeredCount = 0;
    for (const auto& category : categories)
        for (const auto& entry : category.modules)
        {
            if (! Quorvane::Nimbrel::Processors::isProcessorTypeRegistered (entry.className))
                continue;

            ++registeredCount;
            // Has to stop the test here, because the next lines would read past the end of a list
            // that is too short.
            ASSERT_LT (position, list.size()) << entry.className;
            // Compares addresses, which works because the loop and the sources use the same
            // catalogue object.
            EXPECT_EQ (list[position].entry, &entry) << entry.className;
            EXPECT_EQ (list[position].category, category.name);
            ++position;
        }

    // Without this an empty catalogue would pass, since the loops above would compare nothing.
    EXPECT_GT (registeredCount, 80u) << "the catalogue was read";

    std::vector<std::string> submoduleTitles;
    // Goes on where the catalogue ended, so everything left must be a saved submodule.
    for (; position < list.size(); ++position)
    {
        EXPECT_EQ (list[position].kind, ui::ModuleListItemKind::savedSubmodule);
        submoduleTitles.push_back (list[position].record->title);
    }
    EXPECT_FALSE (submoduleTitles.empty()) << "the factory library's submodule is offered";

    for (const auto& item : list)
        EXPECT_EQ (item.score, 1);
}

TEST (ModuleListRealSources, SearchFindsTheCatalogueModuleByName)
{
    const ui::ModuleListSources sources { &presets::getModuleCatalog().categories(), {}, nullptr };

    const auto list = ui::buildModuleList (sources, "Delay", {});
    ASSERT_FALSE (list.empty());
    // Other names starting with "Delay" would score 100 as well. This one still comes first,
    // because a name sorts before longer ones that begin with it.
    EXPECT_EQ (list.front().name, "Delay");
    EXPECT_EQ (list.front().entry->className, "DelayProcessor");
    EXPECT_EQ (list.front().score, 100);

    // Every shipped category name, punctuation and all, works as a filter.
    for (const auto& category : presets::getModuleCatalog().categories())
        for (const auto& item : ui::buildModuleList (sources, "", category.name))
            EXPECT_EQ (item.category, category.name);
}

} // namespace
