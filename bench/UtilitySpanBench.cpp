// The utility modules most patches end in (Clip, Mix, Mixer) stepped through the compiled plan in
// spans of a host block of 64, where they run block-wise: chains of 16. Compare the Clip chains
// with Chain/ClipTanh (the same modules sample by sample) and with the same chain here in spans
// of 4. Items are module-samples.
//   build/nimbrel_bench --benchmark_filter=UtilitySpans

#include "ModuleChain.h"

#include <benchmark/benchmark.h>

namespace
{

void utilitySpans (benchmark::State& state, const char* typeName, nimbrel::bench::Settings settings, std::uint32_t length)
{
    const auto count = static_cast<int> (state.range (0));
    nimbrel::bench::ModuleChain chain ({ typeName }, count, settings);
    chain.runSpans (state, count, length);
}

} // namespace

BENCHMARK_CAPTURE (utilitySpans, ClipTanh, "ClipProcessor", { { "mode", 1 }, { "drive", 12 } }, 64)->Name ("UtilitySpans/ClipTanh/64")->Arg (16);
BENCHMARK_CAPTURE (utilitySpans, ClipTanh4, "ClipProcessor", { { "mode", 1 }, { "drive", 12 } }, 4)->Name ("UtilitySpans/ClipTanh/4")->Arg (16);
BENCHMARK_CAPTURE (utilitySpans, ClipSoftKnee, "ClipProcessor", { { "mode", 3 }, { "cliplev", -0.3f } }, 64)
    ->Name ("UtilitySpans/ClipSoftKnee/64")->Arg (16);
BENCHMARK_CAPTURE (utilitySpans, ClipHard, "ClipProcessor", { { "drive", 6 } }, 64)->Name ("UtilitySpans/ClipHard/64")->Arg (16);
BENCHMARK_CAPTURE (utilitySpans, ClipAtan, "ClipProcessor", { { "mode", 2 } }, 64)->Name ("UtilitySpans/ClipAtan/64")->Arg (16);
BENCHMARK_CAPTURE (utilitySpans, Mix, "MixProcessor", { { "amp1", 0.7f }, { "amp2", 0.5f } }, 64)->Name ("UtilitySpans/Mix/64")->Arg (16);
BENCHMARK_CAPTURE (utilitySpans, Mixer, "MixerProcessor", {}, 64)->Name ("UtilitySpans/Mixer/64")->Arg (16);
