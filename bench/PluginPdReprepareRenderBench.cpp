// An export rendered at full speed right after the host prepared another buffer size, through a
// Pd module between In and Out running the built-in gain patch in the real Pure Data program. The
// processor is settled at the first size (the engine plays, the host was told its latency), then
// prepared at the second and renders 10 s at 48 kHz offline at once, with no message loop: a
// steady 0.5 with a 0.9 every 250 ms. "told_at_prepare" is the latency the processor tells the
// host as the prepare returns (what a host that reads it once shifts the track by),
// "silent_samples" counts the samples played as silence beyond the latency told (zeros after the
// first sound, and any wait for the first sound past the latency; the mean of the renders),
// "latencies_heard" the different delays the 0.9s came out at in all the renders, "latency_first"
// and "latency_last" the first and last of them in the last render, "told_samples" what the
// processor tells the host once the render is done and its messages were dispatched. The time is
// one settle and render.
//
// "PdThroughPlugin/LongerBuffersOffline" renders the same way at the size prepared, without
// another prepare, in host buffers longer than that while the host's message loop runs between
// them ("played" equal to "prepared" is the same render in the buffers prepared, for comparison);
// "told_values" counts the different latencies told during the render.
//
// "PdThroughPlugin/PitchAcrossRates" plays `osc~ 1000` through the same path, rendered offline
// for a second after each prepare, and reports the pitch heard (from its zero crossings): "mode" 0
// prepares 44.1, 48 and 96 kHz in turn at 512-sample buffers; 1 restores a session whose module
// was compiled before the host's first prepare, at 48 kHz and 64-sample buffers with a slack of 2
// (the block the buffer needs does not change). The time is the whole run.
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter='PdThroughPlugin/(RenderAfterPrepare|LongerBuffers|Pitch)'

#include "PdBenchPatch.h"

#include "engine/NestedGraphs.h"
#include "processors/pd/PdSlackAdapter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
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
    int toldAtPrepare = 0;
    std::set<int> toldDuring;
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

// Renders 10 s offline in buffers of `buffer` samples, `between` running after each, and listens
// for the marks and the silence against the latency told as the render starts.
void renderAndListen (plugin::AudioPluginAudioProcessor& processor, int buffer, ReprepareHeard& heard,
                      const std::function<void()>& between = {})
{
    processor.setNonRealtime (true);
    const int length = static_cast<int> (reprepareRate) * 10 / buffer * buffer;
    std::vector<float> output;
    output.reserve (static_cast<std::size_t> (length));
    juce::AudioBuffer<float> block (2, buffer);
    juce::MidiBuffer midi;
    const auto told = processor.getLatencySamples();
    for (int start = 0; start < length; start += buffer)
    {
        block.clear();
        for (int i = 0; i < buffer; ++i)
            block.setSample (0, i, (start + i) % reprepareMarkSpacing == 0 ? 0.9f : 0.5f);
        processor.processBlock (block, midi);
        output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + buffer);
        if (between)
            between();
        heard.toldDuring.insert (processor.getLatencySamples());
    }
    processor.setNonRealtime (false);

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
    heard.toldAtPrepare = processor->getLatencySamples();
    renderAndListen (*processor, thenBuffer, heard);
    heard.settled = reprepareSettle (*processor, module, thenBuffer, slack);
    heard.toldSamples = processor->getLatencySamples();
    return heard;
}

ReprepareHeard renderLongerBuffers (int prepared, int played, int slack)
{
    ReprepareHeard heard;
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (reprepareRate, prepared);
    auto& module = nimbrel::bench::pdBetweenInAndOut (*processor, nimbrel::bench::pdManifestWithSlack (slack));
    if (! reprepareSettle (*processor, module, prepared, slack))
        return heard;

    heard.toldAtPrepare = processor->getLatencySamples();
    renderAndListen (*processor, played, heard, [] { nimbrel::bench::dispatchMessagesFor (1); });
    heard.settled = true;
    heard.toldSamples = processor->getLatencySamples();
    return heard;
}

void reportHeard (benchmark::State& state, const std::function<ReprepareHeard()>& render)
{
    ReprepareHeard heard;
    std::set<int> latenciesOfAllRenders;
    double silent = 0.0;
    for (auto _ : state)
    {
        heard = render();
        if (! heard.settled)
        {
            state.SkipWithError ("the Pd module did not settle");
            return;
        }
        silent += heard.silentSamples;
        latenciesOfAllRenders.insert (heard.latencies.begin(), heard.latencies.end());
    }

    state.counters["told_at_prepare"] = heard.toldAtPrepare;
    state.counters["silent_samples"] = silent / static_cast<double> (state.iterations());
    state.counters["latencies_heard"] = static_cast<double> (latenciesOfAllRenders.size());
    state.counters["latency_first"] = heard.firstLatency;
    state.counters["latency_last"] = heard.lastLatency;
    state.counters["told_values"] = static_cast<double> (heard.toldDuring.size());
    state.counters["told_samples"] = heard.toldSamples;
}

