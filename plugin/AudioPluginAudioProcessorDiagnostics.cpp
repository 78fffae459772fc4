// The processor's side of the diagnostics bundle: gathering the facts it reports.

#include "plugin/AudioPluginAudioProcessor.h"

#include "documents/GraphStateJsonWriter.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Plugin
{

DiagnosticBundleResult AudioPluginAudioProcessor::exportDiagnosticBundle (const juce::String& reason,
                                                                           const juce::File& parentFolder)
{
    DiagnosticFacts facts;
    facts.reason = reason;
    facts.hostInputChannels = std::max (getTotalNumInputChannels(), 0);
    facts.hostOutputChannels = std::max (getTotalNumOutputChannels(), 0);
    facts.globalSettings = globalSettings;
    facts.patchSettings = currentGraphRateSettings();

    {
        // The same lock as a host save: the bundle's host state is never a half-rebuilt tree.
        const std::scoped_lock lock (stateMutex);
        writeSessionStateLocked();
        facts.processorStateXml = diagnosticStateXmlText (session.hostState);
        facts.patchJson = Serialization::graphStateToText (
            Serialization::writeGraphState (graph.get(), session.nodeDescriptors, facts.patchSettings));
        facts.currentPresetFile = session.currentPatchFile.getFullPathName();
    }

    if (graph != nullptr)
    {
        facts.hasGraph = true;
        facts.sampleRate = graph->sampleRate.load();
        facts.blockSize = lastBlockSize.load();

        // A busy graph is reported as such rather than waited for.
        std::unique_lock graphLock (graph->mutex, std::try_to_lock);
        facts.graphLocked = ! graphLock.owns_lock();
        if (graphLock.owns_lock())
        {
            facts.nodeCount = static_cast<std::int32_t> (graph->nodes.size());
            facts.edgeCount = static_cast<std::int32_t> (graph->edges.size());
            facts.pinCount = static_cast<std::int32_t> (graph->pins.size());
        }
    }

    return writeDiagnosticBundle (facts, parentFolder);
}

} // namespace Quorvane::Nimbrel::Plugin
