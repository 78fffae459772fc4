#include "processors/pd/PdChildEngine.h"

#include "processors/pd/PdAudioPriority.h"
#include "processors/files/ChildProcessLaunch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr const char* pdProgram = "/usr/bin/pd";
    constexpr const char* pdSchedulerLibrary = "/usr/lib/puredata/extra/pd~/pdsched";
    constexpr const char* pdSchedulerFile = "/usr/lib/puredata/extra/pd~/pdsched.pd_linux";
    constexpr unsigned char pdAtomFloat = 1, pdAtomSymbol = 2, pdAtomEnd = 4;
    constexpr std::size_t pdLoadLogLimit = 256 * 1024;
    constexpr auto pdPollSlice = std::chrono::milliseconds (5);   // how soon a cancel is noticed

    std::atomic<bool> pdOfflineRendering { false };

    int pdChannels (int channels) noexcept { return std::max (1, channels); }

    bool pdLineEndsWith (std::string_view line, std::string_view end)
    {
        return line.size() >= end.size() && line.substr (line.size() - end.size()) == end;
    }

    // Pd marks its own reports of errors with their level; a patch's [print] output never
    // starts this way.
    std::string_view pdErrorReport (std::string_view line)
    {
        for (const std::string_view level : { "verbose(0): ", "verbose(1): " })
            if (line.substr (0, level.size()) == level)
                return line.substr (level.size());
        return {};
    }

    bool pdTextIsPatch (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");
        return first != std::string::npos && text.compare (first, 9, "#N canvas") == 0;
    }

    std::size_t pdQueuedTicks (const PdRuntimeShape& shape, std::int32_t slackBlocks) noexcept
    {
        return static_cast<std::size_t> (shape.blockSize / pdTickFrames * slackBlocks) + 2;
    }

    std::chrono::steady_clock::time_point pdDeadlineIn (int milliseconds)
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    }
} // namespace

PdRuntimeShape correctedPdShape (PdRuntimeShape shape) noexcept
{
    shape.inputChannels = std::max (0, shape.inputChannels);
    shape.outputChannels = std::max (0, shape.outputChannels);
    shape.sampleRate = shape.sampleRate > 1000.0 && shape.sampleRate < 1.0e7 ? shape.sampleRate : 44100.0;
    shape.blockSize = shape.blockSize < 64 ? 64 : std::min (65536, (shape.blockSize + 63) / 64 * 64);
    shape.slackBlocks = std::clamp (shape.slackBlocks, 1, maximumPdSlackBlocks);
    shape.slackLimitBlocks = std::clamp (shape.slackLimitBlocks, shape.slackBlocks, maximumPdSlackBlocks);
    return shape;
}

void PdChildEngine::setOfflineRendering (bool offline) noexcept { pdOfflineRendering.store (offline); }
bool PdChildEngine::offlineRendering() noexcept { return pdOfflineRendering.load (std::memory_order_relaxed); }

bool PdChildEngine::loadLogReportsFailure (const std::string& log, const std::string& patchFileName)
{
    std::string_view rest (log);
    while (! rest.empty())
    {
        const auto end = rest.find ('\n');
        auto line = rest.substr (0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr (end + 1);
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);

        const auto report = pdErrorReport (line);
        if (report == "... couldn't create")
            return true;
        // "error: <file>: can't open", and the same at an error level.
        for (const auto candidate : { line, report })
            if (candidate == "error: " + patchFileName + ": can't open" || candidate == patchFileName + ": can't open")
                return true;
        // "<file> 0 0 5 0 (text->???) connection failed"
        if (line.size() > patchFileName.size() && line.substr (0, patchFileName.size() + 1) == patchFileName + " "
            && pdLineEndsWith (line, " connection failed"))
            return true;
    }
    return false;
}

PdChildEngine::PdChildEngine() : readBuffer (4096) {}

PdChildEngine::~PdChildEngine() { close(); }

std::string PdChildEngine::errorText() const
{
    const std::lock_guard lock (errorLock);
    return error;
}

void PdChildEngine::fail (std::string text)
{
    const std::lock_guard lock (errorLock);
    if (error.empty())
        error = std::move (text);
}

void PdChildEngine::cancel() noexcept { cancelled.store (true); }

