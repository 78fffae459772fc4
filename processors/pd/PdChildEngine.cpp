#include "processors/pd/PdChildEngine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr const char* pdProgram = "/usr/bin/pd";
    constexpr const char* pdSchedulerLibrary = "/usr/lib/puredata/extra/pd~/pdsched";
    constexpr int pdTickFrames = 64;
    constexpr int pdReplyTimeoutMs = 5000;
    constexpr unsigned char pdAtomFloat = 1, pdAtomSymbol = 2, pdAtomEnd = 4;

    std::atomic<bool> pdOfflineRendering { false };

    int pdChannels (int channels) noexcept { return std::max (1, channels); }

    // What Pd writes to its error output when a patch did not load as written.
    bool pdLogReportsFailure (const std::string& log)
    {
        for (const char* marker : { "couldn't create", "can't open", "error:", "bad arguments", "connection failed" })
            if (log.find (marker) != std::string::npos)
                return true;
        return false;
    }
} // namespace

PdRuntimeShape correctedPdShape (PdRuntimeShape shape) noexcept
{
    shape.inputChannels = std::max (0, shape.inputChannels);
    shape.outputChannels = std::max (0, shape.outputChannels);
    shape.sampleRate = shape.sampleRate > 1000.0 && shape.sampleRate < 1.0e7 ? shape.sampleRate : 44100.0;
    shape.blockSize = shape.blockSize < 64 ? 64 : std::min (65536, (shape.blockSize + 63) / 64 * 64);
    return shape;
}

void PdChildEngine::setOfflineRendering (bool offline) noexcept { pdOfflineRendering.store (offline); }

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

//==============================================================================
bool PdChildEngine::open (const std::string& patchText, const std::string& patchFileName, PdRuntimeShape requestedShape)
{
    close();
    {
        const std::lock_guard lock (errorLock);
        error.clear();
    }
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

    if (! startChild())
    {
        stopChild();
        scratchFolder.remove();
        return false;
    }

    const auto frames = static_cast<std::size_t> (openShape.blockSize);
    ioInput.assign (frames * static_cast<std::size_t> (std::max (1, openShape.inputChannels)), 0.0f);
    ioOutput.assign (frames * static_cast<std::size_t> (std::max (1, openShape.outputChannels)), 0.0f);
    // Pd is always given one channel each way at least: a tick of no samples is no tick to it.
    tickInput.assign (static_cast<std::size_t> (pdTickFrames * pdChannels (openShape.inputChannels)), 0.0f);
    tickOutput.assign (static_cast<std::size_t> (pdTickFrames * pdChannels (openShape.outputChannels)), 0.0f);

    // Switch DSP on and run one silent tick: the patch is loaded by then, and whatever Pd could
    // not make of it is in its log.
    const std::vector<float> silence (tickInput.size(), 0.0f);
    std::vector<float> discarded (tickOutput.size(), 0.0f);
    const bool started = writeMessage ({ "pd", "dsp" }, std::array<float, 1> { 1.0f }.data(), 1)
                      && writeMessage ({}, silence.data(), silence.size())
                      && readReply (discarded.data());

    if (! started || ! readLogForErrors())
    {
        fail ("Could not open Pd patch: " + scratchFolder.patchFile().string());
        stopChild();
        scratchFolder.remove();
        return false;
    }

    failed.store (false);
    stopping.store (false);
    requested.store (0);
    answered.store (0);
    io = std::thread ([this] { runIo(); });
    opened.store (true);
    return true;
}

