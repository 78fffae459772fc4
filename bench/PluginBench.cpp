// Cost of the plug-in's host-facing work: one audio block of the factory init patch (the
// processor's fixed share of every block: transport intake, MIDI, the plan, the dry/wet mix and
// the clamp), and saving and restoring the host state of that session.
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=Plugin   (the processor reads and may
//   write its settings under HOME)

#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;

// A prepared processor whose compiled init patch already runs (the output equals the input).
std::unique_ptr<plugin::AudioPluginAudioProcessor> runningProcessor (int blockSize)
{
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        buffer.clear();
        buffer.setSample (0, blockSize - 1, 0.5f);
        processor->processBlock (buffer, midi);
        if (buffer.getSample (0, blockSize - 1) == 0.5f)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return processor;
}

void pluginProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto blockSize = static_cast<int> (state.range (0));
    auto processor = runningProcessor (blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, blockSize);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void pluginSaveHostState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = runningProcessor (512);
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        processor->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (block.getSize()));
}

void pluginRestoreHostState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = runningProcessor (512);
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    for (auto _ : state)
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (block.getSize()));
}

} // namespace

BENCHMARK (pluginProcessBlock)->Name ("PluginProcessBlock")->Arg (64)->Arg (512);
BENCHMARK (pluginSaveHostState)->Name ("PluginSaveHostState")->Unit (benchmark::kMicrosecond);
BENCHMARK (pluginRestoreHostState)->Name ("PluginRestoreHostState")->Unit (benchmark::kMicrosecond);
