#pragma once

#include "documents/GraphLoadReport.h"
#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "documents/PatchDocument.h"
#include "engine/Graph.h"
#include "engine/ParameterChangeBatch.h"
#include "plugin/DiagnosticsBundle.h"
#include "plugin/DocumentReaderLocks.h"
#include "plugin/GlobalSettings.h"
#include "plugin/GraphCompiler.h"
#include "plugin/GraphLoadReportText.h"
#include "plugin/HostChannelMap.h"
#include "plugin/HostParameters.h"
#include "plugin/HostProgramRequests.h"
#include "plugin/MessageLockWatchdog.h"
#include "plugin/MidiLearn.h"
#include "plugin/RefusedHostState.h"
#include "plugin/RetireQueue.h"
#include "plugin/SessionState.h"
#include "plugin/VariantCommandTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace Quorvane::Nimbrel::UI
{
class GraphEditAction;
class GraphViewComponent;
struct GraphEditStateChange;
enum class GraphEditApplyPhase : std::int32_t;
} // namespace Quorvane::Nimbrel::UI

namespace Quorvane::Nimbrel::Presets { struct PresetRecord; }

namespace Quorvane::Nimbrel::Plugin
{

struct SessionTreeParts;

// The object the host creates: owns the root graph, the compiled objects the audio thread runs,
// the graph compiler thread, the 67 host parameters and the undo histories.
//
// Threads: construction, destruction, the listener callbacks, the timer and every editor-facing
// operation run on the message thread; `processBlock` runs on the host's audio thread and never
// locks or allocates once the compiled objects are in place; the compiler thread reads the graph
// under `stateMutex`.
class AudioPluginAudioProcessor : public juce::AudioProcessor,
                                  private juce::Timer,
                                  public Loomwork::Graph::Listener
{
public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    //==============================================================================
    // Framework operations.
    const juce::String getName() const override { return "Nimbrel"; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    int getNumPrograms() override { return 128; }
    int getCurrentProgram() override { return currentProgramIndex.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    // Host state (AudioPluginAudioProcessorState.cpp). Any thread: a save holds `stateMutex`; a
    // restore called off the message thread is handed to the message thread and, until it has
    // been applied there, a save returns the state the host handed in.
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Rebuilds the host-state tree under `stateMutex`.
    void writeSessionState();
    // A copy of the host-state tree as last rebuilt.
    [[nodiscard]] juce::ValueTree copySessionStateTree();
    // The session members; hold `stateMutex` while using them (the notices have their own locks).
    [[nodiscard]] SessionState& getSessionState() noexcept { return session; }
    // The editor window's layout (stored mode, per-view sizes, dock), read and written under
    // `stateMutex` so that a save on a host thread sees it whole.
    [[nodiscard]] EditorLayout copyEditorLayout();
    // Applies `change` to the layout; true when it changed anything.
    bool updateEditorLayout (const std::function<void (EditorLayout&)>& change);
    // Records the window size of a view's size slot as that view's and as the last window size;
    // the views the patch keeps sizes for (slots 0 to 2) also store it, capped, in the patch
    // document, which then counts as changed. True when anything stored changed.
    bool storeEditorWindowSize (int slot, Serialization::EditorViewSize size);
    // The same for a view that is not shown (its size grows with the front panel): only that
    // view's size and the patch's copy of it change, not the last window size. True when anything
    // stored changed.
    bool growEditorWindowSize (int slot, Serialization::EditorViewSize size);
    [[nodiscard]] bool isKillDspOnTransportStop() const noexcept { return killDspOnTransportStop.load(); }
    [[nodiscard]] bool isPluginMixFrozen() const noexcept { return pluginMixFrozen.load(); }

    // Writes a diagnostics bundle (AudioPluginAudioProcessorDiagnostics.cpp). An empty parent
    // folder means the default one. Message thread.
    DiagnosticBundleResult exportDiagnosticBundle (const juce::String& reason, const juce::File& parentFolder = {});

    //==============================================================================
    // Patches (message thread; AudioPluginAudioProcessorPatches.cpp). A load replaces the live graph
    // and the patch document only when the text is usable; otherwise `getLastLoadError` says why
    // and the previous patch keeps running.
    bool loadPatchFile (const juce::String& patchText, const juce::File& file);
    bool loadPatchFileDefault (const juce::String& patchText, const juce::File& file) { return loadPatchFile (patchText, file); }
    bool loadPatchFromPath (const juce::File& file);
    // After a preset from the browser loaded: the patch document takes the preset's name, author,
    // description, tags, id and category as the browser lists them, and the patch counts as unmodified.
    void adoptPresetMetadata (const Presets::PresetRecord& record);
    bool loadFactoryInitPreset();
    void clearPatch();
    // Writes the live patch; the file is replaced whole or not at all. False (with the reason in
    // `getLastSaveError`) when nothing was written.
    bool savePreset (const juce::File& file);
    // Save As: `savePreset` to a new file, which names the patch unless the patch has a title the
    // user gave it (neither a factory patch's title nor the name of the file it was last saved as
    // or loaded from is one); the patch in another file, or a copy of a factory patch, gets a patch
    // id of its own. When nothing could be written the metadata stays as it was.
    bool savePresetAs (const juce::File& file);
    // A new, not yet added submodule built from a submodule file's text, or null.
    [[nodiscard]] std::shared_ptr<Processors::SubmoduleProcessor> loadSubmodulePatch (
        Loomwork::Graph& parentGraph, const juce::String& submoduleText, const juce::File& file,
        const juce::String& displayName, juce::String* errorText = nullptr);
    [[nodiscard]] static juce::String formatGraphLoadReport (const Serialization::GraphLoadReport& report)
    {
        return Plugin::formatGraphLoadReport (report);
    }

    [[nodiscard]] const juce::String& getLastLoadError() const noexcept { return lastLoadError; }
    [[nodiscard]] const juce::String& getLastSaveError() const noexcept { return lastSaveError; }
    // The report of a load that succeeded with problems, handed over once.
    [[nodiscard]] juce::String takePendingLoadReport() { return session.notices.takePendingLoadReport(); }
    [[nodiscard]] const juce::File& getCurrentPatchFile() const noexcept { return session.currentPatchFile; }
    [[nodiscard]] Serialization::PatchDocument& getPatchDocument() noexcept { return session.patchDocument; }
    [[nodiscard]] Serialization::NodeDescriptorMap& getNodeDescriptors() noexcept { return session.nodeDescriptors; }
    [[nodiscard]] const juce::String& getActiveVariantName() const noexcept { return session.activeVariantName; }
    [[nodiscard]] std::uint64_t getPatchLoadRevision() const noexcept { return patchLoadRevision.load(); }
    [[nodiscard]] std::uint64_t getVariantRevision() const noexcept { return variantRevision.load(); }

    // Variant tracking (AudioPluginAudioProcessorVariants.cpp).
    void refreshVariantTracking();
    static Serialization::VariantSet& ensureVariantBase (Serialization::VariantSet& set, Loomwork::Graph& graph,
                                                         Serialization::VariantScopeState* seed);
    [[nodiscard]] bool isVariantHeldParameter (const Loomwork::Parameter& parameter) const { return variantHeldParameters.contains (&parameter); }
    [[nodiscard]] bool isCableDrivenParameter (const Loomwork::Parameter& parameter) const { return cableDrivenParameters.contains (&parameter); }
    // True when the live graph no longer matches the stored values of the active variant (or of
    // the committed base while the base is active).
    [[nodiscard]] bool isActiveVariantModified();

    //==============================================================================
    // Variant commands (message thread; AudioPluginAudioProcessorVariantCommands.cpp). Each one
    // that refuses answers false and leaves the variants, the active variant and the live values
    // as they were; the editor then shows the matching text of `VariantCommandTexts`. Each one
    // that changes something clears the parameter-value undo history; each records the editor's
    // pending edit first (`setPendingEditCommitter`).
    bool saveCurrentAsVariant (const juce::String& name, const juce::String& description,
                               Serialization::VariantCaptureMode mode, const ModuleSelection& selection = {});
    bool updateActiveVariant();
    bool updateActiveVariantModules (const ModuleSelection& selection);
    bool removeModulesFromActiveVariant (const ModuleSelection& selection);
    // Sets the listed parameters back to the values the active variant, else the base, stores for
    // them, as one undoable parameter edit.
    bool restoreStoredParameterValues (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys);
    // The same values set without an undo step of their own, for a caller that records the edit
    // itself (the graph view). True when some value differed from the stored one.
    bool applyStoredParameterValues (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys);
    bool selectVariant (const juce::String& name);
    // By position as the host's programs count them: 0 the base, n the n-th variant.
    bool selectVariantAt (int index);
    // Applies the program the host asked for last (0: the base, n: the n-th variant), unless a
    // host-state restore came after the request.
    void applyPendingProgramChange();
    bool editVariant (const juce::String& newName, const juce::String& newDescription,
                      const std::unordered_set<Loomwork::Uuid>& members);
    bool deleteActiveVariant();
    bool applyVariantManagerChanges (const juce::StringArray& order, const juce::StringArray& deleted);
    bool revertToStoredVariant();

    //==============================================================================
    // Graph listener (message thread, or whichever thread edited the graph).
    void onGraphChanged (const Loomwork::GraphEvent& event) override;
    void onGraphParameterChanged (Loomwork::NodeProcessor& node, const Loomwork::Parameter& parameter,
                                  const std::string& key) override;
    void addGraphListener (Loomwork::Graph& graphToWatch);
    void removeGraphListener (Loomwork::Graph& graphToWatch);

    //==============================================================================
    // Compiling.
    void requestGraphCompile (std::uint32_t bits);
    void requestFullCompile() { requestGraphCompile (CompileRequestBits::full); }
    void requestPlanCompile() { requestGraphCompile (CompileRequestBits::plan); }
    void requestRuntimeCompile() { requestGraphCompile (CompileRequestBits::runtimes); }

    //==============================================================================
    // Runtime switches and MIDI learn (any thread unless noted).
    void setPanicMuteOutput (bool shouldMute) noexcept { panicMute = shouldMute; }
    void setMeteringMode (std::uint8_t mode) noexcept { meteringMode = mode > 2 ? 2 : mode; }
    void setMeteringMode (bool meterCables) noexcept { meteringMode = meterCables ? 2 : 0; }
    [[nodiscard]] std::uint8_t getMeteringMode() const noexcept { return meteringMode.load(); }
    void requestNodeStateReset() noexcept { nodeStateResetRequested = true; }
    void setKillDspOnTransportStop (bool shouldKill);
    void setShowBadges (bool shouldShow);
    [[nodiscard]] bool isShowingBadges() const noexcept { return showBadges.load(); }
    [[nodiscard]] bool isPanicMuted() const noexcept { return panicMute.load(); }
    void setPluginMixFrozen (bool shouldFreeze);
    void resetMixToFullUnlessFrozen();   // message thread

    MidiLearn& getMidiLearn() noexcept { return midiLearn; }

    //==============================================================================
    // Settings (message thread).
    [[nodiscard]] const Settings::GlobalSettings& getGlobalSettings() const noexcept { return globalSettings; }
    // Writes the settings file and adopts the sanitised record; false (with the reason in
    // `lastSettingsError`) when the file could not be written.
    bool saveSettingsFile (const Settings::GlobalSettings& settings);
    // The folder in which the user last chose a patch or submodule file, where the editor's next
    // file chooser opens; kept while the instance lives, not saved.
    [[nodiscard]] const juce::File& getLastPatchFolder() const noexcept { return lastPatchFolder; }
    void setLastPatchFolder (const juce::File& folder) { lastPatchFolder = folder; }
    // Flips the safety output clamp and saves.
    bool saveGlobalSettings();
    // What the settings dialog hands over: saves the settings as `saveSettingsFile` does, gives
    // the root graph the rate settings (a change of them changes the patch) and compiles again.
    // The channel counts shape the buses only when an instance is created; see
    // `busesMatchGlobalSettings`. False (with the reason in `lastSettingsError`) when the file
    // could not be written; the rest is applied anyway.
    bool applyGlobalSettings (const Settings::GlobalSettings& settings, const Serialization::GraphRateSettings& rates);
    // Whether the running buses have the channel counts of the stored settings.
    [[nodiscard]] bool busesMatchGlobalSettings() const noexcept;
    [[nodiscard]] Serialization::GraphRateSettings getGraphRateSettings() const { return currentGraphRateSettings(); }
    [[nodiscard]] const juce::String& getLastSettingsError() const noexcept { return lastSettingsError; }
    // Why the settings file read at construction could not be used (the defaults apply), or
    // which of its settings held a value of the wrong kind (those keep their defaults); empty
    // when it was fine or missing, and again once settings were saved.
    [[nodiscard]] const juce::String& getSettingsReadProblem() const noexcept { return settingsReadProblem; }
    // Message thread: the read problem the first time an editor asks, so that it is shown once
    // per instance rather than at every opening of the window; empty afterwards.
    [[nodiscard]] juce::String takeSettingsReadProblemNotice();
    [[nodiscard]] bool isSafetyClampEnabled() const noexcept { return safetyClampEnabled.load(); }

    // Gives every audio input and output module of the root graph the processor's channel counts.
    // Takes a snapshot of the modules under the graph's mutex and updates them after releasing it.
    // A module whose count changes tells the node components that show it, which take their
    // view's model lock, a lock that comes before `stateMutex`: while a view may show the modules,
    // sync them with `syncAudioIoModuleChannelsUnderStateLock`. A load or restore syncs under
    // `stateMutex` only the modules it has just made, which no view shows yet.
    bool syncAudioIoModuleChannels();
    // The same under `stateMutex` and the graph's structure lock, taken in that order: the module
    // callbacks that reach a view wait for the structure lock (StructureLock::callWhenReleased),
    // which is let go after `stateMutex`, so they run with neither held.
    void syncAudioIoModuleChannelsUnderStateLock();

    //==============================================================================
    // Undo: parameter-value edits go to the secondary history, every other edit to the primary
    // one. Undo and redo follow the order the edits were made in across both histories, so a
    // structural edit keeps the parameter steps before it; only commands that set values outside
    // the history (variant changes) drop the parameter steps, and loads drop both.
    enum class EditKind { structure, parameterValues };
    bool performUndoableEdit (std::unique_ptr<juce::UndoableAction> action, EditKind kind, const juce::String& name);
    bool undo();
    bool redo();
    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;
    [[nodiscard]] juce::String undoDescription() const;
    [[nodiscard]] juce::String redoDescription() const;

    // Graph edits of the editor (AudioPluginAudioProcessorGraphEdits.cpp). The processor knows
    // nothing of views and actions: the editor layer installs the recorder
    // (ui/editor/ProcessorGraphEdits.h), which records the action in the history its kind belongs
    // to (parameter edits in the secondary one) under `undoName`, or the action's own name when
    // that is empty, and performs it at once. `resolveView` finds the view to apply an undo or
    // redo against (null: the view given here, while it exists); `onApplied` is told of every
    // successful application. False when the first perform failed (nothing is recorded) or no
    // recorder is installed (the action is left with the caller). Message thread only.
    using GraphViewResolver = std::function<UI::GraphViewComponent* (UI::GraphEditApplyPhase)>;
    using GraphEditAppliedCallback = std::function<void (UI::GraphViewComponent&, const UI::GraphEditStateChange&,
                                                         UI::GraphEditApplyPhase)>;
    using GraphEditRecorder = std::function<bool (UI::GraphViewComponent&, std::unique_ptr<UI::GraphEditAction>&, GraphViewResolver,
                                                  GraphEditAppliedCallback, const juce::String&)>;
    void setGraphEditRecorder (GraphEditRecorder recorder);
    // Records the edit the editor is still gathering (a knob turn inside its coalescing time).
    // Every variant command, the host's program change among them, runs it before it drops the
    // parameter steps: the turn then goes with the steps of the variant it was made in instead of
    // landing in the next one's history, where its undo would write the old variant's value.
    // Message thread; the editor installs it while it is open (null: nothing is pending).
    void setPendingEditCommitter (std::function<void()> commitPendingEdit);
    bool performGraphEditAction (UI::GraphViewComponent& view, std::unique_ptr<UI::GraphEditAction>&& action,
                                 GraphViewResolver resolveView, GraphEditAppliedCallback onApplied, const juce::String& undoName);
    // The processor's part of every applied graph edit: structure marks the patch modified,
    // refreshes the variant tracking and compiles again; a parameter edit of a module brings the
    // host state up to date; hidden-parameter edits are only counted.
    enum class AppliedGraphEdit { hiddenParameter, moduleParameter, structure };
    void noteAppliedGraphEdit (AppliedGraphEdit edit);
    [[nodiscard]] std::uint64_t getHiddenParameterEditCount() const noexcept { return hiddenParameterEdits.load(); }
    // Set by the recorder when an undo or redo step could not be applied and was skipped.
    void setSkippedEditNotice (juce::String notice);
    // What the user should be told of an undo or redo step that could not be applied and was
    // skipped (empty when none since the last call); taken once.
    [[nodiscard]] juce::String takeSkippedEditNotice();

    //==============================================================================
    // Observers for the editor, the state writer and tests.
    [[nodiscard]] Loomwork::Graph& getGraph() noexcept { return *graph; }
    [[nodiscard]] std::mutex& getStateMutex() noexcept { return stateMutex; }
    // The editor adds the model lock of each view that draws the document away from the message
    // thread; loads and restores hold them while they replace the document. Message thread.
    [[nodiscard]] DocumentReaderLocks& getDocumentReaderLocks() noexcept { return documentReaders; }
    [[nodiscard]] const HostParameterRefs& getHostParameterRefs() const noexcept { return parameterRefs; }
    [[nodiscard]] const Compiler::HostAutomationSlotTable& getHostAutomationSlots() const noexcept { return hostSlots.table(); }
    [[nodiscard]] juce::AudioProcessorValueTreeState& getHostAutomationState() noexcept { return hostAutomationState; }
    [[nodiscard]] GraphCompiler& getGraphCompiler() noexcept { return *compiler; }
    [[nodiscard]] CompiledObjects& getCompiledObjects() noexcept { return compiled; }
    // The channel counts the graph is laid out for (`HostChannelMap::graphChannels`).
    [[nodiscard]] std::int32_t getInputChannelCount() const noexcept { return inputChannelCount.load(); }
    [[nodiscard]] std::int32_t getOutputChannelCount() const noexcept { return outputChannelCount.load(); }
    // The host's channels of the current bus layout as the graph numbers them.
    [[nodiscard]] HostChannelMap inputChannelMap() const noexcept;
    [[nodiscard]] HostChannelMap outputChannelMap() const noexcept;
    [[nodiscard]] std::uint64_t getStructureRevision() const noexcept { return structureRevision.load(); }
    [[nodiscard]] std::uint64_t getStateRevision() const noexcept { return stateRevision.load(); }
    // The editor's node records (positions, sizes, expanded state) are saved with the graph: a
    // capture that changed them has the next host-state save write the graph again.
    void bumpStateRevision() noexcept { ++stateRevision; }
    [[nodiscard]] std::uint64_t getInstanceStateRevision() const noexcept { return instanceStateRevision.load(); }
    [[nodiscard]] bool isPatchStructureModified() const noexcept { return patchStructureModified.load(); }
    [[nodiscard]] bool isPatchValuesModified() const noexcept { return patchValuesModified.load(); }
    // Whether the patch differs from what was last saved or loaded, as the editor shows it: the
    // flags above, unless undo or redo brought the patch back to its saved state and nothing
    // changed since.
    [[nodiscard]] bool hasUnsavedChanges() const noexcept
    {
        return (patchStructureModified.load() || patchValuesModified.load()) && ! isAtSavedState();
    }
    [[nodiscard]] bool hasUnsavedStructureChanges() const noexcept { return patchStructureModified.load() && ! isAtSavedState(); }
    [[nodiscard]] std::uint64_t getHostNotificationCount() const noexcept { return hostNotifications.load(); }
    [[nodiscard]] bool isDspKilled() const noexcept { return dspKilled; }   // audio thread's view
    // Message thread: applies the host gestures the bound automation sources queued (begin, value,
    // end on their slot parameters). Also run by the timer.
    void drainHostCommands() { compiled.boundSources.drainHostCommands(); }
    // Message thread: tells the graph listeners of what the audio thread's deliveries changed
    // (noted there without lock or allocation). Also run by the timer.
    void deliverDeferredGraphEvents();
    // Message thread: frees what the audio thread retired. Also run by the timer.
    std::size_t drainRetiredObjects() { return retired.drain(); }
    [[nodiscard]] std::size_t retiredObjectCount() const noexcept { return retired.size(); }

    // Marks the host state changed; one host notification for a burst of calls. Any thread but
    // the audio thread. A change of the session: a refused host state kept for the host's next
    // save is let go, and saves write the session again.
    void markHostStateDirty();
    // The same for the editor's own layout (view mode, window sizes, docks), which changes nothing
    // of the session: a refused host state stays kept.
    void markEditorLayoutChanged();

    // Message thread: why the latest host state was refused, the first time an editor asks after
    // the refusal (shown when the editor opens, as the settings read problem is, or at once while it
    // is open); empty otherwise, and after a later state was restored.
    [[nodiscard]] juce::String takeRefusedHostStateNotice();
    // Whether saves return the bytes of a refused host state (the session unchanged since).
    [[nodiscard]] bool isKeepingRefusedHostState() { return refusedHostState.isKeptAt (sessionChangeMark()); }

    // Editor changes of the patch document (front panel, metadata, view sizes) that no graph edit
    // carries: they make the patch modified and its front panel be written again with the next
    // host-state save.
    void markPatchStructureModified() noexcept
    {
        patchStructureModified = true;
        noteChangeOutsideSteps();
    }
    void bumpVariantRevision() noexcept { ++variantRevision; }

private:
    void timerCallback() override;

    // Host state (AudioPluginAudioProcessorState.cpp). `restoreSessionState` runs on the message
    // thread and takes `stateMutex`; the two others need it held.
    void writeSessionStateLocked();
    // `bytes` are the host's, kept when the state is refused.
    void restoreSessionState (const juce::ValueTree& state, const juce::MemoryBlock& bytes);
    // Moves on with every change of the session that a host-state save would carry.
    [[nodiscard]] std::uint64_t sessionChangeMark() const noexcept;
    void adoptRestoredSession (const juce::ValueTree& state, SessionTreeParts&& parts,
                               Serialization::NodeDescriptorMap&& descriptors,
                               const Serialization::GraphRateSettings& settings);
    void applyPendingRestore();
    [[nodiscard]] Serialization::GraphRateSettings currentGraphRateSettings() const;
    // Seams for the per-module instance state and the host-automation block: an invalid tree is
    // not stored.
    [[nodiscard]] juce::ValueTree writeInstanceStateChild();
    void restoreInstanceStateChild (const juce::ValueTree& child);
    [[nodiscard]] juce::ValueTree writeHostAutomationChild();
    void readHostAutomationChild (const juce::ValueTree& child);
    void notifyHostNonParameterStateChanged();
    void applyGraphRateSettings();
    [[nodiscard]] CompileSettings currentCompileSettings() const;
    void storeChannelCounts();
    // The root graph's budget for delay memory takes the settings' value.
    void applyDelayMemoryBudget();

    // Patch loading steps (AudioPluginAudioProcessorPatches.cpp).
    void adoptLoadedDocument (Serialization::PatchDocument&& document, const Serialization::GraphRateSettings& settings,
                              const juce::File& file);
    void adoptEditorViewSizes (const Serialization::PatchDocument& document);
    void storeEditorViewSizesInDocument();
    void foldLiveValuesIntoDocumentBase();
    void prepareDocumentForSave();
    [[nodiscard]] juce::String writePatchText();

    // Variant command steps (AudioPluginAudioProcessorVariantCommands.cpp); need `stateMutex`.
    [[nodiscard]] Serialization::PatchVariant* findActiveVariant();
    [[nodiscard]] Serialization::VariantScopeState captureNewVariantScope (Serialization::VariantCaptureMode mode,
                                                                           const ModuleSelection& selection);
    void applyBaseAndVariant (const Serialization::PatchVariant* variant);
    void noteVariantListChanged();
    void returnToBaseAfterDeletingActive();
    // The listed parameters of `node` that the active variant (else the base) stores, with their
    // live values; takes `stateMutex`. False when none is stored.
    using StoredValueList = std::vector<std::pair<std::string, juce::var>>;
    bool collectStoredParameterValues (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys,
                                       StoredValueList& live, StoredValueList& stored);
    // Runs the editor's pending-edit committer, if one is installed. Called without `stateMutex`:
    // recording the edit takes the view's locks, which come before it.
    void commitPendingEditorEdit();

    // Block processing (AudioPluginAudioProcessorBlock.cpp).
    [[nodiscard]] float computeMixTarget (bool dspDisabled) const noexcept;
    [[nodiscard]] bool isFixedParameterOn (FixedParameterType type) const noexcept;
    // False while a published plan waits for room in the retire queue: the block is silent.
    [[nodiscard]] bool swapInCompiledObjects() noexcept;
    // Offline, the first block after a prepare at another size or rate: waits (bounded) until the
    // plan that the new timing asked for is published, so that the render plays it from its first
    // sample. Real time never waits.
    void waitForPreparedPlanOffline() noexcept;
    // Not on the audio thread in real time: waits until every compile asked for so far is
    // published and no build runs, or until `deadline`.
    void waitForRequestedPlan (std::chrono::steady_clock::time_point deadline) const noexcept;
    // Tells the host the latency of the newest plan (never on the audio thread in real time: the
    // framework calls the host's listeners).
    void tellHostPlanLatency();
    void passThroughUnprocessed (juce::AudioBuffer<float>& buffer) const noexcept;
    void readTransport (Compiler::CompiledPlan* plan, bool& playStateKnown, bool& hostPlaying) noexcept;
    void forgetTransportStateIfRequested() noexcept;
    void watchTransportStop (bool playStateKnown, bool hostPlaying) noexcept;
    void runQueuedModuleCommands (Compiler::CompiledPlan* plan) noexcept;
    void resetPlan (Compiler::CompiledPlan* plan) noexcept;
    void processWithPlan (Compiler::CompiledPlan& plan, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                          bool dspDisabled, bool killRequested, bool transportChanged) noexcept;
    static void dispatchMidi (const juce::MidiMessageMetadata& message, Compiler::MidiBindingRuntime& runtime) noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState hostAutomationState;
    HostParameterRefs parameterRefs;
    HostAutomationSlots hostSlots;
    std::unique_ptr<Loomwork::Graph> graph;

    std::atomic<bool> patchStructureModified { false };
    std::atomic<bool> patchValuesModified { false };

    CompiledObjects compiled;
    RetireQueue retired;
    std::uint64_t deferredEventsSeen = 0;   // message thread
    // The audio thread's parameter-change batch, made here so that no block has to make it.
    Loomwork::PreparedParameterChangeBatch audioThreadChangeBatch;

    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);
    // Held by the compiler thread while it compiles, and by graph replacements. Lock order: after
    // an editor view's model lock and the canvas's interface lock, before the graph's structure
    // lock and a graph's mutex (see Loomwork::Graph::lockStructure).
    std::mutex stateMutex;
    DocumentReaderLocks documentReaders;

    std::atomic<bool> nodeStateResetRequested { false };
    std::atomic<bool> timingPrepared { false };   // set by a prepare at new timing, taken by the next block
    // The prepare (on a host thread) and the timer both tell the latency; recursive, as a host may
    // prepare again from within the framework's call that tells it.
    std::recursive_mutex hostLatencyMutex;
    std::atomic<double> lastSampleRate { 0.0 };
    std::atomic<std::int32_t> lastBlockSize { 0 };
    // The longest buffer the host sent beyond the size it prepared (0: none): written by the
    // audio thread, taken by the message thread's timer as the graph's new largest block.
    std::atomic<std::int32_t> longerBlockSeen { 0 };
    std::atomic<std::int32_t> lastInputChannels { -1 };
    std::atomic<std::int32_t> lastOutputChannels { -1 };
    // The graph's channel counts for the current layout: what plans are compiled for.
    std::atomic<std::int32_t> inputChannelCount { 0 };
    std::atomic<std::int32_t> outputChannelCount { 0 };

    std::atomic<std::uint64_t> structureRevision { 1 };
    std::atomic<std::uint64_t> patchLoadRevision { 1 };
    std::atomic<bool> hostNotificationPending { false };
    std::atomic<std::uint64_t> hostNotifications { 0 };
    std::atomic<std::uint64_t> stateRevision { 1 };
    std::atomic<std::uint64_t> variantRevision { 1 };
    std::atomic<std::uint64_t> instanceStateRevision { 1 };

    // Audio thread.
    std::int32_t automationCountdown = 0;
    std::atomic<std::int32_t> automationDivider { 4 };
    std::atomic<std::int32_t> modulationDivider { 4 };
    std::atomic<bool> forceAudioRateModulation { false };
    std::atomic<bool> safetyClampEnabled { true };
    std::atomic<bool> panicMute { false };
    juce::LinearSmoothedValue<float> mixSmoother { 1.0f };
    bool dspKilled = false;
    bool transportStateKnown = false;   // what the kill-on-stop detector last saw of the host's transport
    bool transportWasPlaying = false;
    // Set by a restore; the audio thread consumes it at the top of its next block and forgets the
    // two values above, which only it writes while blocks run.
    std::atomic<bool> forgetTransportStateRequested { false };

    std::atomic<std::uint32_t> killRequests { 0 };
    std::atomic<bool> killDspOnTransportStop { false };
    std::atomic<bool> pluginMixFrozen { false };
    std::atomic<std::uint8_t> meteringMode { 0 };
    std::atomic<bool> showBadges { false };

    Settings::GlobalSettings globalSettings;
    juce::String lastSettingsError;
    juce::String settingsReadProblem;
    bool settingsReadProblemShown = false;
    std::int32_t graphAutomationDivider = 4;
    std::int32_t graphModulationDivider = 4;
    bool graphForceAudioRateModulation = false;

    SessionState session;
    // Kept alive while the processor lives, so that a restore from a host thread finds it running.
    juce::SharedResourcePointer<MessageLockWatchdog> messageLockWatchdog;
    std::mutex pendingRestoreLock;   // taken alone, or inside `stateMutex`
    juce::ValueTree pendingRestore;  // decoded off the message thread, waiting to be applied
    juce::MemoryBlock pendingRestoreBytes;   // the host's bytes of `pendingRestore`
    RefusedHostState refusedHostState;
    juce::String lastLoadError;
    juce::String lastSaveError;
    juce::File lastPatchFolder;

    // Derived from the active variant and the cables (message thread).
    std::unordered_set<const Loomwork::Parameter*> variantHeldParameters;
    std::unordered_set<const Loomwork::Parameter*> cableDrivenParameters;

    std::atomic<std::uint64_t> hiddenParameterEdits { 0 };
    juce::String skippedEditNotice;   // message thread
    GraphEditRecorder graphEditRecorder;   // message thread; installed by the editor layer
    std::function<void()> pendingEditCommitter;   // message thread; installed by the editor

    juce::UndoManager primaryUndoManager { 30000, 30 };
    juce::UndoManager secondaryUndoManager { 30000, 30 };
    // Which history each step of both is in, in the order the edits were made: the undoable ones
    // (oldest first) up to `editOrderPosition`, then the redoable ones (next first). Each step has a
    // mark of its own, never given twice, which names the state the patch is in once that step is
    // done; `bottomEditMark` names the state below the oldest step listed. Message thread.
    struct OrderedEdit
    {
        EditKind kind;
        std::uint64_t mark;
    };
    std::vector<OrderedEdit> editOrder;
    std::size_t editOrderPosition = 0;
    std::uint64_t lastEditMark = 0;
    std::uint64_t bottomEditMark = 0;
    [[nodiscard]] juce::UndoManager& historyOf (EditKind kind) noexcept;
    [[nodiscard]] const juce::UndoManager& historyOf (EditKind kind) const noexcept;
    // Drops the order's entries of steps that a history no longer holds (trimmed or cleared).
    void reconcileEditOrder();
    // Drops the undoable entry at `index`: the states at and below it can no longer be reached as
    // they were.
    void dropUndoableEditEntry (std::size_t index);
    // Drops the parameter-value steps (their values were replaced outside the history).
    void clearParameterEditHistory();
    // Drops every step of both histories.
    void clearEditHistory();
    // The mark of the state the histories stand at.
    [[nodiscard]] std::uint64_t currentEditMark() const noexcept;
    // Performs, undoes or redoes one step: what changes meanwhile is that step's doing.
    bool applyHistoryStep (const std::function<bool()>& apply);

    // The saved state (message thread): where in the histories the patch was last saved or loaded,
    // with its metadata then, which no step records. Every change since either is a step (which
    // undo and redo walk back and forth) or is not: a change no step records leaves the saved state
    // out of reach until the next save or load. An edit the editor makes live, before it records
    // its step (a knob turn, a front-panel drag), is taken for a change of the step recorded next;
    // one still waiting for its step when an undo or redo comes is a change no step records.
    [[nodiscard]] bool isAtSavedState() const noexcept { return backAtSavedState.load(); }
    // At a save or a load: the patch as it is now is the saved state.
    void noteSavedState();
    // After undo or redo: whether the patch is back at its saved state.
    void checkForSavedState();
    // A change of the patch outside any step, made by the processor itself (variant commands, the
    // rate settings) or left by a step that was skipped: undo and redo can no longer bring the
    // patch back to its saved state. Within a step: only that the patch is no longer there.
    void forgetSavedStateMatch() noexcept;
    // A change of the patch the editor made, or a graph event: within a step it is the step's;
    // outside one, the step recorded next takes it as its own (a live edit), unless it came from
    // the audio thread, which records none.
    void noteChangeOutsideSteps() noexcept;
    std::optional<std::uint64_t> savedEditMark;   // none: out of reach
    juce::ValueTree savedMetadata;
    bool unrecordedChangePending = false;
    int stepsBeingApplied = 0;
    bool deliveringAudioThreadEvents = false;
    std::atomic<bool> backAtSavedState { true };   // read by the editor's frames

    std::atomic<std::int32_t> currentProgramIndex { 0 };
    HostProgramRequests programRequests;
    std::atomic<bool> programListChanged { false };

    MidiLearn midiLearn;

    std::unique_ptr<GraphCompiler> compiler;
};

} // namespace Quorvane::Nimbrel::Plugin
