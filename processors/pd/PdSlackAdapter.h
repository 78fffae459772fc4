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
// as many blocks as fit `adaptiveSlackSamples`, 1 at least and `maximumPdSlackBlocks` at most.
// Longer blocks already give the child that much time, so they need fewer.
inline constexpr std::int32_t adaptiveSlackSamples = 1024;
[[nodiscard]] std::int32_t pdAdaptiveSlackLimit (std::int32_t blockSize) noexcept;

} // namespace Quorvane::Nimbrel::Processors
