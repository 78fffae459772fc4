#pragma once

#include <cstdint>
#include <sys/types.h>

namespace Quorvane::Nimbrel::Processors
{

// The Pd engine's exchange thread and its child take part in every audio block: a host's audio
// thread waits for neither, but an answer that comes late is a block of silence. So both run at
// the audio kind of priority, yet always below the host's own audio thread, which must never wait
// for them: real time (first-in first-out) a level below that thread where this process may take
// it (privileged, or a real-time limit above 0, the limit then capping the level), none when the
// host's audio thread has none, and otherwise a lower nice value, never one below that thread's.
// Neither is ever handed down to a process either of them starts.

enum class PdPriorityGranted
{
    realTime,        // SCHED_FIFO below the host's audio thread (at most `pdAudioPriorityLevel`)
    raisedNice,      // a lower nice value than before, real time being refused
    unchanged,       // nothing higher was allowed
    hostNotRealTime, // the host's audio thread has no real-time level above the lowest: Pd takes none
    pending,         // the host's audio thread has not run the engine yet: an ordinary priority till then
    withdrawn        // the child ran without answering and was put back to an ordinary priority until it
                     // answers in time again
};

// The highest real-time level Pd's threads take: below the levels audio servers usually give their
// own threads, and above every thread of ordinary priority. A host's audio thread lower than this
// puts them a level below it.
inline constexpr int pdAudioPriorityLevel = 60;

// What a thread runs at: read by the host's audio thread on itself, and followed by Pd's threads.
struct PdHostPriority
{
    enum class Kind : std::int8_t { unknown, realTime, ordinary };
    Kind kind = Kind::unknown;
    std::int8_t level = 0;   // real time: its level (1 ... 99); ordinary: its nice value (-20 ... 19)

    bool operator== (const PdHostPriority&) const = default;
};

// The calling thread's policy and level. The audio thread may call it: a few system calls, no
// allocation, no lock.
[[nodiscard]] PdHostPriority readCallingThreadPriority() noexcept;

// Places the task `task` (a thread id, or a process id for its main thread; 0 for the calling
// thread) below a host audio thread running at `host`. Any thread but the audio thread.
PdPriorityGranted placeBelowHostAudioThread (pid_t task, PdHostPriority host) noexcept;

// The calling thread (any thread but the audio thread: it is the host's to set), at the audio
// kind of priority with nothing above it to stay under.
PdPriorityGranted raiseThreadToAudioPriority() noexcept;
// Every thread of the process `pid` has now (its main thread; threads it starts later inherit).
PdPriorityGranted raiseProcessToAudioPriority (pid_t pid) noexcept;
// Back to an ordinary priority at once (a child that stopped answering).
void lowerTaskToOrdinaryPriority (pid_t task) noexcept;

[[nodiscard]] const char* describePdPriority (PdPriorityGranted granted) noexcept;

// What a module's status says of an engine below real time, with how to grant it; empty at real
// time and while the priority is still to come. Without it a loaded machine makes most blocks late.
[[nodiscard]] const char* describePdPriorityShortfall (PdPriorityGranted granted) noexcept;

} // namespace Quorvane::Nimbrel::Processors
