#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

// One thread, shared by every plug-in instance, that gives up message-thread lock attempts that
// waited too long (see `TimedMessageManagerLock`): starting a thread for each attempt would cost
// more than the attempt itself. Whoever needs it holds a `juce::SharedResourcePointer` to it; the
// thread stops with the last holder.
class MessageLockWatchdog
{
public:
    MessageLockWatchdog();
    ~MessageLockWatchdog();

    MessageLockWatchdog (const MessageLockWatchdog&) = delete;
    MessageLockWatchdog& operator= (const MessageLockWatchdog&) = delete;

    // Any thread: calls `lock.abort()` once `timeout` has passed, unless `disarm` came first.
    [[nodiscard]] std::uint64_t arm (const juce::MessageManager::Lock& lock, std::chrono::milliseconds timeout);

    // Whether the attempt of `ticket` was given up.
    [[nodiscard]] bool hasFired (std::uint64_t ticket);

    // Once this returns the watchdog no longer touches the lock of `ticket`.
    void disarm (std::uint64_t ticket);

private:
    struct Attempt
    {
        std::uint64_t ticket = 0;
        const juce::MessageManager::Lock* lock = nullptr;
        std::chrono::steady_clock::time_point deadline;
        bool fired = false;
    };

    void run();

    std::mutex mutex;   // guards everything below; `abort` is called under it, so `disarm` waits for it
    std::condition_variable wake;
    std::vector<Attempt> attempts;
    std::uint64_t nextTicket = 1;
    bool stopping = false;
    std::thread thread;
};

} // namespace Quorvane::Nimbrel::Plugin
