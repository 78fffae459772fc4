// Kept out of the folder's unity groups: the X11 headers define macros (None, Bool, Status, ...)
// that would leak into the files compiled with it. Nothing of JUCE is included here.

#include "ui/canvas/CanvasWindowEventWake.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <atomic>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The connection lives as long as the process's windows; only its address is kept.
    std::atomic<Display*> windowEventConnection { nullptr };
    std::atomic<Atom> wakeMessageType { 0 };
} // namespace

void noteWindowEventConnection()
{
    if (auto* display = glXGetCurrentDisplay())
        windowEventConnection = display;
}

void wakeForWaitingWindowEvents (std::uintptr_t window)
{
    auto* display = windowEventConnection.load();
    if (display == nullptr || window == 0)
        return;

    XLockDisplay (display);
    if (XEventsQueued (display, QueuedAlready) > 0)
    {
        if (wakeMessageType.load() == 0)
            wakeMessageType = XInternAtom (display, "NIMBREL_CANVAS_WAKE", False);
        // A client message of a type no handler knows: the message loop reads it, and every event
        // queued before it, and does nothing with it.
        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = static_cast<Window> (window);
        wake.xclient.message_type = wakeMessageType.load();
        wake.xclient.format = 32;
        XSendEvent (display, static_cast<Window> (window), False, NoEventMask, &wake);
        XFlush (display);
    }
    XUnlockDisplay (display);
}

} // namespace Quorvane::Nimbrel::UI
