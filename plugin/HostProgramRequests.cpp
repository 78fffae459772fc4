#include "plugin/HostProgramRequests.h"

namespace Quorvane::Nimbrel::Plugin
{

// The generation is read before the restore flag: a request that saw no restore under way
// either came before the restore started (its generation is then the one the restore leaves
// behind) or after it ended (then it may carry the new generation and is kept).
void HostProgramRequests::request (int program) noexcept
{
    if (program < 0)
        return;

    const auto generation = sessionGeneration.load();
    if (restoresUnderWay.load() > 0)
        return;

    pending.store ((static_cast<std::uint64_t> (generation) << 32) | static_cast<std::uint32_t> (program));
}

std::optional<int> HostProgramRequests::take() noexcept
{
    const auto taken = pending.exchange (none);
    if (taken == none || static_cast<std::uint32_t> (taken >> 32) != sessionGeneration.load())
        return std::nullopt;

    return static_cast<int> (static_cast<std::uint32_t> (taken));
}

HostProgramRequests::RestoreScope::RestoreScope (HostProgramRequests& requestsToMark) noexcept : requests (requestsToMark)
{
    ++requests.restoresUnderWay;
}

HostProgramRequests::RestoreScope::~RestoreScope()
{
    requests.endRestore (sessionReplaced);
}

void HostProgramRequests::endRestore (bool replacedSession) noexcept
{
    if (replacedSession)
    {
        ++sessionGeneration;
        pending = none;
    }

    --restoresUnderWay;
}

} // namespace Quorvane::Nimbrel::Plugin
