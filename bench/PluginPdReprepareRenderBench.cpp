// An export rendered at full speed right after the host prepared another buffer size, through a
// Pd module between In and Out running the built-in gain patch in the real Pure Data program. The
// processor is settled at the first size (the engine plays, the host was told its latency), then
// prepared at the second and renders 10 s at 48 kHz offline at once: a steady 0.5 with a 0.9 every
// 250 ms. "silent_samples" counts the samples played as silence beyond the latency told (zeros
// after the first sound, and any wait for the first sound past the latency; the mean of the
// renders), "latencies_heard" the different delays the 0.9s came out at in all the renders,
// "latency_first" and "latency_last" the first and last of them in the last render,
// "told_samples" what the processor tells the host once the render is done. The time is one
// settle and render.
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=PdThroughPlugin/RenderAfterPrepare

#include "PdBenchPatch.h"

#include "processors/pd/PdSlackAdapter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace
{

namespace np = Quorvane::Nimbrel::Processors;
namespace plugin = Quorvane::Nimbrel::Plugin;

constexpr double reprepareRate = 48000.0;
constexpr int reprepareMarkSpacing = 12000;   // longer than any latency measured

// What one render after a prepare played.
struct ReprepareHeard
{
    int silentSamples = 0;
    std::set<int> latencies;
    int firstLatency = -1, lastLatency = -1;
    int toldSamples = 0;   // once the render is done
    bool settled = false;
};

// Plays real-time blocks of silence at `buffer` samples until the module's engine plays the block
// that covers that size at `slack` and the host has been told its latency.
bool reprepareSettle (plugin::AudioPluginAudioProcessor& processor, np::PdPatchProcessor& module, int buffer, int slack)
{
    juce::AudioBuffer<float> block (2, buffer);
    juce::MidiBuffer midi;
    const auto pdBlock = np::pdBlockCoveringHostBuffer (buffer, slack);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (int i = 0; i < 4; ++i)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        nimbrel::bench::dispatchMessagesFor (5);
        if (module.statusText().rfind ("Compiled", 0) == 0 && module.runtimeShape().blockSize == pdBlock
            && processor.getLatencySamples() == static_cast<int> (module.processingLatency()))
            return true;
    }
    return false;
}

ReprepareHeard reprepareAndRender (int firstBuffer, int thenBuffer, int slack)
{
    ReprepareHeard heard;
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (reprepareRate, firstBuffer);
    auto& module = nimbrel::bench::pdBetweenInAndOut (*processor, nimbrel::bench::pdManifestWithSlack (slack));
    if (! reprepareSettle (*processor, module, firstBuffer, slack))
        return heard;

    processor->prepareToPlay (reprepareRate, thenBuffer);
    processor->setNonRealtime (true);
    const int length = static_cast<int> (reprepareRate) * 10 / thenBuffer * thenBuffer;
    std::vector<float> output;
    output.reserve (static_cast<std::size_t> (length));
    juce::AudioBuffer<float> block (2, thenBuffer);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += thenBuffer)
    {
        block.clear();
        for (int i = 0; i < thenBuffer; ++i)
            block.setSample (0, i, (start + i) % reprepareMarkSpacing == 0 ? 0.9f : 0.5f);
        processor->processBlock (block, midi);
        output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + thenBuffer);
    }
    processor->setNonRealtime (false);
    heard.settled = reprepareSettle (*processor, module, thenBuffer, slack);
    const auto told = processor->getLatencySamples();
    heard.toldSamples = told;

    int firstSound = -1;
    for (int i = 0; i < length; ++i)
    {
        const auto sample = output[static_cast<std::size_t> (i)];
        if (sample != 0.0f && firstSound < 0)
            firstSound = i;
        if (sample == 0.0f && firstSound >= 0)
            ++heard.silentSamples;
        if (std::abs (sample - 0.9f) < 1.0e-4f)
        {
            const auto latency = i % reprepareMarkSpacing;
            heard.latencies.insert (latency);
            heard.firstLatency = heard.firstLatency < 0 ? latency : heard.firstLatency;
            heard.lastLatency = latency;
        }
    }
    heard.silentSamples += firstSound < 0 ? length : std::max (0, firstSound - told);
    return heard;
}

void pdRenderAfterPrepare (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto firstBuffer = static_cast<int> (state.range (0));
    const auto thenBuffer = static_cast<int> (state.range (1));
    const auto slack = static_cast<int> (state.range (2));

    ReprepareHeard heard;
    std::set<int> latenciesOfAllRenders;
    double silent = 0.0;
    for (auto _ : state)
    {
        heard = reprepareAndRender (firstBuffer, thenBuffer, slack);
        if (! heard.settled)
        {
            state.SkipWithError ("the Pd module did not settle");
            return;
        }
        silent += heard.silentSamples;
        latenciesOfAllRenders.insert (heard.latencies.begin(), heard.latencies.end());
    }

    state.counters["silent_samples"] = silent / static_cast<double> (state.iterations());
    state.counters["latencies_heard"] = static_cast<double> (latenciesOfAllRenders.size());
    state.counters["latency_first"] = heard.firstLatency;
    state.counters["latency_last"] = heard.lastLatency;
    state.counters["told_samples"] = heard.toldSamples;
}

} // namespace

BENCHMARK (pdRenderAfterPrepare)->Name ("PdThroughPlugin/RenderAfterPrepare")->ArgNames ({ "from", "to", "slack" })
    ->Args ({ 64, 1024, 1 })->Args ({ 1024, 128, 2 })->Args ({ 512, 4096, 2 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
