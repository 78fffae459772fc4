// The filter, delay, frequency-shift and pitch modules allocate nothing on the audio thread: not
// in steady state, not when control sources change their settings, not across clears, resets and
// sample-rate changes, and not while the message thread resizes a delay line or a reverse
// shifter's ring or changes the pitch modules' settings and voice count under a running audio
// thread, nor when host automation moves a delay's maximum on the audio thread itself.

#include "CountingAllocator.h"
#include "ProcessorHarness.h"
#include "modulation/ModulationTestSupport.h"
#include "pd/PdTestSupport.h"
#include "pitch/PitchVoiceTestSupport.h"

#include "engine/RealtimeThread.h"
#include "processors/ProcessorRegistry.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pitch/ReverseShiftProcessor.h"

#include <atomic>
#include <cmath>
#include <functional>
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
        { "SK20FilterProcessor", { "drive", "postboost", "cutoff", "modamt", "resonance", "type", "inertia",
                                   "integrator_saturation", "diode_clipper", "oversampling" } },
        { "IIRProcessor", { "i_sections", "freq", "modamt", "qfactor", "type" } },
        { "FIRProcessor", { "lowcut", "highcut", "numtaps", "windowtype", "beta" } },
        { "AllpassProcessor", { "delayamt", "g" } },
        { "PhaseShiftProcessor", { "poles", "depth" } },
        { "DeepPhaseShiftProcessor", { "stages", "freq", "depth", "spread", "feedback", "spreadDensity", "spreadReach", "mode",
                                       "stageQ", "branchGain" } },
        { "DelayProcessor", { "delayamt", "maxdelay" } },
        { "ModDelayProcessor", { "delayamt", "modamt", "glidespeed", "maxdelay" } },
        { "MicroDelayProcessor", { "delayamt", "modamt", "maxdelay" } },
        { "FrequencyShifterProcessor", { "freq", "mode" } },
        { "FrequencyShiftChorusProcessor", { "quality", "shift", "spread", "modrate", "moddepth", "delaymodrate",
                                             "delaymoddepth", "voices[2].offset", "voices[3].delayamt", "voices[4].g" } },
        { "StereoFrequencyShiftChorusProcessor", { "quality", "shift", "moddepth", "voices[1].pan", "voices[2].delayamt" } },
        { "ReverseShiftProcessor", { "delay_ctl", "length_ctl", "pitch_ctl", "direction" } },
        { "ModDisperserProcessor", { "stages", "character", "mode", "motion", "amount", "glide", "frequency", "groups" } },
        { "ReverseDelayProcessor", { "reverseamount", "crossfadetime", "reset" } },
        { "MultiTapsProcessor", { "numbertaps", "length", "randomizing", "delayalpha", "width", "ampalpha", "ampshape",
                                  "delayshape", "panshape" } },
        { "DelayNetProcessor", { "feedback" } },
        { "LoopSamplerProcessor", { "active", "capturelength", "repeatdiv", "xfade", "mix", "mode", "direction", "trigger" } },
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
            // Marked as the plug-in marks its audio thread: handlers that size buffers elsewhere
            // (a delay's maximum) must leave that to the message thread here.
            const ScopedRealtimeThread realtime;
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

// A second thread playing the audio thread: calls `step` with 0, 1, 2, ... until stopped,
// counting the heap calls it makes itself (other threads of the test process may allocate) and
// whether every output was finite.
class CountedAudioThread
{
public:
    explicit CountedAudioThread (std::function<float (int)> stepToRun) : step (std::move (stepToRun)), thread ([this] { run(); }) {}

    ~CountedAudioThread() { (void) stop(); }

    // Waits until the thread has stepped `count` more samples.
    void waitForSamples (long count) const
    {
        const auto before = samplesRun.load();
        while (samplesRun.load() < before + count)
            std::this_thread::yield();
    }

    // Stops the thread; returns the heap calls it made.
    long stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        return allocations.load();
    }

    [[nodiscard]] bool allOutputsFinite() const { return allFinite.load(); }

private:
    void run()
    {
        const auto before = allocationCount.load();
        countingAllocations = true;

        for (int n = 0; running.load (std::memory_order_relaxed); ++n)
        {
            if (! std::isfinite (step (n)))
                allFinite = false;
            samplesRun.fetch_add (1, std::memory_order_relaxed);
        }

        countingAllocations = false;
        allocations = allocationCount.load() - before;
    }

    std::function<float (int)> step;
    std::atomic<bool> running { true };
    std::atomic<long> allocations { 0 };
    std::atomic<long> samplesRun { 0 };
    std::atomic<bool> allFinite { true };
    std::thread thread;
};

