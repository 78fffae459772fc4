/*
 * Connects the host to the module graph: it sets up settings, host parameters, graph and compiler,
 * answers the host about buses, programs and tail, and applies global and per-patch settings.
 * Changes that affect the compiled plan are stored first and then requested from the compiler,
 * which reads them back through currentCompileSettings. A timer does the follow-up work, from
 * pending program changes and deferred graph events to releasing retired objects and refreshing
 * the editor. Teardown stops the timer and compiler before taking apart what they use.
 */
#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "engine/NestedGraphs.h"
#include "plugin/BusLayout.h"
#include "plugin/DiagnosticsBundle.h"
#include "processors/files/DurableFileWrite.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    // The timer interval is 1000 / 30 in whole numbers, so 33 ms.
    constexpr int timerHz = 30;

    // Lets through the powers of two from 1 to 16; anything else, such as 0 or 3, becomes 4.
    std::int32_t sanitisedDivider (std::int32_t divider) noexcept
    {
        switch (divider)
        {
            case 1: case 2: case 4: case 8: case 16: return divider;
            default: return 4;
        }
    }

    // What saves of a host killed between writing and renaming left in the plug-in's own folders
    // (the preset index clears the preset folders as it reads them); a diagnostics export
    // writes into the subfolders of its bundles.
    void removeStaleSavesOnce()
    {
        // The flag is static, so further instances in the same process do not repeat the clean-up.
        static std::once_flag removed;
        std::call_once (removed, []
        {
            Serialization::removeStaleDurableWriteTemporaries (Settings::settingsFileLocation().getParentDirectory());
            Serialization::removeStaleDurableWriteTemporariesBelow (diagnosticsFolder());
        });
    }
} // namespace

// The base class needs the bus layout before the body can run, so the settings file is read once
// here and again below, where its problem text is kept too.
AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : juce::AudioProcessor (createBusLayout (Settings::loadSettingsFile().settings)),
      hostAutomationState (*this, nullptr, "HostAutomation", createHostParameters()),
      graph (std::make_unique<Loomwork::Graph>())
{
    removeStaleSavesOnce();

    // A damaged file gives the defaults and a notice; it stays on disk until the user saves.
    auto loadedSettings = Settings::loadSettingsFile();
    globalSettings = loadedSettings.settings;
    settingsReadProblem = loadedSettings.problem;

    // The order counts from here on: the budget and rate settings write into the graph, and the
    // slots bind to parameter pointers that must be resolved first.
    storeChannelCounts();
    safetyClampEnabled = globalSettings.safetyOutputClampEnabled;
    applyDelayMemoryBudget();
    applyGraphRateSettings();
    resolveHostParameterPointers (parameterRefs, hostAutomationState);
    hostSlots.bind (parameterRefs);

    // Every new instance starts from the hidden factory init preset (stereo pass-through).
    loadFactoryInitPreset();

    // Added after the preset has loaded, so that loading does not reach this listener.
    graph->addListener (this);

    // Built last, when the graph, settings and host slots it is given are ready. It gets the
    // compile settings through a callback, so it can read current values rather than those of this
    // moment.
    compiler = std::make_unique<GraphCompiler> (*graph, stateMutex, compiled, [this] { return currentCompileSettings(); },
                                                hostSlots.table());
    compiler->start();
    startTimer (1000 / timerHz);
}

// The order matters: the timer and compiler stop first, so neither works on the compiled parts
// while they are unbound and destroyed. The retired objects are drained after that, and the graph
// goes last.
AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    midiLearn.cancel();
    aliveToken->store (false);
    stopTimer();
    compiler->stop();
    compiled.boundSources.unbindAll();
    graph->removeListener (this);
    compiled.plan.destroyAll();
    compiled.automationRuntime.destroyAll();
    compiled.bindingTable.destroyAll();
    compiled.midiRuntime.destroyAll();
    retired.drain();
    graph->clearAudioThreadCommands();
    // The undo steps hold modules that are no longer in the graph (deleted ones, a Pd module's
    // earlier state): they go first, while the graph they read is still there.
    clearEditHistory();
    graph.reset();
}

