#include "plugin/TimedMessageManagerLock.h"

#include "plugin/MessageLockWatchdog.h"

namespace Quorvane::Nimbrel::Plugin
{

bool TimedMessageManagerLock::isHeldByThisThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager();
}

TimedMessageManagerLock::TimedMessageManagerLock (std::chrono::milliseconds timeout)
{
    if (isHeldByThisThread())
    {
        locked = true;
        return;
    }

    // The framework's attempt waits until the message thread answers or `abort` is called; the
    // watchdog calls it once the time is up. An abort that comes after the lock was had changes
    // nothing. The framework allows an attempt to end early without the lock, so it is repeated
    // until the time is up.
    const juce::SharedResourcePointer<MessageLockWatchdog> watchdog;
    const auto ticket = watchdog->arm (lock, timeout);

    while (! entered && ! watchdog->hasFired (ticket))
        entered = lock.tryEnter();

    watchdog->disarm (ticket);
    locked = entered;
}

TimedMessageManagerLock::~TimedMessageManagerLock()
{
    if (entered)
        lock.exit();
}

} // namespace Quorvane::Nimbrel::Plugin