bool PdChildEngine::startChild()
{
    int input[2] = { -1, -1 }, output[2] = { -1, -1 };
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0
        || ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) != 0)
    {
        for (int fd : { input[0], input[1], output[0], output[1] })
            if (fd >= 0) ::close (fd);
        fail ("libpd init failed.");
        return false;
    }

    const auto logPath = (scratchFolder.folder() / "pd.log").string();
    const int log = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    const auto folder = scratchFolder.folder().string();
    const auto file = scratchFolder.patchFile().filename().string();
    const auto inChannels = std::to_string (pdChannels (openShape.inputChannels));
    const auto outChannels = std::to_string (pdChannels (openShape.outputChannels));
    const auto rate = std::to_string (static_cast<long long> (std::llround (openShape.sampleRate)));
    std::vector<std::string> arguments { pdProgram, "-nogui", "-noprefs", "-nrt", "-schedlib", pdSchedulerLibrary,
                                         "-inchannels", inChannels, "-outchannels", outChannels, "-r", rate,
                                         "-path", folder, file };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);
    std::string pathVariable = "PATH=/usr/bin:/bin", homeVariable = "HOME=" + folder, langVariable = "LANG=C";
    char* envp[] = { pathVariable.data(), homeVariable.data(), langVariable.data(), nullptr };
    const pid_t parent = ::getpid();

    child = ::fork();
    if (child == 0)
    {
        // Dies with the plug-in, even when the host crashes.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (127);
        ::dup2 (input[1], STDIN_FILENO);
        ::dup2 (output[1], STDOUT_FILENO);
        ::dup2 (log >= 0 ? log : output[1], STDERR_FILENO);
        ::close_range (3, ~0u, 0);
        if (::chdir (folder.c_str()) != 0)
            ::_exit (127);
        ::execve (pdProgram, argv.data(), envp);
        ::_exit (127);
    }

    ::close (input[1]);
    ::close (output[1]);
    if (log >= 0)
        ::close (log);
    toChild = input[0];
    fromChild = output[0];

    if (child < 0)
    {
        fail ("libpd init failed.");
        return false;
    }
    readStart = readEnd = 0;
    childEnded = false;
    return true;
}

