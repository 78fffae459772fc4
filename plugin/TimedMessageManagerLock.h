#pragma once

#include <juce_events/juce_events.h>

#include <chrono>

namespace Quorvane::Nimbrel::Plugin
{

// Lets a thread that is not the plug-in's message thread do message-thread work, as
// `juce::MessageManagerLock` does: while it is held the message thread is parked between two
// messages, so no timer, posted call or listener runs beside the holder.
//
// Unlike the framework's lock it gives up after `timeout` when the message thread does not
// answer (it may be waiting for the caller, or nothing may be dispatching messages at all); the
// caller then has to leave the work to the message thread. The calling thread waits; the lock
// is released when the object goes. The time is kept by the shared `MessageLockWatchdog`.
class TimedMessageManagerLock
{
public:
    explicit TimedMessageManagerLock (std::chrono::milliseconds timeout);
    ~TimedMessageManagerLock();

    TimedMessageManagerLock (const TimedMessageManagerLock&) = delete;
    TimedMessageManagerLock& operator= (const TimedMessageManagerLock&) = delete;

    // True when this thread may now act as the message thread: the lock was had, or this thread
    // already is (or already holds) the message thread.
    [[nodiscard]] bool isLocked() const noexcept { return locked; }

    // Whether the calling thread is the message thread or holds its lock. True when there is no
    // message manager at all (nothing else can be running message-thread work then).
    [[nodiscard]] static bool isHeldByThisThread();

private:
    juce::MessageManager::Lock lock;
    bool locked = false;
    bool entered = false;   // this object took the lock and releases it
};

} // namespace Quorvane::Nimbrel::Plugin
