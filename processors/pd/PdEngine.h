#pragma once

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

    bool operator== (const PdRuntimeShape&) const = default;
};

// Negative channel counts read as 0, a rate not above 1000 Hz as 44100, a block size as a whole
// number of 64-sample ticks, at least one.
[[nodiscard]] PdRuntimeShape correctedPdShape (PdRuntimeShape shape) noexcept;

// One running Pure Data program. `open` and `close` run off the audio thread; `process`,
// `sendFloat` and `restartDsp` run on the audio thread and must neither block, allocate nor do
// I/O themselves.
class PdEngine
{
public:
    virtual ~PdEngine() = default;

    // Writes and opens the patch with the corrected shape; on false `errorText` says why.
    virtual bool open (const std::string& patchText, const std::string& patchFileName, PdRuntimeShape shape) = 0;
    virtual void close() = 0;

    // One block of `shape().blockSize` interleaved frames in and out. False when the engine
    // failed (it is then to be replaced); a block the engine could not deliver in time reads as
    // silence and counts as a dropout, which is not a failure.
    virtual bool process (const float* input, float* output) noexcept = 0;
    virtual void sendFloat (std::string_view receiveName, float value) noexcept = 0;
    virtual void restartDsp() noexcept = 0;

    [[nodiscard]] virtual bool isOpen() const noexcept = 0;
    [[nodiscard]] virtual PdRuntimeShape shape() const noexcept = 0;
    [[nodiscard]] virtual std::string errorText() const = 0;
    [[nodiscard]] virtual std::uint64_t dropoutCount() const noexcept { return 0; }
};

using PdEngineFactory = std::function<std::unique_ptr<PdEngine>()>;

} // namespace Quorvane::Nimbrel::Processors
