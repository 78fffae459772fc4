// Loading and saving from the editor window: the file choosers, dropped files, presets from the
// browser, submodule files inserted as one undoable module, and the dialogs that report each
// outcome. Every load requested from outside the window's own call stack runs in a posted call
// that does nothing once the window has closed. Message thread.

#include "ui/editor/AudioPluginAudioProcessorEditor.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "presets/EmbeddedResources.h"
#include "presets/PresetRecord.h"
#include "processors/files/DurableFileWrite.h"
#include "processors/files/FilePathBytes.h"
#include "processors/files/GuardedJson.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/editor/GraphEditor.h"
#include "ui/editor/PatchFileDialogs.h"
#include "ui/editor/PatchSaveCheck.h"
#include "ui/editor/SubmoduleFileText.h"
#include "ui/components/NodeComponent.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    using PatchFilesSafeEditor = juce::Component::SafePointer<AudioPluginAudioProcessorEditor>;

    // hasFileExtension compares whole extensions including the dot, so "pad.subd00iri" does not
    // count as ".d00iri". The load chooser therefore has to list both patterns.
    constexpr auto patchFileExtension = ".d00iri";
    constexpr auto submoduleFileExtension = ".subd00iri";

    // Goes through the path's bytes rather than a decoded string, so a folder name that is not
    // valid UTF-8 survives the trip. Both the load and save paths remember their folder through
    // this.
    juce::File patchFilesFolderOf (const juce::File& file)
    {
        return Serialization::fileAtPathBytes (Serialization::parentPathBytesOf (Serialization::pathBytesOf (file)));
    }

    // The file a preset is loaded under: an empty File when the record names none, or names one
    // that no longer exists. Callers pass the result on as the source, so a missing file is not
    // reported as the origin of the text.
    juce::File patchFilesSourceOf (const Presets::PresetRecord& record)
    {
        return record.file.existsAsFile() ? record.file : juce::File();
    }

    // A chooser for a file to write; the previous chooser of the window goes first.
    void patchFilesLaunchSaveChooser (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                                      const juce::File& startFile, const juce::String& pattern,
                                      std::function<void (const juce::File&)> onChosen)
    {
        chooser.reset();
        // Held by the editor's member, not by this function: launchAsync returns at once, and the
        // chooser has to live until its callback runs. Destroying it, with the window or for the
        // next chooser, ends the request.
        chooser = std::make_unique<juce::FileChooser> (title, startFile, pattern, true, false, nullptr);
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                              { onChosen (finished.getResult()); });
    }

    // The chooser warned about the name typed; a save that writes another name (the typed one
    // with the proper extension) asks before it replaces an existing file of that name. True when
    // the question was asked: `onReplace` then runs only if the user accepts.
    bool patchFilesAskBeforeReplacing (UI::GraphViewComponent* view, const juce::File& chosen, const juce::File& target,
                                       std::function<void()> onReplace)
    {
        // Typing "lead" gives the target "lead.d00iri", a name the chooser did not warn about, so
        // it is checked here. Typing "lead.d00iri" leaves both equal, and the chooser's own
        // warning has already covered it.
        if (target == chosen || ! target.exists())
            return false;

        // With no view there is nowhere to ask, yet true is still returned below: the caller then
        // stops without writing, instead of replacing a file nobody agreed to lose.
        if (view != nullptr)
            view->showGraphDialog (replaceFileDialog (target), [onReplace = std::move (onReplace)] (bool accepted, const UI::GraphDialogModel&)
            {
                if (accepted)
                    onReplace();
            });
        return true;
    }

    // Submodule files are replaced whole or not at all, like patch files; a failed write is shown.
    bool patchFilesWriteSubmoduleFile (UI::GraphViewComponent* view, const juce::File& file, const juce::String& text)
    {
        // Empty text stands for a submodule that could not be turned into text. It becomes a
        // failure before any write, so an existing good file is not replaced by an empty one.
        const auto written = text.isNotEmpty() ? Serialization::replaceTextFileDurably (file, text, "\r\n")
                                               : juce::Result::fail ("The submodule could not be written as text.");
        if (written.wasOk())
            return true;

        if (view != nullptr)
            view->showGraphDialog (patchSaveFailureDialog (file, "The file could not be written. " + written.getErrorMessage()
                                                                     + " The previous file was left unchanged."),
                                   {});
        return false;
    }
} // namespace

