// Background images decoded in the decoder program, a child process: SVGs that end, hang or swell
// the process that draws them (stack overflows, a rasteriser's panic, filters without bound) come
// back to the host as reasons, within the child's CPU budget, with the child killed and reaped;
// a valid image comes back pixel for pixel; a failure is remembered by the data's hash; closing
// the cache (the editor) ends a running child at once.

#include "FrontPanelBackgroundImageFiles.h"
#include "StandInBackgroundDecoder.h"
#include "ui/canvas/BackgroundDecodeWorker.h"
#include "ui/canvas/BackgroundDecoderProcess.h"
#include "ui/canvas/FrontPanelBackgroundImage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace doc = Quorvane::Nimbrel::Serialization;
namespace files = nimbrel::test::background;
using files::processIsGone;

// The budget the tests give a child: a decode that passes it is stopped, whatever the machine.
constexpr double hostileDecodeBudgetSeconds = 2.0;

bool waitForChildCondition (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

juce::String svgDocument (const juce::String& body, int side = 100)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + juce::String (side)
         + "\" height=\"" + juce::String (side) + "\">" + body + "</svg>";
}

juce::String chainOfUses (int count)
{
    juce::String body = "<defs><rect id=\"u0\" width=\"10\" height=\"10\"/>";
    for (int i = 1; i <= count; ++i)
        body << "<use id=\"u" << i << "\" xlink:href=\"#u" << (i - 1) << "\"/>";
    return svgDocument (body + "</defs><use xlink:href=\"#u" + juce::String (count) + "\"/>");
}

juce::String chainOfMasks (int count)
{
    juce::String body = "<defs><mask id=\"m0\"><rect width=\"10\" height=\"10\" fill=\"white\"/></mask>";
    for (int i = 1; i <= count; ++i)
        body << "<mask id=\"m" << i << "\"><rect width=\"10\" height=\"10\" fill=\"white\" mask=\"url(#m" << (i - 1) << ")\"/></mask>";
    return svgDocument (body + "</defs><rect width=\"10\" height=\"10\" mask=\"url(#m" + juce::String (count) + ")\"/>");
}

juce::String nestedNotSelector (int depth)
{
    juce::String selector = "rect";
    juce::String open, close;
    for (int i = 0; i < depth; ++i)
    {
        open << ":not(";
        close << ")";
    }
    return svgDocument ("<style>rect" + open + "circle" + close + "{fill:red}</style><rect width=\"10\" height=\"10\"/>");
}

juce::String convolveOfOrder (int order)
{
    juce::StringArray kernel;
    for (int i = 0; i < order * order; ++i)
        kernel.add ("1");
    return svgDocument ("<filter id=\"f\"><feConvolveMatrix order=\"" + juce::String (order) + "\" kernelMatrix=\"" + kernel.joinIntoString (" ")
                        + "\"/></filter><rect width=\"100\" height=\"100\" filter=\"url(#f)\"/>");
}

juce::String turbulenceOf (const char* octaves, int side)
{
    return svgDocument ("<filter id=\"t\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"" + juce::String (octaves)
                        + "\"/></filter><rect width=\"" + juce::String (side) + "\" height=\"" + juce::String (side) + "\" filter=\"url(#t)\"/>", side);
}

juce::String namedFloods (int count)
{
    juce::String body = "<filter id=\"f\" x=\"-10\" y=\"-10\" width=\"20\" height=\"20\">";
    for (int i = 0; i < count; ++i)
        body << "<feFlood flood-color=\"red\" result=\"r" << i << "\"/>";
    return svgDocument (body + "</filter><rect width=\"4000\" height=\"4000\" filter=\"url(#f)\"/>", 4000);
}

ui::BackgroundChildDecode decodeInChild (const juce::String& svg, double budget = hostileDecodeBudgetSeconds)
{
    return ui::decodeBackgroundInChildProcess (svg.toRawUTF8(), svg.getNumBytesAsUTF8(), "image/svg+xml", budget);
}

