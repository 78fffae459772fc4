// The shared child launcher (the Pd engine's and the background decoder's): the child holds the
// three descriptors it is given and no other, the environment it is given and no other, its own
// working folder and the limits it is given; killing it reaps it.

#include "processors/files/ChildProcessLaunch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace proc = Quorvane::Nimbrel::Processors;

// Runs `script` in /bin/sh through the launcher and returns what it printed.
std::string runShell (const std::string& script, proc::ChildProcessLaunch launch)
{
    int output[2] = { -1, -1 };
    EXPECT_EQ (::pipe2 (output, O_CLOEXEC), 0);
    launch.program = "/bin/sh";
    launch.arguments = { "sh", "-c", script };
    launch.standardOutput = output[1];
    const auto child = proc::launchChildProcess (launch);
    ::close (output[1]);
    EXPECT_GT (child, 0);

    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = ::read (output[0], buffer, sizeof (buffer))) > 0;)
        printed.append (buffer, static_cast<std::size_t> (got));
    ::close (output[0]);
    int status = 0;
    EXPECT_EQ (::waitpid (child, &status, 0), child);
    return printed;
}

TEST (ChildProcessLaunch, TheChildHoldsOnlyItsOwnDescriptorsEnvironmentFolderAndLimits)
{
    // A descriptor the host left open to children, and a variable of the host's.
    const int leaked = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (leaked, 0);
    ::setenv ("NIMBREL_HOST_ONLY", "1", 1);
    const auto folder = std::filesystem::temp_directory_path() / ("launch-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);

    proc::ChildProcessLaunch launch;
    launch.environment = { "HOME=" + folder.string(), "LANG=C" };
    launch.workingFolder = folder.string();
    launch.addressSpaceLimitBytes = 512ull * 1024ull * 1024ull;
    launch.cpuLimitSeconds = 7;
    const auto printed = runShell ("ls /proc/$$/fd | tr '\\n' ' '; echo; pwd; ulimit -v; ulimit -t; env | grep -c NIMBREL_HOST_ONLY; echo $HOME",
                                   launch);
    ::close (leaked);
    ::unsetenv ("NIMBREL_HOST_ONLY");

    EXPECT_EQ (printed, "0 1 2 \n" + folder.string() + "\n524288\n7\n0\n" + folder.string() + "\n");
    std::filesystem::remove_all (folder);
}

TEST (ChildProcessLaunch, KillingAChildReapsItAtOnce)
{
    proc::ChildProcessLaunch launch;
    launch.program = "/bin/sleep";
    launch.arguments = { "sleep", "600" };
    launch.workingFolder = "/";
    const auto child = proc::launchChildProcess (launch);
    ASSERT_GT (child, 0);

    const auto status = proc::killAndReapChildProcess (child);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    errno = 0;
    EXPECT_EQ (::kill (child, 0), -1);
    EXPECT_EQ (errno, ESRCH) << "reaped: no process and no zombie by that id";
}

TEST (ChildProcessLaunch, AProgramThatCannotRunEndsTheChildWithoutRunningTheHostsCode)
{
    proc::ChildProcessLaunch launch;
    launch.program = "/nonexistent/program";
    launch.arguments = { "program" };
    launch.workingFolder = "/";
    const auto child = proc::launchChildProcess (launch);
    ASSERT_GT (child, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 127);
}

} // namespace
