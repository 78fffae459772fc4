/*
 * Checks how preset records are gathered from the built-in factory list and a user folder, sorted,
 * and published as snapshots by a background thread. The first tests run a pass directly on the
 * test thread and inspect its records. The later ones drive a whole index object, whose per-file
 * callback lets a test hold the thread at a known point. Those tests share counters and a gate
 * with the index thread, so whatever the callback captures must outlive the index. Positions and
 * counts used here depend on the size of the factory list.
 */
#include <gtest/gtest.h>

#include "PresetTestFolder.h"
#include "SystemThreadName.h"

#include "presets/EmbeddedResources.h"
#include "presets/PresetLibraryIndex.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

using namespace Quorvane::Nimbrel::Presets;
using nimbrel::test::currentSystemThreadName;

namespace
{
    // Made up of 8 Welcome copies and 60 ordinary factory rows; the position checks further down
    // rely on that split as well as on the total.
    constexpr int factoryRecordCount = 68;

    // Sets only the user folder, so the other pass settings, including whether factory presets are
    // read, keep their defaults.
    PresetPassSettings passOver (const juce::File& userFolder)
    {
        PresetPassSettings settings;
        settings.userFolder = userFolder;
        return settings;
    }

    // Linear search that returns the first match, or null when the id is absent. The pointer
    // refers into the vector, so it dangles once the vector is changed or destroyed.
    const PresetRecord* findById (const std::vector<PresetRecord>& presets, const std::string& id)
    {
        for (const auto& record : presets)
            if (record.id == id)
                return &record;

        return nullptr;
    }

    // Rebuilds the id that a pass gives a user file, which is its full path behind a "file:"
    // prefix. A change to that format in the index must be made here too.
    std::string fileId (const juce::File& file)
    {
        return "file:" + file.getFullPathName().toStdString();
    }

    // Builds a record whose id equals its title, so a sorted list can be compared by id alone.
    PresetRecord record (std::string title, PresetCategory category, PresetSource source)
    {
        PresetRecord r;
        // The id must be copied before the next line moves the title away.
        r.id = title;
        r.title = std::move (title);
        r.category = category;
        r.source = source;
        return r;
    }

    // Holds every pass at its first user file until the test lets it through.
    struct PassGate
    {
        std::mutex mutex;
        // Serves both directions: a pass announces its arrival on it and the test announces a new
        // limit, which is why both sides use notify_all.
        std::condition_variable changed;
        // Running total of passes that have arrived; it is not lowered when one leaves.
        int entered = 0;
        // Highest arrival number that may go on; 0 holds the very first pass.
        int allowed = 0;

        // Called on the index thread. With allowed at 0 the first pass makes entered 1 and blocks;
        // allow (1) frees it, and the second pass, arriving as number 2, blocks again. The count
        // means passes only while the folder holds a single user file, since each file calls this
        // once.
        void enter()
        {
            std::unique_lock<std::mutex> lock (mutex);
            ++entered;
            changed.notify_all();
            // Waiting releases the mutex, so the test can still call allow and passesEntered while
            // a pass is held.
            changed.wait (lock, [this] { return entered <= allowed; });
        }

        // Takes a cumulative total, not an increment: after allow (1), letting a second pass
        // through needs allow (2).
        void allow (int passes)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            allowed = passes;
            changed.notify_all();
        }

        int passesEntered()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return entered;
        }

        // Returns false after ten seconds, so a pass that does not arrive fails the test instead
        // of hanging it.
        bool waitForEntered (int passes)
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, std::chrono::seconds (10), [&] { return entered >= passes; });
        }
    };
} // namespace

