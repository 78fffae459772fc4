#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::Processors
{

// What a host automation source asks of its host parameter.
enum class HostCommandKind : std::int32_t
{
    beginGesture = 0,
    setValue = 1,
    endGesture = 2
};

struct HostCommand
{
    HostCommandKind kind = HostCommandKind::beginGesture;
    float normalisedValue = 0.0f;
    std::uint32_t epoch = 0;   // commands of an older epoch were cancelled and are skipped
};

// A fixed-capacity queue of host commands. Any thread may post (the audio thread during a block,
// the message thread for editor gestures, the compiler thread during a binding build); only the
// message thread takes. Posting and taking never lock, block or allocate: each cell carries a
// sequence number that tells a producer whether the cell is free and the consumer whether it is
// filled. A post into a full queue is refused and counted, so the caller can recover.
class HostCommandQueue
{
public:
    static constexpr std::size_t capacity = 64;   // a power of two

    HostCommandQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    HostCommandQueue (const HostCommandQueue&) = delete;
    HostCommandQueue& operator= (const HostCommandQueue&) = delete;

    // Any thread.
    bool post (HostCommand command) noexcept
    {
        auto position = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & (capacity - 1)];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = static_cast<std::intptr_t> (sequence) - static_cast<std::intptr_t> (position);

            if (difference == 0)
            {
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.command = command;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                refusedPosts.fetch_add (1, std::memory_order_relaxed);
                return false;
            }
            else
            {
                position = tail.load (std::memory_order_relaxed);
            }
        }
    }

    // Message thread only (a single consumer).
    bool take (HostCommand& command) noexcept
    {
        auto& cell = cells[head & (capacity - 1)];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);

        if (static_cast<std::intptr_t> (sequence) - static_cast<std::intptr_t> (head + 1) < 0)
            return false;

        command = cell.command;
        cell.sequence.store (head + capacity, std::memory_order_release);
        ++head;
        return true;
    }

    // How many posts were refused since the last call; resets the count. Message thread.
    std::uint32_t takeRefusedCount() noexcept { return refusedPosts.exchange (0, std::memory_order_relaxed); }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        HostCommand command;
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> tail { 0 };
    alignas (64) std::size_t head = 0;
    std::atomic<std::uint32_t> refusedPosts { 0 };
};

} // namespace Quorvane::Nimbrel::Processors
