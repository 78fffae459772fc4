#include "ui/canvas/BackgroundDecoderProcess.h"

#include "processors/files/ChildProcessLaunch.h"
#include "processors/files/Sha256.h"
#include "ui/canvas/BackgroundDecoderProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define NIMBREL_DECODER_UNDER_SANITIZER 1
    #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define NIMBREL_DECODER_UNDER_SANITIZER 1
#endif

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace proc = Processors;

    constexpr const char* childDecodeNotDrawnText =
        "This image could not be drawn: the file may be damaged, or too complex for a background. Save it as a PNG.";
    constexpr const char* childDecodeTooLongText = "This image takes too long to decode: save it as a PNG of fewer pixels.";
    constexpr const char* childDecodeMissingText =
        "This image could not be drawn: the plug-in's image decoder (nimbrel_background_decoder) is missing beside it. Install the plug-in again.";
    constexpr const char* childDecodeNotRunnableText =
        "This image could not be drawn: the plug-in's image decoder (nimbrel_background_decoder) beside it cannot be run. Install the plug-in again.";
    constexpr const char* childDecodeNoProcessText =
        "This image could not be drawn now: no process could be started for it. Nothing is held against the image: it is decoded again when it is shown or imported again.";
    // The launcher's exit status for a child whose program could not be started.
    constexpr int childNotStartedStatus = 127;
    constexpr const char* childDecodeBusyText =
        "This image could not be decoded in time: the computer is too busy just now. Nothing is held against the image: it is decoded again when it is shown or imported again.";
    // A decoder ended by a signal that neither it nor its limits sent.
    constexpr const char* childDecodeEndedFromOutsideText =
        "This image could not be decoded: something outside the plug-in ended its decoder (%s)%s. Nothing is held against the image: it is decoded again when it is shown or imported again.";
    constexpr const char* childDecodeMemoryShortHint = ", as the system does when its memory runs short";
    // The watch sleeps on the child's sockets and its end; it wakes at least this often to look at
    // `stop` (a flag, which nothing can wait on), and sooner when the CPU budget, the silence limit or
    // the deadline could run out.
    constexpr double childDecodeStopCheckSeconds = 0.05;

    std::atomic<int> runningChildDecoders { 0 };
    std::atomic<std::int64_t> startedChildDecoders { 0 };
    std::atomic<pid_t> lastChildDecoder { -1 };

    struct RememberedFailures
    {
        std::mutex mutex;
        std::map<std::string, juce::String> problemByHash;
    };

    RememberedFailures& rememberedFailures()
    {
        static RememberedFailures failures;
        return failures;
    }

    // The program a test put in the decoder's place; empty for the decoder itself.
    struct ProgramInUse
    {
        std::mutex mutex;
        juce::File program;
    };

    ProgramInUse& programInUse()
    {
        static ProgramInUse inUse;
        return inUse;
    }

    juce::File decoderProgramToStart()
    {
        {
            auto& inUse = programInUse();
            const std::scoped_lock lock (inUse.mutex);
            if (inUse.program != juce::File())
                return inUse.program;
        }
        return findBackgroundDecoderProgram();
    }

    std::string hashOfDecode (const void* data, std::size_t size, const juce::String& mimeType)
    {
        proc::Sha256 hash;
        const auto type = mimeType.toStdString() + '\n';
        hash.update (reinterpret_cast<const unsigned char*> (type.data()), type.size());
        hash.update (static_cast<const unsigned char*> (data), size);
        return hash.hex();
    }

    double processCpuSeconds (clockid_t clock) noexcept
    {
        timespec now {};
        if (clock_gettime (clock, &now) != 0)
            return 0.0;
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }

    // The children's folders are named after the process that made them, "nimbrel-decode-<pid>-…",
    // so that those of a host that was killed before it removed them can be told from those in use.
    constexpr const char* decodeFolderPrefix = "nimbrel-decode-";

    std::filesystem::path decodeFolderParent()
    {
        std::error_code error;
        auto parent = std::filesystem::temp_directory_path (error);
        return error ? std::filesystem::path ("/tmp") : parent;
    }

    // The process that made a decode folder of this name; 0 when it is not one.
    pid_t decodeFolderMaker (const std::string& name)
    {
        const std::string prefix (decodeFolderPrefix);
        if (name.compare (0, prefix.size(), prefix) != 0)
            return 0;
        pid_t pid = 0;
        auto at = prefix.size();
        for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000; ++at)
            pid = pid * 10 + (name[at] - '0');
        return at < name.size() && name[at] == '-' ? pid : 0;
    }

    bool processIsRunning (pid_t pid)
    {
        return ::kill (pid, 0) == 0 || errno == EPERM;
    }

    // A folder of the child's own, empty, mode 0700; removed with what the child left in it.
    struct PrivateDecodeFolder
    {
        std::string path;

        PrivateDecodeFolder()
        {
            auto pattern = (decodeFolderParent() / (decodeFolderPrefix + std::to_string (::getpid()) + "-XXXXXX")).string();
            if (::mkdtemp (pattern.data()) != nullptr)
                path = pattern;
        }
        ~PrivateDecodeFolder()
        {
            // Empty, as it is unless a decoder wrote in it, it goes without opening it: at the
            // open-file limit (where the decode itself failed) nothing can be opened.
            std::error_code ignored;
            if (! path.empty() && ::rmdir (path.c_str()) != 0 && errno != ENOENT)
                std::filesystem::remove_all (path, ignored);
        }
        PrivateDecodeFolder (const PrivateDecodeFolder&) = delete;
        PrivateDecodeFolder& operator= (const PrivateDecodeFolder&) = delete;
    };

    struct ChildSockets
    {
        int toChild = -1, fromChild = -1, childInput = -1, childOutput = -1;

        bool open()
        {
            int input[2] = { -1, -1 }, output[2] = { -1, -1 };
            const bool made = ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) == 0
                           && ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) == 0;
            toChild = input[0];
            childInput = input[1];
            fromChild = output[0];
            childOutput = output[1];
            if (made)
            {
                ::fcntl (toChild, F_SETFL, ::fcntl (toChild, F_GETFL) | O_NONBLOCK);
                ::fcntl (fromChild, F_SETFL, ::fcntl (fromChild, F_GETFL) | O_NONBLOCK);
            }
            return made;
        }
        void closeChildEnds()
        {
            for (int* fd : { &childInput, &childOutput })
                if (*fd >= 0)
                {
                    ::close (*fd);
                    *fd = -1;
                }
        }
        ~ChildSockets()
        {
            closeChildEnds();
            for (int fd : { toChild, fromChild })
                if (fd >= 0)
                    ::close (fd);
        }
    };

    // Reads the answer as it arrives: its kind, then the image's size or the reason's length, then
    // the pixels (straight into the image's rows) or the reason.
    class ChildAnswerReader
    {
    public:
        // False when the answer is malformed: the rest is not read.
        bool take (const std::uint8_t* bytes, std::size_t size)
        {
            while (size > 0 && ! complete && ! malformed)
            {
                const auto used = step (bytes, size);
                bytes += used;
                size -= used;
            }
            return ! malformed;
        }

        [[nodiscard]] bool isComplete() const noexcept { return complete; }

        // Where the pixels still to come can be read straight into the image: the rest of its rows
        // when they lie one after another (the framework's software images do), else the rest of
        // the current row. Nothing before the pixels or after them.
        [[nodiscard]] std::pair<std::uint8_t*, std::size_t> pixelSpace() const noexcept
        {
            if (bits == nullptr || complete || malformed)
                return { nullptr, 0 };
            const bool rowsFollowEachOther = static_cast<std::size_t> (bits->lineStride) == rowBytes;
            const auto rowsAfter = rowsFollowEachOther ? static_cast<std::size_t> (image.getHeight() - row - 1) * rowBytes : 0;
            return { bits->getLinePointer (row) + rowFilled, rowBytes - rowFilled + rowsAfter };
        }

        // `count` bytes were read into `pixelSpace()`.
        void tookPixels (std::size_t count) noexcept
        {
            while (count > 0 && ! complete)
            {
                const auto used = std::min (count, rowBytes - rowFilled);
                advancePixels (used);
                count -= used;
            }
        }

        [[nodiscard]] BackgroundDecodeResult result() const
        {
            if (kind == backgroundDecoderAnswerImage)
                return { image, {} };
            return { {}, problem.isNotEmpty() ? problem : juce::String (childDecodeNotDrawnText) };
        }

    private:
        std::size_t step (const std::uint8_t* bytes, std::size_t size)
        {
            if (kind == 0)
            {
                kind = bytes[0];
                malformed = kind != backgroundDecoderAnswerImage && kind != backgroundDecoderAnswerProblem;
                header.clear();
                return 1;
            }
            const std::size_t headerBytes = kind == backgroundDecoderAnswerImage ? 8 : 4;
            if (header.size() < headerBytes)
            {
                const auto used = std::min (size, headerBytes - header.size());
                header.insert (header.end(), bytes, bytes + used);
                if (header.size() == headerBytes)
                    begin();
                return used;
            }
            return kind == backgroundDecoderAnswerImage ? takePixels (bytes, size) : takeProblem (bytes, size);
        }

        void begin()
        {
            std::uint32_t first = 0, second = 0;
            std::memcpy (&first, header.data(), 4);
            if (kind == backgroundDecoderAnswerProblem)
            {
                malformed = first > backgroundDecoderMaximumProblemBytes;
                problemLength = first;
                complete = ! malformed && problemLength == 0;
                return;
            }
            std::memcpy (&second, header.data() + 4, 4);
            if (! isBackgroundImageSizeAllowed (first, second))
            {
                malformed = true;
                return;
            }
            image = juce::Image (juce::Image::ARGB, static_cast<int> (first), static_cast<int> (second), false, juce::SoftwareImageType());
            bits = std::make_unique<juce::Image::BitmapData> (image, juce::Image::BitmapData::writeOnly);
            malformed = bits->pixelStride != 4;
            rowBytes = static_cast<std::size_t> (first) * 4u;
        }

        std::size_t takePixels (const std::uint8_t* bytes, std::size_t size)
        {
            const auto used = std::min (size, rowBytes - rowFilled);
            std::memcpy (bits->getLinePointer (row) + rowFilled, bytes, used);
            advancePixels (used);
            return used;
        }

        // `used` bytes of the current row are in place (no more than it has left).
        void advancePixels (std::size_t used) noexcept
        {
            rowFilled += used;
            if (rowFilled == rowBytes)
            {
                rowFilled = 0;
                if (++row == image.getHeight())
                {
                    bits.reset();
                    complete = true;
                }
            }
        }

        std::size_t takeProblem (const std::uint8_t* bytes, std::size_t size)
        {
            const auto used = std::min (size, problemLength - problemBytes.size());
            problemBytes.append (reinterpret_cast<const char*> (bytes), used);
            if (problemBytes.size() == problemLength)
            {
                problem = juce::String::fromUTF8 (problemBytes.data(), static_cast<int> (problemBytes.size()));
                complete = true;
            }
            return used;
        }

        std::uint8_t kind = 0;
        std::vector<std::uint8_t> header;
        bool complete = false, malformed = false;
        juce::Image image;
        std::unique_ptr<juce::Image::BitmapData> bits;
        std::size_t rowBytes = 0, rowFilled = 0;
        int row = 0;
        std::size_t problemLength = 0;
        std::string problemBytes;
        juce::String problem;
    };

    // The signals a process brings on itself: a fault of its own code (on the image's data), its
    // own abort, or its memory limit (which makes an allocation fail, and the decoder abort).
    bool isSignalOfItsOwn (int signal) noexcept
    {
        return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT || signal == SIGTRAP
            || signal == SIGSYS;
    }

    juce::String signalName (int signal)
    {
        if (const char* abbreviation = ::sigabbrev_np (signal); abbreviation != nullptr)
            return juce::String ("SIG") + abbreviation;
        return "signal " + juce::String (signal);
    }

    std::string requestHeader (const juce::String& mimeType, std::size_t size)
    {
        auto type = mimeType.toStdString();
        if (type.size() > backgroundDecoderMaximumMimeBytes)
            type.clear();
        const auto typeLength = static_cast<std::uint32_t> (type.size());
        const auto dataLength = static_cast<std::uint64_t> (size);
        std::string header (reinterpret_cast<const char*> (&typeLength), sizeof (typeLength));
        header += type;
        header.append (reinterpret_cast<const char*> (&dataLength), sizeof (dataLength));
        return header;
    }

    double secondsOf (const timeval& time) noexcept
    {
        return static_cast<double> (time.tv_sec) + static_cast<double> (time.tv_usec) * 1.0e-6;
    }

    struct ChildWatch
    {
        pid_t child = -1;
        bool reaped = false;
        int status = 0;
        double cpuSecondsUsed = 0.0;   // once it has ended on its own
        int endDescriptor = -1;   // readable once the child has ended (a pidfd); -1 on kernels without one

        ~ChildWatch()
        {
            end();
            if (endDescriptor >= 0)
                ::close (endDescriptor);
        }
        void watchEnd()
        {
#if defined(SYS_pidfd_open)
            endDescriptor = static_cast<int> (::syscall (SYS_pidfd_open, child, 0));
#endif
        }
        void end()
        {
            if (child > 0 && ! reaped)
            {
                status = proc::killAndReapChildProcess (child);
                reaped = true;
                --runningChildDecoders;
            }
        }
        // The child has ended on its own: reaped now. False while it runs.
        bool reapIfEnded()
        {
            if (reaped)
                return true;
            rusage used {};
            if (::wait4 (child, &status, WNOHANG, &used) != child)
                return false;
            cpuSecondsUsed = secondsOf (used.ru_utime) + secondsOf (used.ru_stime);
            reaped = true;
            --runningChildDecoders;
            return true;
        }
    };

    BackgroundChildDecode runChildDecode (const juce::File& program, const void* data, std::size_t size, const juce::String& mimeType,
                                          double cpuBudgetSeconds, const std::atomic<bool>* stop, const BackgroundDecoderWaits& waits)
    {
        BackgroundChildDecode outcome;
        const auto stopped = [stop] { return stop != nullptr && stop->load(); };
        const PrivateDecodeFolder folder;
        ChildSockets sockets;
        if (folder.path.empty() || ! sockets.open())
        {
            outcome.result.problem = childDecodeNoProcessText;
            outcome.tryAgainLater = true;
            return outcome;
        }

        proc::ChildProcessLaunch launch;
        launch.program = program.getFullPathName().toStdString();
        launch.arguments = { launch.program };
        launch.environment = { "HOME=" + folder.path, "LANG=C.UTF-8" };
        launch.workingFolder = folder.path;
        launch.standardInput = sockets.childInput;
        launch.standardOutput = sockets.childOutput;
#if ! defined(NIMBREL_DECODER_UNDER_SANITIZER)
        // (A sanitizer's runtime reserves terabytes of address space: a checked build's child has
        // its CPU limit only.)
        launch.addressSpaceLimitBytes = backgroundDecoderAddressSpaceBytes;
#endif
        // The kernel's own stop, a second past the watch's, for a child the watch no longer sees.
        launch.cpuLimitSeconds = static_cast<std::uint64_t> (std::ceil (std::max (cpuBudgetSeconds, 0.0))) + 1;

        ChildWatch watch;
        watch.child = proc::launchChildProcess (launch);
        sockets.closeChildEnds();
        if (watch.child <= 0)
        {
            watch.child = -1;
            outcome.result.problem = childDecodeNoProcessText;
            outcome.tryAgainLater = true;
            return outcome;
        }
        // The process id first: whoever sees the count go up finds this child's id.
        lastChildDecoder = watch.child;
        ++startedChildDecoders;
        ++runningChildDecoders;
        watch.watchEnd();

        clockid_t childClock {};
        const bool timed = ::clock_getcpuclockid (watch.child, &childClock) == 0;
        const auto pastCpuBudget = [&] { return timed && processCpuSeconds (childClock) > cpuBudgetSeconds; };
        // Silence is time without a byte: a child that takes its request or sends its answer slowly
        // is still answering. But not for ever: a child that sends a byte now and then is answered
        // at the deadline.
        const auto silenceLimit = std::chrono::duration<double> (std::max (waits.silenceSeconds, 0.0));
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                            std::chrono::duration<double> (std::max (waits.deadlineSeconds, 0.0)));
        auto lastByte = started;
        const auto silentTooLong = [&]
        {
            const auto now = std::chrono::steady_clock::now();
            return now - lastByte > silenceLimit || now > deadline;
        };
        // How long the watch may sleep: until one thread could spend the rest of the budget, the
        // silence limit or the deadline is reached, or `stop` is due a look.
        const auto sleepMilliseconds = [&]
        {
            const auto now = std::chrono::steady_clock::now();
            const auto cpuLeft = timed ? cpuBudgetSeconds - processCpuSeconds (childClock) : childDecodeStopCheckSeconds;
            const auto silenceLeft = std::chrono::duration<double> (silenceLimit - (now - lastByte)).count();
            const auto deadlineLeft = std::chrono::duration<double> (deadline - now).count();
            const auto seconds = std::min ({ cpuLeft, silenceLeft, deadlineLeft, childDecodeStopCheckSeconds });
            return static_cast<int> (std::ceil (std::max (seconds, 0.001) * 1000.0));
        };
        // Past the CPU budget the image takes too long; silent or past the deadline within it, the
        // machine gave the child too little time (or the child stopped), which says nothing about
        // the image.
        const auto tooLongOrBusy = [&outcome, &pastCpuBudget]
        {
            const bool busy = ! pastCpuBudget();
            outcome.result.problem = busy ? childDecodeBusyText : childDecodeTooLongText;
            outcome.tryAgainLater = busy;
            return outcome;
        };

        const auto header = requestHeader (mimeType, size);
        std::size_t headerSent = 0, dataSent = 0;
        bool writing = true;
        ChildAnswerReader answer;
        // For what comes before the pixels (and a reason): the pixels are read into the image itself.
        std::vector<std::uint8_t> buffer (16 * 1024);

        for (;;)
        {
            if (stopped())
            {
                outcome.stopped = true;
                return outcome;   // the watch kills and reaps it
            }
            if (pastCpuBudget() || silentTooLong())
                return tooLongOrBusy();

            pollfd fds[2] = { { sockets.fromChild, POLLIN, 0 }, { writing ? sockets.toChild : -1, POLLOUT, 0 } };
            if (::poll (fds, 2, sleepMilliseconds()) < 0 && errno != EINTR)
                break;

            if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
            {
                const bool inHeader = headerSent < header.size();
                const auto* from = inHeader ? header.data() + headerSent : static_cast<const char*> (data) + dataSent;
                const auto left = inHeader ? header.size() - headerSent : size - dataSent;
                const auto sent = ::send (sockets.toChild, from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0)
                {
                    (inHeader ? headerSent : dataSent) += static_cast<std::size_t> (sent);
                    lastByte = std::chrono::steady_clock::now();
                }
                else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    writing = false;   // the child has gone: its end is read below
                if (headerSent == header.size() && dataSent == size)
                    writing = false;
                if (! writing)
                    ::shutdown (sockets.toChild, SHUT_WR);
            }

            if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
            {
                const auto [pixels, pixelRoom] = answer.pixelSpace();
                const auto got = pixelRoom > 0 ? ::recv (sockets.fromChild, pixels, pixelRoom, MSG_DONTWAIT)
                                               : ::recv (sockets.fromChild, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got > 0)
                {
                    lastByte = std::chrono::steady_clock::now();
                    if (pixelRoom > 0)
                    {
                        answer.tookPixels (static_cast<std::size_t> (got));
                    }
                    else if (! answer.take (buffer.data(), static_cast<std::size_t> (got)))
                    {
                        // Nothing it says after this can be read: it is killed and reaped now.
                        outcome.result.problem = childDecodeNotDrawnText;
                        return outcome;
                    }
                    if (answer.isComplete())
                    {
                        outcome.result = answer.result();
                        return outcome;   // the child has nothing more to say: it is killed and reaped
                    }
                }
                else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                {
                    break;   // its output closed before a whole answer
                }
            }
        }

        // No whole answer: the child's end says why. It may take a moment to go after closing
        // its output; it is given as long as the budget allows.
        while (! watch.reapIfEnded() && ! stopped() && ! pastCpuBudget() && ! silentTooLong())
        {
            pollfd ended { watch.endDescriptor, POLLIN, 0 };
            ::poll (&ended, 1, watch.endDescriptor >= 0 ? sleepMilliseconds() : 1);
        }
        if (stopped())
        {
            outcome.stopped = true;
            return outcome;
        }
        if (! watch.reaped)
            return tooLongOrBusy();
        return answerForBackgroundDecoderEnd (watch.status, watch.cpuSecondsUsed, cpuBudgetSeconds);
    }
} // namespace

