// The processor's real-time side: prepare and block processing.

#include "plugin/AudioPluginAudioProcessor.h"

#include "engine/NestedGraphs.h"
#include "engine/ParameterChangeBatch.h"
#include "engine/RealtimeThread.h"
#include "plugin/BusLayout.h"
#include "plugin/MidiControlInput.h"
#include "plugin/SafetyClamp.h"
#include "processors/io/AudioIoNodeProcessor.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdPatchProcessor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    constexpr double mixRampSeconds = 0.01;
    constexpr float safetyClampLimit = 0.999f;
    // Input samples are held within +-1000 (60 dB over full scale) as they enter, by the output
    // clamp's own rule (a sample that is no finite number becomes 0). No real signal comes near
    // it, while one wild sample from upstream (1e30) would otherwise charge a reverb or a
    // feedback loop so far above full scale that it stays at the output clamp for half a minute.
    constexpr float inputLevelBound = 1000.0f;
    // How long an offline block waits for a plan that is being built.
    constexpr auto offlinePlanWait = std::chrono::seconds (30);
    // How long a prepare waits for what its timing needs before it tells the host the latency:
    // the Pd modules' engines for the new timing and the plan that counts their latency.
    constexpr auto preparedLatencyWait = std::chrono::seconds (10);

    // Pd modules play the host's rate and cover its buffer with their Pd block, which sets their
    // latency: they take the new timing at once (each opens an engine for it), so that the plan
    // asked for next tells the host the latency it will hear. Returns those that follow.
    std::vector<std::shared_ptr<Processors::PdPatchProcessor>> pdModulesFollowHostTiming (Loomwork::Graph& graph)
    {
        std::vector<std::shared_ptr<Processors::PdPatchProcessor>> following;
        Loomwork::visitModulesDepthFirst (graph, [&following] (const std::shared_ptr<Loomwork::NodeProcessor>& module)
        {
            if (auto pd = std::dynamic_pointer_cast<Processors::PdPatchProcessor> (module))
            {
                (void) pd->followHostTiming();
                following.push_back (std::move (pd));
            }
            return true;
        });
        return following;
    }

    // Until each module's engine for the new timing is open (or failed), or `deadline`.
    void waitForPdEngines (const std::vector<std::shared_ptr<Processors::PdPatchProcessor>>& modules,
                           std::chrono::steady_clock::time_point deadline)
    {
        for (const auto& pd : modules)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            (void) pd->waitUntilCompileSettled (static_cast<int> (std::max<std::int64_t> (0, left.count())));
        }
    }

    // Whether the control runtime's tick can change anything: it has slots or sources to serve.
    bool runtimeTicksMatter (const Compiler::HostAutomationRuntime* runtime) noexcept
    {
        return runtime != nullptr
               && ! (runtime->slots.empty() && runtime->alwaysAdvance.empty() && runtime->demandAdvance.empty());
    }

    // Whether a module that the plan steps is a control source bound to the runtime: it may push
    // a value in the middle of a span, which the runtime's next tick takes where the samples put it.
    bool planStepsBoundSource (const Compiler::CompiledPlan& plan, const Compiler::HostAutomationRuntime& runtime) noexcept
    {
        const auto bound = [&runtime] (const Loomwork::NodeProcessor* module)
        {
            return std::any_of (runtime.boundSources.begin(), runtime.boundSources.end(),
                                [module] (const auto& source) { return source.get() == module; });
        };

        for (const auto* order : { &plan.sampleOrder, &plan.activeControlOrder })
            for (const auto index : *order)
                if (bound (plan.nodes[index].module))
                    return true;
        return false;
    }

    // Whether the runtime's ticks have nothing to take, deliver or advance now. Without a source
    // the plan steps, only another thread can change that, and what it sends is taken at the
    // runtime's first tick after it arrives: the tick may then come after a span's end.
    bool runtimeQuiet (const Compiler::HostAutomationRuntime& runtime) noexcept
    {
        return runtime.readIndex == runtime.writeIndex && runtime.alwaysAdvance.empty() && runtime.active.empty()
               && ! runtime.dirty.load (std::memory_order_acquire) && ! runtime.advanceRequested.load (std::memory_order_acquire);
    }

    // Samples stepped before the one after which the control runtime next does its work.
    int samplesBeforeRuntimeTick (const Compiler::HostAutomationRuntime& runtime) noexcept
    {
        const auto divider = std::max<std::uint32_t> (runtime.divider, 1);
        return static_cast<int> ((divider - runtime.counter % divider) % divider);
    }

    // The buffer channel that a graph input channel reads, when the block's buffer has it; -1
    // for silence.
    int inputChannelFor (const HostChannelMap& inputMap, int graphChannel, int inputs) noexcept
    {
        const auto channel = inputMap.bufferChannelOf (graphChannel);
        return channel < inputs ? channel : -1;
    }

    // For each of the first output channels, the input channel heard on it dry (-1: none): the
    // input that the output's graph channel reads, so a mono input is dry on both sides too.
    using DrySources = std::array<int, maximumChannelsPerSide>;

    DrySources drySourcesFor (const HostChannelMap& inputMap, const HostChannelMap& outputMap, int inputs, int outputs) noexcept
    {
        DrySources sources;
        for (int c = 0; c < maximumChannelsPerSide; ++c)
            sources[static_cast<std::size_t> (c)] = c < outputs ? inputChannelFor (inputMap, outputMap.graphChannelOf (c), inputs) : -1;
        return sources;
    }
} // namespace

