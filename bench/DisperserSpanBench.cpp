// The disperser stepped through the compiled plan in spans, where a design at rest runs its stages
// over the whole span at once: chains of 4, in spans of a host block of 64 and of 16. Compare with
// Chain/Disperser80 and Chain/Disperser128 (the same chains sample by sample). Items are
// module-samples.
//   build/nimbrel_bench --benchmark_filter=DisperserSpans

#include "ModuleChain.h"

#include <benchmark/benchmark.h>

namespace
{

void disperserSpans (benchmark::State& state, nimbrel::bench::Settings settings, std::uint32_t length)
{
    const auto count = static_cast<int> (state.range (0));
    nimbrel::bench::ModuleChain chain ({ "ModDisperserProcessor" }, count, settings);
    chain.runSpans (state, count, length);
}

} // namespace

BENCHMARK_CAPTURE (disperserSpans, Stages80x64, {}, 64)->Name ("DisperserSpans/80/64")->Arg (4);
BENCHMARK_CAPTURE (disperserSpans, Stages128x64, { { "stages", 128 } }, 64)->Name ("DisperserSpans/128/64")->Arg (4);
BENCHMARK_CAPTURE (disperserSpans, Stages128x16, { { "stages", 128 } }, 16)->Name ("DisperserSpans/128/16")->Arg (4);
