#include "plugin/BoundHostSources.h"

namespace Quorvane::Nimbrel::Plugin
{

void BoundHostSources::publish (Sources sources)
{
    Sources replaced;
    {
        const std::scoped_lock lock (pendingMutex);
        replaced = std::exchange (pending, std::move (sources));
        hasPending = true;
    }
    // A list the message thread never took is released here, outside the lock. Gestures are
    // opened only for sources of the current list, so dropping it leaves none open.
}

void BoundHostSources::drainHostCommands()
{
    Sources incoming;
    bool replaced = false;
    {
        const std::scoped_lock lock (pendingMutex);
        if (hasPending)
        {
            incoming = std::move (pending);
            pending.clear();
            hasPending = false;
            replaced = true;
        }
    }

    if (replaced)
    {
        drain (current);
        current = std::move (incoming);
    }

    drain (current);
}

void BoundHostSources::unbindAll()
{
    drainHostCommands();

    for (const auto& source : current)
        if (source != nullptr)
            source->clearCompiledHostAutomationValue();

    current.clear();

    const std::scoped_lock lock (pendingMutex);
    pending.clear();
    hasPending = false;
}

void BoundHostSources::drain (const Sources& sources)
{
    for (const auto& source : sources)
        if (source != nullptr)
            source->drainHostCommands();
}

} // namespace Quorvane::Nimbrel::Plugin
