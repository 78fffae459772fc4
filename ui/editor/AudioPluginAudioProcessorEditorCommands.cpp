#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/BuildInfo.h"
#include "plugin/HostParameters.h"
#include "ui/editor/AboutDialogModel.h"
#include "ui/editor/GraphEditor.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    // A message box of its own, not tied to the window: it stays readable while the host moves
    // or closes the editor.
    void showEditorCommandNotice (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, nullptr, nullptr);
    }

    juce::String editorCommandSwitchText (bool on) { return on ? "On" : "Off"; }

    // The user asked for the bundle in order to send it; a bundle that was not written must
    // never read as one that was.
    void reportDiagnosticBundle (const DiagnosticBundleResult& result)
    {
        if (result.succeeded)
        {
            showEditorCommandNotice (juce::MessageBoxIconType::InfoIcon, "Diagnostic Bundle Exported",
                                     "Wrote diagnostic bundle to:\n" + result.folder.getFullPathName());
            return;
        }

        // A bundle that failed before it was named is reported against the folder of all bundles.
        const auto target = result.folder != juce::File() ? result.folder : diagnosticsFolder();
        auto message = "The diagnostic bundle could not be written to:\n" + target.getFullPathName();
        message << "\n\n" << (result.error.isNotEmpty() ? result.error : juce::String ("No reason was given."));
        showEditorCommandNotice (juce::MessageBoxIconType::WarningIcon, "Diagnostic Bundle Export Failed", message);
    }

    // Flips the host's Disable DSP switch as one gesture, so that a host records one automation
    // change; values from 0.5 up count as on.
    void toggleKillDspParameter (const HostParameterRefs& parameters)
    {
        auto* parameter = parameters[FixedParameterType::killDsp].parameter;
        if (parameter == nullptr)
            return;

        const auto newValue = parameter->getValue() >= 0.5f ? 0.0f : 1.0f;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (newValue);
        parameter->endChangeGesture();
    }

    void refreshCanvasAfterSwitch (UI::GraphEditor* view)
    {
        if (view == nullptr)
            return;
        view->notifyCanvasChanged();
        view->repaint();
    }

    // The live clamp follows the new choice even when the file cannot be written; the user must
    // learn that the choice will not outlast the session.
    void toggleSafetyOutputClamp (AudioPluginAudioProcessor& processor, UI::GraphEditor* view)
    {
        if (! processor.saveGlobalSettings())
            showEditorCommandNotice (juce::MessageBoxIconType::WarningIcon, "Cannot Save Settings",
                                     "Safety Output Clamp is " + editorCommandSwitchText (processor.isSafetyClampEnabled())
                                         + " for now, but the settings file could not be written:\n"
                                         + Settings::settingsFileLocation().getFullPathName() + "\n\n"
                                         + processor.getLastSettingsError());
        refreshCanvasAfterSwitch (view);
    }
} // namespace

void AudioPluginAudioProcessorEditor::handleEditorCommand (int graphAction)
{
    using Action = UI::GraphViewComponent::GraphAction;
    auto* view = graphEditor.get();

    switch (static_cast<Action> (graphAction))
    {
        case Action::load: showLoadChooser(); break;
        case Action::save: savePatch(); break;
        case Action::saveAs: showSaveAsChooser(); break;
        case Action::saveSubmoduleAs: showSaveSubmoduleChooser(); break;
        case Action::settings: showSettingsDialog(); break;
        case Action::about: showAboutDialog(); break;
        case Action::clear:
            // Reached only through the view's confirmation.
            detachSubmoduleListeners();
            if (view != nullptr)
                view->clearViewContents();
            processor.clearPatch();
            if (view != nullptr)
                resyncAfterGraphReload();
            break;
        case Action::exportDiagnosticBundle: reportDiagnosticBundle (processor.exportDiagnosticBundle ("manual_export")); break;
        case Action::safetyOutputClamp: toggleSafetyOutputClamp (processor, view); break;
        case Action::panicMuteOutput:
            if (view != nullptr)
                view->requestPanicMuteOutput (! processor.isPanicMuted());
            break;
        case Action::disableDsp: toggleKillDspParameter (processor.getHostParameterRefs()); break;
        case Action::killDspOnTransportStop:
            processor.setKillDspOnTransportStop (! processor.isKillDspOnTransportStop());
            refreshCanvasAfterSwitch (view);
            break;
        case Action::showBadges:
            processor.setShowBadges (! processor.isShowingBadges());
            if (view != nullptr)
                view->setBadgesShown (processor.isShowingBadges());
            break;
        default: break;
    }
}

void AudioPluginAudioProcessorEditor::showAboutDialog()
{
    if (graphEditor == nullptr)
        return;
    // The card keeps its own copy of the model; closing it by either button only closes it.
    graphEditor->showGraphDialog (buildAboutDialogModel (versionWithBuildText(), buildIdentifier()),
                                  [] (bool, const UI::GraphDialogModel&) {}, {});
}

} // namespace Quorvane::Nimbrel::Plugin
