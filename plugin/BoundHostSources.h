#pragma once

#include "processors/control/HostAutomationSourceProcessor.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane::Nimbrel::Plugin
{

// The host automation sources bound to the processor's slot parameters, handed from the
// compiler thread to the message thread, which applies the host gestures they queued. A list
// that a newer one replaces is drained once more, so gestures a source queued just before it
// lost its slot still reach the host and none is left open.
class BoundHostSources
{
public:
    using Sources = std::vector<std::shared_ptr<Processors::HostAutomationSourceProcessor>>;

    // Compiler thread: the sources of the binding table just built.
    void publish (Sources sources);

    // Message thread: takes a newly published list and drains every source's host commands.
    void drainHostCommands();

    // Message thread, once the compiler thread has stopped or while it is paused and the state
    // lock is held (a graph replacement): drains every source one last time, unbinds it from its
    // slot (this also ends any gesture still open, and drops what it queues later) and lets go
    // of it.
    void unbindAll();

    // Message thread: how many sources the last drain served.
    [[nodiscard]] std::size_t size() const noexcept { return current.size(); }

private:
    static void drain (const Sources& sources);

    std::mutex pendingMutex;   // held only to hand a list over
    Sources pending;
    bool hasPending = false;

    Sources current;   // message thread only
};

} // namespace Quorvane::Nimbrel::Plugin
