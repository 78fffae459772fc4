// The compile and hand-over of engines, driven by a scriptable engine.

#include "PdTestSupport.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdPatchTrust.h"
#include "processors/pd/PdSlackAdapter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::PdFakeScript;
using nimbrel::test::runSample;

namespace
{
    struct PdRuntimeFixture
    {
        Graph graph;
        PdFakeScript script;
        std::shared_ptr<PdPatchProcessor> module;

        PdRuntimeFixture()
        {
            module = std::make_shared<PdPatchProcessor> (&graph);
            module->setEngineFactory (nimbrel::test::fakePdEngines (script));
            initialiseNewNode (*module);
            nimbrel::test::preparePins (*module);
        }
    };

    // Where an impulse fed at the next sample comes out, or -1 within `limit` samples.
    int pdRuntimeImpulseDelay (PdPatchProcessor& module, int limit)
    {
        for (int i = 0; i < limit; ++i)
            if (runSample (module, { i == 0 ? 1.0f : 0.0f }) != 0.0f)
                return i;
        return -1;
    }
} // namespace

TEST (PdRuntime, FreshModuleIsSilentUntilItsFirstCompileRuns)
{
    PdRuntimeFixture f;
    f.script.holdGate();
    EXPECT_EQ (runSample (*f.module, { 1.0f }), 0.0f);
    EXPECT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiling..."));
    EXPECT_EQ (runSample (*f.module, { 1.0f }), 0.0f);
    f.script.releaseGate();

    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.module->statusText(), "Compiled @ 44100 Hz, block 64");
    EXPECT_EQ (f.script.opens.load(), 1);
}

TEST (PdRuntime, OutputLeavesExactlyOneBlockLater)
{
    for (const int blockSize : { 64, 128 })
    {
        PdRuntimeFixture f;
        f.module->applyPatchAndManifest (defaultPdPatchText(),
                                         R"({"blockSize": )" + std::to_string (blockSize) + "}", true);
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        for (const int offset : { 0, 5, 17 })
        {
            for (int i = 0; i < offset; ++i)
                runSample (*f.module, { 0.0f });
            EXPECT_EQ (pdRuntimeImpulseDelay (*f.module, 4 * blockSize), blockSize) << blockSize << " at " << offset;
        }
        EXPECT_EQ (f.module->processingLatency(), static_cast<std::uint32_t> (blockSize));
    }
}

// Slack asked for in the manifest: each block beyond the first delays the answer one block more,
// and the module reports it as latency on top of what the manifest declares.
TEST (PdRuntime, SlackDelaysTheAnswerByThatManyBlocksAndIsReported)
{
    struct Case { int blockSize, slack, declaredLatency; };
    for (const auto& c : { Case { 64, 2, 64 }, Case { 64, 4, 10 }, Case { 128, 3, 128 } })
    {
        PdRuntimeFixture f;
        ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"blockSize": )" + std::to_string (c.blockSize)
                                                      + R"(, "latencySamples": )" + std::to_string (c.declaredLatency)
                                                      + R"(, "slackBlocks": )" + std::to_string (c.slack) + "}", true));
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        EXPECT_EQ (f.module->runtimeShape().slackBlocks, c.slack);
        for (int i = 0; i < 2 * c.slack * c.blockSize; ++i)
            runSample (*f.module, { 0.0f });
        for (const int offset : { 0, 5, 17 })
        {
            for (int i = 0; i < offset; ++i)
                runSample (*f.module, { 0.0f });
            EXPECT_EQ (pdRuntimeImpulseDelay (*f.module, 4 * c.slack * c.blockSize), c.slack * c.blockSize)
                << c.blockSize << " x " << c.slack << " at " << offset;
        }
        EXPECT_EQ (f.module->processingLatency(), static_cast<std::uint32_t> (c.declaredLatency + (c.slack - 1) * c.blockSize));
        EXPECT_EQ (f.script.missedTicks.load(), 0) << "every answer is read only once it is due";
    }
}

TEST (PdRuntime, EngineOutputIsLimitedAndFinite)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases {
        { 100.0f, 16.0f }, { -100.0f, -16.0f }, { std::nanf (""), 0.0f }, { infinity, 0.0f }, { -infinity, 0.0f }, { 0.5f, 0.5f } };

    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    f.script.useConstant = true;
    for (const auto& [engineValue, expected] : cases)
    {
        f.script.constantOutput = engineValue;
        for (int i = 0; i < 128; ++i)
            runSample (*f.module, { 0.0f });
        EXPECT_EQ (runSample (*f.module, { 0.0f }), expected) << engineValue;
    }
}

