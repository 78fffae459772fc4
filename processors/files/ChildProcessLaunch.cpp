#include "processors/files/ChildProcessLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // The child runs on the caller's memory and stack until its program replaces it, so its code
    // must change nothing of the caller's and call no library function that keeps state (a
    // sanitizer's interceptor included): it makes raw system calls only, and no sanitizer or
    // coverage instrumentation is compiled into it.
#if defined(__clang__)
  #define NIMBREL_UNINSTRUMENTED \
      __attribute__ ((disable_sanitizer_instrumentation, no_sanitize ("address", "undefined", "thread", "coverage")))
#elif defined(__GNUC__)
  #define NIMBREL_UNINSTRUMENTED __attribute__ ((no_sanitize_address, no_sanitize_thread, no_sanitize_undefined))
#else
  #define NIMBREL_UNINSTRUMENTED
#endif

    // What the child needs, all made before it starts.
    struct ChildStart
    {
        const char* program = nullptr;
        char* const* argv = nullptr;
        char* const* envp = nullptr;
        const char* workingFolder = nullptr;
        pid_t parent = -1;
        int standardInput = -1, standardOutput = -1, standardError = -1;
        const rlimit* addressSpace = nullptr;
        const rlimit* cpu = nullptr;
        RefusedDescriptorClosing refused;
        // Set by the child, on the caller's memory it shares, when it ended because the host's
        // descriptors could not all be closed; read by the caller once the child has ended.
        volatile bool* descriptorsLeftOpen = nullptr;
    };

    // The kernel's own form of a signal action, which the raw call takes.
    struct KernelSignalAction
    {
        void (*handler) (int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    };
    constexpr int highestSignal = 64;
    constexpr std::uint64_t noSignals = 0, allSignals = ~std::uint64_t { 0 };

    [[noreturn]] NIMBREL_UNINSTRUMENTED void endChild() noexcept
    {
        for (;;)
            ::syscall (SYS_exit_group, 127);
    }

    NIMBREL_UNINSTRUMENTED bool setChildMask (std::uint64_t mask) noexcept
    {
        return ::syscall (SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof (mask)) == 0;
    }

    // A handler of the host's would run on the host's memory: every handled signal (and SIGPIPE,
    // which hosts ignore) goes back to its default while all are still blocked. The signals the
    // host ignores stay ignored across the program's start, as they would after a fork.
    NIMBREL_UNINSTRUMENTED void resetChildSignalHandlers() noexcept
    {
        for (int signal = 1; signal <= highestSignal; ++signal)
        {
            if (signal == SIGKILL || signal == SIGSTOP)
                continue;
            KernelSignalAction current {};
            if (::syscall (SYS_rt_sigaction, signal, nullptr, &current, sizeof (current.mask)) != 0)
                continue;
            if (current.handler == SIG_DFL || (current.handler == SIG_IGN && signal != SIGPIPE))
                continue;
            const KernelSignalAction byDefault {};   // SIG_DFL
            ::syscall (SYS_rt_sigaction, signal, &byDefault, nullptr, sizeof (byDefault.mask));
        }
    }

    // The descriptor `from` as `to`, open across the program's start.
    NIMBREL_UNINSTRUMENTED bool placeChildDescriptor (int from, int to) noexcept
    {
        if (from == to)
            return ::syscall (SYS_fcntl, to, F_SETFD, 0) == 0;
        return ::syscall (SYS_dup3, from, to, 0) == to;
    }

    constexpr int firstHostDescriptor = 3;

    NIMBREL_UNINSTRUMENTED bool closeHostDescriptorsAsARange (const ChildStart& start) noexcept
    {
        return ! start.refused.closeRange && ::syscall (SYS_close_range, static_cast<unsigned> (firstHostDescriptor), ~0u, 0u) == 0;
    }

    // The kernel's directory entry, as getdents64 writes it: its name follows `type`.
    struct KernelDirectoryEntry
    {
        std::uint64_t inode;
        std::int64_t nextOffset;
        std::uint16_t length;
        std::uint8_t type;
    };

    // The descriptor an entry of /proc/self/fd names, or -1 ("." and "..").
    NIMBREL_UNINSTRUMENTED int listedDescriptor (const KernelDirectoryEntry& entry) noexcept
    {
        constexpr int longestDescriptorDigits = 10;
        const char* name = reinterpret_cast<const char*> (&entry.type) + 1;
        long descriptor = 0;
        int digits = 0;
        for (; digits < longestDescriptorDigits && name[digits] >= '0' && name[digits] <= '9'; ++digits)
            descriptor = descriptor * 10 + (name[digits] - '0');
        return digits > 0 && name[digits] == '\0' && descriptor <= 0x7fffffff ? static_cast<int> (descriptor) : -1;
    }

    // Closes each descriptor the child's own table lists (the listing is by number, so closing
    // the ones read does not move the ones still to come); false when it cannot be read whole.
    NIMBREL_UNINSTRUMENTED bool closeHostDescriptorsListed (const ChildStart& start) noexcept
    {
        if (start.refused.descriptorFolder)
            return false;
        const long folder = ::syscall (SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
        constexpr std::size_t listingBytes = 2048;   // on the caller's stack, which the child runs on
        alignas (KernelDirectoryEntry) char listing[listingBytes];
        long got = 0;
        while ((got = ::syscall (SYS_getdents64, folder, listing, listingBytes)) > 0)
        {
            for (long at = 0; at < got;)
            {
                const auto& entry = *reinterpret_cast<const KernelDirectoryEntry*> (listing + at);
                const int descriptor = listedDescriptor (entry);
                if (descriptor >= firstHostDescriptor && descriptor != folder)
                    ::syscall (SYS_close, descriptor);
                at += entry.length > 0 ? entry.length : got;
            }
        }
        ::syscall (SYS_close, folder);
        return got == 0;
    }

    // Closes every number below the open-file limit, where no descriptor can be opened.
    NIMBREL_UNINSTRUMENTED bool closeHostDescriptorsBelowTheLimit (const ChildStart& start) noexcept
    {
        rlimit files {};
        if (start.refused.descriptorLimit || ::syscall (SYS_getrlimit, RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
            return false;
        for (rlim_t descriptor = firstHostDescriptor; descriptor < files.rlim_cur; ++descriptor)
            ::syscall (SYS_close, static_cast<int> (descriptor));
        return true;
    }

    // Every descriptor above the standard three, the host's sockets and files among them.
    NIMBREL_UNINSTRUMENTED bool closeHostDescriptors (const ChildStart& start) noexcept
    {
        return closeHostDescriptorsAsARange (start) || closeHostDescriptorsListed (start) || closeHostDescriptorsBelowTheLimit (start);
    }

    // In the child, before its program runs.
    [[noreturn]] NIMBREL_UNINSTRUMENTED void becomeChildProgram (const ChildStart& start) noexcept
    {
        if (! setChildMask (allSignals))
            endChild();
        resetChildSignalHandlers();
        // Dies with the thread that started it, even when the host crashes.
        if (::syscall (SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::syscall (SYS_getppid) != start.parent)
            endChild();
        if (! placeChildDescriptor (start.standardInput, STDIN_FILENO) || ! placeChildDescriptor (start.standardOutput, STDOUT_FILENO)
            || ! placeChildDescriptor (start.standardError, STDERR_FILENO))
            endChild();
        if (! closeHostDescriptors (start))
        {
            *start.descriptorsLeftOpen = true;
            endChild();
        }
        if (::syscall (SYS_chdir, start.workingFolder) != 0)
            endChild();
        if ((start.addressSpace != nullptr && ::syscall (SYS_setrlimit, RLIMIT_AS, start.addressSpace) != 0)
            || (start.cpu != nullptr && ::syscall (SYS_setrlimit, RLIMIT_CPU, start.cpu) != 0))
            endChild();
        // The signals the host blocks stay so across exec: the child starts with none.
        if (! setChildMask (noSignals))
            endChild();
        ::syscall (SYS_execve, start.program, start.argv, start.envp);
        endChild();
    }

    // Starts the child sharing this process's memory (vfork) and returns once its program runs
    // or it ended. Copying the host's address space instead (fork) write-protected every page the
    // host held, so that its threads, the audio thread among them, took a fault on each page they
    // wrote afterwards, and took the copy's time besides. Every signal stays blocked on this thread
    // meanwhile, so that no handler of the host's runs on the child's side.
    pid_t startChildSharingMemory (const ChildStart& start) noexcept
    {
        sigset_t all, previous;
        ::sigfillset (&all);
        ::pthread_sigmask (SIG_SETMASK, &all, &previous);
        const pid_t child = ::vfork();
        if (child == 0)
            becomeChildProgram (start);
        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        return child;
    }
#undef NIMBREL_UNINSTRUMENTED

    // Waits for the child's end; its wait status, or -1 when it was not ours.
    int reapChildProcess (pid_t child) noexcept
    {
        int status = 0;
        while (::waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        return status;
    }
} // namespace

pid_t launchChildProcess (const ChildProcessLaunch& launch) noexcept
{
    try
    {
        auto arguments = launch.arguments;
        auto environment = launch.environment;
        std::vector<char*> argv, envp;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        for (auto& variable : environment)
            envp.push_back (variable.data());
        envp.push_back (nullptr);

        rlimit addressSpace {}, cpu {};
        if (launch.addressSpaceLimitBytes.has_value())
            addressSpace.rlim_cur = addressSpace.rlim_max = static_cast<rlim_t> (*launch.addressSpaceLimitBytes);
        if (launch.cpuLimitSeconds.has_value())
        {
            cpu.rlim_cur = static_cast<rlim_t> (*launch.cpuLimitSeconds);
            cpu.rlim_max = cpu.rlim_cur + 1;
        }

        const int nullDevice = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
        if (nullDevice < 0)
            return -1;
        const auto standard = [nullDevice] (int given) { return given >= 0 ? given : nullDevice; };
        ChildStart start;
        start.program = launch.program.c_str();
        start.argv = argv.data();
        start.envp = envp.data();
        start.workingFolder = launch.workingFolder.c_str();
        start.parent = ::getpid();
        start.standardInput = standard (launch.standardInput);
        start.standardOutput = standard (launch.standardOutput);
        start.standardError = standard (launch.standardError);
        start.addressSpace = launch.addressSpaceLimitBytes.has_value() ? &addressSpace : nullptr;
        start.cpu = launch.cpuLimitSeconds.has_value() ? &cpu : nullptr;
        start.refused = launch.refusedForTesting;
        volatile bool descriptorsLeftOpen = false;
        start.descriptorsLeftOpen = &descriptorsLeftOpen;
        const pid_t child = startChildSharingMemory (start);
        ::close (nullDevice);
        if (child > 0 && descriptorsLeftOpen)
        {
            reapChildProcess (child);
            return -1;
        }
        return child;
    }
    catch (...)
    {
        return -1;
    }
}

int killAndReapChildProcess (pid_t child) noexcept
{
    if (child <= 0)
        return -1;
    ::kill (child, SIGKILL);
    return reapChildProcess (child);
}

} // namespace Quorvane::Nimbrel::Processors
