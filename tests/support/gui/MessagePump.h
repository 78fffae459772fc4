#pragma once

#include <functional>

namespace nimbrel::test
{

// Runs the message loop (posted calls, timers, X events) until `condition` holds; false when it
// still does not after `timeoutMs`. Message thread only.
[[nodiscard]] bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the message loop for this long, e.g. to let real input arrive. Message thread only.
void pumpFor (int milliseconds);

// Delivers whatever is pending now, without waiting for more.
void pumpPendingMessages();

} // namespace nimbrel::test
