#pragma once

#include <cstdint>

namespace Quorvane::Nimbrel::UI
{

// The window system's events (presses, releases, keys) reach the message thread when the
// connection they come on has something to read. A round trip on that connection from another call
// (the pointer query of `getCurrentModifiersRealtime`, the OpenGL driver's own requests on the
// render thread) reads the events that came before its reply into the connection's queue, where
// the message loop does not look until the next event arrives: a click would wait for the next
// pointer motion. These two calls find such waiting events and wake the message loop for them.

// Render thread, with the canvas's OpenGL context current: the connection the context draws
// through, the one the window's events come on (null when there is none). The caller keeps it
// only while that context lives: the connection closes when the window system shuts down (the
// plug-in's last instance gone), and a later start opens another.
[[nodiscard]] void* currentWindowEventConnection();

// Any thread, while `connection` is open: when events wait in its queue, sends `window` (a native
// window of this process) an event of no meaning, whose arrival makes the message loop take them
// all. Nothing when either is null.
void wakeForWaitingWindowEvents (void* connection, std::uintptr_t window);

} // namespace Quorvane::Nimbrel::UI