juce::File findBackgroundDecoderProgram()
{
    Dl_info info {};
    juce::String self;
    if (::dladdr (reinterpret_cast<void*> (&findBackgroundDecoderProgram), &info) != 0 && info.dli_fname != nullptr)
        self = juce::String::fromUTF8 (info.dli_fname);
    // The main program is named as it was started, which may be a relative path.
    if (! juce::File::isAbsolutePath (self))
        self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    return juce::File (self).getSiblingFile (backgroundDecoderProgramName);
}

BackgroundChildDecode answerForBackgroundDecoderEnd (int waitStatus, double cpuSecondsUsed, double cpuBudgetSeconds)
{
    BackgroundChildDecode outcome;
    if (WIFEXITED (waitStatus))
    {
        // Its program is no program, or could not be run: an installation fault.
        const bool notRun = WEXITSTATUS (waitStatus) == childNotStartedStatus;
        outcome.result.problem = notRun ? childDecodeNotRunnableText : childDecodeNotDrawnText;
        outcome.tryAgainLater = notRun;
        return outcome;
    }
    const int signal = WIFSIGNALED (waitStatus) ? WTERMSIG (waitStatus) : 0;
    // Its CPU-time limit sends SIGXCPU, then SIGKILL; only past the budget can they be its own.
    if ((signal == SIGXCPU || signal == SIGKILL) && cpuSecondsUsed >= cpuBudgetSeconds)
        outcome.result.problem = childDecodeTooLongText;
    else if (signal == 0 || isSignalOfItsOwn (signal))
        outcome.result.problem = childDecodeNotDrawnText;
    else
    {
        outcome.result.problem = juce::String::formatted (childDecodeEndedFromOutsideText, signalName (signal).toRawUTF8(),
                                                          signal == SIGKILL ? childDecodeMemoryShortHint : "");
        outcome.tryAgainLater = true;
    }
    return outcome;
}

