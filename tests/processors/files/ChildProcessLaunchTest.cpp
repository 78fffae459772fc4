// The shared child launcher (the Pd engine's and the background decoder's): the child holds the
// three descriptors it is given and no other, the environment it is given and no other, its own
// working folder and the limits it is given; killing it reaps it.

#include "processors/files/ChildProcessLaunch.h"
#include "SanitizedBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Runs `program` (argv[0] `name`) in "/" through the launcher and waits for its end: its wait
// status, or -1 when it could not start.
int runToItsEnd (const std::string& program, const std::string& name)
{
    proc::ChildProcessLaunch launch;
    launch.program = program;
    launch.arguments = { name };
    launch.workingFolder = "/";
    const auto child = proc::launchChildProcess (launch);
    EXPECT_GT (child, 0);
    if (child <= 0)
        return -1;
    int status = 0;
    EXPECT_EQ (::waitpid (child, &status, 0), child);
    return status;
}

// Lists the descriptors the child's shell holds, one a line, from ls while the shell waits for it
// with nothing else open: in a pipeline (`ls ... | tr ...`) the shell would still hold the pipe
// it is building while ls reads, and show 3 and 4 now and then. ls's own descriptors are its own.
constexpr const char* listTheShellsDescriptors = "ls /proc/$$/fd";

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
    const auto printed = runShell (std::string (listTheShellsDescriptors) + "; pwd; ulimit -v; ulimit -t; env | grep -c NIMBREL_HOST_ONLY; echo $HOME",
                                   launch);
    ::close (leaked);
    ::unsetenv ("NIMBREL_HOST_ONLY");

    EXPECT_EQ (printed, "0\n1\n2\n" + folder.string() + "\n524288\n7\n0\n" + folder.string() + "\n");
    std::filesystem::remove_all (folder);
}

// Many descriptors held by the host and left open to children, sockets among them, the last at
// the top of the open-file limit; all closed again when it goes.
class HostHoldingManyDescriptors
{
public:
    explicit HostHoldingManyDescriptors (int count)
    {
        ::getrlimit (RLIMIT_NOFILE, &previousLimit);
        rlimit raised = previousLimit;
        raised.rlim_cur = std::min<rlim_t> (previousLimit.rlim_max, static_cast<rlim_t> (count) + 64);
        ::setrlimit (RLIMIT_NOFILE, &raised);
        for (int i = 0; i + 2 < count; i += 2)
        {
            int pair[2] = { -1, -1 };
            if (::socketpair (AF_UNIX, SOCK_STREAM, 0, pair) != 0)
                break;
            held.insert (held.end(), { pair[0], pair[1] });
        }
        held.push_back (::dup2 (held.front(), static_cast<int> (raised.rlim_cur) - 1));
    }

    ~HostHoldingManyDescriptors()
    {
        for (const int descriptor : held)
            ::close (descriptor);
        ::setrlimit (RLIMIT_NOFILE, &previousLimit);
    }

    std::size_t size() const noexcept { return held.size(); }

private:
    rlimit previousLimit {};
    std::vector<int> held;
};

TEST (ChildProcessLaunch, EveryWayOfClosingTheHostsDescriptorsLeavesTheChildOnlyItsOwn)
{
    // close_range first; where a kernel or a sandbox refuses it, the listing of /proc/self/fd; where
    // that cannot be read either, every number below the open-file limit.
    const HostHoldingManyDescriptors host (5002);
    ASSERT_GE (host.size(), 1000u);
    const struct
    {
        const char* name;
        proc::RefusedDescriptorClosing refused;
    } cases[] = {
        { "close_range", {} },
        { "the listing of the descriptors", { true, false, false } },
        { "every number below the limit", { true, true, false } },
    };
    for (const auto& c : cases)
    {
        proc::ChildProcessLaunch launch;
        launch.workingFolder = "/";
        launch.refusedForTesting = c.refused;
        EXPECT_EQ (runShell (listTheShellsDescriptors, launch), "0\n1\n2\n") << c.name;
    }
}

