#pragma once

namespace nimbrel::test
{

// Holds the lock of a window-system connection while it lives (as the OpenGL driver holds it
// inside glXMakeCurrent and glXSwapBuffers): every other thread's call on that connection waits
// until it goes. Takes the connection as `UI::currentWindowEventConnection` hands it out; null
// holds nothing.
class ScopedDisplayLock
{
public:
    explicit ScopedDisplayLock (void* connection);
    ~ScopedDisplayLock();

    ScopedDisplayLock (const ScopedDisplayLock&) = delete;
    ScopedDisplayLock& operator= (const ScopedDisplayLock&) = delete;

private:
    void* const connection;
};

} // namespace nimbrel::test
