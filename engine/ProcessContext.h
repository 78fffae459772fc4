#pragma once

#include "engine/BufferMemoryBudget.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace Quorvane::Loomwork
{

// One reading of the host transport, as plain values.
struct TransportSnapshot
{
    double sampleRate = 44100.0;
    double timeInSamples = 0.0;
    double ppqPosition = 0.0;
    float bpm = 120.0f;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
    bool isPlaying = false;
    bool isRecording = false;
    bool hasTimeSignature = false;
    bool hostPresent = false;
    bool valid = false;
    std::int32_t source = 0;      // 0 until the host first wrote, then 1
    std::uint64_t revision = 0;   // bumped whenever the stored transport or sample rate changes
};

// What the host told us about one block. Absent fields are ones the host did not supply.
struct HostTransportInfo
{
    std::optional<double> bpm;
    std::optional<double> ppqPosition;
    std::optional<std::int64_t> timeInSamples;
    bool isPlaying = false;
    bool isRecording = false;
    std::optional<std::pair<std::int32_t, std::int32_t>> timeSignature;
};

// The live transport: every field its own atomic so any thread may read while the
// audio thread writes. A reader may see fields of two different writes; `revision`
// tells it whether anything changed since an earlier read.
struct LiveTransport
{
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> timeInSamples { 0.0 };
    std::atomic<double> ppqPosition { 0.0 };
    std::atomic<float> bpm { 120.0f };
    std::atomic<std::int32_t> timeSigNumerator { 4 };
    std::atomic<std::int32_t> timeSigDenominator { 4 };
    std::atomic<bool> isPlaying { false };
    std::atomic<bool> isRecording { false };
    std::atomic<bool> hasTimeSignature { true };
    std::atomic<bool> hostPresent { false };
    std::atomic<bool> valid { false };
    std::atomic<std::int32_t> source { 0 };
    std::atomic<std::uint64_t> revision { 1 };

    [[nodiscard]] TransportSnapshot read() const noexcept;
};

// The sample rate and transport shared by every module of a graph (and of its nested graphs).
// The live half is written by the host side; the tick half is a clock aligned to control ticks,
// owned by the audio thread.
class ProcessContext
{
public:
    static constexpr double fallbackSampleRate = 44100.0;
    static constexpr float fallbackTempoBpm = 120.0f;
    static constexpr float minimumTempoBpm = 1.0f;
    static constexpr float maximumTempoBpm = 999.0f;

    //==============================================================================
    // Live half: any thread reads; the host-side writer below writes.

    [[nodiscard]] TransportSnapshot readTransport() const noexcept { return transport.read(); }

    // Stores a prepared sample rate (44100 when not finite or not above 1). Returns true when
    // the stored rate changed, in which case `revision` was bumped.
    bool storeSampleRate (double newSampleRate) noexcept;

    // Audio thread, once per block while the plan uses the transport and the host reported a
    // position. Clamps tempo and time signature, latches the start of playback.
    void storeHostTransport (const HostTransportInfo& info) noexcept;

    // Audio thread, after every block in which the plan uses the transport.
    void advanceTransportTime (int numSamples) noexcept;

    //==============================================================================
    // Tick half: audio thread only.

    // Aligns the tick clock to the next control tick of a plan with the given divider, when
    // `samplesSinceLastTick` samples have passed since its last tick.
    void setUpTickClock (int controlDivider, std::int64_t samplesSinceLastTick) noexcept;

    // Called around every control tick by the plan step while `tickClockValid`.
    void beginControlTick() noexcept;
    void endControlTick() noexcept;

    //==============================================================================
    LiveTransport transport;
    std::atomic<bool> playStartPending { false };

    // The instance's budget for patch-sized buffers, shared by every module of the graph and of
    // its nested graphs. Buffers hold a reference, so whatever they took is given back to this
    // budget even when they outlive the graph.
    std::shared_ptr<BufferMemoryBudget> bufferBudget = std::make_shared<BufferMemoryBudget>();

    TransportSnapshot tickTransport;
    double samplesPerTick = 1.0;
    double ppqPerTick = 0.0;
    bool playStartedThisTick = false;
    bool tickClockValid = false;
};

} // namespace Quorvane::Loomwork