TEST (ChildProcessLaunch, AChildThatCannotCloseTheHostsDescriptorsDoesNotRunItsProgram)
{
    if (NIMBREL_THREAD_SANITIZED_BUILD)
        GTEST_SKIP() << "ThreadSanitizer starts every child by copying the process, so the child's report stays in its copy";
    const HostHoldingManyDescriptors host (64);
    const auto folder = std::filesystem::temp_directory_path() / ("launch-refused-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);

    proc::ChildProcessLaunch launch;
    launch.program = "/bin/sh";
    launch.arguments = { "sh", "-c", "echo ran > ran" };
    launch.workingFolder = folder.string();
    launch.refusedForTesting = { true, true, true };
    EXPECT_EQ (proc::launchChildProcess (launch), -1);

    EXPECT_FALSE (std::filesystem::exists (folder / "ran"));
    errno = 0;
    EXPECT_EQ (::waitpid (-1, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD) << "the child was reaped";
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
    const auto status = runToItsEnd ("/nonexistent/program", "program");
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 127);
}

TEST (ChildProcessLaunch, TheChildStartsWithNoSignalBlockedAndSigpipeAtItsDefault)
{
    // A host thread with every signal blocked and SIGPIPE ignored, as audio hosts often run.
    sigset_t all, previous;
    ::sigfillset (&all);
    ASSERT_EQ (::pthread_sigmask (SIG_SETMASK, &all, &previous), 0);
    const auto previousPipe = ::signal (SIGPIPE, SIG_IGN);

    proc::ChildProcessLaunch launch;
    launch.workingFolder = "/";
    // grep reads its own state: the shell blocks every signal while it starts a command, so its
    // state read from beside it would depend on the moment.
    const auto printed = runShell ("exec grep -E '^Sig(Blk|Ign)' /proc/self/status", launch);
    ::signal (SIGPIPE, previousPipe);
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);

    EXPECT_NE (printed.find ("SigBlk:\t0000000000000000"), std::string::npos) << printed;
    const auto ignoredAt = printed.find ("SigIgn:\t");
    ASSERT_NE (ignoredAt, std::string::npos) << printed;
    const auto ignored = std::stoull (printed.substr (ignoredAt + 8, 16), nullptr, 16);
    EXPECT_EQ (ignored & (1ull << (SIGPIPE - 1)), 0u) << printed;
}

// The minor page faults this thread has taken so far.
long threadMinorFaults()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST (ChildProcessLaunch, StartingAChildLeavesTheHostsMemoryWritableWithoutAFault)
{
    // Copying the host's address space for the child would write-protect every page the host
    // holds, so its threads (the audio thread among them) would fault once on each page they
    // wrote afterwards, even after the child had run its program.
    if (NIMBREL_THREAD_SANITIZED_BUILD)
        GTEST_SKIP() << "ThreadSanitizer starts every child by copying the process";
    constexpr std::size_t pageCount = 2048;
    const auto pageBytes = static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
    const auto bytes = pageCount * pageBytes;
    auto* memory = static_cast<volatile char*> (::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (memory, MAP_FAILED);
    ::madvise (const_cast<char*> (memory), bytes, MADV_NOHUGEPAGE);
    const auto writeEveryPage = [&] (char value) {
        for (std::size_t page = 0; page < pageCount; ++page)
            memory[page * pageBytes] = value;
    };
    writeEveryPage (1);

    const auto status = runToItsEnd ("/bin/true", "true");
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    const auto faultsBefore = threadMinorFaults();
    writeEveryPage (2);
    const auto faults = threadMinorFaults() - faultsBefore;
    ::munmap (const_cast<char*> (memory), bytes);
    EXPECT_LT (faults, static_cast<long> (pageCount / 16)) << "faults on " << pageCount << " pages written after the launch";
}

} // namespace
