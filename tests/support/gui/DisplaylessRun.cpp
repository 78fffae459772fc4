#include "DisplaylessRun.h"

#include "TestHome.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbrel::test
{

DisplaylessRun runWithoutDisplay (const juce::String& filter, int timeLimitMs)
{
    DisplaylessRun run;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto outputFile = home().getChildFile ("displayless-run-output.txt");
    const auto outputPath = outputFile.getFullPathName().toStdString();

    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        if (variable.rfind ("DISPLAY=", 0) != 0 && variable.rfind ("NIMBREL_REQUIRE_DISPLAY=", 0) != 0)
            environment.push_back (variable);
    }
    std::vector<char*> environmentPointers;
    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());
    environmentPointers.push_back (nullptr);

    auto filterArgument = "--gtest_filter=" + filter.toStdString();
    std::vector<char*> arguments { const_cast<char*> (executable.c_str()), filterArgument.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const auto started = std::chrono::steady_clock::now();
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
        const auto waited = waitpid (child, &status, WNOHANG);
        if (waited == child)
        {
            run.ended = true;
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    run.output = outputFile.loadFileAsString();
    return run;
}

} // namespace nimbrel::test
