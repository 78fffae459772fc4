/*
 * Carries the preferences between three forms: the stored settings with the graph rates, the flat
 * PreferenceValues, and the dialog's model. Loading goes through preferenceValuesFrom, and a
 * closed dialog is read by readPreferencesFromDialog, which sanitises before it returns.
 * Sanitising itself is a round trip through the stored form, so the two copy functions must mirror
 * each other. A preference added to only one of them would fall back to its default on every
 * sanitise.
 */
#include "ui/editor/PreferenceValues.h"

#include "ui/components/GraphDialogModel.h"

namespace Quorvane::Nimbrel::Plugin
{

// Built on first use and then shared, so the reference stays valid for callers to keep while the
// program runs.
const Settings::GlobalSettings& defaultGlobalSettings()
{
    static const Settings::GlobalSettings defaults;
    return defaults;
}

// The rules live with the settings file, so that the dialog and the file can never disagree.
void PreferenceValues::sanitise()
{
    // The values are copied into fresh settings, cleaned there by the stored form's own rules, and
    // read back. Settings that have no counterpart in PreferenceValues are only defaults here and
    // are thrown away.
    Settings::GlobalSettings settings;
    Serialization::GraphRateSettings rates;
    storePreferenceValues (*this, settings, rates);
    Settings::sanitiseGlobalSettings (settings);
    Serialization::sanitiseGraphRateSettings (rates);

    // The two availability flags are not part of the settings, so the assignment below would reset
    // them; they are put aside first and restored after it.
    const auto offered = catenaryEdgesAvailable;
    const auto rendererOffered = gpuRendererAvailable;
    *this = preferenceValuesFrom (settings, rates);
    catenaryEdgesAvailable = offered;
    gpuRendererAvailable = rendererOffered;
}

// Copies without checking ranges, so values outside the rules pass through until sanitise is
// called. The two availability flags keep their defaults and are the caller's to set.
PreferenceValues preferenceValuesFrom (const Settings::GlobalSettings& s, const Serialization::GraphRateSettings& rates)
{
    PreferenceValues v;
    v.inputChannels = s.inputChannels;
    v.outputChannels = s.outputChannels;
    v.automationResolutionDivider = rates.automationResolutionDivider;
    v.modulationResolutionDivider = rates.modulationResolutionDivider;
    v.forceAudioRateModulationFromAudioInputs = rates.forceAudioRateModulationFromAudioInputs;
    v.useGpuGraphRenderer = s.useGpuGraphRenderer;
    v.catenaryEdges = s.useCatenaryCables;
    v.animationSequence = s.useAnimationSequence;
    v.linearKnobDrag = s.useLinearKnobDrag;
    v.fineTuningFactor = s.fineTuningFactor;
    v.knobWheelSensitivity = s.knobWheelSensitivity;
    v.undoNotificationDurationSeconds = s.undoNotificationDurationSeconds;
    v.undoNotificationScale = s.undoNotificationScale;
    v.autoFitFrontPanelEditor = s.autoFitFrontPanelEditor;
    v.safetyOutputClamp = s.safetyOutputClampEnabled;
    v.showCableActivity = s.showCableActivity;
    v.cableActivityDecay = s.cableActivityDecay;
    v.cableActivityIntensity = s.cableActivityIntensity;
    // The settings hold a flag and a colour, the preferences one optional. With the flag off,
    // whatever colour is stored is ignored.
    v.cableActivityColour = s.hasCableActivityColour ? std::optional<std::uint32_t> (s.cableActivityColour) : std::nullopt;
    v.trackpadPanSpeed = s.trackpadPanSpeed;
    v.relativityGridMode = s.relativityGridMode;
    v.relativityGridStrength = s.relativityGridStrength;
    v.relativityGridVisibility = s.relativityGridVisibility;
    v.velurinMode = s.velurinMode;
    v.frontPanelVisualStyle = s.frontPanelVisualStyle;
    // The bytes are marked as UTF-8 explicitly, because a JUCE String built from a plain char
    // pointer expects ASCII and would garble a folder name with accents. toStdString writes UTF-8
    // again on the way back.
    v.customFolderLocation = juce::String (juce::CharPointer_UTF8 (s.customFolderLocation.c_str()));
    return v;
}

// Overwrites only the fields named here and leaves the rest of both targets as they were, so it
// can be used on settings that hold more than the preferences. Nothing is range checked on the
// way.
void storePreferenceValues (const PreferenceValues& v, Settings::GlobalSettings& s, Serialization::GraphRateSettings& rates)
{
    s.inputChannels = v.inputChannels;
    s.outputChannels = v.outputChannels;
    rates.automationResolutionDivider = v.automationResolutionDivider;
    rates.modulationResolutionDivider = v.modulationResolutionDivider;
    rates.forceAudioRateModulationFromAudioInputs = v.forceAudioRateModulationFromAudioInputs;
    s.useGpuGraphRenderer = v.useGpuGraphRenderer;
    s.useCatenaryCables = v.catenaryEdges;
    s.useAnimationSequence = v.animationSequence;
    s.useLinearKnobDrag = v.linearKnobDrag;
    s.fineTuningFactor = v.fineTuningFactor;
    s.knobWheelSensitivity = v.knobWheelSensitivity;
    s.undoNotificationDurationSeconds = v.undoNotificationDurationSeconds;
    s.undoNotificationScale = v.undoNotificationScale;
    s.autoFitFrontPanelEditor = v.autoFitFrontPanelEditor;
    s.safetyOutputClampEnabled = v.safetyOutputClamp;
    s.showCableActivity = v.showCableActivity;
    s.cableActivityDecay = v.cableActivityDecay;
    s.cableActivityIntensity = v.cableActivityIntensity;
    // The flag, not the colour value, records whether a colour was chosen. No colour is stored as
    // 0 with the flag off, while a chosen colour of 0 keeps the flag on and so survives the round
    // trip.
    s.hasCableActivityColour = v.cableActivityColour.has_value();
    s.cableActivityColour = v.cableActivityColour.value_or (0u);
    s.trackpadPanSpeed = v.trackpadPanSpeed;
    s.relativityGridMode = v.relativityGridMode;
    s.relativityGridStrength = v.relativityGridStrength;
    s.relativityGridVisibility = v.relativityGridVisibility;
    s.velurinMode = v.velurinMode;
    s.frontPanelVisualStyle = v.frontPanelVisualStyle;
    s.customFolderLocation = v.customFolderLocation.toStdString();
}

namespace
{
// Going from float to double and back loses nothing, so a fallback that is returned unchanged
// equals the original exactly.
float numberOr (const UI::GraphDialogModel& model, std::string_view key, float fallback)
{
    return static_cast<float> (model.getNumberOr (key, static_cast<double> (fallback)));
}

// A mode choice's ids are the modes plus 1; no selection reads as -1, which sanitising turns Off.
std::int32_t modeChoiceOr (const UI::GraphDialogModel& model, std::string_view key, std::int32_t fallback)
{
    // The fallback is shifted up to an id and the answer shifted down again: mode 2 is asked for
    // as id 3 and comes back as 2.
    return model.getChoiceOr (key, fallback + 1) - 1;
}

// Style ids are also the values plus 1, but unlike the modes, an id outside 1 to 3 keeps the
// fallback style instead of giving -1.
Settings::FrontPanelVisualStyle visualStyleOr (const UI::GraphDialogModel& model, Settings::FrontPanelVisualStyle fallback)
{
    const auto fallbackValue = static_cast<int> (fallback);
    // A fallback outside the three styles would give an id that matches none of them, so id 1 is
    // passed instead.
    const auto id = model.getChoiceOr ("frontPanelVisualStyle", fallbackValue >= 0 && fallbackValue <= 2 ? fallbackValue + 1 : 1);
    // The range is tested before the cast, so an unexpected id cannot become an enum value without
    // a style: 3 gives style 2, while 0 gives the fallback.
    return id >= 1 && id <= 3 ? static_cast<Settings::FrontPanelVisualStyle> (id - 1) : fallback;
}
} // namespace

// Starts from a copy of the defaults, so what is not read from the dialog, such as the
// availability flags, carries over. Each read also passes the matching default as its fallback.
PreferenceValues readPreferencesFromDialog (const UI::GraphDialogModel& model, PreferenceValues defaults)
{
    auto v = defaults;
    // For channel counts and dividers the choice id is the value itself, with no shift by 1 as for
    // the modes below.
    v.inputChannels = model.getChoiceOr ("inputChannels", defaults.inputChannels);
    v.outputChannels = model.getChoiceOr ("outputChannels", defaults.outputChannels);
    v.automationResolutionDivider = model.getChoiceOr ("automationResolutionDivider", defaults.automationResolutionDivider);
    v.modulationResolutionDivider = model.getChoiceOr ("modulationResolutionDivider", defaults.modulationResolutionDivider);
    v.relativityGridMode = modeChoiceOr (model, "relativityGridMode", defaults.relativityGridMode);
    v.velurinMode = modeChoiceOr (model, "velurinMode", defaults.velurinMode);
    v.frontPanelVisualStyle = visualStyleOr (model, defaults.frontPanelVisualStyle);

    v.forceAudioRateModulationFromAudioInputs = model.getToggleOr ("forceAudioRateModulationFromAudioInputs", defaults.forceAudioRateModulationFromAudioInputs);
    v.useGpuGraphRenderer = model.getToggleOr ("useGpuGraphRenderer", defaults.useGpuGraphRenderer);
    v.catenaryEdges = model.getToggleOr ("catenaryEdges", defaults.catenaryEdges);
    v.animationSequence = model.getToggleOr ("animationSequence", defaults.animationSequence);
    v.linearKnobDrag = model.getToggleOr ("linearKnobDrag", defaults.linearKnobDrag);
    v.autoFitFrontPanelEditor = model.getToggleOr ("autoFitFrontPanelEditor", defaults.autoFitFrontPanelEditor);
    v.safetyOutputClamp = model.getToggleOr ("safetyOutputClamp", defaults.safetyOutputClamp);
    v.showCableActivity = model.getToggleOr ("showCableActivity", defaults.showCableActivity);

    v.fineTuningFactor = numberOr (model, "fineTuningFactor", defaults.fineTuningFactor);
    v.knobWheelSensitivity = numberOr (model, "knobWheelSensitivity", defaults.knobWheelSensitivity);
    v.undoNotificationDurationSeconds = numberOr (model, "undoNotificationDurationSeconds", defaults.undoNotificationDurationSeconds);
    v.undoNotificationScale = numberOr (model, "undoNotificationScale", defaults.undoNotificationScale);
    v.cableActivityDecay = numberOr (model, "cableActivityDecay", defaults.cableActivityDecay);
    v.cableActivityIntensity = numberOr (model, "cableActivityIntensity", defaults.cableActivityIntensity);
    v.trackpadPanSpeed = numberOr (model, "trackpadPanSpeed", defaults.trackpadPanSpeed);
    v.relativityGridStrength = numberOr (model, "relativityGridStrength", defaults.relativityGridStrength);
    v.relativityGridVisibility = numberOr (model, "relativityGridVisibility", defaults.relativityGridVisibility);

    // The preferences keep a plain ARGB number where the dialog works with juce::Colour, so the
    // value is converted both ways. Having no colour is kept as an empty optional throughout and
    // does not turn into black.
    const auto fallbackColour = defaults.cableActivityColour.has_value() ? std::optional<juce::Colour> (juce::Colour (*defaults.cableActivityColour))
                                                                         : std::nullopt;
    const auto colour = model.getColourOr ("cableActivityColour", fallbackColour);
    v.cableActivityColour = colour.has_value() ? std::optional<std::uint32_t> (colour->getARGB()) : std::nullopt;

    v.customFolderLocation = model.getTextOr ("customFolderLocation", defaults.customFolderLocation);

    // Comes last, once every field has been filled in, because the numbers and mode ids above are
    // taken from the dialog without any range check.
    v.sanitise();
    return v;
}

} // namespace Quorvane::Nimbrel::Plugin