//==============================================================================
void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    storeChannelCounts();
    transportStateKnown = false;
    transportWasPlaying = false;
    killRequests = 0;
    dspKilled = false;

    mixSmoother.reset (sampleRate, mixRampSeconds);
    mixSmoother.setCurrentAndTargetValue (computeMixTarget (isFixedParameterOn (FixedParameterType::killDsp)));

    // Each value is recorded whatever the others did: a new rate with a new size kept the old
    // size on record, so a later prepare back at that size found nothing changed.
    const bool rateChanged = sampleRate != lastSampleRate.exchange (sampleRate);
    const bool sizeChanged = maximumBlockSize != lastBlockSize.exchange (maximumBlockSize);
    const bool timingChanged = rateChanged || sizeChanged;
    const auto inputs = inputChannelCount.load(), outputs = outputChannelCount.load();
    const bool inputsChanged = inputs != lastInputChannels.exchange (inputs);
    const bool outputsChanged = outputs != lastOutputChannels.exchange (outputs);
    const bool channelsChanged = inputsChanged || outputsChanged;

    longerBlockSeen = 0;
    graph->maxBlockSize = maximumBlockSize;
    graph->sampleRate = static_cast<float> (sampleRate);
    const auto contextRate = static_cast<double> (static_cast<float> (sampleRate));
    graph->context->storeSampleRate (std::isfinite (contextRate) && contextRate > 1.0 ? contextRate : 44100.0);
    graph->modulationResolutionDivider = std::max (modulationDivider.load(), 1);
    graph->automationResolutionDivider = std::max (automationDivider.load(), 1);
    Loomwork::shareTimingWithNestedGraphs (*graph);

    std::vector<std::shared_ptr<Processors::PdPatchProcessor>> pdModules;
    if (timingChanged)
    {
        nodeStateResetRequested = true;
        timingPrepared = true;
        pdModules = pdModulesFollowHostTiming (*graph);
    }

    if (channelsChanged)
    {
        syncAudioIoModuleChannelsUnderStateLock();
        requestGraphCompile (CompileRequestBits::full);
    }
    else if (compiled.plan.getCurrent() == nullptr)
    {
        requestGraphCompile (CompileRequestBits::full);
    }
    else if (timingChanged)
    {
        // Whenever the timing changed, not only when a module's latency changed just now: its
        // worker may have reported the new latency before this prepare asked it to.
        requestGraphCompile (CompileRequestBits::plan);
    }

    // The host reads the latency as soon as this returns, and may render at once on a thread of
    // its own with no message loop (whose timer would tell it later): the next block plays the
    // engines opened for this timing under the plan asked for here, at the latency told now.
    const auto deadline = std::chrono::steady_clock::now() + preparedLatencyWait;
    waitForPdEngines (pdModules, deadline);
    waitForRequestedPlan (deadline);
    tellHostPlanLatency();
}