BackgroundChildDecode decodeBackgroundInChildProcess (const void* data, std::size_t size, const juce::String& mimeType,
                                                      double cpuBudgetSeconds, const std::atomic<bool>* stop, const BackgroundDecoderWaits& waits)
{
    BackgroundChildDecode outcome;
    if (data == nullptr || size == 0)
    {
        outcome.result.problem = "This image is empty.";
        return outcome;
    }
    if (size > backgroundDecoderMaximumDataBytes)
    {
        outcome.result.problem = "This image is too large a file for a background.";
        return outcome;
    }

    const auto hash = hashOfDecode (data, size, mimeType);
    {
        auto& failures = rememberedFailures();
        const std::scoped_lock lock (failures.mutex);
        if (const auto found = failures.problemByHash.find (hash); found != failures.problemByHash.end())
        {
            outcome.result.problem = found->second;
            return outcome;
        }
    }

    static std::once_flag swept;
    std::call_once (swept, [] { removeBackgroundDecodeFoldersOfEndedProcesses (juce::File (decodeFolderParent().string())); });

    const auto program = decoderProgramToStart();
    if (! program.existsAsFile() || ::access (program.getFullPathName().toRawUTF8(), X_OK) != 0)
    {
        outcome.result.problem = program.existsAsFile() ? childDecodeNotRunnableText : childDecodeMissingText;
        outcome.tryAgainLater = true;
        return outcome;
    }

    outcome = runChildDecode (program, data, size, mimeType, cpuBudgetSeconds, stop, waits);
    if (! outcome.stopped && ! outcome.result.isValid() && ! outcome.tryAgainLater)
    {
        auto& failures = rememberedFailures();
        const std::scoped_lock lock (failures.mutex);
        failures.problemByHash[hash] = outcome.result.problem;
    }
    return outcome;
}

