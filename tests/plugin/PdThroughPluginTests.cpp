// The Pd module through the processor: a patch that arrives by any of the processor's load paths
// and was never allowed says so in its status, and closing an instance while a Pd module compiles
// leaves its worker reading nothing of the freed graph.

#include "../processors/pd/PdTestSupport.h"
#include "NestedPatchFixtures.h"
#include "PluginTestSupport.h"
#include "TestHome.h"

#include "documents/GraphStateJsonWriter.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"
#include "processors/pd/PdPatchTrust.h"
#include "processors/pd/PdSlackAdapter.h"

#include <cmath>
#include <functional>
#include <future>
#include <set>

namespace nimbrel::test
{
namespace
{

namespace pd = Quorvane::Nimbrel::Processors;
namespace ser = Quorvane::Nimbrel::Serialization;

// Never typed here, so never allowed: a patch from someone else.
const std::string pdForeignPluginPatch = "#N canvas 0 0 450 300 10;\n#X obj 10 10 adc~ 1;\n#X obj 10 40 dac~ 1;\n#X connect 0 0 1 0;\n";

std::shared_ptr<pd::PdPatchProcessor> addForeignPd (lw::Graph& graph)
{
    auto module = std::dynamic_pointer_cast<pd::PdPatchProcessor> (addNamed (graph, "PdPatchProcessor", "Pd"));
    EXPECT_NE (module, nullptr);
    if (module != nullptr)
        EXPECT_TRUE (module->applyPatchAndManifest (pdForeignPluginPatch, pd::writePdManifest (pd::defaultPdManifest()), false));
    return module;
}

std::shared_ptr<pd::PdPatchProcessor> pdModuleAt (lw::Graph& graph, const std::string& path)
{
    const auto modules = modulesByPath (graph);
    const auto found = modules.find (path);
    return found != modules.end() ? std::dynamic_pointer_cast<pd::PdPatchProcessor> (found->second) : nullptr;
}

// Makes the graph In -> Pd -> Out alone, the Pd module at the top or inside a submodule "Sub"
// (IN -> Pd -> OUT); returns the module.
std::shared_ptr<pd::PdPatchProcessor> pdOnTheWayOut (lw::Graph& graph, bool insideSubmodule)
{
    removeAllModules (graph);
    auto in = addNamed (graph, "AudioIn1NodeProcessor", "AIn1");
    auto out = addNamed (graph, "AudioOut1NodeProcessor", "AOut1");
    if (! insideSubmodule)
    {
        auto module = std::dynamic_pointer_cast<pd::PdPatchProcessor> (addNamed (graph, "PdPatchProcessor", "Pd"));
        if (module != nullptr)
        {
            connect (graph, *in, *module);
            connect (graph, *module, *out);
        }
        return module;
    }

    auto sub = addSubmodule (graph, "Sub");
    auto& inner = sub->innerGraph();
    auto subIn = addNamed (inner, "SubmoduleAudioInputProcessor", "IN");
    auto subOut = addNamed (inner, "SubmoduleAudioOutputProcessor", "OUT");
    auto module = std::dynamic_pointer_cast<pd::PdPatchProcessor> (addNamed (inner, "PdPatchProcessor", "Pd"));
    if (module == nullptr)
        return nullptr;
    connect (inner, *subIn, *module);
    connect (inner, *module, *subOut);
    sub->rebuildSubmodulePins (false);
    cableByName (graph, in, "out", sub, "audioIn:IN");
    cableByName (graph, sub, "audioOut:OUT", out, "in");
    return module;
}

class PdThroughPlugin : public ProcessorTest
{
protected:
    // An instance as a host runs it, at a rate other than the module's own default, so that a
    // load has the module's engine rate to refresh.
    static std::unique_ptr<plugin::AudioPluginAudioProcessor> runningInstance (int hostBlock = 64)
    {
        auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        processor->prepareToPlay (48000.0, hostBlock);
        return processor;
    }

    // Plays one host buffer; the faked child, if any, hears that the buffer ended.
    void playBuffer (plugin::AudioPluginAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        bufferEnded();
    }

    void bufferEnded()
    {
        if (answeringScript != nullptr)
            answeringScript->hostBufferEnded();
    }

    // Plays `count` silent host buffers of `samples`.
    void playBuffers (plugin::AudioPluginAudioProcessor& processor, int samples, int count)
    {
        juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), samples);
        for (int block = 0; block < count; ++block)
        {
            buffer.clear();
            playBuffer (processor, buffer);
        }
    }

