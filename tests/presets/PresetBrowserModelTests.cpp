/*
 * Drives PresetBrowserModel, which turns an index snapshot into a filtered list, category counts,
 * a selection and next/previous stepping. Most tests use BrowserFixture: FakeIndex::publish()
 * stores a list and raises the generation, modelWith() builds a model on it and refreshes, and the
 * test then sets filters or steps and reads back ids. The model takes new data in
 * refreshSnapshot(), so publishing alone changes nothing it shows. The last test uses the default
 * constructor and the real shared index, and so has to wait for indexing.
 */
#include <gtest/gtest.h>

#include "PresetTestFolder.h"

#include "presets/PresetBrowserModel.h"
#include "presets/PresetLibraryIndex.h"

#include <algorithm>

using namespace Quorvane::Nimbrel::Presets;

namespace
{
    // Hands the model whatever list the test publishes.
    struct FakeIndex final : PresetIndexSource
    {
        // Counts the call and starts no work, so the test itself decides when a list arrives.
        void requestIndexing() override { ++indexingRequests; }
        void requestRescan() override { ++rescans; }
        PresetIndexSnapshot getSnapshot() const override { return snapshot; }

        // Puts a new list object in place instead of editing the old one, so a model that still
        // holds the previous snapshot is not disturbed. The size in the status is read from the
        // stored list because the argument has been moved from by then. Raising the generation is
        // what makes the next refreshSnapshot() take the data.
        void publish (PresetList list)
        {
            snapshot.presets = std::make_shared<const PresetList> (std::move (list));
            snapshot.status = std::to_string (snapshot.presets->size()) + " presets indexed";
            ++snapshot.generation;
        }

        // Open to the tests, so that one of them can change a field without raising the
        // generation.
        PresetIndexSnapshot snapshot;
        int indexingRequests = 0;
        int rescans = 0;
    };

    // Id and patch id are equal here, so a test can step from the same string it expects in a
    // result. The hidden, missing and submodule states keep their defaults; tests set them on the
    // returned record.
    PresetRecord factory (std::string id, std::string title, PresetCategory category = PresetCategory::reverb)
    {
        PresetRecord r;
        r.id = id;
        r.patchId = id;
        r.title = std::move (title);
        r.category = category;
        r.source = PresetSource::Factory;
        r.sourceLabel = "Factory";
        r.resourceName = "init_d00iri";
        return r;
    }

    // Sets no patch id, so stepping has to find such a record by its title or by the selection.
    // The id is built from the full path, and the file has to exist on disk for the preset to
    // count as loadable.
    PresetRecord user (const juce::File& file, std::string title, PresetCategory category = PresetCategory::delay)
    {
        PresetRecord r;
        r.id = "file:" + file.getFullPathName().toStdString();
        r.title = std::move (title);
        r.category = category;
        r.source = PresetSource::User;
        r.sourceLabel = "User";
        r.file = file;
        return r;
    }

    // visibleIndices() holds positions in presets(), not records, so both have to be read from the
    // same snapshot with no refresh in between.
    std::vector<std::string> visibleIds (const PresetBrowserModel& model)
    {
        std::vector<std::string> ids;
        for (const auto position : model.visibleIndices())
            ids.push_back (model.presets()[position].id);
        return ids;
    }

    // The placeholder lets a missing result be compared and printed like any id.
    std::string idOf (const std::optional<PresetRecord>& record)
    {
        return record.has_value() ? record->id : std::string ("<none>");
    }

    // GoogleTest builds a new fixture for each test, so the request counters and the generation
    // start from zero every time.
    struct BrowserFixture : ::testing::Test
    {
        // Shared with the model, so a test can publish again or read the counters after the model
        // has been built.
        std::shared_ptr<FakeIndex> index = std::make_shared<FakeIndex>();
        PresetTestFolder folder;

        // The list is published first so that the refresh finds it. A second call in one test
        // publishes over the first list, but the earlier model keeps what it has until it is
        // refreshed itself.
        PresetBrowserModel modelWith (PresetList list)
        {
            index->publish (std::move (list));
            PresetBrowserModel model (index);
            model.refreshSnapshot();
            return model;
        }
    };
} // namespace

