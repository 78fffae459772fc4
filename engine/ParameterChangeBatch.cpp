/*
 * Gathers parameter changes posted inside nested scopes and applies them when the outermost scope
 * ends. A flush works in passes: repeated posts to one parameter are merged, the values go through
 * the Parameter setters, and then each node with changed values gets a single call listing them.
 * Posts made during those calls wait for the next pass. The free functions reach the batch through
 * threadParameterChangeBatch, which prefers one lent to the thread over its own, and own batches
 * go back to a shared pool once idle.
 */
#include "engine/ParameterChangeBatch.h"

#include <boost/container/pmr/memory_resource.hpp>
#include <boost/container/pmr/polymorphic_allocator.hpp>
#include <boost/container/pmr/string.hpp>
#include <boost/container/pmr/vector.hpp>

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace Quorvane::Loomwork
{

namespace pmr = boost::container::pmr;

namespace
{
    constexpr std::size_t arenaBytes = 131072;

    // Hands out memory from a fixed buffer front to back and ignores deallocation (a growing
    // sequence leaves its old block behind). Once the buffer is used up it falls back to the
    // heap; those blocks are freed with the resource.
    class BatchArena final : public pmr::memory_resource
    {
    public:
        BatchArena() = default;
        BatchArena (const BatchArena&) = delete;
        BatchArena& operator= (const BatchArena&) = delete;

        ~BatchArena() override
        {
            while (heapBlocks != nullptr)
            {
                // The link lies inside the block itself, so it is read before the block is freed.
                auto* next = heapBlocks->next;
                ::operator delete (heapBlocks, std::align_val_t { alignof (std::max_align_t) });
                heapBlocks = next;
            }
        }

        [[nodiscard]] std::size_t usedBytes() const noexcept { return used; }
        [[nodiscard]] std::size_t heapBlockCount() const noexcept { return heapCount; }

    private:
        struct HeapBlock
        {
            HeapBlock* next = nullptr;
        };

        // Rounds the next free address up to the alignment, a power of two: 1001 with alignment 8
        // becomes 1008. A request that does not fit leaves used alone, so a smaller one may still
        // fit later.
        void* do_allocate (std::size_t bytes, std::size_t alignment) override
        {
            const auto base = reinterpret_cast<std::uintptr_t> (buffer);
            const auto start = (base + used + alignment - 1) & ~(std::uintptr_t { alignment } - 1);

            if (start + bytes <= base + arenaBytes)
            {
                used = start + bytes - base;
                return reinterpret_cast<void*> (start);
            }

            // The header is at least as wide as the strictest standard alignment, so that the
            // bytes after it keep that alignment; with an 8-byte pointer and an alignment of 16 it
            // takes 16 bytes.
            constexpr auto header = alignof (std::max_align_t) > sizeof (HeapBlock) ? alignof (std::max_align_t)
                                                                                    : sizeof (HeapBlock);
            auto* raw = static_cast<unsigned char*> (::operator new (header + bytes, std::align_val_t { alignof (std::max_align_t) }));
            auto* block = new (raw) HeapBlock { heapBlocks };
            heapBlocks = block;
            ++heapCount;
            return raw + header;
        }

        void do_deallocate (void*, std::size_t, std::size_t) override {}

        bool do_is_equal (const pmr::memory_resource& other) const noexcept override { return this == &other; }

        alignas (std::max_align_t) unsigned char buffer[arenaBytes] {};
        std::size_t used = 0;
        HeapBlock* heapBlocks = nullptr;
        std::size_t heapCount = 0;
    };

    // One change that altered a value. next is the index in applied of the next change for the
    // same node, or -1 at the end; an index stays valid when the vector grows.
    struct AppliedChange
    {
        Parameter* parameter = nullptr;
        std::int32_t origin = 0;
        std::int32_t next = -1;
    };

    // The chain of changes for one node, running through applied from first to last. In both, -1
    // means the chain is still empty.
    struct NodeRun
    {
        NodeProcessor* node = nullptr;
        std::int32_t first = -1;
        std::int32_t last = -1;
        std::uint32_t count = 0;
    };

    // Maps a node and parameter pair to its entry in working, so that a repeated post finds the
    // earlier one without a scan.
    struct CoalesceSlot
    {
        NodeProcessor* node = nullptr;
        Parameter* parameter = nullptr;
        std::uint32_t workingIndex = 0;
        std::uint32_t stamp = 0;
    };

    struct NodeSlot
    {
        NodeProcessor* node = nullptr;
        std::uint32_t runIndex = 0;
        std::uint32_t stamp = 0;
    };

    // Open-addressing table whose slots are occupied when their stamp equals the generation,
    // so that bumping the generation empties it at once.
    template <typename Slot>
    struct StampedTable
    {
        explicit StampedTable (pmr::memory_resource* resource) : slots (pmr::polymorphic_allocator<Slot> (resource)) {}

        // Makes room for `entries` keys at no more than half load, or empties the table.
        void prepare (std::size_t entries)
        {
            // A power of two lets mask() replace a division, and half load guarantees a free slot
            // on which probing stops. 100 entries ask for 200 and get 256 slots; 3 entries get the
            // minimum of 8.
            const auto wanted = std::bit_ceil (std::max<std::size_t> (8, entries * 2));

            if (slots.size() < wanted)
            {
                slots.assign (wanted, Slot {});
                generation = 1;
                return;
            }

            if (++generation == 0)
            {
                // After the counter wraps to 0, old stamps could match a later generation, so they
                // are wiped and 0 stays reserved for empty slots.
                for (auto& slot : slots)
                    slot.stamp = 0;
                generation = 1;
            }
        }

        [[nodiscard]] std::size_t mask() const noexcept { return slots.size() - 1; }

        pmr::vector<Slot> slots;
        std::uint32_t generation = 1;
    };
} // namespace

//==============================================================================
class ParameterChangeBatch
{
public:
    ParameterChangeBatch()
        : pending (allocator<PostedChange>()),
          working (allocator<PostedChange>()),
          textPool (allocator<pmr::string>()),
          applied (allocator<AppliedChange>()),
          nodeRuns (allocator<NodeRun>()),
          callArray (allocator<NodeProcessor::ParameterChange>()),
          coalesceTable (&arena),
          nodeTable (&arena)
    {
        pending.reserve (128);
        working.reserve (128);
        textPool.reserve (4);
        applied.reserve (128);
        nodeRuns.reserve (32);
        callArray.reserve (128);
        // 256 slots hold 128 merged changes at half load, matching the reserve of working.
        coalesceTable.slots.assign (256, CoalesceSlot {});
        nodeTable.slots.assign (64, NodeSlot {});
    }

    void begin() noexcept { ++depth; }

    // Closes one scope; an end without a begin is ignored. While a flush is running, closing a
    // scope starts no second one, as the running flush picks up what was posted.
    void end()
    {
        if (depth <= 0)
            return;

        --depth;

        if (depth == 0 && ! flushing && ! pending.empty())
            flush();
    }

    void post (const PostedChange& change)
    {
        if (depth > 0 || flushing)
        {
            pending.push_back (change);
            return;
        }

        // A post outside any scope gets one of its own, so the value is applied and the node
        // called before post returns.
        begin();
        pending.push_back (change);
        end();
    }

    // Copies the text into the pool, because the view may end before the flush, and posts its
    // index as the payload. Strings from earlier flushes are reused with their storage.
    void postText (NodeProcessor* node, Parameter* parameter, std::string_view text, std::int32_t origin)
    {
        if (textPoolUsed < textPool.size())
            textPool[textPoolUsed].assign (text.data(), text.size());
        else
            textPool.emplace_back (text.data(), text.size());

        const auto position = static_cast<std::uint32_t> (textPoolUsed++);
        post ({ node, parameter, static_cast<std::uint8_t> (ParameterChangeKind::textValue), position, origin });
    }

    [[nodiscard]] ParameterChangeBatchUsage usage() const noexcept
    {
        return { arena.usedBytes(), arena.heapBlockCount(), depth };
    }

    // Outside every scope, with nothing left to apply.
    [[nodiscard]] bool isIdle() const noexcept { return depth == 0 && ! flushing && pending.empty(); }

private:
    template <typename T>
    pmr::polymorphic_allocator<T> allocator() noexcept { return pmr::polymorphic_allocator<T> (&arena); }

    void flush()
    {
        flushing = true;

        // A pass in which no value changes makes no calls and so adds no posts, which ends the
        // loop. Nodes must therefore stop posting different values at some point.
        while (! pending.empty())
            runPass();

        pending.clear();
        working.clear();
        applied.clear();
        nodeRuns.clear();
        callArray.clear();
        // Reset only after the last pass, since text posts waiting for a later pass still refer to
        // the pool by index.
        textPoolUsed = 0;
        flushing = false;
    }

    static std::uint64_t hashPair (const NodeProcessor* node, const Parameter* parameter) noexcept
    {
        const auto n = reinterpret_cast<std::uint64_t> (node);
        const auto p = reinterpret_cast<std::uint64_t> (parameter);
        return n ^ (p + 0x9e3779b9u + (n << 6) + (n >> 2));
    }

    void runPass()
    {
        coalesce();
        prepareApply();

        // All values are set before the first node is called, so a call already sees the other
        // changes of this pass.
        for (const auto& change : working)
            apply (change);

        working.clear();
        notifyNodes();
    }

    // The last post to a parameter wins and keeps the first post's position.
    void coalesce()
    {
        working.clear();
        coalesceTable.prepare (pending.size());
        const auto mask = coalesceTable.mask();

        for (const auto& change : pending)
        {
            if (change.node == nullptr || change.parameter == nullptr)
                continue;

            for (auto index = hashPair (change.node, change.parameter) & mask;; index = (index + 1) & mask)
            {
                auto& slot = coalesceTable.slots[index];

                if (slot.stamp != coalesceTable.generation)
                {
                    slot = { change.node, change.parameter, static_cast<std::uint32_t> (working.size()), coalesceTable.generation };
                    working.push_back (change);
                    break;
                }

                if (slot.node == change.node && slot.parameter == change.parameter)
                {
                    // Posts A=1, B=2, A=3 leave A=3, B=2, as the entry is overwritten in place.
                    // The node is part of the key, so one parameter posted for two nodes stays two
                    // changes.
                    auto& existing = working[slot.workingIndex];
                    existing.kind = change.kind;
                    existing.payload = change.payload;
                    existing.origin = change.origin;
                    break;
                }
            }
        }

        // Emptied before any node is called, so what pending holds after the pass is new.
        pending.clear();
    }

    void prepareApply()
    {
        // One change makes at most one applied entry and one run, so neither sequence grows while
        // the pass applies.
        if (applied.capacity() < working.size())
            applied.reserve (working.size());
        if (nodeRuns.capacity() < working.size())
            nodeRuns.reserve (working.size());

        applied.clear();
        nodeRuns.clear();
        nodeTable.prepare (working.size());
    }

    [[nodiscard]] bool setValue (const PostedChange& change)
    {
        auto& parameter = *change.parameter;

        switch (static_cast<ParameterChangeKind> (change.kind))
        {
            case ParameterChangeKind::floatValue:   return parameter.setFloatValue (std::bit_cast<float> (change.payload));
            case ParameterChangeKind::integerValue: return parameter.setIntValue (static_cast<std::int32_t> (change.payload));
            // Only the low byte counts: a payload of 256 reads as false.
            case ParameterChangeKind::boolValue:    return parameter.setBoolValue ((change.payload & 0xFFu) != 0);
            case ParameterChangeKind::textValue:
            {
                if (change.payload >= textPool.size())
                    return false;

                const auto& text = textPool[change.payload];

                if (parameter.textValue.size() == text.size()
                    && std::memcmp (parameter.textValue.data(), text.data(), text.size()) == 0)
                    return false;

                parameter.textValue.assign (text.data(), text.size());
                return true;
            }
        }

        return false;
    }

    // Records a change only if the setter reported one, so nodes hear nothing about values that
    // stayed the same. Each record is hung on the end of its node's chain: changes for X, Y, X
    // take indices 0, 1, 2, and X's chain runs 0, 2.
    void apply (const PostedChange& change)
    {
        if (change.node == nullptr || change.parameter == nullptr || ! setValue (change))
            return;

        const auto appliedIndex = static_cast<std::int32_t> (applied.size());
        applied.push_back ({ change.parameter, change.origin, -1 });

        auto& run = nodeRuns[findOrAddRun (change.node)];

        if (run.last >= 0)
            applied[static_cast<std::size_t> (run.last)].next = appliedIndex;
        else
            run.first = appliedIndex;

        run.last = appliedIndex;
        ++run.count;
    }

    std::size_t findOrAddRun (NodeProcessor* node)
    {
        const auto mask = nodeTable.mask();

        for (auto index = reinterpret_cast<std::uint64_t> (node) & mask;; index = (index + 1) & mask)
        {
            auto& slot = nodeTable.slots[index];

            if (slot.stamp != nodeTable.generation)
            {
                slot = { node, static_cast<std::uint32_t> (nodeRuns.size()), nodeTable.generation };
                nodeRuns.push_back ({ node, -1, -1, 0 });
                return slot.runIndex;
            }

            if (slot.node == node)
                return slot.runIndex;
        }
    }

    // Calls may post again; those posts land in `pending` and make another pass.
    void notifyNodes()
    {
        for (std::size_t r = 0; r < nodeRuns.size(); ++r)
        {
            const auto run = nodeRuns[r];

            if (run.node == nullptr || run.count == 0)
                continue;

            // The array is refilled for the next node, so a node must not keep the pointer after
            // its call.
            callArray.clear();

            for (auto index = run.first; index >= 0 && callArray.size() < run.count;
                 index = applied[static_cast<std::size_t> (index)].next)
            {
                const auto& entry = applied[static_cast<std::size_t> (index)];
                callArray.push_back ({ entry.parameter, entry.origin });
            }

            run.node->onParametersChanged (callArray.data(), callArray.size());
        }
    }

    // Declared first, it is also destroyed last, after the sequences that use its memory.
    BatchArena arena;   // first member: every sequence below allocates from it

    std::int32_t depth = 0;
    bool flushing = false;
    pmr::vector<PostedChange> pending;
    pmr::vector<PostedChange> working;
    pmr::vector<pmr::string> textPool;
    std::size_t textPoolUsed = 0;
    pmr::vector<AppliedChange> applied;
    pmr::vector<NodeRun> nodeRuns;
    pmr::vector<NodeProcessor::ParameterChange> callArray;
    StampedTable<CoalesceSlot> coalesceTable;
    StampedTable<NodeSlot> nodeTable;
};

//==============================================================================
namespace
{
    // Plain pointers: a thread-local object with a destructor would register a handler for the
    // thread's exit, and the C library keeps a library that did so loaded until that thread ends
    // (a host's message thread never does), so a host could never unload the plug-in.
    thread_local ParameterChangeBatch* lentBatch = nullptr;
    // The batch this thread took for its outermost scope; given back when that scope ends.
    thread_local ParameterChangeBatch* ownBatch = nullptr;

    // Batches no thread uses now, kept for the next scope on any thread, so that a thread's
    // scopes reuse one batch without the thread owning it. Plain atomics, without a destructor:
    // threads that still run while the process's static objects are destroyed may take and give.
    class IdleBatches
    {
    public:
        // The exchange empties the slot in the same step, so two threads cannot receive one batch.
        [[nodiscard]] ParameterChangeBatch* take() noexcept
        {
            for (auto& slot : slots)
                if (auto* batch = slot.exchange (nullptr, std::memory_order_acq_rel))
                    return batch;
            return nullptr;
        }

        // Puts the batch into the first empty slot, or deletes it when all eight are taken. The
        // release here pairs with the acquire in take, so the next thread sees the batch as it was
        // left.
        void give (ParameterChangeBatch* batch) noexcept
        {
            for (auto& slot : slots)
                if (ParameterChangeBatch* empty = nullptr; slot.compare_exchange_strong (empty, batch, std::memory_order_acq_rel))
                    return;
            delete batch;
        }

        void freeAll() noexcept
        {
            for (auto& slot : slots)
                delete slot.exchange (nullptr, std::memory_order_acq_rel);
        }

    private:
        std::array<std::atomic<ParameterChangeBatch*>, 8> slots {};
    };

    constinit IdleBatches idleBatches;

    // Frees the idle batches when the library is unloaded (or the process ends); batches a thread
    // is using then are not among them.
    struct IdleBatchesRelease
    {
        ~IdleBatchesRelease() { idleBatches.freeAll(); }
    } idleBatchesRelease;

    // Returns only the thread's own batch, never a lent one, and only when idle. A post from
    // within a node's call finds the batch flushing and leaves it in place.
    void giveBackIdleOwnBatch() noexcept
    {
        if (ownBatch != nullptr && ownBatch->isIdle())
            idleBatches.give (std::exchange (ownBatch, nullptr));
    }
} // namespace

ParameterChangeBatch& threadParameterChangeBatch()
{
    if (lentBatch != nullptr)
        return *lentBatch;

    if (ownBatch == nullptr)
    {
        ownBatch = idleBatches.take();
        if (ownBatch == nullptr)
            ownBatch = std::make_unique<ParameterChangeBatch>().release();
    }

    return *ownBatch;
}

// Allocates the batch ahead of time, so that lending it later needs no allocation for the batch
// itself.
PreparedParameterChangeBatch::PreparedParameterChangeBatch() : batch (std::make_unique<ParameterChangeBatch>()) {}
PreparedParameterChangeBatch::~PreparedParameterChangeBatch() = default;

// Lends the prepared batch to the current thread and remembers the one lent before, so that loans
// can nest. It holds a plain pointer: the prepared batch must outlive this object, which must be
// destroyed on the same thread and in reverse order.
ScopedThreadParameterChangeBatch::ScopedThreadParameterChangeBatch (PreparedParameterChangeBatch& prepared) noexcept
    : previous (lentBatch)
{
    lentBatch = prepared.batch.get();
}

ScopedThreadParameterChangeBatch::~ScopedThreadParameterChangeBatch()
{
    lentBatch = previous;
}

void beginParameterChangeBatch() { threadParameterChangeBatch().begin(); }
// An end must reach the batch that its begin counted in, so a loan begun inside a scope must also
// finish inside it, and the other way round.
void endParameterChangeBatch()
{
    threadParameterChangeBatch().end();
    giveBackIdleOwnBatch();
}

// The posts of numbers and flags meet here. Without an open scope the node is called before this
// returns, and the thread's own batch goes straight back to the pool.
void postParameterChange (NodeProcessor* node, Parameter* parameter, ParameterChangeKind kind,
                          std::uint32_t payload, std::int32_t origin)
{
    threadParameterChangeBatch().post ({ node, parameter, static_cast<std::uint8_t> (kind), payload, origin });
    giveBackIdleOwnBatch();
}

void postFloatParameterChange (NodeProcessor* node, Parameter* parameter, float value, std::int32_t origin)
{
    // The bits travel unchanged in the payload and setValue casts them back: 1.0f travels as
    // 0x3F800000.
    postParameterChange (node, parameter, ParameterChangeKind::floatValue, std::bit_cast<std::uint32_t> (value), origin);
}

void postIntParameterChange (NodeProcessor* node, Parameter* parameter, std::int32_t value, std::int32_t origin)
{
    // -1 travels as 0xFFFFFFFF and comes back as -1.
    postParameterChange (node, parameter, ParameterChangeKind::integerValue, static_cast<std::uint32_t> (value), origin);
}

void postBoolParameterChange (NodeProcessor* node, Parameter* parameter, bool value, std::int32_t origin)
{
    postParameterChange (node, parameter, ParameterChangeKind::boolValue, value ? 1u : 0u, origin);
}

void postStringParameterChange (NodeProcessor* node, Parameter* parameter, std::string_view text, std::int32_t origin)
{
    threadParameterChangeBatch().postText (node, parameter, text, origin);
    giveBackIdleOwnBatch();
}

ParameterChangeBatchUsage threadParameterChangeBatchUsage()
{
    // Copied before the batch is given back, as it may then be deleted or taken by another thread.
    const auto usage = threadParameterChangeBatch().usage();
    giveBackIdleOwnBatch();
    return usage;
}

} // namespace Quorvane::Loomwork
