#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quorvane::Nimbrel::Processors
{

// Holds one binding record that the compiler thread rewrites while the audio or message thread
// reads it. Readers never lock: they retry while a write is in progress (a handful of stores),
// so they never see half of one record and half of another. Writers take a small mutex among
// themselves; only non-audio threads write.
template <typename Record>
class ControlBindingCell
{
public:
    ControlBindingCell() { write (Record {}); }

    ControlBindingCell (const ControlBindingCell&) = delete;
    ControlBindingCell& operator= (const ControlBindingCell&) = delete;

    [[nodiscard]] Record read() const noexcept
    {
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);

            if ((before & 1u) == 0)
            {
                Record copy = Record::load (fields);
                std::atomic_thread_fence (std::memory_order_acquire);

                if (sequence.load (std::memory_order_relaxed) == before)
                    return copy;
            }
        }
    }

    void write (const Record& record)
    {
        const std::lock_guard lock (writerMutex);
        store (record);
    }

    // Replaces the record only while it still points at `context`; returns whether it did.
    bool replaceIfBoundTo (const void* context, const Record& record)
    {
        const std::lock_guard lock (writerMutex);

        if (Record::load (fields).context != context)
            return false;

        store (record);
        return true;
    }

private:
    void store (const Record& record) noexcept
    {
        const auto current = sequence.load (std::memory_order_relaxed);
        sequence.store (current + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        Record::store (fields, record);
        sequence.store (current + 2, std::memory_order_release);
    }

    typename Record::AtomicFields fields;
    std::atomic<std::uint32_t> sequence { 0 };
    std::mutex writerMutex;
};

} // namespace Quorvane::Nimbrel::Processors
