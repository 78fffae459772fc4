// What a module-sample costs in the compiled plan next to what the same arithmetic costs when it
// is written out by hand: chains of gains (x 0.999) and of one-pole high cuts (1 kHz at 48 kHz)
// fed by a sine. The floors inline each module's own per-sample maths, once in the plan's order
// (every module for one sample, then the next sample) and once block-wise (each module over 64
// samples, then the next module). "Span" steps the plan in spans, as the plug-in does, where it
// runs the chain block-wise. Every benchmark reports "sample": seconds per sample of the
// whole chain; subtract the 0-module figure and divide by the module count for the cost of one
// module-sample. scripts/bench-vs-pd.sh does that and sets the figures beside Pure Data's.
//   build/nimbrel_bench --benchmark_filter=Floor

#include "ModuleChain.h"
#include "processors/utility/FiniteSignal.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

using nimbrel::bench::ModuleChain;
using Quorvane::Nimbrel::Processors::finiteSampleOrZero;

constexpr float sampleRateHz = 48000.0f;
constexpr float gainFactor = 0.999f;
constexpr float highCutHz = 1000.0f;
constexpr std::size_t blockLength = 64;

// The gain setting (in dB) that gives `gainFactor`.
float gainDecibels() { return 20.0f * std::log10 (gainFactor); }

