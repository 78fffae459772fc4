// The compile worker, the hand-over of runtimes to the audio thread, and the audio path.

#include "engine/RealtimeThread.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdEngineReaper.h"
#include "processors/pd/PdPatchTrust.h"
#include "processors/pd/PdPatchProcessor.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr float pdOutputLimit = 16.0f;
    constexpr auto pdWorkerPollInterval = std::chrono::milliseconds (10);
    constexpr auto pdOfflineCompileWait = std::chrono::seconds (60);
    // The host may change its audio thread's priority while it plays: Pd follows within this much
    // audio, whatever the block size (a read is a few system calls).
    constexpr double pdPriorityRereadSeconds = 0.5;

    // Rates print without decimals when whole: "44100", "48000", "44100.5".
    std::string pdRateText (double rate)
    {
        if (rate == std::floor (rate))
            return std::to_string (static_cast<long long> (rate));
        auto text = juce::String (rate, 6);
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        return text.toStdString();
    }

    float pdLimitedSample (float value) noexcept
    {
        if (! std::isfinite (value))
            return 0.0f;
        return std::clamp (value, -pdOutputLimit, pdOutputLimit);
    }
} // namespace

PdRuntimeShape PdPatchProcessor::shapeFor (const PdManifest& shown) const   // under `stateLock`
{
    PdRuntimeShape shape;
    shape.inputChannels = static_cast<std::int32_t> (shown.audioInputs.size() + shown.modInputs.size());
    shape.outputChannels = static_cast<std::int32_t> (shown.audioOutputs.size() + shown.modOutputs.size());
    // The answer to a tick is played `slackBlocks` Pd blocks after it. A tick that fell due in the
    // host buffer that handed it over would be played before the program could answer, as
    // silence: the block is raised so that every tick falls due in a later buffer, whatever the
    // buffer's size and wherever it starts (PdSlackAdapter.h), at the cost of that much latency.
    // It is reckoned with the slack the manifest starts at, which the module never plays less of.
    constexpr std::int32_t largestCoveredHostBlock = 8192;
    const auto hostBlock = ownerGraph != nullptr ? std::clamp (ownerGraph->maxBlockSize.load(), 0, largestCoveredHostBlock) : 0;
    shape.blockSize = std::max ({ 64, shown.blockSize, pdBlockCoveringHostBuffer (hostBlock, shown.slackBlocks) });
    const auto graphRate = ownerGraph != nullptr ? static_cast<double> (ownerGraph->sampleRate.load()) : 0.0;
    shape.sampleRate = graphRate > 1000.0 && std::isfinite (graphRate) ? graphRate : 44100.0;
    shape.slackBlocks = shape.slackLimitBlocks = shown.slackBlocks;
    if (! shown.slackBlocksChosen)
    {
        // Left open: the engine has room to rise, and starts where this module rose to before.
        shape.slackLimitBlocks = std::max (shown.slackBlocks, pdAdaptiveSlackLimit (shape.blockSize));
        shape.slackBlocks = std::clamp (raisedSlackBlocks.load(), shown.slackBlocks, shape.slackLimitBlocks);
    }
    return shape;
}

bool PdPatchProcessor::refreshReportedLatencyLocked()
{
    const auto shape = shapeFor (currentManifest);
    reportedSlackBlocks = shape.slackBlocks;
    reportedBlockSize = shape.blockSize;
    const auto latency = pdReportedLatency (currentManifest, reportedSlackBlocks, reportedBlockSize);
    return manifestLatency.exchange (latency) != latency;
}

void PdPatchProcessor::reportLatencyLocked()
{
    // The host hears of the latency through a new plan, which the graph's listeners ask for on
    // the message thread.
    if (refreshReportedLatencyLocked() && ownerGraph != nullptr)
    {
        // This thread may not call the listeners (they reach views): the event is only noted, as
        // the audio thread notes its own, and the message thread tells them.
        const Loomwork::ScopedRealtimeThread notedOnly;
        ownerGraph->notifyGraphChanged (Loomwork::GraphEvent { Loomwork::GraphEventKind::latencyChanged });
    }
}

void PdPatchProcessor::reportRaisedSlackLocked()
{
    // The audio thread took more slack, or took an engine that starts again from less.
    if (currentManifest.slackBlocksChosen || std::max (raisedSlackBlocks.load(), currentManifest.slackBlocks) == reportedSlackBlocks)
        return;
    reportLatencyLocked();
}