    // Plays silent host buffers of `samples`, dispatching messages between them, until `done`
    // holds; false after 20 s.
    template <typename Condition>
    bool playUntil (plugin::AudioPluginAudioProcessor& processor, int samples, Condition done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            playBuffers (processor, samples, 4);
            pumpMessages (5);
            if (done())
                return true;
        }
        return false;
    }

    // Plays host buffers of `samples` until no compile is under way and the plan the host was
    // told of is the one playing.
    bool playUntilThePlanSettles (plugin::AudioPluginAudioProcessor& processor, int samples)
    {
        return waitForCompilerIdle (processor, samples, [this] { bufferEnded(); });
    }

    // Where an impulse fed at the first sample of a host buffer of `samples` comes out, counted
    // from that sample; -1 when it does not within `limit` samples.
    int measuredLatency (plugin::AudioPluginAudioProcessor& processor, int samples, int limit)
    {
        juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), samples);
        for (int start = 0; start < limit; start += samples)
        {
            buffer.clear();
            if (start == 0)
                buffer.setSample (0, 0, 1.0f);
            playBuffer (processor, buffer);
            for (int i = 0; i < samples; ++i)
                if (buffer.getSample (0, i) != 0.0f)
                    return start + i;
        }
        return -1;
    }

    // Plays `input` through channel 0 in host buffers of `samples` (its length a whole number of
    // them) and returns what channel 0 gave; `between` runs after each buffer.
    std::vector<float> renderChannel (plugin::AudioPluginAudioProcessor& processor, const std::vector<float>& input, int samples,
                                      const std::function<void()>& between = {})
    {
        std::vector<float> output;
        juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), samples);
        for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t> (samples))
        {
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, samples);
            playBuffer (processor, buffer);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + samples);
            if (between)
                between();
        }
        return output;
    }

    // Gives the module the manifest as shipped with the slack chosen at `slack` blocks.
    bool chooseSlack (pd::PdPatchProcessor& module, int slack)
    {
        auto manifest = pd::defaultPdManifest();
        manifest.slackBlocks = slack;
        manifest.slackBlocksChosen = true;
        return module.applyPatchAndManifest (module.patchText(), pd::writePdManifest (manifest), true);
    }

    // Makes the instance's patch In -> Pd -> Out alone, the Pd module's engines faked by `script`.
    std::shared_ptr<pd::PdPatchProcessor> pdBetweenInAndOut (plugin::AudioPluginAudioProcessor& processor, PdFakeScript& script)
    {
        answeringScript = &script;
        auto& graph = processor.getGraph();
        removeAllModules (graph);
        auto in = addNamed (graph, "AudioIn1NodeProcessor", "AIn1");
        auto out = addNamed (graph, "AudioOut1NodeProcessor", "AOut1");
        auto module = std::dynamic_pointer_cast<pd::PdPatchProcessor> (addNamed (graph, "PdPatchProcessor", "Pd"));
        if (module == nullptr)
            return nullptr;
        module->setEngineFactory (fakePdEngines (script));
        connect (graph, *in, *module);
        connect (graph, *module, *out);
        return module;
    }

    // The newest engine opened has answered a tick the module played.
    static bool newestEngineAnswers (const PdFakeScript& script)
    {
        return script.opens.load() > 0 && script.answeringId.load() == script.lastOpenedId.load();
    }

    // The Pd block a module runs for host buffers of `hostBlock` and a slack of `slack`: the
    // shortest whole number of ticks that covers the buffer and whose slack covers it and the 63
    // frames a tick is gathered over, so that every tick falls due in a later host buffer.
    static int pdBlockFor (int hostBlock, int slack)
    {
        int block = 64;
        while (block < hostBlock || block * slack < hostBlock + 63)
            block += 64;
        return block;
    }

    PdFakeScript* answeringScript = nullptr;
};

// A load path: gives `target` the patch of `source` (whose Pd module is "Pd", at the top or inside
// the submodule "Sub") and names where the Pd module is in `target` afterwards.
struct PdLoadRoute
{
    const char* name;
    bool insideSubmodule;
    std::function<std::string (plugin::AudioPluginAudioProcessor& source, plugin::AudioPluginAudioProcessor& target)> load;
};

} // namespace

TEST_F (PdThroughPlugin, AnUntrustedPatchSaysSoAfterEveryLoadPath)
{
    const std::vector<PdLoadRoute> routes {
        { "host state", false, [] (auto& source, auto& target)
          {
              restoreState (target, saveState (source));
              return std::string ("Pd");
          } },
        { "patch file", false, [] (auto& source, auto& target)
          {
              const auto file = home().getChildFile ("Foreign.nimbrel");
              EXPECT_TRUE (source.savePreset (file)) << source.getLastSaveError();
              EXPECT_TRUE (target.loadPatchFromPath (file)) << target.getLastLoadError();
              return std::string ("Pd");
          } },
        { "preset", false, [] (auto& source, auto& target)
          {
              const auto file = home().getChildFile ("Preset.nimbrel");
              EXPECT_TRUE (source.savePreset (file)) << source.getLastSaveError();
              EXPECT_TRUE (target.loadPatchFileDefault (file.loadFileAsString(), file)) << target.getLastLoadError();
              return std::string ("Pd");
          } },
        { "submodule insert", true, [] (auto& source, auto& target)
          {
              auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (modulesByPath (source.getGraph()).at ("Sub"));
              const auto text = ser::graphStateToText (ser::writeGraphState (&sub->innerGraph(), sub->innerDescriptors, sub->rateSettings));
              juce::String error;
              auto inserted = target.loadSubmodulePatch (target.getGraph(), text, home().getChildFile ("Sub.json"), "Sub", &error);
              EXPECT_NE (inserted, nullptr) << error;
              if (inserted == nullptr)
                  return std::string();
              target.getGraph().addNode (inserted);
              return inserted->name + "/Pd";
          } },
    };

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.name);
        auto source = runningInstance();
        auto& graph = source->getGraph();
        if (route.insideSubmodule)
            addForeignPd (addSubmodule (graph, "Sub")->innerGraph());
        else
            addForeignPd (graph);
        ASSERT_TRUE (waitForCompilerIdle (*source));

        auto target = runningInstance();
        const auto path = route.load (*source, *target);
        auto module = pdModuleAt (target->getGraph(), path);
        ASSERT_NE (module, nullptr) << path;
        ASSERT_TRUE (waitForCompilerIdle (*target));
        EXPECT_FALSE (module->isPatchTrusted());
        EXPECT_EQ (module->statusText(), pd::pdPatchNotTrustedText);
    }
}