TEST (PresetLibraryIndex, FactoryListGivesWelcomeCopiesFirstThenTheListedRows)
{
    PresetTestFolder folder;
    // The child folder is not created, so this also shows that a missing user folder adds no
    // records and does not upset the pass.
    const auto pass = runIndexingPass (passOver (folder.root.getChildFile ("absent")));
    const auto& presets = pass.presets;

    // Must be an ASSERT, because the loop below indexes the first eight records without checking.
    ASSERT_EQ (presets.size(), static_cast<std::size_t> (factoryRecordCount));
    EXPECT_EQ (pass.status, "68 presets indexed");

    // The order matters: entry i is compared with record i of the sorted result.
    const char* welcomeIds[] { "init", "infected-phaser", "space-unit", "frame-dragger", "circular-delay-70",
                               "diamond-rain", "flanged-valley", "city-chamber" };
    for (std::size_t i = 0; i < std::size (welcomeIds); ++i)
    {
        EXPECT_EQ (presets[i].id, std::string ("welcome:qa.nimbrel.factory.") + welcomeIds[i]);
        EXPECT_EQ (presets[i].category, PresetCategory::welcome);
        EXPECT_EQ (presets[i].sourceGroup, "Welcome");
        EXPECT_EQ (presets[i].source, PresetSource::Factory);
        // Only the first copy, init, is hidden; the other seven are shown.
        EXPECT_EQ (presets[i].hidden, i == 0);
    }

    // The init preset is built in: its metadata is read, and only its (hidden) Welcome copy is listed.
    EXPECT_EQ (presets[0].title, "Init");
    EXPECT_EQ (presets[0].author, "Quorvane Audio");
    // The patch id comes from the metadata and lacks the "welcome:" prefix that sets the record id
    // of the copy apart.
    EXPECT_EQ (presets[0].patchId.value_or (""), "qa.nimbrel.factory.init");
    EXPECT_EQ (presets[0].resourceName, "init_d00iri");
    EXPECT_FALSE (presets[0].resourceMissing);
    EXPECT_EQ (findById (presets, "qa.nimbrel.factory.init"), nullptr);

    // A row whose patch file is not built in stays in the index as missing and untitled, under Misc
    // (the browser leaves it out); a built-in row carries its file's metadata.
    for (const auto& record : presets)
    {
        // Leaves the 60 ordinary factory rows; the Welcome copies were checked above.
        if (record.source != PresetSource::Factory || record.category == PresetCategory::welcome)
            continue;
        SCOPED_TRACE (record.id);
        // Asks the resource lookup directly, so the test follows whatever patch files are built in
        // and needs no list of missing ones.
        EXPECT_EQ (record.resourceMissing, ! resolveEmbeddedResourceName (record.resourceName).has_value());
        EXPECT_EQ (record.title == "Untitled", record.resourceMissing);
        if (record.resourceMissing)
            EXPECT_EQ (record.sourceGroup, "Misc");
        else
            EXPECT_EQ (record.author, "Quorvane Audio");
    }

    const auto* submodule = findById (presets, "qa.nimbrel.factory.mono-crusher");
    ASSERT_NE (submodule, nullptr);
    EXPECT_EQ (submodule->kind, PresetKind::Submodule);
    EXPECT_EQ (submodule->category, PresetCategory::submodules);
    // Rows outside the Welcome list exist once, without a prefixed twin.
    EXPECT_EQ (findById (presets, "welcome:qa.nimbrel.factory.mono-crusher"), nullptr);
}

