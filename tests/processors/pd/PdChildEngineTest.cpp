// The real Pure Data program as the module's engine.

#include "PdTestSupport.h"
#include "ProcessorHarness.h"
#include "SavedGraphRoundTrip.h"

#include "processors/pd/PdAudioPriority.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdEngineReaper.h"
#include "processors/pd/PdScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>
#include <future>
#include <sched.h>
#include <sys/wait.h>
#include <sstream>
#include <sys/stat.h>

using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::runSample;

namespace
{
    // Offline for the test's lifetime, so that every block is waited for and exact.
    struct PdChildOffline
    {
        PdChildOffline() { PdChildEngine::setOfflineRendering (true); }
        ~PdChildOffline() { PdChildEngine::setOfflineRendering (false); }
    };

    std::string pdChildPatch (const std::string& body)
    {
        return "#N canvas 100 100 450 300 10;\n" + body;
    }

    // A module with one audio in and out running `patch`, compiled and running.
    std::shared_ptr<PdPatchProcessor> pdChildModule (Graph& graph, const std::string& patch,
                                                     const std::string& manifest = writePdManifest (defaultPdManifest()),
                                                     int startTimeoutMs = 10000)
    {
        auto module = nimbrel::test::makeModule<PdPatchProcessor> (graph);
        EXPECT_TRUE (module->applyPatchAndManifest (patch, manifest, true));
        nimbrel::test::preparePins (*module);
        EXPECT_TRUE (nimbrel::test::runPdUntilRunning (*module, startTimeoutMs)) << module->statusText();
        return module;
    }

    // Runs `input` through and returns the output with the module's one-block delay removed.
    std::vector<float> pdChildRun (PdPatchProcessor& module, const std::vector<float>& input)
    {
        const auto block = static_cast<std::size_t> (module.runtimeShape().blockSize);
        std::vector<float> output;
        for (std::size_t i = 0; i < input.size() + block; ++i)
            output.push_back (runSample (module, { i < input.size() ? input[i] : 0.0f }));
        return { output.begin() + static_cast<std::ptrdiff_t> (block), output.end() };
    }

    bool pdChildProcessExists (pid_t pid)
    {
        return pid > 0 && (::kill (pid, 0) == 0 || errno != ESRCH);
    }
} // namespace

