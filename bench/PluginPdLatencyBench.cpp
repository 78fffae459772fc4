// The latency a Pd module between In and Out tells the host, beside the latency the host hears:
// an impulse through the plug-in processor at host buffers of 64 to 1,024 samples and a slack of
// 1 and 2 Pd blocks, with the real Pure Data program rendering offline (every answer waited for,
// so the measurement is exact). "told_samples" is what the processor reports to the host once it
// settled, "measured_samples" where the impulse fed at the first sample of a buffer comes out,
// "pd_block" the Pd block the module runs (raised so that every tick falls due in a later host
// buffer than its own); the time is one impulse's trip, a few host buffers.
//
// "PdThroughPlugin/RealTimeSilence" plays the same graph in real time instead, paced as a host's
// audio device would ask for buffers, with the manifest as shipped (the slack left open): a
// constant input for `pdBenchRealTimeSeconds`, then an impulse. "silent_percent" is the share of
// output samples played as silence once the engine played, "silent_blocks_counted" what the
// module's status counts meanwhile, "told_samples" and "heard_samples" the latency told to the
// host and the impulse's delay at the end; the time is the whole run.
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=PdThroughPlugin   (the processor and
//   the list of allowed Pd patches live under HOME)

#include "PdBenchPatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

namespace np = Quorvane::Nimbrel::Processors;
namespace plugin = Quorvane::Nimbrel::Plugin;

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

// The module compiled, and the host told what it reports.
bool pdBenchSettled (plugin::AudioPluginAudioProcessor& processor, np::PdPatchProcessor& module)
{
    return module.statusText().rfind ("Compiled", 0) == 0 && processor.getLatencySamples() == static_cast<int> (module.processingLatency());
}

void pdToldAndMeasuredLatency (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto hostBlock = static_cast<int> (state.range (0));
    const auto slack = static_cast<int> (state.range (1));

    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (48000.0, hostBlock);
    processor->setNonRealtime (true);
    auto& module = nimbrel::bench::pdBetweenInAndOut (*processor, nimbrel::bench::pdManifestWithSlack (slack));

    // Settles: the plan runs, the engine plays, and the host has been told.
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
        nimbrel::bench::dispatchMessagesFor (5);
        settled = pdBenchSettled (*processor, module);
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

    const auto pdBlock = module.runtimeShape().blockSize;
    int measured = -1;
    for (auto _ : state)
        measured = pdBenchImpulseDelay (*processor, buffer, 8 * pdBlock * slack + hostBlock);

    state.counters["told_samples"] = processor->getLatencySamples();
    state.counters["measured_samples"] = measured;
    state.counters["pd_block"] = pdBlock;
}

//==============================================================================
constexpr double pdBenchRate = 48000.0;
constexpr int pdBenchRealTimeSeconds = 10;

// Plays buffers as an audio device asks for them: buffer n is due n buffers after `start`, and the
// time between is the message thread's (the processor's timer tells the host its latency there).
class PdBenchRealTimeHost
{
public:
    PdBenchRealTimeHost (plugin::AudioPluginAudioProcessor& p, int samples)
        : processor (p), buffer (2, samples), bufferDuration (std::chrono::duration<double> (samples / pdBenchRate))
    {
    }

    // Plays one buffer, `fill` writing its input, then waits until the next is due.
    template <typename Fill>
    void play (Fill fill)
    {
        buffer.clear();
        fill (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        ++played;
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (bufferDuration * static_cast<double> (played));
        while (std::chrono::steady_clock::now() < due)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_until (std::min (due, std::chrono::steady_clock::now() + std::chrono::milliseconds (1)));
    }

    juce::AudioBuffer<float>& lastBuffer() noexcept { return buffer; }

private:
    plugin::AudioPluginAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::chrono::duration<double> bufferDuration;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::int64_t played = 0;
};

int pdBenchSilentBlocksCounted (const std::string& status)
{
    const auto note = status.rfind (" played as silence)");
    if (note == std::string::npos)
        return 0;
    const auto open = status.rfind ('(', note);
    return open == std::string::npos ? 0 : std::atoi (status.c_str() + open + 1);
}

void pdRealTimeSilence (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto hostBlock = static_cast<int> (state.range (0));

    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (pdBenchRate, hostBlock);
    processor->setNonRealtime (false);
    auto& module = nimbrel::bench::pdBetweenInAndOut (*processor, np::defaultPdManifest());

    PdBenchRealTimeHost host (*processor, hostBlock);
    const auto silence = [] (juce::AudioBuffer<float>&) {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! pdBenchSettled (*processor, module) && std::chrono::steady_clock::now() < deadline)
        host.play (silence);
    if (! pdBenchSettled (*processor, module))
    {
        state.SkipWithError ("the Pd module did not settle");
        return;
    }

    const auto constant = [] (juce::AudioBuffer<float>& buffer) { std::fill_n (buffer.getWritePointer (0), buffer.getNumSamples(), 0.5f); };
    std::int64_t samples = 0, silent = 0;
    int countedBefore = 0, countedAfter = 0, heard = -1;
    for (auto _ : state)
    {
        // The engine plays once its slack of blocks went to it.
        bool playing = false;
        while (! playing && std::chrono::steady_clock::now() < deadline)
        {
            host.play (constant);
            playing = host.lastBuffer().getSample (0, hostBlock - 1) != 0.0f;
        }
        countedBefore = pdBenchSilentBlocksCounted (module.statusText());
        const auto buffers = static_cast<int> (pdBenchRealTimeSeconds * pdBenchRate) / hostBlock;
        for (int n = 0; n < buffers; ++n)
        {
            host.play (constant);
            const auto* out = host.lastBuffer().getReadPointer (0);
            silent += std::count (out, out + hostBlock, 0.0f);
            samples += hostBlock;
        }
        countedAfter = pdBenchSilentBlocksCounted (module.statusText());

        // Silence until the output settles, then an impulse at the first sample of a buffer.
        for (int n = 0; n < 8 * static_cast<int> (module.processingLatency()) / hostBlock + 8; ++n)
            host.play (silence);
        const auto limit = 8 * static_cast<int> (module.processingLatency()) + hostBlock;
        for (int start = 0; heard < 0 && start < limit; start += hostBlock)
        {
            host.play ([start] (juce::AudioBuffer<float>& buffer) { if (start == 0) buffer.setSample (0, 0, 1.0f); });
            for (int i = 0; i < hostBlock && heard < 0; ++i)
                if (host.lastBuffer().getSample (0, i) != 0.0f)
                    heard = start + i;
        }
    }

    state.counters["told_samples"] = processor->getLatencySamples();
    state.counters["heard_samples"] = heard;
    state.counters["silent_percent"] = samples > 0 ? 100.0 * static_cast<double> (silent) / static_cast<double> (samples) : -1.0;
    state.counters["silent_blocks_counted"] = countedAfter - countedBefore;
    state.counters["pd_block"] = module.runtimeShape().blockSize;
}

} // namespace

BENCHMARK (pdToldAndMeasuredLatency)->Name ("PdThroughPlugin/ToldAndMeasuredLatency")->ArgNames ({ "buffer", "slack" })
    ->ArgsProduct ({ { 64, 128, 512, 1024 }, { 1, 2 } })->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (pdRealTimeSilence)->Name ("PdThroughPlugin/RealTimeSilence")->ArgName ("buffer")
    ->Args ({ 441 })->Args ({ 500 })->Args ({ 1000 })->Args ({ 1023 })->Args ({ 1024 })->Args ({ 4096 })
    ->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
