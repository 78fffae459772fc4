#include "engine/Graph.h"

namespace Quorvane::Loomwork
{

bool Graph::submitAudioThreadCommand (Uuid nodeId, std::function<void (NodeProcessor&)> apply)
{
    if (! apply)
        return true;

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

    if (readIndex.load (std::memory_order_acquire) == next)
        return false;

    commands[write] = AudioThreadCommand { nodeId, std::move (apply) };
    writeIndex.store (next, std::memory_order_release);
    return true;
}

void Graph::setAudioThreadCommandForwarder (CommandForwarder forwarder)
{
    const std::scoped_lock lock (forwarderMutex);
    commandForwarder = std::move (forwarder);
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
}

std::size_t Graph::queuedAudioThreadCommandCount() const noexcept
{
    const auto read = readIndex.load (std::memory_order_acquire);
    const auto write = writeIndex.load (std::memory_order_acquire);
    return static_cast<std::size_t> ((write - read) & ringMask);
}

} // namespace Quorvane::Loomwork