TEST (PdRuntime, OnlyTheLatestOfOverlappingCompilesIsInstalled)
{
    PdRuntimeFixture f;
    f.script.holdGate();
    f.module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.script.enteredOpen.load() == 1; }));
    f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"name": "second"})", true);
    f.script.releaseGate();

    // The first compile is given up as soon as the second is asked for: it never holds the
    // second up, and only the second engine opens.
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.script.opens.load(), 1);
    EXPECT_EQ (f.script.lastOpenedId.load(), 2);
    // Nothing else is compiled afterwards.
    for (int i = 0; i < 2000; ++i)
        runSample (*f.module, { 0.0f });
    EXPECT_TRUE (f.module->waitUntilCompileSettled (1000));
    EXPECT_EQ (f.script.opens.load(), 1);
    EXPECT_EQ (f.module->statusText(), "Compiled @ 44100 Hz, block 64");
}

TEST (PdRuntime, FailedCompileStaysFailedUntilAnExplicitCompile)
{
    PdRuntimeFixture f;
    f.script.failOpen = true;
    f.script.openError = "Could not open Pd patch: x";
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Could not open"));

    for (int i = 0; i < 20; ++i)
    {
        for (int j = 0; j < 64; ++j)
            EXPECT_EQ (runSample (*f.module, { 1.0f }), 0.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_EQ (f.script.opens.load(), 1);
    EXPECT_EQ (f.module->statusText(), "Could not open Pd patch: x");

    f.script.failOpen = false;
    f.module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.script.opens.load(), 2);
}

TEST (PdRuntime, EngineWithoutErrorTextReportsTheGenericCompileFailure)
{
    PdRuntimeFixture f;
    f.script.failOpen = true;
    EXPECT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "libpd compile failed."));
}

TEST (PdRuntime, ProcessingFailureRecompilesOnceThenWaits)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    f.script.failProcess = true;

    // One fresh engine, which fails as well; then the module waits for the user, and says so.
    const auto waiting = std::string ("libpd process failed. ") + pdRestartsSpentText;
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&]
    {
        return f.script.opens.load() == 2 && f.script.processCalls.load() > 0
            && f.module->statusText().rfind (waiting, 0) == 0 && f.module->waitUntilCompileSettled (0);
    })) << f.module->statusText();
    for (int i = 0; i < 20; ++i)
    {
        for (int j = 0; j < 64; ++j)
            runSample (*f.module, { 0.0f });
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_TRUE (f.module->waitUntilCompileSettled (1000));
    EXPECT_EQ (f.script.opens.load(), 2);
    EXPECT_EQ (f.module->statusText().rfind (waiting, 0), 0u) << f.module->statusText();
}

TEST (PdRuntime, ParametersAreSentOnceAfterAdoptionThenOnChange)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    const auto afterAdoption = f.script.sendCount.load();
    EXPECT_EQ (afterAdoption, 1);
    EXPECT_EQ (f.script.lastSentValue.load(), 1.0f);

    for (int i = 0; i < 256; ++i)
        runSample (*f.module, { 0.0f });
    EXPECT_EQ (f.script.sendCount.load(), afterAdoption);

    f.module->findParameter ("gain")->setFloatValue (0.5f);
    for (int i = 0; i < 128; ++i)
        runSample (*f.module, { 0.0f });
    EXPECT_EQ (f.script.sendCount.load(), afterAdoption + 1);
    EXPECT_EQ (f.script.lastSentValue.load(), 0.5f);
}

TEST (PdRuntime, RestoredManifestDoesNotResizeTheRunningEngine)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    const auto processed = f.script.processCalls.load();

    // Four outputs and two modulation inputs, block 256, applied without compiling.
    ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(),
                                                  R"({"audioOutputs": 4, "modInputs": 2, "blockSize": 256})", false));
    nimbrel::test::preparePins (*f.module);
    EXPECT_EQ (f.module->statusText(), "Ready");

    // The old engine keeps its one channel and block 64, through the node's new slots.
    for (int i = 0; i < 64 * 4; ++i)
        runSample (*f.module, { 0.25f });
    EXPECT_EQ (f.script.processCalls.load(), processed + 4);
    EXPECT_EQ (f.module->readAudioOutput (0), 0.25f);
    EXPECT_EQ (f.module->readAudioOutput (3), 0.0f);
    EXPECT_EQ (f.module->runtimeShape().blockSize, 64);
}

TEST (PdRuntime, NewSampleRateCompilesANewEngine)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    f.graph.sampleRate = 48000.0f;
    f.module->refreshDerivedValues();
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiled @ 48000 Hz"));
    EXPECT_EQ (f.module->runtimeShape().sampleRate, 48000.0);
}

TEST (PdRuntime, APdBlockShorterThanTheHostBufferIsRaisedToCoverIt)
{
    // Answers are played one Pd block later: a tick due inside the host buffer that handed it
    // over would be played before the program could answer it, so the block covers the host's
    // buffer and the 63 frames more a tick is gathered over, in whole ticks.
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.module->runtimeShape().blockSize, 64);

    f.graph.maxBlockSize = 480;
    f.module->refreshDerivedValues();
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiled @ 44100 Hz, block 576"));
    EXPECT_EQ (f.module->runtimeShape().blockSize, 576);

    f.graph.maxBlockSize = 100000;   // an absurd host buffer is covered only up to 8192
    f.module->refreshDerivedValues();
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiled @ 44100 Hz, block 8256"));
}