//==============================================================================
void AudioPluginAudioProcessorEditor::installPresetHooks()
{
    graphEditor->hooks.loadPresetRecord = [safeThis = PatchFilesSafeEditor (this)] (const Presets::PresetRecord& record)
    {
        // The record is captured by copy, because the reference belongs to the caller of the hook
        // and may be gone when the posted call runs. Posting also lets the browser's own callback
        // finish before the load rebuilds the view.
        juce::MessageManager::callAsync ([safeThis, record]
        {
            if (safeThis != nullptr)
                safeThis->loadPresetRecord (record);
        });
    };
    // The canvas's module creation from a saved submodule: called on the message thread by the
    // view this editor owns.
    graphEditor->hooks.savedSubmoduleFactory = [this] (const Presets::PresetRecord& record, juce::Point<float> graphPosition)
    {
        // Runs directly rather than posted, since the view waits for the id of the inserted
        // module. The position is already in graph coordinates.
        return insertPresetAtPosition (record, graphPosition);
    };
}

// Takes part in the same route as the load chooser: the path is checked here, then
// loadPatchFileAsking decides whether unsaved changes need a question. The absolute path test
// comes before juce::File is built, which expects one.
void AudioPluginAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first file counts; a drop whose first file is no patch does nothing.
    if (files.isEmpty() || ! isPatchFilePath (files[0]) || ! juce::File::isAbsolutePath (files[0]))
        return;

    juce::MessageManager::callAsync ([safeThis = PatchFilesSafeEditor (this), file = juce::File (files[0])]
    {
        if (safeThis != nullptr)
            safeThis->loadPatchFileAsking (file);
    });
}

void AudioPluginAudioProcessorEditor::showLoadChooser()
{
    // The same member holds the save choosers, so opening any chooser closes the one before it.
    // Resetting first destroys the old one before the new one is constructed; assignment alone
    // would do it the other way round.
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser> ("Load Graph State", chooserStartFolder (false),
                                                       juce::String ("*") + patchFileExtension + ";*" + submoduleFileExtension,
                                                       true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = PatchFilesSafeEditor (this)] (const juce::FileChooser& finished)
    {
        const auto file = finished.getResult();
        // A cancelled chooser returns an empty File, which fails the existence test, so cancelling
        // leaves the remembered folder as it was.
        if (safeThis == nullptr || ! file.existsAsFile())
            return;

        safeThis->processor.setLastPatchFolder (patchFilesFolderOf (file));
        safeThis->loadPatchFileAsking (file);
    });
}

// Puts the question about unsaved changes in front of loadPreset. A submodule file skips it,
// because it is added to the shown graph as an undoable edit and replaces nothing.
void AudioPluginAudioProcessorEditor::loadPatchFileAsking (const juce::File& file)
{
    if (! file.hasFileExtension (submoduleFileExtension) && processor.hasUnsavedStructureChanges() && graphEditor != nullptr)
    {
        // The dialog returns at once and the load continues from its accept callback, by which
        // time the window may have closed; hence the pointer check there. Declining simply drops
        // the request.
        graphEditor->showGraphDialog (UI::discardChangesBeforeLoadDialog(), UI::runOnAccept ([safeThis = PatchFilesSafeEditor (this), file]
        {
            if (safeThis != nullptr)
                safeThis->loadPreset (file);
        }));
        return;
    }

    loadPreset (file);
}

