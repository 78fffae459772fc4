/*
 * Turns a set of preferences into the data that describes the Settings dialog.
 * buildSettingsDialogModel sanitises its copy of the values first, then passes it to one builder
 * per section; these assemble their fields with the small helpers at the top. Combo boxes work
 * with integer ids: channel counts and dividers use the value itself as the id, while modes and
 * the visual style use the value plus one. The keys and ids must stay in step with
 * readPreferencesFromDialog, which turns the edited fields back into preferences.
 */
#include "ui/editor/SettingsDialogModel.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
using UI::GraphDialogChoice;
using UI::GraphDialogField;
using UI::GraphDialogFieldKind;
using UI::GraphDialogSection;

// Base of every field here: sets the kind, key and texts and leaves the rest at GraphDialogField's
// defaults, for the caller to fill in what its kind needs.
GraphDialogField settingsField (int kind, const char* key, const char* label, const char* description = "")
{
    GraphDialogField field;
    field.kind = kind;
    field.key = key;
    field.label = label;
    field.description = description;
    return field;
}

// The selectedId must equal the id of one of the choices for the box to show a selection; nothing
// here checks that.
GraphDialogField choiceField (const char* key, const char* label, const char* description, std::vector<GraphDialogChoice> choices, int selectedId)
{
    auto field = settingsField (GraphDialogFieldKind::comboBox, key, label, description);
    field.choices = std::move (choices);
    field.selectedId = selectedId;
    return field;
}

// The description comes last, after the state, because some switches have a label that needs no
// further text.
GraphDialogField toggleField (const char* key, const char* label, bool on, const char* description = "")
{
    auto field = settingsField (GraphDialogFieldKind::toggle, key, label, description);
    field.toggle = on;
    return field;
}

// The value and bounds arrive as floats and are widened together, so a preference of 0.01f still
// equals a minimum of 0.01f after the conversion. The step is a double from the start.
GraphDialogField sliderField (const char* key, const char* label, const char* description, float value, float minimum, float maximum, double step)
{
    auto field = settingsField (GraphDialogFieldKind::slider, key, label, description);
    field.value = static_cast<double> (value);
    field.minimum = static_cast<double> (minimum);
    field.maximum = static_cast<double> (maximum);
    field.interval = step;
    return field;
}

// The ids are the channel counts themselves, so the preference can be passed as the selected id
// unchanged: 6 selects "6 channels". A count outside this list, such as 3, would select nothing,
// so the list has to cover each count that sanitise lets through.
std::vector<GraphDialogChoice> channelCountChoices()
{
    return { { 1, "1 channel (mono)" }, { 2, "2 channels (stereo)" }, { 4, "4 channels (quad)" }, { 6, "6 channels" },
             { 8, "8 channels" },       { 16, "16 channels" },        { 32, "32 channels" } };
}

// As with the channel counts, the id is the divider itself: a stored 4 selects "1/4".
std::vector<GraphDialogChoice> resolutionDividerChoices()
{
    return { { 1, "1/1 (audio rate)" }, { 2, "1/2" }, { 4, "1/4" }, { 8, "1/8" }, { 16, "1/16" } };
}

// The first two fields belong to the computer-wide settings and the other three to the graph's
// rate settings; storePreferenceValues takes both records to write them back.
GraphDialogSection audioSection (const PreferenceValues& v)
{
    return { "Audio / DSP",
             "Global I/O is saved for the app/plugin. DSP resolution values are saved with the graph patch/preset.",
             { choiceField ("inputChannels", "Inputs", "", channelCountChoices(), v.inputChannels),
               choiceField ("outputChannels", "Outputs", "", channelCountChoices(), v.outputChannels),
               choiceField ("automationResolutionDivider", "Automation resolution", "", resolutionDividerChoices(), v.automationResolutionDivider),
               choiceField ("modulationResolutionDivider", "Modulation resolution", "", resolutionDividerChoices(), v.modulationResolutionDivider),
               toggleField ("forceAudioRateModulationFromAudioInputs", "Force audio-rate modulation from Audio In nodes",
                            v.forceAudioRateModulationFromAudioInputs) } };
}

