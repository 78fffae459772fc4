// How the graph view and the inspector reach the processor: every hook the window installs while
// it is built. Each hook captures only the window and forwards to a processor service, to the
// inspector or to one of the window's own routines. Message thread.

#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "processors/files/FilePathBytes.h"
#include "ui/components/InspectorPanel.h"
#include "ui/components/NodeComponent.h"
#include "ui/editor/GraphEditor.h"
#include "ui/editor/ProcessorGraphEdits.h"
#include "ui/graph_view/CableActivity.h"

#include <utility>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    using HookAction = UI::GraphViewComponent::GraphAction;

    constexpr auto hookUntitledPatchTitle = "Untitled Patch";
    constexpr auto hookSubmoduleTypeName = "SubmoduleProcessor";

    juce::String hookSwitchText (const char* name, bool on)
    {
        return juce::String (name) + (on ? ": On" : ": Off");
    }

    bool hookIsKillDspParameterOn (const AudioPluginAudioProcessor& processor)
    {
        const auto* value = processor.getHostParameterRefs()[FixedParameterType::killDsp].value;
        return value != nullptr && value->load() >= 0.5f;
    }

    ModuleSelection hookSelectionOf (const UI::GraphViewComponent& view)
    {
        ModuleSelection selection { view.getGraph(), {} };
        for (const auto* node : view.getSelectedNodeComponents())
            selection.moduleIds.push_back (node->getNodeId());
        return selection;
    }
} // namespace

