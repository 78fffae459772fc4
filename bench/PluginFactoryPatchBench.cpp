// Cost of each factory patch: one second of 48 kHz stereo noise through the loaded patch in
// 256-sample blocks, as a host would run it. "rtf" is the real-time factor (seconds of audio per
// second of processing; above 1 the patch keeps up on one core).
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=FactoryPatch

#include "plugin/AudioPluginAudioProcessor.h"
#include "presets/EmbeddedResources.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;
namespace presets = Quorvane::Nimbrel::Presets;

constexpr double factoryBenchRate = 48000.0;
constexpr int factoryBenchBlock = 256;

// Steps the processor until its compiler has nothing left to do and the audio thread runs the
// plan it built last, seen on a few polls in a row: a compile that has just taken its requests
// has not yet closed the plan gate, and one poll could fall in between.
bool settled (plugin::AudioPluginAudioProcessor& processor, std::uint64_t buildsBefore)
{
    constexpr int quietPolls = 3;
    juce::AudioBuffer<float> buffer (2, factoryBenchBlock);
    juce::MidiBuffer midi;
    int quiet = 0;
    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        auto& objects = processor.getCompiledObjects();
        const auto& compiler = processor.getGraphCompiler();
        const bool idle = compiler.planBuilds() > buildsBefore && compiler.pendingRequests() == 0 && ! compiler.isPaused()
                          && objects.plan.getCurrent() != nullptr && ! objects.plan.hasPending() && ! objects.planGate.isClosed();
        quiet = idle ? quiet + 1 : 0;
        if (quiet == quietPolls)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

// A prepared processor running the patch's compiled plan, or null when it does not load. The
// compile of the empty graph that preparing asks for is waited out first, so that its build is
// not taken for the patch's.
std::unique_ptr<plugin::AudioPluginAudioProcessor> processorRunning (const juce::String& patchText)
{
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (factoryBenchRate, factoryBenchBlock);
    if (! settled (*processor, 0))
        return nullptr;

    const auto builds = processor->getGraphCompiler().planBuilds();
    if (! processor->loadPatchFile (patchText, {}) || ! settled (*processor, builds))
        return nullptr;
    return processor;
}

void factoryPatchSecond (benchmark::State& state, std::string fileName)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = processorRunning (*presets::embeddedResourceText (fileName));
    if (processor == nullptr)
    {
        state.SkipWithError ("the patch did not load");
        return;
    }

    constexpr int blocksPerSecond = static_cast<int> (factoryBenchRate) / factoryBenchBlock;
    juce::AudioBuffer<float> buffer (2, factoryBenchBlock);
    juce::MidiBuffer midi;
    juce::Random random (48000);

    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerSecond; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < factoryBenchBlock; ++i)
                    buffer.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    const auto audioSeconds = static_cast<double> (state.iterations()) * blocksPerSecond * factoryBenchBlock / factoryBenchRate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * blocksPerSecond * factoryBenchBlock);
}

// One benchmark per built-in factory patch file, registered before main runs.
const bool factoryPatchBenchmarksRegistered = []
{
    for (const auto* fileName : presets::presetResourceFileNames())
    {
        const std::string name (fileName);
        if (name.ends_with (".d00iri") && presets::findEmbeddedResource (presets::embeddedResourceName (name).c_str()).data != nullptr)
            benchmark::RegisterBenchmark (("FactoryPatch/" + name).c_str(), factoryPatchSecond, name)->Unit (benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
