#pragma once

// The Pd benchmarks' patch: In -> Pd -> Out alone in a plug-in processor, the module running the
// built-in patch, and the message loop they turn while its engine starts.

#include "BenchGraph.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own step of its Linux message loop (what its modal loops call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace nimbrel::bench
{

// Delivers the processor's messages for `milliseconds`.
inline void dispatchMessagesFor (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// The manifest as shipped with the slack chosen at `slack` blocks.
inline np::PdManifest pdManifestWithSlack (int slack)
{
    auto manifest = np::defaultPdManifest();
    manifest.slackBlocks = slack;
    manifest.slackBlocksChosen = true;
    return manifest;
}

// Makes the processor's patch In -> Pd -> Out alone, the Pd module running `manifest` with the
// built-in patch or `patchText`.
inline np::PdPatchProcessor& pdBetweenInAndOut (Quorvane::Nimbrel::Plugin::AudioPluginAudioProcessor& processor,
                                                const np::PdManifest& manifest, const std::string& patchText = np::defaultPdPatchText())
{
    auto& graph = processor.getGraph();
    std::vector<lw::Uuid> ids;
    {
        const std::scoped_lock lock (graph.mutex);
        ids = graph.nodeOrder;
    }
    for (const auto& id : ids)
        graph.removeNode (id);

    const auto in = addModule (graph, "AudioIn1NodeProcessor");
    const auto out = addModule (graph, "AudioOut1NodeProcessor");
    const auto made = addModule (graph, "PdPatchProcessor");
    const auto audio = lw::PinKind::audio;
    (void) graph.connect (pinIdsInIndexOrder (in->outputs, audio).front(), pinIdsInIndexOrder (made->inputs, audio).front());
    (void) graph.connect (pinIdsInIndexOrder (made->outputs, audio).front(), pinIdsInIndexOrder (out->inputs, audio).front());
    auto& module = static_cast<np::PdPatchProcessor&> (*made);
    module.applyPatchAndManifest (patchText, np::writePdManifest (manifest), true);
    return module;
}

} // namespace nimbrel::bench