//==============================================================================
double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    // An infinite tail tells the host not to cut the sound off after its input ends, as the graph
    // may keep sounding by itself.
    return std::numeric_limits<double>::infinity();
}

void AudioPluginAudioProcessor::reset()
{
    // Sets one bit and leaves other pending requests in place; without the option, a host reset
    // does nothing here.
    if (killDspOnTransportStop)
        killRequests.fetch_or (1);
}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isMainBusLayoutSupported (layouts);
}

// The counts are stored first, because the compile reads them.
void AudioPluginAudioProcessor::processorLayoutsChanged()
{
    storeChannelCounts();
    syncAudioIoModuleChannelsUnderStateLock();
    requestGraphCompile (CompileRequestBits::full);
}

// Keeps the counts where currentCompileSettings can load them without asking the buses.
void AudioPluginAudioProcessor::storeChannelCounts()
{
    inputChannelCount = inputChannelMap().graphChannels();
    outputChannelCount = outputChannelMap().graphChannels();
}

HostChannelMap AudioPluginAudioProcessor::inputChannelMap() const noexcept
{
    return HostChannelMap::forInputs (getMainBusNumInputChannels(), getTotalNumInputChannels());
}

HostChannelMap AudioPluginAudioProcessor::outputChannelMap() const noexcept
{
    return HostChannelMap::forOutputs (getMainBusNumOutputChannels(), getTotalNumOutputChannels());
}

//==============================================================================
void AudioPluginAudioProcessor::setCurrentProgram (int index)
{
    // This merely notes the request; timerCallback applies it. An index out of range is dropped.
    if (index >= 0 && index < getNumPrograms())
        programRequests.request (index);
}

const juce::String AudioPluginAudioProcessor::getProgramName (int index)
{
    if (index == 0)
        return "Default";
    // Program 0 is the default, so the variants count from 1: index 3 gives "Variant 3".
    if (index > 0 && index < getNumPrograms())
        return "Variant " + juce::String (index);
    return {};
}

//==============================================================================
void AudioPluginAudioProcessor::requestGraphCompile (std::uint32_t bits)
{
    // Requests that come before the constructor has built the compiler are dropped.
    if (compiler != nullptr)
        compiler->requestCompile (bits);
}

CompileSettings AudioPluginAudioProcessor::currentCompileSettings() const
{
    return { inputChannelCount.load(), outputChannelCount.load(), automationDivider.load(), modulationDivider.load(),
             forceAudioRateModulation.load() };
}

// Corrects the patch's own values first, then copies them to the compile settings and the graph.
// The nested graphs come after the outer one, whose timing they are given.
void AudioPluginAudioProcessor::applyGraphRateSettings()
{
    graphAutomationDivider = sanitisedDivider (graphAutomationDivider);
    graphModulationDivider = sanitisedDivider (graphModulationDivider);
    automationDivider = graphAutomationDivider;
    modulationDivider = graphModulationDivider;
    graph->automationResolutionDivider = std::max (graphAutomationDivider, 1);
    graph->modulationResolutionDivider = std::max (graphModulationDivider, 1);
    Loomwork::shareTimingWithNestedGraphs (*graph);
    forceAudioRateModulation = graphForceAudioRateModulation;
}

//==============================================================================
bool AudioPluginAudioProcessor::syncAudioIoModuleChannels()
{
    // The modules are copied under the graph's mutex and called after it is released. The shared
    // pointers keep them alive meanwhile, even if one leaves the graph.
    std::vector<std::shared_ptr<Loomwork::Graph::Node>> modules;
    {
        const std::scoped_lock lock (graph->mutex);
        modules.reserve (graph->nodes.size());
        for (const auto& entry : graph->nodes)
            modules.push_back (entry.second);
    }

    // The channel selectors offer what the graph's numbers reach: on a mono input both of the
    // main pair.
    const auto inputs = inputChannelMap().graphChannels();
    const auto outputs = outputChannelMap().graphChannels();
    // The flag gathers results with |=, so each module is still updated after one has reported a
    // change.
    bool changed = false;

    for (const auto& module : modules)
    {
        if (auto* input = dynamic_cast<Processors::AudioInNodeProcessor*> (module.get()))
            changed |= input->setHostChannelCount (inputs);
        else if (auto* output = dynamic_cast<Processors::AudioOutNodeProcessor*> (module.get()))
            changed |= output->setHostChannelCount (outputs);
    }

    return changed;
}

