#pragma once

#include "compiler/HostAutomationRuntime.h"
#include "plugin/HostParameters.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace Quorvane::Nimbrel::Plugin
{

// One MIDI message as the bindings see it.
struct MidiControlEvent
{
    enum Kind : std::uint32_t
    {
        controller = 1,
        pitchBend = 2,
        channelPressure = 3,
        fourteenBitController = 4
    };

    std::uint32_t kind = 0;
    std::uint32_t value = 0;
    std::uint32_t bits = 7;       // resolution of `value`: 7 or 14
    std::uint32_t channel = 1;    // 1..16
    std::uint32_t number = 0;     // controller number; 0 for pitch bend and pressure

    friend bool operator== (const MidiControlEvent&, const MidiControlEvent&) = default;
};

// The compiled MIDI bindings of a graph. Built on the compiler thread, used on the audio thread,
// freed on the message thread. Holds the last 7-bit halves of controllers 0..31 (most
// significant) and 32..63 (least significant) per channel, which pair into 14-bit values.
class MidiBindingRuntime
{
public:
    virtual ~MidiBindingRuntime() = default;

    [[nodiscard]] virtual bool usesMidi() const noexcept = 0;
    virtual void dispatch (const MidiControlEvent& event) noexcept = 0;

    std::array<std::array<std::uint8_t, 32>, 16> mostSignificant {};    // [channel - 1][controller]
    std::array<std::array<std::uint8_t, 32>, 16> leastSignificant {};   // [channel - 1][controller - 32]
};

// The compiled bindings between host automation slots and module parameters; ticked on the
// audio thread every automation divider samples.
class AutomationBindingTable
{
public:
    virtual ~AutomationBindingTable() = default;
    virtual void tick() noexcept = 0;
};

// The automation runtime in a box the compiled-object slots can own (the runtime itself is shared
// with the sources it binds).
struct AutomationRuntimeHolder
{
    std::shared_ptr<Compiler::HostAutomationRuntime> runtime;
};

// How the compiler thread builds the binding table and the MIDI runtime. Either may be empty, and
// either may return null: the audio thread then keeps the objects it has (none at first).
struct BindingCompilers
{
    std::function<std::unique_ptr<AutomationBindingTable> (const Compiler::ControlCompileSource&,
                                                           const HostParameterRefs&, Compiler::HostAutomationRuntime*)>
        compileAutomationBindings;
    std::function<std::unique_ptr<MidiBindingRuntime> (const Compiler::ControlCompileSource&, Compiler::HostAutomationRuntime*)>
        compileMidiBindings;
};

} // namespace Quorvane::Nimbrel::Plugin
