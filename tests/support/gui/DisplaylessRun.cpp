/*
 * Starts the running test executable again as a child process with a changed environment, and
 * checks how its tests behave when DISPLAY is unset, names a number nobody listens on, or names a
 * socket that takes connections without answering. The process runner builds the child's
 * environment and arguments, sends its output to a file and polls it against a time limit. The two
 * expectation functions at the end combine that runner with the display helpers. They keep the
 * silent listener alive until their child runs are over, because closing it would turn a server
 * that does not answer into no server at all.
 */
#include "DisplaylessRun.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace nimbrel::test
{

namespace
{
    bool isNamedIn (const std::string& variable, const std::vector<std::string>& names)
    {
        // The "=" belongs to the prefix, so "DISPLAY" matches "DISPLAY=:0" but not
        // "DISPLAY_MODE=1".
        for (const auto& name : names)
            if (variable.rfind (name + "=", 0) == 0)
                return true;
        return false;
    }

    std::string variableName (const std::string& assignment)
    {
        return assignment.substr (0, assignment.find ('='));
    }
} // namespace

// A child that cannot be started gives an error text as its output. One that passes the time limit
// is killed, and `ended` and `exitCode` then keep their defaults, so callers check `ended` first.
TestBinaryRun runThisTestBinary (const TestBinaryRunOptions& options)
{
    TestBinaryRun run;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto outputFile = home().getChildFile (options.outputFileName);
    const auto outputPath = outputFile.getFullPathName().toStdString();

    // Added variables also count as replaced: an inherited entry of the same name would otherwise
    // stand earlier in the block, where a lookup finds it first.
    auto replaced = options.removedVariables;
    for (const auto& assignment : options.addedVariables)
        replaced.push_back (variableName (assignment));
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (const std::string variable (*entry); ! isNamedIn (variable, replaced))
            environment.push_back (variable);
    environment.insert (environment.end(), options.addedVariables.begin(), options.addedVariables.end());
    std::vector<char*> environmentPointers;
    // These pointers lead into the strings of `environment`, which must not grow or change until
    // the spawn. The same holds for `argumentTexts` below.
    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());
    environmentPointers.push_back (nullptr);

    std::vector<std::string> argumentTexts { executable };
    for (const auto& argument : options.arguments)
        argumentTexts.push_back (argument.toStdString());
    std::vector<char*> arguments;
    for (auto& argument : argumentTexts)
        arguments.push_back (argument.data());
    arguments.push_back (nullptr);
    const auto timeLimitMs = options.timeLimitMs;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The order matters: stdout goes to the file first, then stderr becomes a copy of it. Both
    // share one file position, so neither overwrites the other.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const auto started = std::chrono::steady_clock::now();
    // posix_spawn returns the error number itself, which is why strerror gets `spawned` and not
    // errno.
    const auto spawned = posix_spawn (&child, executable.c_str(), &actions, nullptr, arguments.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        run.output = "could not start " + juce::String (executable) + ": " + juce::String (std::strerror (spawned));
        return run;
    }

    const auto deadline = started + std::chrono::milliseconds (timeLimitMs);
    int status = 0;
    while (true)
    {
        // WNOHANG makes this return 0 while the child runs, so the loop gets to its deadline
        // check.
        const auto waited = waitpid (child, &status, WNOHANG);
        if (waited == child)
        {
            run.ended = true;
            // Death by a signal is reported as a shell does it: signal 11 gives 139.
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            kill (child, SIGKILL);
            // This wait blocks until the killed child is reaped, so no zombie stays behind and the
            // output file has its last write before it is read.
            waitpid (child, &status, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    run.output = outputFile.loadFileAsString();
    return run;
}

// An empty `unusableDisplay` leaves DISPLAY unset in the child, since the inherited value is
// removed in either case.
DisplaylessRun runWithoutDisplay (const juce::String& filter, int timeLimitMs, const juce::String& unusableDisplay)
{
    std::vector<std::string> display;
    if (unusableDisplay.isNotEmpty())
        display.push_back ("DISPLAY=" + unusableDisplay.toStdString());
    return runThisTestBinary ({ { "--gtest_filter=" + filter }, { "DISPLAY", "NIMBREL_REQUIRE_DISPLAY" }, display, timeLimitMs });
}

namespace
{
    // Display numbers far above those Xvfb and scripts/test.sh pick.
    constexpr int firstUnusedDisplayNumber = 3100;
    // The silent server searches 3100 to 3299 and the dead display 3300 to 3499, so the two cannot
    // pick the same number.
    constexpr int unusedDisplayNumbers = 200;

    // A socket bound to the abstract address at which Xlib looks for local display `number` first,
    // or -1 when a server (or another test) holds it or its socket file exists.
    int bindDisplayAddress (int number)
    {
        const auto path = "/tmp/.X11-unix/X" + std::to_string (number);
        // A server listening just on the socket file would not make the bind below fail, so the
        // file needs its own check.
        if (juce::File (path).exists())
            return -1;

        // Close-on-exec keeps the spawned children from inheriting the socket and holding the
        // address after it is closed here.
        const int socket = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return -1;

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The first byte of `sun_path` stays zero, which marks an abstract address; the name
        // follows it without a terminator.
        std::memcpy (address.sun_path + 1, path.data(), path.size());
        // The length must be exact, because further zero bytes would count as part of the name.
        // The 20 characters of "/tmp/.X11-unix/X3100" give the offset plus 21.
        const auto length = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + 1 + path.size());
        if (::bind (socket, reinterpret_cast<const sockaddr*> (&address), length) != 0)
        {
            ::close (socket);
            return -1;
        }
        return socket;
    }
} // namespace

SilentDisplayServer::SilentDisplayServer()
{
    for (int candidate = firstUnusedDisplayNumber; candidate < firstUnusedDisplayNumber + unusedDisplayNumbers; ++candidate)
    {
        const int socket = bindDisplayAddress (candidate);
        if (socket < 0)
            continue;
        // Nothing calls accept: the kernel completes connections into the backlog, so a client
        // connects and then waits for a reply.
        if (::listen (socket, 64) == 0)
        {
            listener = socket;
            number = candidate;
            return;
        }
        ::close (socket);
    }
}

SilentDisplayServer::~SilentDisplayServer()
{
    if (listener >= 0)
        ::close (listener);
}

juce::String SilentDisplayServer::displayName() const
{
    return number >= 0 ? ":" + juce::String (number) : juce::String();
}

// Binding proves the number free, and closing releases the address at once, so a connection is
// refused. The number is not reserved afterwards; the result is empty when none is free.
juce::String deadDisplayName()
{
    for (int candidate = firstUnusedDisplayNumber + unusedDisplayNumbers; candidate < firstUnusedDisplayNumber + 2 * unusedDisplayNumbers; ++candidate)
        if (const int socket = bindDisplayAddress (candidate); socket >= 0)
        {
            ::close (socket);
            return ":" + juce::String (candidate);
        }
    return {};
}

namespace
{
    // A child run that ended by itself within its time limit with every test it ran passed, and
    // that ran `filter`'s suite.
    void expectPassedWhole (const DisplaylessRun& run, const juce::String& filter)
    {
        SCOPED_TRACE (filter.toStdString());
        const auto tail = run.output.getLastCharacters (4000);
        ASSERT_TRUE (run.ended) << "still running after " << run.seconds << " s:\n" << tail;
        EXPECT_EQ (run.exitCode, 0) << tail;
        // An exit code of 0 is not enough, as a filter that matches nothing can also give it. For
        // "Canvas.*" this looks for an OK line starting with "Canvas.", and the dot keeps
        // "CanvasInput" from matching.
        EXPECT_TRUE (run.output.contains ("[       OK ] " + filter.upToFirstOccurrenceOf (".", true, false))) << tail;
        EXPECT_FALSE (run.output.contains ("[  SKIPPED ]")) << tail;
    }
} // namespace

void expectSuitesRunOnEveryUnusableDisplay (const juce::StringArray& filters, int timeLimitMs)
{
    const SilentDisplayServer stopped;
    const auto dead = deadDisplayName();
    ASSERT_TRUE (stopped.displayName().isNotEmpty() && dead.isNotEmpty()) << "no free display number";

    // Without a server or without DISPLAY nothing waits: all the suites in one process each.
    const auto all = filters.joinIntoString (":");
    for (const auto& [what, display] : { std::pair<const char*, juce::String> { "DISPLAY unset", {} }, { "no server", dead } })
    {
        SCOPED_TRACE (what);
        const auto run = runWithoutDisplay (all, timeLimitMs, display);
        for (const auto& filter : filters)
            expectPassedWhole (run, filter);
    }

    SCOPED_TRACE ("a stopped server");
    std::vector<std::future<DisplaylessRun>> runs;
    for (int i = 0; i < filters.size(); ++i)
    {
        // The children run at the same time, so each needs its own output file; a shared one would
        // be truncated and mixed.
        TestBinaryRunOptions options { { "--gtest_filter=" + filters[i] }, { "DISPLAY", "NIMBREL_REQUIRE_DISPLAY" },
                                       { "DISPLAY=" + stopped.displayName().toStdString() }, timeLimitMs,
                                       "child-run-output-" + juce::String (i) + ".txt" };
        // The lambda copies `options`, which ends with this loop pass. The checks stay on the
        // calling thread, which collects the results below.
        runs.push_back (std::async (std::launch::async, [options] { return runThisTestBinary (options); }));
    }
    for (int i = 0; i < filters.size(); ++i)
        expectPassedWhole (runs[static_cast<std::size_t> (i)].get(), filters[i]);
}

// Unlike the check above, this one expects skipped tests: the child must end by itself with code 0
// and print the reason that fits its display.
void expectTestsEndOnEveryUnusableDisplay (const juce::String& filter, const juce::String& suite, int timeLimitMs)
{
    const SilentDisplayServer stopped;
    const auto dead = deadDisplayName();
    ASSERT_TRUE (stopped.displayName().isNotEmpty() && dead.isNotEmpty()) << "no free display number";

    struct UnusableDisplay
    {
        const char* what;
        juce::String display, reason;
    };
    // Reasons are matched as substrings; the last stops before the waiting time, so the check does
    // not depend on its length.
    const UnusableDisplay displays[] {
        { "DISPLAY unset", {}, "no X display (DISPLAY is not set)" },
        { "no server", dead, "no X display (no X server listens on DISPLAY=" + dead + ")" },
        { "a stopped server", stopped.displayName(), "no X display (the X server on DISPLAY=" + stopped.displayName()
                                                         + " took the connection and did not answer within" },
    };

    for (const auto& [what, display, reason] : displays)
    {
        SCOPED_TRACE (what);
        const auto run = runWithoutDisplay (filter, timeLimitMs, display);
        // A failure here leaves the whole function, so the remaining displays are not tried.
        ASSERT_TRUE (run.ended) << "still running after " << run.seconds << " s:\n" << run.output.getLastCharacters (4000);
        EXPECT_EQ (run.exitCode, 0) << run.output.getLastCharacters (4000);
        EXPECT_TRUE (run.output.contains (suite + ".")) << run.output.getLastCharacters (4000);
        EXPECT_TRUE (run.output.contains ("[  SKIPPED ]"));
        EXPECT_TRUE (run.output.contains (reason)) << run.output.getLastCharacters (4000);
    }
}

} // namespace nimbrel::test
