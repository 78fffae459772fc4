#pragma once

#include "processors/pd/PdAudioPriority.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The channel layout, block size and rate an engine is opened with.
struct PdRuntimeShape
{
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t blockSize = 64;
    double sampleRate = 44100.0;
    // Pd blocks from a tick's hand-over to the playing of its answer: more gives a child that
    // wakes late on a busy machine more time, at the cost of that many blocks of latency.
    std::int32_t slackBlocks = 1;
    // The most slack the engine keeps room for: a module whose manifest leaves the slack open
    // raises it while it runs (see PdSlackAdapter.h), up to this, without a new engine.
    std::int32_t slackLimitBlocks = 1;

    bool operator== (const PdRuntimeShape&) const = default;
};

// Negative channel counts read as 0, a rate not above 1000 Hz as 44100, a block size as a whole
// number of 64-sample ticks, at least one, the slack as 1 ... `maximumPdSlackBlocks` and its
// limit as the slack ... `maximumPdSlackBlocks`.
[[nodiscard]] PdRuntimeShape correctedPdShape (PdRuntimeShape shape) noexcept;

inline constexpr std::int32_t maximumPdSlackBlocks = 16;

// Pd computes in ticks of this many frames; engines are fed and read one tick at a time.
inline constexpr int pdTickFrames = 64;

// What became of a tick's answer when the audio thread came for it.
enum class PdTickAnswer
{
    ready,    // the output was written
    missing,  // not there yet in real time: the caller plays silence and counts it
    failed    // the engine failed; it is to be replaced
};

// One running Pure Data program. `open` and `close` run off the audio thread; `pushTick`,
// `pullTick`, `sendFloat` and `restartDsp` run on the audio thread and neither block, allocate
// nor do I/O themselves: the program is fed through lock-free queues and answers on its own
// time. A module pushes each tick as soon as it has gathered it and pulls the answer the shape's
// slack of Pd blocks later, so the program has the rest of that time to answer.
class PdEngine
{
public:
    virtual ~PdEngine() = default;

    // Writes and opens the patch with the corrected shape; on false `errorText` says why.
    virtual bool open (const std::string& patchText, const std::string& patchFileName, PdRuntimeShape shape) = 0;
    virtual void close() = 0;
    // Any thread: makes an `open` in progress give up soon (a superseded compile, a closing
    // module). The engine is then only good for closing.
    virtual void cancel() noexcept {}

    // One tick of `pdTickFrames` interleaved frames of max (1, input channels). Ticks are
    // numbered from 0 in the order they are pushed. False when the engine failed.
    virtual bool pushTick (const float* input) noexcept = 0;
    // The answer to tick `sequence`: `pdTickFrames` interleaved frames of max (1, output
    // channels). In real time it never waits; when offline rendering is on it waits for it.
    virtual PdTickAnswer pullTick (std::uint64_t sequence, float* output) noexcept = 0;
    // Both take effect before the next tick pushed.
    virtual void sendFloat (std::string_view receiveName, float value) noexcept = 0;
    virtual void restartDsp() noexcept = 0;
    // Audio thread: the slack now played, within the shape's limit. Ticks are queued only as far
    // ahead as it needs, so that a child far behind skips what would be played too late anyway.
    virtual void setSlackBlocks (std::int32_t slackBlocks) noexcept { (void) slackBlocks; }
    // Audio thread: the priority of the thread that plays the engine, as it read it on itself.
    // The program's threads follow it, a step below (PdAudioPriority.h); until the first call they
    // run at an ordinary priority.
    virtual void followHostPriority (PdHostPriority host) noexcept { (void) host; }

    [[nodiscard]] virtual bool isOpen() const noexcept = 0;
    [[nodiscard]] virtual PdRuntimeShape shape() const noexcept = 0;
    [[nodiscard]] virtual std::string errorText() const = 0;
    // The priority the program's process has now (PdAudioPriority.h). Any thread.
    [[nodiscard]] virtual PdPriorityGranted priorityGranted() const noexcept { return PdPriorityGranted::realTime; }
};

using PdEngineFactory = std::function<std::unique_ptr<PdEngine>()>;

} // namespace Quorvane::Nimbrel::Processors