TEST_F (BrowserFixture, EmptyListGivesNothing)
{
    auto model = modelWith ({});

    EXPECT_EQ (index->indexingRequests, 1) << "the constructor requests indexing";
    // An empty list still counts as a snapshot; only the view, the counts, the selection and the
    // steps derived from it are empty.
    EXPECT_TRUE (model.hasSnapshot());
    EXPECT_TRUE (model.visibleIndices().empty());
    EXPECT_TRUE (model.categoryCounts().empty());
    EXPECT_FALSE (model.selectedPresetId().has_value());
    EXPECT_FALSE (model.nextPreset ("", "").has_value());
    EXPECT_FALSE (model.previousPreset ("", "").has_value());
}

// Hidden and missing records drop out of both the view and the counts: of the five reverb records
// only "hall", "accented" and "lower" are counted. The status still says 8, because it is the
// index's own text about the full list.
TEST_F (BrowserFixture, FiltersAndCountsFollowSearchSourceAndCategory)
{
    auto tagged = user (folder.write ("t.d00iri", "{}"), "Plain", PresetCategory::delay);
    tagged.tags = { "warm", "Shimmer" };
    // A category value outside the known ones does not lose the record: it is listed, and counted
    // as "misc".
    auto outside = factory ("outside", "Strange", static_cast<PresetCategory> (77));
    auto hidden = factory ("hidden", "Secret Reverb");
    hidden.hidden = true;
    auto imported = factory ("imported", "Brought In", PresetCategory::delay);
    imported.source = PresetSource::Imported;
    imported.sourceLabel = "Imported";
    auto accented = factory ("accented", "Écho");
    auto lowerAccented = factory ("lower", "écho");
    auto missing = factory ("missing", "Not Built In");
    missing.resourceMissing = true;

    auto model = modelWith ({ factory ("hall", "Big Hall"), tagged, outside, hidden, imported, accented, lowerAccented, missing });

    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { "hall", tagged.id, "outside", "imported", "accented", "lower" }));
    EXPECT_EQ (model.categoryCounts(), (std::map<std::string, int> { { "reverb", 3 }, { "delay", 2 }, { "misc", 1 } }));
    EXPECT_FALSE (model.filtersActive());
    // Nothing was selected by hand; the first refresh picked the first visible record.
    EXPECT_EQ (model.selectedPresetId().value_or (""), "hall");
    EXPECT_EQ (model.statusText(), "8 presets indexed");

    struct Case { const char* search; std::vector<std::string> ids; };
    for (const auto& [search, ids] : {
             Case { "REV", { "hall", "accented", "lower" } },          // the Reverb label; the hidden and missing ones never
             Case { "shimmer", { tagged.id } },                        // one of the tags
             Case { "misc", { "outside" } },                           // an id outside the table reads "Misc"
             Case { "é", { "lower" } },                                // no case folding beyond ASCII
             Case { "user", { tagged.id } },                           // the source label
             Case { "big  hall", {} } })                               // spaces are not trimmed or collapsed
    {
        // Each call replaces the previous search text, so the cases do not build on each other.
        model.setSearchText (search);
        EXPECT_EQ (visibleIds (model), ids) << search;
        EXPECT_TRUE (model.filtersActive());
    }

    // The search is cleared first because the filters combine: the last case matched nothing and
    // would leave the delay list empty as well.
    model.setSearchText ("");
    model.setCategoryFilter (PresetCategory::delay);
    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { tagged.id, "imported" }));
    EXPECT_EQ (model.categoryCounts().at ("reverb"), 3) << "counts ignore the category filter";

    model.setCategoryFilter (std::nullopt);
    // Imported presets belong to neither switch, so one remains when both are off. The switches
    // alone also make filtersActive() true, since search and category are clear by now.
    model.setShowFactory (false);
    model.setShowUser (false);
    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { "imported" }));
    EXPECT_TRUE (model.filtersActive());
}

TEST_F (BrowserFixture, AllListsEachPresetOnceAndWelcomeKeepsItsCopies)
{
    // The copy keeps title, source and patch id; only the id prefix and the category change. Copy
    // and preset therefore answer to the same patch id and differ by id.
    const auto welcomeCopyOf = [] (PresetRecord record)
    {
        record.id = std::string (welcomeCopyIdPrefix) + record.id;
        record.category = PresetCategory::welcome;
        return record;
    };
    const auto hall = factory ("hall", "Big Hall");
    const auto echo = factory ("echo", "Tape Echo", PresetCategory::delay);
    auto initCopy = welcomeCopyOf (factory ("init", "Init"));
    initCopy.hidden = true;
    auto ownWelcome = user (folder.write ("w.d00iri", "{}"), "My Welcome", PresetCategory::welcome);

    auto model = modelWith ({ welcomeCopyOf (hall), welcomeCopyOf (echo), initCopy, ownWelcome, hall, echo });

    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { ownWelcome.id, "hall", "echo" }))
        << "a user file of the Welcome category is no copy: it is listed under All";
    // The three are the copies of "hall" and "echo" and the user's own file; the hidden init copy
    // is not counted.
    EXPECT_EQ (model.categoryCounts().at ("welcome"), 3) << "the Welcome count keeps the copies";

    model.setCategoryFilter (PresetCategory::welcome);
    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { "welcome:hall", "welcome:echo", ownWelcome.id }));

    model.setCategoryFilter (std::nullopt);
    model.setSearchText ("echo");
    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { "echo" })) << "a search under All finds one row";
}