// Slack x block >= host buffer + 63, and block >= host buffer, in whole ticks: the hand-over of a
// tick after its last frame and its answer's playing are a host buffer apart at least.
TEST (PdRuntime, TheBlockForAHostBufferLeavesAWholeBufferBetweenAHandOverAndItsAnswer)
{
    struct Case { int hostBlock, slack, block; };
    for (const auto& c : { Case { 0, 1, 0 }, Case { -5, 1, 0 }, Case { 1, 1, 64 }, Case { 2, 1, 128 }, Case { 64, 1, 128 },
                           Case { 65, 1, 128 }, Case { 66, 1, 192 }, Case { 441, 1, 512 }, Case { 1000, 1, 1088 },
                           Case { 1024, 1, 1088 }, Case { 64, 2, 64 }, Case { 1024, 2, 1024 }, Case { 480, 2, 512 },
                           Case { 62, 3, 64 }, Case { 8192, 1, 8256 }, Case { 8192, 16, 8192 } })
        EXPECT_EQ (pdBlockCoveringHostBuffer (c.hostBlock, c.slack), c.block) << c.hostBlock << " x " << c.slack;
}

TEST (PdRuntime, HandOverKeepsTheBlockGatheredForTheOldEngine)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));

    // Compile a replacement of the same shape and wait until it waits for the audio thread.
    f.module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (f.module->waitUntilCompileSettled (5000));
    ASSERT_EQ (f.script.opens.load(), 2);

    // A constant input: with nothing lost at the hand-over every output after the first block
    // is that constant.
    int silentAfterStart = 0;
    for (int i = 0; i < 64 * 6; ++i)
        if (runSample (*f.module, { 0.5f }) == 0.0f && i >= 64)
            ++silentAfterStart;
    EXPECT_EQ (silentAfterStart, 0);
}

TEST (PdRuntime, AudioInputsComeFirstThenModulationInputs)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(),
                                                  R"({"audioInputs": 2, "modInputs": 1, "audioOutputs": 2, "modOutputs": 1})", true));
    nimbrel::test::preparePins (*f.module);
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.module->runtimeShape().inputChannels, 3);
    EXPECT_EQ (f.module->runtimeShape().outputChannels, 3);

    for (int i = 0; i < 128; ++i)
    {
        f.module->beginModulationInputCycle();
        f.module->accumulateModulationInput (0, 0.75f);
        runSample (*f.module, { 0.25f, -0.5f });
    }
    EXPECT_EQ (f.module->readAudioOutput (0), 0.25f);
    EXPECT_EQ (f.module->readAudioOutput (1), -0.5f);
    EXPECT_EQ (f.module->readModulationOutput (0), 0.75f);
}

TEST (PdRuntime, FailedCompileIsRetriedAfterANewPatchOrRate)
{
    PdRuntimeFixture f;
    f.script.failOpen = true;
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "libpd compile failed."));
    ASSERT_TRUE (f.module->waitUntilCompileSettled (1000));

    // The same rate again changes nothing.
    f.module->refreshDerivedValues();
    EXPECT_EQ (f.module->statusText(), "libpd compile failed.");

    // A restored patch (applied without compiling) that the user allowed before is compiled when
    // the audio thread next runs.
    f.script.failOpen = false;
    trustPdPatch ("#N canvas;\n");
    ASSERT_TRUE (f.module->applyPatchAndManifest ("#N canvas;\n", writePdManifest (defaultPdManifest()), false));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.script.opens.load(), 2);

    f.script.failOpen = true;
    f.graph.sampleRate = 96000.0f;
    f.module->refreshDerivedValues();
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "libpd compile failed."));
    f.script.failOpen = false;
    f.graph.sampleRate = 48000.0f;
    f.module->refreshDerivedValues();
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiled @ 48000 Hz"));
}

TEST (PdRuntime, AnswerNotThereInTimeIsSilenceCountedAsABlockPlayedAsSilence)
{
    PdRuntimeFixture f;
    // A slack the manifest names: the module does not take more after the misses (see below).
    ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"slackBlocks": 1})", true));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    f.script.lateAnswers = true;
    for (int i = 0; i < 64 * 4; ++i)
        EXPECT_EQ (runSample (*f.module, { 0.5f }), 0.0f) << i;
    EXPECT_GT (f.script.missedTicks.load(), 0);
    EXPECT_NE (f.module->statusText().find ("blocks played as silence)"), std::string::npos) << f.module->statusText();

    // Answers in time again: the engine plays on, it is not replaced.
    f.script.lateAnswers = false;
    for (int i = 0; i < 64 * 3; ++i)
        runSample (*f.module, { 0.5f });
    EXPECT_EQ (runSample (*f.module, { 0.5f }), 0.5f);
    EXPECT_EQ (f.script.opens.load(), 1);
}

