#pragma once

#include <juce_events/juce_events.h>

namespace Quorvane::Nimbrel::UI
{

// Whether the caller runs on a thread other than the message thread (the canvas's render thread,
// a host's thread), so that what it asks of components, hooks or listeners has to be posted.
// Without a message manager there is nothing to post to, and the call counts as on it.
[[nodiscard]] inline bool isOffMessageThread() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && ! manager->isThisTheMessageThread();
}

} // namespace Quorvane::Nimbrel::UI