// The factory list is read once per process and copied into every later pass; a reading that a
// stop request cut short gives nothing and is never the one kept.
TEST (PresetLibraryIndex, FactoryListIsReadOnceAndAReadingCutShortIsNotKept)
{
    // Joins id and title so that comparing two lists checks order, identity and metadata in one
    // step.
    const auto idsOf = [] (const std::vector<PresetRecord>& presets)
    {
        std::vector<std::string> ids;
        for (const auto& record : presets)
            ids.push_back (record.id + " / " + record.title);
        return ids;
    };

    // The stop callback answers false while the counter goes from 5 down to 1 and true on its
    // sixth call, which cuts the reading short partway through the 68 records.
    int rowsLeft = 5;
    EXPECT_FALSE (readFactoryPresetList ([&rowsLeft] { return rowsLeft-- <= 0; }).has_value());
    const auto whole = readFactoryPresetList();
    ASSERT_TRUE (whole.has_value());
    ASSERT_EQ (whole->size(), static_cast<std::size_t> (factoryRecordCount));

    // Stopped at once: nothing unless an earlier pass of this process kept the whole list.
    std::vector<PresetRecord> stopped;
    loadFactoryPresetList (stopped, [] { return true; });
    // Both outcomes are accepted because the kept list belongs to the process: whether it is
    // already filled depends on which tests ran before this one.
    EXPECT_TRUE (stopped.empty() || idsOf (stopped) == idsOf (*whole));

    // Two rounds, so that the second shows the kept list was copied and not used up or altered by
    // the first.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Starts with one record in place to show that loading appends and does not replace.
        std::vector<PresetRecord> presets { record ("Mine", PresetCategory::misc, PresetSource::User) };
        loadFactoryPresetList (presets);
        ASSERT_EQ (presets.size(), whole->size() + 1) << "pass " << pass;
        EXPECT_EQ (presets.front().title, "Mine") << "appended after what the pass had";
        // With the seeded record removed, the rest must match the whole list exactly.
        presets.erase (presets.begin());
        EXPECT_EQ (idsOf (presets), idsOf (*whole)) << "pass " << pass;
    }
}

