// The processor's host state: what a save stores and how a restore replaces the live session.
//
// Thread contract. The host may call both state functions on any thread, at any time.
// - A save holds `stateMutex` while it rebuilds and serialises the tree, so it never sees a
//   half-replaced graph and never runs beside another rebuild or a restore.
// - A restore edits the graph, so it runs as the message thread only. Hosts call it on their own
//   user-interface thread, which is often not the plug-in's message thread (a VST3 plug-in
//   without an open editor runs its own), and read the parameters back as soon as it returns:
//   so the calling thread parks the tree in `pendingRestore`, holds the message thread still
//   (`TimedMessageManagerLock`) and applies the restore itself before returning. Only when the
//   message thread does not answer in time is the parked tree left to an asynchronous call on
//   the message thread; until then a save returns the parked tree, so the host reads back
//   exactly what it handed in.
// - When a restore returns, every host parameter holds the value the state stored, and nothing
//   queued before it (a host program change not yet applied, a host gesture a module queued)
//   is applied after it.
// - A restore is all or nothing: the session (host tree, document, layout, switches, caches) is
//   replaced only when the graph was published; a refused state leaves everything as it was, so
//   no save can mix the running graph with parts of the refused project. Until the session
//   changes, a save returns the refused bytes themselves (`RefusedHostState`): a project the
//   plug-in could not open is not overwritten by whatever the instance held. Only the audio
//   thread's memory of the host transport is forgotten by every restore of a tree of ours (see
//   `restoreSessionState`): it belongs to the host's project, not to the graph.

#include "plugin/AudioPluginAudioProcessor.h"

#include "documents/FrontPanelForms.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/ModuleRenameFollowing.h"
#include "engine/ParameterSets.h"
#include "plugin/HostStateChildren.h"
#include "plugin/SessionRestore.h"
#include "plugin/TimedMessageManagerLock.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace Ids = SessionTreeIds;

namespace
{
    constexpr std::uint32_t restoreCompileBits = CompileRequestBits::forcePlan | CompileRequestBits::bindings
                                                 | CompileRequestBits::automationRuntime;

    // How long a host thread waits for the message thread to stand still before it leaves the
    // restore to the message thread. The message thread only runs short callbacks between two
    // messages, so it answers within milliseconds unless it is blocked.
    constexpr std::chrono::milliseconds messageThreadWait { 2000 };

    void writeTree (const juce::ValueTree& tree, juce::MemoryBlock& destination)
    {
        destination.reset();
        juce::MemoryOutputStream stream (destination, false);
        tree.writeToStream (stream);
    }
} // namespace

//==============================================================================
void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const std::scoped_lock lock (stateMutex);

    {
        const std::scoped_lock pendingLock (pendingRestoreLock);
        if (pendingRestore.isValid())
        {
            destination = pendingRestoreBytes;
            return;
        }
    }

    if (auto refused = refusedHostState.bytesWhileUnchanged (sessionChangeMark()))
    {
        destination = std::move (*refused);
        return;
    }

    writeSessionStateLocked();
    writeTree (session.hostState, destination);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String whyNot;
    auto state = decodeHostState (data, sizeInBytes, &whyNot);
    if (! state.isValid())
    {
        // The session stays as it was; the host's bytes are kept for its next save.
        if (data != nullptr && sizeInBytes > 0)
            refusedHostState.keep (data, static_cast<std::size_t> (sizeInBytes), whyNot, sessionChangeMark());
        return;
    }

    const juce::MemoryBlock bytes (data, static_cast<std::size_t> (sizeInBytes));

    // From here until the restore has landed, the host's program changes are stale.
    const HostProgramRequests::RestoreScope restoreUnderWay (programRequests);

    if (TimedMessageManagerLock::isHeldByThisThread())
    {
        {
            // This call is newer than any restore still waiting for the message thread.
            const std::scoped_lock pendingLock (pendingRestoreLock);
            pendingRestore = {};
            pendingRestoreBytes = {};
        }
        restoreSessionState (state, bytes);
        return;
    }

    {
        const std::scoped_lock pendingLock (pendingRestoreLock);
        pendingRestore = std::move (state);
        pendingRestoreBytes = bytes;
    }

    if (const TimedMessageManagerLock messageThread (messageThreadWait); messageThread.isLocked())
    {
        applyPendingRestore();
        return;
    }

    juce::MessageManager::callAsync ([this, alive = aliveToken]
    {
        if (alive->load())
            applyPendingRestore();
    });
}