// Loads a patch or inserts a submodule, chosen by extension, without asking anything. The work is
// posted even when called from a dialog or chooser callback, so the view is not rebuilt while that
// callback is still on the stack.
void AudioPluginAudioProcessorEditor::loadPreset (const juce::File& file)
{
    juce::MessageManager::callAsync ([safeThis = PatchFilesSafeEditor (this), file]
    {
        if (safeThis == nullptr)
            return;

        auto& self = *safeThis;

        if (file.hasFileExtension (submoduleFileExtension))
        {
            // Read as patch files are: a special file, a huge one or an unreadable one is refused
            // with the reason instead of stalling or exhausting the message thread.
            const auto bytes = Serialization::readRegularFileCapped (file, Serialization::maximumDocumentTextBytes);
            if (! bytes.has_value())
            {
                self.showPatchLoadFailure (file, Serialization::describeUnreadableFile (file, Serialization::maximumDocumentTextBytes));
                return;
            }

            const auto text = Serialization::documentTextFromBytes (*bytes);
            // No position comes with a file, so false makes insertSubmodulePatch ignore the empty
            // point and use the centre of the view.
            self.insertSubmodulePatch (text, file, submoduleNameFromFile (file), false, {});
            return;
        }

        // A knob turn still pending belongs to the patch being replaced.
        if (self.graphEditor != nullptr)
            self.graphEditor->commitPendingCanvasEdit();
        // On failure the reason is shown and the resync is skipped, so the open scopes and the
        // view are not reset.
        if (! self.processor.loadPatchFromPath (file))
        {
            self.showPatchLoadFailure (file, self.processor.getLastLoadError());
            return;
        }

        // The view's components and scope stack still refer to the replaced graph, so they are
        // rebuilt before any dialog goes up. The resync also records the new load revision, which
        // keeps the next periodic refresh from rebuilding a second time.
        if (self.graphEditor != nullptr)
            self.resyncAfterGraphReload();
        self.showPatchLoadProblems (self.processor.takePendingLoadReport());
    });
}

// Loads from a record's text instead of a path, which lets embedded presets and files share one
// route. It works at once, not posted; the hook that calls it has already done the posting.
void AudioPluginAudioProcessorEditor::loadPresetRecord (const Presets::PresetRecord& record)
{
    const auto source = patchFilesSourceOf (record);
    const auto text = Presets::loadPresetText (record);

    if (! text.has_value())
    {
        juce::String details ("The preset file could not be read.");
        // The reason can be looked up only for a record backed by a file. An embedded one has no
        // path to examine, so it gets the general sentence alone.
        if (record.resourceName.empty() && record.file != juce::File())
            details << ' ' << Serialization::describeUnreadableFile (record.file, Serialization::maximumDocumentTextBytes);
        showPatchLoadFailure (source, details);
        return;
    }

    if (record.kind == Presets::PresetKind::Submodule)
    {
        insertSubmodulePatch (*text, source, juce::String::fromUTF8 (record.title.c_str()), false, {});
        return;
    }

    if (graphEditor != nullptr)
        graphEditor->commitPendingCanvasEdit();
    if (! processor.loadPatchFileDefault (*text, source))
    {
        showPatchLoadFailure (source, processor.getLastLoadError());
        return;
    }

    // Mix and metadata change only after the load has succeeded, so a preset that fails to load
    // leaves both alone. They precede the resync, so the rebuilt view starts from the adopted
    // values.
    processor.resetMixToFullUnlessFrozen();
    processor.adoptPresetMetadata (record);
    if (graphEditor != nullptr)
        resyncAfterGraphReload();
    showPatchLoadProblems (processor.takePendingLoadReport());
}

std::optional<Loomwork::Uuid> AudioPluginAudioProcessorEditor::insertPresetAtPosition (const Presets::PresetRecord& record,
                                                                                        juce::Point<float> graphPosition)
{
    // Unreadable text ends here without a dialog; the caller sees just the missing id. Text that
    // reads but does not form a submodule is reported by insertSubmodulePatch.
    const auto text = Presets::loadPresetText (record);
    if (! text.has_value())
        return std::nullopt;

    return insertSubmodulePatch (*text, patchFilesSourceOf (record), juce::String::fromUTF8 (record.title.c_str()), true, graphPosition);
}

