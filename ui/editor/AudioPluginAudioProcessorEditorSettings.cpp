#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/BuildInfo.h"
#include "ui/components/KnobRules.h"
#include "ui/editor/GraphEditor.h"
#include "ui/editor/PreferenceValues.h"
#include "ui/editor/SettingsDialogModel.h"

#include <array>
#include <functional>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
// The cable colour override as the view takes it; none draws the built-in colour.
std::optional<juce::Colour> cableColourForView (const PreferenceValues& values)
{
    return values.cableActivityColour.has_value() ? std::optional<juce::Colour> (juce::Colour (*values.cableActivityColour))
                                                  : std::nullopt;
}

// A display preference the view shows while the dialog is open, and how to put it on the view.
struct PreviewedPreference
{
    std::string_view key;
    void (*show) (UI::GraphViewComponent& view, const PreferenceValues& values);
};

// In the order Cancel puts them back; every other field takes effect only on Save.
constexpr std::array<PreviewedPreference, 11> previewedPreferences {{
    { "catenaryEdges", [] (auto& view, auto& v) { view.setCatenaryCablesEnabled (v.catenaryEdges); } },
    { "showCableActivity", [] (auto& view, auto& v) { view.setShowCableActivity (v.showCableActivity); } },
    { "cableActivityDecay", [] (auto& view, auto& v) { view.setCableActivityDecay (v.cableActivityDecay); } },
    { "cableActivityIntensity", [] (auto& view, auto& v) { view.setCableActivityIntensity (v.cableActivityIntensity); } },
    { "cableActivityColour", [] (auto& view, auto& v) { view.setCableActivityColour (cableColourForView (v)); } },
    { "trackpadPanSpeed", [] (auto& view, auto& v) { view.setTrackpadPanSpeed (v.trackpadPanSpeed); } },
    { "relativityGridMode", [] (auto& view, auto& v) { view.setRelativityGridMode (v.relativityGridMode); } },
    { "relativityGridStrength", [] (auto& view, auto& v) { view.setRelativityGridStrength (v.relativityGridStrength); } },
    { "relativityGridVisibility", [] (auto& view, auto& v) { view.setRelativityGridVisibility (v.relativityGridVisibility); } },
    { "velurinMode", [] (auto& view, auto& v) { view.setVelurinMode (v.velurinMode); } },
    { "frontPanelVisualStyle", [] (auto& view, auto& v) { view.setFrontPanelVisualStyle (v.frontPanelVisualStyle); } },
}};

// Every display preference on the view at once (the window opening, Cancel).
void showDisplayPreferences (UI::GraphViewComponent& view, const PreferenceValues& values)
{
    for (const auto& preference : previewedPreferences)
        preference.show (view, values);
}

// What the dialog opens with: the stored settings and the root graph's rates, with the catenary
// switch as the view shows it and offered only where the renderer can draw it. The renderer
// switch is offered only where the canvas can run; elsewhere the stored preference passes through,
// since taking the view's answer would store "off" on every Save made where it cannot.
PreferenceValues collectPreferenceValues (const AudioPluginAudioProcessor& processor, const UI::GraphViewComponent& view)
{
    auto values = preferenceValuesFrom (processor.getGlobalSettings(), processor.getGraphRateSettings());
    values.catenaryEdges = view.isCatenaryCablesEnabled();
    values.catenaryEdgesAvailable = view.isGpuRendererSupported();
    values.gpuRendererAvailable = values.catenaryEdgesAvailable;

    // Where the canvas can run, the switch shows what this window shows.
    if (values.gpuRendererAvailable)
        values.useGpuGraphRenderer = view.isGpuRendererActive();

    return values;
}

// Which saved preferences differ from the settings as they were stored before the Save.
struct SettingsChanges
{
    bool cable = false, grid = false, safetyClamp = false;
    bool linearKnobDrag = false, fineTuning = false, wheelSensitivity = false;
    bool visualStyle = false, animation = false, catenary = false;

    SettingsChanges (const Settings::GlobalSettings& old, const PreferenceValues& v)
    {
        const bool colourChanged = v.cableActivityColour.has_value() != old.hasCableActivityColour
                                   || (old.hasCableActivityColour && *v.cableActivityColour != old.cableActivityColour);
        cable = v.showCableActivity != old.showCableActivity || v.cableActivityDecay != old.cableActivityDecay
                || v.cableActivityIntensity != old.cableActivityIntensity || colourChanged;
        grid = v.relativityGridMode != old.relativityGridMode || v.relativityGridStrength != old.relativityGridStrength
               || v.relativityGridVisibility != old.relativityGridVisibility || v.velurinMode != old.velurinMode;
        safetyClamp = v.safetyOutputClamp != old.safetyOutputClampEnabled;
        linearKnobDrag = v.linearKnobDrag != old.useLinearKnobDrag;
        fineTuning = v.fineTuningFactor != old.fineTuningFactor;
        wheelSensitivity = v.knobWheelSensitivity != old.knobWheelSensitivity;
        visualStyle = v.frontPanelVisualStyle != old.frontPanelVisualStyle;
        animation = v.animationSequence != old.useAnimationSequence;
        catenary = v.catenaryEdges != old.useCatenaryCables;
    }

    [[nodiscard]] bool knobs() const noexcept { return linearKnobDrag || fineTuning || wheelSensitivity; }
};

