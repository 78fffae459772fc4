#pragma once

#include "compiler/PlanBuildGate.h"
#include "engine/Graph.h"
#include "engine/NodeProcessor.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

using Loomwork::Uuid;
using Processors::ICompiledControlSource;

// The graph a control runtime or binding table is compiled from: the flattened copy when the
// live graph has submodules, else the live graph.
struct ControlCompileSource
{
    Loomwork::Graph* liveGraph = nullptr;
    Loomwork::Graph* flattenedGraph = nullptr;

    [[nodiscard]] Loomwork::Graph* graph() const noexcept { return flattenedGraph != nullptr ? flattenedGraph : liveGraph; }
};

// One bound control output.
struct ControlSlot
{
    ICompiledControlSource* source = nullptr;   // null when the owning module is no control source
    Uuid node;
    float value = 0.0f;
    float delivered = 0.0f;                     // NaN until the first delivery
    std::uint32_t firstBinding = 0, bindingCount = 0;
    std::uint32_t firstDependent = 0, dependentCount = 0;
    bool queued = false;
    std::uint32_t origin = 3;
};

struct ControlTarget
{
    Loomwork::NodeProcessor* processor = nullptr;
    Loomwork::Parameter* parameter = nullptr;
};

struct ControlDependent
{
    ICompiledControlSource* source = nullptr;
    Uuid pin;
    std::int32_t slot = -1;
};

// The compiled control cables of a graph. Built on the compiler thread, ticked on the audio
// thread; other threads reach it only through `pushControlValue` and `requestControlAdvance`.
// Destroyed off the audio thread; on destruction it unbinds every source still bound to it.
class HostAutomationRuntime
{
public:
    HostAutomationRuntime() = default;
    ~HostAutomationRuntime();

    HostAutomationRuntime (const HostAutomationRuntime&) = delete;
    HostAutomationRuntime& operator= (const HostAutomationRuntime&) = delete;

    // Leaves every source still bound to this runtime unbound (bindings that moved on to a newer
    // runtime are left alone). Not on the audio thread.
    void unbindSources();

    // A cycle of control cables that never settles is cut after this many passes per drain; the
    // slots still queued are delivered at the next tick. The build sets it from the longest chain
    // of outputs feeding each other (a loop counted once, as long as it is), so every chain that
    // ends runs to its end within the drain while a loop goes round about once, however many
    // other outputs the patch has.
    [[nodiscard]] std::size_t maximumDrainPasses() const noexcept { return drainPassLimit; }
    std::size_t drainPassLimit = 2;

    std::vector<ControlSlot> slots;
    std::vector<ControlTarget> bindings;
    std::vector<ControlDependent> dependents;
    std::vector<std::int32_t> ring;
    std::vector<std::int32_t> scratch;
    std::int32_t readIndex = 0, writeIndex = 0;

    // Values and advance requests from other threads, taken at the next tick.
    std::unique_ptr<std::atomic<std::uint64_t>[]> pendingValues;
    std::unique_ptr<std::atomic<std::uint64_t>[]> dirtyBits;
    std::uint64_t pendingCount = 0;
    std::uint64_t dirtyWordCount = 0;
    std::atomic<bool> dirty { false };

    std::vector<std::shared_ptr<Loomwork::NodeProcessor>> keepAlive;
    std::vector<Loomwork::NodeProcessor*> transportListeners;
    std::vector<ICompiledControlSource*> alwaysAdvance;
    std::vector<ICompiledControlSource*> demandAdvance;
    std::vector<std::int32_t> active;
    std::vector<std::uint8_t> isActive, retrigger;
    std::unique_ptr<std::atomic<std::uint64_t>[]> advanceRequests;
    std::uint64_t advanceRequestWordCount = 0;
    std::atomic<bool> advanceRequested { false };

    std::unordered_map<Uuid, std::uint32_t> slotByPin;
    std::uint32_t divider = 4;
    std::uint32_t counter = 0;

    // Every control source the build bound (to this runtime or to nothing).
    std::vector<std::shared_ptr<Loomwork::NodeProcessor>> boundSources;
};

// Compiler thread. Binds every control source of the graph to the new runtime.
[[nodiscard]] std::shared_ptr<HostAutomationRuntime> compileHostAutomationRuntime (
    const ControlCompileSource& source, std::int32_t inputChannels, std::int32_t outputChannels, std::uint32_t divider);

// Compiler thread: lets go of a runtime the audio thread never took (overtaken, or replaced while
// pending). Its sources are unbound at once, but a step that read a binding before that may still
// push into it, so the reference is dropped only after that step has ended.
void retireUntakenHostAutomationRuntime (std::shared_ptr<HostAutomationRuntime> runtime, const PlanBuildGate& gate);

// Audio thread, once per sample after the plan step.
void tickHostAutomationRuntime (HostAutomationRuntime* runtime, float sampleRate) noexcept;

// Audio thread: what `samples` calls of the one above do, in order, counting the samples between
// two ticks that have work in one go.
void tickHostAutomationRuntime (HostAutomationRuntime* runtime, float sampleRate, std::uint32_t samples) noexcept;

// Audio thread: delivers queued slots now (the tick calls it).
void drainHostAutomationRuntime (HostAutomationRuntime& runtime) noexcept;

// Any thread.
void pushControlValue (void* context, std::int32_t slot, std::int32_t origin, float value) noexcept;
void requestControlAdvance (void* context, std::int32_t index) noexcept;
[[nodiscard]] bool isCurrentHostAutomationRuntime (const void* context) noexcept;

// Makes a runtime current on the calling thread for its lifetime (the audio block), restoring
// the previous one afterwards.
class ScopedCurrentHostAutomationRuntime
{
public:
    explicit ScopedCurrentHostAutomationRuntime (HostAutomationRuntime* runtime) noexcept;
    ~ScopedCurrentHostAutomationRuntime();

    ScopedCurrentHostAutomationRuntime (const ScopedCurrentHostAutomationRuntime&) = delete;
    ScopedCurrentHostAutomationRuntime& operator= (const ScopedCurrentHostAutomationRuntime&) = delete;

private:
    HostAutomationRuntime* previous;
};

// The binding a source's output gets for `slot` of `runtime` (empty for a negative slot).
[[nodiscard]] Processors::ControlOutputBinding makeControlOutputBinding (HostAutomationRuntime* runtime, std::int32_t slot) noexcept;

} // namespace Quorvane::Nimbrel::Compiler