// Builds the module first and touches the graph only once that worked, so a failure leaves the
// patch as it was. Returns the new module's id, or nothing when there is no graph, no text or no
// valid submodule.
std::optional<Loomwork::Uuid> AudioPluginAudioProcessorEditor::insertSubmodulePatch (const juce::String& text, const juce::File& source,
                                                                                      const juce::String& name, bool hasPosition,
                                                                                      juce::Point<float> position)
{
    if (graphEditor == nullptr || graphEditor->getGraph() == nullptr || text.isEmpty())
        return std::nullopt;

    juce::String problems;
    // `problems` serves both outcomes: the reason when no module comes back, or the warnings about
    // a module that was still built, shown after it has been inserted.
    auto module = processor.loadSubmodulePatch (*graphEditor->getGraph(), text, source, name, &problems);

    if (module == nullptr)
    {
        showPatchLoadFailure (source, problems);
        return std::nullopt;
    }

    // Stores the positions and other view state of the existing nodes in the scope's records
    // before the edit changes the canvas.
    captureNodeUiStateIfCurrent();
    const auto viewCentre = juce::Point<float> (static_cast<float> (graphEditor->getWidth()) * 0.5f,
                                                static_cast<float> (graphEditor->getHeight()) * 0.5f);
    // A view of 800 by 600 has its centre at (400, 300) in view coordinates; viewToGraph turns
    // that into the graph point for the current pan and zoom.
    const auto point = hasPosition ? position : graphEditor->viewToGraph (viewCentre);
    // Read before the move below, after which `module` is null.
    const auto id = module->id;

    graphEditor->addNodeUndoable (std::move (module), point);
    graphEditor->notifyCanvasChanged();
    showPatchLoadProblems (problems);
    return id;
}

void AudioPluginAudioProcessorEditor::showPatchLoadFailure (const juce::File& file, const juce::String& details)
{
    if (graphEditor != nullptr)
        graphEditor->showGraphDialog (patchLoadFailureDialog (file, details), {});
}

void AudioPluginAudioProcessorEditor::showPatchLoadProblems (const juce::String& text)
{
    // No model means there is nothing worth reporting, so a clean load shows no dialog.
    if (auto model = patchLoadProblemsDialog (text); model.has_value() && graphEditor != nullptr)
        graphEditor->showGraphDialog (std::move (*model), {});
}

//==============================================================================
void AudioPluginAudioProcessorEditor::savePatch()
{
    const auto file = processor.getCurrentPatchFile();

    // A patch never saved, or whose file has gone since, needs a name first.
    if (! file.existsAsFile())
    {
        // Goes through the view's action hook, the same one its other commands use, rather than
        // opening the chooser here. The save then continues in onPatchFileChosen.
        if (graphEditor != nullptr && graphEditor->actionHook)
            graphEditor->actionHook (UI::GraphViewComponent::GraphAction::saveAs);
        return;
    }

    // Brings the window in line with the processor and stores the view's node state in the records
    // before the graph is checked and written.
    refreshFromProcessor();
    if (! confirmPatchSavable (&processor.getGraph()))
        return;

    if (! processor.savePreset (file) && graphEditor != nullptr)
        graphEditor->showGraphDialog (patchSaveFailureDialog (file, processor.getLastSaveError()), {});
}

void AudioPluginAudioProcessorEditor::showSaveAsChooser()
{
    patchFilesLaunchSaveChooser (fileChooser, "Save Graph State", chooserStartFile (chooserStartFolder (true), currentPatchTitle(), patchFileExtension),
                                 juce::String ("*") + patchFileExtension,
                                 [safeThis = PatchFilesSafeEditor (this)] (const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->onPatchFileChosen (file);
    });
}

void AudioPluginAudioProcessorEditor::showSaveSubmoduleChooser()
{
    patchFilesLaunchSaveChooser (fileChooser, "Save Submodule", chooserStartFolder (true), juce::String ("*") + submoduleFileExtension,
                                 [safeThis = PatchFilesSafeEditor (this)] (const juce::File& file)
    {
        if (safeThis != nullptr)
            safeThis->onSubmoduleFileChosen (file);
    });
}

// Runs once or twice for one save. If the extension changes the name to that of an existing file,
// the first run stops at the question, and accepting calls it again with the target, which now
// equals `file` and passes straight through.
void AudioPluginAudioProcessorEditor::onPatchFileChosen (const juce::File& file)
{
    if (file == juce::File())
        return;

    // Derived from the path's bytes: a folder whose name is not UTF-8 stays the folder chosen.
    processor.setLastPatchFolder (patchFilesFolderOf (file));
    const auto target = Serialization::withFileExtensionKeepingBytes (file, patchFileExtension);
    if (patchFilesAskBeforeReplacing (graphEditor.get(), file, target, [safeThis = PatchFilesSafeEditor (this), target]
        {
            if (safeThis != nullptr)
                safeThis->onPatchFileChosen (target);
        }))
        return;

    refreshFromProcessor();
    // confirmPatchSavable has already told the user why, so the return needs no message of its
    // own.
    if (! confirmPatchSavable (&processor.getGraph()))
        return;

    if (! processor.savePresetAs (target))
    {
        if (graphEditor != nullptr)
            graphEditor->showGraphDialog (patchSaveFailureDialog (target, processor.getLastSaveError()), {});
        return;
    }

    // The title and id the save gave the patch reach every view (the top bar, Patch Information).
    if (graphEditor != nullptr)
        graphEditor->notifyDocumentChanged (false);
}