TEST (PdChildEngine, ShapeIsCorrectedBeforeOpening)
{
    struct Case { PdRuntimeShape given, expected; };
    const std::vector<Case> cases {
        { { -2, 3, 65, 1000.0 }, { 0, 3, 128, 44100.0 } },
        { { 1, 1, 64, 1000.5 }, { 1, 1, 64, 1000.5 } },
        { { 2, 0, 0, std::nan ("") }, { 2, 0, 64, 44100.0 } },
        { { 1, 1, 192, 48000.0 }, { 1, 1, 192, 48000.0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (correctedPdShape (c.given), c.expected) << c.given.blockSize;

    PdChildEngine engine;
    ASSERT_TRUE (engine.open (defaultPdPatchText(), "patch.pd", { 1, 3, 65, 1000.0 })) << engine.errorText();
    EXPECT_EQ (engine.shape(), (PdRuntimeShape { 1, 3, 128, 44100.0 }));
}

// The child and the thread that talks to it run below the host's audio thread, as that thread
// read its own priority: a level below it at real time (no higher than the middle level), and
// without real time when it has none. Until the audio thread has said, they run ordinarily, and
// they hand none of it down to what they start.
TEST (PdChildEngine, ChildAndExchangeThreadRunBelowTheHostsAudioThread)
{
    auto allowed = PdPriorityGranted::unchanged;
    std::thread probe ([&] { allowed = raiseThreadToAudioPriority(); });
    probe.join();
    if (allowed != PdPriorityGranted::realTime)
        GTEST_SKIP() << "this process may not take real time here";

    using Kind = PdHostPriority::Kind;
    struct Case { const char* name; PdHostPriority host; int policy, level; PdPriorityGranted granted; };
    const std::vector<Case> cases {
        { "host at real time 10", { Kind::realTime, 10 }, SCHED_FIFO, 9, PdPriorityGranted::realTime },
        { "host at real time 80", { Kind::realTime, 80 }, SCHED_FIFO, pdAudioPriorityLevel, PdPriorityGranted::realTime },
        { "host at the lowest real-time level", { Kind::realTime, 1 }, SCHED_OTHER, 0, PdPriorityGranted::hostNotRealTime },
        { "host without real time", { Kind::ordinary, 0 }, SCHED_OTHER, 0, PdPriorityGranted::hostNotRealTime },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PdChildEngine engine;
        ASSERT_TRUE (engine.open (defaultPdPatchText(), "patch.pd", { 1, 1, 64, 44100.0 })) << engine.errorText();
        EXPECT_EQ (engine.childProcessPriority(), PdPriorityGranted::pending);
        EXPECT_EQ (::sched_getscheduler (engine.childProcessId()), SCHED_OTHER);
        EXPECT_EQ (describePdPriorityShortfall (engine.priorityGranted()), std::string());

        engine.followHostPriority (c.host);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while ((engine.childProcessPriority() != c.granted || engine.exchangeThreadPriority() != c.granted)
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_EQ (engine.childProcessPriority(), c.granted) << describePdPriority (engine.childProcessPriority());
        EXPECT_EQ (engine.exchangeThreadPriority(), c.granted) << describePdPriority (engine.exchangeThreadPriority());
        EXPECT_EQ (::sched_getscheduler (engine.childProcessId()) & ~SCHED_RESET_ON_FORK, c.policy);
        sched_param parameters {};
        ASSERT_EQ (::sched_getparam (engine.childProcessId(), &parameters), 0);
        EXPECT_EQ (parameters.sched_priority, c.level);
        if (c.granted == PdPriorityGranted::realTime)
            EXPECT_EQ (::sched_getscheduler (engine.childProcessId()), SCHED_FIFO | SCHED_RESET_ON_FORK);
        else
            EXPECT_NE (std::string (describePdPriorityShortfall (engine.priorityGranted())).find ("host's audio thread has none"), std::string::npos);
    }
}

// The audio thread reads what it runs at on itself.
TEST (PdChildEngine, AThreadReadsItsOwnPriority)
{
    PdHostPriority read, readAtRealTime;
    std::thread ordinary ([&] { read = readCallingThreadPriority(); });
    ordinary.join();
    EXPECT_EQ (read.kind, PdHostPriority::Kind::ordinary);

    bool tookRealTime = false;
    std::thread audio ([&]
    {
        sched_param parameters {};
        parameters.sched_priority = 33;
        tookRealTime = ::sched_setscheduler (0, SCHED_FIFO, &parameters) == 0;
        readAtRealTime = readCallingThreadPriority();
    });
    audio.join();
    if (! tookRealTime)
        GTEST_SKIP() << "this process may not take real time here";
    EXPECT_EQ (readAtRealTime, (PdHostPriority { PdHostPriority::Kind::realTime, 33 }));
}

// A child stuck in an endless loop (at real time it would hold a processor above everything
// ordinary until it is given up on, seconds later) is put back to an ordinary priority at once.
TEST (PdChildEngine, AChildThatStopsAnsweringLosesRealTimeAtOnce)
{
    PdChildEngine engine;
    // "hang 1" bangs an [until] without a stop: it never returns.
    const auto patch = pdChildPatch ("#X obj 10 10 r hang;\n#X obj 10 40 sel 1;\n#X obj 10 70 until;\n"
                                     "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n");
    ASSERT_TRUE (engine.open (patch, "patch.pd", { 1, 1, 64, 44100.0 })) << engine.errorText();
    engine.followHostPriority ({ PdHostPriority::Kind::realTime, 50 });
    std::vector<float> in (64, 0.0f), out (64, 0.0f);
    std::uint64_t tick = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (engine.childProcessPriority() == PdPriorityGranted::pending && std::chrono::steady_clock::now() < deadline)
    {
        EXPECT_TRUE (engine.pushTick (in.data()));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        engine.pullTick (tick++, out.data());
    }
    if (engine.childProcessPriority() != PdPriorityGranted::realTime)
        GTEST_SKIP() << "this process may not take real time here";

    engine.sendFloat ("hang", 1.0f);
    EXPECT_TRUE (engine.pushTick (in.data()));
    while (engine.childProcessPriority() != PdPriorityGranted::withdrawn && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (engine.childProcessPriority(), PdPriorityGranted::withdrawn);
    EXPECT_EQ (::sched_getscheduler (engine.childProcessId()) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
    // Lowered while the engine still waits for its answer, not when it gives up on it.
    EXPECT_TRUE (engine.errorText().empty()) << engine.errorText();
    EXPECT_NE (std::string (describePdPriorityShortfall (engine.priorityGranted())).find ("until it answers in time again"), std::string::npos);
    engine.close();
}

// A patch busy once for longer than the stall limit loses real time as it runs, and gets it back
// once it answers in time again for a while; the status then says nothing of it. Before, one such
// delay took real time from the child for good, and its status asked for a Compile it did not need.
TEST (PdChildEngine, AChildBusyOnceGetsRealTimeBackOnceItAnswersInTimeAgain)
{
    PdChildEngine engine;
    // "busy 1" spins an [until] for 300 ms of wall time, measured by [realtime], then stops it.
    const auto patch = pdChildPatch ("#X obj 10 10 r busy;\n#X obj 10 40 t b b;\n#X obj 10 70 until;\n#X obj 10 100 realtime;\n"
                                     "#X obj 10 130 moses 300;\n#X obj 10 160 t b;\n"
                                     "#X connect 0 0 1 0;\n#X connect 1 1 3 0;\n#X connect 1 0 2 0;\n#X connect 2 0 3 1;\n"
                                     "#X connect 3 0 4 0;\n#X connect 4 1 5 0;\n#X connect 5 0 2 1;\n");
    ASSERT_TRUE (engine.open (patch, "patch.pd", { 1, 1, 64, 44100.0 })) << engine.errorText();
    engine.followHostPriority ({ PdHostPriority::Kind::realTime, 50 });
    std::vector<float> in (64, 0.0f), out (64, 0.0f);
    std::uint64_t tick = 0;
    const auto playUntil = [&] (PdPriorityGranted wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (engine.childProcessPriority() != wanted && std::chrono::steady_clock::now() < deadline)
        {
            EXPECT_TRUE (engine.pushTick (in.data()));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            engine.pullTick (tick++, out.data());
        }
        return engine.childProcessPriority() == wanted;
    };
    if (! playUntil (PdPriorityGranted::realTime))
        GTEST_SKIP() << "this process may not take real time here";

    engine.sendFloat ("busy", 1.0f);
    ASSERT_TRUE (playUntil (PdPriorityGranted::withdrawn));
    EXPECT_EQ (::sched_getscheduler (engine.childProcessId()) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);

    ASSERT_TRUE (playUntil (PdPriorityGranted::realTime)) << describePdPriority (engine.childProcessPriority());
    EXPECT_EQ (::sched_getscheduler (engine.childProcessId()), SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ (describePdPriorityShortfall (engine.priorityGranted()), std::string());
    EXPECT_TRUE (engine.errorText().empty()) << engine.errorText();
    engine.close();
}

TEST (PdChildEngine, ScratchFileIsPrivateUsesCrLfAndGoesWithTheEngine)
{
    PdScratchFolder scratch;
    std::string error;
    ASSERT_TRUE (scratch.write ("#N canvas;\n#X obj 1 1 f;\n", "Mine.PD", error)) << error;
    EXPECT_EQ (scratch.patchFile().filename(), "Mine.PD");

    std::ifstream file (scratch.patchFile(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ (content.str(), "#N canvas;\r\n#X obj 1 1 f;\r\n");

    struct stat info {};
    ASSERT_EQ (::lstat (scratch.folder().parent_path().c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::getuid());

    PdScratchFolder other;
    ASSERT_TRUE (other.write ("#N canvas;\n#X obj 1 1 f;\n", "Mine.PD", error));
    EXPECT_NE (other.patchFile(), scratch.patchFile());

    const auto folder = scratch.folder();
    scratch.remove();
    EXPECT_FALSE (std::filesystem::exists (folder));

    for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>> {
             { "", "patch.pd" }, { "   ", "patch.pd" }, { "name", "name.pd" }, { " x.pd ", "x.pd" }, { "../up", "up.pd" } })
        EXPECT_EQ (PdScratchFolder::scratchFileName (given), expected) << given;
}

TEST (PdChildEngine, PrivateFolderThatIsALinkIsRefused)
{
    const auto base = std::filesystem::path (std::getenv ("TMPDIR"));
    const auto root = base / ("nimbrel-pd-" + std::to_string (::getuid()));
    std::filesystem::remove_all (root);
    std::filesystem::create_directory (base / "elsewhere");
    std::filesystem::create_directory_symlink (base / "elsewhere", root);

    PdChildEngine engine;
    EXPECT_FALSE (engine.open (defaultPdPatchText(), "patch.pd", {}));
    EXPECT_EQ (engine.errorText().rfind ("Could not create Pd scratch directory: ", 0), 0u) << engine.errorText();
    std::filesystem::remove (root);
}

TEST (PdChildEngine, BlankPatchIsRefusedWithoutWritingAFile)
{
    PdChildEngine engine;
    EXPECT_FALSE (engine.open (" \n\n \n", "patch.pd", {}));
    EXPECT_EQ (engine.errorText(), "Pd patch text is empty.");
    EXPECT_TRUE (engine.scratch().folder().empty());
}

TEST (PdChildEngine, GainPatchScalesByItsParameterOneBlockLater)
{
    PdChildOffline offline;
    Graph graph;
    auto module = pdChildModule (graph, defaultPdPatchText());
    module->findParameter ("gain")->setFloatValue (0.5f);

    std::vector<float> input (256, 0.0f);
    input[0] = 1.0f;
    input[100] = -0.8f;
    const auto output = pdChildRun (*module, input);
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ (output[i], input[i] * 0.5f) << i;
}

TEST (PdChildEngine, SignalObjectsGivePdsOwnOutput)
{
    PdChildOffline offline;
    Graph graph;
    const std::vector<float> ones (512, 1.0f);

    auto scaled = pdChildModule (graph, pdChildPatch ("#X obj 10 10 adc~ 1;\n#X obj 10 40 *~ 0.25;\n#X obj 10 70 dac~ 1;\n"
                                                      "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n"));
    for (const auto sample : pdChildRun (*scaled, ones))
        ASSERT_EQ (sample, 0.25f);

    // One pole: y = c x + (1 - c) y[-1], c = 2 pi f / rate.
    auto lowpass = pdChildModule (graph, pdChildPatch ("#X obj 10 10 adc~ 1;\n#X obj 10 40 lop~ 1000;\n#X obj 10 70 dac~ 1;\n"
                                                       "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n"));
    const double c = 1000.0 * 2.0 * 3.14159 / 44100.0;
    double y = 0.0;
    const auto filtered = pdChildRun (*lowpass, ones);
    for (std::size_t i = 0; i < ones.size(); ++i)
    {
        y = c + (1.0 - c) * y;
        ASSERT_NEAR (filtered[i], y, 1.0e-5) << i;
    }

    // A 1 kHz cosine from Pd's table; its phase runs from the engine's start, so only its shape
    // is compared: the samples trace a sinusoid of that frequency.
    auto oscillator = pdChildModule (graph, pdChildPatch ("#X obj 10 10 osc~ 1000;\n#X obj 10 70 dac~ 1;\n#X connect 0 0 1 0;\n"));
    const auto tone = pdChildRun (*oscillator, std::vector<float> (512, 0.0f));
    const double w = 2.0 * 3.141592653589793 * 1000.0 / 44100.0;
    for (std::size_t i = 2; i < tone.size(); ++i)
        ASSERT_NEAR (tone[i], 2.0 * std::cos (w) * tone[i - 1] - tone[i - 2], 2.0e-3) << i;
    EXPECT_GT (*std::max_element (tone.begin(), tone.end()), 0.99f);
}

TEST (PdChildEngine, TwoModulesAndTwoGraphsRunSideBySide)
{
    PdChildOffline offline;
    Graph first, second;
    auto a = pdChildModule (first, defaultPdPatchText());
    auto b = pdChildModule (first, defaultPdPatchText());
    auto c = pdChildModule (second, defaultPdPatchText());
    b->findParameter ("gain")->setFloatValue (2.0f);
    c->findParameter ("gain")->setFloatValue (0.0f);

    std::vector<float> input (128, 0.25f);
    const auto outA = pdChildRun (*a, input), outB = pdChildRun (*b, input), outC = pdChildRun (*c, input);
    EXPECT_EQ (outA[100], 0.25f);
    EXPECT_EQ (outB[100], 0.5f);
    EXPECT_EQ (outC[100], 0.0f);
}

TEST (PdChildEngine, PatchesPdCannotLoadGiveAnErrorAndSilence)
{
    PdChildOffline offline;
    Graph graph;
    for (const auto& patch : std::vector<std::string> { pdChildPatch ("#X obj 10 10 nosuchobject~ 1;\n#X obj 10 70 dac~ 1;\n#X connect 0 0 1 0;\n"),
                                     pdChildPatch ("#X obj 10 10 adc~ 1;\n#X connect 0 0 5 0;\n"),
                                     std::string ("garbage here") })
    {
        auto module = nimbrel::test::makeModule<PdPatchProcessor> (graph);
        module->applyPatchAndManifest (patch, "{}", true);
        ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*module, "Could not open Pd patch: ")) << module->statusText();
        EXPECT_NE (module->statusText().find (".pd"), std::string::npos);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ (runSample (*module, { 1.0f }), 0.0f);
    }
}

TEST (PdChildEngine, PatchThatPrintsErrorTextStillLoads)
{
    // A [print error] at load writes "error: bang" among Pd's output, and a message to a
    // receiver nobody has is an error Pd reports while running: neither is a failed load.
    PdChildOffline offline;
    Graph graph;
    auto module = pdChildModule (graph, pdChildPatch ("#X obj 10 10 adc~ 1;\n#X obj 10 70 dac~ 1;\n#X obj 100 10 loadbang;\n"
                                                      "#X obj 100 40 print error:;\n#X msg 100 70 ; nobody 1;\n"
                                                      "#X connect 0 0 1 0;\n#X connect 2 0 3 0;\n#X connect 2 0 4 0;\n"));
    EXPECT_EQ (module->statusText().rfind ("Compiled", 0), 0u) << module->statusText();
    EXPECT_EQ (pdChildRun (*module, std::vector<float> (64, 0.5f))[10], 0.5f);
}

TEST (PdChildEngine, OnlyPdsOwnReportsOfTheLoadCountAsFailures)
{
    struct Case { const char* log; bool failed; };
    const std::vector<Case> cases {
        { "verbose(0): nosuchobject~ 1\nverbose(1): ... couldn't create\n", true },
        { "verbose(3): cannot connect to non-existing object\npatch.pd 0 0 5 0 (adc~->?\?) connection failed\n", true },
        { "error: patch.pd: can't open\n", true },
        { "verbose(1): ... couldn't create\r\n", true },
        { "error: bang\n", false },
        { "error:: this is fine\nprint: error: nothing wrong\n", false },
        { "error: nobody: no such object\n", false },
        { "print: ... couldn't create\n", false },
        { "other.pd 0 0 5 0 (adc~->?\?) connection failed\n", false },
        { "unknown audio API specified\n", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PdChildEngine::loadLogReportsFailure (c.log, "patch.pd"), c.failed) << c.log;
}

TEST (PdChildEngine, KilledChildGivesAStatusAndClosingLeavesNoProcess)
{
    PdChildEngine engine;
    ASSERT_TRUE (engine.open (defaultPdPatchText(), "patch.pd", { 1, 1, 64, 44100.0 })) << engine.errorText();
    const auto pid = engine.childProcessId();
    ASSERT_TRUE (pdChildProcessExists (pid));

    PdChildEngine::setOfflineRendering (true);
    std::vector<float> in (64, 0.0f), out (64, 0.0f);
    EXPECT_TRUE (engine.pushTick (in.data()));
    EXPECT_EQ (engine.pullTick (0, out.data()), PdTickAnswer::ready);
    ::kill (pid, SIGKILL);
    bool failed = false;
    for (std::uint64_t tick = 1; tick < 10 && ! failed; ++tick)
        failed = ! engine.pushTick (in.data()) || engine.pullTick (tick, out.data()) == PdTickAnswer::failed;
    PdChildEngine::setOfflineRendering (false);
    EXPECT_TRUE (failed);
    EXPECT_EQ (engine.errorText(), "Pd engine stopped unexpectedly.");

    PdChildEngine second;
    ASSERT_TRUE (second.open (defaultPdPatchText(), "patch.pd", {})) << second.errorText();
    const auto secondPid = second.childProcessId();
    const auto folder = second.scratch().folder();
    second.close();
    EXPECT_FALSE (pdChildProcessExists (secondPid));
    EXPECT_FALSE (std::filesystem::exists (folder));
}

TEST (PdChildEngine, ModuleWhoseChildDiesStartsAgain)
{
    // Each wait is for a condition; its bound only ends a test that hangs. A Pd program started on
    // a machine loaded far beyond its cores takes seconds to open and answer, and this test waits
    // for two of them (and for the dead one to be reaped).
    constexpr int childStartMs = 120000;
    PdChildOffline offline;
    Graph graph;
    auto module = pdChildModule (graph, defaultPdPatchText(), writePdManifest (defaultPdManifest()), childStartMs);
    // Every child of this test process is this module's Pd. A killed child stays listed, as a
    // zombie, until the engine reaps it, which a loaded machine may do a little later.
    auto children = []
    {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
        {
            std::ifstream stat (entry.path() / "stat");
            std::string pid, name, state, parent;
            if (stat >> pid >> name >> state >> parent && parent == std::to_string (::getpid()) && name == "(pd)"
                && state != "Z")
                found.push_back (static_cast<pid_t> (std::stoi (pid)));
        }
        return found;
    };
    const auto first = children();
    ASSERT_EQ (first.size(), 1u);
    ASSERT_EQ (::kill (first.front(), SIGKILL), 0);

    // The failure is noticed at the next tick; offline the render then waits for the fresh
    // engine that replaces the dead one.
    ASSERT_TRUE (nimbrel::test::runPdUntil (*module, [&]
    {
        const auto now = children();
        return now.size() == 1 && now.front() != first.front() && module->statusText().rfind ("Compiled", 0) == 0;
    }, childStartMs)) << module->statusText();
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*module, childStartMs)) << module->statusText();
    std::vector<float> input (64, 0.5f);
    EXPECT_EQ (pdChildRun (*module, input)[10], 0.5f);
}

TEST (PdChildEngine, PatchAndHostStateRoundTripsKeepTextsValuesAndOutput)
{
    PdChildOffline offline;
    const auto patch = pdChildPatch ("#X obj 10 10 adc~ 1;\n#X obj 80 10 r depth;\n#X obj 10 40 *~;\n#X obj 10 70 dac~ 1;\n"
                                     "#X connect 0 0 2 0;\n#X connect 1 0 2 1;\n#X connect 2 0 3 0;\n");
    const std::string manifest = R"({"name": "Depth", "blockSize": 128, "parameters": [{"name": "depth", "default": 0.5}]})";

    Graph source;
    auto original = nimbrel::test::makeModuleInGraph<PdPatchProcessor> (source);
    ASSERT_TRUE (original->applyPatchAndManifest (patch, manifest, true));
    original->preserveParameterPinsOnCompile = false;
    original->findParameter ("depth")->setFloatValue (0.75f);
    nimbrel::test::preparePins (*original);
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*original)) << original->statusText();

    std::vector<float> input (300);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (static_cast<float> (i) * 0.3f);
    const auto expected = pdChildRun (*original, input);
    EXPECT_EQ (expected[10], input[10] * 0.75f);

    for (const bool throughPatch : { true, false })
    {
        Graph restored;
        const auto report = throughPatch ? nimbrel::test::restoreThroughPatch (source, restored)
                                         : nimbrel::test::restoreThroughHostState (source, restored);
        ASSERT_EQ (restored.nodes.size(), 1u);
        auto copy = std::dynamic_pointer_cast<PdPatchProcessor> (restored.nodes.begin()->second);
        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy->patchText(), patch);
        EXPECT_EQ (copy->manifestText(), original->manifestText());
        EXPECT_FALSE (copy->preserveParameterPinsOnCompile);
        EXPECT_EQ (nimbrel::test::parameterValue (*copy, "depth"), 0.75f);
        EXPECT_EQ (copy->shortName(), "Depth");

        nimbrel::test::preparePins (*copy);
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*copy)) << copy->statusText();
        EXPECT_EQ (pdChildRun (*copy, input), expected);
    }
}

TEST (PdChildEngine, ChannelsReachTheirOwnAdcAndDac)
{
    PdChildOffline offline;
    Graph graph;
    // Swaps the two channels and scales the first by 2 on its way.
    auto module = pdChildModule (graph, pdChildPatch ("#X obj 10 10 adc~ 1 2;\n#X obj 10 40 *~ 2;\n#X obj 10 70 dac~ 1 2;\n"
                                                      "#X connect 0 0 1 0;\n#X connect 1 0 2 1;\n#X connect 0 1 2 0;\n"),
                                 R"({"audioInputs": 2, "audioOutputs": 2})");
    for (int i = 0; i < 256; ++i)
        runSample (*module, { 0.25f, -0.5f });
    EXPECT_EQ (module->readAudioOutput (0), -0.5f);
    EXPECT_EQ (module->readAudioOutput (1), 0.5f);
}

TEST (PdChildEngine, HungChildCostsBlocksNotTheHost)
{
    PdChildEngine engine;
    ASSERT_TRUE (engine.open (defaultPdPatchText(), "patch.pd", { 1, 1, 64, 44100.0 })) << engine.errorText();
    const auto pid = engine.childProcessId();
    ::kill (pid, SIGSTOP);

    // In real time a tick the child does not answer is missing at once, and counted.
    std::vector<float> in (64, 1.0f), out (64, 1.0f);
    for (std::uint64_t tick = 0; tick < 5; ++tick)
    {
        EXPECT_TRUE (engine.pushTick (in.data()));
        EXPECT_EQ (engine.pullTick (tick, out.data()), PdTickAnswer::missing);
    }
    EXPECT_EQ (engine.missedTicks(), 5u);

    engine.close();
    EXPECT_FALSE (pdChildProcessExists (pid));
}

// Offline can follow real-time playback without a prepare. The ticks real time could not queue
// for a stopped child are never answered: offline plays them as missing rather than waiting for
// them until the engine is given up on, and answers every tick queued before and after exactly.
TEST (PdChildEngine, OfflineAfterRealTimePlaysTheTicksRealTimeCouldNotQueueAsMissing)
{
    PdChildEngine engine;
    ASSERT_TRUE (engine.open (defaultPdPatchText(), "patch.pd", { 1, 1, 64, 44100.0 })) << engine.errorText();
    const auto pid = engine.childProcessId();
    auto tickOf = [] (std::uint64_t tick) { return std::vector<float> (64, static_cast<float> (tick + 1) / 64.0f); };

    // One Pd block of slack queues 3 ticks: of 8 pushed while the child is stopped, 5 find no room.
    ::kill (pid, SIGSTOP);
    for (std::uint64_t tick = 0; tick < 8; ++tick)
        EXPECT_TRUE (engine.pushTick (tickOf (tick).data()));
    ::kill (pid, SIGCONT);

    PdChildEngine::setOfflineRendering (true);
    std::vector<float> out (64, 0.0f);
    std::vector<PdTickAnswer> answers;
    for (std::uint64_t tick = 0; tick < 8; ++tick)
    {
        answers.push_back (engine.pullTick (tick, out.data()));
        if (answers.back() == PdTickAnswer::ready)
            EXPECT_EQ (out, tickOf (tick)) << "tick " << tick;
        if (answers.back() == PdTickAnswer::failed)
            break;
    }
    const std::vector<PdTickAnswer> expected (3, PdTickAnswer::ready);
    EXPECT_EQ (std::vector<PdTickAnswer> (answers.begin(), answers.begin() + std::min<std::ptrdiff_t> (3, std::ssize (answers))), expected);
    EXPECT_EQ (std::count (answers.begin(), answers.end(), PdTickAnswer::missing), 5) << "the ticks that found no room";

    for (std::uint64_t tick = 8; tick < 16; ++tick)
    {
        ASSERT_TRUE (engine.pushTick (tickOf (tick).data()));
        ASSERT_EQ (engine.pullTick (tick, out.data()), PdTickAnswer::ready) << "tick " << tick;
        EXPECT_EQ (out, tickOf (tick)) << "tick " << tick;
    }
    PdChildEngine::setOfflineRendering (false);
    EXPECT_EQ (engine.errorText(), "");
}

TEST (PdChildEngine, FloodingChildKeepsItsLogShortAndClosingDoesNotWaitForIt)
{
    Graph graph;
    auto module = nimbrel::test::makeModule<PdPatchProcessor> (graph);
    // Prints without end while loading: Pd never finishes opening it.
    ASSERT_TRUE (module->applyPatchAndManifest (pdChildPatch ("#X obj 10 10 loadbang;\n#X obj 10 40 until;\n#X obj 10 70 print flood;\n"
                                                              "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n"), "{}", true));

    // Wait until its log has been turned over at least once.
    const auto root = std::filesystem::path (std::getenv ("TMPDIR")) / ("nimbrel-pd-" + std::to_string (::getuid()));
    auto findEarlierLog = [&]
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (root, error))
            if (std::filesystem::exists (entry.path() / "pd.log.1"))
                return entry.path();
        return std::filesystem::path();
    };
    std::filesystem::path folder;
    ASSERT_TRUE (nimbrel::test::runPdUntil (*module, [&] { return ! (folder = findEarlierLog()).empty(); }, 8000));
    // The child goes on writing: between a turn-over's rename and its next line the current log
    // does not exist for a moment, which counts as empty.
    const auto sizeOf = [] (const std::filesystem::path& file) -> std::uintmax_t
    {
        std::error_code error;
        const auto size = std::filesystem::file_size (file, error);
        return error ? 0 : size;
    };
    EXPECT_LE (sizeOf (folder / "pd.log"), PdChildEngine::logFileLimit);
    EXPECT_LE (sizeOf (folder / "pd.log.1"), PdChildEngine::logFileLimit);

    auto destroyed = std::async (std::launch::async, [&] { module.reset(); });
    EXPECT_EQ (destroyed.wait_for (std::chrono::seconds (3)), std::future_status::ready);
    destroyed.get();
    ASSERT_TRUE (waitForPdReaper (10000));
    EXPECT_FALSE (std::filesystem::exists (folder));
}

