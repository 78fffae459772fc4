/*
 * Keeps one published preset list current from a background thread and hands out snapshots that
 * share it by pointer. Requests set flags under `lock` and signal `wakeEvent`; `run` turns a
 * pending flag into one pass, works without the lock, and `publish` swaps the finished list in. A
 * file saved by the editor takes a shorter path: it is merged into a copy of the current list on
 * the calling thread. The functions at the end reach one index per process through a weak
 * reference.
 */
#include "presets/PresetLibraryIndex.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Presets
{

PresetLibraryIndex::PresetLibraryIndex()
    : PresetLibraryIndex (Options {})
{
}

PresetLibraryIndex::PresetLibraryIndex (Options indexOptions)
    : juce::Thread (threadName),
      options (std::move (indexOptions))
{
}

PresetLibraryIndex::~PresetLibraryIndex()
{
    stopIndexing();
}

void PresetLibraryIndex::stopIndexing()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set before the thread is told to exit, so a request that takes the lock after this
        // returns without doing anything.
        stopped = true;
    }
    // The pass checks for this between files, so the wait is short even in a huge folder.
    signalThreadShouldExit();
    // The loop sleeps on this event with no timeout, so the exit flag must be up first and the
    // event signalled after it; the wait for the thread below would otherwise not end.
    wakeEvent.signal();
    stopThread (-1);
}

void PresetLibraryIndex::requestIndexing()
{
    request (true);
}

void PresetLibraryIndex::requestRescan()
{
    request (false);
}

void PresetLibraryIndex::request (bool onlyTheFirstTime)
{
    bool startNow = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // A second requestIndexing ends here and leaves `generation` alone, while requestRescan
        // passes whenever the index is not stopped, and starts the thread itself if it is the
        // first request.
        if (stopped || (started && onlyTheFirstTime))
            return;

        startNow = ! started;
        started = true;
        busy = true;
        pending = true;
        status = indexingStatusText;
        ++generation;
    }

    if (startNow)
        startThread();

    // The event stays signalled until a wait consumes it, so the wake-up is kept even when the new
    // thread has not reached its wait yet or a pass is still running.
    wakeEvent.signal();
}

PresetIndexSnapshot PresetLibraryIndex::getSnapshot() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Copied under one lock, so the list, status and generation belong together; the list itself
    // is shared, not duplicated.
    return { presets, status, generation, ready, busy };
}

void PresetLibraryIndex::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (-1);

        if (threadShouldExit())
            return;

        {
            const std::lock_guard<std::mutex> guard (lock);

            // Cleared before the pass starts, so a request made during the pass sets it again and
            // gets a pass of its own. Three requests made while the thread sleeps cost one pass,
            // and a wake-up with nothing pending goes back to sleep.
            if (! std::exchange (pending, false))
                continue;
        }

        PresetPassSettings settings;
        settings.userFolder = options.userFolder != juce::File() ? options.userFolder : userPresetFolder();
        settings.includeFactoryPresets = options.includeFactoryPresets;
        settings.shouldStop = [this] { return threadShouldExit(); };
        settings.beforeUserFile = options.beforeUserFile;

        auto pass = runIndexingPass (settings);

        // A pass cut short by the destructor is incomplete: drop it.
        if (threadShouldExit())
            return;

        publish (std::move (pass));
    }
}

void PresetLibraryIndex::publish (PresetPassResult pass)
{
    auto list = std::make_shared<const PresetList> (std::move (pass.presets));
    std::shared_ptr<const PresetList> previous;

    const std::lock_guard<std::mutex> guard (lock);
    previous = std::exchange (presets, std::move (list));   // the old list may be freed after unlocking
    ready = true;
    // A request that arrived during this pass is still pending: readers get the new list, but keep
    // seeing busy and the indexing text until the following pass publishes.
    busy = pending;
    status = pending ? std::string (indexingStatusText) : std::move (pass.status);
    ++generation;
}

void PresetLibraryIndex::noteUserFileWritten (const juce::File& file)
{
    const auto root = options.userFolder != juce::File() ? options.userFolder : userPresetFolder();
    const auto isPresetFile = file.hasFileExtension (".d00iri") || file.hasFileExtension (".subd00iri");
    if (! isPresetFile || ! file.isAChildOf (root))
        return;

    // Reads the disk before taking the lock, so snapshot readers do not wait for it.
    auto record = readUserPresetFile (file, root);
    bool wakePass = false;
    std::shared_ptr<const PresetList> previous;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! started)
            return;

        if (ready)
        {
            // Published lists may be held by readers, so the change is made in a copy that then
            // replaces the pointer.
            auto list = std::make_shared<PresetList> (*presets);
            // Must be built exactly as readUserPresetFile builds it, or saving over an existing
            // preset would add a second entry instead of replacing the first. When the file gave
            // no record, its old entry is only removed.
            const auto id = "file:" + file.getFullPathName().toStdString();
            list->erase (std::remove_if (list->begin(), list->end(), [&id] (const PresetRecord& r) { return r.id == id; }), list->end());
            // The list is already sorted by this comparison, so one search finds the place; the
            // record goes after those that compare equal.
            if (record.has_value())
                list->insert (std::upper_bound (list->begin(), list->end(), *record, comparePresetRecords), std::move (*record));
            previous = std::exchange (presets, std::move (list));   // the old list may be freed after unlocking
            ++generation;
        }

        if (busy)
        {
            // Makes `publish` keep the index busy and the loop run once more. When no pass is
            // requested or running, the edited list is enough and no pass is started.
            pending = true;
            wakePass = true;
        }
    }

    if (wakePass)
        wakeEvent.signal();
}

//==============================================================================
namespace
{
    struct SharedIndexHolder
    {
        std::mutex lock;
        // Weak, so the holder never keeps an index, and with it a thread, alive on its own.
        std::weak_ptr<PresetLibraryIndex> current;
    };

    // Never destroyed: the exit hook of an open editor stops the index through it, and it may
    // run after exit destroyed the library's other statics.
    SharedIndexHolder& sharedIndexHolder()
    {
        static auto* const holder = new SharedIndexHolder();
        return *holder;
    }
} // namespace

void noteSavedPresetFile (const juce::File& file)
{
    // Holds the index alive for the call below, which runs after the holder's lock is released
    // because it reads a file.
    std::shared_ptr<PresetLibraryIndex> index;
    {
        auto& holder = sharedIndexHolder();
        const std::lock_guard<std::mutex> guard (holder.lock);
        index = holder.current.lock();
    }
    if (index != nullptr)
        index->noteUserFileWritten (file);
}

void stopSharedPresetIndexing()
{
    // As above, the holder's lock is not kept during the call, which waits for the index thread to
    // end.
    std::shared_ptr<PresetLibraryIndex> index;
    {
        auto& holder = sharedIndexHolder();
        const std::lock_guard<std::mutex> guard (holder.lock);
        index = holder.current.lock();
    }
    if (index != nullptr)
        index->stopIndexing();
}

std::shared_ptr<PresetLibraryIndex> getSharedPresetLibraryIndex()
{
    auto& holder = sharedIndexHolder();
    // Held from the look-up to the store, so two callers arriving together get the same index.
    // Creating one starts no thread; the first request does.
    const std::lock_guard<std::mutex> guard (holder.lock);

    if (auto index = holder.current.lock())
        return index;

    auto index = std::make_shared<PresetLibraryIndex>();
    holder.current = index;
    return index;
}

} // namespace Quorvane::Nimbrel::Presets
