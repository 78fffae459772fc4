#pragma once

#include "compiler/HostAutomationRuntime.h"
#include "processors/control/HostAutomationSourceProcessor.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

// One of the plug-in's host automation slots: the host parameter's normalised value, shared
// between the audio, message and compiler threads, and the host parameter object itself.
struct HostAutomationSlot
{
    std::atomic<float>* value = nullptr;
    Processors::IHostParameter* parameter = nullptr;
};

inline constexpr std::size_t hostAutomationSlotCount = 64;
using HostAutomationSlotTable = std::array<HostAutomationSlot, hostAutomationSlotCount>;

// Where a host automation source's value goes in the control runtime: its first parameter-kind
// output that owns a slot (unbound when none does).
struct SourceControlBinding
{
    Processors::ControlOutputBinding control;
    Processors::ICompiledControlSource* controlSource = nullptr;
    Uuid outputPin;

    // Pushes `value` (or the source's own answer for the output pin) into the runtime slot.
    void push (std::int32_t origin, float value) const noexcept;
};

// Compiler thread, under the graph mutex the caller holds.
[[nodiscard]] SourceControlBinding findSourceControlBinding (Loomwork::NodeProcessor& processor, HostAutomationRuntime* runtime);

struct AutomationBinding
{
    std::shared_ptr<Loomwork::NodeProcessor> processor;
    Processors::IHostAutomationSource* source = nullptr;
    std::atomic<float>* hostValue = nullptr;
    Loomwork::Parameter* valueParameter = nullptr;
    SourceControlBinding binding;
    float lastValue = 0.0f;   // NaN until the first tick, unless the build sent the value to the host
};

// Ties each source assigned to a host slot to that slot. Built on the compiler thread, ticked on
// the audio thread, destroyed off it. It keeps the runtime it pushes into alive.
struct AutomationBindingTable
{
    std::vector<AutomationBinding> bindings;
    std::shared_ptr<HostAutomationRuntime> runtime;
};

[[nodiscard]] std::unique_ptr<AutomationBindingTable> compileAutomationBindings (
    const ControlCompileSource& source, const HostAutomationSlotTable& hostSlots, std::shared_ptr<HostAutomationRuntime> runtime);

// Audio thread, once every automation-divider samples, before the plan step.
void tickAutomationBindings (AutomationBindingTable& table) noexcept;

} // namespace Quorvane::Nimbrel::Compiler