TEST (PdChildEngine, ScratchFoldersOfEndedProcessesAreRemovedAndLiveOnesKept)
{
    std::string error;
    const auto root = PdScratchFolder::privateRoot (error);
    ASSERT_TRUE (root.has_value()) << error;

    PdScratchFolder live;
    ASSERT_TRUE (live.write ("#N canvas;\n", "patch.pd", error)) << error;

    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit (0);
    ::waitpid (ended, nullptr, 0);

    auto abandoned = [&] (const std::string& name, const std::string& owner)
    {
        std::filesystem::create_directory (*root / name);
        std::ofstream (*root / name / "owner") << owner;
        std::ofstream (*root / name / "patch.pd") << "#N canvas;\n";
        return *root / name;
    };
    const auto crashed = abandoned ("engine-crashed", std::to_string (ended) + " 1\n");
    const auto reused = abandoned ("engine-reused", std::to_string (::getpid()) + " 1\n");   // same number, other start
    const auto unrelated = *root / "not-an-engine";
    std::filesystem::create_directory (unrelated);

    EXPECT_EQ (PdScratchFolder::removeAbandonedFolders (*root), 2);
    EXPECT_FALSE (std::filesystem::exists (crashed));
    EXPECT_FALSE (std::filesystem::exists (reused));
    EXPECT_TRUE (std::filesystem::exists (live.patchFile()));
    EXPECT_TRUE (std::filesystem::exists (unrelated));
}
