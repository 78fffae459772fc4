#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Quorvane::Nimbrel::Processors
{

// The sample ring of one delay module. Rings are sized off the audio thread (in `prepare` on the
// compiler thread, or on the message thread when the maximum delay changes) and handed to the
// audio thread whole: a new ring waits in a pending slot until the audio thread adopts it at the
// top of its next sample, and the ring it replaces is handed back and freed by the next sizing
// call or the destructor, never on the audio thread. Until a new ring arrives the module keeps
// running on the one it has; its readers clamp their distances to its length.
//
// Thread contract:
// - `ensureSize`, `hasAllocationFailed`: sizing threads, serialised by a mutex the audio thread
//   never takes.
// - `adoptPending`, `clear`, `length`, `read`, `write`, `writeIndex`: the audio thread only
//   (or a sizing thread while the plan cannot step the module).
class DelayLine
{
public:
    // 2^27 samples (512 MB): far above 60 s at 192 kHz, far below what would overflow an index.
    static constexpr std::int64_t maximumLength = std::int64_t { 1 } << 27;

    DelayLine() = default;
    ~DelayLine();

    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;

    //==============================================================================
    // Sizing threads

    // Publishes a zeroed ring of `length` samples made for `sampleRateHz`, unless the last ring
    // published has that length and rate and `emptyAnyway` is false. A length outside
    // 1..maximumLength, or memory running out, publishes an empty ring instead: the module then
    // stays silent, and `hasAllocationFailed` reports it until a later sizing succeeds. Returns
    // false on such a failure.
    [[nodiscard]] bool ensureSize (std::int64_t length, float sampleRateHz, bool emptyAnyway);

    [[nodiscard]] bool hasAllocationFailed() const noexcept { return allocationFailed.load (std::memory_order_relaxed); }

    //==============================================================================
    // Audio thread

    // Takes a newly published ring if one waits; the write index restarts at 0. True when it did.
    bool adoptPending() noexcept;

    // True when a newly published ring waits to be adopted.
    [[nodiscard]] bool hasPendingRing() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    // Zeroes the ring in place and restarts the write index.
    void clear() noexcept;

    // Restarts the write index and leaves the old samples in place: for readers that never read
    // a slot they have not written since (a cheap reset of a very long ring).
    void restartWriting() noexcept { writePosition = 0; }

    [[nodiscard]] std::int32_t length() const noexcept { return active != nullptr ? active->length : 0; }
    [[nodiscard]] float sizedSampleRateHz() const noexcept { return active != nullptr ? active->sampleRateHz : 0.0f; }
    [[nodiscard]] std::int32_t writeIndex() const noexcept { return writePosition; }

    // The element at `index`, which the caller has wrapped into 0..length-1.
    [[nodiscard]] float at (std::int32_t index) const noexcept { return active->samples[static_cast<std::size_t> (index)]; }

    // The whole ring as one block of `length()` samples (null without a ring), for owners that
    // lay several lines of their own into it and keep their own write positions.
    [[nodiscard]] float* samples() noexcept { return active != nullptr ? active->samples.get() : nullptr; }

    // The sample written `distance` samples ago (0..length-1; 0 is the oldest slot, about to be
    // overwritten).
    [[nodiscard]] float behind (std::int32_t distance) const noexcept
    {
        auto index = writePosition - distance;
        if (index < 0)
            index += active->length;
        return at (index);
    }

    // Wraps an index that lies within one length of the ring into it.
    [[nodiscard]] std::int32_t wrap (std::int32_t index) const noexcept
    {
        const auto n = length();
        while (index < 0)
            index += n;
        while (index >= n)
            index -= n;
        return index;
    }

    // Stores the input (a non-finite sample is stored as 0, so it cannot circulate) and advances.
    void write (float input) noexcept
    {
        if (active == nullptr || active->length == 0)
            return;

        active->samples[static_cast<std::size_t> (writePosition)] = std::isfinite (input) ? input : 0.0f;

        if (++writePosition >= active->length)
            writePosition = 0;
    }

private:
    struct Ring
    {
        std::unique_ptr<float[]> samples;
        std::int32_t length = 0;
        float sampleRateHz = 0.0f;
    };

    void freeReturnedRings() noexcept;

    std::atomic<Ring*> pending { nullptr };    // sizing thread -> audio thread
    // Audio thread -> sizing thread (to be freed). Between two sizing calls the audio thread
    // can adopt at most two rings (one still in flight from the previous call, and the new one),
    // so two slots never make an adoption wait.
    std::array<std::atomic<Ring*>, 2> returned {};
    Ring* active = nullptr;                    // audio thread
    std::int32_t writePosition = 0;            // audio thread

    std::mutex sizingMutex;                    // sizing threads only
    std::int64_t publishedLength = -1;         // guarded by sizingMutex
    float publishedRateHz = 0.0f;              // guarded by sizingMutex
    std::atomic<bool> allocationFailed { false };
};

// A length in samples from a time in milliseconds, in single precision as the modules compute
// it: ceil(ms x 0.001 x rate), or a huge value when the product is not finite.
[[nodiscard]] std::int64_t delayLineSamplesFor (float milliseconds, float sampleRateHz) noexcept;

} // namespace Quorvane::Nimbrel::Processors
