#include "MessagePump.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace juce
{
// JUCE's own one-step dispatch, which its modal loops use (those are compiled out here).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace nimbrel::test
{

namespace
{
    // JUCE's dispatch waits in a loop for its run loop, which exists only while JUCE's GUI side
    // is started: a fixture torn down after a test that skipped before starting it (no display)
    // would spin there for ever.
    bool messageLoopRunning()
    {
        return juce::MessageManager::getInstanceWithoutCreating() != nullptr;
    }
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        // Nothing pending: give the X server and the timers a moment rather than spin.
        if (! messageLoopRunning() || ! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void pumpFor (int milliseconds)
{
    [[maybe_unused]] const auto neverTrue = pumpUntil ([] { return false; }, milliseconds);
}

void pumpPendingMessages()
{
    if (! messageLoopRunning())
        return;
    for (int guard = 0; guard < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++guard)
    {
    }
}

} // namespace nimbrel::test