void AudioPluginAudioProcessor::applyPendingRestore()
{
    juce::ValueTree state;
    juce::MemoryBlock bytes;
    {
        const std::scoped_lock pendingLock (pendingRestoreLock);
        state = pendingRestore;   // stays parked until the restore holds `stateMutex`
        bytes = pendingRestoreBytes;
    }

    if (state.isValid())
        restoreSessionState (state, bytes);
}

std::uint64_t AudioPluginAudioProcessor::sessionChangeMark() const noexcept
{
    // Each counter only grows, so their sum moves whenever one of them does: a graph edit, a
    // module value, a binding, a load.
    return stateRevision.load() + structureRevision.load() + instanceStateRevision.load() + patchLoadRevision.load();
}

juce::String AudioPluginAudioProcessor::takeRefusedHostStateNotice()
{
    return refusedHostState.takeNotice();
}

//==============================================================================
void AudioPluginAudioProcessor::writeSessionState()
{
    const std::scoped_lock lock (stateMutex);
    writeSessionStateLocked();
}

juce::ValueTree AudioPluginAudioProcessor::copySessionStateTree()
{
    const std::scoped_lock lock (stateMutex);
    return session.hostState.createCopy();
}

//==============================================================================
EditorLayout AudioPluginAudioProcessor::copyEditorLayout()
{
    const std::scoped_lock lock (stateMutex);
    return session.layout;
}

bool AudioPluginAudioProcessor::updateEditorLayout (const std::function<void (EditorLayout&)>& change)
{
    const std::scoped_lock lock (stateMutex);
    const auto before = session.layout;
    change (session.layout);
    return session.layout != before;
}

bool AudioPluginAudioProcessor::storeEditorWindowSize (int slot, Serialization::EditorViewSize size)
{
    if (slot < 0 || slot >= EditorLayout::viewCount || ! size.isSet())
        return false;

    bool changed = growEditorWindowSize (slot, size);
    const std::scoped_lock lock (stateMutex);
    auto& layout = session.layout;
    changed = changed || layout.preferencesEditorWidth != size.width || layout.preferencesEditorHeight != size.height;
    layout.preferencesEditorWidth = size.width;
    layout.preferencesEditorHeight = size.height;
    return changed;
}

bool AudioPluginAudioProcessor::growEditorWindowSize (int slot, Serialization::EditorViewSize size)
{
    if (slot < 0 || slot >= EditorLayout::viewCount || ! size.isSet())
        return false;

    const std::scoped_lock lock (stateMutex);
    auto& slotSize = session.layout.editorWindowSizes[static_cast<std::size_t> (slot)];
    bool changed = slotSize != size;
    slotSize = size;

    Serialization::EditorViewSize* const patchSizes[] { &session.patchDocument.operateViewSize,
                                                        &session.patchDocument.layoutViewSize,
                                                        &session.patchDocument.graphViewSize };
    if (slot < static_cast<int> (std::size (patchSizes)))
    {
        const auto capped = Serialization::sanitisedViewSize (size);
        if (auto& stored = *patchSizes[slot]; stored != capped)
        {
            stored = capped;
            ++variantRevision;
            changed = true;
        }
    }
    return changed;
}

Serialization::GraphRateSettings AudioPluginAudioProcessor::currentGraphRateSettings() const
{
    return { graphAutomationDivider, graphModulationDivider, graphForceAudioRateModulation };
}