// Lays out a folder with well-formed, malformed and hostile entries, runs one pass over it, and
// then checks which files are listed and with what values.
TEST (PresetLibraryIndex, UserFolderIsSearchedSafely)
{
    PresetTestFolder folder;
    const auto& root = folder.root;

    // An empty file has no metadata, so its title must come from the file name, with underscores
    // turned into spaces.
    const auto plain = folder.write ("My_Great_Patch.d00iri", "");
    // Padding in the patch id, title and tags is to be trimmed, and the empty tag dropped, leaving
    // "wide" and "dark".
    const auto deep = folder.write ("a/b/Deep.d00iri", R"({"metadata": {"patchId": " user.deep ", "title": " Deep Space ",
        "author": "Me", "category": "Reverb", "tags": [" wide ", "", "dark"]}})");
    // The extension alone makes this a submodule, while its category still comes from the
    // metadata.
    const auto submodule = folder.write ("sub/Verb_Part.subd00iri", R"({"metadata": {"category": "reverb"}})");
    const auto broken = folder.write ("broken.d00iri", "{ this is not json");
    const auto welcome = folder.write ("Greeting.d00iri", R"({"metadata": {"title": "Hello", "category": "welcome"}})");
    // Here "metadata" is not an object, so the title is read from the root instead; "tags" is a
    // string and not an array, so it yields no tags.
    const auto rootMetadata = folder.write ("root-form.d00iri", R"({"metadata": 5, "title": "From Root", "tags": "x"})");
    const auto hidden = folder.write (".hidden.d00iri", R"({"title": "Hidden File"})");
    // A million unclosed brackets would exhaust the stack of a parser that recursed once per level
    // without a limit.
    const auto nested = folder.write ("nested.d00iri", juce::String::repeatedString ("[", 1000000));
    folder.write ("notes.txt", "{}");
    // A folder whose name ends like a preset must be searched as a folder and not listed as a
    // file.
    folder.write ("folder.d00iri/Inside.d00iri", "{}");

    const auto oversized = root.getChildFile ("huge.d00iri");
    oversized.create();
    // Grows the file to one byte past the limit without having to write that much text.
    std::filesystem::resize_file (oversized.getFullPathName().toStdString(), maxPresetFileBytes + 1);

    // Opening a FIFO for reading blocks until a writer appears, so a pass that tried to read this
    // one would hang.
    ASSERT_EQ (::mkfifo (root.getChildFile ("pipe.d00iri").getFullPathName().toRawUTF8(), 0600), 0);
    const auto path = [&] (const char* relative) { return std::filesystem::path (root.getChildFile (relative).getFullPathName().toStdString()); };
    // Points back at the root; a search that followed it would meet every file again, without end.
    std::filesystem::create_directory_symlink (path (""), path ("loop"));
    // The same kind of cycle lower down, where a/back leads to a itself.
    std::filesystem::create_directory_symlink (path ("a"), path ("a/back"));
    // The link has a preset's extension but its target does not exist, so there is nothing to
    // list.
    std::filesystem::create_symlink (path ("gone"), path ("dangling.d00iri"));

    const auto pass = runIndexingPass (passOver (root));
    const auto& presets = pass.presets;

    // Counted are the eight files written first, the one inside folder.d00iri, and the oversized
    // one.
    const int userCount = 10;   // not the FIFO, the dangling link, notes.txt, nor anything twice through a link
    ASSERT_EQ (presets.size(), static_cast<std::size_t> (factoryRecordCount + userCount));
    EXPECT_EQ (pass.status, std::to_string (factoryRecordCount + userCount) + " presets indexed");

    const auto* plainRecord = findById (presets, fileId (plain));
    ASSERT_NE (plainRecord, nullptr);
    EXPECT_EQ (plainRecord->title, "My Great Patch");
    EXPECT_EQ (plainRecord->category, PresetCategory::misc);
    EXPECT_EQ (plainRecord->source, PresetSource::User);
    EXPECT_EQ (plainRecord->sourceLabel, "User");
    // A file directly in the root has an empty group; deeper files get their relative folder, such
    // as "a/b".
    EXPECT_EQ (plainRecord->sourceGroup, "");
    EXPECT_FALSE (plainRecord->patchId.has_value());

    const auto* deepRecord = findById (presets, fileId (deep));
    ASSERT_NE (deepRecord, nullptr);
    EXPECT_EQ (deepRecord->title, "Deep Space");
    EXPECT_EQ (deepRecord->patchId.value_or (""), "user.deep");
    EXPECT_EQ (deepRecord->author, "Me");
    EXPECT_EQ (deepRecord->category, PresetCategory::reverb);
    EXPECT_EQ (deepRecord->tags, (std::vector<std::string> { "wide", "dark" }));
    EXPECT_EQ (deepRecord->sourceGroup, "a/b");
    EXPECT_EQ (deepRecord->file, deep);
    EXPECT_EQ (deepRecord->fileSize, deep.getSize());
    // Milliseconds, compared with a tolerance of one second so that coarser file time stamps still
    // match.
    EXPECT_NEAR (static_cast<double> (deepRecord->modificationTime),
                 static_cast<double> (deep.getLastModificationTime().toMilliseconds()), 1000.0);

    const auto* submoduleRecord = findById (presets, fileId (submodule));
    ASSERT_NE (submoduleRecord, nullptr);
    EXPECT_EQ (submoduleRecord->kind, PresetKind::Submodule);
    // Being a submodule does not force the submodules category when the file names another one.
    EXPECT_EQ (submoduleRecord->category, PresetCategory::reverb);
    EXPECT_EQ (submoduleRecord->title, "Verb Part");

    const auto* rootRecord = findById (presets, fileId (rootMetadata));
    ASSERT_NE (rootRecord, nullptr);
    EXPECT_EQ (rootRecord->title, "From Root");
    EXPECT_TRUE (rootRecord->tags.empty());

    ASSERT_NE (findById (presets, fileId (hidden)), nullptr);
    EXPECT_EQ (findById (presets, fileId (hidden))->title, "Hidden File");
    EXPECT_NE (findById (presets, fileId (root.getChildFile ("folder.d00iri/Inside.d00iri"))), nullptr);

    // Unusable content keeps the defaults taken from the file's name and place.
    for (const auto& file : { broken, nested, oversized })
    {
        const auto* defaults = findById (presets, fileId (file));
        ASSERT_NE (defaults, nullptr) << file.getFileName();
        // These three names hold no underscores, so the default title equals the bare file name.
        EXPECT_EQ (defaults->title, file.getFileNameWithoutExtension().toStdString());
        EXPECT_EQ (defaults->category, PresetCategory::misc);
    }
    // The size is still recorded for a file whose content is too large to use.
    EXPECT_EQ (findById (presets, fileId (oversized))->fileSize, maxPresetFileBytes + 1);

    // The user's Welcome file joins the Welcome block after the factory copies; user records follow the
    // factory ones, grouped by category label.
    EXPECT_EQ (presets[8].id, fileId (welcome));
    EXPECT_EQ (presets[9].source, PresetSource::Factory);
    // Positions 0 to 7 hold the factory Welcome copies, 8 the user's one, and 9 to 68 the 60
    // factory rows, so the user block starts at 10 + 59 = 69.
    EXPECT_EQ (presets[10 + 59].source, PresetSource::User);
    // "Misc" sorts before "Reverb", so the seven uncategorised user files come ahead of the two
    // reverb ones.
    EXPECT_EQ (presets[10 + 59].category, PresetCategory::misc);
    EXPECT_EQ (presets.back().category, PresetCategory::reverb);
    EXPECT_EQ (presets.back().title, "Verb Part");   // "Deep Space" < "Verb Part", both Reverb
}

