#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// Starts a program of ours or of the system as a child process that holds nothing of the host's:
// it is given the three standard descriptors named here and no other (whatever the host's other
// threads opened is closed before the program runs), the environment named here and no other,
// its own working folder, and optional limits on its address space and CPU time. It is killed
// when the thread that started it ends (the host crashing included), so a thread that starts one
// must live until it has reaped it.
//
// The host's other descriptors are closed by close_range; where the kernel or a sandbox refuses it,
// by each descriptor /proc/self/fd lists, else by every number below the open-file limit. When
// none of these can be done the program is not run: the child ends and no process is returned.
//
// Everything the child needs is prepared before it starts. Until its program runs, the child shares
// the caller's memory (as vfork's child does) and makes raw system calls only: starting it copies
// nothing of the host's address space, and leaves none of the host's pages write-protected for its
// threads (the audio thread among them) to fault on afterwards.
// Tests only: the ways of closing the host's descriptors that the child takes as refused, as a
// kernel before 5.9 or a sandbox's system-call filter refuses close_range, so that each way after
// it can be checked on any machine.
struct RefusedDescriptorClosing
{
    bool closeRange = false;
    bool descriptorFolder = false;   // reading /proc/self/fd
    bool descriptorLimit = false;    // closing every number below RLIMIT_NOFILE
};

struct ChildProcessLaunch
{
    std::string program;                   // an absolute path
    std::vector<std::string> arguments;    // argv, the program's name first
    std::vector<std::string> environment;  // "NAME=value" each
    std::string workingFolder;
    int standardInput = -1, standardOutput = -1, standardError = -1;   // -1: /dev/null
    std::optional<std::uint64_t> addressSpaceLimitBytes;   // RLIMIT_AS
    std::optional<std::uint64_t> cpuLimitSeconds;          // RLIMIT_CPU: SIGXCPU there, SIGKILL a second later
    RefusedDescriptorClosing refusedForTesting;             // nothing refused outside the tests
};

// The child's process id, or -1 when none could be started (its program not run, the child
// reaped). The descriptors handed over stay
// open in the caller, who closes its copies.
[[nodiscard]] pid_t launchChildProcess (const ChildProcessLaunch& launch) noexcept;

// Kills the child at once and waits for its end; its exit status, or -1 when it was not ours.
int killAndReapChildProcess (pid_t child) noexcept;

} // namespace Quorvane::Nimbrel::Processors
