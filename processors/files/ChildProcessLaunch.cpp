#include "processors/files/ChildProcessLaunch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // After the fork, in the child: only async-signal-safe calls.
    [[noreturn]] void becomeChildProgram (const ChildProcessLaunch& launch, pid_t parent, int nullDevice, char* const* argv,
                                          char* const* envp, const rlimit* addressSpace, const rlimit* cpu) noexcept
    {
        // Dies with the thread that started it, even when the host crashes.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (127);
        const auto standard = [nullDevice] (int given) { return given >= 0 ? given : nullDevice; };
        if (::dup2 (standard (launch.standardInput), STDIN_FILENO) < 0 || ::dup2 (standard (launch.standardOutput), STDOUT_FILENO) < 0
            || ::dup2 (standard (launch.standardError), STDERR_FILENO) < 0)
            ::_exit (127);
        ::close_range (3, ~0u, 0);
        if (::chdir (launch.workingFolder.c_str()) != 0)
            ::_exit (127);
        if ((addressSpace != nullptr && ::setrlimit (RLIMIT_AS, addressSpace) != 0) || (cpu != nullptr && ::setrlimit (RLIMIT_CPU, cpu) != 0))
            ::_exit (127);
        // The signals the host ignores or blocks stay so across exec: the child starts with none.
        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::signal (SIGPIPE, SIG_DFL);
        ::execve (launch.program.c_str(), argv, envp);
        ::_exit (127);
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
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0)
            becomeChildProgram (launch, parent, nullDevice, argv.data(), envp.data(),
                                launch.addressSpaceLimitBytes.has_value() ? &addressSpace : nullptr,
                                launch.cpuLimitSeconds.has_value() ? &cpu : nullptr);
        ::close (nullDevice);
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
    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace Quorvane::Nimbrel::Processors