BackgroundChildDecode decodeFrontPanelBackgroundAssetInChildProcess (const Serialization::FrontPanelAsset& asset, double cpuBudgetSeconds,
                                                                     const std::atomic<bool>* stop, const BackgroundDecoderWaits& waits)
{
    juce::MemoryBlock bytes;
    if (auto problem = readFrontPanelBackgroundAssetData (asset, bytes); problem.isNotEmpty())
        return { { {}, problem }, false };
    return decodeBackgroundInChildProcess (bytes.getData(), bytes.getSize(), asset.mimeType, cpuBudgetSeconds, stop, waits);
}

int getRunningBackgroundDecoderCount() noexcept { return runningChildDecoders.load(); }
std::int64_t getStartedBackgroundDecoderCount() noexcept { return startedChildDecoders.load(); }
pid_t getLastBackgroundDecoderProcessId() noexcept { return lastChildDecoder.load(); }

void forgetBackgroundDecodeFailures()
{
    auto& failures = rememberedFailures();
    const std::scoped_lock lock (failures.mutex);
    failures.problemByHash.clear();
}

void removeBackgroundDecodeFoldersOfEndedProcesses (const juce::File& parent)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry (parent.getFullPathName().toStdString(), error), end; ! error && entry != end; entry.increment (error))
    {
        const auto maker = decodeFolderMaker (entry->path().filename().string());
        if (maker <= 0 || maker == ::getpid() || processIsRunning (maker))
            continue;
        // Only a folder of this user's, not a link, and only when empty: the decoder writes
        // nothing, so anything in it is not ours to remove.
        struct stat info {};
        if (::lstat (entry->path().c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid())
            ::rmdir (entry->path().c_str());
    }
}

void useBackgroundDecoderProgram (const juce::File& program)
{
    auto& inUse = programInUse();
    const std::scoped_lock lock (inUse.mutex);
    inUse.program = program;
}

} // namespace Quorvane::Nimbrel::UI
