#pragma once

#include "engine/Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// The stored value of "midiBindingType"; also the event type a binding answers.
enum class MidiBindingType : std::uint32_t
{
    off = 0,
    controller = 1,
    pitchBend = 2,
    channelPressure = 3,
    highResolutionController = 4
};

inline constexpr const char* midiBindingTypeOptionSet = "MidiBindingType";

// The choice list, in display order.
[[nodiscard]] inline std::vector<Loomwork::ChoiceOption> midiBindingTypeOptions()
{
    return { { 0, "Off" }, { 1, "CC" }, { 4, "High Res CC" }, { 2, "Pitch Bend" }, { 3, "Channel Pressure" } };
}

// Any value outside 0..4 means Off.
[[nodiscard]] constexpr std::int32_t sanitiseMidiBindingType (std::int32_t type) noexcept
{
    return type >= 0 && type <= 4 ? type : 0;
}

// One MIDI message as the binding runtime sees it: `type` 1 controller, 2 pitch bend,
// 3 channel pressure, 4 14-bit controller pair; `bits` is the width of `value`.
struct MidiControlEvent
{
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    std::uint32_t bits = 7;
    std::uint32_t channel = 1;      // 1..16
    std::uint32_t controller = 0;   // 0 for pitch bend and pressure
};

// value / (2^bits - 1) for the widths MIDI values come in; 0 for any other width.
[[nodiscard]] constexpr float normaliseMidiValue (std::uint32_t value, std::uint32_t bits) noexcept
{
    switch (bits)
    {
        case 7:  return static_cast<float> (static_cast<double> (value) / 127.0);
        case 14: return static_cast<float> (static_cast<double> (value) / 16383.0);
        case 16: return static_cast<float> (static_cast<double> (value) / 65535.0);
        case 32: return static_cast<float> (static_cast<double> (value) / 4294967295.0);
        default: return 0.0f;
    }
}

// Maps a normalised MIDI value into [minimum, maximum], snapped to whole steps above the minimum
// when `step` is finite and above 0 (halves away from zero), then kept inside the range.
[[nodiscard]] inline float mapMidiValueToRange (float normalised, float minimum, float maximum, float step) noexcept
{
    auto value = std::clamp (normalised, 0.0f, 1.0f) * (maximum - minimum) + minimum;

    if (std::isfinite (step) && step > 0.0f)
        value = step * std::round ((value - minimum) / step) + minimum;

    return std::clamp (value, std::min (minimum, maximum), std::max (minimum, maximum));
}

// (value - minimum) / (maximum - minimum) in 0..1; 0 for an empty range.
[[nodiscard]] inline float normaliseIntoRange (float value, float minimum, float maximum) noexcept
{
    if (minimum == maximum)
        return 0.0f;

    const auto normalised = (value - minimum) / (maximum - minimum);
    return std::isfinite (normalised) ? std::clamp (normalised, 0.0f, 1.0f) : 0.0f;
}

} // namespace Quorvane::Nimbrel::Processors
