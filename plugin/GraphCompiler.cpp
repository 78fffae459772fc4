#include "plugin/GraphCompiler.h"

#include "compiler/PlanBuilder.h"
#include "compiler/PlanLatency.h"
#include "compiler/SubmoduleFlattening.h"
#include "compiler/TopologySignature.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    // What the audio thread steps when a build could not make a plan: nothing, with meters for
    // the host channels.
    std::unique_ptr<Compiler::CompiledPlan> makeEmptyPlan (const CompileSettings& settings)
    {
        auto plan = std::make_unique<Compiler::CompiledPlan>();
        plan->inputMeters.resize (static_cast<std::size_t> (std::max (settings.inputChannels, 0)));
        plan->outputMeters.resize (static_cast<std::size_t> (std::max (settings.outputChannels, 0)));
        return plan;
    }

    // The sources of a binding table whose host gestures the message thread applies.
    BoundHostSources::Sources collectBoundSources (const Compiler::AutomationBindingTable& table)
    {
        BoundHostSources::Sources sources;
        sources.reserve (table.bindings.size());

        for (const auto& binding : table.bindings)
            if (auto source = std::dynamic_pointer_cast<Processors::HostAutomationSourceProcessor> (binding.processor))
                sources.push_back (std::move (source));

        return sources;
    }
} // namespace

GraphCompiler::GraphCompiler (Loomwork::Graph& graphToCompile, std::mutex& processorStateMutex, CompiledObjects& targets,
                              std::function<CompileSettings()> settings, const Compiler::HostAutomationSlotTable& slots)
    : graph (graphToCompile),
      stateMutex (processorStateMutex),
      objects (targets),
      readSettings (std::move (settings)),
      hostSlots (slots)
{
}

GraphCompiler::~GraphCompiler()
{
    stop();
}

void GraphCompiler::start()
{
    if (thread.joinable())
        return;

    stopRequested = false;
    thread = std::thread ([this] { run(); });
}

