// Kept out of the folder's unity groups: the X11 headers define macros (None, Bool, Status, ...)
// that would leak into the files compiled with it. Nothing of JUCE is included here.

#include "ui/canvas/CanvasWindowEventWake.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace Quorvane::Nimbrel::UI
{

void* currentWindowEventConnection()
{
    return glXGetCurrentDisplay();
}

void wakeForWaitingWindowEvents (void* connection, std::uintptr_t window)
{
    auto* display = static_cast<Display*> (connection);
    if (display == nullptr || window == 0)
        return;

    XLockDisplay (display);
    if (XEventsQueued (display, QueuedAlready) > 0)
    {
        // A client message of a type no handler knows: the message loop reads it, and every event
        // queued before it, and does nothing with it. Named on this connection: a name's number
        // belongs to the server the connection reaches.
        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = static_cast<Window> (window);
        wake.xclient.message_type = XInternAtom (display, "NIMBREL_CANVAS_WAKE", False);
        wake.xclient.format = 32;
        XSendEvent (display, static_cast<Window> (window), False, NoEventMask, &wake);
        XFlush (display);
    }
    XUnlockDisplay (display);
}

} // namespace Quorvane::Nimbrel::UI
