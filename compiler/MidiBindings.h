#pragma once

#include "compiler/AutomationBindings.h"
#include "processors/control/MidiBindingTypes.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace Quorvane::Nimbrel::Compiler
{

struct MidiBinding
{
    std::shared_ptr<Loomwork::NodeProcessor> processor;
    Processors::HostAutomationSourceProcessor* source = nullptr;
    std::uint32_t type = 0;
    std::uint32_t channel = 0;      // 0 answers every channel
    std::uint32_t controller = 0;
    SourceControlBinding binding;
};

// The sources bound to MIDI, with the halves of the 14-bit controller pairs seen so far. Built
// on the compiler thread, used on the audio thread (which alone writes the halves), destroyed
// off it. It keeps the runtime it pushes into alive.
struct MidiBindingRuntime
{
    std::vector<MidiBinding> bindings;
    bool usesMidi = false;
    std::array<std::array<std::uint8_t, 32>, 16> msb {};
    std::array<std::array<std::uint8_t, 32>, 16> lsb {};
    std::shared_ptr<HostAutomationRuntime> runtime;
};

[[nodiscard]] std::unique_ptr<MidiBindingRuntime> compileMidiBindings (const ControlCompileSource& source,
                                                                       std::shared_ptr<HostAutomationRuntime> runtime);

// Audio thread: turns one short MIDI message into its events (a controller change below 64 also
// gives the 14-bit event of its pair) and returns how many it wrote.
std::size_t makeMidiControlEvents (MidiBindingRuntime& runtime, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                   std::array<Processors::MidiControlEvent, 2>& events) noexcept;

// Audio thread, once per event, at the message's sample position before that sample's plan step.
void dispatchMidiControlEvent (MidiBindingRuntime& runtime, const Processors::MidiControlEvent& event) noexcept;

} // namespace Quorvane::Nimbrel::Compiler
