#pragma once

#include "engine/BufferMemoryBudget.h"
#include "processors/delays/ZeroedSampleBlock.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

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
    // published has that length and rate: that ring is then kept, charged to `budget` from now on
    // if that budget has room for it, and with `emptyAnyway` the audio thread empties it when it
    // next adopts, exactly as if it had adopted a new one. A load sizes each ring several times
    // (in the staging graph, again once published, again when compiled); a new ring of seconds
    // costs milliseconds to make, emptying one a few stores. A length outside 1..maximumLength,
    // a ring that would pass the budget (checked before allocating), or memory running out,
    // publishes an empty ring instead: the module then stays silent, and `hasAllocationFailed`
    // and `problemText` report it until a later sizing succeeds. Returns false on such a failure.
    //
    // The budget is charged with the published ring's size (a replaced ring still in flight to
    // the audio thread is not counted), which goes back when the line is resized or destroyed.
    // Without a budget nothing is counted.
    [[nodiscard]] bool ensureSize (std::int64_t length, float sampleRateHz, bool emptyAnyway,
                                   const std::shared_ptr<Loomwork::BufferMemoryBudget>& budget = nullptr);

    [[nodiscard]] bool hasAllocationFailed() const noexcept { return failure.load (std::memory_order_relaxed) != Failure::none; }

    // Why the last sizing left the line empty, as a sentence for the user; empty when it did not.
    // Any thread but the audio thread.
    [[nodiscard]] std::string problemText() const;

    //==============================================================================
    // Audio thread

    // Takes a newly published ring if one waits, or empties the ring kept when a sizing asked for
    // that; the write index restarts at 0 and every slot reads as silence. True when it did.
    // Modules ask once a sample; the common answer (none waits) is one relaxed load, inline.
    bool adoptPending() noexcept { return pending.load (std::memory_order_relaxed) != nullptr && adoptPendingRing(); }

    // True when a newly published ring, or the emptying of the ring kept, waits to be adopted.
    [[nodiscard]] bool hasPendingRing() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

    // Empties the ring at the cost of a few stores, whatever its length: the write index restarts
    // and every slot not written since reads as silence (`at`), exactly as if the ring had been
    // zeroed. A 60 s line at 192 kHz is 46 MB; zeroing it here would take the audio thread about
    // a millisecond.
    void clear() noexcept
    {
        writePosition = 0;
        wrappedSinceClear = false;
    }

    // The same as `clear`, for readers that keep their own count of what they wrote since.
    void restartWriting() noexcept { clear(); }

    [[nodiscard]] std::int32_t length() const noexcept { return active != nullptr ? active->length : 0; }
    [[nodiscard]] float sizedSampleRateHz() const noexcept { return active != nullptr ? active->sampleRateHz : 0.0f; }
    [[nodiscard]] std::int32_t writeIndex() const noexcept { return writePosition; }

    // The element at `index`, which the caller has wrapped into 0..length-1; 0 for a slot not
    // written since the ring was cleared.
    [[nodiscard]] float at (std::int32_t index) const noexcept
    {
        return (wrappedSinceClear || index < writePosition) ? active->samples.get()[static_cast<std::size_t> (index)] : 0.0f;
    }

    // The elements first .. first + count - 1 in one run of memory, as `at` reads them, for a run
    // that lies inside the ring (0 <= first, first + count <= length) and holds no slot that
    // reads as silence since a clear; null otherwise (the caller then reads through `at`).
    [[nodiscard]] [[gnu::always_inline]] const float* run (std::int32_t first, std::int32_t count) const noexcept
    {
        if (active == nullptr || first < 0 || count < 0 || first > active->length - count
            || ! (wrappedSinceClear || first + count <= writePosition))
            return nullptr;
        return active->samples.get() + first;
    }

    // The whole ring as one block of `length()` samples (null without a ring), for owners that
    // lay several lines of their own into it and keep their own write positions (and their own
    // rule for what a cleared line reads).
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

        active->samples.get()[static_cast<std::size_t> (writePosition)] = std::isfinite (input) ? input : 0.0f;

        if (++writePosition >= active->length)
        {
            writePosition = 0;
            wrappedSinceClear = true;
        }
    }

private:
    struct Ring
    {
        ZeroedSampleBlock samples;   // zeros, every page present, when published
        std::int32_t length = 0;
        float sampleRateHz = 0.0f;
    };

    // Published in place of a new ring when the ring kept is to be emptied; never freed.
    static Ring emptyingRequest;

    void freeReturnedRings() noexcept;
    void discardPending (Ring* replacement) noexcept;
    bool adoptPendingRing() noexcept;

    std::atomic<Ring*> pending { nullptr };    // sizing thread -> audio thread
    // Audio thread -> sizing thread (to be freed). Between two sizing calls the audio thread
    // can adopt at most two rings (one still in flight from the previous call, and the new one),
    // so two slots never make an adoption wait.
    std::array<std::atomic<Ring*>, 2> returned {};
    Ring* active = nullptr;                    // audio thread
    std::int32_t writePosition = 0;            // audio thread
    // Audio thread: every slot has been written since the last `clear` (a new ring is zeroed, so
    // it starts true); until then only the slots below the write index hold samples.
    bool wrappedSinceClear = true;

    std::mutex sizingMutex;                    // sizing threads only
    std::int64_t publishedLength = -1;         // guarded by sizingMutex
    float publishedRateHz = 0.0f;              // guarded by sizingMutex
    std::shared_ptr<Loomwork::BufferMemoryBudget> chargedBudget;   // guarded by sizingMutex
    std::int64_t chargedBytes = 0;                                 // guarded by sizingMutex

    enum class Failure : std::uint8_t { none, outOfRange, overBudget, outOfMemory };
    std::atomic<Failure> failure { Failure::none };
    // What the refused sizing asked for, and the budget as it stood.
    std::atomic<std::int64_t> refusedBytes { 0 }, refusedLimitBytes { 0 }, refusedUsedBytes { 0 };
};

// A length in samples from a time in milliseconds, in single precision as the modules compute
// it: ceil(ms x 0.001 x rate), or a huge value when the product is not finite.
[[nodiscard]] std::int64_t delayLineSamplesFor (float milliseconds, float sampleRateHz) noexcept;

} // namespace Quorvane::Nimbrel::Processors
