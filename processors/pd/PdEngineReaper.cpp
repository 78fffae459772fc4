/*
 * Moves the closing of runtimes onto one background thread, so a caller gives up ownership and
 * carries on. A runtime handed over is first cancelled, then queued under a lock; the worker takes
 * the oldest, destroys it with the lock released and counts it as reaped. The handed and reaped
 * counters let a waiter tell when everything queued before its call is gone. Once shutdown has
 * begun, a runtime is destroyed on the caller's own thread.
 */
#include "processors/pd/PdEngineReaper.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    class PdReaperThread
    {
    public:
        // The worker returns when the queue is empty, so the join also waits for runtimes still
        // queued to be closed.
        ~PdReaperThread()
        {
            {
                const std::lock_guard lock (queueLock);
                closed = true;
            }
            wake.notify_all();
            if (worker.joinable())
                worker.join();
        }

        // False once the reaper has been shut down (at exit): the caller then closes the runtime itself.
        bool hand (std::unique_ptr<PdRuntime>& runtime)
        {
            {
                const std::lock_guard lock (queueLock);
                if (closed)
                    return false;
                queue.push_back (std::move (runtime));
                ++handed;
                if (! worker.joinable())
                    worker = std::thread ([this] { run(); });
            }
            wake.notify_all();
            return true;
        }

        bool waitUntilIdle (int timeoutMilliseconds)
        {
            std::unique_lock lock (queueLock);
            // A snapshot, so that runtimes handed over during the wait do not prolong it.
            const auto target = handed;
            return idle.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds), [&] { return reaped >= target; });
        }

    private:
        void run()
        {
            std::unique_lock lock (queueLock);
            for (;;)
            {
                wake.wait (lock, [this] { return closed || ! queue.empty(); });
                if (queue.empty())
                    return;   // closed, nothing left

                auto runtime = std::move (queue.front());
                queue.pop_front();
                // Destroying a runtime can take long; holding the lock meanwhile would block
                // callers handing over the next one.
                lock.unlock();
                runtime.reset();
                lock.lock();
                ++reaped;
                idle.notify_all();
            }
        }

        std::mutex queueLock;
        std::condition_variable wake, idle;
        std::deque<std::unique_ptr<PdRuntime>> queue;
        std::uint64_t handed = 0, reaped = 0;
        bool closed = false;
        std::thread worker;
    };

    PdReaperThread& pdReaper()
    {
        static PdReaperThread reaper;
        return reaper;
    }
} // namespace

void reapPdRuntime (std::unique_ptr<PdRuntime> runtime) noexcept
{
    if (runtime == nullptr)
        return;
    if (runtime->engine != nullptr)
        runtime->engine->cancel();   // an open still running gives up; closing then kills at once
    try
    {
        if (pdReaper().hand (runtime))
            return;
    }
    catch (...)
    {
    }
    // A refused hand-over leaves the pointer untouched, so the runtime is closed here.
    runtime.reset();
}

bool waitForPdReaper (int timeoutMilliseconds) { return pdReaper().waitUntilIdle (timeoutMilliseconds); }

} // namespace Quorvane::Nimbrel::Processors
