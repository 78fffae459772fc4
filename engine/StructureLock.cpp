#include "engine/StructureLock.h"

#include <algorithm>
#include <utility>

namespace Quorvane::Loomwork
{

StructureLock::StructureLock (std::recursive_mutex& mutexToHold) : held (mutexToHold)
{
    ++heldCount();
}

StructureLock::~StructureLock()
{
    unlock();
}

StructureLock::StructureLock (StructureLock&& other) noexcept : held (std::move (other.held)) {}

StructureLock& StructureLock::operator= (StructureLock&& other) noexcept
{
    if (this != &other)
    {
        unlock();
        held = std::move (other.held);
    }
    return *this;
}

void StructureLock::unlock()
{
    if (! held.owns_lock())
        return;

    held.unlock();

    if (--heldCount() == 0)
        runQueuedCalls();
}

bool StructureLock::isHeldByThisThread() noexcept
{
    return heldCount() > 0;
}

void StructureLock::callWhenReleased (std::function<void()> call, const void* owner)
{
    if (call == nullptr)
        return;

    if (! isHeldByThisThread())
    {
        call();
        return;
    }

    auto*& queue = queuedCalls();
    if (queue == nullptr)
        queue = new std::vector<QueuedCall>();
    queue->push_back ({ owner, std::move (call) });
}

void StructureLock::dropCallsFor (const void* owner) noexcept
{
    if (owner == nullptr)
        return;

    auto* queue = queuedCalls();
    if (queue == nullptr)
        return;

    queue->erase (std::remove_if (queue->begin(), queue->end(), [owner] (const QueuedCall& queued) { return queued.owner == owner; }),
                  queue->end());
    freeQueueIfEmpty();
}

// A call may take a structure lock again and queue more; its release runs them there. Each call
// leaves the queue before it runs, so a destructor it triggers (`dropCallsFor`) only ever removes
// calls that have not run.
void StructureLock::runQueuedCalls()
{
    // The queue is looked up again after every call: one that released a structure lock of its
    // own ran the rest and may have freed it.
    while (queuedCalls() != nullptr && ! queuedCalls()->empty() && ! isHeldByThisThread())
    {
        auto& queue = *queuedCalls();
        auto next = std::move (queue.front().call);
        queue.erase (queue.begin());
        next();
    }

    freeQueueIfEmpty();
}

std::vector<StructureLock::QueuedCall>*& StructureLock::queuedCalls() noexcept
{
    thread_local std::vector<QueuedCall>* queue = nullptr;
    return queue;
}

void StructureLock::freeQueueIfEmpty() noexcept
{
    auto*& queue = queuedCalls();
    if (queue != nullptr && queue->empty())
    {
        delete queue;
        queue = nullptr;
    }
}

int& StructureLock::heldCount() noexcept
{
    thread_local int count = 0;
    return count;
}

} // namespace Quorvane::Loomwork
