#include "PluginTestSupport.h"

#include "processors/io/AudioIoNodeProcessor.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/graph_view/VariableGroupGraphAction.h"

#include <filesystem>
#include <functional>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

namespace
{

using namespace nimbrel::test;
using plugin::CompileRequestBits::forcePlan;
using plugin::CompileRequestBits::plan;

class CompilerThread : public ProcessorTest
{
protected:
    // Generous: sanitizer builds on a busy machine compile many times slower.
    bool waitForCycles (std::uint64_t target)
    {
        for (int i = 0; i < 5000 && processor.getGraphCompiler().completedCycles() < target; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return processor.getGraphCompiler().completedCycles() >= target;
    }

    plugin::AudioPluginAudioProcessor processor;
};

TEST_F (CompilerThread, ABurstOfRequestsGivesOneCycle)
{
    auto& compiler = processor.getGraphCompiler();
    std::uint64_t before = 0;
    {
        // A cycle runs under the state mutex: holding it, no cycle is under way while the count is
        // read, and the whole burst is in before the next cycle takes the requests, however slowly
        // this thread runs. Requests still pending from the constructor join the same cycle.
        const std::scoped_lock lock (processor.getStateMutex());
        before = compiler.completedCycles();
        for (int i = 0; i < 10; ++i)
            processor.requestGraphCompile (forcePlan);
    }

    ASSERT_TRUE (waitForCycles (before + 1));
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (compiler.completedCycles(), before + 1);
}

TEST_F (CompilerThread, AnUnchangedTopologySkipsThePlanUnlessForced)
{
    buildPassThroughGraph (processor.getGraph());
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));
    auto& compiler = processor.getGraphCompiler();

    const auto builds = compiler.planBuilds();
    const auto cycles = compiler.completedCycles();
    processor.requestGraphCompile (plan);
    ASSERT_TRUE (waitForCycles (cycles + 1));
    EXPECT_EQ (compiler.planBuilds(), builds);

    processor.requestGraphCompile (plan | forcePlan);
    ASSERT_TRUE (waitForCycles (cycles + 2));
    EXPECT_EQ (compiler.planBuilds(), builds + 1);
}

TEST_F (CompilerThread, EditsRequestPlansAndReplacedPlansAreFreedOnTheMessageThread)
{
    auto& graph = processor.getGraph();
    buildPassThroughGraph (graph);
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));

    const auto structure = processor.getStructureRevision();
    const auto builds = processor.getGraphCompiler().planBuilds();
    auto extraIn = addRegistered (graph, "AudioIn1NodeProcessor");
    auto extraOut = addRegistered (graph, "AudioOut2NodeProcessor");
    connect (graph, *extraIn, *extraOut);
    EXPECT_GT (processor.getStructureRevision(), structure);
    EXPECT_TRUE (processor.isPatchStructureModified());

    ASSERT_TRUE (waitForPlan (processor, builds));
    EXPECT_GT (processor.retiredObjectCount(), 0u) << "the audio thread handed the old plan over";
    for (int wait = 0; wait < 400 && processor.retiredObjectCount() > 0; ++wait)
        pumpMessages (50);
    EXPECT_EQ (processor.retiredObjectCount(), 0u) << "the timer freed it";
}

