// Nothing of JUCE here: the X11 headers define macros (None, Bool, Status, ...) that clash with it.

#include "DisplayLock.h"

#include <X11/Xlib.h>

namespace nimbrel::test
{

ScopedDisplayLock::ScopedDisplayLock (void* connectionToLock) : connection (connectionToLock)
{
    if (connection != nullptr)
        XLockDisplay (static_cast<Display*> (connection));
}

ScopedDisplayLock::~ScopedDisplayLock()
{
    if (connection != nullptr)
        XUnlockDisplay (static_cast<Display*> (connection));
}

} // namespace nimbrel::test
