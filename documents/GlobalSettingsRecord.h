#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    // The memory each instance may hold in delay lines, rings and capture buffers, in MiB: a
    // module whose buffer would pass it stays silent and says why (see `BufferMemoryBudget`).
    std::int32_t delayMemoryBudgetMiB = defaultDelayMemoryBudgetMiB;

    static constexpr std::int32_t defaultDelayMemoryBudgetMiB = 2048;
    static constexpr std::int32_t lowestDelayMemoryBudgetMiB = 64;
    static constexpr std::int32_t highestDelayMemoryBudgetMiB = 1024 * 1024;

    friend bool operator== (const GlobalSettings&, const GlobalSettings&) = default;
};

// The knobs' fine-tuning factor and wheel sensitivity held to their allowed ranges (not finite:
// the default 0.1). The settings file and the knobs' live settings share them.
[[nodiscard]] float heldFineTuningFactor (float value) noexcept;
[[nodiscard]] float heldKnobWheelSensitivity (float value) noexcept;

// Keeps every field inside its allowed values; idempotent.
void sanitiseGlobalSettings (GlobalSettings& settings);

// Channel counts a side may have: 1, 2, 4, 6, 8, 16 or 32.
[[nodiscard]] bool isAllowedChannelCount (std::int32_t count) noexcept;

// What a settings file's bytes give: the sanitised settings, and a sentence for the user when the
// text could not be read (damaged, not JSON, not an object), in which case the settings are the
// defaults. Each key is read only from a value of its own kind (a switch from true or false, a
// number from a number, a name from a text); the keys that held anything else kept their
// defaults and are listed in `mistypedKeys`, in file-field order. Pure: no file is touched, so
// the caller decides when the file may be replaced.
struct GlobalSettingsReadResult
{
    GlobalSettings settings;
    juce::String problem;
    juce::StringArray mistypedKeys;
};

// Settings files larger than this are damaged: the real file is about 1 KB.
inline constexpr std::size_t maximumSettingsFileBytes = 1024 * 1024;

[[nodiscard]] GlobalSettingsReadResult readGlobalSettingsText (std::string_view utf8);

// The file text: one JSON object in the field order, "\r\n" line endings, no byte-order mark.
[[nodiscard]] juce::String settingsToJsonText (const GlobalSettings& settings);

[[nodiscard]] juce::String frontPanelVisualStyleName (FrontPanelVisualStyle style);

} // namespace Quorvane::Nimbrel::Settings
