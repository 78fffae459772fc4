#pragma once

namespace Quorvane::Nimbrel::UI
{

// The window system's events (presses, releases, keys) reach the message thread when the
// connection they come on has something to read. A round trip on that connection from another call
// (the pointer query of `getCurrentModifiersRealtime`, the OpenGL driver's own requests on the
// render thread, any of the window system's own queries on the message thread) reads the events
// that came before its reply into the connection's queue, where the message loop does not look
// until the next event arrives: a click would wait for the next pointer motion. An event sent to
// ourselves to wake the loop is no cure: the next round trip reads it into the queue as well, and
// the loop sleeps on. The canvas finds such waiting events and has the message thread hand them out
// through the window system's own handler for the connection.

// Render thread, with the canvas's OpenGL context current: the connection the context draws
// through, the one the window's events come on (null when there is none). The caller keeps it
// only while that context lives: the connection closes when the window system shuts down (the
// plug-in's last instance gone), and a later start opens another.
[[nodiscard]] void* currentWindowEventConnection();

// Any thread, while `connection` is open: the connection's descriptor (the one the message loop
// watches) when events wait in its queue, -1 when none wait or there is no connection.
[[nodiscard]] int windowEventsWaitingOn (void* connection);

} // namespace Quorvane::Nimbrel::UI