// The slack a manifest asks for reaches the host as latency: the plan's longest chain of reported
// latencies, updated as the manifest changes.
TEST_F (PdThroughPlugin, SlackReachesTheHostAsLatency)
{
    PdFakeScript script;
    auto processor = runningInstance();
    const auto module = pdBetweenInAndOut (*processor, script);
    ASSERT_NE (module, nullptr);

    const auto hostLatencyBecomes = [&] (int expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (! waitForCompilerIdle (*processor))
                return false;
            pumpMessages (10);
            if (processor->getLatencySamples() == expected)
                return true;
        }
        return false;
    };
    // 64-sample host buffers: one block of 128 samples, or three of 64 (each covers the buffer, and
    // three cover it and a tick more).
    EXPECT_TRUE (hostLatencyBecomes (128)) << processor->getLatencySamples();

    auto manifest = pd::defaultPdManifest();
    manifest.slackBlocks = 3;
    ASSERT_TRUE (module->applyPatchAndManifest (module->patchText(), pd::writePdManifest (manifest), true));
    EXPECT_TRUE (hostLatencyBecomes (64 + 2 * 64)) << processor->getLatencySamples();

    manifest.slackBlocks = 1;
    ASSERT_TRUE (module->applyPatchAndManifest (module->patchText(), pd::writePdManifest (manifest), true));
    EXPECT_TRUE (hostLatencyBecomes (128)) << processor->getLatencySamples();
}

// What the host is told is what it hears, and no tick is played as silence: an impulse through
// In -> Pd -> Out at host buffers of several sizes, whole Pd ticks or not, and a slack of 1 and 2
// blocks, with a child that answers only between two host buffers. The Pd block covers the host's
// buffer, and the block times the slack covers it and the 63 frames a tick is gathered over more,
// so that every tick falls due in a later buffer than the one that handed it over; the latency is
// that block times the slack. It follows the host when it prepares another size, and when it sends
// longer buffers than it prepared for.
TEST_F (PdThroughPlugin, TheHostIsToldTheLatencyItHearsAtEveryBufferSize)
{
    struct Case { int preparedFirst, preparedThen, played, slack; };
    const std::vector<Case> cases {
        { 64, 64, 64, 1 }, { 128, 128, 128, 1 }, { 512, 512, 512, 1 }, { 1024, 1024, 1024, 1 },
        { 64, 64, 64, 2 }, { 128, 128, 128, 2 }, { 512, 512, 512, 2 }, { 1024, 1024, 1024, 2 },
        { 441, 441, 441, 1 }, { 500, 500, 500, 1 }, { 1000, 1000, 1000, 1 }, { 1023, 1023, 1023, 1 },
        { 441, 441, 441, 2 }, { 1, 1, 1, 1 }, { 4096, 4096, 4096, 1 },
        { 64, 512, 512, 1 },    // the host prepares a larger buffer
        { 1024, 128, 128, 2 },  // and a smaller one
        { 64, 64, 256, 1 },     // the host sends longer buffers than it prepared for
        { 128, 128, 480, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.preparedFirst) + " then " + std::to_string (c.preparedThen) + ", played "
                      + std::to_string (c.played) + ", slack " + std::to_string (c.slack));
        PdFakeScript script;
        script.answersBetweenBuffers = true;
        auto processor = runningInstance (c.preparedFirst);
        const auto module = pdBetweenInAndOut (*processor, script);
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (chooseSlack (*module, c.slack));
        ASSERT_TRUE (playUntilThePlanSettles (*processor, c.preparedFirst));
        ASSERT_TRUE (playUntil (*processor, c.preparedFirst, [&] { return module->statusText().rfind ("Compiled", 0) == 0; }))
            << module->statusText();

        const auto buildsBefore = processor->getGraphCompiler().planBuilds();
        if (c.preparedThen != c.preparedFirst)
            processor->prepareToPlay (48000.0, c.preparedThen);
        const auto pdBlock = pdBlockFor (c.played, c.slack);
        const auto expected = pdBlock * c.slack;
        EXPECT_TRUE (playUntil (*processor, c.played, [&]
        {
            return processor->getLatencySamples() == expected && module->runtimeShape().blockSize == pdBlock
                && module->statusText().rfind ("Compiled", 0) == 0 && newestEngineAnswers (script);
        })) << "told " << processor->getLatencySamples() << ", block " << module->runtimeShape().blockSize << ": " << module->statusText();
        // The engine open and answering, under the plan that told the host: nothing is under way
        // that could hold a buffer back.
        ASSERT_TRUE (playUntilThePlanSettles (*processor, c.played));
        // The same modules and cables: the host was told without a plan build, which would have
        // silenced the whole output while it ran.
        EXPECT_EQ (processor->getGraphCompiler().planBuilds(), buildsBefore);
        ASSERT_TRUE (playUntil (*processor, c.played, [&] { return newestEngineAnswers (script); }));

        const auto missedBefore = script.missedTicks.load();
        const auto silentBlocksBefore = pdSilentBlocksInStatus (module->statusText());
        const auto told = processor->getLatencySamples();
        const auto measured = measuredLatency (*processor, c.played, 4 * expected + c.played);
        EXPECT_EQ (told, measured);
        EXPECT_EQ (measured, expected);
        playBuffers (*processor, c.played, std::max (16, 4 * expected / c.played));
        EXPECT_EQ (script.missedTicks.load(), missedBefore) << "every tick falls due in a later buffer than its own";
        EXPECT_EQ (pdSilentBlocksInStatus (module->statusText()), silentBlocksBefore) << module->statusText();
    }
}