//==============================================================================
bool PdChildEngine::open (const std::string& patchText, const std::string& patchFileName, PdRuntimeShape requestedShape)
{
    close();
    {
        const std::lock_guard lock (errorLock);
        error.clear();
    }
    stopping.store (false);
    failed.store (false);
    timedOut = false;
    openShape = correctedPdShape (requestedShape);

    if (std::all_of (patchText.begin(), patchText.end(), [] (unsigned char c) { return std::isspace (c) != 0; }))
    {
        fail ("Pd patch text is empty.");
        return false;
    }

    std::string writeError;
    if (! scratchFolder.write (patchText, patchFileName, writeError))
    {
        fail (writeError);
        return false;
    }

    const auto couldNotOpen = "Could not open Pd patch: " + scratchFolder.patchFile().string();
    if (! pdTextIsPatch (patchText))
    {
        fail (couldNotOpen + " (it does not start with \"#N canvas\")");
        scratchFolder.remove();
        return false;
    }
    if (::access (pdProgram, X_OK) != 0 || ::access (pdSchedulerFile, R_OK) != 0)
    {
        fail (std::string ("Pure Data is not installed (") + pdProgram + " with pd~, packages puredata-core and puredata-extra).");
        scratchFolder.remove();
        return false;
    }

    const auto frames = static_cast<std::size_t> (pdTickFrames);
    inputStride = static_cast<std::size_t> (pdChannels (openShape.inputChannels));
    outputStride = static_cast<std::size_t> (pdChannels (openShape.outputChannels));
    // Room for every block of the slack and two ticks more, so that a tick's slot is never
    // written while the audio thread may still read it, and a child that is late by up to the
    // slack still finds every tick it has yet to answer. The ring holds the most slack the
    // module may rise to; ticks are queued only as far ahead as the slack it plays.
    ringTicks = pdQueuedTicks (openShape, openShape.slackLimitBlocks);
    queuedTicksLimit.store (pdQueuedTicks (openShape, openShape.slackBlocks));
    inputRing.assign (ringTicks * frames * inputStride, 0.0f);
    outputRing.assign (ringTicks * frames * outputStride, 0.0f);
    inputTick = std::make_unique<std::atomic<std::uint64_t>[]> (ringTicks);
    outputTick = std::make_unique<std::atomic<std::uint64_t>[]> (ringTicks);
    for (std::size_t i = 0; i < ringTicks; ++i)
    {
        inputTick[i].store (~std::uint64_t { 0 });
        outputTick[i].store (~std::uint64_t { 0 });
    }
    // Pd is always given one channel each way at least: a tick of no samples is no tick to it.
    tickInput.assign (frames * inputStride, 0.0f);
    tickOutput.assign (frames * outputStride, 0.0f);

    if (! startChild())
    {
        stopChild();
        scratchFolder.remove();
        return false;
    }

    if (! handshake())
    {
        if (cancelled.load())
            fail ("Pd compile cancelled.");
        else if (timedOut)
            fail (couldNotOpen + " (Pd did not finish loading it within " + std::to_string (openTimeoutMs / 1000) + " s)");
        fail (couldNotOpen);
        stopChild();
        scratchFolder.remove();
        return false;
    }

    failed.store (false);
    stopping.store (false);
    pushed.store (0);
    consumed.store (0);
    // Loading the patch (its loadbangs included) ran at an ordinary priority, so a patch that hangs
    // while loading holds no processor at real time until it is stopped. Both are raised once the
    // audio thread that plays the engine said what it runs at: below it.
    childPriority.store (PdPriorityGranted::pending);
    exchangePriority.store (PdPriorityGranted::pending);
    hostPriority.store ({});
    appliedHostPriority = {};
    io = std::thread ([this] { runIo(); });
    opened.store (true);
    return true;
}

