#pragma once

// A processor under test without a host: a message manager for its timer and posted calls,
// graphs built from the registry's audio modules, and helpers that run blocks until the
// compiler thread has published a plan.

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "engine/ParameterSets.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/AutomationProcessor.h"
#include "TestDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <thread>

namespace juce
{
// The framework's own step of its Linux message loop (what its modal loops call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace nimbrel::test
{

namespace lw = Quorvane::Loomwork;
namespace plugin = Quorvane::Nimbrel::Plugin;

// Audio in, audio out, output = input; optionally asks for the host transport. Counts how often
// a plan reset cleared it.
class ProbeModule : public lw::NodeProcessor
{
public:
    ProbeModule (lw::Graph* owner, bool wantsTransport) : NodeProcessor (owner), transport (wantsTransport) {}

    std::string displayName() const override { return "Probe"; }
    std::string typeName() const override { return "ProbeModule"; }
    std::uint32_t nodeFlags() const override { return transport ? lw::NodeFlags::usesTransport : 0u; }
    std::shared_ptr<lw::NodeProcessor> clone() const override { return nullptr; }

    void createPins() override
    {
        addBuiltinInputPin (lw::PinKind::audio);
        addBuiltinOutputPin (lw::PinKind::audio);
    }

    void processSample() noexcept override
    {
        if (! audio.outputs.empty())
            audio.outputs.front() = audio.inputs.empty() ? 0.0f : audio.inputs.front();
    }

    void clearBuffers() override
    {
        NodeProcessor::clearBuffers();
        ++clears;
    }

    std::atomic<int> clears { 0 };

private:
    bool transport;
};

inline lw::Uuid firstPin (const std::unordered_map<lw::Uuid, lw::Graph::Pin>& side)
{
    for (const auto& [id, pin] : side)
        if (pin.kind == lw::PinKind::audio && pin.index == 0)
            return id;
    return {};
}

inline std::shared_ptr<lw::NodeProcessor> addModule (lw::Graph& graph, std::shared_ptr<lw::NodeProcessor> module)
{
    lw::initialiseNewNode (*module);
    graph.addNode (module);
    return module;
}

inline std::shared_ptr<lw::NodeProcessor> addRegistered (lw::Graph& graph, std::string_view typeName)
{
    return addModule (graph, Quorvane::Nimbrel::Processors::createProcessor (typeName, &graph));
}

// A registered module added to the graph under the given name.
inline std::shared_ptr<lw::NodeProcessor> addNamed (lw::Graph& graph, std::string_view type, const std::string& name)
{
    auto module = addRegistered (graph, type);
    module->name = name;
    return module;
}

inline void connect (lw::Graph& graph, const lw::NodeProcessor& from, const lw::NodeProcessor& to)
{
    ASSERT_TRUE (graph.connect (firstPin (from.outputs), firstPin (to.inputs)).has_value());
}

// The processor's host-state block, as a host saves it.
inline juce::MemoryBlock saveState (plugin::AudioPluginAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Hands a host-state block to the processor, as a host opening a project does.
inline void restoreState (plugin::AudioPluginAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// The names of the graph's modules (not of inner graphs), sorted: a graph's content at a glance.
inline std::vector<std::string> moduleNames (lw::Graph& graph)
{
    std::vector<std::string> names;
    for (const auto& module : lw::snapshotProcessors (graph))
        names.push_back (module->name);
    std::sort (names.begin(), names.end());
    return names;
}

// The first module of this type in the graph (not in inner graphs), or null.
inline std::shared_ptr<lw::NodeProcessor> findModule (lw::Graph& graph, std::string_view typeName)
{
    const std::scoped_lock lock (graph.mutex);
    for (const auto& [id, node] : graph.nodes)
        if (auto module = std::dynamic_pointer_cast<lw::NodeProcessor> (node); module != nullptr && module->typeName() == typeName)
            return module;
    return nullptr;
}

// A fresh processor starts from the init preset; tests that build their own graph remove it first.
inline void removeAllModules (lw::Graph& graph)
{
    std::vector<lw::Uuid> ids;
    {
        const std::scoped_lock lock (graph.mutex);
        ids = graph.nodeOrder;
    }
    for (const auto& id : ids)
        graph.removeNode (id);
}

// Host channel n in -> (probe) -> host channel n out, for n = 0 and 1, in a graph emptied first.
inline std::shared_ptr<ProbeModule> buildPassThroughGraph (lw::Graph& graph, bool probeUsesTransport = false)
{
    removeAllModules (graph);
    const std::pair<std::string_view, std::string_view> channels[] { { "AudioIn1NodeProcessor", "AudioOut1NodeProcessor" },
                                                                     { "AudioIn2NodeProcessor", "AudioOut2NodeProcessor" } };
    auto probe = std::static_pointer_cast<ProbeModule> (addModule (graph, std::make_shared<ProbeModule> (&graph, probeUsesTransport)));

    for (const auto& [inName, outName] : channels)
    {
        auto in = addRegistered (graph, inName);
        auto out = addRegistered (graph, outName);

        if (inName == channels[0].first)
        {
            connect (graph, *in, *probe);
            connect (graph, *probe, *out);
        }
        else
        {
            connect (graph, *in, *out);
        }
    }

    return probe;
}

inline void setModuleFloat (lw::NodeProcessor& module, const char* key, float value)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setFloatValue (value);
    module.dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
}

inline void setModuleInt (lw::NodeProcessor& module, const char* key, std::int32_t value)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setIntValue (value);
    module.dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
}

struct AutomatedGain
{
    std::shared_ptr<Quorvane::Nimbrel::Processors::AutomationProcessor> automation;
    std::shared_ptr<lw::NodeProcessor> gain;
};

// Host channel 0 in -> gain -> host channel 0 out, in a graph emptied first; returns the gain.
inline std::shared_ptr<lw::NodeProcessor> buildGainChannelGraph (lw::Graph& graph)
{
    removeAllModules (graph);
    auto in = addRegistered (graph, "AudioIn1NodeProcessor");
    auto out = addRegistered (graph, "AudioOut1NodeProcessor");
    auto gain = addRegistered (graph, "GainProcessor");
    connect (graph, *in, *gain);
    connect (graph, *gain, *out);
    return gain;
}

// Host channel 0 in -> gain -> host channel 0 out, and an Automation module on host slot 0
// ("auto_001") over -40..0 dB, starting at -10 dB, cabled to the gain's "gain" parameter.
inline AutomatedGain buildAutomatedGainGraph (lw::Graph& graph)
{
    auto gain = buildGainChannelGraph (graph);

    auto automation = std::make_shared<Quorvane::Nimbrel::Processors::AutomationProcessor> (&graph);
    lw::initialiseNewNode (*automation);
    setModuleFloat (*automation, "min", -40.0f);
    setModuleFloat (*automation, "max", 0.0f);
    setModuleFloat (*automation, "value", -10.0f);
    setModuleInt (*automation, "automationIndex", 1);
    graph.addNode (automation);

    lw::Uuid output;
    for (const auto& [id, pin] : automation->outputs)
        if (pin.kind == lw::PinKind::parameter)
            output = id;
    EXPECT_TRUE (graph.connect (output, gain->findParameter ("gain")->pinId).has_value());
    return { automation, gain };
}

class ProcessorTest : public ::testing::Test
{
protected:
    // The processor makes components (its editor, and the graph view the edits record through),
    // which open the display: one that does not answer is set aside first.
    static void SetUpTestSuite()
    {
        setAsideSilentDisplay();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    static void TearDownTestSuite() { initialiser.reset(); }

    static void pumpMessages (int milliseconds = 20)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Runs `hostCall` on a thread of its own, as a host's user-interface thread, while this
    // thread goes on dispatching the plug-in's messages as its message thread does.
    template <typename HostCall>
    static void callFromHostThread (HostCall&& hostCall)
    {
        std::atomic<bool> done { false };
        std::thread host ([&]
        {
            hostCall();
            done = true;
        });
        while (! done)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::yield();
        host.join();
    }

    static juce::AudioBuffer<float> constantBlock (int samples, float value, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
        return buffer;
    }

    // Whether the compiler thread has no request left and no cycle under way: it holds the state
    // mutex for a whole cycle, so no pending request seen under that mutex means no cycle either.
    static bool compilerIsIdle (plugin::AudioPluginAudioProcessor& processor)
    {
        const std::scoped_lock lock (processor.getStateMutex());
        return processor.getGraphCompiler().pendingRequests() == 0;
    }

    // Runs silent blocks until the compiler thread's latest plan is in use and nothing is pending.
    // Generous: sanitizer builds on a busy machine compile many times slower.
    static bool waitForPlan (plugin::AudioPluginAudioProcessor& processor, std::uint64_t buildsBefore = 0, int blockSize = 64)
    {
        juce::MidiBuffer midi;
        for (int attempt = 0; attempt < 5000; ++attempt)
        {
            const bool idle = compilerIsIdle (processor);
            auto buffer = constantBlock (blockSize, 0.0f);
            processor.processBlock (buffer, midi);
            auto& objects = processor.getCompiledObjects();
            if (idle && processor.getGraphCompiler().planBuilds() > buildsBefore && objects.plan.getCurrent() != nullptr
                && ! objects.plan.hasPending() && ! objects.planGate.isClosed())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    // Runs silent blocks until the compiler thread has nothing left to do and the audio thread has
    // taken everything it published. `afterEachBlock`, when given, runs after every block played.
    static bool waitForCompilerIdle (plugin::AudioPluginAudioProcessor& processor, int blockSize = 64,
                                     const std::function<void()>& afterEachBlock = {})
    {
        juce::MidiBuffer midi;
        for (int attempt = 0; attempt < 5000; ++attempt)
        {
            const bool idle = compilerIsIdle (processor);
            processor.drainRetiredObjects();
            auto buffer = constantBlock (blockSize, 0.0f);
            processor.processBlock (buffer, midi);
            if (afterEachBlock)
                afterEachBlock();
            auto& objects = processor.getCompiledObjects();
            if (idle && ! objects.plan.hasPending() && ! objects.automationRuntime.hasPending()
                && ! objects.bindingTable.hasPending() && ! objects.midiRuntime.hasPending() && ! objects.planGate.isClosed())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    inline static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

} // namespace nimbrel::test
