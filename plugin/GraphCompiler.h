#pragma once

#include "compiler/AutomationBindings.h"
#include "compiler/CompiledPlan.h"
#include "compiler/HostAutomationRuntime.h"
#include "compiler/MidiBindings.h"
#include "compiler/PlanBuildGate.h"
#include "compiler/PlanBuilder.h"
#include "compiler/PlanLatency.h"
#include "plugin/BoundHostSources.h"
#include "plugin/CompiledSlot.h"
#include "plugin/GroupPublishGate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace Quorvane::Nimbrel::Plugin
{

// What a compile request asks for.
namespace CompileRequestBits
{
    inline constexpr std::uint32_t forcePlan = 0x1;          // a plan even when the topology is unchanged
    inline constexpr std::uint32_t plan = 0x2;               // a plan when the topology changed
    inline constexpr std::uint32_t bindings = 0x4;           // runtime, binding table and MIDI runtime
    inline constexpr std::uint32_t automationRuntime = 0x8;  // the runtime (its tables are built with it)
    inline constexpr std::uint32_t full = forcePlan | bindings | automationRuntime;
    inline constexpr std::uint32_t runtimes = bindings | automationRuntime;
} // namespace CompileRequestBits

// The values a compile cycle reads from the processor, taken once at its start.
struct CompileSettings
{
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t automationDivider = 4;
    std::int32_t modulationDivider = 4;
    bool forceAudioRateModulation = false;
};

// The automation runtime in a box the compiled-object slots can own (the runtime itself is shared
// with the binding tables that push into it).
struct AutomationRuntimeHolder
{
    std::shared_ptr<Compiler::HostAutomationRuntime> runtime;
};

// The objects the compiler thread publishes for the audio thread, and the bound host automation
// sources it hands to the message thread.
struct CompiledObjects
{
    CompiledSlot<Compiler::CompiledPlan> plan;
    CompiledSlot<AutomationRuntimeHolder> automationRuntime;
    CompiledSlot<Compiler::AutomationBindingTable> bindingTable;
    CompiledSlot<Compiler::MidiBindingRuntime> midiRuntime;
    GroupPublishGate controlGroup;      // the runtime and the two tables that push into it go together
    Compiler::PlanBuildGate planGate;   // closed while a build lays the shared modules out
    BoundHostSources boundSources;
};

// One background thread per processor that turns the live graph into the compiled objects.
// Requests raise bits and move the edit generation on; the thread waits until the generation has
// stayed still for 5 ms, then compiles what the bits ask for while holding the processor's state
// mutex and the graph's structure lock (Graph::lockStructure, which every change of a module's
// pins and parameters takes), publishing each result unless an edit arrived meanwhile. The bits of the work an edit
// overtook are raised again, so every request is compiled in the end.
//
// A plan build lays out the modules that the running plan steps, so the plan gate is closed from
// before the build until the new plan is published: the audio thread outputs silence
// meanwhile and never steps the old plan over modules laid out for the new one. For the same
// reason a plan build that an edit overtakes is still published (the edit's own request compiles
// again), and a failed build publishes an empty plan.
class GraphCompiler
{
public:
    GraphCompiler (Loomwork::Graph& graph, std::mutex& stateMutex, CompiledObjects& objects,
                   std::function<CompileSettings()> settings, const Compiler::HostAutomationSlotTable& hostSlots);
    ~GraphCompiler();

    GraphCompiler (const GraphCompiler&) = delete;
    GraphCompiler& operator= (const GraphCompiler&) = delete;

    void start();
    void stop();

    // Any thread; never waits for a compile.
    void requestCompile (std::uint32_t bits);

    // A graph replacement pauses compiling; requests made before or during the pause wait and are
    // compiled after `resume`, whether the replacement happened or was refused.
    void pause() noexcept;
    void resume() noexcept;
    [[nodiscard]] bool isPaused() const noexcept { return paused.load(); }

    [[nodiscard]] std::uint64_t editGeneration() const noexcept { return generation.load(); }
    [[nodiscard]] std::uint32_t pendingRequests() const noexcept { return requests.load(); }
    // Any thread, without waiting: no request is pending and no cycle runs, so everything asked
    // for before the call has been published.
    [[nodiscard]] bool isIdle() const noexcept;

    // Counters for diagnostics and tests.
    [[nodiscard]] std::uint64_t completedCycles() const noexcept { return cycles.load(); }
    [[nodiscard]] std::uint64_t planBuilds() const noexcept { return builds.load(); }
    // Any thread: the latency of the last plan built, in samples, for the host.
    [[nodiscard]] std::uint32_t planLatencySamples() const noexcept { return latency.load(); }

    // For tests that make an edit meet a compile cycle: `hook` runs on the compiler thread at the
    // start of every cycle, while the cycle holds the state mutex and the structure lock and
    // before it reads the graph, so that it can hold the cycle open until the edit has begun.
    // Takes the state mutex: never call it while holding that, nor from the hook. Empty clears it.
    void setCycleStartHook (std::function<void()> hook);
    // For tests that make blocks meet the handover of a new control runtime: `hook` runs on the
    // compiler thread once a cycle has built the runtime and before it builds the binding tables
    // that push into it. The same rules as for the hook above.
    void setRuntimeBuiltHook (std::function<void()> hook);

    static constexpr auto debounceStep = std::chrono::milliseconds (5);
    // Linux keeps at most 15 characters of a thread's name and refuses a longer one whole.
    static constexpr const char* threadName = "Nimbrel compile";

private:
    void run();
    bool waitForRequests();
    bool waitUntilEditsSettle();
    void compileCycle (std::uint32_t bits);
    // Each returns the request bits it took but could not complete because an edit overtook it.
    std::uint32_t compileRuntimes (std::uint32_t bits, const Compiler::ControlCompileSource& source,
                                   const CompileSettings& settings, std::uint64_t startGeneration);
    std::uint32_t compilePlan (std::uint32_t bits, const Compiler::CompileSource& source, const CompileSettings& settings,
                               std::uint64_t startGeneration);
    [[nodiscard]] bool overtaken (std::uint64_t startGeneration) const noexcept;
    // The latency of the last plan built, with what its modules report now.
    [[nodiscard]] std::uint32_t latencyOfLastPlan (const Compiler::CompileSource& source) const;

    Loomwork::Graph& graph;
    std::mutex& stateMutex;
    CompiledObjects& objects;
    std::function<CompileSettings()> readSettings;
    const Compiler::HostAutomationSlotTable& hostSlots;

    std::mutex wakeMutex;   // held only to pair a request with the waiter's check
    std::condition_variable wake;
    std::atomic<std::uint32_t> requests { 0 };
    std::atomic<bool> cycleRunning { false };   // raised before the requests are taken, lowered after
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> paused { false };
    std::atomic<std::uint64_t> cycles { 0 };
    std::atomic<std::uint64_t> builds { 0 };
    std::atomic<std::uint32_t> latency { 0 };
    std::function<void()> cycleStartHook;   // written and read under the state mutex
    std::function<void()> runtimeBuiltHook;   // the same

    // Compiler thread only: the topology of the last published plan, and its chains.
    std::uint64_t lastTopologySignature = 0;
    bool haveTopologySignature = false;
    Compiler::PlanLatencyChains lastPlanChains;

    std::thread thread;
};

} // namespace Quorvane::Nimbrel::Plugin
