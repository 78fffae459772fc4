#pragma once

#include "engine/NodeProcessor.h"
#include "processors/pd/PdEngine.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdRuntime.h"
#include "processors/pd/PdSlackAdapter.h"
#include "processors/utility/PublishedTable.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace Quorvane::Nimbrel::Processors
{

// Runs a user-written Pure Data patch inside a node. Its pins and float parameters follow the
// patch's manifest; the audio and modulation inputs feed the engine's input channels (audio
// first), its outputs come from the engine's output channels, one Pd block later.
//
// Threads: the message thread applies patches and rebuilds pins and parameters. A worker thread
// of the module compiles (opens engines), hands finished runtimes to the audio thread through an
// atomic slot, and frees the runtimes the audio thread has let go. The audio thread gathers
// frames, runs one engine block per Pd block and never opens, frees, locks or formats anything.
// Ends the status of a module whose engine failed again soon after it was started again.
inline constexpr const char* pdRestartsSpentText = "It stopped again soon after it was started again: press Compile to start it again.";
// Ends the status of a module whose engine failed and whose automatic restart could not open the patch.
inline constexpr const char* pdRestartFailedText = "It could not be started again: press Compile to start it again.";

class PdPatchProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "PdPatchProcessor";

    explicit PdPatchProcessor (Loomwork::Graph* owner);
    ~PdPatchProcessor() override;

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string shortName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;

    // The worker reads the owner graph's rate and host block under `stateLock`, so the owner
    // changes under it too (to none when the graph is destroyed before this module).
    void setOwnerGraph (Loomwork::Graph* graph) override;
    void createPins() override;
    void saveCustomState (juce::ValueTree& state) const override;
    void loadCustomState (const juce::ValueTree& state) override;
    void refreshDerivedValues() override;

    void clearBuffers() override;
    // Audio thread: the host prepared again, and what it plays next is a new stream. The module
    // starts over, with the engine opened for that stream where one waits; offline it waits for
    // that engine (bounded) so that the stream is whole from its first sample.
    void resetState() override;
    [[nodiscard]] std::uint32_t processingBlockSize() const override;
    [[nodiscard]] bool usesBlockProcessing() const override;
    [[nodiscard]] std::uint32_t processingLatency() const override;
    void processSample() noexcept override;
    void processSampleBlock (const Loomwork::SampleBlock& block) override;

    //==============================================================================
    // Message thread
    bool applyPatchAndManifest (const std::string& patchText, const std::string& manifestText, bool compileNow);
    void resetToDefaultPatch();
    bool rebuildPinsFromManifest();
    bool rebuildParametersFromManifest();
    // Starts a compile of the current texts unless one is already waiting to start.
    bool beginAsyncRuntimeCompile();
    // Supersedes any compile in flight; a non-empty text becomes the status.
    void requestRecompile (const std::string& statusText);
    // The host prepared another buffer size or rate (any thread but the audio thread, before it
    // plays): the latency of the Pd block that covers the size is reported at once, and an engine
    // with that block and rate is opened, as the worker would do at its next turn; one still
    // opening for the old timing is superseded. True when the latency changed.
    bool followHostTiming();
    // Drops the installed runtime; the audio thread lets go of its own at its next block.
    void clearRuntime();

    // Whether the patch may run: typed or opened by the user here, or allowed by them before (a
    // patch that arrived in a file or state waits for `allowPatch`, silent, with a status saying so).
    [[nodiscard]] bool isPatchTrusted() const;
    // The user reviewed `reviewedPatchText` in the editor and allows it: remembered, then compiled.
    // False, and nothing remembered, when it is not the module's text (edited, or replaced).
    bool allowPatch (const std::string& reviewedPatchText);
    // Whether a compile of `shownPatchText` must ask as Allow does: it is the module's own text,
    // not allowed yet, so the user neither wrote nor changed it. Such a compile, applied anyway,
    // leaves the patch silent; the editor asks and allows it first.
    [[nodiscard]] bool compileNeedsAllow (const std::string& shownPatchText) const;

    [[nodiscard]] std::string patchText() const;
    [[nodiscard]] std::string manifestText() const;
    [[nodiscard]] PdManifest manifest() const;
    // The last status, with what holds the running engine back (no real-time priority, a slack
    // raised after missed blocks) and the count of blocks played as silence since the module
    // first played its patch, when there were any. A patch not allowed yet says so, and only that.
    [[nodiscard]] std::string statusText() const;
    [[nodiscard]] std::uint64_t patchRevision() const noexcept { return revision.load(); }
    [[nodiscard]] PdRuntimeShape runtimeShape() const;

    // Read by the editor's face on the canvas's render thread; written on the message thread.
    std::atomic<bool> preserveParameterPinsOnCompile { true };

    // The editor component lives in the user interface, which this library does not include: the
    // interface installs how to make it, and `createEditor` gives null until then.
    using EditorMaker = juce::Component* (*) (PdPatchProcessor&, const GraphViewTheme&);
    static void setEditorMaker (EditorMaker maker) noexcept;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;

    // Tests and the benchmark swap the engine; the default runs the real Pd program.
    void setEngineFactory (PdEngineFactory factory);
    // How long an engine started again after a failure must run before a later failure may start
    // one again (`defaultRestartAllowanceRenewal`); tests shorten it.
    void setRestartAllowanceRenewal (std::chrono::milliseconds renewal);
    static constexpr std::chrono::milliseconds defaultRestartAllowanceRenewal { 10000 };
    // Blocks the caller until no compile is waiting or running (tests, offline preparation).
    bool waitUntilCompileSettled (int timeoutMilliseconds);

private:
    [[nodiscard]] PdRuntimeShape shapeFor (const PdManifest& shown) const;
    // Under `stateLock`: sets the latency reported for the slack the next engine plays; true when
    // it changed.
    bool refreshReportedLatencyLocked();
    void reportLatencyLocked();       // worker: refreshes it and, when it changed, tells the graph
    void reportRaisedSlackLocked();   // worker
    void followHostTimingLocked();    // worker, and `followHostTiming`
    void dropInstalledRuntimeLocked();
    void setStatus (std::string text);
    // Keeps, for the status, why an allowed patch could not be remembered past this session.
    void noteTrustStored (const juce::Result& stored);
    void publishBindings();
    bool configureParameterFromManifest (Loomwork::Parameter& parameter, const PdParameterSpec& declared, bool keepValue);
    bool rekeyParameter (const std::string& oldKey, const std::string& newKey);
    bool bringGroupToCount (Loomwork::PinSide side, const std::string& key, const std::string& label,
                            Loomwork::PinKind kind, std::size_t count);
    void removeParameterAndPin (const std::string& key, bool& pinChanged);

    // Worker thread
    void runWorker();
    void runCompile (std::unique_lock<std::mutex>& lock);
    void freeRetiredRuntimes();   // under `stateLock`

    // Audio thread
    bool adoptPendingRuntime() noexcept;
    void retireAudioRuntime() noexcept;
    void failAudioRuntime() noexcept;
    bool offerRetired (PdRuntime* runtime) noexcept;
    void waitForCompileOffline (bool newestEngine = false) noexcept;
    void processPdBlock() noexcept;
    void takeOneMoreSlackBlock (PdRuntime& runtime) noexcept;
    bool pushInputTick (PdRuntime& runtime, std::int32_t tick) noexcept;
    bool pullOutputTick (PdRuntime& runtime, std::int32_t tick) noexcept;
    void sendParameterValues (bool force) noexcept;
    void writeInputFrame (PdRuntime& runtime, std::int32_t frame) noexcept;
    void readOutputFrame (PdRuntime& runtime, std::int32_t frame) noexcept;
    void silenceOutputs() noexcept;
    void countSilentBlock() noexcept;
    void followAudioThreadPriority (PdRuntime& runtime) noexcept;

    // Message-thread texts; the worker copies them under `stateLock`.
    mutable std::mutex stateLock;
    PdManifest currentManifest;
    std::string storedManifestText;
    std::string storedPatchText;
    std::string status { "Not compiled" };
    std::string trustNotStoredText;      // why the list of allowed patches could not keep this one, if so
    std::int32_t reportedSlackBlocks = 1;   // the slack `manifestLatency` counts
    std::int32_t reportedBlockSize = 64;    // the Pd block `manifestLatency` counts
    bool patchTrusted = true;            // the built-in patch
    PdRuntimeShape installedShape { 0, 0, 64, 44100.0 };
    const PdRuntime* installedRuntime = nullptr;   // identity only; the audio thread owns it once taken
    bool compileWanted = false;          // a compile is to start
    bool compileRunning = false;
    bool lastCompileFailed = false;
    int automaticRecompilesLeft = 1;     // after a processing failure; reset by an explicit compile, and
                                         // by an engine that ran `restartAllowanceRenewal` before failing
    bool restartUnderWay = false;        // the compile wanted is the automatic restart after a failure
    std::chrono::steady_clock::time_point installedAt;   // of the installed runtime
    std::chrono::milliseconds restartAllowanceRenewal = defaultRestartAllowanceRenewal;
    bool slackStartsAgain = false;       // a new text or a Compile: the next engine starts at the manifest's slack
    std::int32_t openedBlockSize = 0;    // of the last engine installed: a raised slack was played with it
    double lastCompiledRate = 44100.0;   // the rate of the last compile started
    bool stopping = false;
    PdEngine* openingEngine = nullptr;   // the engine the worker is opening, to cancel it
    std::condition_variable workerWake;
    PdEngineFactory engineFactory;

    std::atomic<std::uint64_t> compileGeneration { 1 };
    std::atomic<std::uint64_t> revision { 1 };
    std::atomic<std::int32_t> manifestBlockSize { 64 };
    std::atomic<std::int32_t> manifestLatency { 64 };

    // Hand-over between the worker and the audio thread.
    std::atomic<PdRuntime*> pendingRuntime { nullptr };
    std::atomic<bool> dropRequested { false };
    std::atomic<bool> runtimeWanted { false };   // audio thread: no engine runs
    std::atomic<bool> restartRequested { false };
    std::atomic<bool> compileInFlight { false };   // a compile is wanted or running
    std::array<std::atomic<PdRuntime*>, 16> retiredRuntimes {};
    // Blocks played as silence since the module first played its patch (missed answers, the block
    // after a slack rise, restarts, a failed engine): the audio thread counts, a new text or a
    // Compile starts again (the message thread clears it; the audio thread waits for its first
    // played block again once it takes the next engine).
    std::atomic<std::uint64_t> blocksSilent { 0 };
    std::atomic<bool> silenceCountRestarts { false };
    // The slack the audio thread plays, for a manifest that leaves it open: written when it takes
    // an engine and when it raises the slack (0: no engine taken since the worker started the
    // count again); read by the worker, which reports the latency, and by the next compile.
    std::atomic<std::int32_t> raisedSlackBlocks { 0 };
    // Set by the worker while the host's buffer needs another Pd block than the installed engine
    // has; cleared by the audio thread when it takes an engine. Its misses then raise no slack.
    std::atomic<bool> engineOutgrown { false };
    PublishedTable<PdParameterBinding> bindings;

    // Audio thread only.
    PdRuntime* audioRuntime = nullptr;
    PdRuntime* parkedRuntime = nullptr;  // let go of, waiting for a free retire slot
    std::int32_t framePosition = 0;
    bool outputValid = false;            // the block being played was answered by this runtime
    bool adoptedWithBlock = false;
    std::int32_t wholeBlocksInRow = 0;     // whole blocks handed to this engine in a row, up to the slack
    bool missedThisBlock = false;
    bool countingSilence = false;          // the module was to play its patch's answers: silence from now on counts
    std::int32_t silentFrames = 0;         // frames of silence played without an engine, towards a block
    std::int32_t silenceBlockSize = 64;    // the block those frames are counted in: the last engine's
    std::int64_t samplesSincePriorityRead = 0;   // played since this thread's priority was last read
    PdHostPriority hostPriority;           // this thread's, as last read and told to the engine
    PdSlackAdapter slackAdapter;
    std::int32_t playedSlackBlocks = 1;    // Pd blocks from a block's hand-over to its playing
    std::uint64_t blockFirstTick = 0;      // the first tick of the block being gathered
    std::uint64_t readBlockFirstTick = 0;  // the first tick of the block being played
    std::uint64_t offlineWaitedGeneration = 0;
    bool forceSendParameters = true;

    std::thread worker;
};

} // namespace Quorvane::Nimbrel::Processors
