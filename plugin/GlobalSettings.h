#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace Quorvane::Nimbrel::Settings
{

enum class FrontPanelVisualStyle : std::int32_t
{
    meaty = 0,
    flat = 1,
    flatter = 2
};

// Preferences shared by every instance on this computer, kept in "settings.json".
struct GlobalSettings
{
    static constexpr std::int32_t currentVersion = 10;
    static constexpr std::uint32_t builtInCableActivityColour = 0xffff483c;

    std::int32_t version = currentVersion;
    std::int32_t inputChannels = 2;
    std::int32_t outputChannels = 2;
    bool useGpuGraphRenderer = true;
    bool useCatenaryCables = false;
    bool useAnimationSequence = true;
    bool useLinearKnobDrag = true;
    float fineTuningFactor = 0.1f;
    float knobWheelSensitivity = 0.1f;
    float undoNotificationDurationSeconds = 3.6f;
    float undoNotificationScale = 1.2f;
    bool autoFitFrontPanelEditor = false;
    bool safetyOutputClampEnabled = true;
    bool showCableActivity = true;
    float cableActivityDecay = 0.94f;
    float cableActivityIntensity = 100.0f;
    std::uint32_t cableActivityColour = 0;   // ARGB; meaningful only with `hasCableActivityColour`
    bool hasCableActivityColour = false;
    float trackpadPanSpeed = 10.0f;
    std::int32_t relativityGridMode = 0;
    float relativityGridStrength = 0.6f;
    float relativityGridVisibility = 0.0f;
    std::int32_t velurinMode = 0;
    FrontPanelVisualStyle frontPanelVisualStyle = FrontPanelVisualStyle::flat;
    std::string customFolderLocation;

    friend bool operator== (const GlobalSettings&, const GlobalSettings&) = default;
};

// Keeps every field inside its allowed values; idempotent.
void sanitiseGlobalSettings (GlobalSettings& settings);

// Channel counts a side may have: 1, 2, 4, 6, 8, 16 or 32.
[[nodiscard]] bool isAllowedChannelCount (std::int32_t count) noexcept;

// <user application data>/Quorvane Audio/Nimbrel/settings.json
[[nodiscard]] juce::File settingsFileLocation();

// The settings read from `file` and sanitised; the defaults when the file is missing, unreadable
// or holds no JSON object.
[[nodiscard]] GlobalSettings readSettingsFile (const juce::File& file);
[[nodiscard]] GlobalSettings loadSettingsFile();

// The file text: one JSON object in the field order, "\r\n" line endings, no byte-order mark.
[[nodiscard]] juce::String settingsToJsonText (const GlobalSettings& settings);

// Writes a sanitised copy, creating the folder when needed. Returns false, with the reason in
// `error`, when the folder cannot be made or the file cannot be written.
bool writeSettingsFile (const juce::File& file, const GlobalSettings& settings, juce::String& error);

[[nodiscard]] juce::String frontPanelVisualStyleName (FrontPanelVisualStyle style);

} // namespace Quorvane::Nimbrel::Settings