TEST_F (CompilerThread, WhilePausedRequestsWaitAndAreCompiledAfterResuming)
{
    auto& compiler = processor.getGraphCompiler();
    for (int wait = 0; wait < 10000 && ! compilerIsIdle (processor); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    std::uint64_t cycles = 0;
    {
        // Under the state mutex no cycle is under way, so none can complete after the count is
        // read. A request made just before a replacement pauses the compiler: the state lock
        // keeps the compiler from taking it first.
        const std::scoped_lock lock (processor.getStateMutex());
        cycles = compiler.completedCycles();
        processor.requestGraphCompile (forcePlan);
        compiler.pause();
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (compiler.completedCycles(), cycles);
    EXPECT_EQ (compiler.pendingRequests(), forcePlan);

    const auto revision = processor.getStateRevision();
    addModule (processor.getGraph(), std::make_shared<ProbeModule> (&processor.getGraph(), false));
    EXPECT_EQ (processor.getStateRevision(), revision) << "graph events are ignored during a replacement";

    compiler.resume();   // no new request: the waiting one is compiled
    ASSERT_TRUE (waitForCycles (cycles + 1));
}

// Linux refuses a thread name longer than 15 characters whole, so the thread would go unnamed.
TEST_F (CompilerThread, TheThreadCarriesItsName)
{
    processor.requestGraphCompile (forcePlan);
    ASSERT_TRUE (waitForCycles (1)) << "the thread names itself before its first cycle";
    juce::StringArray names;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        names.add (juce::File (task.path().string()).getChildFile ("comm").loadFileAsString().trim());

    EXPECT_TRUE (names.contains (plugin::GraphCompiler::threadName)) << names.joinIntoString (", ");
}

// An edit made within the debounce just before a load or restore that is then refused: the
// replacement pauses the compiler while the edit's requests wait, and they must survive it.
TEST_F (CompilerThread, EditsJustBeforeARefusedReplacementAreCompiled)
{
    juce::ValueTree brokenState ("parameters-1.0.0");
    brokenState.appendChild (juce::ValueTree ("graph").setProperty ("nodes", "not a tree", nullptr), nullptr);
    juce::MemoryOutputStream brokenStream;
    brokenState.writeToStream (brokenStream);
    const auto brokenBlock = brokenStream.getMemoryBlock();

    const std::pair<const char*, std::function<void (plugin::AudioPluginAudioProcessor&)>> refusals[] {
        { "refused patch load", [] (auto& target) { EXPECT_FALSE (target.loadPatchFile ("not a patch", {})); } },
        { "refused host-state restore", [&] (auto& target) { restoreState (target, brokenBlock); } },
    };

    for (const auto& [name, refuse] : refusals)
    {
        SCOPED_TRACE (name);
        plugin::AudioPluginAudioProcessor target;
        auto& graph = target.getGraph();
        const auto probe = buildPassThroughGraph (graph);
        target.prepareToPlay (48000.0, 64);
        ASSERT_TRUE (waitForPlan (target));
        const auto builds = target.getGraphCompiler().planBuilds();

        lw::Uuid secondChannelCable;   // the only cable that does not pass the probe
        {
            const std::scoped_lock lock (graph.mutex);
            for (const auto& [id, edge] : graph.edges)
                if (edge.fromNode != probe->id && edge.toNode != probe->id)
                    secondChannelCable = id;
        }

        // Holding the state lock keeps the compiler from taking the edit's requests before the
        // replacement pauses it, however slowly this test runs.
        std::atomic<bool> holding { false };
        std::thread holder ([&]
        {
            const std::scoped_lock lock (target.getStateMutex());
            holding = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            while (! target.getGraphCompiler().isPaused() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        });
        while (! holding)
            std::this_thread::yield();

        const bool removed = graph.removeEdge (secondChannelCable);
        refuse (target);
        holder.join();
        ASSERT_TRUE (removed);

        ASSERT_TRUE (waitForPlan (target, builds)) << "the cable removal was compiled";
        auto block = constantBlock (64, 0.25f);
        juce::MidiBuffer midi;
        target.processBlock (block, midi);
        EXPECT_EQ (block.getSample (0, 63), 0.25f);
        EXPECT_EQ (block.getSample (1, 63), 0.0f) << "the removed cable is silent";
    }
}

// A compiler of its own over a host input cabled to a host output, whose settings hook runs at the start of a cycle, just
// after the cycle noted the edit generation: a request made there overtakes that cycle.
class OvertakenCompileCycle : public ProcessorTest
{
protected:
    void SetUp() override
    {
        compiler = std::make_unique<plugin::GraphCompiler> (graph, stateMutex, objects, [this]
        {
            if (overtakeNextCycle.exchange (false))
                compiler->requestCompile (plugin::CompileRequestBits::runtimes);   // as a binding change asks
            return plugin::CompileSettings { 2, 2 };
        }, slots);
        compiler->start();
    }

    // Waits until the compiler has run `cycles` cycles in all and has nothing left to do, then
    // takes what it published as the audio thread would.
    bool settleAfter (std::uint64_t cycles)
    {
        for (int wait = 0; wait < 2500; ++wait)
        {
            {
                const std::scoped_lock lock (stateMutex);
                if (compiler->completedCycles() >= cycles && compiler->pendingRequests() == 0)
                {
                    objects.plan.swapIn (retired);
                    return true;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    bool currentPlanCarries (const lw::Uuid& cable) const
    {
        const auto* plan = objects.plan.getCurrent();
        return plan != nullptr && std::any_of (plan->sampleEdges.begin(), plan->sampleEdges.end(),
                                               [&] (const auto& edge) { return edge.id == cable; });
    }

    lw::Graph graph;
    std::mutex stateMutex;
    plugin::CompiledObjects objects;
    plugin::RetireQueue retired;
    Quorvane::Nimbrel::Compiler::HostAutomationSlotTable slots {};
    std::atomic<bool> overtakeNextCycle { false };
    std::unique_ptr<plugin::GraphCompiler> compiler;
};

TEST_F (OvertakenCompileCycle, RaisesTheBitsItTookAgain)
{
    auto source = addRegistered (graph, "AudioIn1NodeProcessor");
    auto target = addRegistered (graph, "AudioOut1NodeProcessor");
    for (const auto& module : { source, target })
        std::static_pointer_cast<Quorvane::Nimbrel::Processors::AudioIoNodeProcessor> (module)->setHostChannelCount (2);
    const auto cable = graph.connect (firstPin (source->outputs), firstPin (target->inputs));
    ASSERT_TRUE (cable.has_value());

    compiler->requestCompile (plugin::CompileRequestBits::full);
    ASSERT_TRUE (settleAfter (1));
    ASSERT_TRUE (currentPlanCarries (cable->id));
    const auto builds = compiler->planBuilds();
    const auto cycles = compiler->completedCycles();

    // A removed cable asks for the runtimes and a plan; a binding change overtakes that cycle and
    // asks for the runtimes only.
    ASSERT_TRUE (graph.removeEdge (cable->id));
    overtakeNextCycle = true;
    compiler->requestCompile (plugin::CompileRequestBits::runtimes | plugin::CompileRequestBits::plan);

    ASSERT_TRUE (settleAfter (cycles + 2));
    EXPECT_FALSE (overtakeNextCycle.load()) << "the hook ran";
    EXPECT_EQ (compiler->planBuilds(), builds + 1);
    EXPECT_FALSE (currentPlanCarries (cable->id)) << "the removed cable is still in the running plan";
}

TEST_F (CompilerThread, ParameterChangesCoalesceIntoOneHostNotification)
{
    pumpMessages (50);
    const auto before = processor.getHostNotificationCount();
    for (int i = 0; i < 5; ++i)
        processor.onGraphChanged ({ lw::GraphEventKind::parameterChanged });
    for (int wait = 0; wait < 400 && processor.getHostNotificationCount() == before; ++wait)
        pumpMessages (50);   // the timer sends it
    pumpMessages (100);      // and no second one follows
    EXPECT_EQ (processor.getHostNotificationCount(), before + 1);
    EXPECT_TRUE (processor.isPatchValuesModified());
}

// Rewires the two host channels from a second thread (standing in for the message thread) while
// the audio thread processes blocks, hundreds of times: every rewiring changes the topology, so
// each one rebuilds the plan under running blocks. Each block must sound like the graph before
// the rewiring, the graph after it, a wiring on the way between them, or the silence of a build;
// and the next rewiring waits until the audio has been heard to follow the current one.
TEST_F (CompilerThread, RebuildsWhileProcessingFollowEveryGraph)
{
    auto& graph = processor.getGraph();
    removeAllModules (graph);
    const std::array inputs { addRegistered (graph, "AudioIn1NodeProcessor"), addRegistered (graph, "AudioIn2NodeProcessor") };
    const std::array outputs { addRegistered (graph, "AudioOut1NodeProcessor"), addRegistered (graph, "AudioOut2NodeProcessor") };
    processor.prepareToPlay (48000.0, 64);

    // Which input feeds each output (-1: none), and what each output then sounds like.
    using Wiring = std::array<int, 2>;
    constexpr std::array<Wiring, 3> wirings { Wiring { 0, 1 }, Wiring { 1, 0 }, Wiring { 0, -1 } };
    constexpr std::array<float, 2> inputLevels { 0.5f, 0.25f };
    const auto expectedLevel = [&] (std::size_t wiring, int output)
    {
        const auto source = wirings[wiring][static_cast<std::size_t> (output)];
        return source < 0 ? 0.0f : inputLevels[static_cast<std::size_t> (source)];
    };
    const auto rewire = [&] (std::size_t wiring)
    {
        // An input feeds one cable at a time: every old cable goes before the new ones come.
        std::vector<lw::Uuid> cables;
        {
            const std::scoped_lock lock (graph.mutex);
            for (const auto& [id, edge] : graph.edges)
                cables.push_back (id);
        }
        for (const auto& cable : cables)
            graph.removeEdge (cable);
        for (std::size_t output = 0; output < outputs.size(); ++output)
            if (const auto source = wirings[wiring][output]; source >= 0)
                connect (graph, *inputs[static_cast<std::size_t> (source)], *outputs[output]);
    };

    constexpr int rewirings = 240;
    std::atomic<int> wired { 0 };   // rewirings begun; the graph is on its way to wiring `wired % 3`
    std::atomic<int> heard { -1 };  // the last rewiring the audio was heard to follow
    std::atomic<bool> editorGaveUp { false };
    rewire (0);

    std::thread editor ([&]
    {
        for (int edit = 1; edit <= rewirings; ++edit)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            while (heard.load() != edit - 1)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    editorGaveUp = true;
                    return;
                }
                processor.drainRetiredObjects();   // the message thread's timer would
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            wired = edit;
            rewire (static_cast<std::size_t> (edit) % wirings.size());
        }
    });

    juce::MidiBuffer midi;
    const auto buildsBefore = processor.getGraphCompiler().planBuilds();
    while (heard.load() < rewirings && ! editorGaveUp)
    {
        const auto edit = wired.load();
        const auto now = static_cast<std::size_t> (edit) % wirings.size();
        const auto before = static_cast<std::size_t> (std::max (edit - 1, 0)) % wirings.size();

        juce::AudioBuffer<float> block (2, 64);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (block.getWritePointer (channel), inputLevels[static_cast<std::size_t> (channel)], 64);
        processor.processBlock (block, midi);
        if (wired.load() != edit)
            continue;   // rewired during the block: judged by the next one

        bool followsNow = true;
        for (int output = 0; output < 2; ++output)
        {
            const auto allowed = std::array { expectedLevel (before, output), expectedLevel (now, output), 0.0f };
            for (int i = 0; i < 64; ++i)
            {
                const auto sample = block.getSample (output, i);
                ASSERT_NE (std::find (allowed.begin(), allowed.end(), sample), allowed.end())
                    << "rewiring " << edit << ", output " << output << ", sample " << i << ": " << sample;
                followsNow = followsNow && sample == expectedLevel (now, output);
            }
        }

        // No wiring on the way, and no build's silence, sounds like the new wiring on both outputs.
        if (followsNow)
            heard = edit;

        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    editor.join();

    ASSERT_FALSE (editorGaveUp.load()) << "the audio stopped following the graph after rewiring " << heard.load();
    EXPECT_EQ (heard.load(), rewirings);
    EXPECT_GE (processor.getGraphCompiler().planBuilds() - buildsBefore, static_cast<std::uint64_t> (rewirings));
}

// Holds a processor's compile cycles open at their start when asked (the compiler's cycle-start
// hook): the test asks for the next cycle, waits until it holds the state, then lets it go on and
// makes its edit at once. Every edit so begins while a compile cycle is under way, however the
// machine schedules the two threads, and an edit that takes the structure lock waits for the
// cycle's end. Message thread; the hook runs on the compiler thread.
class HeldCompileCycle
{
public:
    explicit HeldCompileCycle (plugin::GraphCompiler& compilerToHold) : compiler (compilerToHold)
    {
        compiler.setCycleStartHook ([this] { holdIfAsked(); });
    }

    ~HeldCompileCycle()
    {
        {
            const std::scoped_lock lock (mutex);
            closing = true;
        }
        changed.notify_all();
        compiler.setCycleStartHook ({});
    }

    HeldCompileCycle (const HeldCompileCycle&) = delete;
    HeldCompileCycle& operator= (const HeldCompileCycle&) = delete;

    // Asks for the next cycle to be held; a compile request then starts one.
    void holdNextCycle()
    {
        const std::scoped_lock lock (mutex);
        asked = true;
    }

    // Waits until a cycle holds the state; false when none came (generous: sanitizer builds on a
    // busy machine start cycles late).
    [[nodiscard]] bool waitUntilHeld()
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::minutes (2), [this] { return holding; });
    }

    // Lets the held cycle go on: it runs to its end, holding the state, while the caller edits.
    void letGo()
    {
        {
            const std::scoped_lock lock (mutex);
            holding = false;
        }
        changed.notify_all();
    }

private:
    void holdIfAsked()
    {
        std::unique_lock lock (mutex);
        if (! asked || closing)
            return;

        asked = false;
        holding = true;
        changed.notify_all();
        changed.wait (lock, [this] { return ! holding || closing; });
    }

    plugin::GraphCompiler& compiler;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false, holding = false, closing = false;
};

// An edit inside a submodule rebuilds its external pins on the message thread while the compiler
// thread may be flattening the submodule. Here a port module comes and goes inside a submodule
// holding In -> gains -> Out, and each rebuild of the pins runs while a compile cycle is under way;
// when the edits end, the path through the submodule must still carry the signal.
TEST_F (CompilerThread, RebuildingASubmodulesPinsDuringCompileCyclesKeepsItsPath)
{
    namespace np = Quorvane::Nimbrel::Processors;

    auto& graph = processor.getGraph();
    removeAllModules (graph);
    auto in = addRegistered (graph, "AudioIn1NodeProcessor");
    auto out = addRegistered (graph, "AudioOut1NodeProcessor");
    auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addRegistered (graph, "SubmoduleProcessor"));
    ASSERT_NE (sub, nullptr);
    auto& inner = sub->innerGraph();
    auto portIn = addRegistered (inner, "SubmoduleAudioInputProcessor");
    auto portOut = addRegistered (inner, "SubmoduleAudioOutputProcessor");
    // A long chain: the cycle that a rebuild meets has the whole submodule to flatten.
    auto chainEnd = portIn;
    for (int i = 0; i < 64; ++i)
    {
        auto gain = addRegistered (inner, "GainProcessor");
        setModuleFloat (*gain, "gain", i == 0 ? -6.0f : 0.0f);
        connect (inner, *chainEnd, *gain);
        chainEnd = gain;
    }
    connect (inner, *chainEnd, *portOut);
    sub->rebuildSubmodulePins (true);
    connect (graph, *in, *sub);
    connect (graph, *sub, *out);

    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));

    std::shared_ptr<lw::NodeProcessor> extraPort;
    HeldCompileCycle held (processor.getGraphCompiler());
    for (int edit = 0; edit < 60; ++edit)
    {
        if (extraPort == nullptr)
        {
            extraPort = addRegistered (inner, "SubmoduleModulationInputProcessor");
        }
        else
        {
            inner.removeNode (extraPort->id);
            extraPort = nullptr;
        }

        held.holdNextCycle();
        processor.requestGraphCompile (forcePlan);
        ASSERT_TRUE (held.waitUntilHeld()) << "no compile cycle came for rebuild " << edit;
        held.letGo();
        sub->rebuildSubmodulePins (true);
    }

    ASSERT_EQ (extraPort, nullptr);
    EXPECT_EQ (sub->inputs.size(), 1u);

    const auto builds = processor.getGraphCompiler().planBuilds();
    processor.requestGraphCompile (forcePlan);
    ASSERT_TRUE (waitForPlan (processor, builds));
    auto block = constantBlock (64, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 63), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1.0e-6f);
}

