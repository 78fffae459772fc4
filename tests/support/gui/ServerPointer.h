#pragma once

namespace nimbrel::test
{

// Where the X server on DISPLAY has the pointer, and whether a button is held there, asked on a
// connection of the harness's own. Asked on the framework's connection, the round trip would read
// the events waiting there into Xlib's queue, where the framework's message loop, which waits for
// the connection to have something to read, would leave them until more came. False when no
// display answers. Message thread only.
struct ServerPointer
{
    int x = 0, y = 0;
    bool anyButtonDown = false;
};
[[nodiscard]] bool queryServerPointer (ServerPointer& pointer);

} // namespace nimbrel::test