void AudioPluginAudioProcessor::writeSessionStateLocked()
{
    auto& hostState = session.hostState;

    // The graph child is the last known good graph: an incomplete write never replaces it.
    const auto revision = stateRevision.load();
    auto graphChild = hostState.getChildWithName (Ids::graph);

    if (! graphChild.isValid() || session.graphCacheRevision != revision)
    {
        // A parameter a cable drives is written with the value the document stores for it (the
        // active variant's, else the base's), not the one the cable left at this moment, so that
        // a restored session that nobody touched gives the state it was restored from.
        const auto* active = findActiveVariant();
        const auto& base = session.patchDocument.variants.defaultScope;
        const Serialization::ParameterValueProvider storedValues = [active, &base] (Loomwork::Uuid nodeId, const std::string& key,
                                                                                  const Loomwork::Parameter&)
        {
            auto value = active != nullptr ? Serialization::findScopeValue (active->scope, nodeId, key) : std::nullopt;
            return value.has_value() ? value : Serialization::findScopeValue (base, nodeId, key);
        };

        juce::ValueTree candidate (Ids::graph);
        const auto result = Serialization::writeGraphStateTree (graph.get(), session.nodeDescriptors,
                                                                currentGraphRateSettings(), candidate, "Patch", storedValues);
        if (result.complete)
        {
            graphChild = candidate;
            session.graphCacheRevision = revision;
            session.notices.clearSaveFailure (false);
        }
        else
        {
            const bool previousKept = graphChild.isValid();
            if (! previousKept)
                graphChild = candidate;
            session.notices.reportSaveFailure (formatGraphSaveFailureReport (result, previousKept));
        }
    }

    const auto variants = variantRevision.load();
    auto frontPanelChild = hostState.getChildWithName (Ids::frontPanel);
    if (! frontPanelChild.isValid() || session.frontPanelCacheRevision != variants)
    {
        frontPanelChild = Serialization::writeFrontPanelTree (session.patchDocument.frontPanel);
        session.frontPanelCacheRevision = variants;
    }

    const auto instances = instanceStateRevision.load();
    auto instanceChild = hostState.getChildWithName (Ids::processorInstanceState);
    if (! instanceChild.isValid() || session.instanceStateCacheRevision != instances)
    {
        instanceChild = writeInstanceStateChild();
        session.instanceStateCacheRevision = instances;
    }

    hostState.removeAllChildren (nullptr);
    hostState.removeAllProperties (nullptr);
    hostState.setProperty (Ids::version, 1, nullptr);

    auto layout = session.layout;
    layout.showBadges = showBadges.load();
    hostState.appendChild (writeEditorLayoutTree (layout), nullptr);

    Serialization::writePatchDocumentTree (session.patchDocument, hostState, frontPanelChild);

    juce::ValueTree runtime (Ids::variantRuntime);
    runtime.setProperty (Ids::active, session.activeVariantName, nullptr);
    hostState.appendChild (runtime, nullptr);

    hostState.appendChild (graphChild, nullptr);
    if (instanceChild.isValid())
        hostState.appendChild (instanceChild, nullptr);
    if (auto automation = writeHostAutomationChild(); automation.isValid())
        hostState.appendChild (automation, nullptr);

    juce::ValueTree hostRuntime (Ids::hostRuntime);
    hostRuntime.setProperty (Ids::killDspOnTransportStop, killDspOnTransportStop.load(), nullptr);
    hostRuntime.setProperty (Ids::pluginMixFrozen, pluginMixFrozen.load(), nullptr);
    hostState.appendChild (hostRuntime, nullptr);
}

//==============================================================================
void AudioPluginAudioProcessor::restoreSessionState (const juce::ValueTree& state, const juce::MemoryBlock& bytes)
{
    jassert (TimedMessageManagerLock::isHeldByThisThread());

    // A restore that replaces the session brings its own active variant: a program change the
    // host asked for before it (or while it runs) is dropped, not applied on top of it.
    HostProgramRequests::RestoreScope restoreUnderWay (programRequests);

    auto parts = readSessionTreeParts (state);

    // A new project: whatever the host's transport did before belongs to the previous one, so a
    // stop seen next must not count as the end of a playback. The audio thread forgets at the top
    // of its next block; it is never written from here.
    forgetTransportStateRequested.store (true, std::memory_order_release);

    compiler->pause();
    Serialization::GraphLoadReport report;
    {
        // The editor's frames read the document under their views' locks, and this thread holds
        // the message manager's lock, so no view goes meanwhile: none draws the document while it
        // is replaced.
        const auto readers = documentReaders.holdAll();
        const std::scoped_lock lock (stateMutex);
        {
            // Taken now, under the state lock, so that no save can run between the two.
            const std::scoped_lock pendingLock (pendingRestoreLock);
            if (pendingRestore == state)
            {
                pendingRestore = {};
                pendingRestoreBytes = {};
            }
        }

        auto settings = currentGraphRateSettings();
        Serialization::NodeDescriptorMap descriptors;
        report = restoreSessionGraph (state, *graph, descriptors, settings);
        if (report.published)
        {
            Serialization::followModuleRenames (parts.document, report, "Patch");
            Serialization::reportPatchMetadataCaps (parts.document.metadata, report, "Patch");
        }
        if (report.published)
            adoptRestoredSession (state, std::move (parts), std::move (descriptors), settings);
    }
    compiler->resume();

    session.notices.clearSaveFailure (true);
    // A refused state is said once the editor opens, with the refusal's report as its reason.
    if (report.published && sessionRestoreNeedsReport (report))
        session.notices.postLoadReport (formatGraphLoadReport (report));

    if (report.published)
    {
        refusedHostState.forget (true);
        clearEditHistory();
        requestGraphCompile (restoreCompileBits);
        patchStructureModified = false;
        patchValuesModified = false;
        noteSavedState();
        restoreUnderWay.markSessionReplaced();
    }
    else
    {
        // As after a refused load: earlier requests still wait, and the plan is checked against
        // the graph the refusal kept.
        requestGraphCompile (CompileRequestBits::plan);
        refusedHostState.keep (bytes.getData(), bytes.getSize(), formatGraphLoadReport (report), sessionChangeMark());
    }
}

