/*
 * Keeps the pending edit as one flag and the time of its last change, both under the lock. Both
 * commits go through `takePending`, which clears the flag before the hook runs, so an edit noted
 * during the hook stays pending for a later commit.
 */
#include "ui/canvas/InlineEditIdleCommit.h"

namespace Quorvane::Nimbrel::UI
{

void InlineEditIdleCommit::setCommitHook (std::function<void()> hook)
{
    commitHook = std::move (hook);
}

void InlineEditIdleCommit::noteEdit (std::uint32_t nowMs)
{
    const juce::ScopedLock scoped (lock);
    pending = true;
    lastChangeMs = nowMs;
}

void InlineEditIdleCommit::holdPending (std::uint32_t nowMs)
{
    const juce::ScopedLock scoped (lock);
    if (pending)
        lastChangeMs = nowMs;
}

bool InlineEditIdleCommit::hasPendingEdit() const
{
    const juce::ScopedLock scoped (lock);
    return pending;
}

bool InlineEditIdleCommit::takePending (bool onlyIfRested, std::uint32_t nowMs)
{
    const juce::ScopedLock scoped (lock);

    // An edit changed at 1000 is refused at 1299, stays pending, and is taken at 1300.
    if (! pending || (onlyIfRested && ! hasRested (nowMs, lastChangeMs)))
        return false;

    pending = false;
    return true;
}

bool InlineEditIdleCommit::commitIfRested (std::uint32_t nowMs)
{
    if (! takePending (true, nowMs))
        return false;

    if (commitHook)
        commitHook();
    return true;
}

bool InlineEditIdleCommit::commitNow()
{
    if (! takePending (false, 0))
        return false;

    if (commitHook)
        commitHook();
    return true;
}

} // namespace Quorvane::Nimbrel::UI
