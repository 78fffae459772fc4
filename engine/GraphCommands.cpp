/*
 * Queues callables that act on a node for the audio thread through two rings: one filled by
 * ordinary threads under `ringMutex`, one filled by the realtime thread without a lock. A
 * submission climbs to the parent graph first, then splits by calling thread, and uses the local
 * ring only when no forwarder is set. Finished slots are emptied here, so destroying a callable
 * stays off the consumer.
 */
#include "engine/Graph.h"

#include "engine/RealtimeThread.h"

namespace Quorvane::Loomwork
{

bool Graph::submitAudioThreadCommand (Uuid nodeId, std::function<void (NodeProcessor&)> apply)
{
    // An empty callable counts as accepted and takes no slot; calling one later would throw.
    if (! apply)
        return true;

    if (auto* parent = commandParent.load (std::memory_order_acquire))
        return parent->submitAudioThreadCommand (nodeId, std::move (apply));

    // Tested before any mutex is touched, because waiting for a lock could stall the realtime
    // thread.
    if (isRealtimeThread())
        return submitFromAudioThread (nodeId, apply);

    // Copied under the lock but called outside it, so a forwarder may replace itself without
    // deadlock.
    CommandForwarder forwarder;
    {
        const std::scoped_lock lock (forwarderMutex);
        forwarder = commandForwarder;
    }

    if (forwarder)
        return forwarder (nodeId, std::move (apply));

    const std::scoped_lock lock (ringMutex);

    // Slots the consumer has finished with are freed here, on the producer's side.
    releaseSpentCommandsLocked();

    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto next = (write + 1) & ringMask;

    // One slot stays unused so that equal indices mean empty. With a mask of 7, write 7 gives next
    // 0, refused while read is 0.
    if (readIndex.load (std::memory_order_acquire) == next)
        return false;

    commands[write] = AudioThreadCommand { nodeId, std::move (apply) };
    writeIndex.store (next, std::memory_order_release);
    return true;
}

bool Graph::submitFromAudioThread (Uuid nodeId, std::function<void (NodeProcessor&)>& apply) noexcept
{
    // A forwarder function is copied under a lock: out of reach here.
    if (hasCommandForwarder.load (std::memory_order_acquire))
        return false;

    // Only slots the message thread has released are written, and they hold empty callables:
    // moving the command in frees nothing.
    const auto write = realtimeWriteIndex.load (std::memory_order_relaxed);

    // Measured against the spent index, not the read index: a slot already read still holds its
    // callable until released.
    if (write - realtimeSpentIndex.load (std::memory_order_acquire) >= realtimeCommandRingSize)
        return false;

    auto& slot = realtimeCommands[write % realtimeCommandRingSize];
    slot.nodeId = nodeId;
    slot.apply.swap (apply);
    realtimeWriteIndex.store (write + 1, std::memory_order_release);
    return true;
}

void Graph::setAudioThreadCommandForwarder (CommandForwarder forwarder)
{
    const std::scoped_lock lock (forwarderMutex);
    // Must precede the move, which leaves `forwarder` unspecified.
    hasCommandForwarder = static_cast<bool> (forwarder);
    commandForwarder = std::move (forwarder);
}

void Graph::setAudioThreadCommandParent (Graph* parent) noexcept
{
    commandParent.store (parent, std::memory_order_release);
}

void Graph::clearAudioThreadCommands()
{
    const std::scoped_lock lock (ringMutex);

    auto read = readIndex.load (std::memory_order_relaxed);
    const auto write = writeIndex.load (std::memory_order_acquire);

    while (read != write)
    {
        commands[read] = AudioThreadCommand {};
        read = (read + 1) & ringMask;
    }

    readIndex.store (read, std::memory_order_release);
    realtimeReadIndex.store (realtimeWriteIndex.load (std::memory_order_acquire), std::memory_order_release);
    // Runs last because it frees only up to the read indices stored just above.
    releaseSpentCommandsLocked();
}

void Graph::releaseSpentAudioThreadCommands()
{
    const std::scoped_lock lock (ringMutex);
    releaseSpentCommandsLocked();
}

void Graph::releaseSpentCommandsLocked()
{
    const auto read = readIndex.load (std::memory_order_acquire);

    while (spentIndex != read)
    {
        commands[spentIndex] = AudioThreadCommand {};
        spentIndex = (spentIndex + 1) & ringMask;
    }

    const auto realtimeRead = realtimeReadIndex.load (std::memory_order_acquire);

    for (auto spent = realtimeSpentIndex.load (std::memory_order_relaxed); spent != realtimeRead; ++spent)
    {
        realtimeCommands[spent % realtimeCommandRingSize] = AudioThreadCommand {};
        // Published after the slot is emptied, so the realtime writer never swaps out an old
        // callable.
        realtimeSpentIndex.store (spent + 1, std::memory_order_release);
    }
}

std::size_t Graph::queuedAudioThreadCommandCount() const noexcept
{
    const auto read = readIndex.load (std::memory_order_acquire);
    const auto write = writeIndex.load (std::memory_order_acquire);
    const auto realtimeQueued = realtimeWriteIndex.load (std::memory_order_acquire) - realtimeReadIndex.load (std::memory_order_acquire);
    // The mask undoes the wrap: write 1 and read 6 with mask 7 give 3.
    return static_cast<std::size_t> ((write - read) & ringMask) + static_cast<std::size_t> (realtimeQueued);
}

} // namespace Quorvane::Loomwork