struct HostileSvg
{
    const char* name;
    juce::String text;
    const char* mustSay;   // a part of the reason the child's end must give; null when an image may come back
};

TEST (BackgroundDecoderProcess, AHostileSvgComesBackAsAnImageOrAReasonAndLeavesNoProcessBehind)
{
    ASSERT_TRUE (ui::findBackgroundDecoderProgram().existsAsFile()) << ui::findBackgroundDecoderProgram().getFullPathName();
    ui::forgetBackgroundDecodeFailures();

    const HostileSvg cases[] = {
        { "2,000 chained <use>", chainOfUses (2000), nullptr },
        { "1,000 chained masks", chainOfMasks (1000), nullptr },
        { ":not( nested 5,000 deep", nestedNotSelector (5000), nullptr },
        { "feConvolveMatrix of order 21 (the rasteriser panics)", convolveOfOrder (21), "could not be drawn" },
        { "feTurbulence of 1e9 octaves", turbulenceOf ("1000000000", 100), "takes too long" },
        { "200 named feFlood results on a 4000 px raster", namedFloods (200), nullptr },
    };
    for (const auto& c : cases)
    {
        const auto before = ui::getStartedBackgroundDecoderCount();
        const auto decoded = decodeInChild (c.text);
        const auto pid = ui::getLastBackgroundDecoderProcessId();

        EXPECT_GT (ui::getStartedBackgroundDecoderCount(), before) << c.name << ": decoded in a child";
        EXPECT_FALSE (decoded.stopped) << c.name;
        if (decoded.result.isValid())
            EXPECT_TRUE (c.mustSay == nullptr && ui::isBackgroundImageSizeAllowed (decoded.result.image.getWidth(), decoded.result.image.getHeight()))
                << c.name;
        else
            EXPECT_TRUE (decoded.result.problem.contains (c.mustSay != nullptr ? c.mustSay : "")
                         && decoded.result.problem.isNotEmpty()) << c.name << ": " << decoded.result.problem;
        EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0) << c.name;
        EXPECT_TRUE (processIsGone (pid)) << c.name << ": the child is reaped before the answer is given";
    }
}

TEST (BackgroundDecoderProcess, AValidImageComesBackPixelForPixel)
{
    const auto png = files::pngOf (files::twoColourImage (300, 200));
    const auto inProcess = ui::decodeBackgroundImageData (png.getData(), png.getSize(), "image/png");
    const auto child = ui::decodeBackgroundInChildProcess (png.getData(), png.getSize(), "image/png", hostileDecodeBudgetSeconds);
    ASSERT_TRUE (inProcess.isValid());
    ASSERT_TRUE (child.result.isValid()) << child.result.problem;
    ASSERT_EQ (child.result.image.getBounds(), inProcess.image.getBounds());
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ (child.result.image.getPixelAt (x, y).getARGB(), inProcess.image.getPixelAt (x, y).getARGB()) << x << "," << y;

    const auto svg = svgDocument ("<rect width=\"50\" height=\"100\" fill=\"#ff0000\"/>");
    const auto drawn = decodeInChild (svg);
    ASSERT_TRUE (drawn.result.isValid()) << drawn.result.problem;
    EXPECT_EQ (drawn.result.image.getPixelAt (10, 10).getARGB(), 0xffff0000u);
    EXPECT_EQ (drawn.result.image.getPixelAt (190, 190).getAlpha(), 0);
}

TEST (BackgroundDecoderProcess, AFailureIsRememberedByItsBytesAndNotDecodedAgain)
{
    ui::forgetBackgroundDecodeFailures();
    const auto panic = convolveOfOrder (21);
    const auto first = decodeInChild (panic);
    ASSERT_FALSE (first.result.isValid());

    const auto started = ui::getStartedBackgroundDecoderCount();
    const auto again = decodeInChild (panic);
    EXPECT_EQ (again.result.problem, first.result.problem);
    EXPECT_EQ (ui::getStartedBackgroundDecoderCount(), started) << "answered from memory, without a child";

    // Other bytes are decoded.
    const auto drawn = decodeInChild (convolveOfOrder (3));
    EXPECT_TRUE (drawn.result.isValid()) << drawn.result.problem;
    EXPECT_EQ (ui::getStartedBackgroundDecoderCount(), started + 1);
}

