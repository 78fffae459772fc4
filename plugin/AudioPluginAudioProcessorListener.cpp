// The processor as listener of its graph, its host notification and its undo histories.

#include "plugin/AudioPluginAudioProcessor.h"

#include "documents/PatchMetadata.h"
#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

#include <algorithm>
#include <utility>

namespace Quorvane::Nimbrel::Plugin
{

using Loomwork::GraphEventKind;

void AudioPluginAudioProcessor::onGraphChanged (const Loomwork::GraphEvent& event)
{
    if (compiler == nullptr || compiler->isPaused())
        return;

    // Cables decide which parameters the variants leave alone.
    switch (event.kind)
    {
        case GraphEventKind::nodeAdded:
        case GraphEventKind::nodeRemoved:
        case GraphEventKind::pinsChanged:
        case GraphEventKind::edgeAdded:
        case GraphEventKind::edgeRemoved:
            refreshVariantTracking();
            break;

        default:
            break;
    }

    switch (event.kind)
    {
        case GraphEventKind::parameterChanged:
            patchValuesModified = true;
            noteChangeOutsideSteps();
            ++stateRevision;
            markHostStateDirty();
            return;

        case GraphEventKind::bindingsChanged:
            ++instanceStateRevision;
            markHostStateDirty();
            requestGraphCompile (CompileRequestBits::runtimes);
            return;

        case GraphEventKind::latencyChanged:
            // Nothing saved changed: the patch and the host's state stay clean. The plan reckons
            // the latency again, and the host is told it.
            requestGraphCompile (CompileRequestBits::plan);
            return;

        default:
            break;
    }

    patchStructureModified = true;
    noteChangeOutsideSteps();
    ++structureRevision;
    ++stateRevision;

    const bool nodeAddedOrRemoved = event.kind == GraphEventKind::nodeAdded || event.kind == GraphEventKind::nodeRemoved;
    if (nodeAddedOrRemoved)
        ++instanceStateRevision;

    markHostStateDirty();

    if (event.kind == GraphEventKind::nodeAdded)
        syncAudioIoModuleChannels();

    if (event.kind == GraphEventKind::pinsChanged)
    {
        syncAudioIoModuleChannels();
        requestGraphCompile (CompileRequestBits::full);
    }

    if (nodeAddedOrRemoved || event.kind == GraphEventKind::edgeAdded || event.kind == GraphEventKind::edgeRemoved)
    {
        requestGraphCompile (CompileRequestBits::runtimes);
        requestGraphCompile (CompileRequestBits::plan);
    }
}

void AudioPluginAudioProcessor::onGraphParameterChanged (Loomwork::NodeProcessor& node, const Loomwork::Parameter& parameter,
                                                         const std::string& key)
{
    if (compiler == nullptr || compiler->isPaused())
        return;

    // Values held by a variant or driven by a cable are tracked by the variant machinery; every
    // other saveable, visible, non-structural value makes the patch differ from its file.
    if (parameter.saveable && ! node.isHiddenParameter (key)
        && ! node.isStructuralParameter (const_cast<Loomwork::Parameter*> (&parameter))
        && ! cableDrivenParameters.contains (&parameter) && ! variantHeldParameters.contains (&parameter))
    {
        patchValuesModified = true;
        noteChangeOutsideSteps();
    }

    ++stateRevision;
    markHostStateDirty();
}

void AudioPluginAudioProcessor::addGraphListener (Loomwork::Graph& graphToWatch)
{
    graphToWatch.addListener (this);
}

void AudioPluginAudioProcessor::removeGraphListener (Loomwork::Graph& graphToWatch)
{
    graphToWatch.removeListener (this);
}

//==============================================================================
void AudioPluginAudioProcessor::markHostStateDirty()
{
    refusedHostState.forget (false);
    markEditorLayoutChanged();
}

void AudioPluginAudioProcessor::markEditorLayoutChanged()
{
    if (! hostNotificationPending.exchange (true))
        notifyHostNonParameterStateChanged();
}

void AudioPluginAudioProcessor::notifyHostNonParameterStateChanged()
{
    juce::MessageManager::callAsync ([this, alive = aliveToken]
    {
        if (! alive->load())
            return;

        hostNotificationPending = false;
        ++hostNotifications;
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    });
}

//==============================================================================
bool AudioPluginAudioProcessor::performUndoableEdit (std::unique_ptr<juce::UndoableAction> action, EditKind kind,
                                                     const juce::String& name)
{
    if (action == nullptr)
        return false;

    // An unmodified patch is at its saved state wherever the histories stand (steps of values a
    // variant holds count as no change): the first edit of it starts from there.
    if (! (patchStructureModified.load() || patchValuesModified.load()))
        noteSavedState();

    // Steps of either history stay: undo and redo walk both in the order the edits were made.
    auto& target = historyOf (kind);
    target.beginNewTransaction (name);
    if (! applyHistoryStep ([&] { return target.perform (action.release()); }))
        return false;

    // What the editor changed live before it recorded this step is this step's change.
    unrecordedChangePending = false;

    // A new edit ends what could be redone, in both histories.
    editOrder.resize (editOrderPosition);
    editOrder.push_back ({ kind, ++lastEditMark });
    ++editOrderPosition;
    reconcileEditOrder();
    return true;
}

juce::UndoManager& AudioPluginAudioProcessor::historyOf (EditKind kind) noexcept
{
    return kind == EditKind::parameterValues ? secondaryUndoManager : primaryUndoManager;
}

const juce::UndoManager& AudioPluginAudioProcessor::historyOf (EditKind kind) const noexcept
{
    return kind == EditKind::parameterValues ? secondaryUndoManager : primaryUndoManager;
}

void AudioPluginAudioProcessor::reconcileEditOrder()
{
    // A history trims its oldest steps past its limits and drops everything when a step fails;
    // the order forgets the same steps. Redo steps the order no longer names (dropped by a newer
    // edit of the other kind) are never reached: each redo takes the step its history undid last.
    const auto ofKind = [] (EditKind kind) { return [kind] (const OrderedEdit& edit) { return edit.kind == kind; }; };
    for (const auto kind : { EditKind::structure, EditKind::parameterValues })
    {
        const auto& history = historyOf (kind);
        const auto undoable = static_cast<std::size_t> (history.getUndoDescriptions().size());
        auto listed = static_cast<std::size_t> (std::count_if (editOrder.begin(), editOrder.begin() + static_cast<std::ptrdiff_t> (editOrderPosition), ofKind (kind)));
        for (std::size_t index = 0; listed > undoable && index < editOrderPosition;)
        {
            if (editOrder[index].kind != kind)
            {
                ++index;
                continue;
            }
            dropUndoableEditEntry (index);
            --listed;
        }

        const auto redoable = static_cast<std::size_t> (history.getRedoDescriptions().size());
        auto listedRedo = static_cast<std::size_t> (std::count_if (editOrder.begin() + static_cast<std::ptrdiff_t> (editOrderPosition), editOrder.end(), ofKind (kind)));
        for (auto index = editOrder.size(); listedRedo > redoable && index > editOrderPosition; --index)
        {
            if (editOrder[index - 1].kind != kind)
                continue;
            editOrder.erase (editOrder.begin() + static_cast<std::ptrdiff_t> (index - 1));
            --listedRedo;
        }
    }
}

void AudioPluginAudioProcessor::dropUndoableEditEntry (std::size_t index)
{
    const auto at = editOrder.begin() + static_cast<std::ptrdiff_t> (index);
    const bool savedAtOrBelow = savedEditMark == bottomEditMark
                             || std::any_of (editOrder.begin(), at, [this] (const OrderedEdit& edit) { return savedEditMark == edit.mark; });
    if (savedAtOrBelow)
        savedEditMark.reset();
    if (index == 0)
        bottomEditMark = at->mark;
    editOrder.erase (at);
    --editOrderPosition;
}

void AudioPluginAudioProcessor::clearParameterEditHistory()
{
    secondaryUndoManager.clearUndoHistory();
    reconcileEditOrder();
}

void AudioPluginAudioProcessor::clearEditHistory()
{
    primaryUndoManager.clearUndoHistory();
    secondaryUndoManager.clearUndoHistory();
    editOrder.clear();
    editOrderPosition = 0;
    bottomEditMark = ++lastEditMark;
}

std::uint64_t AudioPluginAudioProcessor::currentEditMark() const noexcept
{
    return editOrderPosition > 0 ? editOrder[editOrderPosition - 1].mark : bottomEditMark;
}

bool AudioPluginAudioProcessor::applyHistoryStep (const std::function<bool()>& apply)
{
    ++stepsBeingApplied;
    const auto applied = apply();
    --stepsBeingApplied;
    return applied;
}

bool AudioPluginAudioProcessor::undo()
{
    if (editOrderPosition == 0)
        return false;

    // A live edit still without its step is a change no step records: undo cannot take it back.
    if (std::exchange (unrecordedChangePending, false))
        forgetSavedStateMatch();

    auto& history = historyOf (editOrder[editOrderPosition - 1].kind);
    const auto undone = applyHistoryStep ([&history] { return history.undo(); });
    if (undone)
        --editOrderPosition;
    reconcileEditOrder();
    if (undone)
        checkForSavedState();
    return undone;
}

bool AudioPluginAudioProcessor::redo()
{
    if (editOrderPosition >= editOrder.size())
        return false;

    if (std::exchange (unrecordedChangePending, false))
        forgetSavedStateMatch();

    auto& history = historyOf (editOrder[editOrderPosition].kind);
    const auto redone = applyHistoryStep ([&history] { return history.redo(); });
    if (redone)
        ++editOrderPosition;
    reconcileEditOrder();
    if (redone)
        checkForSavedState();
    return redone;
}

//==============================================================================
void AudioPluginAudioProcessor::noteSavedState()
{
    savedEditMark = currentEditMark();
    savedMetadata = Serialization::writePatchMetadataTree (session.patchDocument.metadata);
    unrecordedChangePending = false;
    backAtSavedState = true;
}

void AudioPluginAudioProcessor::checkForSavedState()
{
    // Only asked while the patch counts as modified: an unmodified one is at its saved state anyway.
    if (! (patchStructureModified.load() || patchValuesModified.load()))
        return;
    // Patch Information records no step: its fields must read as they did too.
    if (savedEditMark == currentEditMark() && ! unrecordedChangePending
        && savedMetadata.isEquivalentTo (Serialization::writePatchMetadataTree (session.patchDocument.metadata)))
        backAtSavedState = true;
}

void AudioPluginAudioProcessor::forgetSavedStateMatch() noexcept
{
    backAtSavedState = false;
    if (stepsBeingApplied == 0)
        savedEditMark.reset();
}

void AudioPluginAudioProcessor::noteChangeOutsideSteps() noexcept
{
    if (deliveringAudioThreadEvents)
        return forgetSavedStateMatch();
    backAtSavedState = false;
    if (stepsBeingApplied == 0)
        unrecordedChangePending = true;
}

bool AudioPluginAudioProcessor::canUndo() const
{
    return editOrderPosition > 0;
}

bool AudioPluginAudioProcessor::canRedo() const
{
    return editOrderPosition < editOrder.size();
}

juce::String AudioPluginAudioProcessor::undoDescription() const
{
    return editOrderPosition > 0 ? historyOf (editOrder[editOrderPosition - 1].kind).getUndoDescription() : juce::String();
}

juce::String AudioPluginAudioProcessor::redoDescription() const
{
    return editOrderPosition < editOrder.size() ? historyOf (editOrder[editOrderPosition].kind).getRedoDescription() : juce::String();
}

} // namespace Quorvane::Nimbrel::Plugin