// A rebuild keeps the selection if its record is still visible, otherwise moves it to the first
// visible record, or clears it when the view is empty. setSelectedPresetId() does not check the id
// against the list.
TEST_F (BrowserFixture, SelectionSurvivesOnlyWhileVisible)
{
    auto model = modelWith ({ factory ("a", "Alpha"), factory ("b", "Beta", PresetCategory::delay) });

    // Setting a filter to its current value does not rebuild: an unchecked selection stays as set.
    model.setSelectedPresetId ("not-listed");
    model.setSearchText ("");
    model.setCategoryFilter (std::nullopt);
    model.setShowFactory (true);
    model.setShowUser (true);
    // The generation has not moved, so this does not rebuild either; a rebuild would have replaced
    // "not-listed" with "a".
    model.refreshSnapshot();
    EXPECT_EQ (model.selectedPresetId().value_or (""), "not-listed");

    model.setSelectedPresetId ("b");
    model.setSearchText ("a");   // both titles hold an "a": b stays
    EXPECT_EQ (model.selectedPresetId().value_or (""), "b");

    // The search for "a" still applies. "Alpha" is a reverb and stays, "Beta" is a delay and drops
    // out, so the selection moves from "b" to "a".
    model.setCategoryFilter (PresetCategory::reverb);
    EXPECT_EQ (model.selectedPresetId().value_or (""), "a") << "a hidden selection moves to the first visible record";

    model.setSearchText ("nothing matches");
    EXPECT_FALSE (model.selectedPresetId().has_value());
}

TEST_F (BrowserFixture, RefreshRebuildsOnlyWhenTheGenerationMoves)
{
    auto model = modelWith ({ factory ("a", "Alpha") });
    const auto generation = model.generation();

    // Written past publish(), so the generation stays the same and the model has to go on showing
    // the old status and busy flag.
    index->snapshot.status = "changed without a new generation";
    index->snapshot.busy = true;
    model.refreshSnapshot();
    EXPECT_EQ (model.statusText(), "1 presets indexed");
    EXPECT_FALSE (model.indexBusy());

    index->publish ({ factory ("a", "Alpha"), factory ("b", "Beta") });
    // Read after publish() but before the refresh, so this is the address of the old list, which
    // the model still shows.
    const auto heldList = &model.presets();
    model.refreshSnapshot();
    EXPECT_GT (model.generation(), generation);
    EXPECT_EQ (model.presets().size(), 2u);
    EXPECT_NE (&model.presets(), heldList);

    model.rescan();
    EXPECT_EQ (index->rescans, 1);
}

