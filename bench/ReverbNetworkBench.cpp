// The reverb network alone, outside any plan, with the settings the factory reverbs use: 20 lines
// of 31..97 ms, a tone control, a slow modulation and a predelay, for the three mixing profiles
// the factory patches choose and the linear and cubic reads. Items are samples (one stereo pair).
//   build/nimbrel_engine_bench --benchmark_filter=ReverbNetwork

#include "processors/reverb/ReverbNetwork.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
namespace proc = Quorvane::Nimbrel::Processors;

void reverbNetworkSamples (benchmark::State& state, std::int32_t weights, std::int32_t readmode, float moddepth)
{
    proc::ReverbRuntimeSnapshot s;
    s.sampleRate = 48000.0f;
    s.count = static_cast<std::int32_t> (state.range (0));
    s.weights = weights;
    s.readmode = readmode;
    s.maxdelay = 2000.0f;
    s.decay = 5.0f;
    s.roomsize = 0.9f;
    s.predelay = 20.0f;
    s.wetonly = 1;
    s.highfreq = 6000.0f;
    s.highatten = -0.2f;
    s.moddepth = moddepth;
    s.modrate = 0.3f;
    s.modspread = 0.6f;
    for (std::int32_t i = 0; i < s.count; ++i)
        s.delays[static_cast<std::size_t> (i)] = 31.3f + 3.3f * static_cast<float> (i);

    proc::ReverbNetwork network;
    network.reserve (s.count, s.maxdelay, s.sampleRate);
    network.build (s, true, 0x5EEDu);

    std::uint32_t noise = 1u;
    float out1 = 0.0f, out2 = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const auto in = static_cast<float> (noise >> 8) / 8388608.0f - 1.0f;
            network.process (in, -in, out1, out2);
        }
        benchmark::DoNotOptimize (out1);
        benchmark::DoNotOptimize (out2);
    }
    state.SetItemsProcessed (state.iterations() * 256);
}

} // namespace

BENCHMARK_CAPTURE (reverbNetworkSamples, Hadamard, 6, 0, 0.6f)->Name ("ReverbNetwork/Hadamard/Linear")->Arg (20)->Arg (32);
BENCHMARK_CAPTURE (reverbNetworkSamples, Householder, 7, 0, 0.6f)->Name ("ReverbNetwork/Householder/Linear")->Arg (20);
BENCHMARK_CAPTURE (reverbNetworkSamples, Classic, 8, 0, 0.6f)->Name ("ReverbNetwork/Classic/Linear")->Arg (20);
BENCHMARK_CAPTURE (reverbNetworkSamples, HadamardCubic, 6, 4, 0.6f)->Name ("ReverbNetwork/Hadamard/Cubic")->Arg (20);
BENCHMARK_CAPTURE (reverbNetworkSamples, ClassicHalf, 8, 2, 1.2f)->Name ("ReverbNetwork/Classic/QuantizedHalf")->Arg (20);
BENCHMARK_CAPTURE (reverbNetworkSamples, HadamardStill, 6, 0, 0.0f)->Name ("ReverbNetwork/Hadamard/Unmodulated")->Arg (20);
