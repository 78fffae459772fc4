// What a long delay line or a large reverb costs outside its per-sample step: emptying it on the
// audio thread (Kill DSP, panic, the transport-stop kill), a plan build that prepares it again,
// a new ring as a patch load makes it, and the reverb's rebuild when its profile changes at
// control rate. Run a Release build:
//   build/nimbrel_engine_bench --benchmark_filter=DelayMemory

#include "BenchGraph.h"

#include "processors/delays/DelayLine.h"
#include "processors/reverb/ReverbProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using nimbrel::bench::addModule;
using nimbrel::bench::applySettings;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;

constexpr float highRateHz = 192000.0f;

void useHighRate (lw::Graph& graph)
{
    graph.async = false;
    graph.sampleRate = highRateHz;
    graph.context->storeSampleRate (highRateHz);
}

std::shared_ptr<lw::NodeProcessor> longModule (lw::Graph& graph, const char* type, const nimbrel::bench::Settings& settings)
{
    useHighRate (graph);
    auto module = addModule (graph, type);
    applySettings (*module, settings);
    module->prepare ({}, {});
    module->processSample();   // the ring made by prepare is adopted
    return module;
}

// The audio thread's share of a kill: every module's buffers cleared.
void clearLongModule (benchmark::State& state, const char* type, nimbrel::bench::Settings settings)
{
    lw::Graph graph;
    auto module = longModule (graph, type, settings);

    for (auto _ : state)
    {
        module->clearBuffers();
        benchmark::ClobberMemory();
    }
}

// A plan build prepares every module of the patch again, whatever the edit was.
void prepareLongModule (benchmark::State& state, const char* type, nimbrel::bench::Settings settings)
{
    lw::Graph graph;
    auto module = longModule (graph, type, settings);

    for (auto _ : state)
    {
        module->prepare ({}, {});
        module->processSample();
        benchmark::ClobberMemory();
    }
}

// A "weights" cable moves the profile at control rate: each change rebuilds the network on the
// audio thread.
void reverbProfileChange (benchmark::State& state)
{
    lw::Graph graph;
    useHighRate (graph);
    auto module = addModule (graph, "ReverbProcessor");
    applySettings (*module, { { "maxdelay", 32500 } });
    module->prepare ({}, {});
    auto& reverb = static_cast<np::ReverbProcessor&> (*module);
    auto* weights = module->findParameter ("weights");
    std::int32_t profile = 0;

    for (auto _ : state)
    {
        profile = (profile + 1) % 6;
        weights->setIntValue (profile);
        module->dispatchParameterChange (weights, lw::ChangeOrigin::controlSource);
        reverb.adoptPendingSnapshot();
        benchmark::ClobberMemory();
    }
}
// A new ring as a patch load makes one (a 2 s reverse shifter at 48 kHz holds 2^21 samples):
// made and published off the audio thread, adopted, then freed with its line.
void newRing (benchmark::State& state)
{
    for (auto _ : state)
    {
        np::DelayLine line;
        (void) line.ensureSize (state.range (0), 48000.0f, false);
        line.adoptPending();
        benchmark::DoNotOptimize (line.samples());
    }
}

// What the audio thread did before, for comparison: zeroing a 60 s line at 192 kHz (a kill's
// clear), allocating and zeroing one (a plan build's prepare), and designing a blended profile's
// matrix by power iteration (a profile change).
void zeroFillLongLine (benchmark::State& state)
{
    std::vector<float> line (static_cast<std::size_t> (60.0 * highRateHz) + 2);
    for (auto _ : state)
    {
        std::fill (line.begin(), line.end(), 0.0f);
        benchmark::ClobberMemory();
    }
}

void allocateLongLine (benchmark::State& state)
{
    const auto length = static_cast<std::size_t> (60.0 * highRateHz) + 2;
    for (auto _ : state)
    {
        std::unique_ptr<float[]> line (new float[length]());
        benchmark::DoNotOptimize (line.get());
    }
}

