// Cost of the pitch-shift voice engine and of the four-voice module, held against the real-time
// budget of a 64-sample block at 48, 96 and 192 kHz. Most samples cost one interpolated read; a
// splice also runs its landing search (hundreds to thousands of candidates of 16..128 reads), so
// the figure that matters is the worst block: `worst_block64_share` is the slowest 64-sample
// block's time over the block's real-time length (64 / rate), and should stay below 0.25 with
// four voices. Each block is timed as a whole, on the thread's own CPU clock, and the clock's own
// cost counts once per block. Every iteration starts the voices afresh and plays the same second
// of input, so that each block is timed once per iteration; a block's figure is the least of its
// times, which leaves out what the machine's other work added to some of them (preemption,
// interrupts), and the worst block is the largest of those figures.
// `median_block64_share` is the typical block, `splices` the splices begun over the run. The
// cases: a small shift on noise with the lowest minimum pitch (the widest search), a harmonic
// tone an octave up, four octaves up with no crossfade on noise (the quickest succession of
// splices), and for the module four equal voices (their searches fall in the same samples), also
// with every length at its maximum. Run a Release or RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=PitchShift
//
// Worst 64-sample block as a share of its real-time length, on a loaded 8-core 2.1 GHz machine,
// with the whole search in one sample (before) and spread at 3 million reads a second (after):
//                                          48 kHz          96 kHz          192 kHz
//   one voice, worst case            0.24 -> 0.044   1.62 -> 0.055   8.13 -> 0.082
//   four equal voices, +200 noise    0.96 -> 0.17    6.45 -> 0.19    33.2 -> 0.16
//   four equal voices, +1200         0.78 -> 0.18    5.33 -> 0.20    33.3 -> 0.16
//   four equal voices, +4800 xfade 0 0.50 -> 0.17    3.28 -> 0.22    16.0 -> 0.16
//   four voices, every length max    0.51 -> 0.12    4.10 -> 0.17    15.4 -> 0.20
//   module reset on the audio thread  106 -> 1.7 us   293 -> 1.9 us  1008 -> 2.6 us
//
// A new module's first four seconds (`firstSeconds`) and a new pair of reverse shifters' first
// minute (`ReverseShiftPair`) keep what the first writes into fresh ring pages cost. With rings
// whose pages mmap had only made present, each first write into a 4 KB page trapped into this
// machine's hypervisor on the audio thread; written once when the ring is made, in huge pages,
// they do not. Four equal voices at 96 kHz on an 8-core machine at load 24-29, blocks above a
// quarter of their length in the first four seconds (median of 8 runs): 9-13 with the rings
// written when made, 9-11 in the warm control; the same voices' program built against the tree
// with rings only made present had 91-188 such blocks and worst blocks of 1.0-2.3 ms.
// bench/compare-trees.sh runs these beside the same source built against another commit, e.g.
// the tree before the rings moved to mapped memory: bench/compare-trees.sh ccb14e4 ../before

#include "BenchGraph.h"

#include "processors/pitch/MultiPitchProcessor.h"
#include "processors/pitch/PitchShiftVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::bench::Settings;

constexpr int pitchBenchBlock = 64;   // the block whose budget the worst case is held against

// A harmonic tone at 110 Hz, a steady period for the tracker; or noise, which leaves the tracker
// unsure, so that the search keeps its widest radius.
float pitchBenchInput (int n, double rateHz, bool noise)
{
    if (noise)
    {
        const auto hashed = static_cast<std::uint32_t> (n) * 2654435761u;
        return static_cast<float> (hashed >> 8) / 16777216.0f - 0.5f;
    }

    const auto t = static_cast<double> (n) / rateHz;
    return static_cast<float> (0.5 * std::sin (2.0 * 3.141592653589793 * 110.0 * t) + 0.25 * std::sin (2.0 * 3.141592653589793 * 330.0 * t));
}

[[nodiscard]] double pitchBenchThreadNs() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1.0e9 * static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec);
}

