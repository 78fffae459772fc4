/*
 * Keeps a per-thread flag that the scoped marker raises and then restores to its earlier value, so
 * markers can nest.
 */
#include "engine/RealtimeThread.h"

namespace Quorvane::Loomwork
{

namespace
{
    thread_local bool realtime = false;
}

ScopedRealtimeThread::ScopedRealtimeThread() noexcept : previous (realtime)
{
    realtime = true;
}

ScopedRealtimeThread::~ScopedRealtimeThread()
{
    realtime = previous;
}

bool isRealtimeThread() noexcept
{
    return realtime;
}

} // namespace Quorvane::Loomwork