void spectralNormDesign (benchmark::State& state)
{
    const auto lines = static_cast<std::int32_t> (state.range (0));
    std::int32_t profile = 0;
    for (auto _ : state)
    {
        profile = (profile + 1) % 6;
        const auto& row = np::reverbProfileFor (profile);
        auto io = np::buildIoVectors (row, lines);
        np::ReverbMatrix matrix {};
        const auto b = row.matrixBlend;
        for (std::int32_t r = 0; r < lines; ++r)
            for (std::int32_t c = 0; c < lines; ++c)
            {
                // The reflection blended with the Hadamard matrix (block-diagonal below a power of two).
                const auto full = (lines / 4) * 4;
                float h = 0.0f;
                if (np::reverbIsPowerOfTwo (lines))
                    h = (std::popcount (static_cast<unsigned> ((lines - 1) & r & c)) % 2 == 0 ? 1.0f : -1.0f) / std::sqrt (static_cast<float> (lines));
                else if (r < full || c < full)
                    h = r / 4 != c / 4 ? 0.0f : (std::popcount (static_cast<unsigned> ((r % 4) & (c % 4))) % 2 == 0 ? 0.5f : -0.5f);
                else
                    h = r == c ? 1.0f / std::sqrt (static_cast<float> (lines - full)) : 0.0f;
                matrix[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)]
                    = (1.0f - b) * (2.0f / static_cast<float> (lines) - (r == c ? 1.0f : 0.0f)) + b * h;
            }
        benchmark::DoNotOptimize (np::normalizeSpectralNorm (matrix, lines, 1.0f));
        benchmark::DoNotOptimize (io);
    }
}

// The design now made once per line count off the audio thread: all nine profiles.
void lineCountDesign (benchmark::State& state)
{
    const auto lines = static_cast<std::int32_t> (state.range (0));
    for (auto _ : state)
        for (std::int32_t profile = 0; profile < np::reverbProfileCount; ++profile)
        {
            np::ReverbMatrix matrix {};
            np::buildMixingMatrix (np::reverbProfileFor (profile), lines, matrix);
            benchmark::DoNotOptimize (matrix);
        }
}
} // namespace

BENCHMARK (zeroFillLongLine)->Name ("DelayMemory/Before/ZeroFill60s192k")->Unit (benchmark::kMicrosecond);
BENCHMARK (allocateLongLine)->Name ("DelayMemory/Before/Allocate60s192k")->Unit (benchmark::kMicrosecond);
BENCHMARK (spectralNormDesign)->Name ("DelayMemory/Before/ProfileDesignOnTheAudioThread")->Arg (20)->Arg (32)->Unit (benchmark::kMicrosecond);
BENCHMARK (lineCountDesign)->Name ("DelayMemory/LineCountDesignOffTheAudioThread")->Arg (20)->Arg (32)->Unit (benchmark::kMicrosecond);

BENCHMARK_CAPTURE (clearLongModule, ModDelay60s, "ModDelayProcessor", { { "maxdelay", 60000 } })
    ->Name ("DelayMemory/Clear/ModDelay60s192k")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (clearLongModule, Delay60s, "DelayProcessor", { { "maxdelay", 60000 } })
    ->Name ("DelayMemory/Clear/Delay60s192k")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (clearLongModule, Reverb, "ReverbProcessor", { { "maxdelay", 32500 } })
    ->Name ("DelayMemory/Clear/Reverb32s192k")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (prepareLongModule, ModDelay60s, "ModDelayProcessor", { { "maxdelay", 60000 } })
    ->Name ("DelayMemory/Prepare/ModDelay60s192k")->Unit (benchmark::kMicrosecond);
BENCHMARK (newRing)->Name ("DelayMemory/NewRing")->Arg (1 << 16)->Arg (1 << 20)->Arg (1 << 21)->Unit (benchmark::kMicrosecond);
BENCHMARK (reverbProfileChange)->Name ("DelayMemory/ReverbProfileChange")->Unit (benchmark::kMicrosecond);
