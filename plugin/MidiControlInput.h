#pragma once

#include "compiler/MidiBindings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Quorvane::Nimbrel::Plugin
{

// Audio thread: the MIDI binding events of one message of the block, read from its raw bytes so
// that no message object is made (a controller below 64 also updates the runtime's 14-bit halves
// and gives the pair's event). System and note messages give none. Returns how many events were
// written.
[[nodiscard]] inline std::size_t makeMidiControlEvents (Compiler::MidiBindingRuntime& runtime, const juce::uint8* data, int size,
                                                        std::array<Processors::MidiControlEvent, 2>& events) noexcept
{
    if (data == nullptr || size < 2 || data[0] >= 0xF0)
        return 0;

    const auto dataByte = [&] (int index) { return index < size ? static_cast<std::uint8_t> (data[index]) : std::uint8_t { 0 }; };
    return Compiler::makeMidiControlEvents (runtime, dataByte (0), dataByte (1), dataByte (2), events);
}

} // namespace Quorvane::Nimbrel::Plugin