//==============================================================================
// A crashed engine is started again once; a restarted engine that then ran a while earns the
// restart back, so that a later crash restarts it too. One that fails again soon stays silent,
// and its status says what to do rather than what the dead engine noted.
TEST (PdRuntime, ARestartIsGivenBackOnceTheRestartedEngineHasRunAWhile)
{
    struct Case { const char* name; int renewalMs; bool restartsAgain; };
    const std::vector<Case> cases {
        { "the restarted engine ran past the renewal", 100, true },
        { "a second crash within the default renewal", 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PdRuntimeFixture f;
        if (c.renewalMs > 0)
            f.module->setRestartAllowanceRenewal (std::chrono::milliseconds (c.renewalMs));
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        ASSERT_EQ (f.script.lastOpenedId.load(), 1);

        f.script.failEngine = 1;
        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&]
        {
            return f.script.lastOpenedId.load() == 2 && f.module->statusText().rfind ("Compiled", 0) == 0;
        })) << f.module->statusText();
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));

        // The restarted engine plays for a while, and takes a note on the way (a raised slack).
        f.script.answerDelayTicks = 1;
        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.module->statusText().find ("slack raised") != std::string::npos; }))
            << f.module->statusText();
        f.script.answerDelayTicks = 0;
        const auto playedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
        nimbrel::test::runPdUntil (*f.module, [&] { return std::chrono::steady_clock::now() > playedUntil; });

        f.script.failEngine = 2;
        if (c.restartsAgain)
        {
            EXPECT_TRUE (nimbrel::test::runPdUntil (*f.module, [&]
            {
                return f.script.lastOpenedId.load() == 3 && f.module->statusText().rfind ("Compiled", 0) == 0;
            })) << f.module->statusText();
            continue;
        }

        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&]
        {
            return f.module->statusText().find ("press Compile to start it again") != std::string::npos;
        })) << f.module->statusText();
        for (int i = 0; i < 64 * 20; ++i)
            runSample (*f.module, { 0.0f });
        const auto status = f.module->statusText();
        EXPECT_EQ (f.script.opens.load(), 2);
        EXPECT_EQ (status.rfind ("libpd process failed.", 0), 0u) << status;
        EXPECT_EQ (status.find ("slack raised"), std::string::npos) << status;

        // Compile starts it again.
        f.module->beginAsyncRuntimeCompile();
        EXPECT_TRUE (nimbrel::test::runPdUntilRunning (*f.module)) << f.module->statusText();
        EXPECT_EQ (f.script.lastOpenedId.load(), 3);
    }
}

// Every block the module plays as silence once it has played is counted in its status, through
// restarts: the blocks a late engine missed, the block after each rise of the slack, the gap
// while a crashed engine is started again, and the silence after the restarts are spent.
TEST (PdRuntime, EveryBlockPlayedAsSilenceIsCountedAcrossRestarts)
{
    struct Case { const char* name; int tolerance; };
    for (const auto& c : { Case { "slack rise", 0 }, Case { "restart gap", 1 }, Case { "final failure", 2 } })
    {
        SCOPED_TRACE (c.name);
        PdRuntimeFixture f;
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        const std::string name = c.name;
        int silent = 0;
        if (name == "slack rise")
        {
            // Two blocks missed raise the slack to two; the block after the rise is silent too.
            f.script.answerDelayTicks = 1;
            silent = nimbrel::test::runPdCountingSilence (*f.module, 0.5f, [&] { return f.script.slackSetTo.load() == 2; });
            for (int i = 0; i < 64 * 8; ++i)
                silent += runSample (*f.module, { 0.5f }) == 0.0f ? 1 : 0;
            EXPECT_GE (silent, 3 * 64 - 1);
        }
        else if (name == "restart gap")
        {
            // The new engine takes a while to open: 30 blocks or more of silence.
            f.script.holdGate();
            f.script.failEngine = 1;
            silent = nimbrel::test::runPdCountingSilence (*f.module, 0.5f, [&] { return f.script.enteredOpen.load() == 2; });
            for (int i = 0; i < 64 * 30; ++i)
                silent += runSample (*f.module, { 0.5f }) == 0.0f ? 1 : 0;
            f.script.releaseGate();
            silent += nimbrel::test::runPdCountingSilence (*f.module, 0.5f, [&] { return f.module->readAudioOutput (0) == 0.5f; });
            for (int i = 0; i < 64 * 8; ++i)
                silent += runSample (*f.module, { 0.5f }) == 0.0f ? 1 : 0;
            EXPECT_GE (silent, 30 * 64);
        }
        else
        {
            // The restarted engine crashes at once: the module stays silent, 20 blocks and on.
            f.script.failEngine = 1;
            silent = nimbrel::test::runPdCountingSilence (*f.module, 0.5f, [&] { return f.script.lastOpenedId.load() == 2; });
            f.script.failEngine = 2;
            silent += nimbrel::test::runPdCountingSilence (*f.module, 0.5f, [&]
            {
                return f.module->statusText().find ("press Compile to start it again") != std::string::npos;
            });
            for (int i = 0; i < 64 * 20; ++i)
                silent += runSample (*f.module, { 0.5f }) == 0.0f ? 1 : 0;
            EXPECT_GE (silent, 20 * 64);
        }
        const auto counted = nimbrel::test::pdSilentBlocksInStatus (f.module->statusText());
        EXPECT_NEAR (counted, silent / 64.0, c.tolerance + 0.99) << f.module->statusText() << ", " << silent << " samples silent";
    }
}