// A module that leaves the slack open keeps what it rose to for its child, not for the host's
// buffer: the engine made for 64-sample buffers misses what falls due inside the 512-sample ones
// until its replacement opens, and the replacement starts again from the manifest's slack.
TEST_F (PdThroughPlugin, AnEngineForANewBufferSizeStartsFromTheManifestsSlack)
{
    PdFakeScript script;
    script.answersBetweenBuffers = true;
    auto processor = runningInstance (64);
    const auto module = pdBetweenInAndOut (*processor, script);
    ASSERT_NE (module, nullptr);
    ASSERT_TRUE (playUntilThePlanSettles (*processor, 64));
    ASSERT_TRUE (playUntil (*processor, 64, [&] { return newestEngineAnswers (script); })) << module->statusText();
    const auto firstEngine = script.lastOpenedId.load();

    processor->prepareToPlay (48000.0, 512);
    const auto pdBlock = pdBlockFor (512, 1);
    EXPECT_TRUE (playUntil (*processor, 512, [&]
    {
        return script.lastOpenedId.load() != firstEngine && newestEngineAnswers (script) && processor->getLatencySamples() == pdBlock;
    })) << "told " << processor->getLatencySamples() << ": " << module->statusText();
    ASSERT_TRUE (playUntilThePlanSettles (*processor, 512));

    EXPECT_EQ (module->runtimeShape().blockSize, pdBlock);
    EXPECT_EQ (module->runtimeShape().slackBlocks, 1);
    EXPECT_EQ (module->statusText().find ("slack raised"), std::string::npos) << module->statusText();
    const auto told = processor->getLatencySamples();
    EXPECT_EQ (told, pdBlock);
    EXPECT_EQ (measuredLatency (*processor, 512, 8 * pdBlock), told);
}