GraphDialogSection controlsSection (const PreferenceValues& v)
{
    // Built ahead of the list because its text has to be set after settingsField returns.
    // Sanitising leaves the folder alone, so the path is shown just as it was stored.
    auto folder = settingsField (GraphDialogFieldKind::text, "customFolderLocation", "Custom Folder Location",
                                 "Default path for file open and save operations.");
    folder.text = v.customFolderLocation;

    // The slider bounds here and in the display section are literals, separate from the rules
    // sanitise applies. When either side changes, check the other, or a slider may offer values
    // that are snapped elsewhere once read back.
    return { "Controls",
             "Mouse and editing behaviour. These preferences are saved globally and apply to both the standard and GPU graph editors.",
             { toggleField ("linearKnobDrag", "Linear mouse movement for knobs", v.linearKnobDrag,
                            "When enabled, dragging right/up increases rotary knobs and left/down decreases them. When disabled, knobs use circular angle tracking."),
               sliderField ("fineTuningFactor", "Fine tuning factor",
                            "Hold Shift while dragging MacroKnobs or floating-point inspector controls. Lower values make fine drags more precise.",
                            v.fineTuningFactor, 0.01f, 1.0f, 0.01),
               sliderField ("knobWheelSensitivity", "Knob scroll sensitivity",
                            "Controls the normal MacroKnob mouse-wheel amount. Shift multiplies this by the fine tuning factor above.",
                            v.knobWheelSensitivity, 0.01f, 0.5f, 0.01),
               sliderField ("trackpadPanSpeed", "Trackpad pan speed",
                            "Multiplies the scrolling speed when panning the graph with a trackpad or mouse wheel.", v.trackpadPanSpeed, 1.0f, 500.0f, 1.0),
               folder } };
}

GraphDialogSection safetySection (const PreferenceValues& v)
{
    return { "Safety",
             "Runtime guardrails. The output clamp is global, optional, and only scans the final plugin output when enabled.",
             { toggleField ("safetyOutputClamp", "Safety output clamp", v.safetyOutputClamp,
                            "Clamp the final plugin output to full-scale and replace invalid samples with silence. Internal graph signals are not clamped.") } };
}

// Offers the styles under ids one above their enum values, so that no style has the id 0, which
// stands for no selection in the mode choices.
GraphDialogField visualStyleField (const PreferenceValues& v)
{
    std::vector<GraphDialogChoice> styles;
    for (const auto style : { Settings::FrontPanelVisualStyle::meaty, Settings::FrontPanelVisualStyle::flat, Settings::FrontPanelVisualStyle::flatter })
        styles.push_back ({ static_cast<int> (style) + 1, Settings::frontPanelVisualStyleName (style) });

    // Sanitising does not touch the visual style, so its range is checked here. An enum value of 2
    // gives id 3, while a value outside 0 to 2, say 7, falls back to id 1 instead of naming a
    // choice that does not exist.
    const auto style = static_cast<int> (v.frontPanelVisualStyle);
    auto field = choiceField ("frontPanelVisualStyle", "Front panel style",
                              "Meaty keeps the fuller original treatment without drop shadows. Flat uses subtle flat element backgrounds. Flatter removes element backgrounds entirely.",
                              std::move (styles), style >= 0 && style <= 2 ? style + 1 : 1);
    field.canvasOnly = true;
    return field;
}

// The field carries the built-in colour as its default, and a colour of its own only when the
// preference holds an override. Sanitising has already turned an override equal to the built-in
// colour into none, so picking that colour and storing nothing look the same here.
GraphDialogField cableColourField (const PreferenceValues& v)
{
    auto field = settingsField (GraphDialogFieldKind::colour, "cableActivityColour", "Cable metering colour",
                                "Colour used by active cables. Choosing the built-in red stores no override.");
    field.defaultColour = juce::Colour (Settings::GlobalSettings::builtInCableActivityColour);
    if (v.cableActivityColour.has_value())
        field.colour = juce::Colour (*v.cableActivityColour);
    field.canvasOnly = true;
    return field;
}

