// The processor as recorder of the editor's graph edits.

#include "plugin/AudioPluginAudioProcessor.h"

#include "ui/graph_view/GraphEditUndoableAction.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <utility>

namespace Quorvane::Nimbrel::Plugin
{

bool AudioPluginAudioProcessor::performGraphEditAction (UI::GraphViewComponent& view, std::unique_ptr<UI::GraphEditAction> action,
                                                        GraphViewResolver resolveView, GraphEditAppliedCallback onApplied,
                                                        const juce::String& undoName)
{
    if (action == nullptr)
        return false;

    const auto change = action->getStateChange();
    const auto kind = change.kind == UI::GraphEditStateChange::Parameter ? EditKind::parameterValues : EditKind::structure;
    const auto name = undoName.isNotEmpty() ? undoName : action->getName();

    auto wrapped = std::make_unique<UI::GraphEditUndoableAction> (
        view, std::move (action),
        [this] (UI::GraphViewComponent& target, const UI::GraphEditStateChange& applied) { handleGraphEditStateChange (target, applied); },
        std::move (resolveView), std::move (onApplied),
        [this] (const juce::String& stepName, UI::GraphEditApplyPhase phase)
        {
            const auto verb = phase == UI::GraphEditApplyPhase::Undo ? juce::String ("undo") : juce::String ("redo");
            skippedEditNotice = "Could not " + verb + " \"" + stepName
                              + "\": the graph has changed since. That step was skipped; the rest of the history is kept.";
        });

    return performUndoableEdit (std::move (wrapped), kind, name);
}

void AudioPluginAudioProcessor::handleGraphEditStateChange (UI::GraphViewComponent& view, const UI::GraphEditStateChange& change)
{
    switch (change.kind)
    {
        case UI::GraphEditStateChange::FrontPanel:
            return;

        case UI::GraphEditStateChange::HiddenParameter:
            ++hiddenParameterEdits;
            break;

        case UI::GraphEditStateChange::Parameter:
            // The module's values in the host state are written again at the next save.
            if (uuids::uuid::from_string (change.nodeId.toStdString()).has_value())
            {
                ++stateRevision;
                markHostStateDirty();
            }
            break;

        default:
            patchStructureModified = true;
            ++structureRevision;
            ++stateRevision;
            ++variantRevision;
            refreshVariantTracking();
            markHostStateDirty();
            requestGraphCompile (CompileRequestBits::runtimes);
            requestGraphCompile (CompileRequestBits::plan);
            break;
    }

    // Positions and editor state of the modules shown follow into their records.
    if (auto* records = view.getNodeRecordMap())
        view.captureNodeUiState (*records);
    else if (view.isEditingRootGraph() && view.getGraph() == graph.get())
        view.captureNodeUiState (session.nodeDescriptors);
}

juce::String AudioPluginAudioProcessor::takeSkippedEditNotice()
{
    return std::exchange (skippedEditNotice, {});
}

} // namespace Quorvane::Nimbrel::Plugin
