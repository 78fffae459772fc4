/*
 * A background thread sleeps until the nearest deadline among the armed attempts and aborts the
 * locks whose time has run out. Callers arm, try their lock, may ask hasFired, then disarm, with
 * the ticket naming the attempt throughout. The list holds plain pointers, so a lock must outlive
 * its entry.
 */
#include "plugin/MessageLockWatchdog.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

MessageLockWatchdog::MessageLockWatchdog() : thread ([this] { run(); }) {}

MessageLockWatchdog::~MessageLockWatchdog()
{
    {
        const std::scoped_lock guard (mutex);
        stopping = true;
    }
    // The mutex is released by now, since run must take it again to see the flag and let join
    // return.
    wake.notify_all();
    thread.join();
}

std::uint64_t MessageLockWatchdog::arm (const juce::MessageManager::Lock& lock, std::chrono::milliseconds timeout)
{
    std::uint64_t ticket = 0;
    {
        const std::scoped_lock guard (mutex);
        ticket = nextTicket++;
        attempts.push_back ({ ticket, &lock, std::chrono::steady_clock::now() + timeout, false });
    }
    // The new deadline may come before the one the thread is sleeping towards, so it has to look
    // again.
    wake.notify_all();
    return ticket;
}

bool MessageLockWatchdog::hasFired (std::uint64_t ticket)
{
    const std::scoped_lock guard (mutex);
    const auto attempt = std::find_if (attempts.begin(), attempts.end(), [ticket] (const Attempt& a) { return a.ticket == ticket; });
    // False once the attempt is disarmed, so ask before disarming.
    return attempt != attempts.end() && attempt->fired;
}

void MessageLockWatchdog::disarm (std::uint64_t ticket)
{
    const std::scoped_lock guard (mutex);
    std::erase_if (attempts, [ticket] (const Attempt& a) { return a.ticket == ticket; });
}

void MessageLockWatchdog::run()
{
    std::unique_lock guard (mutex);

    while (! stopping)
    {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();

        for (auto& attempt : attempts)
        {
            if (attempt.fired)
                continue;

            if (attempt.deadline <= now)
            {
                // The entry stays listed for hasFired, and the flag stops later passes from
                // aborting the lock again.
                attempt.fired = true;
                attempt.lock->abort();
            }
            else
            {
                next = std::min (next, attempt.deadline);
            }
        }

        if (next == std::chrono::steady_clock::time_point::max())
            wake.wait (guard);
        else
            wake.wait_until (guard, next);
    }
}

} // namespace Quorvane::Nimbrel::Plugin
