#pragma once

#include "presets/PresetIndexSource.h"
#include "presets/PresetLibraryScan.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace Quorvane::Nimbrel::Presets
{

// The list of every preset the user can browse, built on a background thread of its own
// ("Nimbrel presets") so that opening the preset browser never waits for the disk.
//
// Threading: requestIndexing, requestRescan and getSnapshot may be called from any non-audio thread;
// `lock` is held only for short copies and updates, never during a pass. Passes run on the index
// thread, which sleeps on an auto-reset event between them. Destroying the index asks a running pass
// to stop at its next file and waits for the thread, so destruction never waits for a whole pass.
class PresetLibraryIndex final : public PresetIndexSource,
                                 private juce::Thread
{
public:
    // Linux keeps at most 15 characters of a thread's name and refuses a longer one whole.
    static constexpr const char* threadName = "Nimbrel presets";

    struct Options
    {
        juce::File userFolder;                                   // empty: userPresetFolder() at each pass
        bool includeFactoryPresets = true;
        std::function<void (const juce::File&)> beforeUserFile;  // index thread, before each user file is read
    };

    PresetLibraryIndex();
    explicit PresetLibraryIndex (Options options);
    ~PresetLibraryIndex() override;

    void requestIndexing() override;
    void requestRescan() override;
    [[nodiscard]] PresetIndexSnapshot getSnapshot() const override;

    // A preset file was just written (a save from the editor): when it lies in the user preset
    // folder, the list shows it at once, under the title and id it now carries, without waiting for
    // a pass. A pass already under way may have read the folder before the file was there, so
    // another one follows it. Before the first pass has published nothing changes: that pass
    // reads the file anyway. Any non-audio thread; reads the one file on the calling thread.
    void noteUserFileWritten (const juce::File& file);

    [[nodiscard]] bool isIndexThreadRunning() const { return isThreadRunning(); }

    // Stops the indexing for good: a pass under way ends at its next file, the thread is waited
    // for, and requests are ignored from then on; the list keeps what it holds. Any thread but the
    // index's own.
    void stopIndexing();

private:
    void run() override;
    void request (bool onlyTheFirstTime);
    void publish (PresetPassResult pass);

    const Options options;
    juce::WaitableEvent wakeEvent;   // auto-reset

    mutable std::mutex lock;         // guards everything below
    std::shared_ptr<const PresetList> presets = std::make_shared<const PresetList>();
    std::string status;
    std::uint64_t generation = 0;
    bool started = false;
    bool ready = false;
    bool busy = false;
    bool pending = false;
    bool stopped = false;
};

// The process-wide index, created when none is alive. It lives while any caller holds it; the next
// call after the last holder let go creates a fresh one that indexes again.
[[nodiscard]] std::shared_ptr<PresetLibraryIndex> getSharedPresetLibraryIndex();

// Stops the process-wide index's indexing, when one is alive (`stopIndexing`): a process that
// exits with an editor open, before exit destroys what a pass reads.
void stopSharedPresetIndexing();

// Tells the process-wide index, when one is alive, that a preset file was written
// (`noteUserFileWritten`); without one nothing is done, as the next index reads the folder anew.
void noteSavedPresetFile (const juce::File& file);

} // namespace Quorvane::Nimbrel::Presets