TEST (BackgroundDecoderProcess, AStopEndsTheChildAtOnceWithoutAnswer)
{
    ui::forgetBackgroundDecodeFailures();
    std::atomic<bool> stop { false };
    const auto endless = turbulenceOf ("1000000000", 100);
    std::thread stopper ([&]
    {
        waitForChildCondition ([] { return ui::getRunningBackgroundDecoderCount() > 0; });
        stop = true;
    });
    const auto decoded = ui::decodeBackgroundInChildProcess (endless.toRawUTF8(), endless.getNumBytesAsUTF8(), "image/svg+xml", 3600.0, &stop);
    stopper.join();
    EXPECT_TRUE (decoded.stopped);
    EXPECT_TRUE (processIsGone (ui::getLastBackgroundDecoderProcessId()));

    // A stop is no failure: the same bytes are decoded again.
    const auto started = ui::getStartedBackgroundDecoderCount();
    const auto again = decodeInChild (endless, 0.2);
    EXPECT_TRUE (again.result.problem.contains ("takes too long")) << again.result.problem;
    EXPECT_EQ (ui::getStartedBackgroundDecoderCount(), started + 1);
    ui::forgetBackgroundDecodeFailures();
}

// A child that answers slowly is not silent: a 2 x 2 image sent a byte every 100 ms (21 bytes) comes
// back whole under a silence limit of one second.
TEST (BackgroundDecoderProcess, SilenceIsTimeWithoutAByteNotTimeFromTheStart)
{
    const files::StandInBackgroundDecoder standIn;
    const auto decoded = files::standInDecode ("drip 100 2 2", 3600.0, 1.0);
    ASSERT_TRUE (decoded.result.isValid()) << decoded.result.problem;
    EXPECT_EQ (decoded.result.image.getPixelAt (1, 1).getARGB(), 0xff00ff00u);
    EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0);
}

// Whose fault a failure is decides whether it is remembered. A child still within its CPU budget
// when it has been silent too long (stuck, stopped, or given no time by a busy machine), or at the
// deadline however often it speaks (a byte every 100 ms of a 21-byte answer), or ended by a signal
// from outside (as the out-of-memory killer ends one) says nothing about the image: the same bytes
// start a new child. One past its CPU budget takes too long, and one that crashes or aborts could
// not draw the image: those are remembered.
TEST (BackgroundDecoderProcess, OnlyAFailureOfTheImageIsRemembered)
{
    const files::StandInBackgroundDecoder standIn;
    struct Case
    {
        const char* command;
        double cpuBudgetSeconds, silenceSeconds, deadlineSeconds;
        const char* mustSay;
        bool remembered;
    };
    const Case cases[] = {
        { "hang", 3600.0, 0.3, 3600.0, "too busy", false },
        { "stop", 3600.0, 0.3, 3600.0, "too busy", false },
        { "drip 100 2 2", 3600.0, 60.0, 0.5, "too busy", false },
        { "burn 100 signal 9", 3600.0, 3600.0, 3600.0, "outside the plug-in ended its decoder (SIGKILL), as the system does when its memory", false },
        { "burn 0 signal 15", 3600.0, 3600.0, 3600.0, "outside the plug-in ended its decoder (SIGTERM)", false },
        { "spin", 0.2, 3600.0, 3600.0, "takes too long", true },
        { "burn 100 signal 11", 3600.0, 3600.0, 3600.0, "could not be drawn", true },
        { "burn 0 signal 6", 3600.0, 3600.0, 3600.0, "could not be drawn", true },
    };
    for (const auto& c : cases)
    {
        const auto decoded = files::standInDecode (c.command, c.cpuBudgetSeconds, c.silenceSeconds, nullptr, c.deadlineSeconds);
        EXPECT_TRUE (decoded.result.problem.contains (c.mustSay)) << c.command << ": " << decoded.result.problem;
        EXPECT_EQ (decoded.tryAgainLater, ! c.remembered) << c.command;
        if (! c.remembered)
            EXPECT_TRUE (decoded.result.problem.contains ("Nothing is held against the image")) << c.command;
        EXPECT_TRUE (processIsGone (ui::getLastBackgroundDecoderProcessId())) << c.command;
        EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0) << c.command;

        const auto started = ui::getStartedBackgroundDecoderCount();
        const auto again = files::standInDecode (c.command, c.cpuBudgetSeconds, c.silenceSeconds, nullptr, c.deadlineSeconds);
        EXPECT_EQ (again.result.problem, decoded.result.problem) << c.command;
        EXPECT_EQ (ui::getStartedBackgroundDecoderCount(), c.remembered ? started : started + 1) << c.command;
    }
}

