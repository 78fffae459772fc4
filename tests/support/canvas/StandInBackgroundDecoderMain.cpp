// nimbrel_stand_in_background_decoder: a decoder program for the tests, put in the real one's place
// with `useBackgroundDecoderProgram`. It reads the request as the real one does and takes the data
// as a command, to act out what a decoder may do to the host:
//   "image W H"   answers a W x H image of opaque green at once;
//   "drip MS W H" answers the same image one byte every MS milliseconds;
//   "hang"        waits for nothing, without using CPU time;
//   "stop"        stops itself (SIGSTOP);
//   "spin"        uses CPU time without end;
//   "garble"      answers a kind the protocol has not, then waits;
//   "exit N"      ends with status N, without an answer;
//   "burn MS signal N"
//                 uses MS milliseconds of CPU time, then ends by signal N as if another process
//                 sent it (SIGKILL as the out-of-memory killer does, SIGSEGV as a crash does).

#include "tools/background_decoder/BackgroundDecoderStreams.h"
#include "ui/canvas/BackgroundDecoderProtocol.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    namespace ui = Quorvane::Nimbrel::UI;

    using ui::DecoderStreams::readExactly;

    // The answer at once, or a byte every `gapMilliseconds`.
    void writeAll (const void* from, std::size_t size, long gapMilliseconds)
    {
        const auto* bytes = static_cast<const char*> (from);
        const auto step = gapMilliseconds > 0 ? std::size_t { 1 } : size;
        for (std::size_t at = 0; at < size; at += step)
        {
            if (gapMilliseconds > 0)
            {
                const timespec gap { gapMilliseconds / 1000, (gapMilliseconds % 1000) * 1000000L };
                ::nanosleep (&gap, nullptr);
            }
            if (! ui::DecoderStreams::writeExactly (bytes + at, step))
                ::_exit (3);
        }
    }

    void answerGreenImage (std::uint32_t width, std::uint32_t height, long gapMilliseconds)
    {
        std::vector<std::uint8_t> answer (1 + 8);
        answer[0] = ui::backgroundDecoderAnswerImage;
        std::memcpy (answer.data() + 1, &width, 4);
        std::memcpy (answer.data() + 5, &height, 4);
        const std::uint32_t green = 0xff00ff00u;
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t> (width) * height; ++i)
            answer.insert (answer.end(), reinterpret_cast<const std::uint8_t*> (&green), reinterpret_cast<const std::uint8_t*> (&green) + 4);
        writeAll (answer.data(), answer.size(), gapMilliseconds);
    }

    double ownCpuSeconds()
    {
        timespec used {};
        ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &used);
        return static_cast<double> (used.tv_sec) + static_cast<double> (used.tv_nsec) * 1.0e-9;
    }

    [[noreturn]] void burnThenDieBy (long cpuMilliseconds, int signal)
    {
        const auto until = ownCpuSeconds() + static_cast<double> (cpuMilliseconds) / 1000.0;
        while (ownCpuSeconds() < until)
        {
        }
        ::signal (signal, SIG_DFL);
        ::raise (signal);
        ::_exit (4);   // a signal it survived
    }

    [[noreturn]] void waitForever()
    {
        for (;;)
            ::pause();
    }
} // namespace

int main()
{
    std::uint32_t mimeLength = 0;
    std::uint64_t dataLength = 0;
    if (! readExactly (&mimeLength, sizeof (mimeLength)) || mimeLength > ui::backgroundDecoderMaximumMimeBytes)
        return 2;
    std::string mimeType (mimeLength, '\0');
    if (! readExactly (mimeType.data(), mimeType.size()) || ! readExactly (&dataLength, sizeof (dataLength))
        || dataLength > ui::backgroundDecoderMaximumDataBytes)
        return 2;
    std::string command (static_cast<std::size_t> (dataLength), '\0');
    if (! readExactly (command.data(), command.size()))
        return 2;

    unsigned width = 0, height = 0;
    long gap = 0;
    int status = 0;
    if (std::sscanf (command.c_str(), "image %u %u", &width, &height) == 2)
        answerGreenImage (width, height, 0);
    else if (std::sscanf (command.c_str(), "drip %ld %u %u", &gap, &width, &height) == 3)
        answerGreenImage (width, height, gap);
    else if (command == "hang")
        waitForever();
    else if (command == "stop")
    {
        ::raise (SIGSTOP);
        waitForever();
    }
    else if (command == "spin")
    {
        for (volatile std::uint64_t turns = 0;; turns = turns + 1)
        {
        }
    }
    else if (command == "garble")
    {
        const std::uint8_t unknownKind = 0x7f;
        writeAll (&unknownKind, 1, 0);
        waitForever();
    }
    else if (std::sscanf (command.c_str(), "exit %d", &status) == 1)
        return status;
    else if (std::sscanf (command.c_str(), "burn %ld signal %d", &gap, &status) == 2)
        burnThenDieBy (gap, status);
    return 0;
}
