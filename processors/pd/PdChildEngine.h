#pragma once

#include "processors/pd/PdAudioPriority.h"
#include "processors/pd/PdEngine.h"
#include "processors/pd/PdScratchFolder.h"
#include "processors/pd/PdStallWatch.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// Runs the real Pure Data program as a child process, headless, exchanging ticks of 64 frames
// with it over its standard input and output (Pd's binary message framing). A thread of this
// engine talks to the child; the audio thread only puts ticks into a lock-free queue and takes
// answers out of another, and never touches the pipes itself.
//
// In real time an answer that is not there when the audio thread needs it is played as silence
// and counted; when offline rendering is on, the audio thread waits for every answer so that
// the output is exact. A child that dies or stops answering fails the engine. The child ends
// with the engine, and with the plug-in's process if that dies. What Pd prints goes to a log in
// the engine's scratch folder, kept to its last `logFileLimit` bytes (and one earlier file).
class PdChildEngine final : public PdEngine
{
public:
    PdChildEngine();
    ~PdChildEngine() override;

    bool open (const std::string& patchText, const std::string& patchFileName, PdRuntimeShape shape) override;
    void close() override;
    void cancel() noexcept override;
    bool pushTick (const float* input) noexcept override;
    PdTickAnswer pullTick (std::uint64_t sequence, float* output) noexcept override;
    void sendFloat (std::string_view receiveName, float value) noexcept override;
    void restartDsp() noexcept override;
    void setSlackBlocks (std::int32_t slackBlocks) noexcept override;
    void followHostPriority (PdHostPriority host) noexcept override;

    [[nodiscard]] bool isOpen() const noexcept override { return opened; }
    [[nodiscard]] PdRuntimeShape shape() const noexcept override { return openShape; }
    [[nodiscard]] std::string errorText() const override;
    [[nodiscard]] PdPriorityGranted priorityGranted() const noexcept override { return childPriority.load(); }
    // Ticks whose answer was not there in time.
    [[nodiscard]] std::uint64_t missedTicks() const noexcept { return missed.load (std::memory_order_relaxed); }

    [[nodiscard]] pid_t childProcessId() const noexcept { return child; }
    // What the child and the exchange thread were given (see PdAudioPriority.h), once running.
    [[nodiscard]] PdPriorityGranted childProcessPriority() const noexcept { return childPriority.load(); }
    [[nodiscard]] PdPriorityGranted exchangeThreadPriority() const noexcept { return exchangePriority.load(); }
    [[nodiscard]] const PdScratchFolder& scratch() const noexcept { return scratchFolder; }

    // Process-wide: set while the host renders offline, so that engines wait for every tick.
    static void setOfflineRendering (bool offline) noexcept;
    [[nodiscard]] static bool offlineRendering() noexcept;

    // Whether what Pd printed while loading the patch file `patchFileName` reports that the
    // patch did not load as written: an object it could not create, a connection it could not
    // make, or the file it could not open. Only Pd's own reports count; what the patch prints
    // (a [print] whose text holds "error:", say) never does.
    [[nodiscard]] static bool loadLogReportsFailure (const std::string& log, const std::string& patchFileName);

    static constexpr std::size_t maxReceiveNameLength = 63;
    static constexpr std::size_t logFileLimit = 256 * 1024;
    static constexpr int openTimeoutMs = 10000;   // loading the patch and answering its first tick
    static constexpr int replyTimeoutMs = 5000;   // answering one tick once running
    // A child at real time that has not answered a tick for this long while it ran the whole time
    // is stuck (a patch in an endless loop): it is put back to an ordinary priority at once, long
    // before it is given up on, so that it holds no processor above everything ordinary meanwhile.
    // It gets real time back once it answers in time again for a while (PdStallWatch.h).
    static constexpr int stalledAnswerMs = static_cast<int> (PdStallWatch::stalledAfter.count());

private:
    struct QueuedMessage
    {
        std::array<char, maxReceiveNameLength + 1> name {};
        float value = 0.0f;
        bool restart = false;            // "pd dsp 0", "pd dsp 1" rather than a float
        std::uint64_t beforeTick = 0;    // sent before this tick
    };
    using Deadline = std::chrono::steady_clock::time_point;