// The fields are listed in the order they are pushed. Two of them depend on what the renderer
// offers, so the list is built step by step instead of in one initialiser.
GraphDialogSection displaySection (const PreferenceValues& v)
{
    // Built ahead of its place in the list so that canvasOnly can be set on it, which sliderField
    // has no parameter for.
    auto intensity = sliderField ("cableActivityIntensity", "Cable metering intensity",
                                  "Scales the metering colour, glow and cable thickness. Maximum intensity is deliberately stronger than the previous fixed effect.",
                                  v.cableActivityIntensity, 0.0f, 100.0f, 1.0);
    intensity.canvasOnly = true;

    GraphDialogSection section { "UI", "Notification and visual preferences for the graph editor. These settings are display-only and do not affect audio.", {} };
    auto& fields = section.fields;
    fields.push_back (visualStyleField (v));
    fields.push_back (sliderField ("undoNotificationDurationSeconds", "Undo notification time",
                                   "How long an undo or redo performed in another graph scope remains visible, in seconds.",
                                   v.undoNotificationDurationSeconds, 0.5f, 10.0f, 0.1));
    fields.push_back (sliderField ("undoNotificationScale", "Undo notification size",
                                   "Scales the text, padding and border of cross-scope undo/redo notifications. 1.0 is the original size.",
                                   v.undoNotificationScale, 0.75f, 2.0f, 0.05));
    // The stored mode counts from 0 and the choice ids from 1, so 0 selects "Off" and 2 selects
    // "Frame dragging". Reading the dialog takes the one off again.
    fields.push_back (choiceField ("relativityGridMode", "Relativity grid",
                                   "Off draws the ordinary graph grid. Gravity pulls it toward the mouse. Frame dragging adds rotational spacetime shear.",
                                   { { 1, "Off" }, { 2, "Gravity" }, { 3, "Frame dragging" } }, v.relativityGridMode + 1));
    fields.push_back (sliderField ("relativityGridStrength", "Warp strength", "Controls how strongly the grid bends around the mouse pointer.",
                                   v.relativityGridStrength, 0.0f, 1.0f, 0.01));
    fields.push_back (sliderField ("relativityGridVisibility", "Grid visibility",
                                   "Moves the grid colour toward white. Zero keeps the current theme intensity.", v.relativityGridVisibility, 0.0f, 1.0f, 0.01));
    // Uses the same shift by one as the relativity grid: a stored 1 selects "Pulses".
    fields.push_back (choiceField ("velurinMode", "Velurin Mode",
                                   "Pulses lights the major grid. Fractal adds self-similar pulse octaves and also illuminates the minor subgrid at reduced intensity.",
                                   { { 1, "Off" }, { 2, "Pulses" }, { 3, "Fractal" } }, v.velurinMode + 1));
    fields.push_back (toggleField ("showCableActivity", "Show cable activity", v.showCableActivity,
                                   "Animate audio cables from their measured output-pin level."));
    fields.push_back (intensity);
    fields.push_back (cableColourField (v));
    // The range matches the one cableActivityDecayFactor clamps to, so the whole slider has an
    // effect.
    fields.push_back (sliderField ("cableActivityDecay", "Cable activity decay", "Higher values hold the colour/intensity longer after peaks.",
                                   v.cableActivityDecay, 0.8f, 0.99f, 0.01));
    // When the renderer is not available the field is left out, not greyed. Reading the dialog
    // then finds no such key and keeps the preference from its defaults, so saving does not change
    // it. The catenary switch below works the same way.
    if (v.gpuRendererAvailable)
        fields.push_back (toggleField ("useGpuGraphRenderer", "OpenGL graph canvas", v.useGpuGraphRenderer,
                                       "Draw the editor on OpenGL instead of with components. Switched at once when saved."));
    if (v.catenaryEdgesAvailable)
        fields.push_back (toggleField ("catenaryEdges", "Catenary cables", v.catenaryEdges));
    fields.push_back (toggleField ("animationSequence", "Animation sequence", v.animationSequence,
                                   "Show the cable creep/bounce animation when the GPU graph is restored, such as when opening the plugin or loading a patch."));
    fields.push_back (toggleField ("autoFitFrontPanelEditor", "Auto-fit editor to front panel", v.autoFitFrontPanelEditor,
                                   "When loading a patch with front-panel controls, resize the plugin editor to the patch's fixed front-panel canvas size."));
    return section;
}
} // namespace

// Takes the values by copy, so sanitising changes what the dialog shows and leaves the caller's
// preferences as they were.
UI::GraphDialogModel buildSettingsDialogModel (PreferenceValues values, const juce::String& versionText)
{
    // Has to come before the sections are built: they use the channel counts, dividers and modes
    // directly as choice ids, and a number outside the allowed set would match no choice.
    values.sanitise();

    UI::GraphDialogModel model;
    model.title = "Settings    (Nimbrel version " + versionText + ")";
    model.acceptText = "Save";
    model.cancelText = "Cancel";
    model.showCancel = true;
    model.dimBackground = false;   // the graph stays visible behind the previews
    model.width = 640;
    model.height = 920;
    model.sections = { audioSection (values), controlsSection (values), safetySection (values), displaySection (values) };
    return model;
}

} // namespace Quorvane::Nimbrel::Plugin