bool PdChildEngine::startChild()
{
    int input[2] = { -1, -1 }, output[2] = { -1, -1 }, errors[2] = { -1, -1 };
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0
        || ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) != 0
        || ::pipe2 (errors, O_CLOEXEC) != 0)
    {
        for (int fd : { input[0], input[1], output[0], output[1], errors[0], errors[1] })
            if (fd >= 0) ::close (fd);
        fail ("libpd init failed.");
        return false;
    }

    const auto logPath = (scratchFolder.folder() / "pd.log").string();
    logFile = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    logFileSize = 0;

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    const auto folder = scratchFolder.folder().string();
    const auto file = scratchFolder.patchFile().filename().string();
    const auto inChannels = std::to_string (pdChannels (openShape.inputChannels));
    const auto outChannels = std::to_string (pdChannels (openShape.outputChannels));
    const auto rate = std::to_string (static_cast<long long> (std::llround (openShape.sampleRate)));
    ChildProcessLaunch launch;
    launch.program = pdProgram;
    launch.arguments = { pdProgram, "-nogui", "-noprefs", "-nrt", "-schedlib", pdSchedulerLibrary,
                         "-inchannels", inChannels, "-outchannels", outChannels, "-r", rate,
                         "-path", folder, file };
    launch.environment = { "PATH=/usr/bin:/bin", "HOME=" + folder, "LANG=C" };
    launch.workingFolder = folder;
    launch.standardInput = input[1];
    launch.standardOutput = output[1];
    launch.standardError = errors[1];
    child = launchChildProcess (launch);

    ::close (input[1]);
    ::close (output[1]);
    ::close (errors[1]);
    toChild = input[0];
    fromChild = output[0];
    logPipe = errors[0];
    ::fcntl (logPipe, F_SETFL, ::fcntl (logPipe, F_GETFL) | O_NONBLOCK);

    if (child < 0)
    {
        fail ("libpd init failed.");
        return false;
    }
    readStart = readEnd = 0;
    childEnded = false;
    hasChildProcessorClock = ::clock_getcpuclockid (child, &childProcessorClock) == 0;
    stallWatch = {};
    return true;
}

// Switches DSP on and runs one silent tick: the patch is loaded by then, and whatever Pd could
// not make of it it has reported on its error output.
bool PdChildEngine::handshake()
{
    loadLog.clear();
    capturingLoadLog = true;
    const std::vector<float> silence (tickInput.size(), 0.0f);
    std::vector<float> discarded (tickOutput.size(), 0.0f);
    const bool answered = writeMessage ({ "pd", "dsp" }, std::array<float, 1> { 1.0f }.data(), 1)
                       && writeMessage ({}, silence.data(), silence.size())
                       && readReply (discarded.data(), pdDeadlineIn (openTimeoutMs));
    // Pd wrote its reports before the answer, so they are all in the pipe by now.
    drainLog();
    capturingLoadLog = false;
    const bool loaded = answered && ! loadLogReportsFailure (loadLog, scratchFolder.patchFile().filename().string());
    loadLog.clear();
    loadLog.shrink_to_fit();
    return loaded;
}

//==============================================================================
void PdChildEngine::writeLog (const char* data, std::size_t size)
{
    if (capturingLoadLog && loadLog.size() < pdLoadLogLimit)
        loadLog.append (data, std::min (size, pdLoadLogLimit - loadLog.size()));

    if (logFile < 0)
        return;
    if (logFileSize + size > logFileLimit)
    {
        // Kept to the last part: the full file becomes the earlier one and a new one starts.
        const auto current = scratchFolder.folder() / "pd.log";
        const auto earlier = scratchFolder.folder() / "pd.log.1";
        ::close (logFile);
        std::error_code ignored;
        std::filesystem::rename (current, earlier, ignored);
        logFile = ::open (current.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        logFileSize = 0;
        if (logFile < 0)
            return;
        if (size > logFileLimit)
        {
            data += size - logFileLimit;
            size = logFileLimit;
        }
    }
    while (size > 0)
    {
        const auto n = ::write (logFile, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t> (n);
        logFileSize += static_cast<std::size_t> (n);
    }
}

void PdChildEngine::drainLog()
{
    if (logPipe < 0)
        return;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (logPipe, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)   // Pd closed it: it ended
            {
                ::close (logPipe);
                logPipe = -1;
            }
            return;
        }
        writeLog (buffer, static_cast<std::size_t> (n));
    }
}

//==============================================================================
bool PdChildEngine::sendBytes (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::send (toChild, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            childEnded = true;   // its input closed: it ended or crashed
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t> (n);
    }
    return true;
}

bool PdChildEngine::writeMessage (const std::vector<std::string>& symbols, const float* floats, std::size_t floatCount)
{
    std::vector<unsigned char> bytes;
    bytes.reserve (symbols.size() * 16 + floatCount * 5 + 1);
    for (const auto& symbol : symbols)
    {
        bytes.push_back (pdAtomSymbol);
        bytes.insert (bytes.end(), symbol.begin(), symbol.end());
        bytes.push_back (0);
    }
    for (std::size_t i = 0; i < floatCount; ++i)
    {
        unsigned char word[4];
        std::memcpy (word, floats + i, 4);   // the child runs on this machine: same byte order
        bytes.push_back (pdAtomFloat);
        bytes.insert (bytes.end(), word, word + 4);
    }
    bytes.push_back (pdAtomEnd);
    return sendBytes (bytes.data(), bytes.size());
}

