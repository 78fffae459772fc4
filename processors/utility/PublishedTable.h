#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// A table that one thread rebuilds while the audio thread reads it.
//
// The builder makes each new table aside and publishes it whole with one atomic exchange, so a
// reader sees either the old table or the new one, never one half-built. The replaced table is
// not freed at once, since a reader may still be walking it: it is retired, and retired tables
// are freed by a later `publish` that finds no reader inside, or by the destructor. The audio
// thread therefore never allocates or frees a table; it only loads the pointer and counts
// itself in and out.
//
// Thread contract:
// - `publish`, `retiredCount` and the destructor: one builder thread at a time (the message
//   thread, or the compiler thread during a plan build while no plan step runs).
// - `read`: any thread, the audio thread included; lock-free, no allocation. Records are handed
//   out mutable so that a reader may update fields that are themselves atomic.
template <typename Record>
class PublishedTable
{
public:
    using Records = std::vector<Record>;

    // Holds the table that was current when it was made; it stays alive until the reader goes.
    class Reader
    {
    public:
        explicit Reader (const PublishedTable& tableOwner) noexcept : owner (tableOwner)
        {
            // Counting in before loading the pointer is what lets `publish` tell, from a count
            // of zero, that no reader can still hold a table it replaced.
            owner.readersInside.fetch_add (1, std::memory_order_seq_cst);
            table = owner.current.load (std::memory_order_seq_cst);
        }

        ~Reader() { owner.readersInside.fetch_sub (1, std::memory_order_release); }

        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;

        [[nodiscard]] std::span<Record> records() const noexcept
        {
            return table != nullptr ? std::span<Record> (*table) : std::span<Record>();
        }

    private:
        const PublishedTable& owner;
        Records* table = nullptr;
    };

    PublishedTable() = default;
    ~PublishedTable() { delete current.load(); }

    PublishedTable (const PublishedTable&) = delete;
    PublishedTable& operator= (const PublishedTable&) = delete;

    [[nodiscard]] Reader read() const noexcept { return Reader (*this); }

    // Builder thread: makes `table` the current one and retires the one it replaces.
    void publish (std::unique_ptr<Records> table)
    {
        if (auto* replaced = current.exchange (table.release(), std::memory_order_seq_cst))
            retired.emplace_back (replaced);

        // Any reader that counts itself in after this load also loads the new pointer, so with
        // nobody inside now no reader can hold a retired table.
        if (readersInside.load (std::memory_order_seq_cst) == 0)
            retired.clear();
    }

    // Builder thread: the number of replaced tables still waiting to be freed.
    [[nodiscard]] std::size_t retiredCount() const noexcept { return retired.size(); }

private:
    std::atomic<Records*> current { nullptr };
    mutable std::atomic<int> readersInside { 0 };
    std::vector<std::unique_ptr<Records>> retired;
};

} // namespace Quorvane::Nimbrel::Processors