void AudioPluginAudioProcessor::adoptRestoredSession (const juce::ValueTree& state, SessionTreeParts&& parts,
                                                      Serialization::NodeDescriptorMap&& descriptors,
                                                      const Serialization::GraphRateSettings& settings)
{
    auto& document = parts.document;
    session.nodeDescriptors = std::move (descriptors);

    Loomwork::resolveParameterSetNodes (document.variants.defaultScope, *graph);
    if (! document.variants.committedBase.isEmpty())
        Loomwork::resolveParameterSetNodes (document.variants.committedBase, *graph);
    for (auto& variant : document.variants.variants)
        Loomwork::resolveParameterSetNodes (variant.scope, *graph);

    session.layout = parts.layout;
    showBadges = parts.layout.showBadges;
    killDspOnTransportStop = parts.killDspOnTransportStop;
    pluginMixFrozen = parts.pluginMixFrozen;

    session.activeVariantName = settledActiveVariantName (parts.variantRuntime.activeName, document.variants);
    session.parkedValuesModified = parts.variantRuntime.parkedValuesModified;

    // Views the layout left unset take the patch's stored sizes.
    const Serialization::EditorViewSize documentSizes[] { document.operateViewSize, document.layoutViewSize,
                                                           document.graphViewSize };
    for (std::size_t view = 0; view < std::size (documentSizes); ++view)
        if (auto& size = session.layout.editorWindowSizes[view]; size.width <= 0 || size.height <= 0)
            size = documentSizes[view];

    session.patchDocument = std::move (document);

    // The restored graph already holds the live values: the stored base scopes stay as they are
    // and no variant is applied. A document without a base takes the runtime's seed, or the graph.
    session.runtimeSeedScope = std::move (parts.variantRuntime.scope);
    ensureVariantBase (session.patchDocument.variants, *graph, &session.runtimeSeedScope);
    session.runtimeSeedScope = {};
    refreshVariantTracking();

    graphAutomationDivider = settings.automationResolutionDivider;
    graphModulationDivider = settings.modulationResolutionDivider;
    graphForceAudioRateModulation = settings.forceAudioRateModulationFromAudioInputs;
    applyGraphRateSettings();
    syncAudioIoModuleChannels();

    // The host's tree becomes the session: its graph child is rewritten at the next save, its
    // front panel from the adopted document, and its instance state counts as current.
    session.hostState = state;
    ++variantRevision;
    restoreInstanceStateChild (state.getChildWithName (Ids::processorInstanceState));
    session.instanceStateCacheRevision = ++instanceStateRevision;

    // What the previous session queued for the host must not land on top of the restored
    // values: the automation sources of the replaced graph hand over their queued gestures now
    // and then lose their slots (the compiler binds the new graph's sources after the restore).
    compiled.boundSources.unbindAll();

    if (const auto automation = state.getChildWithName (Ids::hostAutomation); automation.isValid())
        readHostAutomationChild (automation);

    ++structureRevision;
    ++patchLoadRevision;
    ++stateRevision;
    session.currentPatchFile = juce::File();
}

//==============================================================================
juce::ValueTree AudioPluginAudioProcessor::writeInstanceStateChild()
{
    return writeInstanceStateTree (*graph);
}

void AudioPluginAudioProcessor::restoreInstanceStateChild (const juce::ValueTree& child)
{
    restoreInstanceStates (*graph, child);
}

juce::ValueTree AudioPluginAudioProcessor::writeHostAutomationChild()
{
    return writeHostAutomationTree (*graph, hostAutomationState.copyState());
}

// The host parameters keep their objects when their state is replaced, so the references the
// audio thread reads stay valid and are not rewritten. Each parameter is set at once, notifying
// the host, so that the host reads the stored values as soon as the restore returns.
void AudioPluginAudioProcessor::readHostAutomationChild (const juce::ValueTree& child)
{
    if (auto values = storedHostValues (child); values.hasType (hostAutomationState.state.getType()))
        replaceHostParameterState (hostAutomationState, std::move (values));

    restoreAutomationSlots (*graph, child);
}

} // namespace Quorvane::Nimbrel::Plugin