// A decoder's end is told by what ended it and the CPU time it had used: its CPU-time limit's
// signals only past its budget, its own faults whatever it used, anything else from outside.
TEST (BackgroundDecoderProcess, ADecodersEndIsToldByItsSignalAndTheCpuTimeItUsed)
{
    struct Case
    {
        const char* name;
        int waitStatus;
        double cpuSecondsUsed;
        const char* mustSay;
        bool imagesFault;
    };
    const Case cases[] = {
        { "SIGKILL within the budget (the out-of-memory killer)", W_EXITCODE (0, SIGKILL), 0.5, "(SIGKILL), as the system does when its memory runs short", false },
        { "SIGKILL past the budget (the CPU-time limit's)", W_EXITCODE (0, SIGKILL), 6.5, "takes too long", true },
        { "SIGXCPU past the budget", W_EXITCODE (0, SIGXCPU), 6.0, "takes too long", true },
        { "SIGXCPU within the budget (sent by another process)", W_EXITCODE (0, SIGXCPU), 0.2, "ended its decoder (SIGXCPU)", false },
        { "SIGTERM", W_EXITCODE (0, SIGTERM), 0.1, "ended its decoder (SIGTERM)", false },
        { "SIGSEGV (a crash)", W_EXITCODE (0, SIGSEGV), 0.2, "could not be drawn", true },
        { "SIGABRT past the budget (an abort)", W_EXITCODE (0, SIGABRT), 6.0, "could not be drawn", true },
        { "an exit without an answer", W_EXITCODE (3, 0), 0.1, "could not be drawn", true },
        { "a program that could not be run", W_EXITCODE (127, 0), 0.0, "cannot be run", false },
    };
    for (const auto& c : cases)
    {
        const auto answer = ui::answerForBackgroundDecoderEnd (c.waitStatus, c.cpuSecondsUsed, 5.0);
        EXPECT_TRUE (answer.result.problem.contains (c.mustSay)) << c.name << ": " << answer.result.problem;
        EXPECT_EQ (answer.tryAgainLater, ! c.imagesFault) << c.name;
        EXPECT_FALSE (answer.result.isValid() || answer.stopped) << c.name;
    }
}

// An answer the host cannot read, or an end without one, is answered at once, long before the
// silence limit, and its child is gone.
TEST (BackgroundDecoderProcess, AMalformedAnswerOrAnEndWithoutOneIsAnsweredAtOnce)
{
    const files::StandInBackgroundDecoder standIn;
    for (const char* command : { "garble", "exit 4" })
    {
        const auto decoded = files::standInDecode (command, 3600.0, 60.0);
        EXPECT_TRUE (decoded.result.problem.contains ("could not be drawn")) << command << ": " << decoded.result.problem;
        EXPECT_FALSE (decoded.tryAgainLater) << command;
        EXPECT_TRUE (processIsGone (ui::getLastBackgroundDecoderProcessId())) << command;
        EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0) << command;
    }
}