// A module that leaves the slack open and misses blocks while the host plays takes more slack,
// and the host is told the new latency without anything else changing in the graph.
TEST_F (PdThroughPlugin, ASlackRaisedAfterMissedBlocksReachesTheHostAsLatency)
{
    // Inside a submodule the news of the raise has a graph more to cross.
    for (const bool insideSubmodule : { false, true })
    {
        SCOPED_TRACE (insideSubmodule ? "inside a submodule" : "at the top");
        PdFakeScript script;
        auto processor = runningInstance();
        const auto module = pdOnTheWayOut (processor->getGraph(), insideSubmodule);
        ASSERT_NE (module, nullptr);
        module->setEngineFactory (fakePdEngines (script));
        module->beginAsyncRuntimeCompile();

        juce::AudioBuffer<float> buffer (std::max (2, processor->getTotalNumOutputChannels()), 64);
        juce::MidiBuffer midi;
        const auto hostLatencyBecomes = [&] (int expected)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (std::chrono::steady_clock::now() < deadline)
            {
                for (int block = 0; block < 8; ++block)
                {
                    buffer.clear();
                    processor->processBlock (buffer, midi);
                }
                pumpMessages (10);
                if (processor->getLatencySamples() == expected)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE (hostLatencyBecomes (128)) << processor->getLatencySamples();   // a block of two ticks

        script.answerDelayTicks = 2;   // a slack of two blocks answers in time
        EXPECT_TRUE (hostLatencyBecomes (2 * 128)) << processor->getLatencySamples();
        EXPECT_NE (module->statusText().find ("slack raised to 2 blocks"), std::string::npos) << module->statusText();
    }
}

// Offline every answer is waited for, so a miss there says nothing of how late the child is (it
// is a tick real time before the render could not queue): it raises no slack, which would move
// the latency in the middle of the render.
TEST_F (PdThroughPlugin, MissesOfflineRaiseNoSlack)
{
    PdFakeScript script;
    auto processor = runningInstance();
    const auto module = pdBetweenInAndOut (*processor, script);
    ASSERT_NE (module, nullptr);
    ASSERT_TRUE (playUntil (*processor, 64, [&] { return newestEngineAnswers (script) && processor->getLatencySamples() == 128; }))
        << processor->getLatencySamples();

    processor->setNonRealtime (true);
    script.answerDelayTicks = 2;   // in real time, this many misses raise the slack within a few blocks
    playBuffers (*processor, 64, 64);
    processor->setNonRealtime (false);
    script.answerDelayTicks = 0;
    ASSERT_TRUE (waitForCompilerIdle (*processor));
    pumpMessages (50);
    EXPECT_GT (script.missedTicks.load(), 0);
    EXPECT_EQ (processor->getLatencySamples(), 128);
    EXPECT_EQ (module->statusText().find ("slack raised"), std::string::npos) << module->statusText();
}

// The host closes the instance while the module's engine is still opening, and something else
// (an undo step, a caller) still holds the module: its worker carries on with nothing of the
// freed graph, at the fallback rate, at the top as inside a submodule that went with the instance.
TEST_F (PdThroughPlugin, ClosingWhileAPdModuleCompilesLeavesItsWorkerOffTheGraph)
{
    for (const bool insideSubmodule : { false, true })
    {
        SCOPED_TRACE (insideSubmodule ? "inside a submodule" : "at the top");
        PdFakeScript script;
        script.holdGate();
        std::shared_ptr<pd::PdPatchProcessor> module;
        {
            auto processor = runningInstance();
            module = pdOnTheWayOut (processor->getGraph(), insideSubmodule);
            ASSERT_NE (module, nullptr);
            module->setEngineFactory (fakePdEngines (script));
            module->beginAsyncRuntimeCompile();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (script.enteredOpen.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_EQ (script.enteredOpen.load(), 1) << "the compile is under way when the instance closes";
        }

        script.releaseGate();
        ASSERT_TRUE (module->waitUntilCompileSettled (20000));
        module->beginAsyncRuntimeCompile();
        ASSERT_TRUE (module->waitUntilCompileSettled (20000));
        EXPECT_EQ (module->runtimeShape().sampleRate, 44100.0) << module->statusText();
        EXPECT_EQ (module->runtimeShape().blockSize, 64);
        module.reset();
    }
}

// Hosts often prepare another buffer size just before an export and render it at once, at full
// speed. The render is whole from its first sample at the one latency the new size asks for: it
// waits for the module's new engine and for the plan that tells the host, where it began in
// silence and played its first part at the old latency.
TEST_F (PdThroughPlugin, AnOfflineRenderRightAfterAnotherPrepareIsWholeAtOneLatency)
{
    // `engineWaiting`: an engine of the first size was opened and waits to be taken when the host
    // prepares again (the render must not play it first).
    struct Case { int preparedFirst, preparedThen, slack; bool engineWaiting; };
    const std::vector<Case> cases { { 64, 1024, 1, false }, { 1024, 128, 2, false }, { 512, 4096, 2, false },
                                    { 8192, 1, 2, false }, { 1, 8192, 1, false }, { 64, 1024, 1, true }, { 512, 4096, 2, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.preparedFirst) + " then " + std::to_string (c.preparedThen) + ", slack "
                      + std::to_string (c.slack) + (c.engineWaiting ? ", an engine waiting" : ""));
        PdFakeScript script;
        auto processor = runningInstance (c.preparedFirst);
        const auto module = pdBetweenInAndOut (*processor, script);
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (chooseSlack (*module, c.slack));
        ASSERT_TRUE (waitForCompilerIdle (*processor, c.preparedFirst));
        ASSERT_TRUE (playUntil (*processor, c.preparedFirst, [&]
        {
            return module->statusText().rfind ("Compiled", 0) == 0
                && processor->getLatencySamples() == pd::pdBlockCoveringHostBuffer (c.preparedFirst, c.slack) * c.slack;
        })) << module->statusText();

        std::future<void> released;
        if (c.engineWaiting)
        {
            const auto opened = script.opens.load();
            module->beginAsyncRuntimeCompile();
            ASSERT_TRUE (module->waitUntilCompileSettled (20000));
            ASSERT_EQ (script.opens.load(), opened + 1);
            // The engine for the new size takes a while to open.
            script.holdGate();
            const auto entered = script.enteredOpen.load();
            released = std::async (std::launch::async, [&script, entered]
            {
                while (script.enteredOpen.load() == entered)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                script.releaseGate();
            });
        }
        processor->prepareToPlay (48000.0, c.preparedThen);
        const int expected = pd::pdBlockCoveringHostBuffer (c.preparedThen, c.slack) * c.slack;
        // The host reads the latency once, as the prepare returns, and renders at once on a thread
        // of its own: nothing dispatches the plug-in's messages meanwhile.
        EXPECT_EQ (processor->getLatencySamples(), expected) << "told as the prepare returns";
        processor->setNonRealtime (true);
        const int length = (6 * expected + 4096 + c.preparedThen - 1) / c.preparedThen * c.preparedThen;
        std::vector<float> input (static_cast<std::size_t> (length));
        for (int i = 0; i < length; ++i)
            input[static_cast<std::size_t> (i)] = 0.1f + 0.8f * static_cast<float> ((i * 7919) % 1000) / 1000.0f;
        const auto output = std::async (std::launch::async, [&] { return renderChannel (*processor, input, c.preparedThen); }).get();
        processor->setNonRealtime (false);
        if (released.valid())
            released.get();
        EXPECT_EQ (processor->getLatencySamples(), expected) << "told when the render ends";

        int firstSound = -1, wrong = 0;
        for (int i = 0; i < length; ++i)
        {
            const auto heard = output[static_cast<std::size_t> (i)];
            if (firstSound < 0 && heard != 0.0f)
                firstSound = i;
            const auto due = i < expected ? 0.0f : input[static_cast<std::size_t> (i - expected)];
            wrong += std::abs (heard - due) > 1.0e-6f ? 1 : 0;
        }
        EXPECT_EQ (firstSound, expected);
        EXPECT_EQ (wrong, 0) << "samples that are not the input " << expected << " samples earlier";
        EXPECT_TRUE (playUntil (*processor, c.preparedThen, [&] { return processor->getLatencySamples() == expected; }))
            << "told " << processor->getLatencySamples();
    }
}

// In real time as offline, the latency the host reads as the prepare returns is the one the next
// buffer plays at: the prepare opens the engines its timing needs and has the plan that counts
// them published before it returns. Heard at once, with nothing dispatched in between.
TEST_F (PdThroughPlugin, TheLatencyToldAsAPrepareReturnsIsHeardFromTheNextBuffer)
{
    // The first prepare is settled; each later one is heard at once.
    struct Case { int slack; std::vector<std::pair<double, int>> prepares; };
    const std::vector<Case> cases {
        { 1, { { 48000.0, 64 }, { 48000.0, 1024 } } }, { 2, { { 48000.0, 1024 }, { 48000.0, 128 } } },
        { 2, { { 48000.0, 512 }, { 48000.0, 4096 } } }, { 2, { { 48000.0, 4096 }, { 48000.0, 1 } } },
        { 1, { { 48000.0, 441 }, { 96000.0, 441 } } }, { 1, { { 48000.0, 512 }, { 22050.0, 64 } } },
        // A new rate with a new size, then the first size again at that rate.
        { 1, { { 48000.0, 512 }, { 44100.0, 1024 }, { 44100.0, 512 } } },
    };
    for (const auto& c : cases)
    {
        std::string name = "slack " + std::to_string (c.slack) + ":";
        for (const auto& [rate, size] : c.prepares)
            name += " " + std::to_string (size) + " at " + std::to_string (static_cast<int> (rate));
        SCOPED_TRACE (name);
        PdFakeScript script;
        script.answersBetweenBuffers = true;
        auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        processor->prepareToPlay (c.prepares.front().first, c.prepares.front().second);
        const auto module = pdBetweenInAndOut (*processor, script);
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (chooseSlack (*module, c.slack));
        ASSERT_TRUE (playUntilThePlanSettles (*processor, c.prepares.front().second));
        ASSERT_TRUE (playUntil (*processor, c.prepares.front().second, [&] { return newestEngineAnswers (script); }))
            << module->statusText();

        for (std::size_t step = 1; step < c.prepares.size(); ++step)
        {
            const auto [rate, size] = c.prepares[step];
            processor->prepareToPlay (rate, size);
            const auto expected = pdBlockFor (size, c.slack) * c.slack;
            const auto told = processor->getLatencySamples();
            EXPECT_EQ (told, expected) << "prepare " << step;
            const auto missedBefore = script.missedTicks.load();
            EXPECT_EQ (measuredLatency (*processor, size, 4 * expected + size), told) << "prepare " << step;
            EXPECT_EQ (script.missedTicks.load(), missedBefore) << "the old engine played in buffers it does not cover";
            EXPECT_EQ (module->runtimeShape().sampleRate, rate);
        }
    }
}

// Every engine plays at the host's current rate, and its status says so: a new rate at the same
// buffer size opens a new engine (at the top and inside a submodule), and so does the host's first
// prepare of a session whose module was restored and compiled before it, at the fallback rate,
// when the block it needs does not change (a named slack of 2 at 64-sample buffers).
TEST_F (PdThroughPlugin, EveryEnginePlaysTheHostsCurrentRate)
{
    struct Case { const char* name; bool insideSubmodule, restoredBeforeFirstPrepare; int buffer, slack; };
    const std::vector<Case> cases { { "at the top", false, false, 512, 1 }, { "inside a submodule", true, false, 512, 1 },
                                    { "restored before the first prepare", false, true, 64, 2 },
                                    { "restored inside a submodule", true, true, 64, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PdFakeScript script;
        auto source = runningInstance (c.buffer);
        const auto sourceModule = pdOnTheWayOut (source->getGraph(), c.insideSubmodule);
        ASSERT_NE (sourceModule, nullptr);
        sourceModule->setEngineFactory (fakePdEngines (script));
        ASSERT_TRUE (chooseSlack (*sourceModule, c.slack));
        const auto path = std::string (c.insideSubmodule ? "Sub/Pd" : "Pd");

        std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
        std::shared_ptr<pd::PdPatchProcessor> module;
        if (c.restoredBeforeFirstPrepare)
        {
            // A host opens the session, the user compiles the module, and only then does the
            // host prepare playback.
            ASSERT_TRUE (waitForCompilerIdle (*source));
            processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
            restoreState (*processor, saveState (*source));
            module = pdModuleAt (processor->getGraph(), path);
            ASSERT_NE (module, nullptr);
            module->setEngineFactory (fakePdEngines (script));
            module->beginAsyncRuntimeCompile();
            ASSERT_TRUE (module->waitUntilCompileSettled (20000));
            ASSERT_EQ (module->runtimeShape().sampleRate, 44100.0) << module->statusText();
        }
        else
        {
            processor = std::move (source);
            module = sourceModule;
            processor->prepareToPlay (44100.0, c.buffer);
            ASSERT_TRUE (playUntil (*processor, c.buffer, [&] { return module->statusText().rfind ("Compiled @ 44100 Hz", 0) == 0; }))
                << module->statusText();
        }

        for (const double rate : { 48000.0, 96000.0 })
        {
            processor->prepareToPlay (rate, c.buffer);
            const auto rateText = std::to_string (static_cast<int> (rate));
            EXPECT_EQ (module->runtimeShape().sampleRate, rate) << module->statusText();
            EXPECT_EQ (module->statusText().rfind ("Compiled @ " + rateText + " Hz", 0), 0u) << module->statusText();
            playBuffers (*processor, c.buffer, 8);
            EXPECT_TRUE (playUntil (*processor, c.buffer, [&] { return newestEngineAnswers (script); })) << module->statusText();
            EXPECT_EQ (module->runtimeShape().sampleRate, rate) << module->statusText();
        }
    }
}

// What the real Pure Data program plays: `osc~ 1000` keeps its pitch as the host moves from one
// rate to another at the same buffer size, at the top and inside a submodule, rendered offline.
TEST_F (PdThroughPlugin, ThePatchsPitchHoldsAtEveryRate)
{
    const std::string oscillator = "#N canvas 0 0 450 300 10;\n#X obj 10 10 osc~ 1000;\n#X obj 10 40 dac~ 1;\n#X connect 0 0 1 0;\n";
    for (const bool insideSubmodule : { false, true })
    {
        SCOPED_TRACE (insideSubmodule ? "inside a submodule" : "at the top");
        auto processor = runningInstance (512);
        processor->prepareToPlay (44100.0, 512);
        // The patch ignores its input, which only makes the path one the plan plays.
        const auto module = pdOnTheWayOut (processor->getGraph(), insideSubmodule);
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (module->applyPatchAndManifest (oscillator, pd::writePdManifest (pd::defaultPdManifest()), true));
        ASSERT_TRUE (waitForCompilerIdle (*processor, 512));

        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            processor->prepareToPlay (rate, 512);
            processor->setNonRealtime (true);
            const auto heard = renderChannel (*processor, std::vector<float> (static_cast<std::size_t> (rate / 4 / 512) * 512), 512);
            processor->setNonRealtime (false);

            // Upward zero crossings, the first and last taken where the line between two samples
            // crosses: the pitch within a hundredth of a sample over a quarter of a second.
            double first = -1.0, last = -1.0;
            int crossings = 0;
            for (std::size_t i = 1; i < heard.size(); ++i)
                if (heard[i - 1] < 0.0f && heard[i] >= 0.0f)
                {
                    last = static_cast<double> (i - 1) + heard[i - 1] / (heard[i - 1] - heard[i]);
                    first = first < 0.0 ? last : first;
                    ++crossings;
                }
            ASSERT_GT (crossings, 100) << module->statusText();
            EXPECT_NEAR ((crossings - 1) * rate / (last - first), 1000.0, 1.0) << rate << ": " << module->statusText();
            EXPECT_EQ (module->statusText().rfind ("Compiled @ " + std::to_string (static_cast<int> (rate)) + " Hz", 0), 0u)
                << module->statusText();
        }
    }
}

// A host that prepares another buffer size edits nothing of the user's: a saved patch with a Pd
// module, at the top or inside a submodule, stays clean (no "*" in the title, no dirty state for
// the host) while the latency told follows the new size, where the module's new latency marked
// the patch modified as if a module had been added.
TEST_F (PdThroughPlugin, ABufferSizeChangeLeavesASavedPatchCleanAndTellsTheNewLatency)
{
    for (const bool insideSubmodule : { false, true })
    {
        SCOPED_TRACE (insideSubmodule ? "inside a submodule" : "at the top");
        PdFakeScript script;
        auto processor = runningInstance (64);
        const auto module = pdOnTheWayOut (processor->getGraph(), insideSubmodule);
        ASSERT_NE (module, nullptr);
        module->setEngineFactory (fakePdEngines (script));
        ASSERT_TRUE (chooseSlack (*module, 1));
        ASSERT_TRUE (playUntil (*processor, 64, [&]
        {
            return newestEngineAnswers (script) && processor->getLatencySamples() == pdBlockFor (64, 1);
        })) << module->statusText();
        const auto file = home().getChildFile (insideSubmodule ? "pd-inside.d00iri" : "pd-top.d00iri");
        ASSERT_TRUE (processor->savePreset (file)) << processor->getLastSaveError();
        pumpMessages (50);
        ASSERT_FALSE (processor->hasUnsavedChanges());
        const auto hostNotifications = processor->getHostNotificationCount();

        for (const int size : { 1024, 128 })
        {
            processor->prepareToPlay (48000.0, size);
            EXPECT_EQ (processor->getLatencySamples(), pdBlockFor (size, 1)) << size;
            EXPECT_TRUE (playUntil (*processor, size, [&] { return newestEngineAnswers (script) && module->runtimeShape().blockSize == pdBlockFor (size, 1); }))
                << module->statusText();
            ASSERT_TRUE (playUntilThePlanSettles (*processor, size));
            pumpMessages (50);
            EXPECT_EQ (processor->getLatencySamples(), pdBlockFor (size, 1)) << size;
            EXPECT_FALSE (processor->isPatchStructureModified()) << size;
            EXPECT_FALSE (processor->hasUnsavedChanges()) << size;
            EXPECT_EQ (processor->getHostNotificationCount(), hostNotifications) << "the host was told its state changed, at " << size;
        }
    }
}

// What the real Pure Data program plays when a host switches from real-time playback to an
// offline render without preparing again: real time, played faster than the child answers, could
// not queue some ticks, and the render's first blocks come for their answers, which never come.
// The render is whole from its first sample at the latency told, where it began a few ticks late
// after waiting for those answers until the engine was given up on and started again.
TEST_F (PdThroughPlugin, AnOfflineRenderRightAfterRealTimePlaybackIsWholeWithTheRealPd)
{
    struct Case { int buffer, slack; };
    for (const auto& c : { Case { 512, 2 }, Case { 512, 1 }, Case { 64, 2 } })
    {
        SCOPED_TRACE (std::to_string (c.buffer) + "-sample buffers, slack " + std::to_string (c.slack));
        auto processor = runningInstance (c.buffer);
        const auto module = pdOnTheWayOut (processor->getGraph(), false);
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (chooseSlack (*module, c.slack));
        const auto expected = pd::pdBlockCoveringHostBuffer (c.buffer, c.slack) * c.slack;
        ASSERT_TRUE (playUntil (*processor, c.buffer, [&]
        {
            return module->statusText().rfind ("Compiled", 0) == 0 && processor->getLatencySamples() == expected;
        })) << module->statusText();
        // Buffers back to back, as fast as the loop goes, leave the child behind as the render starts.
        playBuffers (*processor, c.buffer, 16);

        processor->setNonRealtime (true);
        const int length = (8 * expected + 4096) / c.buffer * c.buffer;
        std::vector<float> input (static_cast<std::size_t> (length));
        for (int i = 0; i < length; ++i)
            input[static_cast<std::size_t> (i)] = static_cast<float> (i + 1) / 65536.0f;   // each sample tells where it came from
        std::set<int> told;
        const auto output = renderChannel (*processor, input, c.buffer, [&] { told.insert (processor->getLatencySamples()); });
        processor->setNonRealtime (false);

        int wrong = 0, firstWrong = -1;
        for (int i = 0; i < length; ++i)
        {
            const auto due = i < expected ? 0.0f : input[static_cast<std::size_t> (i - expected)];
            if (output[static_cast<std::size_t> (i)] != due && wrong++ == 0)
                firstWrong = i;
        }
        EXPECT_EQ (wrong, 0) << "from sample " << firstWrong << ": " << module->statusText();
        EXPECT_EQ (told, std::set<int> { expected });
    }
}

// A host that hands buffers longer than it prepared, offline, while its message loop runs: every
// sample is played, the Pd module's and a dry path's beside it, at the latency told for the size
// prepared (offline every answer is waited for, so the block prepared plays any buffer whole), and
// the status counts no silence.
TEST_F (PdThroughPlugin, BuffersLongerThanPreparedPlayWholeOfflineAtTheLatencyTold)
{
    struct Case { int prepared, played, slack; };
    for (const auto& c : { Case { 512, 1024, 1 }, Case { 64, 4096, 2 }, Case { 1, 1000, 1 } })
    {
        SCOPED_TRACE (std::to_string (c.prepared) + " prepared, " + std::to_string (c.played) + " played, slack " + std::to_string (c.slack));
        PdFakeScript script;
        auto processor = runningInstance (c.prepared);
        const auto module = pdBetweenInAndOut (*processor, script);
        ASSERT_NE (module, nullptr);
        auto& graph = processor->getGraph();
        const auto modules = modulesByPath (graph);
        connect (graph, *modules.at ("AIn1"), *modules.at ("AOut1"));   // the dry path
        ASSERT_TRUE (chooseSlack (*module, c.slack));
        const auto expected = pd::pdBlockCoveringHostBuffer (c.prepared, c.slack) * c.slack;
        ASSERT_TRUE (playUntilThePlanSettles (*processor, c.prepared));
        ASSERT_TRUE (playUntil (*processor, c.prepared, [&]
        {
            return newestEngineAnswers (script) && processor->getLatencySamples() == expected;
        })) << "told " << processor->getLatencySamples() << ": " << module->statusText();
        const auto silentBlocksBefore = pdSilentBlocksInStatus (module->statusText());

        processor->setNonRealtime (true);
        const int length = 24 * c.played;
        std::vector<float> input (static_cast<std::size_t> (length));
        for (int i = 0; i < length; ++i)
            input[static_cast<std::size_t> (i)] = 0.1f + 0.4f * static_cast<float> ((i * 7919) % 1000) / 1000.0f;
        std::set<int> told;
        const auto output = renderChannel (*processor, input, c.played, [&]
        {
            pumpMessages (5);
            told.insert (processor->getLatencySamples());
        });
        processor->setNonRealtime (false);

        int wrong = 0, firstWrong = -1;
        for (int i = 0; i < length; ++i)
        {
            const auto due = input[static_cast<std::size_t> (i)] + (i < expected ? 0.0f : input[static_cast<std::size_t> (i - expected)]);
            if (std::abs (output[static_cast<std::size_t> (i)] - due) > 1.0e-6f && wrong++ == 0)
                firstWrong = i;
        }
        EXPECT_EQ (wrong, 0) << "from sample " << firstWrong;
        EXPECT_EQ (told, std::set<int> { expected });
        EXPECT_EQ (pdSilentBlocksInStatus (module->statusText()), silentBlocksBefore) << module->statusText();
    }
}

} // namespace nimbrel::test

