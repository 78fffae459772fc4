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

int windowEventsWaitingOn (void* connection)
{
    auto* display = static_cast<Display*> (connection);
    if (display == nullptr)
        return -1;

    // Only what is queued already: reading the connection here would take events off it too.
    XLockDisplay (display);
    const bool waiting = XEventsQueued (display, QueuedAlready) > 0;
    XUnlockDisplay (display);
    return waiting ? ConnectionNumber (display) : -1;
}

} // namespace Quorvane::Nimbrel::UI