[[nodiscard]] double pitchBenchMedian (std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs one second of input per iteration through `step` in blocks of `pitchBenchBlock` samples,
// timing each block, and reports the worst and the median block as shares of the block's
// real-time length. `spliceBegan` tells whether a splice began in the sample just stepped.
template <typename Restart, typename Step, typename SpliceBegan>
void pitchBenchTimeBlocks (benchmark::State& state, double rateHz, bool noise, Restart&& restart, Step&& step, SpliceBegan&& spliceBegan)
{
    const auto samples = static_cast<int> (rateHz);
    const auto blocks = samples / pitchBenchBlock;

    std::vector<float> inputs (static_cast<std::size_t> (samples));
    for (int n = 0; n < samples; ++n)
        inputs[static_cast<std::size_t> (n)] = pitchBenchInput (n, rateHz, noise);

    std::vector<double> blockNs (static_cast<std::size_t> (blocks), 1.0e300);
    int splices = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        restart();
        splices = 0;
        state.ResumeTiming();

        for (int b = 0; b < blocks; ++b)
        {
            const auto* block = inputs.data() + b * pitchBenchBlock;
            const auto start = pitchBenchThreadNs();
            for (int i = 0; i < pitchBenchBlock; ++i)
                benchmark::DoNotOptimize (step (block[i]));
            auto& least = blockNs[static_cast<std::size_t> (b)];
            least = std::min (least, pitchBenchThreadNs() - start);

            state.PauseTiming();
            splices += spliceBegan() ? 1 : 0;   // sampled once a block: a lower bound
            state.ResumeTiming();
        }
    }

    const auto budgetNs = 1.0e9 * pitchBenchBlock / rateHz;
    const auto worst = blockNs.empty() ? 0.0 : *std::max_element (blockNs.begin(), blockNs.end());
    state.counters["worst_block64_share"] = worst / budgetNs;
    state.counters["median_block64_share"] = pitchBenchMedian (blockNs) / budgetNs;
    state.counters["blocks_with_splice"] = static_cast<double> (splices);
    state.SetItemsProcessed (state.iterations() * blocks * pitchBenchBlock);
}

[[nodiscard]] bool pitchBenchSpliceBegan (const np::PitchShiftVoice& voice) noexcept
{
    return voice.splicing;
}

struct PitchBenchVoiceCase
{
    float shiftCents, minPitch, crossfadeMs;
    bool noise;
};

void pitchShiftVoice (benchmark::State& state, double rateHz, PitchBenchVoiceCase c)
{
    np::PitchShiftVoice voice;
    if (! np::sizePitchShiftVoice (voice, rateHz, 2000.0f))
    {
        state.SkipWithError ("no memory for the rings");
        return;
    }
    voice.shiftCents = c.shiftCents;
    voice.minPitch = c.minPitch;
    voice.crossfadeTime = c.crossfadeMs;

    pitchBenchTimeBlocks (state, rateHz, c.noise, [&] { np::preparePitchShiftVoice (voice, rateHz, 2000.0f); },
                          [&] (float x) { return np::stepPitchShiftVoice (voice, x, 0.0f); },
                          [&] { return pitchBenchSpliceBegan (voice); });
}

std::shared_ptr<np::MultiPitchProcessor> pitchBenchModule (lw::Graph& graph, double rateHz, const Settings& settings)
{
    graph.sampleRate = static_cast<float> (rateHz);
    auto module = std::dynamic_pointer_cast<np::MultiPitchProcessor> (nimbrel::bench::addModule (graph, "MultiPitchProcessor"));
    module->resizePinGroup ("voices", 4);
    nimbrel::bench::applySettings (*module, settings);

    module->prepare (nimbrel::bench::pinIdsInIndexOrder (module->inputs, lw::PinKind::audio), nimbrel::bench::pinIdsInIndexOrder (module->outputs, lw::PinKind::audio));
    module->configurePins (nimbrel::bench::pinIdsInIndexOrder (module->inputs, lw::PinKind::modulation), {});
    return module;
}

