// The processor as listener of its graph, its host notification and its undo histories.

#include "plugin/AudioPluginAudioProcessor.h"

#include "documents/GraphStateJsonWriter.h"
#include "documents/PatchDocument.h"
#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

#include <algorithm>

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
            ++stateRevision;
            markHostStateDirty();
            return;

        case GraphEventKind::bindingsChanged:
            ++instanceStateRevision;
            markHostStateDirty();
            requestGraphCompile (CompileRequestBits::runtimes);
            return;

        default:
            break;
    }

    patchStructureModified = true;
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
        patchValuesModified = true;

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

    // The first edit of an unmodified patch starts from its saved state: taken again here, since
    // the editor fills in what a load left open (module positions) after the load.
    if (! (patchStructureModified.load() || patchValuesModified.load()))
        noteSavedState();

    // Steps of either history stay: undo and redo walk both in the order the edits were made.
    auto& target = historyOf (kind);
    target.beginNewTransaction (name);
    if (! target.perform (action.release()))
        return false;

    // A new edit ends what could be redone, in both histories.
    editOrder.resize (editOrderPosition);
    editOrder.push_back (kind);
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
    for (const auto kind : { EditKind::structure, EditKind::parameterValues })
    {
        const auto& history = historyOf (kind);
        const auto undoable = static_cast<std::size_t> (history.getUndoDescriptions().size());
        auto listed = static_cast<std::size_t> (std::count (editOrder.begin(), editOrder.begin() + static_cast<std::ptrdiff_t> (editOrderPosition), kind));
        for (std::size_t index = 0; listed > undoable && index < editOrderPosition;)
        {
            if (editOrder[index] != kind)
            {
                ++index;
                continue;
            }
            editOrder.erase (editOrder.begin() + static_cast<std::ptrdiff_t> (index));
            --editOrderPosition;
            --listed;
        }

        const auto redoable = static_cast<std::size_t> (history.getRedoDescriptions().size());
        auto listedRedo = static_cast<std::size_t> (std::count (editOrder.begin() + static_cast<std::ptrdiff_t> (editOrderPosition), editOrder.end(), kind));
        for (auto index = editOrder.size(); listedRedo > redoable && index > editOrderPosition; --index)
        {
            if (editOrder[index - 1] != kind)
                continue;
            editOrder.erase (editOrder.begin() + static_cast<std::ptrdiff_t> (index - 1));
            --listedRedo;
        }
    }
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
}

bool AudioPluginAudioProcessor::undo()
{
    if (editOrderPosition == 0)
        return false;

    auto& history = historyOf (editOrder[editOrderPosition - 1]);
    const auto undone = history.undo();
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

    auto& history = historyOf (editOrder[editOrderPosition]);
    const auto redone = history.redo();
    if (redone)
        ++editOrderPosition;
    reconcileEditOrder();
    if (redone)
        checkForSavedState();
    return redone;
}

//==============================================================================
juce::String AudioPluginAudioProcessor::patchStateText()
{
    // The live values, not the variant base a save writes: what the user hears and sees.
    const std::scoped_lock lock (stateMutex);
    const auto graphState = Serialization::writeGraphState (graph.get(), session.nodeDescriptors, currentGraphRateSettings());
    return Serialization::writePatchDocumentText (session.patchDocument, Serialization::patchJsonText (graphState)).text;
}

void AudioPluginAudioProcessor::noteSavedState()
{
    savedStateText = patchStateText();
    savedStateRevision = stateRevision.load();
}

void AudioPluginAudioProcessor::checkForSavedState()
{
    // Only asked while the patch counts as modified: an unmodified one is at its saved state anyway.
    if (savedStateText.isEmpty() || ! (patchStructureModified.load() || patchValuesModified.load()))
        return;
    const auto revision = stateRevision.load();
    if (patchStateText() == savedStateText)
        savedStateRevision = revision;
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
    return editOrderPosition > 0 ? historyOf (editOrder[editOrderPosition - 1]).getUndoDescription() : juce::String();
}

juce::String AudioPluginAudioProcessor::redoDescription() const
{
    return editOrderPosition < editOrder.size() ? historyOf (editOrder[editOrderPosition]).getRedoDescription() : juce::String();
}

} // namespace Quorvane::Nimbrel::Plugin
