// The processor as listener of its graph, its host notification and its undo histories.

#include "plugin/AudioPluginAudioProcessor.h"

#include "engine/NodeProcessor.h"
#include "engine/Parameter.h"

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

    auto& target = kind == EditKind::parameterValues ? secondaryUndoManager : primaryUndoManager;

    if (kind != EditKind::parameterValues)
        secondaryUndoManager.clearUndoHistory();

    target.beginNewTransaction (name);
    return target.perform (action.release());
}

bool AudioPluginAudioProcessor::undo()
{
    return secondaryUndoManager.canUndo() ? secondaryUndoManager.undo() : primaryUndoManager.undo();
}

bool AudioPluginAudioProcessor::redo()
{
    return secondaryUndoManager.canRedo() ? secondaryUndoManager.redo() : primaryUndoManager.redo();
}

bool AudioPluginAudioProcessor::canUndo() const
{
    return secondaryUndoManager.canUndo() || primaryUndoManager.canUndo();
}

bool AudioPluginAudioProcessor::canRedo() const
{
    return secondaryUndoManager.canRedo() || primaryUndoManager.canRedo();
}

juce::String AudioPluginAudioProcessor::undoDescription() const
{
    return secondaryUndoManager.canUndo() ? secondaryUndoManager.getUndoDescription() : primaryUndoManager.getUndoDescription();
}

juce::String AudioPluginAudioProcessor::redoDescription() const
{
    return secondaryUndoManager.canRedo() ? secondaryUndoManager.getRedoDescription() : primaryUndoManager.getRedoDescription();
}

} // namespace Quorvane::Nimbrel::Plugin
