#pragma once

#include "plugin/GlobalSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvane::Nimbrel::Plugin
{

// The framework keeps its bus-properties record for processors; this opens it to the layout code.
struct BusLayoutAccess : juce::AudioProcessor
{
    using juce::AudioProcessor::BusesProperties;
};

using BusesProperties = BusLayoutAccess::BusesProperties;

// The most channels a side (input or output) has.
inline constexpr int maximumChannelsPerSide = 32;

// Mono for 1 or less, 32 discrete channels above 32, else an odd count lowered by one and then
// stereo, quadraphonic, 5.1, 7.1 or that many discrete channels.
[[nodiscard]] juce::AudioChannelSet channelSetForCount (int count);

// Per side: a main bus "Main Output" (stereo; mono when the side has one channel) followed by
// mono buses "Aux In 3".. / "Aux Out 3".. up to the side's channel count. Counts other than
// 1, 2, 4, 6, 8, 16 and 32 count as 2.
[[nodiscard]] BusesProperties createBusLayout (const Settings::GlobalSettings& settings);

// Main input 0 (or absent), 1, 2, 4, 6, 8, 16 or 32 channels and main output 1, 2, 4, 6, 8, 16
// or 32 channels; other buses play no part.
[[nodiscard]] bool isMainBusLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts);

} // namespace Quorvane::Nimbrel::Plugin
