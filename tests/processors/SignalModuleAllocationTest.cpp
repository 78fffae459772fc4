// The filter and delay modules allocate nothing on the audio thread: not in steady state, not
// when control sources change their settings, and not while the message thread resizes a delay
// line under a running audio thread.

#include "CountingAllocator.h"
#include "ProcessorHarness.h"
#include "modulation/ModulationTestSupport.h"
#include "pd/PdTestSupport.h"

#include "processors/pd/PdChildEngine.h"

#include "processors/ProcessorRegistry.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
namespace proc = Quorvane::Nimbrel::Processors;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

struct CountedScope
{
    CountedScope() { countingAllocations = true; }
    ~CountedScope() { countingAllocations = false; }
};

std::shared_ptr<NodeProcessor> makeRegistered (Graph& graph, const std::string& typeName)
{
    auto module = proc::createProcessor (typeName, &graph);
    EXPECT_NE (module, nullptr) << typeName;
    initialiseNewNode (*module);
    nimbrel::test::preparePins (*module);
    return module;
}

TEST (SignalModuleAllocation, SamplesControlChangesAndResetsAllocateNothing)
{
    // Settings a control source may move on the audio thread, per module.
    const std::vector<std::pair<std::string, std::vector<std::string>>> modules {
        { "ToneProcessor", { "low_freq", "low_level", "high_freq", "high_level" } },
        { "FilterProcessor", { "type", "freq", "modamt", "qfactor" } },
        { "EqualizerProcessor", { "freq", "qfactor", "boost", "type", "mode" } },
        { "HighCutProcessor", { "freq" } },
        { "LadderFilterProcessor", { "type", "freq", "modamt", "resonance" } },
        { "IIRProcessor", { "i_sections", "freq", "modamt", "qfactor", "type" } },
        { "DelayProcessor", { "delayamt" } },
        { "ModDelayProcessor", { "delayamt", "modamt", "glidespeed" } },
        { "MicroDelayProcessor", { "delayamt", "modamt" } },
    };

    for (const auto& [typeName, keys] : modules)
    {
        SCOPED_TRACE (typeName);
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = makeRegistered (graph, typeName);
        ASSERT_NE (module, nullptr);
        runSample (*module, { 0.0f });   // adopts the line sized in prepare

        const auto before = allocationCount.load();
        {
            CountedScope counted;

            for (int n = 0; n < 4000; ++n)
            {
                if (n % 100 == 50)
                {
                    const auto& key = keys[static_cast<std::size_t> (n / 100) % keys.size()];
                    const auto* parameter = module->findParameter (key);
                    const auto span = parameter->maximum - parameter->minimum;
                    setParameter (*module, key, parameter->minimum + span * static_cast<float> ((n / 100) % 7) / 9.0f,
                                  ChangeOrigin::controlSource);
                }

                if (n == 2000)
                    module->resetState();
                if (n == 3000)
                    module->clearBuffers();

                module->beginModulationInputCycle();
                module->accumulateModulationInput (0, std::sin (static_cast<float> (n) * 0.01f));
                module->updateControlInputs();
                runSample (*module, { std::sin (static_cast<float> (n) * 0.1f) });
            }
        }
        EXPECT_EQ (allocationCount.load() - before, 0);
    }
}

// The LFO, oscillator and tempo modules: ticks, samples, control changes (the multi LFO's
// per-voice phases included) and transport changes.
TEST (SignalModuleAllocation, ModulationModulesAllocateNothingOnTicksChangesAndTransportChanges)
{
    // Settings a control source may move on the audio thread, per module.
    const std::vector<std::pair<std::string, std::vector<std::string>>> modules {
        { "LfoProcessor", { "freq", "modamt", "wave", "dutycycle", "polarity", "offset" } },
        { "SynchronizedLfoProcessor", { "freq", "trigslew", "mode", "phase", "wave" } },
        { "MultiLfoProcessor", { "freq", "spread", "phase", "windowshape", "normalizewindows", "voices[2].phase", "mode" } },
        { "OscillatorProcessor", { "freq", "modamt", "wave", "dutycycle" } },
        { "TempoTriggerProcessor", { "interval", "enabled" } },
        { "TempoSelectorProcessor", { "msec", "mode", "divisionNumerator", "divisionDenominator" } },
        { "TimeInfoProcessor", {} },
    };

    for (const auto& [typeName, keys] : modules)
    {
        SCOPED_TRACE (typeName);
        Graph graph;
        nimbrel::test::setControlTiming (graph, 48000.0f, 4);
        auto module = proc::createProcessor (typeName, &graph);
        ASSERT_NE (module, nullptr);
        initialiseNewNode (*module);
        nimbrel::test::preparePins (*module);

        auto& context = *graph.context;
        context.storeHostTransport (nimbrel::test::hostTransport (120.0, true));
        context.setUpTickClock (4, 0);

        const auto before = allocationCount.load();
        {
            countingAllocations = true;

            for (int n = 0; n < 4000; ++n)
            {
                if (! keys.empty() && n % 100 == 50)
                {
                    const auto& key = keys[static_cast<std::size_t> (n / 100) % keys.size()];
                    auto* parameter = module->findParameter (key);
                    const auto span = parameter->maximum - parameter->minimum;
                    parameter->setFloatValue (parameter->minimum + span * static_cast<float> ((n / 100) % 7) / 9.0f);
                    module->dispatchParameterChange (parameter, ChangeOrigin::controlSource);
                }

                if (n % 1000 == 999)
                {
                    context.storeHostTransport (nimbrel::test::hostTransport (90.0 + n / 100, true));
                    module->onTransportChanged (context.readTransport());
                }

                if (n == 3000)
                    module->clearBuffers();

                context.beginControlTick();
                module->beginAudioInputCycle();
                module->beginModulationInputCycle();
                module->accumulateModulationInput (0, std::sin (static_cast<float> (n) * 0.01f));
                module->accumulateModulationInput (1, n % 300 < 2 ? 1.0f : 0.0f);
                module->updateControlInputs();
                module->processSample();
                context.endControlTick();
            }

            countingAllocations = false;
        }
        EXPECT_EQ (allocationCount.load() - before, 0);
    }
}

