// The processor as recorder of the editor's graph edits: it holds the recorder the editor layer
// installs (ui/editor/ProcessorGraphEdits.h) and keeps its own books of what was applied.

#include "plugin/AudioPluginAudioProcessor.h"

#include <utility>

namespace Quorvane::Nimbrel::Plugin
{

void AudioPluginAudioProcessor::setGraphEditRecorder (GraphEditRecorder recorder)
{
    graphEditRecorder = std::move (recorder);
}

void AudioPluginAudioProcessor::setPendingEditCommitter (std::function<void()> commitPendingEdit)
{
    pendingEditCommitter = std::move (commitPendingEdit);
}

void AudioPluginAudioProcessor::commitPendingEditorEdit()
{
    if (pendingEditCommitter)
        pendingEditCommitter();
}

bool AudioPluginAudioProcessor::performGraphEditAction (UI::GraphViewComponent& view, std::unique_ptr<UI::GraphEditAction>&& action,
                                                        GraphViewResolver resolveView, GraphEditAppliedCallback onApplied,
                                                        const juce::String& undoName)
{
    // Without a recorder nothing is recorded and the action stays with the caller, unperformed.
    if (! graphEditRecorder)
        return false;
    return graphEditRecorder (view, action, std::move (resolveView), std::move (onApplied), undoName);
}

void AudioPluginAudioProcessor::noteAppliedGraphEdit (AppliedGraphEdit edit)
{
    switch (edit)
    {
        case AppliedGraphEdit::hiddenParameter:
            ++hiddenParameterEdits;
            break;

        case AppliedGraphEdit::moduleParameter:
            ++stateRevision;
            markHostStateDirty();
            break;

        case AppliedGraphEdit::structure:
            patchStructureModified = true;
            forgetSavedStateMatch();
            ++structureRevision;
            ++stateRevision;
            ++variantRevision;
            refreshVariantTracking();
            markHostStateDirty();
            requestGraphCompile (CompileRequestBits::runtimes);
            requestGraphCompile (CompileRequestBits::plan);
            break;
    }
}

void AudioPluginAudioProcessor::setSkippedEditNotice (juce::String notice)
{
    skippedEditNotice = std::move (notice);
    // The histories stand past a step that changed nothing: their place no longer says what the
    // patch holds, and the saved state is out of reach.
    savedEditMark.reset();
    backAtSavedState = false;
}

juce::String AudioPluginAudioProcessor::takeSkippedEditNotice()
{
    return std::exchange (skippedEditNotice, {});
}

} // namespace Quorvane::Nimbrel::Plugin