TEST (PresetLibraryIndex, SortGoesByWelcomeSourceCategoryLabelThenTitle)
{
    // Given out of order on purpose, with near ties in each sort key: Welcome against the rest,
    // source, category label, and title regardless of case.
    std::vector<PresetRecord> presets {
        record ("beta", PresetCategory::delay, PresetSource::User),
        record ("Zed", PresetCategory::welcome, PresetSource::User),
        record ("same", PresetCategory::reverb, PresetSource::User),
        record ("Alpha", PresetCategory::delay, PresetSource::User),
        record ("same", PresetCategory::reverb, PresetSource::Factory),
        record ("Case", PresetCategory::misc, PresetSource::Factory),
        record ("case", PresetCategory::misc, PresetSource::Factory),
        record ("Any", PresetCategory::atmospheres, PresetSource::Imported),
        record ("First", PresetCategory::welcome, PresetSource::Factory),
        record ("Outside", static_cast<PresetCategory> (42), PresetSource::Factory),
    };
    // Two records share the title "same"; a distinct id for the user one lets the result tell them
    // apart while the sort still sees equal titles.
    presets[2].id = "user same";

    // The sort has to be stable: "Case" and "case" compare as equal, and only stability fixes
    // their order.
    std::stable_sort (presets.begin(), presets.end(), comparePresetRecords);

    std::vector<std::string> order;
    for (const auto& r : presets)
        order.push_back (r.id);

    // Welcome entries by source; Factory: "Case"/"case" keep their order and an id outside the table
    // sorts as "Misc" by title; then User by label ("Delay" < "Reverb"), Imported last.
    EXPECT_EQ (order, (std::vector<std::string> { "First", "Zed", "Case", "case", "Outside", "same", "Alpha", "beta",
                                                  "user same", "Any" }));
}