// A decoder that cannot be run is an installation fault: said as one, like a missing decoder, and
// held against no image (the same bytes decode once the decoder can run). A file without its
// execute bit, and one with it that is no program.
TEST (BackgroundDecoderProcess, ADecoderThatCannotBeRunIsAnInstallationFaultAndNothingIsRemembered)
{
    const files::StandInBackgroundDecoder standIn;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("broken-decoders");
    ASSERT_TRUE (folder.createDirectory());
    const auto withoutExecuteBit = folder.getChildFile ("without-execute-bit");
    ASSERT_TRUE (files::StandInBackgroundDecoder::program().copyFileTo (withoutExecuteBit));
    ASSERT_EQ (::chmod (withoutExecuteBit.getFullPathName().toRawUTF8(), 0644), 0);
    const auto notAProgram = folder.getChildFile ("not-a-program");
    ASSERT_TRUE (notAProgram.replaceWithText ("this is no program\n"));
    ASSERT_EQ (::chmod (notAProgram.getFullPathName().toRawUTF8(), 0755), 0);

    for (const auto& broken : { withoutExecuteBit, notAProgram })
    {
        ui::useBackgroundDecoderProgram (broken);
        const auto refused = files::standInDecode ("image 2 2", 3600.0, 60.0);
        EXPECT_TRUE (refused.result.problem.contains ("cannot be run") && refused.result.problem.contains ("Install the plug-in again"))
            << broken.getFileName() << ": " << refused.result.problem;
        EXPECT_FALSE (refused.result.problem.contains ("damaged")) << broken.getFileName();

        ui::useBackgroundDecoderProgram (files::StandInBackgroundDecoder::program());
        const auto decoded = files::standInDecode ("image 2 2", 3600.0, 60.0);
        EXPECT_TRUE (decoded.result.isValid()) << broken.getFileName() << ": the reason was remembered: " << decoded.result.problem;
    }
    EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0);
}

// The decode folders a killed host left behind are named after it: the empty ones of processes
// that no longer run are removed; those of running processes, non-empty ones and others are kept.
TEST (BackgroundDecoderProcess, EmptyDecodeFoldersOfEndedProcessesAreRemoved)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("temporary");
    ASSERT_TRUE (parent.createDirectory());
    const pid_t ended = ::fork();
    ASSERT_GE (ended, 0);
    if (ended == 0)
        ::_exit (0);
    ASSERT_EQ (::waitpid (ended, nullptr, 0), ended);

    const auto endedName = "nimbrel-decode-" + juce::String (ended) + "-";
    const auto folderNamed = [&parent] (const juce::String& name)
    {
        const auto folder = parent.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory()) << name;
        return folder;
    };
    const auto leftEmpty = folderNamed (endedName + "a1B2c3");
    const auto leftWithAFile = folderNamed (endedName + "d4E5f6");
    EXPECT_TRUE (leftWithAFile.getChildFile ("kept").replaceWithText ("not the decoder's"));
    const juce::File kept[] = {
        leftWithAFile,
        folderNamed ("nimbrel-decode-" + juce::String (::getppid()) + "-g7H8i9"),   // its process runs
        folderNamed ("nimbrel-decode-" + juce::String (::getpid()) + "-j1K2l3"),    // this one's
        folderNamed ("nimbrel-decode-m4N5o6"),                                        // named after no process
        folderNamed ("elsewhere-" + juce::String (ended) + "-p7Q8r9"),
    };

    ui::removeBackgroundDecodeFoldersOfEndedProcesses (parent);
    EXPECT_FALSE (leftEmpty.exists());
    for (const auto& folder : kept)
        EXPECT_TRUE (folder.isDirectory()) << folder.getFileName();
}