// A raised slack belongs to the patch it was raised for: a Compile, or a new text, starts again
// from the manifest's slack, and the host is told the latency that goes with it.
TEST (PdRuntime, ACompileOrANewTextStartsAgainFromTheManifestsSlack)
{
    const std::string newText = "#N canvas 0 0 450 300 12;\n#X text 10 10 another patch;\n";
    struct Case { const char* name; std::string text; bool compileNow; };
    const std::vector<Case> cases {
        { "Compile of the same text", defaultPdPatchText(), true },
        { "a new text compiled", newText, true },
        { "a new text loaded, compiled later", newText, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PdRuntimeFixture f;
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        f.script.answerDelayTicks = 1;
        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.module->processingLatency() == 128u; }))
            << f.module->processingLatency();
        f.script.answerDelayTicks = 0;

        if (! c.compileNow)
            trustPdPatch (c.text);
        ASSERT_TRUE (f.module->applyPatchAndManifest (c.text, writePdManifest (defaultPdManifest()), c.compileNow));
        if (! c.compileNow)
            f.module->beginAsyncRuntimeCompile();
        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&]
        {
            return f.script.lastOpenedId.load() == 2 && f.module->statusText().rfind ("Compiled", 0) == 0;
        })) << f.module->statusText();
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        EXPECT_EQ (f.module->runtimeShape().slackBlocks, 1);
        EXPECT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.module->processingLatency() == 64u; }))
            << f.module->processingLatency();
        EXPECT_EQ (pdRuntimeImpulseDelay (*f.module, 8 * 64), 64);
        EXPECT_EQ (f.module->statusText().find ("slack raised"), std::string::npos) << f.module->statusText();
    }
}

//==============================================================================
// A child that answers two ticks late needs a slack of three 64-sample blocks. A manifest that
// leaves the slack open lets the module find that out: it misses a few blocks, takes one block
// more at a time, tells the host the new latency through a graph event, says so in its status,
// and starts its next engine there.
TEST (PdRuntime, AModuleThatLeavesTheSlackOpenTakesMoreAfterMissedBlocksAndReportsIt)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    ASSERT_EQ (f.module->processingLatency(), 64u);
    const auto eventsBefore = Graph::deferredEventsNoted.load();

    f.script.answerDelayTicks = 2;
    for (int i = 0; i < 64 * 40; ++i)
        runSample (*f.module, { 0.0f });
    EXPECT_EQ (f.script.slackSetTo.load(), 3);
    // The plan, and so the host, hears of the latency through a graph event.
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&]
                 { return f.module->processingLatency() == 3u * 64u && Graph::deferredEventsNoted.load() > eventsBefore; }))
        << f.module->processingLatency();
    const auto status = f.module->statusText();
    EXPECT_EQ (status.rfind ("Compiled @ 44100 Hz, block 64 (slack raised to 3 blocks after missed blocks: latency 192 samples)", 0), 0u)
        << status;
    // Two misses take the first block, one more the second, and the block after each rise is silent.
    EXPECT_LE (f.script.missedTicks.load(), PdSlackAdapter::missesToRaise + 1);

    const auto missed = f.script.missedTicks.load();
    for (int i = 0; i < 64 * 300; ++i)
        runSample (*f.module, { 0.0f });
    EXPECT_EQ (f.script.missedTicks.load(), missed) << "nothing missed once the slack covers the delay";
    for (const int offset : { 0, 5, 17 })
    {
        for (int i = 0; i < offset; ++i)
            runSample (*f.module, { 0.0f });
        EXPECT_EQ (pdRuntimeImpulseDelay (*f.module, 8 * 64), 3 * 64) << "the reported latency is the delay, at " << offset;
    }

    // The next engine (a new rate here) starts where the module rose to.
    f.graph.sampleRate = 48000.0f;
    f.module->refreshDerivedValues();
    ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiled @ 48000 Hz"));
    EXPECT_EQ (f.module->runtimeShape().slackBlocks, 3);
    EXPECT_EQ (f.module->processingLatency(), 3u * 64u);
}

TEST (PdRuntime, ASlackTheManifestNamesIsKeptHoweverManyBlocksAreMissed)
{
    for (const int slack : { 1, 2 })
    {
        PdRuntimeFixture f;
        ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"slackBlocks": )" + std::to_string (slack) + "}", true));
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        f.script.answerDelayTicks = 4;
        for (int i = 0; i < 64 * 100; ++i)
            runSample (*f.module, { 0.0f });
        EXPECT_EQ (f.script.slackSetTo.load(), 0) << slack;
        EXPECT_EQ (f.module->processingLatency(), static_cast<std::uint32_t> (64 * slack));
        EXPECT_GT (f.script.missedTicks.load(), 50) << slack;
        EXPECT_EQ (f.module->statusText().find ("slack raised"), std::string::npos) << f.module->statusText();
    }
}

