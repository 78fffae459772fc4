#include "XdoInput.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbrel::test::xdo
{

bool run (const juce::StringArray& arguments)
{
    // Started with posix_spawn, which does not copy the test process: a fork of a sanitized test
    // process copied its page tables and left every page it wrote next to fault once more, and the
    // window suites start xdotool thousands of times.
    std::vector<std::string> words { "xdotool" };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;

    // xdotool ends within milliseconds; one that hangs (a display gone away) is stopped after 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    int status = 0;
    while (true)
    {
        const auto waited = ::waitpid (child, &status, WNOHANG);
        if (waited == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (waited < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

bool moveTo (juce::Point<int> screenPoint)
{
    return run ({ "mousemove", "--sync", juce::String (screenPoint.x), juce::String (screenPoint.y) });
}

bool moveTo (const juce::Component& component, juce::Point<int> localPoint)
{
    return moveTo (component.localPointToGlobal (localPoint));
}

bool click (int button)
{
    return run ({ "click", juce::String (button) });
}

bool press (int button)
{
    return run ({ "mousedown", juce::String (button) });
}

bool release (int button)
{
    return run ({ "mouseup", juce::String (button) });
}

bool key (const juce::String& keys)
{
    return run ({ "key", keys });
}

} // namespace nimbrel::test::xdo
