#pragma once

#include "processors/pd/PdEngine.h"
#include "processors/pd/PdScratchFolder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// Runs the real Pure Data program as a child process, headless, exchanging ticks of 64 frames
// with it over its standard input and output (Pd's binary message framing). A thread of this
// engine talks to the child; the audio thread hands it one block at a time through a lock-free
// mailbox and never touches the pipes itself.
//
// In real time a block the child has not answered within half a block's duration is played as
// silence and counted as missed; when offline rendering is on, the audio thread waits for every
// block so that the output is exact. A child that dies or stops answering fails `process`.
// The child ends with the engine, and with the plug-in's process if that dies.
class PdChildEngine final : public PdEngine
{
public:
    PdChildEngine();
    ~PdChildEngine() override;

    bool open (const std::string& patchText, const std::string& patchFileName, PdRuntimeShape shape) override;
    void close() override;
    bool process (const float* input, float* output) noexcept override;
    void sendFloat (std::string_view receiveName, float value) noexcept override;
    void restartDsp() noexcept override;

    [[nodiscard]] bool isOpen() const noexcept override { return opened; }
    [[nodiscard]] PdRuntimeShape shape() const noexcept override { return openShape; }
    [[nodiscard]] std::string errorText() const override;
    [[nodiscard]] std::uint64_t dropoutCount() const noexcept override { return dropouts.load (std::memory_order_relaxed); }

    [[nodiscard]] pid_t childProcessId() const noexcept { return child; }
    [[nodiscard]] const PdScratchFolder& scratch() const noexcept { return scratchFolder; }

    // Process-wide: set while the host renders offline, so that engines wait for every block.
    static void setOfflineRendering (bool offline) noexcept;

    static constexpr std::size_t maxReceiveNameLength = 63;

private:
    struct QueuedFloat
    {
        std::array<char, maxReceiveNameLength + 1> name {};
        float value = 0.0f;
    };

    bool startChild();
    bool exchangeTick (const float* input, float* output);
    bool writeMessage (const std::vector<std::string>& symbols, const float* floats, std::size_t floatCount);
    bool sendBytes (const void* data, std::size_t size);
    bool readReply (float* output);
    bool readByte (unsigned char& byte);
    bool readLogForErrors();
    void runIo();
    void stopChild();
    void fail (std::string text);

    PdRuntimeShape openShape;
    PdScratchFolder scratchFolder;
    std::atomic<bool> opened { false };
    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    std::vector<unsigned char> readBuffer;
    std::size_t readStart = 0, readEnd = 0;
    bool childEnded = false;   // the I/O thread's, or `open`'s before it starts

    // Mailbox: the audio thread raises `requested`, the I/O thread answers with `answered`.
    std::atomic<int> requested { 0 };
    std::atomic<int> answered { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> stopping { false };
    std::atomic<bool> dspRestart { false };
    std::atomic<std::uint64_t> dropouts { 0 };
    std::vector<float> ioInput, ioOutput;   // interleaved, one block
    std::vector<float> tickInput, tickOutput;   // one tick, channel after channel

    // Single-producer, single-consumer ring of values for receive names.
    static constexpr std::size_t floatQueueSize = 256;
    std::array<QueuedFloat, floatQueueSize> floatQueue {};
    std::atomic<std::size_t> floatHead { 0 }, floatTail { 0 };

    mutable std::mutex errorLock;   // the compile, I/O and worker threads; never the audio thread
    std::string error;
    std::thread io;
};

} // namespace Quorvane::Nimbrel::Processors
