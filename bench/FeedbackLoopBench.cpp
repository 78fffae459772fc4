// What the plan costs per module-sample inside feedback loops, where every module must see the
// sample before it and nothing runs block-wise: 64 gains (x 0.999) in one loop closed by a
// one-sample feedback cable from the last back to the first, and 64 gains (x 0.5) each with a
// one-sample feedback cable from its output to its own input. Stepped sample by sample and in
// spans of 64, as the plug-in steps it between host events. "moduleSample" is the time of one
// module-sample, the audio input and output modules included in the chain's cost.
//   build/nimbrel_bench --benchmark_filter=Loop

#include "ModuleChain.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using nimbrel::bench::ChainLoop;
using nimbrel::bench::ModuleChain;

// The gain setting (in dB) of a linear factor.
float decibelsOf (float factor) { return 20.0f * std::log10 (factor); }

void reportModuleSamples (benchmark::State& state)
{
    state.counters["moduleSample"] = benchmark::Counter (static_cast<double> (state.items_processed()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void loopOfGains (benchmark::State& state, ChainLoop loop, std::uint32_t spanLength)
{
    const auto count = static_cast<int> (state.range (0));
    const auto factor = loop == ChainLoop::eachModule ? 0.5f : 0.999f;
    ModuleChain chain ({ "GainProcessor" }, count, { { "gain", decibelsOf (factor) } }, loop);

    if (spanLength == 0)
        chain.run (state, count);
    else
        chain.runSpans (state, count, spanLength);
    reportModuleSamples (state);
}

void stepLoopAround (benchmark::State& state) { loopOfGains (state, ChainLoop::aroundChain, 0); }
void spanLoopAround (benchmark::State& state) { loopOfGains (state, ChainLoop::aroundChain, 64); }
void stepLoopEach (benchmark::State& state) { loopOfGains (state, ChainLoop::eachModule, 0); }
void spanLoopEach (benchmark::State& state) { loopOfGains (state, ChainLoop::eachModule, 64); }

} // namespace

BENCHMARK (stepLoopAround)->Name ("Loop/Around/Step/Gain")->Arg (64);
BENCHMARK (spanLoopAround)->Name ("Loop/Around/Span/Gain")->Arg (64);
BENCHMARK (stepLoopEach)->Name ("Loop/Each/Step/Gain")->Arg (64);
BENCHMARK (spanLoopEach)->Name ("Loop/Each/Span/Gain")->Arg (64);
