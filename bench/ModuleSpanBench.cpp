// Modules that run block-wise outside feedback loops, stepped through the compiled plan in spans of
// a host block of 64 (and 4 for one): chains of 16. The utility modules most patches end in
// (Clip, Mix, Mixer), the biquad modules and the fixed delay; compare with the Chain/ figures of
// the same modules sample by sample. Items are module-samples.
//   build/nimbrel_bench --benchmark_filter=ModuleSpans

#include "ModuleChain.h"

#include <benchmark/benchmark.h>

namespace
{

void moduleSpans (benchmark::State& state, const char* typeName, nimbrel::bench::Settings settings, std::uint32_t length)
{
    const auto count = static_cast<int> (state.range (0));
    nimbrel::bench::ModuleChain chain ({ typeName }, count, settings);
    chain.runSpans (state, count, length);
}

} // namespace

BENCHMARK_CAPTURE (moduleSpans, ClipTanh, "ClipProcessor", { { "mode", 1 }, { "drive", 12 } }, 64)->Name ("ModuleSpans/ClipTanh/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, ClipTanh4, "ClipProcessor", { { "mode", 1 }, { "drive", 12 } }, 4)->Name ("ModuleSpans/ClipTanh/4")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, ClipSoftKnee, "ClipProcessor", { { "mode", 3 }, { "cliplev", -0.3f } }, 64)
    ->Name ("ModuleSpans/ClipSoftKnee/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, ClipHard, "ClipProcessor", { { "drive", 6 } }, 64)->Name ("ModuleSpans/ClipHard/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, ClipAtan, "ClipProcessor", { { "mode", 2 } }, 64)->Name ("ModuleSpans/ClipAtan/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, Mix, "MixProcessor", { { "amp1", 0.7f }, { "amp2", 0.5f } }, 64)->Name ("ModuleSpans/Mix/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, Mixer, "MixerProcessor", {}, 64)->Name ("ModuleSpans/Mixer/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, Filter, "FilterProcessor", { { "freq", 2000 }, { "qfactor", 2 } }, 64)->Name ("ModuleSpans/Filter/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, Tone, "ToneProcessor", { { "low_level", -6 }, { "high_level", 4 } }, 64)->Name ("ModuleSpans/Tone/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, Equalizer, "EqualizerProcessor", { { "boost", 6 }, { "type", 1 } }, 64)->Name ("ModuleSpans/Equalizer/64")->Arg (16);
BENCHMARK_CAPTURE (moduleSpans, Delay, "DelayProcessor", { { "delayamt", 20 } }, 64)->Name ("ModuleSpans/Delay/64")->Arg (16);