// At the open-file limit no decode can start, and none leaves its private folder behind: the
// folder is removed without a descriptor to open it with.
TEST (BackgroundDecoderProcess, ADecodeAtTheOpenFileLimitLeavesNoFolderBehind)
{
    const files::StandInBackgroundDecoder standIn;
    const auto decodeFolders = []
    {
        juce::StringArray names;
        for (const auto& entry : std::filesystem::directory_iterator (std::filesystem::temp_directory_path()))
            if (entry.path().filename().string().rfind ("nimbrel-decode-", 0) == 0)
                names.add (entry.path().filename().string());
        return names;
    };
    ASSERT_TRUE (decodeFolders().isEmpty());

    rlimit files {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &files), 0);
    const auto lowered = std::min<rlim_t> (files.rlim_cur, 512);
    rlimit low = files;
    low.rlim_cur = lowered;
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd = ::dup (STDERR_FILENO); fd >= 0; fd = ::dup (STDERR_FILENO))
        taken.push_back (fd);
    const int openError = errno;

    std::vector<ui::BackgroundChildDecode> attempts;
    for (int i = 0; i < 3; ++i)
        attempts.push_back (files::standInDecode ("image 2 2", 3600.0, 60.0));

    for (const int fd : taken)
        ::close (fd);
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &files), 0);
    ASSERT_EQ (openError, EMFILE);
    for (const auto& attempt : attempts)
    {
        EXPECT_TRUE (attempt.result.problem.contains ("no process could be started")) << attempt.result.problem;
        EXPECT_TRUE (attempt.tryAgainLater);
    }
    EXPECT_TRUE (decodeFolders().isEmpty()) << decodeFolders().joinIntoString (", ");
    EXPECT_TRUE (files::standInDecode ("image 2 2", 3600.0, 60.0).result.isValid()) << "nothing was remembered";
}

TEST (FrontPanelBackgroundCache, ClosingTheCacheEndsAndReapsItsRunningChildAtOnce)
{
    ui::forgetBackgroundDecodeFailures();
    const auto endless = turbulenceOf ("1000000000", 100);
    const doc::FrontPanelAsset asset { "endless", "image", "image/svg+xml", "endless.svg", "",
                                       juce::Base64::toBase64 (endless.toRawUTF8(), endless.getNumBytesAsUTF8()) };
    pid_t child = -1;
    {
        ui::FrontPanelBackgroundTexture cache;
        cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });
        cache.setDecodeCpuBudgetSeconds (3600.0);
        EXPECT_FALSE (cache.prepare (asset).has_value());
        ASSERT_TRUE (waitForChildCondition ([] { return ui::getRunningBackgroundDecoderCount() > 0; }));
        child = ui::getLastBackgroundDecoderProcessId();
    }
    // The destructor did not wait; the worker's thread kills and reaps the child within moments.
    EXPECT_TRUE (waitForChildCondition ([child] { return processIsGone (child); }));
    // The count goes down just after the reap, on the worker's thread.
    EXPECT_TRUE (waitForChildCondition ([] { return ui::getRunningBackgroundDecoderCount() == 0; }));
    EXPECT_TRUE (waitForChildCondition ([] { return ui::BackgroundDecodeWorker::getAbandonedThreadCount() == 0; }));
}

TEST (BackgroundImageHeader, APngTooLargeToDecodeSaysItsSizeAsAFileAndEmbedded)
{
    juce::MemoryOutputStream png;
    png.write ("\x89PNG\r\n\x1a\n", 8);
    juce::MemoryOutputStream header;
    files::appendBigEndian32 (header, 60000);
    files::appendBigEndian32 (header, 60000);
    header.write ("\x08\x06\x00\x00\x00", 5);
    files::appendPngChunk (png, "IHDR", header.getData(), header.getDataSize());
    files::appendPngChunk (png, "IEND", nullptr, 0);
    const auto file = png.getMemoryBlock();

    const auto asFile = ui::decodeBackgroundImageData (file.getData(), file.getSize(), "image/png");
    EXPECT_TRUE (asFile.problem.contains ("60000 x 60000")) << asFile.problem;
    const auto embedded = ui::decodeBackgroundImageData (files::svgEmbedding (file, "image/png", "10", "10").toRawUTF8(),
                                                         files::svgEmbedding (file, "image/png", "10", "10").getNumBytesAsUTF8(), "image/svg+xml");
    EXPECT_TRUE (embedded.problem.contains ("60000 x 60000")) << embedded.problem;
}

} // namespace
