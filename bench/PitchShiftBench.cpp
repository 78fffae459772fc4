// Per-sample cost of the pitch-shift voice engine and of the four-voice module. Most samples
// cost one interpolated read; the sample in which a splice begins also runs the splice search
// (some hundreds of candidates of 70-odd reads each at 48 kHz), so the figures that matter are
// the median sample and the samples that begin a splice, reported as counters beside the mean.
// Each sample is timed alone, so every figure includes the clock's own cost (some tens of ns). Run a Release or
// RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=PitchShift

#include "BenchGraph.h"

#include "processors/pitch/MultiPitchProcessor.h"
#include "processors/pitch/PitchShiftVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::bench::Settings;

constexpr double pitchBenchRateHz = 48000.0;
constexpr int pitchBenchSamples = 48000;   // one second of input per iteration
constexpr int pitchBenchBlock = 64;        // the block whose budget the worst case is held against

// A harmonic tone at 110 Hz, a steady period for the tracker; or noise, which leaves the tracker
// unsure, so that the search keeps its widest radius.
float pitchBenchInput (int n, bool noise)
{
    if (noise)
    {
        const auto hashed = static_cast<std::uint32_t> (n) * 2654435761u;
        return static_cast<float> (hashed >> 8) / 16777216.0f - 0.5f;
    }

    const auto t = static_cast<double> (n) / pitchBenchRateHz;
    return static_cast<float> (0.5 * std::sin (2.0 * 3.141592653589793 * 110.0 * t) + 0.25 * std::sin (2.0 * 3.141592653589793 * 330.0 * t));
}

[[nodiscard]] double pitchBenchMedian (std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Times every sample of `step` and reports, over all iterations: the median and the worst sample,
// the median and the worst of the samples in which a splice began (`spliceBegan` tells), and the
// worst block of `pitchBenchBlock` samples as a share of its real-time budget. The machine's
// other work shows up in the worst figures; the splice figures are the search's own cost.
template <typename Step, typename SpliceBegan>
void pitchBenchTimeSamples (benchmark::State& state, bool noise, Step&& step, SpliceBegan&& spliceBegan)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> sampleNs, spliceNs;
    sampleNs.reserve (static_cast<std::size_t> (state.max_iterations) * pitchBenchSamples);
    spliceNs.reserve (4096);
    double worstBlockNs = 0.0;
    int n = 0;

    for (auto _ : state)
    {
        double blockNs = 0.0;
        for (int i = 0; i < pitchBenchSamples; ++i, ++n)
        {
            const auto start = Clock::now();
            benchmark::DoNotOptimize (step (pitchBenchInput (n, noise)));
            const auto ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
            sampleNs.push_back (ns);
            if (spliceBegan())
                spliceNs.push_back (ns);
            blockNs += ns;
            if (i % pitchBenchBlock == pitchBenchBlock - 1)
            {
                worstBlockNs = std::max (worstBlockNs, blockNs);
                blockNs = 0.0;
            }
        }
    }

    const auto budgetNs = 1.0e9 * pitchBenchBlock / pitchBenchRateHz;
    state.counters["median_ns"] = pitchBenchMedian (sampleNs);
    state.counters["worst_ns"] = sampleNs.empty() ? 0.0 : sampleNs.back();
    state.counters["splices"] = static_cast<double> (spliceNs.size());
    state.counters["splice_median_ns"] = pitchBenchMedian (spliceNs);
    state.counters["splice_worst_ns"] = spliceNs.empty() ? 0.0 : spliceNs.back();
    state.counters["worst_block64_share"] = worstBlockNs / budgetNs;
    state.SetItemsProcessed (state.iterations() * pitchBenchSamples);
}

[[nodiscard]] bool pitchBenchSpliceBegan (const np::PitchShiftVoice& voice) noexcept
{
    return voice.splicing && voice.spliceStep == 1;
}

void pitchShiftVoice (benchmark::State& state, float shiftCents, float minPitch, bool noise)
{
    np::PitchShiftVoice voice;
    if (! np::sizePitchShiftVoice (voice, pitchBenchRateHz, 2000.0f))
    {
        state.SkipWithError ("no memory for the rings");
        return;
    }
    voice.shiftCents = shiftCents;
    voice.minPitch = minPitch;
    np::preparePitchShiftVoice (voice, pitchBenchRateHz, 2000.0f);

    pitchBenchTimeSamples (state, noise, [&] (float x) { return np::stepPitchShiftVoice (voice, x, 0.0f); },
                           [&] { return pitchBenchSpliceBegan (voice); });
}