// The list holds, from position 0: the hidden init copy, One, Sub, Missing, Gone, Two, Kept.
// Stepping can land on 1, 5 and 6; the others are hidden, a submodule, without their resource or
// without their file.
TEST_F (BrowserFixture, SteppingWrapsAndSkipsWhatCannotBeLoaded)
{
    const auto kept = folder.write ("kept.d00iri", "{}");
    const auto deleted = folder.write ("deleted.d00iri", "{}");
    auto submodule = factory ("sub", "Sub");
    submodule.kind = PresetKind::Submodule;
    auto missing = factory ("missing", "Missing");
    missing.resourceMissing = true;
    auto welcomeInit = factory ("welcome:init", "Init", PresetCategory::welcome);
    welcomeInit.patchId = "init";
    welcomeInit.hidden = true;

    auto model = modelWith ({ welcomeInit, factory ("one", "One"), submodule, missing, user (deleted, "Gone"),
                              factory ("two", "Two"), user (kept, "Kept") });
    // Happens after the model has refreshed: record 4 is still in its list, and
    // loadableVisibleIndices() has to leave it out without a new snapshot.
    deleted.deleteFile();
    const auto keptId = "file:" + kept.getFullPathName().toStdString();

    EXPECT_EQ (model.loadableVisibleIndices(), (std::vector<std::size_t> { 1, 5, 6 }));

    struct Step { int direction; const char* patchId; const char* title; std::string expected; };
    for (const auto& [direction, patchId, title, expected] : {
             Step { +1, "one", "", "two" },
             Step { +1, "", "Kept", "one" },              // wraps from the last entry to the first loadable
             Step { -1, "one", "", keptId },              // and backwards from the first to the last
             Step { +1, "", "Unknown", "one" },           // not found: first loadable forwards...
             Step { -1, "", "Unknown", keptId },          // ...last loadable backwards
             Step { +1, " init ", "", "one" },            // the hidden init copy is a starting point...
             Step { -1, "init", "", keptId } })           // ...but never a result
    {
        // Clears the selection that the previous step left behind; otherwise it could decide the
        // starting point in place of the patch id and title under test.
        model.setSelectedPresetId ("");
        const auto result = direction > 0 ? model.nextPreset (patchId, title) : model.previousPreset (patchId, title);
        EXPECT_EQ (idOf (result), expected) << direction << " from '" << patchId << "' / '" << title << "'";
        // A step also selects the record it returns.
        EXPECT_EQ (model.selectedPresetId().value_or (""), expected);
    }

    // The selection identifies the loaded patch first, provided its title still matches.
    model.setSelectedPresetId ("two");
    // Starting from patch id "one" would give "two"; starting from the selected "two" gives the
    // kept file.
    EXPECT_EQ (idOf (model.nextPreset ("one", "Two")), keptId);
}

TEST_F (BrowserFixture, SteppingHonoursFiltersUnlessBrowsingEverything)
{
    auto model = modelWith ({ factory ("r1", "Room"), factory ("d1", "Echo", PresetCategory::delay), factory ("r2", "Plate") });

    model.setCategoryFilter (PresetCategory::reverb);
    EXPECT_EQ (idOf (model.nextPreset ("r1", "")), "r2");
    EXPECT_EQ (idOf (model.nextPreset ("r2", "")), "r1");

    // Stepping now walks the whole list r1, d1, r2, while the visible list stays r1, r2.
    model.setBrowseOnlyFiltered (false);
    EXPECT_EQ (idOf (model.nextPreset ("r1", "")), "d1");
    EXPECT_EQ (model.selectedPresetId().value_or (""), "d1") << "may name a record outside the view until the next rebuild";
    EXPECT_EQ (visibleIds (model), (std::vector<std::string> { "r1", "r2" }));
}

TEST_F (BrowserFixture, SteppingWalksTheListedOrderOnceWithFeaturedCopiesAtTheTop)
{
    // The index sorts the Welcome copies of featured presets to the top; the browser lists each
    // preset once, under its own category, and stepping follows that list.
    const auto welcomeCopyOf = [] (PresetRecord record)
    {
        record.id = std::string (welcomeCopyIdPrefix) + record.id;
        record.category = PresetCategory::welcome;
        return record;
    };
    auto circling = factory ("circling", "Circling Tape Echo", PresetCategory::delay);
    circling.tags = { "tape" };
    auto noReel = factory ("noreel", "No-Reel Tape Delay", PresetCategory::delay);
    auto spaceUnit = factory ("space", "Space Unit", PresetCategory::delay);
    spaceUnit.tags = { "tape" };
    auto motts = factory ("motts", "Motts", PresetCategory::modulation);
    motts.tags = { "tape" };

    auto model = modelWith ({ welcomeCopyOf (spaceUnit), welcomeCopyOf (circling), circling, factory ("d", "Dry Delay", PresetCategory::delay),
                              noReel, spaceUnit, motts });
    // Two records match by title, Space Unit and Motts by their tag. Dry Delay has neither, and
    // the two Welcome copies match but are not listed under All.
    model.setSearchText ("tape");
    ASSERT_EQ (visibleIds (model), (std::vector<std::string> { "circling", "noreel", "space", "motts" }));

    // Each step loads what it returned; the next one starts from there, as the top bar does.
    const auto walk = [&] (int direction, std::string from, int steps)
    {
        std::vector<std::string> titles;
        // Cleared once, so the first step starts from the given patch id. Later steps start from
        // the patch id of the record just returned, with that record selected.
        model.setSelectedPresetId ("");
        for (int i = 0; i < steps; ++i)
        {
            const auto record = direction > 0 ? model.nextPreset (from, "") : model.previousPreset (from, "");
            titles.push_back (record.has_value() ? record->title : "<none>");
            from = record.has_value() && record->patchId.has_value() ? *record->patchId : "";
        }
        return titles;
    };
    // Starts on the last row, so the first step wraps to the top, and five steps over four rows
    // come round to the first title again.
    EXPECT_EQ (walk (+1, "motts", 5),
               (std::vector<std::string> { "Circling Tape Echo", "No-Reel Tape Delay", "Space Unit", "Motts", "Circling Tape Echo" }));
    EXPECT_EQ (walk (-1, "circling", 4), (std::vector<std::string> { "Motts", "Space Unit", "No-Reel Tape Delay", "Circling Tape Echo" }));

    // A copy the browser showed under Welcome steps on in the list it was chosen from...
    model.setCategoryFilter (PresetCategory::welcome);
    // The search for "tape" is still set, so the Welcome view is "welcome:space", then
    // "welcome:circling", in the order they were published.
    model.setSelectedPresetId ("welcome:space");
    EXPECT_EQ (idOf (model.nextPreset ("space", "Space Unit")), "welcome:circling");

    // ...and under All it steps on from the preset itself.
    model.setCategoryFilter (std::nullopt);
    model.setSelectedPresetId ("welcome:space");
    // The selected copy is not in this view, so the start is the preset with the same patch id,
    // third of circling, noreel, space, motts.
    EXPECT_EQ (idOf (model.nextPreset ("space", "Space Unit")), "motts");
}