void AudioPluginAudioProcessor::syncAudioIoModuleChannelsUnderStateLock()
{
    // The state lock comes before the structure lock. It is released by hand below, because locals
    // are destroyed in reverse order and it would otherwise outlast the structure lock.
    std::unique_lock state (stateMutex);
    const auto structure = graph->lockStructure();
    syncAudioIoModuleChannels();
    state.unlock();
    // `structure` goes now: the views hear of the new counts with neither lock held.
}

// The corrected settings take effect before the write, so on false they are in force for this
// session but not on disk.
bool AudioPluginAudioProcessor::saveSettingsFile (const Settings::GlobalSettings& settings)
{
    auto sanitised = settings;
    Settings::sanitiseGlobalSettings (sanitised);
    globalSettings = sanitised;
    safetyClampEnabled = sanitised.safetyOutputClampEnabled;
    applyDelayMemoryBudget();

    if (! Settings::writeSettingsFile (Settings::settingsFileLocation(), sanitised, lastSettingsError))
        return false;

    // The file now holds good settings, so the notice about the earlier read no longer applies.
    settingsReadProblem = {};
    return true;
}

juce::String AudioPluginAudioProcessor::takeSettingsReadProblemNotice()
{
    // The first call uses up the single turn, even when there is no problem to report; later calls
    // give an empty text.
    if (std::exchange (settingsReadProblemShown, true))
        return {};
    return settingsReadProblem;
}

// A module refused under a smaller budget asks again when the next plan build prepares it.
void AudioPluginAudioProcessor::applyDelayMemoryBudget()
{
    // Widened before multiplying, since 2048 MiB is already one byte more than a signed 32-bit
    // number can hold.
    graph->context->bufferBudget->setLimitBytes (static_cast<std::int64_t> (globalSettings.delayMemoryBudgetMiB)
                                                 * Loomwork::BufferMemoryBudget::mebibyte);
}

bool AudioPluginAudioProcessor::saveGlobalSettings()
{
    auto settings = globalSettings;
    settings.safetyOutputClampEnabled = ! safetyClampEnabled.load();
    return saveSettingsFile (settings);
}

// A failed write does not stop the rest: the rates are still applied and a compile is requested,
// and the result just reports whether the file was written.
bool AudioPluginAudioProcessor::applyGlobalSettings (const Settings::GlobalSettings& settings,
                                                     const Serialization::GraphRateSettings& rates)
{
    auto sanitisedRates = rates;
    Serialization::sanitiseGraphRateSettings (sanitisedRates);

    const bool written = saveSettingsFile (settings);
    bool ratesChanged = false;
    {
        // A host-state save on another thread reads the rate settings.
        const std::scoped_lock lock (stateMutex);
        // Compared before the members are overwritten, and against corrected rates, so a value
        // that is merely corrected back to the current one does not mark the patch as modified.
        ratesChanged = sanitisedRates != currentGraphRateSettings();
        graphAutomationDivider = sanitisedRates.automationResolutionDivider;
        graphModulationDivider = sanitisedRates.modulationResolutionDivider;
        graphForceAudioRateModulation = sanitisedRates.forceAudioRateModulationFromAudioInputs;
        applyGraphRateSettings();
    }
    // This call locks stateMutex itself, so it has to stay outside the block above.
    syncAudioIoModuleChannelsUnderStateLock();

    // The rate settings are saved with the patch.
    if (ratesChanged)
    {
        patchStructureModified = true;
        forgetSavedStateMatch();
    }

    ++stateRevision;
    markHostStateDirty();
    requestGraphCompile (CompileRequestBits::full);
    return written;
}