// One side's pins of a kind in index order, as the plan builder lays them out.
std::vector<lw::Uuid> pitchBenchPins (const std::unordered_map<lw::Uuid, lw::Graph::Pin>& side, lw::PinKind kind)
{
    std::vector<const lw::Graph::Pin*> pins;
    for (const auto& [id, pin] : side)
        if (pin.kind == kind)
            pins.push_back (&pin);
    std::sort (pins.begin(), pins.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    std::vector<lw::Uuid> ids;
    for (const auto* pin : pins)
        ids.push_back (pin->id);
    return ids;
}

// The module with four voices, driven as the compiled plan drives it.
void multiPitchModule (benchmark::State& state, Settings settings, bool noise)
{
    lw::Graph graph;
    graph.sampleRate = static_cast<float> (pitchBenchRateHz);
    auto module = std::dynamic_pointer_cast<np::MultiPitchProcessor> (nimbrel::bench::addModule (graph, "MultiPitchProcessor"));
    module->resizePinGroup ("voices", 4);
    nimbrel::bench::applySettings (*module, settings);

    module->prepare (pitchBenchPins (module->inputs, lw::PinKind::audio), pitchBenchPins (module->outputs, lw::PinKind::audio));
    module->configurePins (pitchBenchPins (module->inputs, lw::PinKind::modulation), {});

    pitchBenchTimeSamples (state, noise, [&] (float x)
    {
        module->beginAudioInputCycle();
        module->accumulateAudioInput (0, x);
        module->processSample();
        return module->readAudioOutput (0);
    }, [&] {
        auto began = false;
        for (std::int32_t i = 0; i < np::MultiPitchProcessor::voiceCapacity; ++i)
            began = pitchBenchSpliceBegan (module->voiceState (i)) || began;
        return began;
    });
}

} // namespace

BENCHMARK_CAPTURE (pitchShiftVoice, Up700, 700.0f, 21.0f, false)->Name ("PitchShift/Voice/+700")->Iterations (4);
BENCHMARK_CAPTURE (pitchShiftVoice, Down1200, -1200.0f, 21.0f, false)->Name ("PitchShift/Voice/-1200")->Iterations (4);
BENCHMARK_CAPTURE (pitchShiftVoice, Up1200LowPitch, 1200.0f, 0.0f, false)->Name ("PitchShift/Voice/+1200,minpitch0")->Iterations (4);
BENCHMARK_CAPTURE (pitchShiftVoice, NoShift, 0.0f, 21.0f, false)->Name ("PitchShift/Voice/0")->Iterations (4);
// A small shift on noise with the lowest minimum pitch: the widest search (a radius of about 735
// samples: some 400 candidates of 74 reads).
BENCHMARK_CAPTURE (pitchShiftVoice, WidestSearch, 50.0f, 0.0f, true)->Name ("PitchShift/Voice/+50,minpitch0,noise")->Iterations (4);

// Four different shifts, and four equal ones (their searches fall in the same samples).
BENCHMARK_CAPTURE (multiPitchModule, FourShifts,
                   { { "voices[1].shift", -1200 }, { "voices[2].shift", -700 }, { "voices[3].shift", 700 }, { "voices[4].shift", 1200 } }, false)
    ->Name ("PitchShift/MultiPitch4/mixed")->Iterations (4);
BENCHMARK_CAPTURE (multiPitchModule, FourEqual,
                   { { "voices[1].shift", 700 }, { "voices[2].shift", 700 }, { "voices[3].shift", 700 }, { "voices[4].shift", 700 } }, false)
    ->Name ("PitchShift/MultiPitch4/equal")->Iterations (4);
BENCHMARK_CAPTURE (multiPitchModule, FourEqualWidest,
                   { { "minpitch", 0 }, { "voices[1].shift", 50 }, { "voices[2].shift", 50 }, { "voices[3].shift", 50 }, { "voices[4].shift", 50 } },
                   true)
    ->Name ("PitchShift/MultiPitch4/equal,+50,minpitch0,noise")->Iterations (4);
