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

namespace
{
    bool isNamedIn (const std::string& variable, const std::vector<std::string>& names)
    {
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

TestBinaryRun runThisTestBinary (const TestBinaryRunOptions& options)
{
    TestBinaryRun run;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto outputFile = home().getChildFile ("child-run-output.txt");
    const auto outputPath = outputFile.getFullPathName().toStdString();

    auto replaced = options.removedVariables;
    for (const auto& assignment : options.addedVariables)
        replaced.push_back (variableName (assignment));
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (const std::string variable (*entry); ! isNamedIn (variable, replaced))
            environment.push_back (variable);
    environment.insert (environment.end(), options.addedVariables.begin(), options.addedVariables.end());
    std::vector<char*> environmentPointers;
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

DisplaylessRun runWithoutDisplay (const juce::String& filter, int timeLimitMs)
{
    return runThisTestBinary ({ { "--gtest_filter=" + filter }, { "DISPLAY", "NIMBREL_REQUIRE_DISPLAY" }, {}, timeLimitMs });
}

} // namespace nimbrel::test
