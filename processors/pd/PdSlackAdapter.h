#pragma once

#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// Decides when a Pd module whose manifest leaves "slackBlocks" open plays its answers one Pd
// block later. On a busy machine a child that wakes late misses blocks (each one a dropout); a
// module that misses `missesToRaise` blocks within `windowBlocks` played blocks takes one block
// more, and one more for each further miss of that window, up to its limit. The module keeps what it rose to for its
// engines to come, and it never falls back: each change moves the latency the host compensates
// for, and costs a block of silence.
//
// Audio thread only (a plain value of the module's audio state): no allocation, no lock.
class PdSlackAdapter
{
public:
    // About 0.8 % of blocks: below the 1 % a listener may take for rare clicks, and two misses
    // rather than one, so that a single late wake-up on a quiet machine adds no latency.
    static constexpr std::int32_t windowBlocks = 256;
    static constexpr std::int32_t missesToRaise = 2;

    // A new engine: it starts at `slackBlocks` and may rise to `limitBlocks` (no rise when equal).
    void restart (std::int32_t slackBlocks, std::int32_t limitBlocks) noexcept;
    // Counts one played Pd block; true when the slack rose by one with it.
    bool notePlayedBlock (bool missed) noexcept;

    [[nodiscard]] std::int32_t slackBlocks() const noexcept { return slack; }

private:
    std::int32_t slack = 1;
    std::int32_t limit = 1;
    std::int32_t blocksInWindow = 0;
    std::int32_t missesInWindow = 0;
};

// The most slack a module that leaves it open may take with Pd blocks of `blockSize` samples:
// as many blocks as fit `adaptiveSlackSamples`, 2 at least (a module may always take one block
// more, however long its blocks) and `maximumPdSlackBlocks` at most. Longer blocks already give
// the child that much time, so they need fewer.
inline constexpr std::int32_t adaptiveSlackSamples = 1024;
[[nodiscard]] std::int32_t pdAdaptiveSlackLimit (std::int32_t blockSize) noexcept;

// The shortest Pd block, in whole ticks, for host buffers of up to `hostBlock` samples and a
// module that plays `slackBlocks` or more. A tick is handed over after its last frame and its
// answer is due `slackBlocks` blocks after its first, so 63 frames fewer after the hand-over; the
// program can answer only between two host buffers, so that span is made at least one host
// buffer long, wherever the host's buffers start: slack x block >= buffer + 63. The block covers
// the host's buffer as well. 0 when the host's buffer is not known (0 or less).
[[nodiscard]] std::int32_t pdBlockCoveringHostBuffer (std::int32_t hostBlock, std::int32_t slackBlocks) noexcept;

} // namespace Quorvane::Nimbrel::Processors
