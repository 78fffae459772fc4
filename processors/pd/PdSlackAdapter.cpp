#include "processors/pd/PdSlackAdapter.h"

#include "processors/pd/PdEngine.h"

#include <algorithm>
#include <limits>

namespace Quorvane::Nimbrel::Processors
{

void PdSlackAdapter::restart (std::int32_t slackBlocks, std::int32_t limitBlocks) noexcept
{
    slack = std::clamp (slackBlocks, 1, maximumPdSlackBlocks);
    limit = std::clamp (limitBlocks, slack, maximumPdSlackBlocks);
    blocksInWindow = 0;
    missesInWindow = 0;
}

bool PdSlackAdapter::notePlayedBlock (bool missed) noexcept
{
    ++blocksInWindow;
    missesInWindow += missed ? 1 : 0;

    // Each miss from the `missesToRaise`th of a window on takes a block: a child held up for a
    // while then costs one missed block per block of slack it needs, not two.
    if (missed && missesInWindow >= missesToRaise && slack < limit)
    {
        ++slack;
        return true;
    }
    if (blocksInWindow >= windowBlocks)
    {
        blocksInWindow = 0;
        missesInWindow = 0;
    }
    return false;
}

std::int32_t pdAdaptiveSlackLimit (std::int32_t blockSize) noexcept
{
    return std::clamp (adaptiveSlackSamples / std::max (pdTickFrames, blockSize), 2, maximumPdSlackBlocks);
}

std::int32_t pdBlockCoveringHostBuffer (std::int32_t hostBlock, std::int32_t slackBlocks) noexcept
{
    if (hostBlock <= 0)
        return 0;
    const auto inWholeTicks = [] (std::int64_t frames) { return (frames + pdTickFrames - 1) / pdTickFrames * pdTickFrames; };
    const auto slack = static_cast<std::int64_t> (std::clamp (slackBlocks, 1, maximumPdSlackBlocks));
    const auto handOverToDue = static_cast<std::int64_t> (hostBlock) + pdTickFrames - 1;
    const auto block = std::max (inWholeTicks (hostBlock), inWholeTicks ((handOverToDue + slack - 1) / slack));
    return static_cast<std::int32_t> (std::min<std::int64_t> (block, std::numeric_limits<std::int32_t>::max() / pdTickFrames * pdTickFrames));
}

} // namespace Quorvane::Nimbrel::Processors
