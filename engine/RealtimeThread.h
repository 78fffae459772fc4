#pragma once

namespace Quorvane::Loomwork
{

// Marks the calling thread as the audio thread for the marker's lifetime (the plug-in's block).
// Code that other threads run as well asks `isRealtimeThread` to keep off locks, the heap and
// listeners there: it hands such work to the message thread instead.
class ScopedRealtimeThread
{
public:
    ScopedRealtimeThread() noexcept;
    ~ScopedRealtimeThread();

    ScopedRealtimeThread (const ScopedRealtimeThread&) = delete;
    ScopedRealtimeThread& operator= (const ScopedRealtimeThread&) = delete;

private:
    bool previous;
};

[[nodiscard]] bool isRealtimeThread() noexcept;

} // namespace Quorvane::Loomwork