// The module with four voices, driven as the compiled plan drives it.
void multiPitchModule (benchmark::State& state, double rateHz, Settings settings, bool noise)
{
    lw::Graph graph;
    auto module = pitchBenchModule (graph, rateHz, settings);

    pitchBenchTimeBlocks (state, rateHz, noise, [&] { module->resetState(); }, [&] (float x)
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

// A module as a patch load makes it, over its first four seconds: each run makes a new module
// and times every block once, so that whatever its first writes into fresh ring and history pages
// cost stays in the figures (the benches above keep each block's least time over their runs,
// which hides it). Then, as a control, the same module once its rings have been written round
// (a reset after six seconds, which keeps the rings): the same four seconds again, `warm_`.
// `worst_block_us` is the median over the runs of each run's worst block, `worst_of_runs_us` the
// largest, `median_block_us` the median block; the share is the median worst block over the
// block's real-time length. `slow_blocks` counts a run's blocks above a quarter of that length
// (median of the runs): a loaded machine puts a few there at random, in both passes alike; page
// traps put one wherever the voices first write a page, in the first pass only.
struct PitchBenchFirstSecondsRuns
{
    std::vector<double> worst, median, slow;

    void add (std::vector<double>& blockNs, double budgetNs)
    {
        worst.push_back (*std::max_element (blockNs.begin(), blockNs.end()));
        slow.push_back (static_cast<double> (std::count_if (blockNs.begin(), blockNs.end(), [&] (double ns) { return ns > 0.25 * budgetNs; })));
        median.push_back (pitchBenchMedian (blockNs));
    }

    void report (benchmark::State& state, const std::string& prefix, double budgetNs)
    {
        state.counters[prefix + "worst_block_us"] = pitchBenchMedian (worst) * 1.0e-3;
        state.counters[prefix + "worst_of_runs_us"] = worst.empty() ? 0.0 : *std::max_element (worst.begin(), worst.end()) * 1.0e-3;
        state.counters[prefix + "median_block_us"] = pitchBenchMedian (median) * 1.0e-3;
        state.counters[prefix + "worst_block64_share"] = pitchBenchMedian (worst) / budgetNs;
        state.counters[prefix + "slow_blocks"] = pitchBenchMedian (slow);
    }
};

void multiPitchFirstSeconds (benchmark::State& state, double rateHz, Settings settings)
{
    constexpr int seconds = 4;
    constexpr int secondsToWriteRound = 6;   // a voice's ring holds a little under 5.5 s
    const auto blocks = seconds * static_cast<int> (rateHz) / pitchBenchBlock;
    std::vector<float> inputs (static_cast<std::size_t> (blocks * pitchBenchBlock));
    for (std::size_t n = 0; n < inputs.size(); ++n)
        inputs[n] = pitchBenchInput (static_cast<int> (n), rateHz, true);

    const auto budgetNs = 1.0e9 * pitchBenchBlock / rateHz;
    std::vector<double> blockNs (static_cast<std::size_t> (blocks));
    PitchBenchFirstSecondsRuns first, warm;

    for (auto _ : state)
    {
        state.PauseTiming();
        lw::Graph graph;
        auto module = pitchBenchModule (graph, rateHz, settings);
        auto step = [&] (float x)
        {
            module->beginAudioInputCycle();
            module->accumulateAudioInput (0, x);
            module->processSample();
            benchmark::DoNotOptimize (module->readAudioOutput (0));
        };
        auto timeBlocks = [&]
        {
            for (int b = 0; b < blocks; ++b)
            {
                const auto* block = inputs.data() + b * pitchBenchBlock;
                const auto start = pitchBenchThreadNs();
                for (int i = 0; i < pitchBenchBlock; ++i)
                    step (block[i]);
                blockNs[static_cast<std::size_t> (b)] = pitchBenchThreadNs() - start;
            }
        };
        state.ResumeTiming();

        timeBlocks();

        state.PauseTiming();
        first.add (blockNs, budgetNs);
        for (int n = 0; n < (secondsToWriteRound - seconds) * static_cast<int> (rateHz); ++n)
            step (inputs[static_cast<std::size_t> (n)]);
        module->resetState();
        timeBlocks();
        warm.add (blockNs, budgetNs);
        module.reset();
        state.ResumeTiming();
    }

    first.report (state, "", budgetNs);
    warm.report (state, "warm_", budgetNs);
    state.SetItemsProcessed (state.iterations() * blocks * pitchBenchBlock);
}

// The two reverse shifters of "Reversed Space" (a stereo pair, 2 s of maximum delay, slices of
// 420 and 470 ms), new every run, over their first minute at 48 kHz on noise, stepped as the plan
// steps them: each 2^21-sample ring is written round for the first time 44 s in.
// `ms_per_audio_second` is the thread's processor time per second of audio (median of the runs),
// `slowest_ms_per_audio_second` the largest.
void reverseShiftPairFirstMinute (benchmark::State& state)
{
    constexpr double rateHz = 48000.0;
    constexpr int seconds = 60;
    std::vector<double> msPerSecond;

    for (auto _ : state)
    {
        state.PauseTiming();
        lw::Graph graph;
        graph.sampleRate = static_cast<float> (rateHz);
        std::vector<std::shared_ptr<lw::NodeProcessor>> pair;
        for (const float sliceMs : { 420.0f, 470.0f })
        {
            auto module = nimbrel::bench::addModule (graph, "ReverseShiftProcessor");
            nimbrel::bench::applySettings (*module, { { "maxdelay", 2000 }, { "length_ctl", sliceMs } });
            module->prepare (nimbrel::bench::pinIdsInIndexOrder (module->inputs, lw::PinKind::audio),
                             nimbrel::bench::pinIdsInIndexOrder (module->outputs, lw::PinKind::audio));
            pair.push_back (module);
        }
        state.ResumeTiming();

        const auto start = pitchBenchThreadNs();
        for (int n = 0; n < seconds * static_cast<int> (rateHz); ++n)
        {
            const auto x = pitchBenchInput (n, rateHz, true);
            for (auto& module : pair)
            {
                module->beginAudioInputCycle();
                module->accumulateAudioInput (0, x);
                module->processSample();
                benchmark::DoNotOptimize (module->readAudioOutput (0));
            }
        }
        msPerSecond.push_back ((pitchBenchThreadNs() - start) * 1.0e-6 / seconds);

        state.PauseTiming();
        pair.clear();
        state.ResumeTiming();
    }

    state.counters["ms_per_audio_second"] = pitchBenchMedian (msPerSecond);
    state.counters["slowest_ms_per_audio_second"] = msPerSecond.empty() ? 0.0 : msPerSecond.back();
}

// A reset on the audio thread (a host's transport jump), after the rings have run full; the
// module's next sample is part of it.
void multiPitchReset (benchmark::State& state, double rateHz)
{
    lw::Graph graph;
    auto module = pitchBenchModule (graph, rateHz, { { "voices[1].shift", 700 } });

    auto stepOnce = [&] (float x)
    {
        module->beginAudioInputCycle();
        module->accumulateAudioInput (0, x);
        module->processSample();
        return module->readAudioOutput (0);
    };
    for (int n = 0; n < static_cast<int> (rateHz) * 6; ++n)
        benchmark::DoNotOptimize (stepOnce (pitchBenchInput (n, rateHz, false)));

    for (auto _ : state)
    {
        module->resetState();
        benchmark::DoNotOptimize (stepOnce (0.25f));
    }
}

const Settings pitchBenchFourEqualWidest { { "minpitch", 0 },
                                           { "voices[1].shift", 200 }, { "voices[2].shift", 200 },
                                           { "voices[3].shift", 200 }, { "voices[4].shift", 200 } };
const Settings pitchBenchFourEqualOctave { { "voices[1].shift", 1200 }, { "voices[2].shift", 1200 },
                                           { "voices[3].shift", 1200 }, { "voices[4].shift", 1200 } };
const Settings pitchBenchFourEqualQuickest { { "minpitch", 0 }, { "crossfadetime", 0 },
                                             { "voices[1].shift", 4800 }, { "voices[2].shift", 4800 },
                                             { "voices[3].shift", 4800 }, { "voices[4].shift", 4800 } };
// Four equal voices a little apart from the input on noise, as a chorus-like patch sets them.
const Settings pitchBenchFourEqualNear { { "minpitch", 0 },
                                        { "voices[1].shift", 50 }, { "voices[2].shift", 50 },
                                        { "voices[3].shift", 50 }, { "voices[4].shift", 50 } };
const Settings pitchBenchFourMixed { { "voices[1].shift", -1200 }, { "voices[2].shift", -700 },
                                     { "voices[3].shift", 700 }, { "voices[4].shift", 1200 } };
// Every length at its maximum: the longest crossfade, the lowest minimum pitch (the longest
// period, the widest search) and two seconds of extra delay on every voice.
const Settings pitchBenchFourLongest { { "minpitch", 0 }, { "crossfadetime", 100 },
                                       { "voices[1].shift", 200 }, { "voices[2].shift", 200 },
                                       { "voices[3].shift", -200 }, { "voices[4].shift", 2400 },
                                       { "voices[1].delayamt", 2000 }, { "voices[2].delayamt", 2000 },
                                       { "voices[3].delayamt", 2000 }, { "voices[4].delayamt", 2000 } };

void pitchBenchRegister()
{
    benchmark::RegisterBenchmark ("PitchShift/ReverseShiftPair/2s,firstMinute/48kHz", reverseShiftPairFirstMinute)
        ->Iterations (3)->Unit (benchmark::kMillisecond);

    for (const double rateHz : { 48000.0, 96000.0, 192000.0 })
    {
        const auto rate = "/" + std::to_string (static_cast<int> (rateHz / 1000.0)) + "kHz";

        benchmark::RegisterBenchmark (("PitchShift/Voice/+200,minpitch0,noise" + rate).c_str(), pitchShiftVoice, rateHz,
                                      PitchBenchVoiceCase { 200.0f, 0.0f, 10.0f, true })->Iterations (5);
        benchmark::RegisterBenchmark (("PitchShift/Voice/+1200" + rate).c_str(), pitchShiftVoice, rateHz,
                                      PitchBenchVoiceCase { 1200.0f, 21.0f, 10.0f, false })->Iterations (5);
        benchmark::RegisterBenchmark (("PitchShift/Voice/+4800,minpitch0,xfade0,noise" + rate).c_str(), pitchShiftVoice, rateHz,
                                      PitchBenchVoiceCase { 4800.0f, 0.0f, 0.0f, true })->Iterations (5);

        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/equal,+200,minpitch0,noise" + rate).c_str(), multiPitchModule, rateHz,
                                      pitchBenchFourEqualWidest, true)->Iterations (5);
        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/equal,+1200" + rate).c_str(), multiPitchModule, rateHz,
                                      pitchBenchFourEqualOctave, false)->Iterations (5);
        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/equal,+4800,minpitch0,xfade0,noise" + rate).c_str(), multiPitchModule,
                                      rateHz, pitchBenchFourEqualQuickest, true)->Iterations (5);
        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/mixed" + rate).c_str(), multiPitchModule, rateHz,
                                      pitchBenchFourMixed, false)->Iterations (5);
        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/longest,noise" + rate).c_str(), multiPitchModule, rateHz,
                                      pitchBenchFourLongest, true)->Iterations (5);

        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/firstSeconds,equal,+50,minpitch0,noise" + rate).c_str(),
                                      multiPitchFirstSeconds, rateHz, pitchBenchFourEqualNear)->Iterations (8);
        benchmark::RegisterBenchmark (("PitchShift/MultiPitch4/resetState" + rate).c_str(), multiPitchReset, rateHz)
            ->Unit (benchmark::kMicrosecond)->Iterations (20);
    }
}

const int pitchBenchRegistered = (pitchBenchRegister(), 0);

} // namespace