// The maximum moves up and down across the current delay while the audio thread keeps stepping:
// from the message thread, which sizes the line, and also from the audio thread (host
// automation), which must leave the line as it is and keep reading it clamped.
TEST (SignalModuleAllocation, MovingTheMaximumDelayWhileBlocksRunNeverAllocatesOnTheAudioThread)
{
    for (const auto* typeName : { "DelayProcessor", "ModDelayProcessor", "MicroDelayProcessor", "AllpassProcessor" })
    for (const bool automatedOnAudioThread : { false, true })
    {
        SCOPED_TRACE (std::string (typeName) + (automatedOnAudioThread ? ", automated on the audio thread" : ""));
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = makeRegistered (graph, typeName);
        ASSERT_NE (module, nullptr);
        setParameter (*module, "delayamt", 5.0f);
        std::atomic<bool> automating { automatedOnAudioThread };

        CountedAudioThread audioThread ([&] (int n)
        {
            const ScopedRealtimeThread realtime;
            if (n % 64 == 0 && automating.load (std::memory_order_relaxed))
                setParameter (*module, "maxdelay", n % 192 == 0 ? 1.5f : n % 192 == 64 ? 4000.0f : 30.0f, ChangeOrigin::hostAutomation);
            return runSample (*module, { std::sin (static_cast<float> (n) * 0.05f) });
        });

        for (int i = 0; i < 60; ++i)
        {
            setParameter (*module, "maxdelay", i % 3 == 0 ? 2.0f : i % 3 == 1 ? 3000.0f : 250.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        automating = false;
        audioThread.waitForSamples (2);   // its last automated change is done
        setParameter (*module, "maxdelay", 100.0f);
        setParameter (*module, "delayamt", 5.0f);
        audioThread.waitForSamples (20000);

        EXPECT_EQ (audioThread.stop(), 0);
        EXPECT_TRUE (audioThread.allOutputsFinite());

        // The module still delays: an impulse comes out 5 ms (240 samples) later.
        module->clearBuffers();
        auto peakAt = -1;
        for (int n = 0; n < 600; ++n)
            if (std::abs (runSample (*module, { n == 0 ? 1.0f : 0.0f })) > 0.5f && peakAt < 0)
                peakAt = n;
        EXPECT_NEAR (peakAt, 240, 1);
    }
}

// The reverse delay's line and the loop sampler's capture buffer are sized on the message thread
// while the audio thread keeps playing on the ones it has; it takes the new ones whole.
TEST (SignalModuleAllocation, MovingTheReverseDelayAndLoopSamplerMaximaWhileBlocksRunNeverAllocatesOnTheAudioThread)
{
    for (const auto& [typeName, maximumKey] : { std::pair { "ReverseDelayProcessor", "maxdelay" }, { "LoopSamplerProcessor", "maxcapture" } })
    {
        SCOPED_TRACE (typeName);
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = makeRegistered (graph, typeName);
        ASSERT_NE (module, nullptr);
        if (module->findParameter ("active") != nullptr)
        {
            setParameter (*module, "capturelength", 5.0f);
            setParameter (*module, "active", 1.0f);
        }
        else
        {
            setParameter (*module, "reverseamount", 5.0f);
        }

        CountedAudioThread audioThread ([&] (int n) { return runSample (*module, { std::sin (static_cast<float> (n) * 0.05f) }); });

        for (int i = 0; i < 60; ++i)
        {
            setParameter (*module, maximumKey, i % 3 == 0 ? 12.0f : i % 3 == 1 ? 3000.0f : 250.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        setParameter (*module, maximumKey, 100.0f);
        audioThread.waitForSamples (20000);

        EXPECT_EQ (audioThread.stop(), 0);
        EXPECT_TRUE (audioThread.allOutputsFinite());
    }
}

// The reverse shifter's ring (up to 2^24 samples at 48 kHz) is replaced while its grains read the
// old one: the audio thread neither allocates nor frees, and reads no freed memory (the checked
// build runs this under AddressSanitizer).
TEST (SignalModuleAllocation, MovingTheReverseShiftersMaximumWhileBlocksRunNeverAllocatesOnTheAudioThread)
{
    Graph graph;
    graph.sampleRate = 48000.0f;
    auto module = makeRegistered (graph, "ReverseShiftProcessor");
    ASSERT_NE (module, nullptr);
    setParameter (*module, "length_ctl", 1.0f);

    CountedAudioThread audioThread ([&] (int n) { return runSample (*module, { std::sin (static_cast<float> (n) * 0.05f) }); });

    for (int i = 0; i < 40; ++i)
    {
        setParameter (*module, "maxdelay", i % 3 == 0 ? 1.0f : i % 3 == 1 ? 10000.0f : 40.0f);
        setParameter (*module, "length_ctl", i % 2 == 0 ? 30.0f : 1.0f);
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    setParameter (*module, "maxdelay", 50.0f);
    setParameter (*module, "length_ctl", 10.0f);
    audioThread.waitForSamples (20000);

    EXPECT_EQ (audioThread.stop(), 0);
    EXPECT_TRUE (audioThread.allOutputsFinite());

    // It runs on the last ring with the last settings: 10 ms grains from a 50 ms ring.
    module->clearBuffers();
    auto& shifter = static_cast<proc::ReverseShiftProcessor&> (*module);
    runSample (shifter, { 0.0f });
    EXPECT_EQ (shifter.ringLength(), static_cast<std::int32_t> (proc::ReverseShiftProcessor::ringLengthFor (50.0f, 48000.0)));
    EXPECT_EQ (shifter.grainSettings().grainSpan, 480);
}

//==============================================================================
// The pitch modules.

std::shared_ptr<NodeProcessor> pitchRealtimeModule (Graph& graph, const std::string& typeName, int voices)
{
    auto module = proc::createProcessor (typeName, &graph);
    EXPECT_NE (module, nullptr) << typeName;
    if (module == nullptr)
        return nullptr;
    initialiseNewNode (*module);
    if (voices > 0)
        module->resizePinGroup ("voices", voices);
    nimbrel::test::preparePins (*module);
    return module;
}

float pitchRealtimeStep (NodeProcessor& module, int n)
{
    module.beginModulationInputCycle();
    for (std::uint32_t i = 0; i < module.modulation.inputs.size(); ++i)
        module.accumulateModulationInput (i, std::sin (0.003f * static_cast<float> (n + 100 * static_cast<int> (i))));
    return runSample (module, { nimbrel::test::harmonicTone (n, 180.0, 48000.0) });
}

TEST (PitchModuleAllocation, SamplesChangesClearsResetsAndRateChangesAllocateNothing)
{
    struct Case
    {
        std::string typeName;
        int voices;
        std::vector<std::string> keys;   // settings a control source may move on the audio thread
    };

    const std::vector<Case> cases {
        { "PitchShiftProcessor", 0, { "shift", "modamt", "delayamt", "minpitch", "gatelevel", "crossfadetime" } },
        { "MultiPitchProcessor", 4,
          { "voices[1].shift", "voices[2].shift", "voices[3].modamt", "voices[4].delayamt", "minpitch", "gatelevel", "crossfadetime" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeName);
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = pitchRealtimeModule (graph, c.typeName, c.voices);
        ASSERT_NE (module, nullptr);
        (void) pitchRealtimeStep (*module, 0);

        const auto before = allocationCount.load();
        bool allFinite = true;
        countingAllocations = true;

        for (int n = 1; n < 30000; ++n)
        {
            if (n % 1000 == 500)
            {
                const auto& key = c.keys[static_cast<std::size_t> (n / 1000) % c.keys.size()];
                auto* parameter = module->findParameter (key);
                const auto span = parameter->maximum - parameter->minimum;
                parameter->setFloatValue (parameter->minimum + span * static_cast<float> ((n / 1000) % 7 + 1) / 9.0f);
                module->dispatchParameterChange (parameter, ChangeOrigin::controlSource);
            }

            if (n == 8000)
                module->clearBuffers();
            if (n == 12000)
                module->resetState();
            if (n == 16000 || n == 24000)
            {
                // The host changes the rate; the audio thread resets the modules.
                graph.sampleRate = n == 16000 ? 96000.0f : 44100.0f;
                module->resetState();
            }

            allFinite = std::isfinite (pitchRealtimeStep (*module, n)) && allFinite;
        }

        countingAllocations = false;
        EXPECT_EQ (allocationCount.load() - before, 0);
        EXPECT_TRUE (allFinite);
    }
}

TEST (PitchModuleAllocation, SettingsAndVoiceCountChangedWhileTheAudioThreadRunsNeverAllocateOnIt)
{
    for (const auto* typeName : { "PitchShiftProcessor", "MultiPitchProcessor" })
    {
        SCOPED_TRACE (typeName);
        const bool multi = std::string (typeName) == "MultiPitchProcessor";
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = pitchRealtimeModule (graph, typeName, multi ? 4 : 0);
        ASSERT_NE (module, nullptr);

        CountedAudioThread audioThread ([&] (int n) { return pitchRealtimeStep (*module, n); });

        for (int i = 0; i < 60; ++i)
        {
            nimbrel::test::setParameter (*module, multi ? "voices[1].shift" : "shift", -1200.0f + 100.0f * static_cast<float> (i % 25));
            nimbrel::test::setParameter (*module, "crossfadetime", static_cast<float> (i % 11) * 9.0f);
            if (multi)
                module->resizePinGroup ("voices", 1 + i % 4);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        audioThread.waitForSamples (20000);

        EXPECT_EQ (audioThread.stop(), 0);
        EXPECT_TRUE (audioThread.allOutputsFinite());
    }
}

// The diffusers, the reverb and the disperser hand their settings to the audio side as whole
// snapshots. Posted from the audio thread itself (control deliveries) and taken there, at the
// top of blocks and before samples, they allocate nothing; nor does taking a new layout whose
// blocks the message thread sized (a new section or line count, a new maximum delay).
TEST (SignalModuleAllocation, DiffusersAndTheReverbPostAndTakeSnapshotsWithoutAllocating)
{
    struct Family { const char* typeName; const char* group; std::vector<std::string> keys; };
    const Family families[] {
        { "DiffusorProcessor", "delays", { "size", "diffusion", "gliderate", "delays[1].delayamt", "delays[2].g" } },
        { "ModDiffuserProcessor", "delays", { "size", "moddepth", "modrate", "chaos", "delays[1].delayamt", "modratespan" } },
        { "ReverbProcessor", "delayLines", { "roomsize", "decay", "weights", "moddepth", "delayLines[3].delay", "predelay",
                                             "lowatten", "readmode", "modrate" } },
        // No group: its two engines are sized once, when it is made.
        { "ModDisperserProcessor", "", { "stages", "character", "motion", "mode", "glide", "amount", "spread" } },
    };

    for (const auto& family : families)
    {
        SCOPED_TRACE (family.typeName);
        Graph graph;
        graph.sampleRate = 48000.0f;
        auto module = makeRegistered (graph, family.typeName);
        ASSERT_NE (module, nullptr);
        runSample (*module, { 0.0f });

        const auto drainAtBlockStart = [&]
        {
            while (graph.popAudioThreadCommand ([&] (const AudioThreadCommand& command)
            {
                if (command.nodeId == module->id && command.apply)
                    command.apply (*module);
            }))
            {
            }
        };

        long counted = 0;
        for (int round = 0; round < 6; ++round)
        {
            // Message thread: a new layout, sized here.
            if (*family.group != '\0')
                module->resizePinGroup (family.group, 4 + round % 3);
            graph.releaseSpentAudioThreadCommands();

            const auto before = allocationCount.load();
            {
                const ScopedRealtimeThread realtime;
                CountedScope countedScope;

                for (int n = 0; n < 3000; ++n)
                {
                    if (n % 256 == 0)
                        drainAtBlockStart();

                    if (n % 16 == 0)
                    {
                        const auto& key = family.keys[static_cast<std::size_t> (n / 16) % family.keys.size()];
                        auto* parameter = module->findParameter (key);
                        const auto span = parameter->maximum - parameter->minimum;
                        parameter->setFloatValue (parameter->minimum + span * static_cast<float> ((n / 16) % 7) / 9.0f);
                        module->dispatchParameterChange (parameter, ChangeOrigin::controlSource);
                    }

                    if (n == 1500)
                        module->resetState();
                    if (n == 2500)
                        module->clearBuffers();

                    runSample (*module, { std::sin (static_cast<float> (n) * 0.1f) });
                }
            }
            counted += allocationCount.load() - before;
        }

        EXPECT_EQ (counted, 0);
    }
}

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

} // namespace
