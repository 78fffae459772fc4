// Nothing of JUCE here: the X11 headers define macros (None, Bool, Status, ...) that clash with it.

#include "ServerPointer.h"

#include <X11/Xlib.h>

namespace nimbrel::test
{

bool queryServerPointer (ServerPointer& pointer)
{
    // Opened once and kept for the process, as the framework keeps its own.
    static Display* const connection = XOpenDisplay (nullptr);
    if (connection == nullptr)
        return false;

    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (XQueryPointer (connection, DefaultRootWindow (connection), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask) == 0)
        return false;

    pointer.x = rootX;
    pointer.y = rootY;
    pointer.anyButtonDown = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    return true;
}

} // namespace nimbrel::test