// With a single loadable record the wrap leads back to it rather than to an empty result. For
// "Twin" the title lookup stops at "t1", so forwards gives "x" and backwards wraps to "t2";
// starting at "t2" would give "t1" and "x".
TEST_F (BrowserFixture, TheOnlyLoadablePresetStepsToItselfAndEqualTitlesStartAtTheFirst)
{
    auto lonely = modelWith ({ factory ("only", "Only") });
    EXPECT_EQ (idOf (lonely.nextPreset ("only", "")), "only");

    auto twins = modelWith ({ factory ("t1", "Twin"), factory ("x", "Other"), factory ("t2", "Twin") });
    EXPECT_EQ (idOf (twins.nextPreset ("", "Twin")), "x");
    EXPECT_EQ (idOf (twins.previousPreset ("", "Twin")), "t2");
}

// An empty search text matches anything, and one longer than the text cannot match. Folding covers
// ASCII letters alone, so an accented capital and its small form stay different.
TEST (PresetBrowserModel, ContainsIgnoringAsciiCase)
{
    EXPECT_TRUE (PresetBrowserModel::containsIgnoringAsciiCase ("Anything", ""));
    EXPECT_TRUE (PresetBrowserModel::containsIgnoringAsciiCase ("Big Hall", "bIG h"));
    EXPECT_FALSE (PresetBrowserModel::containsIgnoringAsciiCase ("É", "é"));
    EXPECT_FALSE (PresetBrowserModel::containsIgnoringAsciiCase ("ab", "abc"));
}

// Runs on the real built-in presets, so adding or removing one changes the expected 68. That
// figure is the full list, hidden and missing rows included.
TEST (PresetBrowserModel, DefaultModelSharesTheProcessIndex)
{
    PresetBrowserModel model;
    // The refresh is part of the polled condition because the model learns of the index's progress
    // through it. Having a snapshot is not enough, since the index may still be busy.
    ASSERT_TRUE (eventually ([&] { model.refreshSnapshot(); return model.hasSnapshot() && ! model.indexBusy(); }));

    EXPECT_EQ (model.presets().size(), 68u) << "the test home has no user presets";
    EXPECT_EQ (model.statusText(), "68 presets indexed");
    // The hidden init copy is not counted, nor a featured row whose file is not built in.
    const auto shownWelcome = std::count_if (model.presets().begin(), model.presets().end(), [] (const PresetRecord& record)
    { return record.category == PresetCategory::welcome && ! record.hidden && ! record.resourceMissing; });
    EXPECT_EQ (model.categoryCounts().at ("welcome"), static_cast<int> (shownWelcome));
    // Keeps the comparison above from being satisfied by a nearly empty Welcome category.
    EXPECT_GE (shownWelcome, 6);
    // Equal generations tie the default model to the process-wide index rather than to one of its
    // own.
    EXPECT_EQ (getSharedPresetLibraryIndex()->getSnapshot().generation, model.generation());
}