TEST (PresetLibraryIndex, RequestsStartOnePassAndPublishSnapshots)
{
    PresetTestFolder folder;
    folder.write ("One.d00iri", "{}");

    // Declared before the index, as are the two name strings, because the callback uses them on
    // the index thread until the index is destroyed.
    PassGate gate;
    juce::String threadName, systemThreadName;
    PresetLibraryIndex::Options options;
    options.userFolder = folder.root;
    // Leaves One.d00iri as the only record, so list sizes and status texts are simple to predict.
    options.includeFactoryPresets = false;
    // Runs on the index thread, which is why the thread's names can be captured here; the test
    // reads them only after the index is no longer busy.
    options.beforeUserFile = [&] (const juce::File&)
    {
        threadName = juce::Thread::getCurrentThread()->getThreadName();
        systemThreadName = currentSystemThreadName();
        gate.enter();
    };

    PresetLibraryIndex index (options);
    // Construction alone starts no thread; the first request does.
    EXPECT_FALSE (index.isIndexThreadRunning());
    const auto initial = index.getSnapshot();
    // Before any pass the list is empty but not null, so readers may use it without a check.
    ASSERT_NE (initial.presets, nullptr);
    EXPECT_TRUE (initial.presets->empty());
    EXPECT_EQ (initial.generation, 0u);
    EXPECT_FALSE (initial.busy || initial.ready);

    index.requestIndexing();
    index.requestIndexing();
    // The gate still holds the pass, so this state cannot move on while it is examined.
    const auto requested = index.getSnapshot();
    EXPECT_EQ (requested.generation, 1u) << "the second request does nothing";
    EXPECT_TRUE (requested.busy);
    EXPECT_FALSE (requested.ready);
    EXPECT_EQ (requested.status, "Indexing presets...");
    EXPECT_TRUE (index.isIndexThreadRunning());

    // Two rescans while the first pass runs: that pass publishes "still busy", then one more pass runs.
    ASSERT_TRUE (gate.waitForEntered (1));
    index.requestRescan();
    index.requestRescan();
    // Lets only the first pass through; the follow-up pass stops at the gate as number 2, which
    // keeps the in-between state observable.
    gate.allow (1);
    ASSERT_TRUE (gate.waitForEntered (2));
    // Ready turns true with the first published list, even though busy stays true for the pass
    // that follows.
    ASSERT_TRUE (eventually ([&] { return index.getSnapshot().ready; }));

    const auto between = index.getSnapshot();
    EXPECT_TRUE (between.busy);
    EXPECT_EQ (between.status, "Indexing presets...");
    EXPECT_EQ (between.presets->size(), 1u);

    gate.allow (2);
    ASSERT_TRUE (eventually ([&] { return ! index.getSnapshot().busy; }));
    const auto published = index.getSnapshot();
    EXPECT_EQ (published.status, "1 presets indexed");
    EXPECT_GT (published.generation, between.generation);
    EXPECT_EQ (threadName, "Nimbrel presets");
    EXPECT_EQ (systemThreadName, "Nimbrel presets") << "the name the system shows (15 characters at most)";
    EXPECT_NE (published.presets, between.presets) << "each pass publishes a new list; the old one stays valid";
    // Reads the earlier snapshot after a newer list has replaced it, which shows that the snapshot
    // keeps its own list alive.
    EXPECT_EQ (between.presets->front().title, "One");

    // Gives an unwanted third pass time to reach the gate, where it would raise the count to 3.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (gate.passesEntered(), 2) << "any number of requests during a pass cause exactly one more";
    EXPECT_EQ (index.getSnapshot().generation, published.generation);
}

TEST (PresetLibraryIndex, RescanBeforeAnyRequestStartsIndexing)
{
    PresetTestFolder folder;
    PresetLibraryIndex::Options options;
    options.userFolder = folder.root;
    PresetLibraryIndex index (options);

    // With no request before it, a rescan counts as the first one and starts the thread.
    index.requestRescan();
    ASSERT_TRUE (eventually ([&] { return index.getSnapshot().ready && ! index.getSnapshot().busy; }));
    // The user folder is empty and factory presets are included by default, so exactly the factory
    // records remain.
    EXPECT_EQ (index.getSnapshot().presets->size(), static_cast<std::size_t> (factoryRecordCount));
}