// With 512-sample blocks the child already has 512 samples to answer in: the slack may cover
// 1024 samples, two blocks, and no more. Longer blocks may still take one block more.
TEST (PdRuntime, ARaisedSlackStopsAtTheLimitForTheBlockSize)
{
    for (const int blockSize : { 512, 1024, 2048 })
    {
        PdRuntimeFixture f;
        ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"blockSize": )" + std::to_string (blockSize) + "}", true));
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        EXPECT_EQ (f.module->runtimeShape().slackLimitBlocks, 2) << blockSize;
        f.script.answerDelayTicks = 100;
        for (int i = 0; i < blockSize * 40; ++i)
            runSample (*f.module, { 0.0f });
        EXPECT_EQ (f.script.slackSetTo.load(), 2) << blockSize;
        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.module->processingLatency() == 2u * static_cast<std::uint32_t> (blockSize); }))
            << blockSize;
    }
}

TEST (PdSlackAdapter, RisesOneBlockForEachWindowWithEnoughMissesUpToItsLimit)
{
    struct Case { const char* name; std::vector<int> missedBlocks; bool everyBlockMissed; int blocks, limit, expectedSlack; };
    constexpr int window = PdSlackAdapter::windowBlocks;
    const std::vector<Case> cases {
        { "nothing missed", {}, false, 4 * window, 16, 1 },
        { "one miss per window never adds latency", { 10, 10 + window, 10 + 2 * window, 10 + 3 * window }, false, 5 * window, 16, 1 },
        { "two misses within a window", { 10, 200 }, false, window, 16, 2 },
        { "two misses in two windows", { window - 1, window + 1 }, false, 2 * window, 16, 1 },
        { "each further miss of the window rises", { 1, 2, 3 }, false, window, 16, 3 },
        { "four misses in a row", { 1, 2, 3, 4 }, false, window, 16, 4 },
        { "a new window needs two misses again", { 1, 2, window + 5, window + 100 }, false, 2 * window, 16, 3 },
        { "every block missed stops at the limit", {}, true, 4 * window, 5, 5 },
        { "a fixed slack never rises", {}, true, window, 1, 1 },
    };
    for (const auto& c : cases)
    {
        PdSlackAdapter adapter;
        adapter.restart (1, c.limit);
        int rises = 0;
        for (int block = 0; block < c.blocks; ++block)
        {
            const bool missed = c.everyBlockMissed || std::find (c.missedBlocks.begin(), c.missedBlocks.end(), block) != c.missedBlocks.end();
            rises += adapter.notePlayedBlock (missed) ? 1 : 0;
        }
        EXPECT_EQ (adapter.slackBlocks(), c.expectedSlack) << c.name;
        EXPECT_EQ (rises, c.expectedSlack - 1) << c.name;
    }

    for (const auto& [blockSize, limit] : std::vector<std::pair<int, int>> { { 64, 16 }, { 128, 8 }, { 256, 4 }, { 1024, 2 }, { 8192, 2 }, { 0, 16 } })
        EXPECT_EQ (pdAdaptiveSlackLimit (blockSize), limit) << blockSize;
}

//==============================================================================
// Without real-time rights the children run as ordinary programs and a loaded machine makes
// most blocks late: the status says so, once, with what to do about it.
TEST (PdRuntime, AnEngineRefusedRealTimePrioritySaysSoAndHowToGrantIt)
{
    for (const auto granted : { PdPriorityGranted::unchanged, PdPriorityGranted::raisedNice, PdPriorityGranted::realTime })
    {
        PdRuntimeFixture f;
        f.script.priority = granted;
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        const auto status = f.module->statusText();
        const auto advice = status.find ("@audio - rtprio 95");
        if (granted == PdPriorityGranted::realTime)
        {
            EXPECT_EQ (status, "Compiled @ 44100 Hz, block 64");
            continue;
        }
        EXPECT_EQ (status.rfind ("Compiled @ 44100 Hz, block 64 (", 0), 0u) << status;
        ASSERT_NE (advice, std::string::npos) << status;
        EXPECT_NE (status.find ("/etc/security/limits.conf"), std::string::npos) << status;
        EXPECT_EQ (status.find ("@audio - rtprio 95", advice + 1), std::string::npos) << "said once: " << status;

        // A failed engine takes its note with it.
        f.script.failOpen = true;
        f.script.failProcess = true;
        ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.module->statusText().find ("rtprio") == std::string::npos; }))
            << f.module->statusText();
    }
}

