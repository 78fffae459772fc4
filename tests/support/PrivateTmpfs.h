#pragma once

// A small RAM file system that only this test sees, for saves onto a full disk: a helper process
// in a mount namespace of its own mounts a tmpfs of the given size on `mountPoint` and stays
// until the object goes, and the test reaches that file system through the helper's root
// (/proc/<helper>/root<mountPoint>) without changing its own mounts. Needs the rights to make a
// mount namespace (root, as in CI); where there are none, `available()` is false and the test
// skips.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbrel::test
{

class PrivateTmpfs
{
public:
    PrivateTmpfs (const juce::File& mountPoint, int sizeKiB)
    {
        if (! mountPoint.createDirectory().wasOk())
            return;

        int toHelper[2] = { -1, -1 }, fromHelper[2] = { -1, -1 };
        if (::pipe2 (toHelper, O_CLOEXEC) != 0 || ::pipe2 (fromHelper, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toHelper[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromHelper[1], STDOUT_FILENO);

        // `cat` holds the namespace until the test closes its end of the pipe (or dies).
        const std::string size = "size=" + std::to_string (sizeKiB) + "k";
        const std::string script = "mount -t tmpfs -o " + size + " nimbrel-test \"$0\" 2>/dev/null && echo ready && exec cat";
        const std::string path = mountPoint.getFullPathName().toStdString();
        const char* arguments[] = { "unshare", "--mount", "--propagation", "private", "sh", "-c", script.c_str(), path.c_str(), nullptr };
        const bool spawned = ::posix_spawnp (&helper, "unshare", &actions, nullptr, const_cast<char* const*> (arguments), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        ::close (toHelper[0]);
        ::close (fromHelper[1]);
        writeEnd = toHelper[1];

        if (! spawned)
        {
            helper = -1;
            ::close (fromHelper[0]);
            return;
        }

        // The helper answers "ready" or ends (no rights, no unshare): the read returns either way.
        char answer[8] = {};
        std::size_t got = 0;
        while (got < 6)
        {
            const auto n = ::read (fromHelper[0], answer + got, 6 - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t> (n);
        }
        ::close (fromHelper[0]);

        if (std::string (answer, got) == "ready\n")
            root = juce::File ("/proc/" + juce::String (static_cast<int> (helper)) + "/root" + mountPoint.getFullPathName());
    }

    ~PrivateTmpfs()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);
        if (helper > 0)
        {
            int status = 0;
            while (::waitpid (helper, &status, 0) < 0 && errno == EINTR) {}
        }
    }

    PrivateTmpfs (const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator= (const PrivateTmpfs&) = delete;

    [[nodiscard]] bool available() const { return root != juce::File(); }

    // The file system's root folder as this process reaches it.
    [[nodiscard]] const juce::File& folder() const { return root; }

    // Writes a file of zeros until the file system is full; true when it filled up.
    static bool fill (const juce::File& filler, std::size_t leaveFreeBytes = 0)
    {
        const int descriptor = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return false;

        const std::string zeros (4096, '\0');
        off_t size = 0;
        bool full = false;
        while (! full)
        {
            const auto n = ::write (descriptor, zeros.data(), zeros.size());
            full = n < static_cast<ssize_t> (zeros.size()) && ! (n < 0 && errno == EINTR);
            size += n > 0 ? n : 0;
        }
        const bool shrunk = leaveFreeBytes == 0 || ::ftruncate (descriptor, size > static_cast<off_t> (leaveFreeBytes) ? size - static_cast<off_t> (leaveFreeBytes) : 0) == 0;
        ::close (descriptor);
        return shrunk;
    }

private:
    pid_t helper = -1;
    int writeEnd = -1;
    juce::File root;
};

} // namespace nimbrel::test
