#pragma once

#include "documents/GlobalSettingsRecord.h"
#include "documents/GraphRateSettings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::UI { struct GraphDialogModel; }

namespace Quorvane::Nimbrel::Plugin
{

// The settings file's defaults, which a fresh set of preferences starts from.
[[nodiscard]] const Settings::GlobalSettings& defaultGlobalSettings();

// What the Settings dialog edits: the computer-wide settings of "settings.json", the root graph's
// rate settings and whether the dialog offers catenary cables. Each field's dialog key is its
// name. A plain value, copied into the dialog's callbacks.
struct PreferenceValues
{
    std::int32_t inputChannels = defaultGlobalSettings().inputChannels;
    std::int32_t outputChannels = defaultGlobalSettings().outputChannels;
    std::int32_t automationResolutionDivider = Serialization::GraphRateSettings {}.automationResolutionDivider;
    std::int32_t modulationResolutionDivider = Serialization::GraphRateSettings {}.modulationResolutionDivider;
    bool forceAudioRateModulationFromAudioInputs = Serialization::GraphRateSettings {}.forceAudioRateModulationFromAudioInputs;
    bool useGpuGraphRenderer = defaultGlobalSettings().useGpuGraphRenderer;
    bool gpuRendererAvailable = false;     // not stored: whether the dialog offers "useGpuGraphRenderer"
    bool catenaryEdgesAvailable = false;   // not stored: whether the dialog offers "catenaryEdges"
    bool catenaryEdges = defaultGlobalSettings().useCatenaryCables;
    bool animationSequence = defaultGlobalSettings().useAnimationSequence;
    bool linearKnobDrag = defaultGlobalSettings().useLinearKnobDrag;
    float fineTuningFactor = defaultGlobalSettings().fineTuningFactor;
    float knobWheelSensitivity = defaultGlobalSettings().knobWheelSensitivity;
    float undoNotificationDurationSeconds = defaultGlobalSettings().undoNotificationDurationSeconds;
    float undoNotificationScale = defaultGlobalSettings().undoNotificationScale;
    bool autoFitFrontPanelEditor = defaultGlobalSettings().autoFitFrontPanelEditor;
    bool safetyOutputClamp = defaultGlobalSettings().safetyOutputClampEnabled;
    bool showCableActivity = defaultGlobalSettings().showCableActivity;
    float cableActivityDecay = defaultGlobalSettings().cableActivityDecay;
    float cableActivityIntensity = defaultGlobalSettings().cableActivityIntensity;
    std::optional<std::uint32_t> cableActivityColour;   // ARGB; none: the built-in colour
    float trackpadPanSpeed = defaultGlobalSettings().trackpadPanSpeed;
    std::int32_t relativityGridMode = defaultGlobalSettings().relativityGridMode;
    float relativityGridStrength = defaultGlobalSettings().relativityGridStrength;
    float relativityGridVisibility = defaultGlobalSettings().relativityGridVisibility;
    std::int32_t velurinMode = defaultGlobalSettings().velurinMode;
    Settings::FrontPanelVisualStyle frontPanelVisualStyle = defaultGlobalSettings().frontPanelVisualStyle;
    juce::String customFolderLocation;

    // Snaps every number into its allowed values with the settings file's own rules (channel
    // counts and dividers to their allowed sets, ranges clamped, non-finite values to their
    // defaults, the cable colour opaque and the built-in one as none). Booleans, the visual style
    // and the folder are left alone.
    void sanitise();

    friend bool operator== (const PreferenceValues&, const PreferenceValues&) = default;
};

// The preferences held in a settings record and a graph's rate settings.
[[nodiscard]] PreferenceValues preferenceValuesFrom (const Settings::GlobalSettings& settings,
                                                     const Serialization::GraphRateSettings& rates);

// Writes the preferences back over a settings record and rate settings (fields they do not hold,
// such as the record's version, are kept).
void storePreferenceValues (const PreferenceValues& values, Settings::GlobalSettings& settings,
                            Serialization::GraphRateSettings& rates);

// The preferences as the dialog's fields hold them, each missing field taken from `defaults`,
// sanitised. The two mode choices count from 1 (none selected reads as Off); the visual style's
// choice ids 1..3 are its styles, any other id keeps the default.
[[nodiscard]] PreferenceValues readPreferencesFromDialog (const UI::GraphDialogModel& model, PreferenceValues defaults);

} // namespace Quorvane::Nimbrel::Plugin