// The module reads the priority of the thread that plays it, on that thread, and tells its engine,
// whose threads stay below it; a status says when that thread has no real time to stay below.
TEST (PdRuntime, TheModuleTellsItsEngineThePriorityOfTheThreadThatPlaysIt)
{
    PdRuntimeFixture f;
    bool tookRealTime = false;
    std::thread audio ([&]
    {
        sched_param parameters {};
        parameters.sched_priority = 21;
        tookRealTime = ::sched_setscheduler (0, SCHED_FIFO, &parameters) == 0;
        EXPECT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    });
    audio.join();
    if (tookRealTime)
        EXPECT_EQ (f.script.hostPriority.load(), (PdHostPriority { PdHostPriority::Kind::realTime, 21 }));

    // Played now by this thread, at an ordinary priority: the next engine hears so.
    f.script.priority = PdPriorityGranted::hostNotRealTime;
    f.module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.script.lastOpenedId.load() == 2; }));
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    EXPECT_EQ (f.script.hostPriority.load().kind, PdHostPriority::Kind::ordinary);
    const auto status = f.module->statusText();
    EXPECT_NE (status.find ("the host's audio thread has none"), std::string::npos) << status;
    EXPECT_NE (status.find ("@audio - rtprio 95"), std::string::npos) << status;

    // Told once per engine, not at every block.
    const auto calls = f.script.hostPriorityCalls.load();
    for (int i = 0; i < 64 * 100; ++i)
        runSample (*f.module, { 0.0f });
    EXPECT_EQ (f.script.hostPriorityCalls.load(), calls);
}

//==============================================================================
// Measured before: a running module that took a patch it may not run kept counting "(605 blocks
// missed)" behind the not-trusted status, and one whose manifest could not be read showed only
// the manifest's error, never that the patch waits to be allowed.
TEST (PdRuntime, APatchNotAllowedYetSaysSoFirstAndAloneUntilAllowed)
{
    for (const std::string manifest : { std::string ("{}"), std::string ("[not json") })
    {
        const std::string foreign = "#N canvas 0 0 450 300 10;\n#X text 10 10 from a session with " + manifest + ";\n";
        PdRuntimeFixture f;
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
        f.script.lateAnswers = true;
        for (int i = 0; i < 64 * 8; ++i)
            runSample (*f.module, { 0.0f });
        ASSERT_NE (f.module->statusText().find ("blocks played as silence"), std::string::npos);

        juce::ValueTree state ("custom");
        savePdHostedState (state, PdHostedTexts { foreign, manifest, true });
        f.module->loadCustomState (state);
        for (int i = 0; i < 64 * 8; ++i)
            runSample (*f.module, { 0.0f });
        EXPECT_EQ (f.module->statusText(), pdPatchNotTrustedText) << manifest;

        f.script.lateAnswers = false;
        ASSERT_TRUE (f.module->allowPatch (foreign));
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module)) << f.module->statusText();
        EXPECT_EQ (f.module->statusText().rfind ("Compiled @", 0), 0u) << f.module->statusText();
    }
}

TEST (PdRuntime, OfflineRenderWaitsForTheFirstCompileInsteadOfPlayingSilence)
{
    PdRuntimeFixture f;
    f.script.holdGate();
    auto release = std::async (std::launch::async, [&]
    {
        while (f.script.enteredOpen.load() == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        f.script.releaseGate();
    });

    Quorvane::Nimbrel::Processors::PdChildEngine::setOfflineRendering (true);
    std::vector<float> output;
    for (int i = 0; i < 192; ++i)
        output.push_back (runSample (*f.module, { i == 0 ? 1.0f : 0.0f }));
    Quorvane::Nimbrel::Processors::PdChildEngine::setOfflineRendering (false);
    release.get();

    // The very first sample reached the engine: it leaves one block later.
    EXPECT_EQ (output[64], 1.0f);
    EXPECT_EQ (std::count (output.begin(), output.end(), 0.0f), 191);
}

TEST (PdRuntime, DestroyingAModuleWhoseCompileHangsDoesNotWaitForIt)
{
    PdRuntimeFixture f;
    f.script.holdGate();   // released by nobody: the compile would never end on its own
    f.module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.script.enteredOpen.load() == 1; }));

    auto destroyed = std::async (std::launch::async, [&] { f.module.reset(); });
    EXPECT_EQ (destroyed.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    f.script.releaseGate();
    destroyed.get();
    EXPECT_EQ (f.script.opens.load(), 0);
}

TEST (PdRuntime, OfflineRenderOfAPatchThatCannotCompileIsNotHeldUpAtEverySample)
{
    PdRuntimeFixture f;
    f.script.failOpen = true;
    Quorvane::Nimbrel::Processors::PdChildEngine::setOfflineRendering (true);
    // A compile that failed is waited for once, not at each of these samples (at the worker's
    // pace that would take minutes).
    auto rendered = std::async (std::launch::async, [&]
    {
        for (int i = 0; i < 20000; ++i)
            runSample (*f.module, { 1.0f });
    });
    const auto finished = rendered.wait_for (std::chrono::seconds (60));
    rendered.get();
    Quorvane::Nimbrel::Processors::PdChildEngine::setOfflineRendering (false);
    EXPECT_EQ (finished, std::future_status::ready);
    EXPECT_EQ (f.script.opens.load(), 1);
    EXPECT_EQ (f.module->statusText(), "libpd compile failed.");
}