void reportSamples (benchmark::State& state, std::int64_t samplesPerIteration)
{
    state.counters["sample"] = benchmark::Counter (static_cast<double> (state.iterations() * samplesPerIteration),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The input every chain gets: the sine that ModuleChain::run feeds.
struct Sine
{
    float phase = 0.0f;

    float next() noexcept
    {
        const auto value = 0.5f * std::sin (phase);
        phase = phase > 6.2831855f ? phase - 6.2831855f : phase + 0.0131f;
        return value;
    }
};

// HighCutProcessor's per-sample maths at a fixed pole.
struct OnePole
{
    float p = std::exp (-6.2831855f * highCutHz / sampleRateHz);
    float c = 1.0f - p;
    float y = 0.0f;

    float step (float input) noexcept
    {
        y = finiteSampleOrZero (c * finiteSampleOrZero (input) + p * y);
        return y;
    }
};

//==============================================================================
void planChain (benchmark::State& state, const char* typeName, const char* key, float value)
{
    const auto count = static_cast<int> (state.range (0));
    ModuleChain chain ({ typeName }, count, { { key, value } });
    chain.run (state, count);
    reportSamples (state, 1);
}

void planGains (benchmark::State& state) { planChain (state, "GainProcessor", "gain", gainDecibels()); }
void planHighCuts (benchmark::State& state) { planChain (state, "HighCutProcessor", "freq", highCutHz); }

// The plan stepped in spans, block-wise where it can: spans of a host block of 64, and of 4 (a
// plug-in whose control runtime ticks every 4 samples cuts its spans there).
void spanChain (benchmark::State& state, const char* typeName, const char* key, float value, std::uint32_t length)
{
    const auto count = static_cast<int> (state.range (0));
    ModuleChain chain ({ typeName }, count, { { key, value } });
    chain.runSpans (state, count, length);
    reportSamples (state, length);
}

void spanGains (benchmark::State& state) { spanChain (state, "GainProcessor", "gain", gainDecibels(), 64); }
void spanHighCuts (benchmark::State& state) { spanChain (state, "HighCutProcessor", "freq", highCutHz, 64); }
void shortSpanGains (benchmark::State& state) { spanChain (state, "GainProcessor", "gain", gainDecibels(), 4); }
void shortSpanHighCuts (benchmark::State& state) { spanChain (state, "HighCutProcessor", "freq", highCutHz, 4); }

//==============================================================================
void floorGains (benchmark::State& state)
{
    std::vector<float> gains (static_cast<std::size_t> (state.range (0)), gainFactor);
    Sine sine;

    for (auto _ : state)
    {
        auto x = sine.next();
        for (const auto gain : gains)
            x *= gain;
        benchmark::DoNotOptimize (x);
    }
    reportSamples (state, 1);
}

void floorHighCuts (benchmark::State& state)
{
    std::vector<OnePole> filters (static_cast<std::size_t> (state.range (0)));
    Sine sine;

    for (auto _ : state)
    {
        auto x = sine.next();
        for (auto& filter : filters)
            x = filter.step (x);
        benchmark::DoNotOptimize (x);
    }
    reportSamples (state, 1);
}

//==============================================================================
// Block-wise: each module over the whole block before the next one, reading the block the module
// before it wrote and writing one of its own, as the plan's spans do.
using Block = std::array<float, blockLength>;

template <typename Stage>
void blockFloor (benchmark::State& state, std::vector<Stage> stages)
{
    Block first {}, second {};
    Sine sine;

    for (auto _ : state)
    {
        for (auto& sample : first)
            sample = sine.next();

        auto* in = &first;
        auto* out = &second;
        for (auto& stage : stages)
        {
            stage (*in, *out);
            std::swap (in, out);
        }
        benchmark::DoNotOptimize (in->data());
        benchmark::ClobberMemory();
    }
    reportSamples (state, static_cast<std::int64_t> (blockLength));
}

struct BlockGain
{
    float gain = gainFactor;
    void operator() (const Block& in, Block& out) const noexcept
    {
        for (std::size_t s = 0; s < blockLength; ++s)
            out[s] = in[s] * gain;
    }
};

// As HighCutProcessor runs a span: the recurrence without guards, then one check of the last
// state, and only when it is not finite the guarded steps again from the start.
struct BlockOnePole
{
    OnePole filter;

    void operator() (const Block& in, Block& out) noexcept
    {
        // A local state, so that it stays in a register: the blocks hold floats too, and a store
        // to one of them could otherwise change the filter's state for all the compiler knows.
        auto y = filter.y;
        for (std::size_t s = 0; s < blockLength; ++s)
        {
            y = filter.c * in[s] + filter.p * y;
            out[s] = y;
        }

        if (! std::isfinite (y)) [[unlikely]]
        {
            auto running = filter;
            for (std::size_t s = 0; s < blockLength; ++s)
                out[s] = running.step (in[s]);
            y = running.y;
        }
        filter.y = y;
    }
};

void blockFloorGains (benchmark::State& state)
{
    blockFloor (state, std::vector<BlockGain> (static_cast<std::size_t> (state.range (0))));
}

void blockFloorHighCuts (benchmark::State& state)
{
    blockFloor (state, std::vector<BlockOnePole> (static_cast<std::size_t> (state.range (0))));
}

//==============================================================================
// What a block-wise region of the plan would cost with today's modules: the real modules of the
// chain, each run over a whole block through its `processSample` (one call per sample, value
// slots filled from and emptied into a block buffer) before the next module runs. The block is
// the samples between two control ticks (the plan's default divider of 4) or a host block of 64.
void blockCalls (benchmark::State& state, const char* typeName, const char* key, float value)
{
    const auto count = static_cast<int> (state.range (0));
    const auto length = static_cast<std::size_t> (state.range (1));
    ModuleChain chain ({ typeName }, count, { { key, value } });

    std::vector<Quorvane::Loomwork::NodeProcessor*> modules;
    for (const auto index : chain.plan->sampleOrder)
    {
        auto* module = chain.plan->nodes[index].module;
        if (module != chain.input.get() && module != chain.output.get())
            modules.push_back (module);
    }

    std::vector<float> block (length);
    Sine sine;

    for (auto _ : state)
    {
        for (auto& sample : block)
            sample = sine.next();

        for (auto* module : modules)
        {
            auto& slots = module->audio;
            for (auto& sample : block)
            {
                slots.inputs[0] = sample;
                module->processSample();
                sample = slots.outputs[0];
            }
        }
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }
    reportSamples (state, static_cast<std::int64_t> (length));
}

void blockCallGains (benchmark::State& state) { blockCalls (state, "GainProcessor", "gain", gainDecibels()); }
void blockCallHighCuts (benchmark::State& state) { blockCalls (state, "HighCutProcessor", "freq", highCutHz); }

} // namespace

BENCHMARK (blockCallGains)->Name ("Floor/BlockCalls/Gain")->ArgsProduct ({ { 0, 64 }, { 4, 64 } });
BENCHMARK (blockCallHighCuts)->Name ("Floor/BlockCalls/HighCut")->ArgsProduct ({ { 0, 64 }, { 4, 64 } });
BENCHMARK (planGains)->Name ("Floor/Plan/Gain")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (planHighCuts)->Name ("Floor/Plan/HighCut")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (spanGains)->Name ("Floor/Span/Gain")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (spanHighCuts)->Name ("Floor/Span/HighCut")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (shortSpanGains)->Name ("Floor/Span4/Gain")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (shortSpanHighCuts)->Name ("Floor/Span4/HighCut")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (floorGains)->Name ("Floor/Inline/Gain")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (floorHighCuts)->Name ("Floor/Inline/HighCut")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (blockFloorGains)->Name ("Floor/Block/Gain")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (blockFloorHighCuts)->Name ("Floor/Block/HighCut")->Arg (0)->Arg (8)->Arg (64)->Arg (512);