bool PdChildEngine::readLogForErrors()
{
    std::ifstream log (scratchFolder.folder() / "pd.log");
    std::stringstream text;
    text << log.rdbuf();
    return ! pdLogReportsFailure (text.str());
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

bool PdChildEngine::readByte (unsigned char& byte)
{
    if (readStart == readEnd)
    {
        pollfd waiting { fromChild, POLLIN, 0 };
        int ready = 0;
        do
            ready = ::poll (&waiting, 1, pdReplyTimeoutMs);
        while (ready < 0 && errno == EINTR);

        if (ready <= 0)
        {
            childEnded = ready < 0;   // a timeout means it hangs
            return false;
        }

        const auto n = ::read (fromChild, readBuffer.data(), readBuffer.size());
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
bool PdChildEngine::readReply (float* output)
{
    bool sawSeparator = false;
    std::size_t atoms = 0;
    std::size_t floatsRead = 0;
    const auto expected = tickOutput.size();

    for (;;)
    {
        unsigned char type = 0;
        if (! readByte (type))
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
                if (! readByte (b))
                    return false;
            if (sawSeparator && floatsRead < expected)
                std::memcpy (output + floatsRead, word, 4);
            floatsRead += sawSeparator ? 1 : 0;
        }
        else if (type == pdAtomSymbol)
        {
            unsigned char c = 1;
            while (c != 0)
                if (! readByte (c))
                    return false;
        }
        else
        {
            return false;   // not the framing we speak
        }
    }
}

bool PdChildEngine::exchangeTick (const float* input, float* output)
{
    return writeMessage ({}, input, tickInput.size()) && readReply (output);
}

//==============================================================================
void PdChildEngine::runIo()
{
    int seen = 0;
    const auto ins = static_cast<std::size_t> (std::max (0, openShape.inputChannels));
    const auto outs = static_cast<std::size_t> (std::max (0, openShape.outputChannels));
    const auto inStride = std::max<std::size_t> (1, ins);
    const auto outStride = std::max<std::size_t> (1, outs);

    while (! stopping.load())
    {
        requested.wait (seen);
        if (stopping.load())
            break;
        seen = requested.load (std::memory_order_acquire);

        bool ok = true;
        if (dspRestart.exchange (false))
        {
            const float off = 0.0f, on = 1.0f;
            ok = writeMessage ({ "pd", "dsp" }, &off, 1) && writeMessage ({ "pd", "dsp" }, &on, 1);
        }

        for (auto tail = floatTail.load (std::memory_order_relaxed); ok && tail != floatHead.load (std::memory_order_acquire);
             tail = (tail + 1) % floatQueueSize)
        {
            const auto& queued = floatQueue[tail];
            ok = writeMessage ({ std::string (queued.name.data()) }, &queued.value, 1);
            floatTail.store ((tail + 1) % floatQueueSize, std::memory_order_release);
        }

        for (int tick = 0; ok && tick < openShape.blockSize / pdTickFrames; ++tick)
        {
            const auto first = static_cast<std::size_t> (tick * pdTickFrames);
            for (std::size_t c = 0; c < ins; ++c)
                for (std::size_t f = 0; f < pdTickFrames; ++f)
                    tickInput[c * pdTickFrames + f] = ioInput[(first + f) * inStride + c];

            ok = exchangeTick (tickInput.data(), tickOutput.data());

            for (std::size_t c = 0; ok && c < outs; ++c)
                for (std::size_t f = 0; f < pdTickFrames; ++f)
                    ioOutput[(first + f) * outStride + c] = tickOutput[c * pdTickFrames + f];
        }

        if (! ok)
        {
            fail (childEnded ? "Pd engine stopped unexpectedly." : "Pd engine stopped answering.");
            failed.store (true, std::memory_order_release);
        }
        answered.store (seen, std::memory_order_release);
        if (! ok)
            break;
    }
}

bool PdChildEngine::process (const float* input, float* output) noexcept
{
    if (! opened.load (std::memory_order_relaxed) || failed.load (std::memory_order_acquire))
        return false;

    const bool offline = pdOfflineRendering.load (std::memory_order_relaxed);
    const auto blockSeconds = static_cast<double> (openShape.blockSize) / openShape.sampleRate;
    const auto budget = offline ? std::chrono::duration<double> (2.0 * pdReplyTimeoutMs / 1000.0)
                                : std::chrono::duration<double> (0.5 * blockSeconds);

    auto waitForAnswer = [&]
    {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        while (answered.load (std::memory_order_acquire) != requested.load (std::memory_order_relaxed))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (offline)
                std::this_thread::yield();
        }
        return true;
    };

    // The previous block is still with the child: this one is missed.
    if (answered.load (std::memory_order_acquire) != requested.load (std::memory_order_relaxed) && ! waitForAnswer())
    {
        dropouts.fetch_add (1, std::memory_order_relaxed);
        return ! offline;
    }

    std::copy (input, input + ioInput.size(), ioInput.begin());
    requested.fetch_add (1, std::memory_order_release);
    requested.notify_one();

    if (! waitForAnswer())
    {
        dropouts.fetch_add (1, std::memory_order_relaxed);
        return ! offline;
    }
    if (failed.load (std::memory_order_acquire))
        return false;

    std::copy (ioOutput.begin(), ioOutput.end(), output);
    return true;
}

void PdChildEngine::sendFloat (std::string_view receiveName, float value) noexcept
{
    if (! opened.load (std::memory_order_relaxed) || receiveName.empty() || receiveName.size() > maxReceiveNameLength)
        return;

    const auto head = floatHead.load (std::memory_order_relaxed);
    const auto next = (head + 1) % floatQueueSize;
    if (next == floatTail.load (std::memory_order_acquire))
        return;   // full: the value is sent again when it next changes

    auto& slot = floatQueue[head];
    std::fill (slot.name.begin(), slot.name.end(), '\0');
    std::copy (receiveName.begin(), receiveName.end(), slot.name.begin());
    slot.value = value;
    floatHead.store (next, std::memory_order_release);
}

void PdChildEngine::restartDsp() noexcept
{
    if (opened.load (std::memory_order_relaxed))
        dspRestart.store (true);
}

//==============================================================================
void PdChildEngine::stopChild()
{
    if (toChild >= 0)
        ::shutdown (toChild, SHUT_WR);   // Pd ends at the end of its input

    if (child > 0)
    {
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && ! ended; ++i)
        {
            ended = ::waitpid (child, &status, WNOHANG) == child;
            if (! ended)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (! ended)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }
    }
    child = -1;

    for (int* fd : { &toChild, &fromChild })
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
        requested.fetch_add (1);
        requested.notify_one();
        // Ends a read the I/O thread may be waiting in, also when the child hangs.
        if (fromChild >= 0)
            ::shutdown (fromChild, SHUT_RDWR);
        io.join();
    }
    stopChild();
    scratchFolder.remove();
}

} // namespace Quorvane::Nimbrel::Processors