//==============================================================================
// A module whose child never answers in time plays nothing but silence from its first block on,
// and counts it: before, the count began only at the first block fully answered, so a slack the
// manifest names that is always too short (1 block at 1-sample host buffers on a busy machine)
// played all silence with no count at all.
TEST (PdRuntime, SilenceIsCountedFromTheFirstBlockDueEvenWhenNoneIsEverAnswered)
{
    struct Case { int slack, answerDelayTicks; };
    for (const auto& c : { Case { 1, 1 }, Case { 2, 2 }, Case { 1, 5 } })
    {
        SCOPED_TRACE ("slack " + std::to_string (c.slack) + ", answers " + std::to_string (c.answerDelayTicks) + " ticks late");
        PdRuntimeFixture f;
        f.script.answerDelayTicks = c.answerDelayTicks;
        ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"slackBlocks": )" + std::to_string (c.slack) + "}", true));
        ASSERT_TRUE (nimbrel::test::runPdUntilStatus (*f.module, "Compiled"));
        // The first `slack` blocks of the engine (taken within a sample of here) are its latency,
        // not silence; every block after them is silence, and counted.
        constexpr int blocks = 40;
        int silent = 0;
        for (int i = 0; i < 64 * (c.slack + blocks); ++i)
            silent += runSample (*f.module, { 0.5f }) == 0.0f ? 1 : 0;
        EXPECT_EQ (silent, 64 * (c.slack + blocks));
        EXPECT_NEAR (nimbrel::test::pdSilentBlocksInStatus (f.module->statusText()), blocks, 1) << f.module->statusText();
    }
}

// An engine that crashes is started again once; when that restart cannot even open the patch,
// nothing starts it again by itself, and the status says what to do.
TEST (PdRuntime, ARestartThatCannotOpenThePatchSaysToPressCompile)
{
    PdRuntimeFixture f;
    ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
    f.script.openError = "Could not open Pd patch: x";
    f.script.failOpen = true;
    f.script.failEngine = 1;
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.script.enteredOpen.load() == 2 && f.module->waitUntilCompileSettled (0); }))
        << f.module->statusText();
    const auto status = f.module->statusText();
    EXPECT_EQ (status.rfind (std::string ("Could not open Pd patch: x ") + pdRestartFailedText, 0), 0u) << status;

    // A compile the user asks for that cannot open the patch says only that.
    f.module->beginAsyncRuntimeCompile();
    ASSERT_TRUE (nimbrel::test::runPdUntil (*f.module, [&] { return f.script.enteredOpen.load() == 3 && f.module->waitUntilCompileSettled (0); }));
    EXPECT_EQ (f.module->statusText().rfind ("Could not open Pd patch: x", 0), 0u) << f.module->statusText();
    EXPECT_EQ (f.module->statusText().find ("press Compile"), std::string::npos) << f.module->statusText();

    f.script.failOpen = false;
    f.module->beginAsyncRuntimeCompile();
    EXPECT_TRUE (nimbrel::test::runPdUntilRunning (*f.module)) << f.module->statusText();
}

// A host may lower its audio thread's priority while it plays (a real-time thread that drops to
// an ordinary one): Pd's threads, a step below it, follow within half a second of audio at every
// block size, where they followed after 1,024 Pd blocks (87 s at 4,096-sample blocks).
TEST (PdRuntime, TheEngineFollowsTheAudioThreadsPriorityWithinHalfASecondAtEveryBlockSize)
{
    for (const int blockSize : { 64, 1024, 4096 })
    {
        SCOPED_TRACE (blockSize);
        PdRuntimeFixture f;
        ASSERT_TRUE (f.module->applyPatchAndManifest (defaultPdPatchText(), R"({"blockSize": )" + std::to_string (blockSize) + "}", true));
        PdHostPriority before, after, told;
        std::thread audio ([&]
        {
            ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*f.module));
            before = readCallingThreadPriority();
            for (int i = 0; i < 3 * blockSize + 17; ++i)
                runSample (*f.module, { 0.0f });
            // Raising the nice value (a lower priority) is allowed to every thread.
            ASSERT_EQ (::setpriority (PRIO_PROCESS, static_cast<id_t> (::gettid()), std::min (19, before.level + 3)), 0);
            after = readCallingThreadPriority();
            for (int i = 0; i < 44100 / 2; ++i)
                runSample (*f.module, { 0.0f });
            told = f.script.hostPriority.load();
        });
        audio.join();
        ASSERT_EQ (before.kind, PdHostPriority::Kind::ordinary) << "the test thread runs at an ordinary priority";
        ASSERT_NE (after, before);
        EXPECT_EQ (told, after) << "told nice " << static_cast<int> (told.level) << ", the thread runs at " << static_cast<int> (after.level);
    }
}