// A user folder of three presets whose pass is held at its first file until its thread is asked
// to stop, so that what a test counts does not depend on how fast either thread runs.
struct HeldFirstFilePass
{
    // The callback captures this, so the object has to stay where it was built and outlive every
    // index given its options.
    HeldFirstFilePass()
    {
        // Three files, so that a pass ignoring the stop would count more than one visit.
        for (int i = 0; i < 3; ++i)
            folder.write ("many/Patch_" + juce::String (i) + ".d00iri", "{}");
        options.userFolder = folder.root;
        options.beforeUserFile = [this] (const juce::File&)
        {
            ++filesVisited;
            passRunning.signal();
            // Only a stop request ends the wait. For any further file it would then fall through
            // at once, so a pass that went on would raise the count to 3.
            while (! juce::Thread::currentThreadShouldExit())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };
    }

    PresetTestFolder folder;
    juce::WaitableEvent passRunning;
    // Atomic because the index thread raises it while the test thread reads it.
    std::atomic<int> filesVisited { 0 };
    PresetLibraryIndex::Options options;
};

TEST (PresetLibraryIndex, DestroyingDuringAPassEndsPromptly)
{
    // The pass is held at its first file until the destructor has asked the thread to stop, so
    // the count below does not depend on how fast either thread runs.
    HeldFirstFilePass held;
    // Held through a pointer so that the test chooses the moment of destruction, while the
    // callback's data is still alive.
    auto index = std::make_unique<PresetLibraryIndex> (held.options);
    index->requestIndexing();
    // Without this wait the stop could arrive before the pass reached its first file, and the
    // count could be 0.
    ASSERT_TRUE (held.passRunning.wait (10000));

    index.reset();
    EXPECT_EQ (held.filesVisited.load(), 1) << "the pass stops before the next file, not at the end of the folder";
}

// A process exiting with an editor open stops the index before exit destroys what a pass reads:
// a pass under way ends at its next file, the thread is gone when the stop returns, and no request
// made afterwards (the host's message thread goes on) starts one again, even before the first.
TEST (PresetLibraryIndex, StoppingEndsThePassAndTheThreadForGood)
{
    HeldFirstFilePass held;
    PresetLibraryIndex indexing (held.options);
    indexing.requestIndexing();
    ASSERT_TRUE (held.passRunning.wait (10000));
    indexing.stopIndexing();
    EXPECT_FALSE (indexing.isIndexThreadRunning());
    EXPECT_EQ (held.filesVisited.load(), 1) << "the pass stops before the next file";

    // This index was never asked for anything, which covers a stop that comes before the first
    // request.
    PresetLibraryIndex idle (held.options);
    idle.stopIndexing();
    // Both kinds of request are tried on both indexes, since either one would normally start the
    // thread.
    for (auto* index : { &indexing, &idle })
    {
        index->requestIndexing();
        index->requestRescan();
        EXPECT_FALSE (index->isIndexThreadRunning()) << "a request after the stop started a pass";
    }
    // Also rules out a short-lived pass that had already ended when the thread check was made.
    EXPECT_EQ (held.filesVisited.load(), 1);
}

TEST (PresetLibraryIndex, OneSharedIndexWhileAnyoneHoldsIt)
{
    auto first = getSharedPresetLibraryIndex();
    auto second = getSharedPresetLibraryIndex();
    EXPECT_EQ (first, second);

    // Observes the object without keeping it alive, so it expires only if first and second were
    // its last owners.
    std::weak_ptr<PresetLibraryIndex> watcher = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watcher.expired()) << "the holder keeps no strong reference";

    // Asking again after the release builds a new object; generation 0 shows that no earlier state
    // was carried over.
    const auto fresh = getSharedPresetLibraryIndex();
    EXPECT_EQ (fresh->getSnapshot().generation, 0u) << "a new index starts from the beginning";
}

TEST (PresetLibraryIndex, UserPresetFolderLiesInTheDocumentsFolder)
{
    // The expected path is built from the test's own home folder, so the check does not depend on
    // the real user's documents.
    EXPECT_EQ (userPresetFolder(), nimbrel::test::home().getChildFile ("Documents/Quorvane Audio/Nimbrel/Presets"));
}