// Waits for the child's output in short slices until the deadline, keeping its error output
// flowing meanwhile (a child blocked on a full log pipe would never answer).
bool PdChildEngine::readByte (unsigned char& byte, Deadline deadline)
{
    while (readStart == readEnd)
    {
        if (cancelled.load (std::memory_order_relaxed) || stopping.load (std::memory_order_relaxed))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;   // it hangs, or never stops talking
            return false;
        }

        pollfd waiting[2] { { fromChild, POLLIN, 0 }, { logPipe, POLLIN, 0 } };
        const int ready = ::poll (waiting, logPipe >= 0 ? 2 : 1, static_cast<int> (std::min (left, std::chrono::milliseconds (pdPollSlice)).count()));
        if (ready < 0 && errno != EINTR)
        {
            childEnded = true;
            return false;
        }
        lowerStalledChild();
        if (ready <= 0)
            continue;
        if (logPipe >= 0 && waiting[1].revents != 0)
            drainLog();
        if (waiting[0].revents == 0)
            continue;

        const auto n = ::read (fromChild, readBuffer.data(), readBuffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            childEnded = true;   // its output closed: it ended or crashed
            return false;
        }
        readStart = 0;
        readEnd = static_cast<std::size_t> (n);
    }
    byte = readBuffer[readStart++];
    return true;
}

// A reply is any messages the patch printed to its standard output, an empty message, then one
// message with the tick's output samples, channel after channel.
bool PdChildEngine::readReply (float* output, Deadline deadline)
{
    bool sawSeparator = false;
    std::size_t atoms = 0;
    std::size_t floatsRead = 0;
    const auto expected = tickOutput.size();

    for (;;)
    {
        unsigned char type = 0;
        if (! readByte (type, deadline))
            return false;

        if (type == pdAtomEnd)
        {
            if (sawSeparator)
                return floatsRead == expected;
            sawSeparator = atoms == 0;
            atoms = 0;
            continue;
        }

        ++atoms;
        if (type == pdAtomFloat)
        {
            unsigned char word[4];
            for (auto& b : word)
                if (! readByte (b, deadline))
                    return false;
            if (sawSeparator && floatsRead < expected)
                std::memcpy (output + floatsRead, word, 4);
            floatsRead += sawSeparator ? 1 : 0;
        }
        else if (type == pdAtomSymbol)
        {
            unsigned char c = 1;
            while (c != 0)
                if (! readByte (c, deadline))
                    return false;
        }
        else
        {
            return false;   // not the framing we speak
        }
    }
}

bool PdChildEngine::exchangeTick (const float* input, float* output, Deadline deadline)
{
    stallWatch.tickSent (std::chrono::steady_clock::now(), childProcessorTime());
    watchingForStall = true;
    const bool answered = writeMessage ({}, input, tickInput.size()) && readReply (output, deadline);
    watchingForStall = false;
    if (answered)
    {
        stallWatch.tickAnswered (std::chrono::steady_clock::now());
        regainRealTime();
    }
    return answered;
}

//==============================================================================
void PdChildEngine::sendQueuedMessages (std::uint64_t tick, bool& ok)
{
    for (auto tail = messageTail.load (std::memory_order_relaxed); ok && tail != messageHead.load (std::memory_order_acquire);
         tail = (tail + 1) % messageQueueSize)
    {
        const auto& queued = messageQueue[tail];
        if (queued.beforeTick > tick)
            break;
        if (queued.restart)
        {
            const float off = 0.0f, on = 1.0f;
            ok = writeMessage ({ "pd", "dsp" }, &off, 1) && writeMessage ({ "pd", "dsp" }, &on, 1);
        }
        else
        {
            ok = writeMessage ({ std::string (queued.name.data()) }, &queued.value, 1);
        }
        messageTail.store ((tail + 1) % messageQueueSize, std::memory_order_release);
    }
}

