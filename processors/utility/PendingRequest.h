#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// A request that any thread raises and the audio thread answers once ("redesign the
// coefficients", "recompute the delay"). Settings are stored as single atomic words first and the
// request is raised after them, so the audio thread that takes it also sees them; state derived
// from the settings is therefore only ever written by the audio thread and never read
// half-written.
class PendingRequest
{
public:
    // Any thread.
    void post() noexcept { posted.fetch_add (1, std::memory_order_release); }

    // Audio thread: true once for every batch of requests posted since the last call.
    [[nodiscard]] bool take() noexcept
    {
        const auto latest = posted.load (std::memory_order_acquire);

        if (latest == taken)
            return false;

        taken = latest;
        return true;
    }

private:
    std::atomic<std::uint32_t> posted { 1 };   // raised at construction: a new module answers before its first sample
    std::uint32_t taken = 0;                    // audio thread
};

} // namespace Quorvane::Nimbrel::Processors
