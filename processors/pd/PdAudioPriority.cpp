/*
 * Moves a Pd thread or process between real-time and ordinary Linux scheduling, keeping it from
 * outranking the host's audio thread when that thread's priority is known. The host's thread is
 * measured first with readCallingThreadPriority, and the result goes to placeBelowHostAudioThread
 * together with the task to move. Raising tries real time, then real time within the resource
 * limit, then a better nice value. The outcome comes back as a PdPriorityGranted, which the last
 * two functions turn into text; no state is kept between calls.
 */
#include "processors/pd/PdAudioPriority.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // Lower nice values are favoured more, so "lowest" is the strongest setting.
    constexpr int pdLowestNice = -20, pdHighestNice = 19;

    // Linux: sched_setscheduler and setpriority with id 0 or a thread id act on that one thread;
    // a process id names its main thread, which is the whole of a process that has just started.
    // The lowest nice value allowed (RLIMIT_NICE) from `best` on, never above the task's own.
    PdPriorityGranted pdRaiseNice (pid_t task, int best) noexcept
    {
        // A nice value of -1 is also a valid result of getpriority, so only errno, cleared
        // beforehand, tells it from a failure.
        errno = 0;
        const int current = ::getpriority (PRIO_PROCESS, static_cast<id_t> (task));
        if (current == -1 && errno != 0)
            return PdPriorityGranted::unchanged;
        // Tries the strongest value first and stops at the first one accepted. With best -20, a
        // current value of 0 and a limit that allows -11, the calls for -20 to -12 fail and -11 is
        // kept. If the task is already at best or stronger, the loop never runs.
        for (int nice = std::max (best, pdLowestNice); nice < current; ++nice)
            if (::setpriority (PRIO_PROCESS, static_cast<id_t> (task), nice) == 0)
                return PdPriorityGranted::raisedNice;
        return PdPriorityGranted::unchanged;
    }

    // Falls through three attempts in order of strength, and the return value names the one that
    // worked.
    PdPriorityGranted pdRaiseTask (pid_t task, int wantedLevel) noexcept
    {
        const int highest = ::sched_get_priority_max (SCHED_FIFO);
        const int lowest = ::sched_get_priority_min (SCHED_FIFO);
        int level = std::clamp (wantedLevel, lowest, highest);

        sched_param parameters {};
        parameters.sched_priority = level;
        // Reset on fork: whatever the task starts (a patch's [pd~], a shell) runs ordinarily.
        if (::sched_setscheduler (task, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0)
            return PdPriorityGranted::realTime;

        // Unprivileged: a real-time limit, when the system grants one, caps the level.
        rlimit realTimeLimit {};
        // Without a limit the retry would only repeat the refused call, and a limit under the
        // lowest FIFO level permits none.
        if (::getrlimit (RLIMIT_RTPRIO, &realTimeLimit) == 0 && realTimeLimit.rlim_cur != RLIM_INFINITY
            && realTimeLimit.rlim_cur >= static_cast<rlim_t> (lowest))
        {
            // A level of 80 under a limit of 50 is retried at 50.
            level = std::min (level, static_cast<int> (realTimeLimit.rlim_cur));
            parameters.sched_priority = level;
            if (::sched_setscheduler (task, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0)
                return PdPriorityGranted::realTime;
        }

        // Else a lower nice value: the host's real-time audio thread comes first whatever it is.
        return pdRaiseNice (task, pdLowestNice);
    }
} // namespace

// Id 0 means the calling thread, so this must run on the very thread to be measured. The result is
// either realTime or ordinary, never unknown.
PdHostPriority readCallingThreadPriority() noexcept
{
    PdHostPriority read;
    const int policy = ::sched_getscheduler (0);
    sched_param parameters {};
    // The kernel may report the reset-on-fork flag within the policy, so it is masked off before
    // each comparison. A policy that has no static priority above 0 is also treated as ordinary.
    if (policy >= 0 && (policy & ~SCHED_RESET_ON_FORK) != SCHED_OTHER && (policy & ~SCHED_RESET_ON_FORK) != SCHED_BATCH
        && (policy & ~SCHED_RESET_ON_FORK) != SCHED_IDLE && ::sched_getparam (0, &parameters) == 0 && parameters.sched_priority > 0)
    {
        read.kind = PdHostPriority::Kind::realTime;
        read.level = static_cast<std::int8_t> (std::clamp (parameters.sched_priority, 1, 99));
        return read;
    }
    errno = 0;
    const int nice = ::getpriority (PRIO_PROCESS, 0);
    read.kind = PdHostPriority::Kind::ordinary;
    // An unreadable nice value counts as 0, while a genuine -1 is kept.
    read.level = static_cast<std::int8_t> (nice == -1 && errno != 0 ? 0 : std::clamp (nice, pdLowestNice, pdHighestNice));
    return read;
}

// A host at level 70 allows Pd at most 69. A host at level 1 leaves no FIFO level beneath it, so
// the task becomes ordinary instead.
PdPriorityGranted placeBelowHostAudioThread (pid_t task, PdHostPriority host) noexcept
{
    if (task < 0)
        return PdPriorityGranted::unchanged;
    switch (host.kind)
    {
        // Until the host's thread has been measured, the task is left as it is.
        case PdHostPriority::Kind::unknown:
            return PdPriorityGranted::pending;
        case PdHostPriority::Kind::realTime:
            if (host.level - 1 >= ::sched_get_priority_min (SCHED_FIFO))
                return pdRaiseTask (task, std::min (pdAudioPriorityLevel, host.level - 1));
            break;
        case PdHostPriority::Kind::ordinary:
            break;
    }

    // No real time below the host's audio thread: an ordinary priority, at best its nice value.
    // Equal, not lower: the scheduler then shares a processor between them, the host never waits.
    lowerTaskToOrdinaryPriority (task);
    // This comes after the task has left real time, because nice values only weigh between
    // ordinary tasks. Its result is dropped: the caller gets hostNotRealTime whether or not the
    // nice value changed.
    if (host.kind == PdHostPriority::Kind::ordinary)
        pdRaiseNice (task, host.level);
    return PdPriorityGranted::hostNotRealTime;
}

// Acts on the thread that calls it and takes no account of the host's level, unlike
// placeBelowHostAudioThread.
PdPriorityGranted raiseThreadToAudioPriority() noexcept { return pdRaiseTask (::gettid(), pdAudioPriorityLevel); }

// A pid of 0 is refused because the scheduler calls would take it as the calling thread and raise
// that instead.
PdPriorityGranted raiseProcessToAudioPriority (pid_t pid) noexcept
{
    return pid > 0 ? pdRaiseTask (pid, pdAudioPriorityLevel) : PdPriorityGranted::unchanged;
}

// Changes the policy only; a nice value raised earlier stays.
void lowerTaskToOrdinaryPriority (pid_t task) noexcept
{
    if (task < 0)
        return;
    const int policy = ::sched_getscheduler (task);
    if (policy < 0 || (policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER)
        return;
    sched_param parameters {};
    // SCHED_OTHER accepts no priority but 0. The reset-on-fork flag is kept because an
    // unprivileged caller may not clear it once set, and the kernel would refuse the whole change.
    parameters.sched_priority = 0;
    ::sched_setscheduler (task, SCHED_OTHER | SCHED_RESET_ON_FORK, &parameters);
}

const char* describePdPriority (PdPriorityGranted granted) noexcept
{
    switch (granted)
    {
        case PdPriorityGranted::realTime:        return "real time";
        case PdPriorityGranted::raisedNice:      return "raised nice";
        case PdPriorityGranted::unchanged:       return "ordinary";
        case PdPriorityGranted::hostNotRealTime: return "ordinary, as the host's audio thread";
        case PdPriorityGranted::pending:         return "ordinary until the host's audio thread runs it";
        case PdPriorityGranted::withdrawn:       return "ordinary until it answers in time again";
    }
    return "ordinary";
}

// An empty string means there is nothing to report. Both describe functions return string
// literals, which the caller must not free.
const char* describePdPriorityShortfall (PdPriorityGranted granted) noexcept
{
    switch (granted)
    {
        case PdPriorityGranted::realTime:
        case PdPriorityGranted::pending:
            return "";
        case PdPriorityGranted::raisedNice:
            return "Pd has no real-time priority, only a raised nice value, so a busy machine makes it miss blocks: "
                   "allow real time with a line such as \"@audio - rtprio 95\" in /etc/security/limits.conf "
                   "for a group you are in, then log in again";
        case PdPriorityGranted::hostNotRealTime:
            return "Pd has no real-time priority because the host's audio thread has none, and Pd must never come "
                   "before it, so a busy machine makes it miss blocks: let the host run its audio at real time "
                   "(in its settings, or with a line such as \"@audio - rtprio 95\" in /etc/security/limits.conf "
                   "for a group you are in, then log in again)";
        case PdPriorityGranted::withdrawn:
            return "Pd ran for a while without answering, so it runs at an ordinary priority until it answers in time "
                   "again";
        // Shares the closing text with any value outside the enumerators.
        case PdPriorityGranted::unchanged:
            break;
    }
    return "Pd was refused a higher priority and runs as an ordinary program, so a busy machine makes it miss blocks: "
           "allow real time with a line such as \"@audio - rtprio 95\" in /etc/security/limits.conf "
           "for a group you are in, then log in again";
}

} // namespace Quorvane::Nimbrel::Processors
