#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace Quorvane::Nimbrel::Serialization
{

// How often one graph runs its control-rate work, saved with the graph. The processor keeps one
// for the root graph and every submodule one for its inner graph.
struct GraphRateSettings
{
    std::int32_t automationResolutionDivider = 4;
    std::int32_t modulationResolutionDivider = 4;
    bool forceAudioRateModulationFromAudioInputs = false;

    friend bool operator== (const GraphRateSettings&, const GraphRateSettings&) = default;
};

// Each divider must be 1, 2, 4, 8 or 16; anything else becomes 4 (not the nearest allowed value).
void sanitiseGraphRateSettings (GraphRateSettings& settings);

// The "settings" object of a GraphState document, sanitised.
[[nodiscard]] juce::var writeGraphSettings (GraphRateSettings settings);

// Reads the keys that are present over the defaults and sanitises; a value that is not an object
// gives the defaults.
[[nodiscard]] GraphRateSettings readGraphSettingsJson (const juce::var& value);

// The "settings" tree of the graph-state tree form.
[[nodiscard]] juce::ValueTree writeGraphSettingsTree (GraphRateSettings settings);
[[nodiscard]] GraphRateSettings readGraphSettingsTree (const juce::ValueTree& tree);

} // namespace Quorvane::Nimbrel::Serialization