void PdChildEngine::runIo()
{
    const auto frames = static_cast<std::size_t> (pdTickFrames);
    const auto ins = static_cast<std::size_t> (std::max (0, openShape.inputChannels));
    const auto outs = static_cast<std::size_t> (std::max (0, openShape.outputChannels));
    std::uint64_t next = 0;

    while (! stopping.load())
    {
        const auto bell = doorbell.load (std::memory_order_acquire);
        applyHostPriority();
        if (next == pushed.load (std::memory_order_acquire))
        {
            doorbell.wait (bell);
            continue;
        }

        bool ok = true;
        sendQueuedMessages (next, ok);

        const auto slot = static_cast<std::size_t> (next % ringTicks);
        // A tick the audio thread could not queue (the queue was full) is skipped: its answer
        // never comes and it plays as silence.
        if (ok && inputTick[slot].load (std::memory_order_acquire) == next)
        {
            const auto* frameData = inputRing.data() + slot * frames * inputStride;
            for (std::size_t c = 0; c < ins; ++c)
                for (std::size_t f = 0; f < frames; ++f)
                    tickInput[c * frames + f] = frameData[f * inputStride + c];

            ok = exchangeTick (tickInput.data(), tickOutput.data(), pdDeadlineIn (replyTimeoutMs));

            if (ok)
            {
                auto* answer = outputRing.data() + slot * frames * outputStride;
                for (std::size_t c = 0; c < outs; ++c)
                    for (std::size_t f = 0; f < frames; ++f)
                        answer[f * outputStride + c] = tickOutput[c * frames + f];
                outputTick[slot].store (next, std::memory_order_release);
            }
        }
        consumed.store (next + 1, std::memory_order_release);
        ++next;

        if (! ok)
        {
            if (! stopping.load())
                fail (childEnded ? "Pd engine stopped unexpectedly." : "Pd engine stopped answering.");
            failed.store (true, std::memory_order_release);
            break;
        }
    }
}