void GraphCompiler::stop()
{
    {
        const std::scoped_lock lock (wakeMutex);
        stopRequested = true;
    }
    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

void GraphCompiler::requestCompile (std::uint32_t bits)
{
    if (bits == 0)
        return;

    generation.fetch_add (1);
    requests.fetch_or (bits);

    // The brief lock keeps a wake-up from slipping between the waiter's check and its wait.
    {
        const std::scoped_lock lock (wakeMutex);
    }
    wake.notify_one();
}

void GraphCompiler::pause() noexcept
{
    paused = true;
}

void GraphCompiler::resume() noexcept
{
    {
        const std::scoped_lock lock (wakeMutex);
        paused = false;
    }
    wake.notify_one();
}

void GraphCompiler::setCycleStartHook (std::function<void()> hook)
{
    const std::scoped_lock lock (stateMutex);
    cycleStartHook = std::move (hook);
}

void GraphCompiler::setRuntimeBuiltHook (std::function<void()> hook)
{
    const std::scoped_lock lock (stateMutex);
    runtimeBuiltHook = std::move (hook);
}

void GraphCompiler::run()
{
    juce::Thread::setCurrentThreadName (threadName);

    while (waitForRequests() && waitUntilEditsSettle())
    {
        const std::scoped_lock lock (stateMutex);
        // Modules' pins and parameters stay as they are for the whole cycle: every structural
        // change of a module takes this lock too.
        const auto structure = graph.lockStructure();

        if (paused)
            continue;

        cycleRunning = true;
        if (const auto bits = requests.exchange (0); bits != 0)
            compileCycle (bits);
        cycleRunning = false;
    }
}

bool GraphCompiler::isIdle() const noexcept
{
    // In this order: requests taken by a cycle were taken after it was marked as running, and
    // what it could not finish is asked for again before the mark goes.
    return requests.load() == 0 && ! cycleRunning.load();
}

bool GraphCompiler::waitForRequests()
{
    std::unique_lock lock (wakeMutex);
    wake.wait (lock, [this] { return stopRequested || (! paused && requests.load() != 0); });
    return ! stopRequested;
}

bool GraphCompiler::waitUntilEditsSettle()
{
    auto seen = generation.load();

    for (;;)
    {
        std::this_thread::sleep_for (debounceStep);

        if (stopRequested)
            return false;

        const auto now = generation.load();

        if (paused || now == seen)
            return true;

        seen = now;
    }
}

bool GraphCompiler::overtaken (std::uint64_t startGeneration) const noexcept
{
    return generation.load() != startGeneration;
}

void GraphCompiler::compileCycle (std::uint32_t bits)
{
    if (cycleStartHook)
        cycleStartHook();

    const auto startGeneration = generation.load();
    auto settings = readSettings();
    settings.inputChannels = std::max (settings.inputChannels, 0);
    settings.outputChannels = std::max (settings.outputChannels, 0);

    const auto flat = Compiler::flattenSubmodules (&graph);
    const auto source = Compiler::makeCompileSource (&graph, flat.get());
    const Compiler::ControlCompileSource controlSource { &graph, flat != nullptr ? &flat->graph : nullptr };

    // What an edit overtook is asked for again: the edit's own request may not ask for it (a
    // binding change asks for the runtimes only, yet the plan must still follow a removed cable).
    const auto unfinished = compileRuntimes (bits, controlSource, settings, startGeneration)
                            | compilePlan (bits, source, settings, startGeneration);
    if (unfinished != 0)
        requests.fetch_or (unfinished);

    cycles.fetch_add (1);
}

std::uint32_t GraphCompiler::compileRuntimes (std::uint32_t bits, const Compiler::ControlCompileSource& source,
                                              const CompileSettings& settings, std::uint64_t startGeneration)
{
    const auto taken = bits & CompileRequestBits::runtimes;
    if (taken == 0)
        return 0;

    auto runtime = Compiler::compileHostAutomationRuntime (source, settings.inputChannels, settings.outputChannels,
                                                           static_cast<std::uint32_t> (std::max (settings.automationDivider, 1)));

    if (runtimeBuiltHook)
        runtimeBuiltHook();

    // The binding tables push into the runtime they were built with, so they are built with every
    // runtime and go to the audio thread with it, as one group: a table left pushing into a
    // runtime the audio thread no longer ticks lost what it sent (a controller moved in that
    // block stayed unheard until it moved again).
    std::unique_ptr<Compiler::AutomationBindingTable> table;
    std::unique_ptr<Compiler::MidiBindingRuntime> midi;
    if (! overtaken (startGeneration))
        table = Compiler::compileAutomationBindings (source, hostSlots, runtime);
    if (table != nullptr && ! overtaken (startGeneration))
        midi = Compiler::compileMidiBindings (source, runtime);

    // The build bound the sources to the new runtime at once, so a step may push into it even
    // when it is never published: a runtime the audio thread did not take is retired, not freed.
    if (midi == nullptr || overtaken (startGeneration))
    {
        Compiler::retireUntakenHostAutomationRuntime (std::move (runtime), objects.planGate);
        return CompileRequestBits::runtimes;
    }

    auto boundSources = collectBoundSources (*table);
    std::unique_ptr<AutomationRuntimeHolder> displacedRuntime;
    std::unique_ptr<Compiler::AutomationBindingTable> displacedTable;
    std::unique_ptr<Compiler::MidiBindingRuntime> displacedMidi;
    {
        const GroupPublishGate::ScopedPublish publishing (objects.controlGroup);
        displacedRuntime = objects.automationRuntime.publish (
            std::make_unique<AutomationRuntimeHolder> (AutomationRuntimeHolder { std::move (runtime) }));
        displacedTable = objects.bindingTable.publish (std::move (table));
        displacedMidi = objects.midiRuntime.publish (std::move (midi));
    }
    objects.boundSources.publish (std::move (boundSources));

    if (displacedRuntime != nullptr)
        Compiler::retireUntakenHostAutomationRuntime (std::move (displacedRuntime->runtime), objects.planGate);
    return 0;
}

std::uint32_t GraphCompiler::compilePlan (std::uint32_t bits, const Compiler::CompileSource& source,
                                          const CompileSettings& settings, std::uint64_t startGeneration)
{
    const auto taken = bits & (CompileRequestBits::forcePlan | CompileRequestBits::plan);
    if (taken == 0)
        return 0;

    const auto signature = Compiler::topologySignature (source, settings.inputChannels, settings.outputChannels);

    if (overtaken (startGeneration))
        return taken;

    const bool planExists = objects.plan.getCurrent() != nullptr || objects.plan.hasPending();

    if (haveTopologySignature && signature == lastTopologySignature
        && (bits & CompileRequestBits::forcePlan) == 0 && planExists)
    {
        // The same modules and cables: only what a module reports as its latency may have
        // changed, which the host hears of without a build (a build silences the output).
        latency.store (latencyOfLastPlan (source));
        return 0;
    }

    // Silent from here until the new plan is published: the audio thread takes it (with the gate
    // open again) before it steps anything.
    const Compiler::PlanBuildGate::ScopedBuild closed (&objects.planGate);

    auto plan = Compiler::buildCompiledGraph (source, settings.inputChannels, settings.outputChannels,
                                              std::max (settings.modulationDivider, 1), settings.forceAudioRateModulation);
    if (plan == nullptr)
        plan = makeEmptyPlan (settings);

    lastPlanChains = Compiler::latencyChainsOf (*plan);
    latency.store (Compiler::planLatencySamples (*plan));
    objects.plan.publish (std::move (plan));
    lastTopologySignature = signature;
    haveTopologySignature = true;
    builds.fetch_add (1);
    return 0;
}

std::uint32_t GraphCompiler::latencyOfLastPlan (const Compiler::CompileSource& source) const
{
    // The modules are those of the graph the plan was built from, found by their keys: the same
    // signature means the same keys, modules and cables.
    auto* compiled = source.flatGraph != nullptr ? &source.flatGraph->graph : source.liveGraph;
    if (compiled == nullptr)
        return 0;

    std::vector<std::shared_ptr<Loomwork::NodeProcessor>> modules;
    modules.reserve (lastPlanChains.nodeIds.size());
    {
        const std::scoped_lock lock (compiled->mutex);
        for (const auto& id : lastPlanChains.nodeIds)
        {
            const auto node = compiled->nodes.find (id);
            modules.push_back (node != compiled->nodes.end() ? std::dynamic_pointer_cast<Loomwork::NodeProcessor> (node->second) : nullptr);
        }
    }
    return Compiler::chainLatencySamples (lastPlanChains, [&modules] (std::uint32_t index)
                                          { return modules[index] != nullptr ? modules[index]->processingLatency() : 0u; });
}

} // namespace Quorvane::Nimbrel::Plugin