//==============================================================================
void AudioPluginAudioProcessorEditor::installProcessorStateHooks()
{
    auto& view = *graphEditor;
    auto& hooks = view.hooks;

    hooks.getCableMeterSnapshot = [this]() -> std::shared_ptr<const UI::CableMeterSnapshot>
    {
        // The plan the audio thread runs stays alive while this reads it: a plan it replaces goes
        // to the retire queue, which only this (the message) thread empties.
        const auto* plan = processor.getCompiledObjects().plan.getCurrent();
        return plan != nullptr ? UI::makeCableMeterSnapshot (*plan) : nullptr;
    };
    hooks.getChannelMeterReadings = [this]
    {
        // Copied here, on the message thread, for the same reason: the canvas's frames get the copy.
        const auto* plan = processor.getCompiledObjects().plan.getCurrent();
        return plan != nullptr ? UI::copyChannelMeterReadings (*plan) : UI::ChannelMeterReadings {};
    };

    auto& document = processor.getPatchDocument();
    view.setPatchDocument (&document, &document.frontPanel, &processor.getStateMutex());
    // Its canvas draws the document under the model lock: a load or a restore holds it too.
    processor.getDocumentReaderLocks().add (view.modelLock);
    view.setPluginMixParameters (&processor.getHostParameterRefs());
    view.setPluginMixFrozenHooks ([this] { return processor.isPluginMixFrozen(); },
                                  [this] (bool frozen) { processor.setPluginMixFrozen (frozen); });
    view.setPanicMuteHook ([this] (bool mute) { processor.setPanicMuteOutput (mute); });
    view.isPanicMuteActive = [this] { return processor.isPanicMuted(); };
    processor.bumpVariantRevision();
    view.setScopeGraph (&processor.getGraph());

    hooks.getPatchTitleText = [this] { return currentPatchTitle().toStdString(); };
    hooks.isPatchStructurallyModified = [this] { return processor.hasUnsavedStructureChanges(); };
    hooks.isPatchModified = [this] { return processor.hasUnsavedChanges(); };

    hooks.onDocumentChanged = [this] (bool structural)
    {
        if (structural)
            processor.markPatchStructureModified();
        processor.bumpVariantRevision();
        processor.markHostStateDirty();
        updateMeteringMode();
    };
    hooks.onViewModeChanged = [this] (UI::EditorViewMode mode) { onViewModeChanged (mode); };
    hooks.onModuleDockVisibilityChanged = [this] (bool visible)
    {
        bool previous = false;
        {
            const std::scoped_lock lock (processor.getStateMutex());
            previous = std::exchange (processor.getSessionState().layout.moduleBrowserDockVisible, visible);
        }
        if (previous != visible)
            processor.markEditorLayoutChanged();
    };
    hooks.frontPanelCanvasGrown = [this] { growOperateSizeToFrontPanel(); };
    hooks.fitEditorToFrontPanel = [this]
    {
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<AudioPluginAudioProcessorEditor> (this)]
        {
            if (safeThis != nullptr && safeThis->graphEditor != nullptr)
                safeThis->fitEditorToFrontPanelCanvas();
        });
    };
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installVariantHooks()
{
    // The hooks without arguments (saving, editing and reordering variants) are left empty: the
    // names, descriptions and members those commands need come from dialogs that hand them over.
    auto& hooks = graphEditor->hooks;

    hooks.getActiveVariantName = [this] { return processor.getActiveVariantName().toStdString(); };
    hooks.isActiveVariantModified = [this] { return processor.isActiveVariantModified(); };
    hooks.selectVariant = [this] (int index) { processor.selectVariantAt (index); };
    hooks.updateActiveVariant = [this] { processor.updateActiveVariant(); };
    hooks.deleteActiveVariant = [this] { processor.deleteActiveVariant(); };
    hooks.updateActiveVariantModules = [this]
    {
        if (graphEditor != nullptr)
            processor.updateActiveVariantModules (hookSelectionOf (*graphEditor));
    };
    hooks.revertToStoredVariant = [this] { processor.revertToStoredVariant(); };
    // What the canvas's variant popup and dialogs hand over.
    hooks.selectVariantNamed = [this] (const juce::String& name) { return processor.selectVariant (name); };
    hooks.saveVariantAs = [this] (const juce::String& name, const juce::String& description, int captureMode)
    {
        const auto mode = static_cast<Serialization::VariantCaptureMode> (std::clamp (captureMode, 0, 2));
        const auto selection = graphEditor != nullptr ? hookSelectionOf (*graphEditor) : ModuleSelection {};
        return processor.saveCurrentAsVariant (name, description, mode, selection);
    };
    hooks.editActiveVariantWith = [this] (const juce::String& name, const juce::String& description,
                                          const std::vector<Loomwork::Uuid>& members)
    {
        return processor.editVariant (name, description, { members.begin(), members.end() });
    };
    hooks.applyVariantOrder = [this] (const juce::StringArray& order, const juce::StringArray& deleted)
    {
        return processor.applyVariantManagerChanges (order, deleted);
    };
    // The view records what this changed as one parameter edit, so the restore must not record one.
    hooks.runVariantParameterHook = [this] (Loomwork::NodeProcessor& node, const std::vector<std::string>& keys)
    {
        return processor.applyStoredParameterValues (node, keys);
    };
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installMidiLearnHooks()
{
    auto& hooks = graphEditor->hooks;

    hooks.beginMidiLearn = [this] (int channel) { processor.getMidiLearn().arm (channel); };
    hooks.cancelMidiLearn = [this] { processor.getMidiLearn().cancel(); };
    hooks.pollMidiLearn = [this] (int defaultKind, int defaultNumber)
    {
        const auto capture = processor.getMidiLearn().takeCapture (defaultKind, defaultNumber);
        return UI::MidiLearnPoll { { capture.kind, capture.number }, capture.captured };
    };
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installEditAndUndoHooks()
{
    auto& hooks = graphEditor->hooks;

    hooks.onGraphStateChange = [this] (UI::GraphViewComponent& view, const UI::GraphEditStateChange& change)
    {
        handleGraphEditStateChange (processor, view, change);
    };
    // Whichever way an undo or redo comes, a knob turn still pending is recorded first.
    hooks.undoHook = [this]
    {
        graphEditor->commitPendingCanvasEdit();
        processor.undo();
        finishHistoryStep();
    };
    hooks.redoHook = [this]
    {
        graphEditor->commitPendingCanvasEdit();
        processor.redo();
        finishHistoryStep();
    };
    // A variant change, the host's among them, drops the parameter steps: a turn still pending
    // must go with them rather than into the next variant's history.
    processor.setPendingEditCommitter ([this]
    {
        if (graphEditor != nullptr)
            graphEditor->commitPendingCanvasEdit();
    });
    hooks.canUndoHook = [this] { return processor.canUndo(); };
    hooks.canRedoHook = [this] { return processor.canRedo(); };
    hooks.getUndoDescription = [this] { return processor.undoDescription().toStdString(); };
    hooks.getRedoDescription = [this] { return processor.redoDescription().toStdString(); };
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installSelectionHooks()
{
    auto& hooks = graphEditor->hooks;

    hooks.onNodeSelected = [this] (UI::NodeComponent* node) { inspector->setNode (node); };
    hooks.revealParameterById = [this] (UI::NodeComponent* node, Loomwork::Uuid pinId)
    {
        inspector->revealParameterById (node, pinId);
    };
    hooks.revealParameterByName = [this] (UI::NodeComponent* node, const std::string& key)
    {
        inspector->revealParameter (node, key);
    };
    // Undo and redo of an inspector edit show the parameter again.
    inspector->parameterEditHook = [this] (UI::NodeComponent* node, std::string key, juce::var before, juce::var after)
    {
        if (graphEditor != nullptr)
            graphEditor->submitNodeParameterChange (node, std::move (key), std::move (before), std::move (after), true);
    };
}

//==============================================================================
void AudioPluginAudioProcessorEditor::installCommandHooks()
{
    auto& editor = *graphEditor;

    editor.actionHook = [this] (HookAction action) { handleEditorCommand (static_cast<int> (action)); };

    // The window's switches are ticked as the processor has them; every other command (the view
    // modes among them) shows no tick.
    editor.actionTickedHook = [this] (HookAction action)
    {
        switch (action)
        {
            case HookAction::safetyOutputClamp:      return processor.isSafetyClampEnabled();
            case HookAction::panicMuteOutput:        return processor.isPanicMuted();
            case HookAction::disableDsp:             return hookIsKillDspParameterOn (processor);
            case HookAction::killDspOnTransportStop: return processor.isKillDspOnTransportStop();
            case HookAction::showBadges:             return processor.isShowingBadges();
            default:                                 return false;
        }
    };

    // Only "Save Submodule As..." depends on the window: it needs a submodule, either the scope
    // shown or the one module selected at the root. The view's own answers stand for the rest,
    // so that Undo, Clone or Delete are not offered with nothing to act on.
    editor.actionEnabledHook = [this] (HookAction action)
    {
        if (graphEditor == nullptr)
            return false;
        if (action != HookAction::saveSubmoduleAs)
            return graphEditor->UI::GraphViewComponent::isGraphActionEnabled (UI::GraphViewComponent::graphActionId (action));
        if (graphEditor->getGraph() != &processor.getGraph())
            return true;
        const auto selected = graphEditor->getSelectedNodeComponents();
        return selected.size() == 1 && selected.front()->getProcessor() != nullptr
               && selected.front()->getProcessor()->typeName() == hookSubmoduleTypeName;
    };

    editor.actionStatusTextHook = [this] (HookAction action) -> juce::String
    {
        switch (action)
        {
            case HookAction::safetyOutputClamp:      return hookSwitchText ("Safety Output Clamp", processor.isSafetyClampEnabled());
            case HookAction::panicMuteOutput:        return hookSwitchText ("Panic Mute Output", processor.isPanicMuted());
            case HookAction::disableDsp:             return hookSwitchText ("Disable DSP", hookIsKillDspParameterOn (processor));
            case HookAction::killDspOnTransportStop: return hookSwitchText ("Kill DSP on Transport Stop", processor.isKillDspOnTransportStop());
            default:                                 return {};
        }
    };
}

juce::String AudioPluginAudioProcessorEditor::currentPatchTitle() const
{
    const auto& title = processor.getPatchDocument().metadata.title;
    if (title.isNotEmpty())
        return title;
    if (const auto& file = processor.getCurrentPatchFile(); file.existsAsFile())
        return Serialization::displayedFileStem (file);
    return hookUntitledPatchTitle;
}

} // namespace Quorvane::Nimbrel::Plugin