bool PdChildEngine::pushTick (const float* input) noexcept
{
    if (! opened.load (std::memory_order_relaxed) || failed.load (std::memory_order_acquire))
        return false;

    const auto tick = pushed.load (std::memory_order_relaxed);
    const auto queueLimit = queuedTicksLimit.load (std::memory_order_relaxed);
    bool room = tick - consumed.load (std::memory_order_acquire) < queueLimit;
    if (! room && offlineRendering())
    {
        // Offline nothing is dropped: wait for the child to catch up.
        const auto deadline = pdDeadlineIn (2 * replyTimeoutMs);
        while (! room && ! failed.load (std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
            room = tick - consumed.load (std::memory_order_acquire) < queueLimit;
        }
    }

    if (room)
    {
        const auto slot = static_cast<std::size_t> (tick % ringTicks);
        std::copy (input, input + pdTickFrames * inputStride, inputRing.begin() + static_cast<std::ptrdiff_t> (slot * pdTickFrames * inputStride));
        inputTick[slot].store (tick, std::memory_order_release);
    }
    pushed.store (tick + 1, std::memory_order_release);
    doorbell.fetch_add (1, std::memory_order_release);
    doorbell.notify_one();
    return ! failed.load (std::memory_order_acquire);
}

PdTickAnswer PdChildEngine::pullTick (std::uint64_t sequence, float* output) noexcept
{
    if (! opened.load (std::memory_order_relaxed))
        return PdTickAnswer::failed;

    const auto slot = static_cast<std::size_t> (sequence % ringTicks);
    auto answered = [&] { return outputTick[slot].load (std::memory_order_acquire) == sequence; };

    // Whether the child got past the tick without answering it: one real-time playback could not
    // queue (the queue was full), whose answer never comes. Offline follows real time without a
    // prepare, so the first blocks of a render may come for such ticks; waiting for them ended in
    // a failed engine, started again in the middle of the render. The child stores a tick's answer
    // before it counts the tick consumed.
    auto skipped = [&] { return consumed.load (std::memory_order_acquire) > sequence && ! answered(); };

    if (! answered() && offlineRendering())
    {
        const auto deadline = pdDeadlineIn (2 * replyTimeoutMs);
        while (! answered() && ! skipped() && ! failed.load (std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (! answered() && ! skipped())
            return PdTickAnswer::failed;
    }

    if (! answered())
    {
        missed.fetch_add (1, std::memory_order_relaxed);
        return failed.load (std::memory_order_acquire) ? PdTickAnswer::failed : PdTickAnswer::missing;
    }

    const auto* answer = outputRing.data() + slot * pdTickFrames * outputStride;
    std::copy (answer, answer + pdTickFrames * outputStride, output);
    return PdTickAnswer::ready;
}

void PdChildEngine::followHostPriority (PdHostPriority host) noexcept
{
    if (hostPriority.load (std::memory_order_relaxed) == host)
        return;
    hostPriority.store (host, std::memory_order_release);
    doorbell.fetch_add (1, std::memory_order_release);
    doorbell.notify_one();
}

void PdChildEngine::applyHostPriority()
{
    const auto host = hostPriority.load (std::memory_order_acquire);
    if (host == appliedHostPriority)
        return;
    appliedHostPriority = host;
    exchangePriority.store (placeBelowHostAudioThread (::gettid(), host));
    if (childPriority.load() != PdPriorityGranted::withdrawn)
        childPriority.store (placeBelowHostAudioThread (child, host));
}

PdStallWatch::Duration PdChildEngine::childProcessorTime() const noexcept
{
    timespec used {};
    if (hasChildProcessorClock && ::clock_gettime (childProcessorClock, &used) == 0)
        return std::chrono::seconds (used.tv_sec) + std::chrono::nanoseconds (used.tv_nsec);
    return std::chrono::steady_clock::now().time_since_epoch();
}

void PdChildEngine::lowerStalledChild()
{
    // A child that is late without running (it waited for a processor) keeps its priority: it is
    // no danger to anything ordinary, and it needs that priority most just then.
    const auto now = std::chrono::steady_clock::now();
    if (! watchingForStall || childPriority.load (std::memory_order_relaxed) != PdPriorityGranted::realTime
        || ! stallWatch.isLate (now) || ! stallWatch.isStuck (now, childProcessorTime()))
        return;
    lowerTaskToOrdinaryPriority (child);
    childPriority.store (PdPriorityGranted::withdrawn);
    stallWatch.noteLowered (now);
}

void PdChildEngine::regainRealTime()
{
    // A lowered child that answers in time again for a while was busy once, not stuck.
    if (childPriority.load (std::memory_order_relaxed) != PdPriorityGranted::withdrawn
        || ! stallWatch.answersPromptlyAgain (std::chrono::steady_clock::now()))
        return;
    childPriority.store (placeBelowHostAudioThread (child, appliedHostPriority));
}

void PdChildEngine::setSlackBlocks (std::int32_t slackBlocks) noexcept
{
    const auto slack = std::clamp (slackBlocks, openShape.slackBlocks, openShape.slackLimitBlocks);
    queuedTicksLimit.store (pdQueuedTicks (openShape, slack), std::memory_order_relaxed);
}

void PdChildEngine::sendFloat (std::string_view receiveName, float value) noexcept
{
    if (! opened.load (std::memory_order_relaxed) || receiveName.empty() || receiveName.size() > maxReceiveNameLength)
        return;

    const auto head = messageHead.load (std::memory_order_relaxed);
    const auto next = (head + 1) % messageQueueSize;
    if (next == messageTail.load (std::memory_order_acquire))
        return;   // full: the value is sent again when it next changes

    auto& slot = messageQueue[head];
    std::fill (slot.name.begin(), slot.name.end(), '\0');
    std::copy (receiveName.begin(), receiveName.end(), slot.name.begin());
    slot.value = value;
    slot.restart = false;
    slot.beforeTick = pushed.load (std::memory_order_relaxed);
    messageHead.store (next, std::memory_order_release);
}

void PdChildEngine::restartDsp() noexcept
{
    if (! opened.load (std::memory_order_relaxed))
        return;

    const auto head = messageHead.load (std::memory_order_relaxed);
    const auto next = (head + 1) % messageQueueSize;
    if (next == messageTail.load (std::memory_order_acquire))
        return;

    auto& slot = messageQueue[head];
    slot.restart = true;
    slot.beforeTick = pushed.load (std::memory_order_relaxed);
    messageHead.store (next, std::memory_order_release);
}

//==============================================================================
void PdChildEngine::stopChild()
{
    if (toChild >= 0)
        ::shutdown (toChild, SHUT_WR);   // Pd ends at the end of its input

    if (child > 0)
    {
        // A moment to end on its own, unless it was given up on; then it is killed.
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 20 && ! ended && ! cancelled.load(); ++i)
        {
            ended = ::waitpid (child, &status, WNOHANG) == child;
            if (! ended)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (! ended)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }
    }
    child = -1;

    drainLog();
    for (int* fd : { &toChild, &fromChild, &logPipe, &logFile })
        if (*fd >= 0)
        {
            ::close (*fd);
            *fd = -1;
        }
}

void PdChildEngine::close()
{
    opened.store (false);
    if (io.joinable())
    {
        stopping.store (true);
        doorbell.fetch_add (1);
        doorbell.notify_all();
        io.join();   // its reads wake every few milliseconds to see `stopping`
    }
    stopChild();
    scratchFolder.remove();
}

} // namespace Quorvane::Nimbrel::Processors