// The knobs of every open editor share one set of interaction settings: only what this Save
// changed is written, so another window's choices are not overwritten with stale copies.
void applyChangedKnobSettings (const SettingsChanges& changes, const PreferenceValues& v)
{
    const auto& live = UI::knobInteractionSettings();
    UI::applyKnobInteractionSettings (changes.fineTuning ? v.fineTuningFactor : live.fineTuningFactor.load(),
                                      changes.wheelSensitivity ? v.knobWheelSensitivity : live.knobWheelSensitivity.load(),
                                      changes.linearKnobDrag ? v.linearKnobDrag : live.linearKnobDrag.load());
}
} // namespace

void AudioPluginAudioProcessorEditor::applyGlobalSettingsToView()
{
    const auto values = preferenceValuesFrom (processor.getGlobalSettings(), processor.getGraphRateSettings());
    UI::applyKnobInteractionSettings (values.fineTuningFactor, values.knobWheelSensitivity, values.linearKnobDrag);

    auto& view = *graphEditor;
    view.setAnimationSequenceEnabled (values.animationSequence);
    showDisplayPreferences (view, values);

    // The stored switch picks the renderer, where this machine can run the canvas; elsewhere the
    // component renderer draws whatever the switch says (and the switch is kept as stored).
    view.setUseGpuRenderer (values.useGpuGraphRenderer && view.isGpuRendererSupported());
}

void AudioPluginAudioProcessorEditor::showSettingsDialog()
{
    if (graphEditor == nullptr)
        return;

    const auto opening = collectPreferenceValues (processor, *graphEditor);
    // The dialog may answer after the window has closed; the calls then have nothing to act on.
    const juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safeThis (this);

    graphEditor->showGraphDialog (
        buildSettingsDialogModel (opening, versionWithBuildText()),
        [safeThis, opening] (bool accepted, const UI::GraphDialogModel& model)
        {
            if (safeThis != nullptr)
                safeThis->applySettingsDialogResult (opening, accepted, model);
        },
        [safeThis, opening] (const UI::GraphDialogModel& model, std::string_view key)
        {
            if (safeThis != nullptr)
                safeThis->previewSettingsField (opening, model, key);
        });
}

void AudioPluginAudioProcessorEditor::previewSettingsField (const PreferenceValues& opening, const UI::GraphDialogModel& model,
                                                            std::string_view key)
{
    if (graphEditor == nullptr)
        return;

    const auto values = readPreferencesFromDialog (model, opening);
    if (key == "showCableActivity")
        updateMeteringMode (values.showCableActivity);

    for (const auto& preference : previewedPreferences)
        if (preference.key == key)
            preference.show (*graphEditor, values);
}

void AudioPluginAudioProcessorEditor::applySettingsDialogResult (const PreferenceValues& opening, bool accepted,
                                                                 const UI::GraphDialogModel& model)
{
    if (graphEditor == nullptr)
        return;

    auto& view = *graphEditor;

    if (! accepted)
    {
        showDisplayPreferences (view, opening);
        updateMeteringMode (opening.showCableActivity);
        return;
    }

    const auto values = readPreferencesFromDialog (model, opening);
    auto settings = processor.getGlobalSettings();
    const SettingsChanges changes (settings, values);

    auto rates = processor.getGraphRateSettings();
    storePreferenceValues (values, settings, rates);
    // Channel counts take effect when the plug-in is next created; the running buses stay.
    const bool written = processor.applyGlobalSettings (settings, rates);

    if (changes.cable)
    {
        view.setShowCableActivity (values.showCableActivity);
        view.setCableActivityDecay (values.cableActivityDecay);
        view.setCableActivityIntensity (values.cableActivityIntensity);
        view.setCableActivityColour (cableColourForView (values));
        view.setTrackpadPanSpeed (values.trackpadPanSpeed);
        updateMeteringMode (values.showCableActivity);
    }

    if (changes.knobs())
        applyChangedKnobSettings (changes, values);

    if (changes.safetyClamp || changes.cable || changes.knobs())
    {
        view.notifyCanvasChanged();
        view.repaint();
    }

    if (changes.grid)
    {
        view.setRelativityGridMode (values.relativityGridMode);
        view.setRelativityGridStrength (values.relativityGridStrength);
        view.setRelativityGridVisibility (values.relativityGridVisibility);
        view.setVelurinMode (values.velurinMode);
    }

    if (changes.visualStyle)
        view.setFrontPanelVisualStyle (values.frontPanelVisualStyle);
    if (changes.animation)
        view.setAnimationSequenceEnabled (values.animationSequence);
    if (changes.catenary)
        view.setCatenaryCablesEnabled (values.catenaryEdges);
    if (view.isGpuRendererSupported() && values.useGpuGraphRenderer != view.isGpuRendererActive())
        view.setUseGpuRenderer (values.useGpuGraphRenderer);

    // A patch may have been loaded while the switch was already on: Save refits either way.
    if (values.autoFitFrontPanelEditor)
        fitEditorToFrontPanelCanvasIfEnabledAsync();

    // The processor keeps the new settings for this session even when the file could not be
    // written; the user must know they will be gone next time.
    if (! written)
    {
        UI::DialogOverlayOptions notice;
        notice.title = "Cannot Save Settings";
        notice.message = "The settings apply until the plug-in is closed, but they could not be stored. "
                         + processor.getLastSettingsError();
        notice.acceptText = "OK";
        view.showDialog (std::move (notice), {});
    }
}

} // namespace Quorvane::Nimbrel::Plugin