void AudioPluginAudioProcessor::waitForRequestedPlan (std::chrono::steady_clock::time_point deadline) const noexcept
{
    // Only what was asked for before the call is waited for.
    while (compiler != nullptr && (! compiler->isIdle() || compiled.planGate.isClosed())
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void AudioPluginAudioProcessor::waitForPreparedPlanOffline() noexcept
{
    // Hosts often prepare another size just before an export and render at once, at full speed:
    // without this wait the render began in silence while the plan was built, and played its Pd
    // modules at two latencies.
    waitForRequestedPlan (std::chrono::steady_clock::now() + offlinePlanWait);
}

void AudioPluginAudioProcessor::tellHostPlanLatency()
{
    // The host lines the other tracks up with this one by what the plan delays it. Told by the
    // prepare (on the host's thread) and by the timer.
    const std::scoped_lock lock (hostLatencyMutex);
    const auto latency = static_cast<int> (std::min<std::uint32_t> (compiler->planLatencySamples(), std::numeric_limits<int>::max()));
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
bool AudioPluginAudioProcessor::isFixedParameterOn (FixedParameterType type) const noexcept
{
    const auto* value = parameterRefs[type].value;
    return value != nullptr && value->load (std::memory_order_relaxed) >= 0.5f;
}

float AudioPluginAudioProcessor::computeMixTarget (bool dspDisabled) const noexcept
{
    if (dspDisabled || isFixedParameterOn (FixedParameterType::bypass))
        return 0.0f;

    const auto* mix = parameterRefs[FixedParameterType::mix].value;
    return mix != nullptr ? std::clamp (mix->load (std::memory_order_relaxed), 0.0f, 1.0f) : 1.0f;
}

void AudioPluginAudioProcessor::passThroughUnprocessed (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const int inputs = std::clamp (getTotalNumInputChannels(), 0, channels);
    const int outputs = std::clamp (getTotalNumOutputChannels(), 0, channels);
    const auto sources = drySourcesFor (inputChannelMap(), outputChannelMap(), inputs, outputs);
    const int mapped = std::min (outputs, maximumChannelsPerSide);
    auto* const* channelData = buffer.getArrayOfWritePointers();

    // Each output carries its dry input, copied out first: a mono input goes to both sides, and
    // an auxiliary input may sit on another channel than its output. The rest is cleared.
    std::array<std::array<float, Compiler::SpanProgram::maximumSamples>, maximumChannelsPerSide> dry;
    for (int t = 0; t < samples; t += static_cast<int> (Compiler::SpanProgram::maximumSamples))
    {
        const auto length = static_cast<std::size_t> (std::min (samples - t, static_cast<int> (Compiler::SpanProgram::maximumSamples)));
        for (int c = 0; c < mapped; ++c)
            if (const auto source = sources[static_cast<std::size_t> (c)]; source >= 0 && source != c)
                std::copy_n (channelData[source] + t, length, dry[static_cast<std::size_t> (c)].data());
        for (int c = 0; c < mapped; ++c)
        {
            const auto source = sources[static_cast<std::size_t> (c)];
            if (source < 0)
                std::fill_n (channelData[c] + t, length, 0.0f);
            else if (source != c)
                std::copy_n (dry[static_cast<std::size_t> (c)].data(), length, channelData[c] + t);
        }
    }

    // Beyond the channels the graph numbers a layout maps one to one: channels below both counts
    // keep the input.
    for (int channel = std::max (mapped, std::min (inputs, outputs)); channel < channels; ++channel)
        buffer.clear (channel, 0, samples);
}

bool AudioPluginAudioProcessor::swapInCompiledObjects() noexcept
{
    // Each swap retires at most one object; without room for all four the old ones stay a block
    // longer. A waiting plan was laid out over the modules the old plan steps: until it can be
    // taken the block must not step anything.
    if (retired.freeSlots() < 4)
        return ! compiled.plan.hasPending();

    compiled.plan.swapIn (retired);

    // The runtime and the tables that push into it are taken as the group they were published
    // in; a block that meets a publish under way keeps the group it has.
    if (compiled.controlGroup.tryBeginTake())
    {
        compiled.automationRuntime.swapIn (retired);
        compiled.bindingTable.swapIn (retired);
        compiled.midiRuntime.swapIn (retired);
        compiled.controlGroup.endTake();
    }
    return true;
}

void AudioPluginAudioProcessor::resetPlan (Compiler::CompiledPlan* plan) noexcept
{
    Compiler::resetCompiledPlan (plan);
    automationCountdown = 0;
}

//==============================================================================
void AudioPluginAudioProcessor::readTransport (Compiler::CompiledPlan* plan, bool& playStateKnown, bool& hostPlaying) noexcept
{
    playStateKnown = false;
    const bool planUsesTransport = plan != nullptr && plan->usesTransport;

    if (! planUsesTransport && ! killDspOnTransportStop.load())
        return;

    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return;

    playStateKnown = true;
    hostPlaying = position->getIsPlaying();

    if (! planUsesTransport)
        return;

    Loomwork::HostTransportInfo info;
    if (const auto bpm = position->getBpm())
        info.bpm = *bpm;
    if (const auto ppq = position->getPpqPosition())
        info.ppqPosition = *ppq;
    if (const auto samples = position->getTimeInSamples())
        info.timeInSamples = *samples;
    if (const auto signature = position->getTimeSignature())
        info.timeSignature = std::pair<std::int32_t, std::int32_t> { signature->numerator, signature->denominator };
    info.isPlaying = position->getIsPlaying();
    info.isRecording = position->getIsRecording();
    graph->context->storeHostTransport (info);
}

void AudioPluginAudioProcessor::forgetTransportStateIfRequested() noexcept
{
    if (forgetTransportStateRequested.exchange (false, std::memory_order_acq_rel))
    {
        transportStateKnown = false;
        transportWasPlaying = false;
    }
}

void AudioPluginAudioProcessor::watchTransportStop (bool playStateKnown, bool hostPlaying) noexcept
{
    if (! killDspOnTransportStop.load() || ! playStateKnown)
        return;

    const bool wasKnown = transportStateKnown, wasPlaying = transportWasPlaying;
    transportStateKnown = true;
    transportWasPlaying = hostPlaying;

    if (wasKnown && wasPlaying && ! hostPlaying)
        killRequests.fetch_or (1);
}

void AudioPluginAudioProcessor::runQueuedModuleCommands (Compiler::CompiledPlan* plan) noexcept
{
    while (graph->popAudioThreadCommand ([plan] (const Loomwork::AudioThreadCommand& command)
    {
        if (plan == nullptr || ! command.apply)
            return;

        const auto found = plan->nodeIndex.find (command.nodeId);
        if (found == plan->nodeIndex.end() || found->second >= plan->nodes.size())
            return;

        if (auto* module = plan->nodes[found->second].module)
            command.apply (*module);
    }))
    {
    }
}

//==============================================================================
void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const Loomwork::ScopedRealtimeThread realtime;
    const Loomwork::ScopedThreadParameterChangeBatch changeBatch (audioThreadChangeBatch);
    forgetTransportStateIfRequested();
    midiLearn.captureFrom (midi);
    const bool offline = isNonRealtime();
    // Hosts may send longer buffers than they prepared for. In real time a Pd module's child
    // answers between two buffers, so its block must cover the longest: modules that size
    // themselves by the largest block hear of it from the message thread. Offline every answer
    // is waited for, and the block prepared plays any buffer whole at the latency told.
    if (const auto samples = buffer.getNumSamples(); ! offline && samples > graph->maxBlockSize.load (std::memory_order_relaxed)
                                                      && samples > longerBlockSeen.load (std::memory_order_relaxed))
        longerBlockSeen.store (samples, std::memory_order_relaxed);
    // Offline, Pd modules wait for their engines so that a render is exact.
    Processors::PdChildEngine::setOfflineRendering (offline);
    if (timingPrepared.load (std::memory_order_relaxed) && timingPrepared.exchange (false) && offline)
        waitForPreparedPlanOffline();

    // The gate is entered before anything is swapped in, so a plan published while the gate was
    // closed is always taken before stepping.
    std::optional<Compiler::PlanBuildGate::ScopedStep> step;
    step.emplace (compiled.planGate);
    if (! step->mayStep() && offline)
    {
        // Offline a block that meets a plan build waits for it: its silence would be heard in
        // the render, the dry path's included.
        step.reset();
        waitForRequestedPlan (std::chrono::steady_clock::now() + offlinePlanWait);
        step.emplace (compiled.planGate);
    }

    if (! step->mayStep() || ! swapInCompiledObjects())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    auto* plan = compiled.plan.getCurrent();

    const auto revisionBefore = graph->context->transport.revision.load (std::memory_order_relaxed);
    bool playStateKnown = false, hostPlaying = false;
    readTransport (plan, playStateKnown, hostPlaying);
    watchTransportStop (playStateKnown, hostPlaying);
    const bool transportChanged = graph->context->transport.revision.load (std::memory_order_relaxed) != revisionBefore;

    if (plan != nullptr && nodeStateResetRequested.exchange (false))
    {
        for (auto& node : plan->nodes)
            if (node.module != nullptr)
                node.module->resetState();
        automationCountdown = 0;
    }

    runQueuedModuleCommands (plan);

    const bool killRequested = (killRequests.exchange (0) & 1) != 0;
    const bool dspDisabled = isFixedParameterOn (FixedParameterType::killDsp);

    auto silentEnd = [&]
    {
        if (killRequested)
            resetPlan (plan);
        buffer.clear();
        midi.clear();
    };

    if (! dspDisabled)
    {
        dspKilled = false;
        if (panicMute)
            return silentEnd();
    }
    else if (panicMute)
    {
        if (! dspKilled)
        {
            resetPlan (plan);
            dspKilled = true;
        }
        return silentEnd();
    }

    if (plan == nullptr)
    {
        passThroughUnprocessed (buffer);
        midi.clear();
        return;
    }

    mixSmoother.setTargetValue (computeMixTarget (dspDisabled));

    if (dspKilled)
    {
        if (killRequested)
            resetPlan (plan);
        passThroughUnprocessed (buffer);
        midi.clear();
        if (plan->usesTransport)
            graph->context->advanceTransportTime (buffer.getNumSamples());
        return;
    }

    processWithPlan (*plan, buffer, midi, dspDisabled, killRequested, transportChanged);
    midi.clear();
}

//==============================================================================
void AudioPluginAudioProcessor::dispatchMidi (const juce::MidiMessageMetadata& message, Compiler::MidiBindingRuntime& runtime) noexcept
{
    std::array<Processors::MidiControlEvent, 2> events;
    const auto count = makeMidiControlEvents (runtime, message.data, message.numBytes, events);

    for (std::size_t i = 0; i < count; ++i)
        Compiler::dispatchMidiControlEvent (runtime, events[i]);
}

void AudioPluginAudioProcessor::processWithPlan (Compiler::CompiledPlan& plan, juce::AudioBuffer<float>& buffer,
                                                 juce::MidiBuffer& midi, bool dspDisabled, bool killRequested,
                                                 bool transportChanged) noexcept
{
    auto* runtimeHolder = compiled.automationRuntime.getCurrent();
    auto* runtime = runtimeHolder != nullptr ? runtimeHolder->runtime.get() : nullptr;
    auto* bindingTable = compiled.bindingTable.getCurrent();
    auto* midiRuntime = compiled.midiRuntime.getCurrent();
    const Compiler::ScopedCurrentHostAutomationRuntime currentRuntime (runtime);

    if (plan.usesTransport && transportChanged && runtime != nullptr)
    {
        const auto snapshot = graph->context->readTransport();
        for (auto* listener : runtime->transportListeners)
            listener->onTransportChanged (snapshot);
    }

    if (plan.advancesTickClock && plan.context != nullptr)
        plan.context->setUpTickClock (static_cast<int> (plan.divider), plan.stepCounter);

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const int inputs = std::clamp (getTotalNumInputChannels(), 0, channels);
    const int outputs = std::clamp (getTotalNumOutputChannels(), 0, channels);
    const auto inputMap = inputChannelMap();
    const auto outputMap = outputChannelMap();
    const auto drySources = drySourcesFor (inputMap, outputMap, inputs, outputs);
    const int dryChannels = std::min (outputs, maximumChannelsPerSide);
    const auto metering = meteringMode.load (std::memory_order_relaxed);
    const bool clamp = safetyClampEnabled.load (std::memory_order_relaxed);
    const float sampleRate = graph->sampleRate.load (std::memory_order_relaxed);
    const auto divider = std::max (automationDivider.load (std::memory_order_relaxed), 1);

    const bool handMidiOn = midiRuntime != nullptr && midiRuntime->usesMidi;
    auto nextMidi = midi.cbegin();
    const auto midiEnd = midi.cend();
    const bool skipMix = ! mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() >= 1.0f;
    const bool automationTicks = bindingTable != nullptr && ! bindingTable->bindings.empty();
    const bool runtimeTicks = runtimeTicksMatter (runtime);
    const bool runtimeMayWait = runtimeTicks && ! planStepsBoundSource (plan, *runtime);

    auto* const* channelData = buffer.getArrayOfWritePointers();
    // The dry input and the mix of one span, kept while the span's outputs overwrite the channels.
    std::array<std::array<float, Compiler::SpanProgram::maximumSamples>, maximumChannelsPerSide> dry;
    std::array<float, Compiler::SpanProgram::maximumSamples> wet;
    auto& span = plan.spanProgram;

    // The plan runs in spans: stretches of samples up to the next sample at which something
    // outside it happens (a MIDI event, an automation tick, a control runtime tick with work), so
    // that every event still lands on its own sample.
    for (int t = 0; t < samples;)
    {
        while (handMidiOn && nextMidi != midiEnd && (*nextMidi).samplePosition <= t)
        {
            dispatchMidi (*nextMidi, *midiRuntime);
            ++nextMidi;
        }

        if (automationCountdown <= 0)
        {
            if (bindingTable != nullptr)
                Compiler::tickAutomationBindings (*bindingTable);
            automationCountdown = divider;
        }

        auto length = std::min (samples - t, static_cast<int> (Compiler::SpanProgram::maximumSamples));
        if (handMidiOn && nextMidi != midiEnd)
            length = std::min (length, (*nextMidi).samplePosition - t);
        if (automationTicks)
            length = std::min (length, automationCountdown);
        // A quiet runtime's ticks change nothing: they need not cut the span.
        if (runtimeTicks && ! (runtimeMayWait && runtimeQuiet (*runtime)))
            length = std::min (length, samplesBeforeRuntimeTick (*runtime) + 1);

        for (int k = 0; k < length; ++k)
        {
            if (k > 0 && automationCountdown <= 0)
                automationCountdown = divider;
            --automationCountdown;
        }

        // Input meters see what the host sent; the graph and the dry path the bounded input.
        if (metering != 0)
            for (std::size_t g = 0; g < plan.inputMeters.size(); ++g)
                if (const auto source = inputChannelFor (inputMap, static_cast<int> (g), inputs); source >= 0)
                    for (int k = 0; k < length; ++k)
                        plan.inputMeters[g].update (channelData[source][t + k]);

        for (int c = 0; c < inputs; ++c)
            clampSafely (channelData[c] + t, static_cast<std::size_t> (length), inputLevelBound);

        for (std::size_t i = 0; i < span.hostInputs.size(); ++i)
        {
            const auto source = inputChannelFor (inputMap, plan.inputBindings[i].channel, inputs);
            span.hostInputs[i] = source >= 0 ? channelData[source] + t : nullptr;
        }

        Compiler::runCompiledPlanSpan (&plan, static_cast<std::uint32_t> (length), metering == 2);

        // What the span left on the host's channels, a channel at a time: the plan's outputs
        // summed in binding order, mixed with the dry input, clamped, metered; then the control
        // runtime's ticks of these samples, which the plan's steps above came before.
        const auto spanSamples = static_cast<std::size_t> (length);
        if (! skipMix)
        {
            for (int c = 0; c < dryChannels; ++c)
                if (const auto source = drySources[static_cast<std::size_t> (c)]; source >= 0)
                    std::copy_n (channelData[source] + t, spanSamples, dry[static_cast<std::size_t> (c)].data());
            for (std::size_t k = 0; k < spanSamples; ++k)
                wet[k] = mixSmoother.getNextValue();
        }

        for (int c = 0; c < outputs; ++c)
        {
            // The sum starts from 0 as written (0 + -0 is +0), without a separate pass that
            // clears the channel: for spans of a few samples a call to clear them costs more
            // than the sums.
            auto* out = channelData[c] + t;
            const auto graphChannel = outputMap.graphChannelOf (c);
            bool summed = false;
            for (std::size_t i = 0; i < plan.outputBindings.size(); ++i)
                if (plan.outputBindings[i].channel == graphChannel && span.outputModules[i] != nullptr)
                {
                    const auto* planned = Compiler::spanHostOutput (plan, i);
                    if (summed)
                        for (std::size_t k = 0; k < spanSamples; ++k)
                            out[k] += planned[k];
                    else
                        for (std::size_t k = 0; k < spanSamples; ++k)
                            out[k] = 0.0f + planned[k];
                    summed = true;
                }

            if (! summed)
                std::fill_n (out, spanSamples, 0.0f);

            if (! skipMix)
            {
                if (c < dryChannels && drySources[static_cast<std::size_t> (c)] >= 0)
                {
                    const auto* drySamples = dry[static_cast<std::size_t> (c)].data();
                    for (std::size_t k = 0; k < spanSamples; ++k)
                        out[k] = drySamples[k] * (1.0f - wet[k]) + out[k] * wet[k];
                }
                else
                {
                    for (std::size_t k = 0; k < spanSamples; ++k)
                        out[k] = 0.0f * (1.0f - wet[k]) + out[k] * wet[k];
                }
            }

            if (clamp)
                clampSafely (out, spanSamples, safetyClampLimit);

            if (metering != 0 && graphChannel >= 0 && graphChannel < static_cast<int> (plan.outputMeters.size()))
                for (std::size_t k = 0; k < spanSamples; ++k)
                    plan.outputMeters[static_cast<std::size_t> (graphChannel)].update (out[k]);
        }

        for (int c = outputs; c < channels; ++c)
            std::fill_n (channelData[c] + t, spanSamples, 0.0f);

        Compiler::tickHostAutomationRuntime (runtime, sampleRate, static_cast<std::uint32_t> (length));

        t += length;
    }

    auto publishAllMeters = [&]
    {
        if (metering == 0)
            return;
        if (metering == 2)
            Compiler::publishMeters (plan.edgeMeters);
        Compiler::publishMeters (plan.inputMeters);
        Compiler::publishMeters (plan.outputMeters);
    };

    if (dspDisabled && ! dspKilled && ! mixSmoother.isSmoothing() && mixSmoother.getCurrentValue() <= 1.0e-6f)
    {
        resetPlan (&plan);
        dspKilled = true;
        midi.clear();
        publishAllMeters();
    }
    else
    {
        publishAllMeters();
        if (killRequested)
        {
            midi.clear();
            resetPlan (&plan);
        }
    }

    if (plan.usesTransport)
        graph->context->advanceTransportTime (samples);
}

} // namespace Quorvane::Nimbrel::Plugin