// Two cases: while a nested graph is shown, that whole scope is saved; at the root, the one
// selected submodule is. With none or several modules selected, or one that is not a submodule,
// nothing is written.
void AudioPluginAudioProcessorEditor::onSubmoduleFileChosen (const juce::File& file)
{
    if (file == juce::File() || graphEditor == nullptr)
        return;

    // Derived from the path's bytes: a folder whose name is not UTF-8 stays the folder chosen.
    processor.setLastPatchFolder (patchFilesFolderOf (file));
    const auto target = Serialization::withFileExtensionKeepingBytes (file, submoduleFileExtension);
    if (patchFilesAskBeforeReplacing (graphEditor.get(), file, target, [safeThis = PatchFilesSafeEditor (this), target]
        {
            if (safeThis != nullptr)
                safeThis->onSubmoduleFileChosen (target);
        }))
        return;

    if (auto* shown = graphEditor->getGraph(); shown != nullptr && shown != &processor.getGraph())
    {
        saveSubmoduleScopeDocument (target);
        return;
    }

    const auto selected = graphEditor->getSelectedNodeComponents();
    if (selected.size() != 1)
        return;

    // The shared pointer keeps the submodule alive while its graph is checked and turned into
    // text.
    const auto submodule = std::dynamic_pointer_cast<Processors::SubmoduleProcessor> (selected.front()->getProcessor());
    if (submodule == nullptr || ! confirmPatchSavable (&submodule->innerGraph()))
        return;

    // Saved from outside, the file carries no title of its own: the preset browser names it by its file.
    patchFilesWriteSubmoduleFile (graphEditor.get(), target,
                                  submoduleFileText (&submodule->innerGraph(), submodule->innerDescriptors,
                                                     submodule->rateSettings, std::nullopt));
}

bool AudioPluginAudioProcessorEditor::saveSubmoduleScopeDocument (const juce::File& file)
{
    if (graphEditor == nullptr || graphEditor->getGraph() == nullptr || currentNodeUiMap == nullptr)
        return false;

    // Must come before the text is made, because that text is built from currentNodeUiMap, which
    // this call updates from the view.
    captureNodeUiStateIfCurrent();
    auto* graph = graphEditor->getGraph();
    if (! confirmPatchSavable (graph))
        return false;

    // The open scope's own rate settings: those of the submodule that holds the shown graph.
    auto settings = processor.getGraphRateSettings();
    // An empty path means the root graph, for which the processor's settings chosen above stand.
    // They also stand if the path no longer resolves to a submodule.
    if (const auto path = graphPathForGraph (graph); path.has_value() && ! path->empty())
        if (const auto scope = Plugin::resolveScopeForPath (processor.getGraph(), *path); scope.has_value() && scope->submodule != nullptr)
            settings = scope->submodule->rateSettings;

    // Unlike a submodule saved from outside, this document carries a title, taken from the chosen
    // file name.
    return patchFilesWriteSubmoduleFile (graphEditor.get(), file,
                                         submoduleFileText (graph, *currentNodeUiMap, settings, submoduleNameFromFile (file)));
}

// The gate before each save in this window: it checks the graph and shows the reason when it is
// refused. Callers need only stop on false.
bool AudioPluginAudioProcessorEditor::confirmPatchSavable (const Loomwork::Graph* graph)
{
    juce::String message;
    const auto savable = validatePatchForSave (graph, rootScopeTitle, message);

    if (! savable && graphEditor != nullptr)
        graphEditor->showGraphDialog (corruptPatchDialog (message), {});
    return savable;
}

} // namespace Quorvane::Nimbrel::Plugin