void PdPatchProcessor::followHostTimingLocked()
{
    // The host prepared another buffer size or rate, or sent a longer buffer than it announced.
    // An engine keeps the rate and the block it was opened with, so either change needs a new
    // one; a new block also changes the latency, which the host is told at once.
    const auto wanted = shapeFor (currentManifest);
    if (wanted.blockSize != reportedBlockSize)
        reportLatencyLocked();
    // Until its replacement is taken the engine plays a block made for another buffer: inside a
    // longer one it misses what falls due before its child could answer, which says nothing of
    // how late that child is, so it raises no slack meanwhile.
    const bool blockOutgrown = installedRuntime != nullptr && installedShape.blockSize != wanted.blockSize;
    if (blockOutgrown)
        engineOutgrown.store (true);
    const bool rateChanged = installedRuntime != nullptr && std::abs (installedShape.sampleRate - wanted.sampleRate) >= 1.0e-6;

    if ((blockOutgrown || rateChanged) && ! compileWanted && ! compileRunning && patchTrusted)
    {
        compileGeneration.fetch_add (1);
        compileWanted = true;
        compileInFlight.store (true);
        status = "Compiling...";
    }
}

bool PdPatchProcessor::followHostTiming()
{
    bool latencyChanged = false;
    {
        const std::lock_guard lock (stateLock);
        const auto latencyBefore = manifestLatency.load();
        // An engine opening now was shaped for the old size or rate: it is superseded (never
        // installed) by one with the new timing, rather than played first.
        if (compileRunning && patchTrusted)
        {
            compileGeneration.fetch_add (1);
            if (openingEngine != nullptr)
                openingEngine->cancel();
            compileWanted = true;
            compileInFlight.store (true);
        }
        followHostTimingLocked();
        latencyChanged = manifestLatency.load() != latencyBefore;
    }
    workerWake.notify_all();
    return latencyChanged;
}

void PdPatchProcessor::setEngineFactory (PdEngineFactory factory)
{
    const std::lock_guard lock (stateLock);
    engineFactory = std::move (factory);
}

void PdPatchProcessor::setRestartAllowanceRenewal (std::chrono::milliseconds renewal)
{
    const std::lock_guard lock (stateLock);
    restartAllowanceRenewal = renewal;
}

//==============================================================================
// Message thread

bool PdPatchProcessor::beginAsyncRuntimeCompile()
{
    {
        const std::lock_guard lock (stateLock);
        compileWanted = true;
        compileInFlight.store (true);
        lastCompileFailed = false;
        automaticRecompilesLeft = 1;
        restartUnderWay = false;
        status = patchTrusted ? "Compiling..." : pdPatchNotTrustedText;
    }
    workerWake.notify_all();
    return true;
}

void PdPatchProcessor::requestRecompile (const std::string& text)
{
    const std::lock_guard lock (stateLock);
    // Every caller changed what the engine would be made from (patch, manifest or rate), so a
    // failure of the old texts no longer holds the module back.
    lastCompileFailed = false;
    automaticRecompilesLeft = 1;
    restartUnderWay = false;
    compileWanted = false;
    compileGeneration.fetch_add (1);
    // A compile in progress is of texts no longer wanted: it gives up rather than hold up the
    // next one (a patch that floods Pd or never finishes loading).
    if (openingEngine != nullptr)
        openingEngine->cancel();
    // A patch not allowed yet keeps saying so whatever asked for the recompile (a new rate after a
    // load, say): no compile will come to say it instead.
    if (! text.empty())
        status = patchTrusted ? text : std::string (pdPatchNotTrustedText);
}

void PdPatchProcessor::dropInstalledRuntimeLocked()
{
    installedRuntime = nullptr;
    installedShape = PdRuntimeShape { 0, 0, 64, 44100.0 };
    // A runtime the audio thread has not taken yet is closed at once.
    reapPdRuntime (std::unique_ptr<PdRuntime> (pendingRuntime.exchange (nullptr)));
    dropRequested.store (true);
}

void PdPatchProcessor::clearRuntime()
{
    {
        const std::lock_guard lock (stateLock);
        dropInstalledRuntimeLocked();
    }
    workerWake.notify_all();
}

