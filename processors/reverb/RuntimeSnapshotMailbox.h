#pragma once

#include "engine/NodeProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace Quorvane::Nimbrel::Processors
{

// Hands a module's complete settings record (its runtime snapshot) from the threads that change
// its parameters to the audio thread, latest wins.
//
// A module holds at most one waiting snapshot: a newer one replaces it, so control-rate
// modulation (parameter changes on the audio thread at every control tick) can never queue more
// than one update per module, and never fills the graph's command ring that other modules need.
// The records live in a few fixed slots inside the mailbox, so posting and taking allocate
// nothing on any thread. A reset asked for by any snapshot is kept until the audio thread takes
// the newest one, so a later non-resetting update cannot swallow it.
//
// The audio thread learns of a waiting snapshot from one command on the graph's ring per
// module (`postRuntimeSnapshot`), which runs at the top of the next block; the module also looks
// at `hasPending` before each sample, which catches a snapshot whose command was refused (ring
// full) or dropped because the module was not yet in the running plan: the newest settings reach
// the module as soon as it runs.
//
// Thread contract: `publish`, `claimWake`, `releaseWake`: any thread (the message thread and the
// audio thread may publish at the same time). `take`, `hasPending`: the audio thread, or a
// thread that runs the module while the plan cannot step it (prepare).
template <typename Snapshot>
class RuntimeSnapshotMailbox
{
public:
    static_assert (std::is_trivially_copyable_v<Snapshot>, "a snapshot is a plain record");

    // Returns false only when every slot is busy, which takes more than two threads publishing
    // at once; the snapshot is then dropped (the next one carries every setting again).
    bool publish (const Snapshot& snapshot) noexcept
    {
        if (snapshot.reset)
            resetWaiting.store (true, std::memory_order_release);

        for (std::int32_t i = 0; i < slotCount; ++i)
        {
            auto expected = SlotState::free;
            if (! states[static_cast<std::size_t> (i)].compare_exchange_strong (expected, SlotState::writing, std::memory_order_acq_rel))
                continue;

            slots[static_cast<std::size_t> (i)] = snapshot;
            states[static_cast<std::size_t> (i)].store (SlotState::ready, std::memory_order_release);

            // The audio thread takes slots only through `latest`, so one replaced here was never
            // taken and is ours to free.
            const auto replaced = latest.exchange (i, std::memory_order_acq_rel);
            if (replaced >= 0)
                states[static_cast<std::size_t> (replaced)].store (SlotState::free, std::memory_order_release);
            return true;
        }

        return false;
    }

    // Copies the newest waiting snapshot into `out`, with its reset flag raised when any
    // snapshot since the last take asked for a reset. False when none waits.
    bool take (Snapshot& out) noexcept
    {
        const auto index = latest.exchange (-1, std::memory_order_acq_rel);
        if (index < 0)
            return false;

        out = slots[static_cast<std::size_t> (index)];
        states[static_cast<std::size_t> (index)].store (SlotState::free, std::memory_order_release);
        out.reset = resetWaiting.exchange (false, std::memory_order_acq_rel) || out.reset;
        return true;
    }

    [[nodiscard]] bool hasPending() const noexcept { return latest.load (std::memory_order_relaxed) >= 0; }

    // Drops a waiting snapshot: the caller applies the current settings itself.
    void discard() noexcept
    {
        Snapshot ignored {};
        (void) take (ignored);
    }

    // True for the caller that may queue the module's one command (none is queued yet).
    [[nodiscard]] bool claimWake() noexcept { return ! wakeQueued.exchange (true, std::memory_order_acq_rel); }
    void releaseWake() noexcept { wakeQueued.store (false, std::memory_order_release); }

private:
    // One latest, one being read by the audio thread, and one for each of two publishers.
    static constexpr std::int32_t slotCount = 4;

    enum class SlotState : std::uint8_t { free, writing, ready };

    std::array<Snapshot, slotCount> slots {};
    std::array<std::atomic<SlotState>, slotCount> states {};
    std::atomic<std::int32_t> latest { -1 };
    std::atomic<bool> resetWaiting { false };
    std::atomic<bool> wakeQueued { false };
};

// Publishes `snapshot` for `module` and, unless one is already queued, queues the command that
// makes the audio thread call `module.adoptPendingSnapshot()` at the top of its next block. The
// command captures nothing, so queuing it allocates nothing, on the audio thread included.
// Nothing is published while the module belongs to no graph: it applies its current settings
// when it is prepared.
template <typename Module, typename Snapshot>
void postRuntimeSnapshot (Module& module, RuntimeSnapshotMailbox<Snapshot>& mailbox, const Snapshot& snapshot)
{
    if (module.ownerGraph == nullptr)
        return;

    (void) mailbox.publish (snapshot);

    if (! mailbox.claimWake())
        return;

    const auto queued = module.submitAudioThreadCommandForThis ([] (Loomwork::NodeProcessor& node)
    {
        // The node may have been replaced under the same identity by one of another class.
        if (auto* target = dynamic_cast<Module*> (&node))
            target->adoptPendingSnapshot();
    });

    if (! queued)
        mailbox.releaseWake();
}

} // namespace Quorvane::Nimbrel::Processors
