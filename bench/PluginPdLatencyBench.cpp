// The latency a Pd module between In and Out tells the host, beside the latency the host hears:
// an impulse through the plug-in processor at host buffers of 64 to 1,024 samples and a slack of
// 1 and 2 Pd blocks, with the real Pure Data program rendering offline (every answer waited for,
// so the measurement is exact). "told_samples" is what the processor reports to the host once it
// settled, "measured_samples" where the impulse fed at the first sample of a buffer comes out,
// "pd_block" the Pd block the module runs (raised to cover the host's buffer); the time is one
// impulse's trip, a few host buffers.
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=PdThroughPlugin   (the processor and
//   the list of allowed Pd patches live under HOME)

#include "BenchGraph.h"

#include "plugin/AudioPluginAudioProcessor.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace juce
{
// The framework's own step of its Linux message loop (what its modal loops call).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace np = Quorvane::Nimbrel::Processors;
namespace plugin = Quorvane::Nimbrel::Plugin;

void pdBenchDispatchMessages (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Where an impulse at the first sample of a buffer leaves, counted from it; -1 past `limit`.
int pdBenchImpulseDelay (plugin::AudioPluginAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int limit)
{
    juce::MidiBuffer midi;
    const auto samples = buffer.getNumSamples();
    for (int start = 0; start < limit; start += samples)
    {
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < samples; ++i)
            if (buffer.getSample (0, i) != 0.0f)
                return start + i;
    }
    return -1;
}

void pdToldAndMeasuredLatency (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto hostBlock = static_cast<int> (state.range (0));
    const auto slack = static_cast<int> (state.range (1));

    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (48000.0, hostBlock);
    processor->setNonRealtime (true);
    auto& graph = processor->getGraph();
    {
        std::vector<Quorvane::Loomwork::Uuid> ids;
        {
            const std::scoped_lock lock (graph.mutex);
            ids = graph.nodeOrder;
        }
        for (const auto& id : ids)
            graph.removeNode (id);
    }
    const auto in = nimbrel::bench::addModule (graph, "AudioIn1NodeProcessor");
    const auto out = nimbrel::bench::addModule (graph, "AudioOut1NodeProcessor");
    const auto made = nimbrel::bench::addModule (graph, "PdPatchProcessor");
    auto& module = static_cast<np::PdPatchProcessor&> (*made);
    using nimbrel::bench::pinIdsInIndexOrder;
    const auto audio = Quorvane::Loomwork::PinKind::audio;
    (void) graph.connect (pinIdsInIndexOrder (in->outputs, audio).front(), pinIdsInIndexOrder (made->inputs, audio).front());
    (void) graph.connect (pinIdsInIndexOrder (made->outputs, audio).front(), pinIdsInIndexOrder (out->inputs, audio).front());
    auto manifest = np::defaultPdManifest();
    manifest.slackBlocks = slack;
    manifest.slackBlocksChosen = true;
    module.applyPatchAndManifest (np::defaultPdPatchText(), np::writePdManifest (manifest), true);

    // Settles: the plan runs, the engine plays, and the host has been told.
    const auto pdBlock = (hostBlock + 63) / 64 * 64;
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    bool settled = false;
    while (! settled && std::chrono::steady_clock::now() < deadline)
    {
        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
        pdBenchDispatchMessages (5);
        settled = module.statusText().rfind ("Compiled", 0) == 0 && module.runtimeShape().blockSize == pdBlock
               && processor->getLatencySamples() == static_cast<int> (module.processingLatency());
    }
    if (! settled)
    {
        state.SkipWithError ("the Pd module did not settle");
        return;
    }
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    int measured = -1;
    for (auto _ : state)
        measured = pdBenchImpulseDelay (*processor, buffer, 8 * pdBlock * slack + hostBlock);

    state.counters["told_samples"] = processor->getLatencySamples();
    state.counters["measured_samples"] = measured;
    state.counters["pd_block"] = module.runtimeShape().blockSize;
}

} // namespace

BENCHMARK (pdToldAndMeasuredLatency)->Name ("PdThroughPlugin/ToldAndMeasuredLatency")->ArgNames ({ "buffer", "slack" })
    ->ArgsProduct ({ { 64, 128, 512, 1024 }, { 1, 2 } })->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