void PdPatchProcessor::refreshDerivedValues()
{
    // A running engine keeps the rate and block it was opened with, so a new rate or a host
    // buffer its block no longer covers needs a new engine; otherwise there is nothing to do.
    bool running = false, shapeChanged = false;
    {
        const std::lock_guard lock (stateLock);
        running = installedRuntime != nullptr;
        const auto wanted = shapeFor (currentManifest);
        const auto lastRate = running ? installedShape.sampleRate : lastCompiledRate;
        shapeChanged = std::abs (lastRate - wanted.sampleRate) >= 1.0e-6
                    || (running && installedShape.blockSize != wanted.blockSize);
    }
    if (! shapeChanged)
        return;

    requestRecompile ("Ready");
    if (running)
        beginAsyncRuntimeCompile();
}

bool PdPatchProcessor::waitUntilCompileSettled (int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    for (;;)
    {
        {
            const std::lock_guard lock (stateLock);
            if (! compileWanted && ! compileRunning)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

//==============================================================================
// Worker thread

void PdPatchProcessor::runWorker()
{
    std::unique_lock lock (stateLock);
    while (! stopping)
    {
        workerWake.wait_for (lock, pdWorkerPollInterval, [this] { return stopping || compileWanted; });
        if (stopping)
            break;

        freeRetiredRuntimes();
        reportRaisedSlackLocked();
        followHostTimingLocked();

        // The audio thread found no engine: start one, unless the last attempt failed. The
        // request is cleared only once the compile is known to be in flight, so that an offline
        // render waiting for it never sees neither.
        if (runtimeWanted.load() && installedRuntime == nullptr && ! compileRunning
            && ! lastCompileFailed && patchTrusted && pendingRuntime.load() == nullptr)
        {
            compileWanted = true;
            compileInFlight.store (true);
            status = "Compiling...";
        }
        runtimeWanted.store (false);

        if (compileWanted)
            runCompile (lock);
        compileInFlight.store (compileWanted || compileRunning);
    }
}

void PdPatchProcessor::freeRetiredRuntimes()
{
    for (auto& slot : retiredRuntimes)
    {
        std::unique_ptr<PdRuntime> retired (slot.exchange (nullptr));
        if (retired == nullptr)
            continue;

        if (retired.get() == installedRuntime)
        {
            installedRuntime = nullptr;
            installedShape = PdRuntimeShape { 0, 0, 64, 44100.0 };

            if (retired->failed.load())
            {
                auto error = retired->engine != nullptr ? retired->engine->errorText() : std::string();
                status = error.empty() ? std::string ("libpd process failed.") : error;
                // One fresh engine is tried; a patch that fails again soon waits for the user. An
                // engine that ran a while before failing earned the restart back: a crash now and
                // then costs a moment's silence each time, not the module for good.
                if (std::chrono::steady_clock::now() - installedAt >= restartAllowanceRenewal)
                    automaticRecompilesLeft = 1;
                if (automaticRecompilesLeft > 0)
                {
                    --automaticRecompilesLeft;
                    compileWanted = true;
                    compileInFlight.store (true);
                    restartUnderWay = true;
                }
                else
                {
                    lastCompileFailed = true;
                    status += " " + std::string (pdRestartsSpentText);
                }
            }
        }

        // Closing an engine waits for its program to end: never here.
        reapPdRuntime (std::move (retired));
    }
}

void PdPatchProcessor::runCompile (std::unique_lock<std::mutex>& lock)
{
    compileWanted = false;
    const bool restarting = std::exchange (restartUnderWay, false);
    if (! patchTrusted)
    {
        status = pdPatchNotTrustedText;
        return;
    }
    compileRunning = true;
    const auto generation = compileGeneration.load();
    const auto patch = storedPatchText;
    const auto fileName = currentManifest.patch;
    // A raised slack belonged to the text it was raised for, and to the block it was played with:
    // an engine for another host buffer starts again from the manifest's slack.
    if (slackStartsAgain || shapeFor (currentManifest).blockSize != openedBlockSize)
    {
        slackStartsAgain = false;
        raisedSlackBlocks.store (0);
    }
    const auto shape = shapeFor (currentManifest);
    const auto shown = currentManifest;
    lastCompiledRate = shape.sampleRate;
    const auto factory = engineFactory ? engineFactory : PdEngineFactory ([] { return std::make_unique<PdChildEngine>(); });

    lock.unlock();
    auto runtime = std::make_unique<PdRuntime>();
    runtime->engine = factory();
    if (runtime->engine != nullptr)
    {
        lock.lock();
        openingEngine = runtime->engine.get();
        const bool alreadyStale = generation != compileGeneration.load() || stopping;
        lock.unlock();
        if (alreadyStale)
            runtime->engine->cancel();
    }
    const bool opened = runtime->engine != nullptr && runtime->engine->open (patch, fileName, shape);
    const auto error = runtime->engine != nullptr ? runtime->engine->errorText() : std::string();
    if (opened)
    {
        runtime->shape = runtime->engine->shape();
        runtime->audioInputs = static_cast<std::int32_t> (shown.audioInputs.size());
        runtime->modInputs = static_cast<std::int32_t> (shown.modInputs.size());
        runtime->audioOutputs = static_cast<std::int32_t> (shown.audioOutputs.size());
        runtime->modOutputs = static_cast<std::int32_t> (shown.modOutputs.size());
        const auto frames = static_cast<std::size_t> (runtime->shape.blockSize);
        runtime->inputBlock.assign (frames * static_cast<std::size_t> (std::max (1, runtime->shape.inputChannels)), 0.0f);
        runtime->outputBlock.assign (frames * static_cast<std::size_t> (std::max (1, runtime->shape.outputChannels)), 0.0f);
    }
    lock.lock();
    openingEngine = nullptr;
    compileRunning = false;

    if (generation != compileGeneration.load() || stopping)
    {
        // Superseded by a newer request: never installed.
        reapPdRuntime (std::move (runtime));
        return;
    }

    if (! opened)
    {
        status = error.empty() ? std::string ("libpd compile failed.") : error;
        // Nothing starts it again by itself now: the user is told how.
        if (restarting)
            status += " " + std::string (pdRestartFailedText);
        lastCompileFailed = true;
        dropInstalledRuntimeLocked();
        reapPdRuntime (std::move (runtime));
        return;
    }

    installedShape = runtime->shape;
    installedRuntime = runtime.get();
    openedBlockSize = installedShape.blockSize;
    installedAt = std::chrono::steady_clock::now();
    status = "Compiled @ " + pdRateText (installedShape.sampleRate) + " Hz, block " + std::to_string (installedShape.blockSize);
    reportLatencyLocked();   // the slack it starts at, when that changed

    // A runtime published earlier and never taken is replaced.
    reapPdRuntime (std::unique_ptr<PdRuntime> (pendingRuntime.exchange (runtime.release())));
}

//==============================================================================
// Audio thread

bool PdPatchProcessor::offerRetired (PdRuntime* runtime) noexcept
{
    for (auto& slot : retiredRuntimes)
    {
        PdRuntime* expected = nullptr;
        if (slot.compare_exchange_strong (expected, runtime))
            return true;
    }
    return false;
}

void PdPatchProcessor::retireAudioRuntime() noexcept
{
    if (parkedRuntime != nullptr && offerRetired (parkedRuntime))
        parkedRuntime = nullptr;

    if (audioRuntime != nullptr && ! offerRetired (audioRuntime) && parkedRuntime == nullptr)
        parkedRuntime = audioRuntime;   // freed once a slot is free (or by the destructor)
    audioRuntime = nullptr;
}

bool PdPatchProcessor::adoptPendingRuntime() noexcept
{
    if (dropRequested.load (std::memory_order_relaxed) && dropRequested.exchange (false))
        retireAudioRuntime();

    if (pendingRuntime.load (std::memory_order_relaxed) == nullptr)
        return false;

    auto* adopted = pendingRuntime.exchange (nullptr, std::memory_order_acq_rel);
    if (adopted == nullptr)
        return false;

    // The block just gathered for the old engine goes to the new one when they share a shape.
    adoptedWithBlock = audioRuntime != nullptr && audioRuntime->shape == adopted->shape && framePosition == 0;
    if (adoptedWithBlock)
        std::copy (audioRuntime->inputBlock.begin(), audioRuntime->inputBlock.end(), adopted->inputBlock.begin());

    retireAudioRuntime();
    audioRuntime = adopted;
    slackAdapter.restart (adopted->shape.slackBlocks, adopted->shape.slackLimitBlocks);
    playedSlackBlocks = slackAdapter.slackBlocks();
    // What the old engine rose to meanwhile is not this one's: the slack now played is.
    raisedSlackBlocks.store (playedSlackBlocks, std::memory_order_relaxed);
    engineOutgrown.store (false, std::memory_order_relaxed);
    forceSendParameters = true;
    missedThisBlock = false;
    silenceBlockSize = adopted->shape.blockSize;
    if (silenceCountRestarts.exchange (false, std::memory_order_relaxed))
    {
        countingSilence = false;
        blocksSilent.store (0, std::memory_order_relaxed);
    }
    hostPriority = {};
    followAudioThreadPriority (*adopted);
    return true;
}

void PdPatchProcessor::followAudioThreadPriority (PdRuntime& runtime) noexcept
{
    // Read here, on the thread that plays the module: Pd's threads stay below it. Read again now
    // and then, as a host may change its audio thread's priority while it runs.
    samplesSincePriorityRead = 0;
    const auto read = readCallingThreadPriority();
    if (read == hostPriority)
        return;
    hostPriority = read;
    runtime.engine->followHostPriority (read);
}

void PdPatchProcessor::countSilentBlock() noexcept
{
    if (countingSilence)
        blocksSilent.fetch_add (1, std::memory_order_relaxed);
}

void PdPatchProcessor::failAudioRuntime() noexcept
{
    if (audioRuntime != nullptr)
        audioRuntime->failed.store (true);
    retireAudioRuntime();
    // What was played of this block was silence already unless the engine was playing.
    silentFrames = outputValid ? 0 : framePosition;
    outputValid = false;
    silenceOutputs();
}

void PdPatchProcessor::silenceOutputs() noexcept
{
    std::fill (audio.outputs.begin(), audio.outputs.end(), 0.0f);
    std::fill (modulation.outputs.begin(), modulation.outputs.end(), 0.0f);
}

void PdPatchProcessor::writeInputFrame (PdRuntime& runtime, std::int32_t frame) noexcept
{
    const auto channels = runtime.shape.inputChannels;
    if (channels <= 0)
        return;

    auto* slots = runtime.inputBlock.data() + static_cast<std::size_t> (frame) * static_cast<std::size_t> (channels);
    for (std::int32_t c = 0; c < runtime.audioInputs; ++c)
        slots[c] = readInputSlot (audio, static_cast<std::uint32_t> (c));
    for (std::int32_t c = 0; c < runtime.modInputs; ++c)
        slots[runtime.audioInputs + c] = readInputSlot (modulation, static_cast<std::uint32_t> (c));
}

void PdPatchProcessor::readOutputFrame (PdRuntime& runtime, std::int32_t frame) noexcept
{
    const auto channels = runtime.shape.outputChannels;
    if (! outputValid || channels <= 0)
    {
        silenceOutputs();
        return;
    }

    const auto* samples = runtime.outputBlock.data() + static_cast<std::size_t> (frame) * static_cast<std::size_t> (channels);
    for (std::uint32_t c = 0; c < audio.outputs.size(); ++c)
        audio.outputs[c] = c < static_cast<std::uint32_t> (runtime.audioOutputs) ? samples[c] : 0.0f;
    for (std::uint32_t c = 0; c < modulation.outputs.size(); ++c)
        modulation.outputs[c] = c < static_cast<std::uint32_t> (runtime.modOutputs) ? samples[runtime.audioOutputs + static_cast<std::int32_t> (c)] : 0.0f;
}

bool PdPatchProcessor::pushInputTick (PdRuntime& runtime, std::int32_t tick) noexcept
{
    // Changed values reach the engine before the next tick.
    sendParameterValues (forceSendParameters);
    forceSendParameters = false;
    const auto stride = static_cast<std::size_t> (std::max (1, runtime.shape.inputChannels));
    ++runtime.ticksPushed;
    return runtime.engine->pushTick (runtime.inputBlock.data() + static_cast<std::size_t> (tick) * pdTickFrames * stride);
}

bool PdPatchProcessor::pullOutputTick (PdRuntime& runtime, std::int32_t tick) noexcept
{
    if (! outputValid)
        return true;

    const auto stride = static_cast<std::size_t> (std::max (1, runtime.shape.outputChannels));
    const auto first = runtime.outputBlock.begin() + static_cast<std::ptrdiff_t> (static_cast<std::size_t> (tick) * pdTickFrames * stride);
    const auto last = first + static_cast<std::ptrdiff_t> (pdTickFrames * stride);
    switch (runtime.engine->pullTick (readBlockFirstTick + static_cast<std::uint64_t> (tick), &*first))
    {
        case PdTickAnswer::ready:
            for (auto sample = first; sample != last; ++sample)
                *sample = pdLimitedSample (*sample);
            return true;
        case PdTickAnswer::missing:
            std::fill (first, last, 0.0f);
            missedThisBlock = true;
            return true;
        case PdTickAnswer::failed:
            break;
    }
    return false;
}

void PdPatchProcessor::sendParameterValues (bool force) noexcept
{
    const auto reader = bindings.read();
    for (auto& binding : reader.records())
    {
        const auto value = binding.parameter->value.load();
        if (force || ! binding.sentOnce || value != binding.lastSent)
        {
            audioRuntime->engine->sendFloat (binding.receive, value);
            binding.lastSent = value;
            binding.sentOnce = true;
        }
    }
}

void PdPatchProcessor::waitForCompileOffline (bool newestEngine) noexcept
{
    // Offline there is no deadline to meet: the render waits for the engine it would otherwise
    // play silence in place of, or (after the host prepared again) the one that replaces an
    // engine opened for another buffer size. A compile that cannot come (a failed or untrusted
    // patch) is waited for once per change of the patch, not at every sample.
    const auto generation = compileGeneration.load();
    if (! compileInFlight.load() && generation == offlineWaitedGeneration)
        return;
    offlineWaitedGeneration = generation;
    runtimeWanted.store (true);
    const auto deadline = std::chrono::steady_clock::now() + pdOfflineCompileWait;
    // An engine that waits to be taken may be one of the old size, with its replacement still
    // opening: `newestEngine` waits for the compile in flight too.
    while ((newestEngine || pendingRuntime.load() == nullptr) && (runtimeWanted.load() || compileInFlight.load())
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void PdPatchProcessor::processSample() noexcept
{
    if (audio.outputs.empty() && modulation.outputs.empty())
        return;

    if (audioRuntime == nullptr)
    {
        framePosition = 0;
        outputValid = false;
        adoptPendingRuntime();
        if (audioRuntime == nullptr && PdChildEngine::offlineRendering())
        {
            waitForCompileOffline();
            adoptPendingRuntime();
        }

        if (audioRuntime == nullptr)
        {
            runtimeWanted.store (true, std::memory_order_relaxed);
            silenceOutputs();
            // Without an engine (a restart under way, or none to come) the module plays
            // silence in blocks of the last engine's size.
            if (++silentFrames >= silenceBlockSize)
            {
                silentFrames = 0;
                countSilentBlock();
            }
            return;
        }
        silentFrames = 0;
        blockFirstTick = audioRuntime->ticksPushed;
        wholeBlocksInRow = 0;
    }

    auto& runtime = *audioRuntime;
    if (framePosition % pdTickFrames == 0 && ! pullOutputTick (runtime, framePosition / pdTickFrames))
    {
        failAudioRuntime();
        return;
    }
    readOutputFrame (runtime, framePosition);
    writeInputFrame (runtime, framePosition);

    // Each tick goes to the engine as soon as it is gathered; its answer is played one block on.
    if (++framePosition % pdTickFrames == 0 && ! pushInputTick (runtime, framePosition / pdTickFrames - 1))
    {
        failAudioRuntime();
        return;
    }
    if (framePosition >= runtime.shape.blockSize)
        processPdBlock();
}

void PdPatchProcessor::takeOneMoreSlackBlock (PdRuntime& runtime) noexcept
{
    playedSlackBlocks = slackAdapter.slackBlocks();
    runtime.engine->setSlackBlocks (playedSlackBlocks);
    raisedSlackBlocks.store (playedSlackBlocks, std::memory_order_relaxed);
    // The block due next was played just now: one block of silence rather than it again.
    wholeBlocksInRow = std::min (wholeBlocksInRow, playedSlackBlocks - 1);
}

void PdPatchProcessor::processPdBlock() noexcept
{
    framePosition = 0;
    // The block just played: silence where an answer was missing, or all of it when this engine
    // had no answer to play yet (it just started, or its slack just rose). The module plays its
    // patch from the first block it was to play an answer in, whether the answer came or not.
    if (outputValid)
        countingSilence = true;
    if (! outputValid || missedThisBlock)
        countSilentBlock();
    // Offline every answer is waited for: a miss there is a tick that real-time playback before
    // the render could not queue, which says nothing of the child, and a slack raised for it would
    // move the latency in the middle of the render.
    const bool missedInRealTime = missedThisBlock && ! PdChildEngine::offlineRendering();
    const bool slackRose = audioRuntime != nullptr && outputValid && ! engineOutgrown.load (std::memory_order_relaxed)
                        && slackAdapter.notePlayedBlock (missedInRealTime);
    missedThisBlock = false;

    const auto* gathered = audioRuntime;
    const bool gatheredWhole = gathered != nullptr
                            && gathered->ticksPushed - blockFirstTick == static_cast<std::uint64_t> (gathered->shape.blockSize / pdTickFrames);
    const bool adopted = adoptPendingRuntime();

    auto* runtime = audioRuntime;
    if (runtime == nullptr)
    {
        outputValid = false;
        return;
    }

    if (restartRequested.exchange (false, std::memory_order_relaxed))
        runtime->engine->restartDsp();
    // Read at the last block boundary before half a second has passed since the last read.
    samplesSincePriorityRead += runtime->shape.blockSize;
    if (static_cast<double> (samplesSincePriorityRead + runtime->shape.blockSize) > pdPriorityRereadSeconds * runtime->shape.sampleRate)
        followAudioThreadPriority (*runtime);

    const auto ticksPerBlock = static_cast<std::uint64_t> (runtime->shape.blockSize / pdTickFrames);
    if (! adopted)
    {
        wholeBlocksInRow = gatheredWhole ? std::min (wholeBlocksInRow + 1, maximumPdSlackBlocks) : 0;
        if (slackRose)
            takeOneMoreSlackBlock (*runtime);
    }
    else
    {
        wholeBlocksInRow = adoptedWithBlock ? 1 : 0;
        for (std::int32_t tick = 0; adoptedWithBlock && tick < static_cast<std::int32_t> (ticksPerBlock); ++tick)
            if (! pushInputTick (*runtime, tick))
            {
                failAudioRuntime();
                return;
            }
    }

    // The block played next is the one handed over `slackBlocks` blocks ago, once that many
    // whole blocks went to this engine in a row (after a new engine or a reset, silence till then).
    const auto slack = static_cast<std::uint64_t> (std::max (1, playedSlackBlocks));
    outputValid = static_cast<std::uint64_t> (wholeBlocksInRow) >= slack && runtime->ticksPushed >= slack * ticksPerBlock;
    readBlockFirstTick = outputValid ? runtime->ticksPushed - slack * ticksPerBlock : 0;
    blockFirstTick = runtime->ticksPushed;
}

//==============================================================================
// Compiler thread and plan hooks

void PdPatchProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    restartRequested.store (true);
    if (audioRuntime != nullptr)
    {
        std::fill (audioRuntime->inputBlock.begin(), audioRuntime->inputBlock.end(), 0.0f);
        std::fill (audioRuntime->outputBlock.begin(), audioRuntime->outputBlock.end(), 0.0f);
        blockFirstTick = audioRuntime->ticksPushed;
    }
    framePosition = 0;
    outputValid = false;
    missedThisBlock = false;
    wholeBlocksInRow = 0;
}

void PdPatchProcessor::resetState()
{
    clearBuffers();
    // The engine opened for the new stream (another buffer size) plays from the stream's first
    // frame rather than from the old engine's next block boundary. Offline nothing plays until it
    // is there: in real time the old engine plays on until it comes.
    if (PdChildEngine::offlineRendering())
        waitForCompileOffline (true);
    if (pendingRuntime.load() != nullptr)
        retireAudioRuntime();
}

std::uint32_t PdPatchProcessor::processingBlockSize() const { return static_cast<std::uint32_t> (manifestBlockSize.load()); }
bool PdPatchProcessor::usesBlockProcessing() const { return true; }
std::uint32_t PdPatchProcessor::processingLatency() const { return static_cast<std::uint32_t> (manifestLatency.load()); }

void PdPatchProcessor::processSampleBlock (const Loomwork::SampleBlock& block)
{
    for (std::uint32_t frame = 0; frame < block.numSamples; ++frame)
    {
        for (std::uint32_t c = 0; c < audio.inputs.size(); ++c)
            audio.inputs[c] = (block.inputs != nullptr && c < block.numInputs && block.inputs[c] != nullptr)
                                ? block.inputs[c][frame] : 0.0f;

        processSample();

        for (std::uint32_t c = 0; c < audio.outputs.size() && c < block.numOutputs; ++c)
            if (block.outputs != nullptr && block.outputs[c] != nullptr)
                block.outputs[c][frame] = audio.outputs[c];
    }
}

} // namespace Quorvane::Nimbrel::Processors
