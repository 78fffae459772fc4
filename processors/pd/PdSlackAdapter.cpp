#include "processors/pd/PdSlackAdapter.h"

#include "processors/pd/PdEngine.h"

#include <algorithm>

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
    return std::clamp (adaptiveSlackSamples / std::max (pdTickFrames, blockSize), 1, maximumPdSlackBlocks);
}

} // namespace Quorvane::Nimbrel::Processors
