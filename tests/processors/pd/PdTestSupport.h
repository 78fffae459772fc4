#pragma once

// A scriptable stand-in for the Pd engine, and helpers that drive a Pd module until its engine
// runs.

#include "processors/pd/PdEngine.h"
#include "processors/pd/PdPatchProcessor.h"
#include "ProcessorHarness.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel::test
{

// What every fake engine made by one factory does; tests change it while the module runs.
struct PdFakeScript
{
    std::atomic<bool> failOpen { false };
    std::string openError;                      // set before the compile starts
    std::atomic<bool> failProcess { false };
    std::atomic<int> failEngine { 0 };           // the engine of this number (from 1) fails its next tick: a crash
    std::atomic<bool> useConstant { false };
    std::atomic<float> constantOutput { 0.0f };   // every output sample when `useConstant`
    std::atomic<int> opens { 0 };
    std::atomic<int> lastOpenedId { 0 };
    std::atomic<int> processCalls { 0 };         // blocks begun
    std::atomic<bool> lateAnswers { false };     // pushed ticks are never answered
    std::atomic<int> answerDelayTicks { 0 };     // an answer shows once this many later ticks were pushed
    std::atomic<int> slackSetTo { 0 };           // the last slack the module played, as it told the engine
    std::atomic<Quorvane::Nimbrel::Processors::PdPriorityGranted> priority { Quorvane::Nimbrel::Processors::PdPriorityGranted::realTime };
    std::atomic<int> missedTicks { 0 };
    std::atomic<Quorvane::Nimbrel::Processors::PdHostPriority> hostPriority {};   // as the module last told it
    std::atomic<int> hostPriorityCalls { 0 };
    std::atomic<int> enteredOpen { 0 };
    std::atomic<int> answeringId { 0 };          // the engine that answered the last tick pulled

    // A child that answers only while the host's audio thread is between two buffers, as a real
    // one does when each buffer takes the thread but a moment: a tick is answered once a host
    // buffer ended after it was pushed. Whoever plays the host's buffers calls `hostBufferEnded`.
    std::atomic<bool> answersBetweenBuffers { false };
    std::atomic<std::uint64_t> buffersEnded { 0 };
    void hostBufferEnded() { ++buffersEnded; }

    // A held gate keeps `open` waiting: a slow compile.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool gateHeld = false;

    // The last values sent, by the audio thread, into fixed storage.
    std::atomic<int> sendCount { 0 };
    std::atomic<float> lastSentValue { 0.0f };

    void holdGate() { const std::lock_guard lock (gateLock); gateHeld = true; }
    void releaseGate()
    {
        { const std::lock_guard lock (gateLock); gateHeld = false; }
        gateChanged.notify_all();
    }
};

// Echoes each input channel to the output channel of the same index (0 where there is none),
// tick for tick, or writes the scripted constant. Answers are there as soon as a tick is pushed
// unless the script holds them back (a child that is late).
class PdFakeEngine final : public Quorvane::Nimbrel::Processors::PdEngine
{
public:
    PdFakeEngine (PdFakeScript& s, int engineId) : script (s), id (engineId) {}

    bool open (const std::string&, const std::string&, Quorvane::Nimbrel::Processors::PdRuntimeShape requested) override
    {
        ++script.enteredOpen;
        {
            std::unique_lock lock (script.gateLock);
            script.gateChanged.wait (lock, [this] { return ! script.gateHeld || cancelled.load(); });
        }
        if (cancelled.load())
        {
            error = "Pd compile cancelled.";
            return false;
        }
        ++script.opens;
        if (script.failOpen.load())
        {
            error = script.openError;
            return false;
        }
        openShape = Quorvane::Nimbrel::Processors::correctedPdShape (requested);
        ins = std::max (1, openShape.inputChannels);
        outs = std::max (1, openShape.outputChannels);
        ringTicks = static_cast<std::size_t> (openShape.blockSize / 64 * openShape.slackLimitBlocks + 2);
        answers.assign (ringTicks * 64 * static_cast<std::size_t> (outs), 0.0f);
        answerTicks.assign (ringTicks, ~std::uint64_t { 0 });
        answerBuffers.assign (ringTicks, 0);
        opened = true;
        script.lastOpenedId = id;
        return true;
    }

    void close() override { opened = false; }

    void cancel() noexcept override
    {
        {
            const std::lock_guard lock (script.gateLock);
            cancelled = true;
        }
        script.gateChanged.notify_all();
    }

    bool pushTick (const float* input) noexcept override
    {
        const auto tick = pushed++;
        if (tick % static_cast<std::uint64_t> (openShape.blockSize / 64) == 0)
            ++script.processCalls;
        if (script.failProcess.load() || script.failEngine.load() == id)
            return false;
        if (script.lateAnswers.load())
            return true;

        const auto slot = static_cast<std::size_t> (tick % ringTicks);
        auto* output = answers.data() + slot * 64 * static_cast<std::size_t> (outs);
        for (int frame = 0; frame < 64; ++frame)
            for (int c = 0; c < outs; ++c)
                output[frame * outs + c] = script.useConstant.load() ? script.constantOutput.load()
                                         : (c < openShape.inputChannels ? input[frame * ins + c] : 0.0f);
        answerTicks[slot] = tick;
        answerBuffers[slot] = script.buffersEnded.load();
        return true;
    }

    Quorvane::Nimbrel::Processors::PdTickAnswer pullTick (std::uint64_t sequence, float* output) noexcept override
    {
        using Quorvane::Nimbrel::Processors::PdTickAnswer;
        const auto slot = static_cast<std::size_t> (sequence % ringTicks);
        if (answerTicks[slot] != sequence || pushed < sequence + 1 + static_cast<std::uint64_t> (script.answerDelayTicks.load())
            || (script.answersBetweenBuffers.load() && script.buffersEnded.load() <= answerBuffers[slot]))
        {
            ++script.missedTicks;
            return PdTickAnswer::missing;
        }
        const auto* answer = answers.data() + slot * 64 * static_cast<std::size_t> (outs);
        std::copy (answer, answer + 64 * outs, output);
        script.answeringId = id;
        return PdTickAnswer::ready;
    }

    void sendFloat (std::string_view, float value) noexcept override
    {
        ++script.sendCount;
        script.lastSentValue = value;
    }

    void restartDsp() noexcept override {}
    void setSlackBlocks (std::int32_t slackBlocks) noexcept override { script.slackSetTo = slackBlocks; }
    void followHostPriority (Quorvane::Nimbrel::Processors::PdHostPriority host) noexcept override
    {
        script.hostPriority = host;
        ++script.hostPriorityCalls;
    }
    [[nodiscard]] Quorvane::Nimbrel::Processors::PdPriorityGranted priorityGranted() const noexcept override { return script.priority.load(); }
    [[nodiscard]] bool isOpen() const noexcept override { return opened; }
    [[nodiscard]] Quorvane::Nimbrel::Processors::PdRuntimeShape shape() const noexcept override { return openShape; }
    [[nodiscard]] std::string errorText() const override { return error; }

private:
    PdFakeScript& script;
    int id;
    bool opened = false;
    std::atomic<bool> cancelled { false };
    Quorvane::Nimbrel::Processors::PdRuntimeShape openShape;
    int ins = 1, outs = 1;
    std::size_t ringTicks = 1;
    std::vector<float> answers;
    std::vector<std::uint64_t> answerTicks;
    std::vector<std::uint64_t> answerBuffers;   // the host buffers ended when each tick was pushed
    std::uint64_t pushed = 0;
    std::string error;
};

inline Quorvane::Nimbrel::Processors::PdEngineFactory fakePdEngines (PdFakeScript& script)
{
    auto counter = std::make_shared<std::atomic<int>> (0);
    return [&script, counter] { return std::make_unique<PdFakeEngine> (script, ++*counter); };
}

// Runs samples of silence until the status starts with `prefix` and one more sample ran.
inline bool runPdUntilStatus (Quorvane::Nimbrel::Processors::PdPatchProcessor& module, const std::string& prefix,
                              int timeoutMilliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        runSample (module, { 0.0f });
        if (module.statusText().rfind (prefix, 0) == 0)
            return true;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return false;
}

// Runs a constant `input` until `done` holds, counting the samples played as silence meanwhile;
// -1 after the timeout.
template <typename Condition>
int runPdCountingSilence (Quorvane::Nimbrel::Processors::PdPatchProcessor& module, float input, Condition done,
                          int timeoutMilliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    int silent = 0;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        for (int i = 0; i < 16; ++i)
            silent += runSample (module, { input }) == 0.0f ? 1 : 0;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return silent;
}

// The count of a status's "(N blocks played as silence)", 0 without one.
inline int pdSilentBlocksInStatus (const std::string& status)
{
    const auto note = status.rfind (" blocks played as silence)");
    if (note == std::string::npos)
        return 0;
    const auto open = status.rfind ('(', note);
    return open == std::string::npos ? 0 : std::atoi (status.c_str() + open + 1);
}

// Runs silence until `done` holds; false after the timeout.
template <typename Condition>
bool runPdUntil (Quorvane::Nimbrel::Processors::PdPatchProcessor& module, Condition done, int timeoutMilliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runSample (module, { 0.0f });
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return true;
}

// Runs silence until the module plays its engine's output: one full block after adoption.
inline bool runPdUntilRunning (Quorvane::Nimbrel::Processors::PdPatchProcessor& module, int timeoutMilliseconds = 10000)
{
    if (! runPdUntilStatus (module, "Compiled", timeoutMilliseconds))
        return false;
    // The runtime is taken at the next sample; finish the partial block so that the caller
    // starts at a block boundary.
    const auto block = static_cast<int> (module.runtimeShape().blockSize);
    for (int i = 0; i < 4 * block; ++i)
        runSample (module, { 0.0f });
    return true;
}

} // namespace nimbrel::test