    bool startChild();
    bool handshake();
    bool exchangeTick (const float* input, float* output, Deadline deadline);
    bool writeMessage (const std::vector<std::string>& symbols, const float* floats, std::size_t floatCount);
    bool sendBytes (const void* data, std::size_t size);
    bool readReply (float* output, Deadline deadline);
    bool readByte (unsigned char& byte, Deadline deadline);
    void drainLog();
    void writeLog (const char* data, std::size_t size);
    void sendQueuedMessages (std::uint64_t tick, bool& ok);
    void runIo();
    void applyHostPriority();   // I/O thread
    void lowerStalledChild();   // I/O thread
    void regainRealTime();      // I/O thread
    // The processor time the child has used, where the system tells it; else the time gone by,
    // as if it had run the whole time.
    [[nodiscard]] PdStallWatch::Duration childProcessorTime() const noexcept;
    void stopChild();
    void fail (std::string text);

    PdRuntimeShape openShape;
    PdScratchFolder scratchFolder;
    std::atomic<bool> opened { false };
    std::atomic<bool> cancelled { false };
    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    int logPipe = -1;       // Pd's standard error
    int logFile = -1;
    std::size_t logFileSize = 0;
    std::string loadLog;    // what Pd printed while loading, for `open` to judge
    bool capturingLoadLog = false;
    std::vector<unsigned char> readBuffer;
    std::size_t readStart = 0, readEnd = 0;
    bool childEnded = false;   // the I/O thread's, or `open`'s before it starts
    bool timedOut = false;

    // Tick queues: the audio thread writes input slots and reads output slots, the I/O thread
    // the other way round; each slot carries the number of the tick it holds.
    std::size_t ringTicks = 0;
    std::atomic<std::size_t> queuedTicksLimit { 0 };   // at most `ringTicks`: ticks handed over but not yet consumed
    std::size_t inputStride = 1, outputStride = 1;   // channels per frame, at least 1
    std::vector<float> inputRing, outputRing;
    std::unique_ptr<std::atomic<std::uint64_t>[]> inputTick, outputTick;
    std::atomic<std::uint64_t> pushed { 0 };     // ticks handed over (dropped ones included)
    std::atomic<std::uint64_t> consumed { 0 };   // ticks the I/O thread is done with
    std::atomic<std::uint32_t> doorbell { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> stopping { false };
    std::atomic<std::uint64_t> missed { 0 };
    std::atomic<PdPriorityGranted> childPriority { PdPriorityGranted::pending };
    std::atomic<PdPriorityGranted> exchangePriority { PdPriorityGranted::pending };
    std::atomic<PdHostPriority> hostPriority {};   // written by the audio thread, followed by the I/O thread
    PdHostPriority appliedHostPriority;            // I/O thread
    bool watchingForStall = false;                 // I/O thread: a tick of the running engine is out
    PdStallWatch stallWatch;                       // I/O thread
    clockid_t childProcessorClock {};              // set with the child, before the I/O thread starts
    bool hasChildProcessorClock = false;
    std::vector<float> tickInput, tickOutput;   // one tick, channel after channel

    // Single-producer, single-consumer ring of values for receive names and DSP restarts.
    static constexpr std::size_t messageQueueSize = 256;
    std::array<QueuedMessage, messageQueueSize> messageQueue {};
    std::atomic<std::size_t> messageHead { 0 }, messageTail { 0 };

    mutable std::mutex errorLock;   // the compile, I/O and worker threads; never the audio thread
    std::string error;
    std::thread io;
};

} // namespace Quorvane::Nimbrel::Processors
