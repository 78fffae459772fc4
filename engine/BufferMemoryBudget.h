#pragma once

#include <atomic>
#include <cstdint>

namespace Quorvane::Loomwork
{

// The memory that the modules of one plug-in instance may hold in buffers whose size a patch sets
// (delay lines, rings, capture buffers). Each buffer is bounded by its parameter's range, but a
// patch may hold hundreds: a 60 s line at 192 kHz is 46 MB. On Linux an allocation far beyond the
// machine's memory still succeeds and the host is killed later, when the pages are touched, so a
// failed allocation cannot be relied on to refuse it. The budget is checked before allocating; a
// module whose buffer would pass it gets none, stays silent and says why.
//
// Thread contract: any thread but the audio thread (sizing happens off it). Lock-free.
class BufferMemoryBudget
{
public:
    static constexpr std::int64_t mebibyte = std::int64_t { 1 } << 20;
    static constexpr std::int64_t defaultLimitBytes = std::int64_t { 2048 } * mebibyte;

    void setLimitBytes (std::int64_t bytes) noexcept { limit.store (bytes > 0 ? bytes : 0, std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t limitBytes() const noexcept { return limit.load (std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t usedBytes() const noexcept { return used.load (std::memory_order_relaxed); }

    // Takes `bytes` from the budget unless the total would then pass the limit.
    [[nodiscard]] bool tryTake (std::int64_t bytes) noexcept
    {
        if (bytes <= 0)
            return true;

        auto current = used.load (std::memory_order_relaxed);
        do
        {
            if (bytes > limitBytes() - current)
                return false;
        }
        while (! used.compare_exchange_weak (current, current + bytes, std::memory_order_relaxed));

        return true;
    }

    void giveBack (std::int64_t bytes) noexcept
    {
        if (bytes > 0)
            used.fetch_sub (bytes, std::memory_order_relaxed);
    }

private:
    std::atomic<std::int64_t> limit { defaultLimitBytes };
    std::atomic<std::int64_t> used { 0 };
};

} // namespace Quorvane::Loomwork
