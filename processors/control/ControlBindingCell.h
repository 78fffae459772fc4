#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quorvane::Nimbrel::Processors
{

// Holds one binding record that the compiler thread rewrites while the audio or message thread
// reads it. Writers take a small mutex among themselves (only non-audio threads write) and write
// into the copy that is not published, then publish it; readers never lock and never see half of
// one record and half of another.
//
// A read takes the published copy. Only when the writer has since started on that very copy (two
// writes in quick succession) does it take the other one, which then holds the binding from
// before the write in progress; a reader therefore never waits for a writer. Should the writer
// keep rewriting both copies under it, the read gives up after a few attempts with the empty
// record (that delivery is dropped) rather than spin.
template <typename Record>
class ControlBindingCell
{
public:
    static constexpr int maximumReadAttempts = 4;

    ControlBindingCell() { write (Record {}); }

    ControlBindingCell (const ControlBindingCell&) = delete;
    ControlBindingCell& operator= (const ControlBindingCell&) = delete;

    [[nodiscard]] Record read() const noexcept
    {
        Record record {};

        for (int attempt = 0; attempt < maximumReadAttempts; ++attempt)
        {
            const auto index = published.load (std::memory_order_acquire);

            if (copies[index].tryLoad (record) || copies[1 - index].tryLoad (record))
                return record;
        }

        return Record {};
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

        if (Record::load (copies[published.load (std::memory_order_relaxed)].fields).context != context)
            return false;

        store (record);
        return true;
    }

private:
    struct Copy
    {
        typename Record::AtomicFields fields;
        std::atomic<std::uint32_t> sequence { 0 };   // odd while a write is in progress

        bool tryLoad (Record& out) const noexcept
        {
            const auto before = sequence.load (std::memory_order_acquire);

            if ((before & 1u) != 0)
                return false;

            const auto copy = Record::load (fields);
            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) != before)
                return false;

            out = copy;
            return true;
        }

        void store (const Record& record) noexcept
        {
            const auto current = sequence.load (std::memory_order_relaxed);
            sequence.store (current + 1, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_release);
            Record::store (fields, record);
            sequence.store (current + 2, std::memory_order_release);
        }
    };

    // Writer mutex held.
    void store (const Record& record) noexcept
    {
        const auto next = 1u - published.load (std::memory_order_relaxed);
        copies[next].store (record);
        published.store (next, std::memory_order_release);
    }

    std::array<Copy, 2> copies;
    std::atomic<std::uint32_t> published { 0 };
    std::mutex writerMutex;
};

} // namespace Quorvane::Nimbrel::Processors