TEST (SignalModuleAllocation, MovingTheMaximumDelayWhileBlocksRunNeverAllocatesOnTheAudioThread)
{
    for (const auto* typeName : { "DelayProcessor", "ModDelayProcessor", "MicroDelayProcessor" })
    {
        SCOPED_TRACE (typeName);
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = makeRegistered (graph, typeName);
        ASSERT_NE (module, nullptr);
        setParameter (*module, "delayamt", 5.0f);

        std::atomic<bool> running { true };
        std::atomic<long> audioThreadAllocations { 0 };
        std::atomic<long> samplesRun { 0 };
        std::atomic<bool> allFinite { true };

        std::thread audioThread ([&]
        {
            const auto before = allocationCount.load();
            countingAllocations = true;

            for (int n = 0; running.load (std::memory_order_relaxed); ++n)
            {
                const auto output = runSample (*module, { std::sin (static_cast<float> (n) * 0.05f) });
                if (! std::isfinite (output))
                    allFinite = false;
                samplesRun.fetch_add (1, std::memory_order_relaxed);
            }

            countingAllocations = false;
            audioThreadAllocations = allocationCount.load() - before;
        });

        // Up and down, across the current delay, while the audio thread keeps stepping.
        for (int i = 0; i < 60; ++i)
        {
            setParameter (*module, "maxdelay", i % 3 == 0 ? 2.0f : i % 3 == 1 ? 3000.0f : 250.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        setParameter (*module, "maxdelay", 100.0f);
        setParameter (*module, "delayamt", 5.0f);
        const auto samplesBefore = samplesRun.load();
        while (samplesRun.load() < samplesBefore + 20000)
            std::this_thread::yield();

        running = false;
        audioThread.join();

        // Other threads of the test process may allocate; the audio thread itself never did.
        EXPECT_EQ (audioThreadAllocations.load(), 0);
        EXPECT_TRUE (allFinite.load());

        // The module still delays: an impulse comes out 5 ms (240 samples) later.
        module->clearBuffers();
        auto peakAt = -1;
        for (int n = 0; n < 600; ++n)
            if (std::abs (runSample (*module, { n == 0 ? 1.0f : 0.0f })) > 0.5f && peakAt < 0)
                peakAt = n;
        EXPECT_NEAR (peakAt, 240, 1);
    }
}

} // namespace

// The Pd module, with a scripted engine and with the real Pure Data program: blocks, parameter
// changes (sent to the engine at block boundaries) and clears.
TEST (SignalModuleAllocation, PdModuleAllocatesNothingWhileItsEngineRuns)
{
    for (const bool realEngine : { false, true })
    {
        SCOPED_TRACE (realEngine ? "real engine" : "scripted engine");
        nimbrel::test::PdFakeScript script;
        Graph graph;
        auto module = std::make_shared<proc::PdPatchProcessor> (&graph);
        if (! realEngine)
            module->setEngineFactory (nimbrel::test::fakePdEngines (script));
        initialiseNewNode (*module);
        nimbrel::test::preparePins (*module);
        proc::PdChildEngine::setOfflineRendering (true);
        ASSERT_TRUE (nimbrel::test::runPdUntilRunning (*module)) << module->statusText();

        const auto before = allocationCount.load();
        {
            CountedScope counted;
            for (int n = 0; n < 4000; ++n)
            {
                if (n % 100 == 50)
                    setParameter (*module, "gain", static_cast<float> ((n / 100) % 7) / 4.0f, ChangeOrigin::controlSource);
                if (n == 3000)
                    module->clearBuffers();
                runSample (*module, { std::sin (static_cast<float> (n) * 0.1f) });
            }
        }
        proc::PdChildEngine::setOfflineRendering (false);
        EXPECT_EQ (allocationCount.load() - before, 0);
    }
}