void pdRenderAfterPrepare (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto firstBuffer = static_cast<int> (state.range (0));
    const auto thenBuffer = static_cast<int> (state.range (1));
    const auto slack = static_cast<int> (state.range (2));
    reportHeard (state, [&] { return reprepareAndRender (firstBuffer, thenBuffer, slack); });
}

void pdLongerBuffersOffline (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto prepared = static_cast<int> (state.range (0));
    const auto played = static_cast<int> (state.range (1));
    const auto slack = static_cast<int> (state.range (2));
    reportHeard (state, [&] { return renderLongerBuffers (prepared, played, slack); });
}

//==============================================================================
const std::string pdOscillatorPatch = "#N canvas 0 0 450 300 10;\n#X obj 10 10 osc~ 1000;\n#X obj 10 40 dac~ 1;\n#X connect 0 0 1 0;\n";

// The pitch of one second rendered offline, from the first upward zero crossing of its second
// half to its last, well clear of the latency at its start; 0 when there are fewer than two.
double renderedPitch (plugin::AudioPluginAudioProcessor& processor, double rate, int buffer)
{
    processor.setNonRealtime (true);
    juce::AudioBuffer<float> block (2, buffer);
    juce::MidiBuffer midi;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    float previous = 0.0f;
    const auto length = static_cast<int> (rate) / buffer * buffer;
    for (int start = 0; start < length; start += buffer)
    {
        block.clear();
        processor.processBlock (block, midi);
        for (int i = 0; i < buffer; ++i)
        {
            const auto sample = block.getSample (0, i);
            if (previous < 0.0f && sample >= 0.0f && start + i >= length / 2)
            {
                last = start + i - 1 + previous / (previous - sample);
                first = first < 0.0 ? last : first;
                ++crossings;
            }
            previous = sample;
        }
    }
    processor.setNonRealtime (false);
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

void pdPitchAcrossRates (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool restored = state.range (0) == 1;
    std::map<int, double> pitches;
    for (auto _ : state)
    {
        if (! restored)
        {
            auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
            processor->prepareToPlay (44100.0, 512);
            auto& module = nimbrel::bench::pdBetweenInAndOut (*processor, np::defaultPdManifest(), pdOscillatorPatch);
            if (! reprepareSettle (*processor, module, 512, 1))
                return state.SkipWithError ("the Pd module did not settle");
            for (const double rate : { 44100.0, 48000.0, 96000.0 })
            {
                processor->prepareToPlay (rate, 512);
                pitches[static_cast<int> (rate)] = renderedPitch (*processor, rate, 512);
            }
            continue;
        }

        // The session: a module whose slack of 2 at 64-sample buffers keeps its block.
        auto source = std::make_unique<plugin::AudioPluginAudioProcessor>();
        (void) nimbrel::bench::pdBetweenInAndOut (*source, nimbrel::bench::pdManifestWithSlack (2), pdOscillatorPatch);
        nimbrel::bench::dispatchMessagesFor (50);
        juce::MemoryBlock session;
        source->getStateInformation (session);

        auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        processor->setStateInformation (session.getData(), static_cast<int> (session.getSize()));
        np::PdPatchProcessor* module = nullptr;
        Quorvane::Loomwork::visitModulesDepthFirst (processor->getGraph(), [&module] (const auto& node)
        {
            if (auto* pd = dynamic_cast<np::PdPatchProcessor*> (node.get()))
                module = pd;
            return module == nullptr;
        });
        if (module == nullptr)
            return state.SkipWithError ("the session has no Pd module");
        module->beginAsyncRuntimeCompile();
        (void) module->waitUntilCompileSettled (60000);
        processor->prepareToPlay (48000.0, 64);
        pitches[48000] = renderedPitch (*processor, 48000.0, 64);
    }
    for (const auto& [rate, pitch] : pitches)
        state.counters["pitch_" + std::to_string (rate)] = pitch;
}

} // namespace

BENCHMARK (pdRenderAfterPrepare)->Name ("PdThroughPlugin/RenderAfterPrepare")->ArgNames ({ "from", "to", "slack" })
    ->Args ({ 64, 1024, 1 })->Args ({ 1024, 128, 2 })->Args ({ 512, 4096, 2 })->Args ({ 8192, 1, 2 })->Args ({ 1, 8192, 1 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (pdLongerBuffersOffline)->Name ("PdThroughPlugin/LongerBuffersOffline")->ArgNames ({ "prepared", "played", "slack" })
    ->Args ({ 512, 1024, 1 })->Args ({ 512, 1024, 2 })->Args ({ 64, 4096, 1 })->Args ({ 512, 512, 2 })
    ->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (pdPitchAcrossRates)->Name ("PdThroughPlugin/PitchAcrossRates")->ArgName ("mode")->Arg (0)->Arg (1)
    ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
