#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace Quorvane::Loomwork
{

// A held structure lock (see `Graph::lockStructure`), which also counts the structure locks the
// calling thread holds, of any graph. Listeners and view callbacks take locks that come before
// the structure lock (a view's model lock, the canvas's interface lock, the processor's state
// mutex): a thread that holds a structure lock must not call them, so it queues them with
// `callWhenReleased`, and the last structure lock the thread lets go runs them, in the order they
// were queued, after its mutex is released. Message and compiler threads only; never the audio
// thread, which takes no structure lock.
class StructureLock
{
public:
    StructureLock() = default;   // holds nothing (a module in no graph)
    explicit StructureLock (std::recursive_mutex& mutexToHold);
    ~StructureLock();

    StructureLock (StructureLock&& other) noexcept;
    StructureLock& operator= (StructureLock&& other) noexcept;
    StructureLock (const StructureLock&) = delete;
    StructureLock& operator= (const StructureLock&) = delete;

    // Lets go early; the queued calls run if this was the thread's last structure lock.
    void unlock();
    [[nodiscard]] bool owns_lock() const noexcept { return held.owns_lock(); }
    [[nodiscard]] std::recursive_mutex* mutex() const noexcept { return held.mutex(); }

    // Whether the calling thread holds any graph's structure lock.
    [[nodiscard]] static bool isHeldByThisThread() noexcept;

    // Runs `call` now on a thread that holds no structure lock; otherwise queues it until the
    // thread's last structure lock is released. `owner` names what the call reaches, so that
    // `dropCallsFor` can take it out of the queue when that goes first; null for a call that
    // keeps what it needs alive itself.
    static void callWhenReleased (std::function<void()> call, const void* owner = nullptr);
    // Takes the calling thread's queued calls for `owner` out unrun (its destructor).
    static void dropCallsFor (const void* owner) noexcept;

private:
    struct QueuedCall
    {
        const void* owner = nullptr;
        std::function<void()> call;
    };

    // The calling thread's queue, made when a call is first queued and freed once it is empty
    // again: a thread-local vector would register a destructor for the thread's exit, and the C
    // library keeps a plug-in that did so loaded until that thread (a host's message thread,
    // which never ends) is gone.
    static std::vector<QueuedCall>*& queuedCalls() noexcept;
    static void freeQueueIfEmpty() noexcept;
    static int& heldCount() noexcept;
    static void runQueuedCalls();

    std::unique_lock<std::recursive_mutex> held;
};

} // namespace Quorvane::Loomwork