// Compares total channels over all buses, not just the main pair, with the saved settings.
bool AudioPluginAudioProcessor::busesMatchGlobalSettings() const noexcept
{
    return getTotalNumInputChannels() == globalSettings.inputChannels
           && getTotalNumOutputChannels() == globalSettings.outputChannels;
}

//==============================================================================
void AudioPluginAudioProcessor::setKillDspOnTransportStop (bool shouldKill)
{
    // The exchange returns the old value, so setting the same value again does not mark the host
    // state dirty. The two setters below work the same way.
    if (killDspOnTransportStop.exchange (shouldKill) != shouldKill)
        markHostStateDirty();
}

void AudioPluginAudioProcessor::setShowBadges (bool shouldShow)
{
    if (showBadges.exchange (shouldShow) != shouldShow)
        markHostStateDirty();
}

void AudioPluginAudioProcessor::setPluginMixFrozen (bool shouldFreeze)
{
    if (pluginMixFrozen.exchange (shouldFreeze) != shouldFreeze)
        markHostStateDirty();
}

// Does nothing while the mix is frozen or its host parameter has not been resolved.
void AudioPluginAudioProcessor::resetMixToFullUnlessFrozen()
{
    const auto& mix = parameterRefs[FixedParameterType::mix];

    if (pluginMixFrozen || mix.parameter == nullptr || mix.value == nullptr)
        return;

    // The tolerance keeps a mix that is already full from sending the host a needless change. The
    // gesture around the set lets the host take it as one complete edit.
    if (std::abs (mix.value->load() - 1.0f) > 1.0e-6f)
    {
        mix.parameter->beginChangeGesture();
        mix.parameter->setValueNotifyingHost (1.0f);
        mix.parameter->endChangeGesture();
    }
}

//==============================================================================
void AudioPluginAudioProcessor::deliverDeferredGraphEvents()
{
    // Read before delivery, so an event noted meanwhile changes the counter again and the next
    // tick delivers it. The counter is static and so shared by all graphs in the process: events
    // of another instance can also start a pass here.
    const auto noted = Loomwork::Graph::deferredEventsNoted.load (std::memory_order_acquire);

    if (noted == deferredEventsSeen)
        return;

    deferredEventsSeen = noted;
    // What the audio thread changed no step records.
    const auto delivering = std::exchange (deliveringAudioThreadEvents, true);
    graph->deliverDeferredGraphEvents();
    Loomwork::visitModulesDepthFirst (*graph, [] (const std::shared_ptr<Loomwork::NodeProcessor>& module)
    {
        if (auto* inner = Loomwork::innerGraphOf (*module))
            inner->deliverDeferredGraphEvents();
        return true;
    });
    // Puts back the earlier value rather than false, so an outer delivery keeps its mark.
    deliveringAudioThreadEvents = delivering;
}

void AudioPluginAudioProcessor::timerCallback()
{
    // Comes first, so that a restore it starts already holds back the program notice below; the
    // flag for that notice stays set until a later tick.
    applyPendingProgramChange();

    // While a restore is under way the host hears of the program once it has landed.
    if (! programRequests.isRestoreUnderWay() && programListChanged.exchange (false))
        updateHostDisplay (ChangeDetails().withProgramChanged (true));

    compiled.boundSources.drainHostCommands();
    // The block size only grows here: with 512 in the graph, a seen 1024 is taken over and passed
    // to the nested graphs, while 256 changes nothing.
    if (const auto longer = longerBlockSeen.load(); longer > graph->maxBlockSize.load())
    {
        graph->maxBlockSize = longer;
        Loomwork::shareTimingWithNestedGraphs (*graph);
    }
    tellHostPlanLatency();
    deliverDeferredGraphEvents();
    retired.drain();
    graph->releaseSpentAudioThreadCommands();

    // With no editor open the cast gives null and the refresh is skipped.
    if (auto* editor = dynamic_cast<AudioPluginAudioProcessorEditor*> (getActiveEditor()))
        editor->refreshFromProcessor();
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    // Ownership passes to the caller, as JUCE expects of createEditor.
    return new AudioPluginAudioProcessorEditor (*this);
}

} // namespace Quorvane::Nimbrel::Plugin
