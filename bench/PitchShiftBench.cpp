// Per-sample cost of the pitch-shift voice engine and of the four-voice module. Most samples
// cost one interpolated read; the sample in which a splice begins also runs the splice search
// (some hundreds of candidates of 70-odd reads each at 48 kHz), so the figures that matter are
// the median and the worst sample, reported as counters, beside the mean. Run a Release or
// RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=PitchShift

#include "BenchGraph.h"

#include "processors/pitch/PitchShiftVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// A harmonic tone at 110 Hz: a steady period for the tracker.
float pitchBenchInput (int n)
{
    const auto t = static_cast<double> (n) / pitchBenchRateHz;
    return static_cast<float> (0.5 * std::sin (2.0 * 3.141592653589793 * 110.0 * t) + 0.25 * std::sin (2.0 * 3.141592653589793 * 330.0 * t));
}

// Times every sample of `step` and reports the median and worst sample, and the worst block of
// `pitchBenchBlock` samples as a share of its real-time budget.
template <typename Step>
void pitchBenchTimeSamples (benchmark::State& state, Step&& step)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> sampleNs (pitchBenchSamples);
    double worstBlockNs = 0.0;
    int n = 0;

    for (auto _ : state)
    {
        double blockNs = 0.0;
        for (int i = 0; i < pitchBenchSamples; ++i, ++n)
        {
            const auto start = Clock::now();
            benchmark::DoNotOptimize (step (pitchBenchInput (n)));
            const auto ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
            sampleNs[static_cast<std::size_t> (i)] = ns;
            blockNs += ns;
            if (i % pitchBenchBlock == pitchBenchBlock - 1)
            {
                worstBlockNs = std::max (worstBlockNs, blockNs);
                blockNs = 0.0;
            }
        }
    }

    std::sort (sampleNs.begin(), sampleNs.end());
    const auto budgetNs = 1.0e9 * pitchBenchBlock / pitchBenchRateHz;
    state.counters["median_ns"] = sampleNs[sampleNs.size() / 2];
    state.counters["p99.9_ns"] = sampleNs[sampleNs.size() * 999 / 1000];
    state.counters["worst_ns"] = sampleNs.back();
    state.counters["worst_block64_share"] = worstBlockNs / budgetNs;
    state.SetItemsProcessed (state.iterations() * pitchBenchSamples);
}

void pitchShiftVoice (benchmark::State& state, float shiftCents, float minPitch)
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

    pitchBenchTimeSamples (state, [&] (float x) { return np::stepPitchShiftVoice (voice, x, 0.0f); });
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
void multiPitchModule (benchmark::State& state, Settings settings)
{
    lw::Graph graph;
    graph.sampleRate = static_cast<float> (pitchBenchRateHz);
    auto module = nimbrel::bench::addModule (graph, "MultiPitchProcessor");
    module->resizePinGroup ("voices", 4);
    nimbrel::bench::applySettings (*module, settings);

    module->prepare (pitchBenchPins (module->inputs, lw::PinKind::audio), pitchBenchPins (module->outputs, lw::PinKind::audio));
    module->configurePins (pitchBenchPins (module->inputs, lw::PinKind::modulation), {});

    pitchBenchTimeSamples (state, [&] (float x)
    {
        module->beginAudioInputCycle();
        module->accumulateAudioInput (0, x);
        module->processSample();
        return module->readAudioOutput (0);
    });
}

} // namespace

BENCHMARK_CAPTURE (pitchShiftVoice, Up700, 700.0f, 21.0f)->Name ("PitchShift/Voice/+700")->Iterations (4);
BENCHMARK_CAPTURE (pitchShiftVoice, Down1200, -1200.0f, 21.0f)->Name ("PitchShift/Voice/-1200")->Iterations (4);
BENCHMARK_CAPTURE (pitchShiftVoice, Up1200LowPitch, 1200.0f, 0.0f)->Name ("PitchShift/Voice/+1200,minpitch0")->Iterations (4);
BENCHMARK_CAPTURE (pitchShiftVoice, NoShift, 0.0f, 21.0f)->Name ("PitchShift/Voice/0")->Iterations (4);

// Four different shifts, and four equal ones (their searches fall in the same samples).
BENCHMARK_CAPTURE (multiPitchModule, FourShifts,
                   { { "voices[1].shift", -1200 }, { "voices[2].shift", -700 }, { "voices[3].shift", 700 }, { "voices[4].shift", 1200 } })
    ->Name ("PitchShift/MultiPitch4/mixed")->Iterations (4);
BENCHMARK_CAPTURE (multiPitchModule, FourEqual,
                   { { "voices[1].shift", 700 }, { "voices[2].shift", 700 }, { "voices[3].shift", 700 }, { "voices[4].shift", 700 } })
    ->Name ("PitchShift/MultiPitch4/equal")->Iterations (4);
