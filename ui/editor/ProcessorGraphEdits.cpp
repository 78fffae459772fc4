/*
 * Connects edits made in a graph view to the processor's undo history. The installed recorder
 * takes an action, wraps it with callbacks and hands the result to performUndoableEdit under the
 * edit kind its state change calls for. Each applied step comes back through
 * handleGraphEditStateChange, which tells the processor what sort of edit took place and then
 * captures the view's node state. The callbacks hold the processor by raw pointer, so it must
 * outlive the recorder and each wrapped action.
 */
#include "ui/editor/ProcessorGraphEdits.h"

#include "ui/graph_view/GraphEditUndoableAction.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <utility>

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    // Returns false when there is no action, otherwise whatever performUndoableEdit reports. The
    // action comes in by reference and is handed on to the wrapper, so the caller must not count
    // on still holding it afterwards.
    bool recordGraphEdit (AudioPluginAudioProcessor& processor, UI::GraphViewComponent& view,
                          std::unique_ptr<UI::GraphEditAction>& action, AudioPluginAudioProcessor::GraphViewResolver resolveView,
                          AudioPluginAudioProcessor::GraphEditAppliedCallback onApplied, const juce::String& undoName)
    {
        if (action == nullptr)
            return false;

        // The state change and the name are read before the action is moved into the wrapper
        // below; after the move the pointer can no longer be used.
        const auto change = action->getStateChange();
        const auto kind = change.kind == UI::GraphEditStateChange::Parameter ? AudioPluginAudioProcessor::EditKind::parameterValues
                                                                              : AudioPluginAudioProcessor::EditKind::structure;
        // A name given by the caller wins; an empty one falls back to the action's own.
        const auto name = undoName.isNotEmpty() ? undoName : action->getName();

        auto* owner = &processor;
        auto wrapped = std::make_unique<UI::GraphEditUndoableAction> (
            view, std::move (action),
            [owner] (UI::GraphViewComponent& target, const UI::GraphEditStateChange& applied)
            {
                handleGraphEditStateChange (*owner, target, applied);
            },
            std::move (resolveView), std::move (onApplied),
            [owner] (const juce::String& stepName, UI::GraphEditApplyPhase phase)
            {
                // Any phase other than Undo is worded as "redo".
                const auto verb = phase == UI::GraphEditApplyPhase::Undo ? juce::String ("undo") : juce::String ("redo");
                owner->setSkippedEditNotice ("Could not " + verb + " \"" + stepName
                                             + "\": the graph has changed since. That step was skipped; the rest of the history is kept.");
            });

        return processor.performUndoableEdit (std::move (wrapped), kind, name);
    }
} // namespace

void installGraphEditRecording (AudioPluginAudioProcessor& processor)
{
    auto* owner = &processor;
    processor.setGraphEditRecorder ([owner] (UI::GraphViewComponent& view, std::unique_ptr<UI::GraphEditAction>& action,
                                             AudioPluginAudioProcessor::GraphViewResolver resolveView,
                                             AudioPluginAudioProcessor::GraphEditAppliedCallback onApplied, const juce::String& undoName)
    {
        return recordGraphEdit (*owner, view, action, std::move (resolveView), std::move (onApplied), undoName);
    });
}

// Node state goes to the view's own record map when it has one. Otherwise the processor's
// descriptors are written only while the view edits the root graph and shows the very graph the
// processor holds, so a view on some other graph leaves them alone.
void handleGraphEditStateChange (AudioPluginAudioProcessor& processor, UI::GraphViewComponent& view, const UI::GraphEditStateChange& change)
{
    using Applied = AudioPluginAudioProcessor::AppliedGraphEdit;
    switch (change.kind)
    {
        case UI::GraphEditStateChange::FrontPanel:
            // Returns rather than breaks, so the capture of node state after the switch is skipped
            // as well.
            return;

        case UI::GraphEditStateChange::HiddenParameter:
            processor.noteAppliedGraphEdit (Applied::hiddenParameter);
            break;

        // A node id that does not parse as a UUID is not reported to the processor, but the
        // capture below still runs.
        case UI::GraphEditStateChange::Parameter:
            // The module's values in the host state are written again at the next save.
            if (uuids::uuid::from_string (change.nodeId.toStdString()).has_value())
                processor.noteAppliedGraphEdit (Applied::moduleParameter);
            break;

        // Any kind not named above counts as structure, including one added later without its own
        // case.
        default:
            processor.noteAppliedGraphEdit (Applied::structure);
            break;
    }

    // Positions and editor state of the modules shown follow into their records.
    if (auto* records = view.getNodeRecordMap())
        view.captureNodeUiState (*records);
    else if (view.isEditingRootGraph() && view.getGraph() == &processor.getGraph())
        view.captureNodeUiState (processor.getNodeDescriptors());
}

} // namespace Quorvane::Nimbrel::Plugin