// The inspector's "+", "-" and count control resize a module's group on the message thread while
// the compiler thread reads the modules' pins and parameters. Here the user-sized group of every
// kind of module that has one (one of them inside a submodule, which the compiler reads through
// its flat copy) is resized again and again, each time while a compile cycle is under way. Under
// ThreadSanitizer a read that a resize is not ordered with is reported; in any build every resize
// must land and the graph must still compile and carry its audio.
TEST_F (CompilerThread, ResizingGroupsDuringCompileCyclesIsOrderedWithTheCompiler)
{
    namespace np = Quorvane::Nimbrel::Processors;
    using Quorvane::Nimbrel::UI::VariableGroupEdit;

    auto& graph = processor.getGraph();
    removeAllModules (graph);
    auto in = addRegistered (graph, "AudioIn1NodeProcessor");
    auto out = addRegistered (graph, "AudioOut1NodeProcessor");
    auto mixer = addRegistered (graph, "MixerProcessor");
    connect (graph, *in, *mixer);
    connect (graph, *mixer, *out);

    std::vector<std::shared_ptr<lw::NodeProcessor>> modules { mixer };
    for (const auto* type : { "MultiLfoProcessor", "ControlSwitchProcessor", "TextSelectorProcessor", "MultiOutputScaler",
                              "MultiOutputRangeMapper", "StereoMixerProcessor", "InputSwitchProcessor", "OutputSwitchProcessor" })
        modules.push_back (addRegistered (graph, type));

    auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addRegistered (graph, "SubmoduleProcessor"));
    ASSERT_NE (sub, nullptr);
    auto innerIn = addRegistered (sub->innerGraph(), "SubmoduleAudioInputProcessor");
    auto innerMixer = addRegistered (sub->innerGraph(), "MixerProcessor");
    connect (sub->innerGraph(), *innerIn, *innerMixer);
    modules.push_back (innerMixer);

    struct Resizable
    {
        std::shared_ptr<lw::NodeProcessor> module;
        std::string group;
        std::int32_t minimum = 0, expected = 0;
    };
    std::vector<Resizable> resizables;
    for (const auto& module : modules)
        for (const auto& name : module->variableGroupOrder)
            if (const auto& group = module->variableGroups.at (name); group.userResizable)
            {
                resizables.push_back ({ module, name, group.minimum, static_cast<std::int32_t> (group.entries.size()) });
                break;
            }
    ASSERT_EQ (resizables.size(), modules.size()) << "every module offers a user-sized group";

    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));

    std::mt19937 random (20261214);
    HeldCompileCycle held (processor.getGraphCompiler());
    for (int edit = 0; edit < 90; ++edit)
    {
        auto& target = resizables[static_cast<std::size_t> (edit) % resizables.size()];
        const auto& group = target.module->variableGroups.at (target.group);
        const auto count = static_cast<std::int32_t> (group.entries.size());
        const auto step = std::max (1, group.step);

        VariableGroupEdit change;
        change.groupName = target.group;
        switch (edit % 3)
        {
            case 0: change.kind = VariableGroupEdit::Kind::insertAt; change.argument = static_cast<std::int32_t> (random() % static_cast<unsigned> (count + 1)); break;
            case 1: change.kind = VariableGroupEdit::Kind::removeAt; change.argument = static_cast<std::int32_t> (random() % static_cast<unsigned> (std::max (count, 1))); break;
            default: change.kind = VariableGroupEdit::Kind::resizeTo; change.argument = target.minimum + static_cast<std::int32_t> (random() % 4u); break;
        }

        held.holdNextCycle();
        processor.requestGraphCompile (forcePlan);
        ASSERT_TRUE (held.waitUntilHeld()) << "no compile cycle came for edit " << edit;
        held.letGo();
        if (Quorvane::Nimbrel::UI::applyVariableGroupEdit (*target.module, change))
            Quorvane::Nimbrel::UI::announceVariableGroupChange (*target.module);

        // What the edit should have left, worked out from the count before it.
        if (change.kind == VariableGroupEdit::Kind::insertAt)
            target.expected = std::min (group.maximum, count + step);
        else if (change.kind == VariableGroupEdit::Kind::removeAt)
            target.expected = std::max (group.minimum, count - step);
        else
            target.expected = std::clamp (change.argument, group.minimum, group.maximum);
    }

    for (const auto& target : resizables)
        EXPECT_EQ (target.module->variableGroupCount (target.group), target.expected) << target.module->typeName();

    const auto builds = processor.getGraphCompiler().planBuilds();
    processor.requestGraphCompile (forcePlan);
    ASSERT_TRUE (waitForPlan (processor, builds));
    auto block = constantBlock (64, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 63), 0.5f * juce::Decibels::decibelsToGain (-3.0f), 1.0e-6f)
        << "the mixer's first channel still carries the input, at its default gain";
}

} // namespace
