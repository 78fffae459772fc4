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
    // Linux: sched_setscheduler and setpriority with id 0 or a thread id act on that one thread;
    // a process id names its main thread, which is the whole of a process that has just started.
    PdPriorityGranted pdRaiseTask (pid_t task) noexcept
    {
        const int highest = ::sched_get_priority_max (SCHED_FIFO);
        const int lowest = ::sched_get_priority_min (SCHED_FIFO);
        int level = std::clamp (pdAudioPriorityLevel, lowest, highest);

        sched_param parameters {};
        parameters.sched_priority = level;
        // Reset on fork: whatever the task starts (a patch's [pd~], a shell) runs ordinarily.
        if (::sched_setscheduler (task, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0)
            return PdPriorityGranted::realTime;

        // Unprivileged: a real-time limit, when the system grants one, caps the level.
        rlimit realTimeLimit {};
        if (::getrlimit (RLIMIT_RTPRIO, &realTimeLimit) == 0 && realTimeLimit.rlim_cur != RLIM_INFINITY
            && realTimeLimit.rlim_cur >= static_cast<rlim_t> (lowest))
        {
            level = std::min (level, static_cast<int> (realTimeLimit.rlim_cur));
            parameters.sched_priority = level;
            if (::sched_setscheduler (task, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0)
                return PdPriorityGranted::realTime;
        }

        // Else the lowest nice value allowed (RLIMIT_NICE), tried from the lowest there is.
        errno = 0;
        const int current = ::getpriority (PRIO_PROCESS, static_cast<id_t> (task));
        if (current == -1 && errno != 0)
            return PdPriorityGranted::unchanged;
        constexpr int lowestNice = -20;
        for (int nice = lowestNice; nice < current; ++nice)
            if (::setpriority (PRIO_PROCESS, static_cast<id_t> (task), nice) == 0)
                return PdPriorityGranted::raisedNice;
        return PdPriorityGranted::unchanged;
    }
} // namespace

PdPriorityGranted raiseThreadToAudioPriority() noexcept { return pdRaiseTask (::gettid()); }

PdPriorityGranted raiseProcessToAudioPriority (pid_t pid) noexcept { return pid > 0 ? pdRaiseTask (pid) : PdPriorityGranted::unchanged; }

const char* describePdPriority (PdPriorityGranted granted) noexcept
{
    switch (granted)
    {
        case PdPriorityGranted::realTime:   return "real time";
        case PdPriorityGranted::raisedNice: return "raised nice";
        case PdPriorityGranted::unchanged:  return "ordinary";
    }
    return "ordinary";
}

const char* describePdPriorityShortfall (PdPriorityGranted granted) noexcept
{
    switch (granted)
    {
        case PdPriorityGranted::realTime:
            return "";
        case PdPriorityGranted::raisedNice:
            return "Pd has no real-time priority, only a raised nice value, so a busy machine makes it miss blocks: "
                   "allow real time with a line such as \"@audio - rtprio 95\" in /etc/security/limits.conf "
                   "for a group you are in, then log in again";
        case PdPriorityGranted::unchanged:
            break;
    }
    return "Pd was refused a higher priority and runs as an ordinary program, so a busy machine makes it miss blocks: "
           "allow real time with a line such as \"@audio - rtprio 95\" in /etc/security/limits.conf "
           "for a group you are in, then log in again";
}

} // namespace Quorvane::Nimbrel::Processors
