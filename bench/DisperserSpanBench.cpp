// The disperser stepped through the compiled plan in spans, where a design at rest runs its stages
// over the whole span at once: chains of 4, in spans of a host block of 64 and of 16. Compare with
// Chain/Disperser80 and Chain/Disperser128 (the same chains sample by sample). Items are
// module-samples. DisperserCrossfade: a crossfade's two engines, one after the other and side
// by side.
//   build/nimbrel_bench --benchmark_filter='DisperserSpans|DisperserCrossfade'

#include "ModuleChain.h"

#include "processors/filters/DisperserDesign.h"
#include "processors/filters/DisperserEngine.h"

#include <benchmark/benchmark.h>

namespace
{

void disperserSpans (benchmark::State& state, nimbrel::bench::Settings settings, std::uint32_t length)
{
    const auto count = static_cast<int> (state.range (0));
    nimbrel::bench::ModuleChain chain ({ "ModDisperserProcessor" }, count, settings);
    chain.runSpans (state, count, length);
}

// A crossfade's sample: two engines of 128 and 80 sections on one input, one after the other
// (as two calls of `run`) or stepped side by side (`runTogether`). Items are samples.
void disperserCrossfadeSamples (benchmark::State& state, bool together)
{
    namespace np = Quorvane::Nimbrel::Processors;
    np::DisperserSettings settings;
    settings.stageCount = 128;
    const auto from = np::buildDisperserDesign (settings, 48000.0f);
    settings.stageCount = 80;
    settings.amount = 0.4f;
    const auto to = np::buildDisperserDesign (settings, 48000.0f);

    np::DisperserEngine a, b;
    std::uint32_t noise = 1u;
    float outA = 0.0f, outB = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const auto x = static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
            if (together)
            {
                np::DisperserEngine::runTogether (a, from, b, to, x, 0.0f, outA, outB);
            }
            else
            {
                outA = a.run (from, x, 0.0f);
                outB = b.run (to, x, 0.0f);
            }
        }
        benchmark::DoNotOptimize (outA);
        benchmark::DoNotOptimize (outB);
    }
    state.SetItemsProcessed (state.iterations() * 64);
}

} // namespace

BENCHMARK_CAPTURE (disperserSpans, Stages80x64, {}, 64)->Name ("DisperserSpans/80/64")->Arg (4);
BENCHMARK_CAPTURE (disperserSpans, Stages128x64, { { "stages", 128 } }, 64)->Name ("DisperserSpans/128/64")->Arg (4);
BENCHMARK_CAPTURE (disperserSpans, Stages128x16, { { "stages", 128 } }, 16)->Name ("DisperserSpans/128/16")->Arg (4);
BENCHMARK_CAPTURE (disperserCrossfadeSamples, OneAfterOther, false)->Name ("DisperserCrossfade/128+80/OneAfterOther");
BENCHMARK_CAPTURE (disperserCrossfadeSamples, Together, true)->Name ("DisperserCrossfade/128+80/Together");
