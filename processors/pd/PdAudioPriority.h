#pragma once

#include <sys/types.h>

namespace Quorvane::Nimbrel::Processors
{

// The Pd engine's exchange thread and its child take part in every audio block: a host's audio
// thread waits for neither, but an answer that comes late is a block of silence. So both run at
// the audio thread's kind of priority: real time (first-in first-out) where this process may
// take it (privileged, or a real-time limit above 0, the limit then capping the level), else the
// lowest nice value it may take. Neither is ever handed down to a process either of them starts.

enum class PdPriorityGranted
{
    realTime,   // SCHED_FIFO at `pdAudioPriorityLevel`, or at the process's real-time limit
    raisedNice, // a lower nice value than before
    unchanged   // nothing higher was allowed
};

// A middle real-time level: below the levels audio servers usually give their own threads, so
// that a host's real-time audio thread comes first, and above every thread of ordinary priority.
inline constexpr int pdAudioPriorityLevel = 60;

// The calling thread (any thread but the audio thread: it is the host's to set).
PdPriorityGranted raiseThreadToAudioPriority() noexcept;
// Every thread of the process `pid` has now (its main thread; threads it starts later inherit).
PdPriorityGranted raiseProcessToAudioPriority (pid_t pid) noexcept;

[[nodiscard]] const char* describePdPriority (PdPriorityGranted granted) noexcept;

// What a module's status says of an engine below real time, with how to grant it; empty at real
// time. Without it a loaded machine makes most blocks late.
[[nodiscard]] const char* describePdPriorityShortfall (PdPriorityGranted granted) noexcept;

} // namespace Quorvane::Nimbrel::Processors
