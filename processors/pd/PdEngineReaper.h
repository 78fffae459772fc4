#pragma once

#include "processors/pd/PdRuntime.h"

#include <memory>

namespace Quorvane::Nimbrel::Processors
{

// Closes engines off the caller's thread. Closing a Pd engine ends a child process and the
// thread that talks to it, which takes as long as the child takes to go (a hung or flooding one
// is killed); the module's threads and the message thread hand their runtimes over here and
// go on at once. One process-wide thread does the work, one runtime after another.
void reapPdRuntime (std::unique_ptr<PdRuntime> runtime) noexcept;

// Waits until every runtime handed over so far is closed (tests), at most the given time;
// false when some were still open.
bool waitForPdReaper (int timeoutMilliseconds);

} // namespace Quorvane::Nimbrel::Processors
