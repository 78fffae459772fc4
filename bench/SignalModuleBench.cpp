// Per-sample cost of the filter and delay modules, stepped through the compiled plan in chains of
// one module type between an audio input and an audio output. Run a Release or RelWithDebInfo
// build:
//   build/nimbrel_bench --benchmark_filter=Chain

#include "ModuleChain.h"

#include <benchmark/benchmark.h>

namespace
{
const auto& chainOf = nimbrel::bench::runModuleChain;
} // namespace

// The two chains of the cost work: high cuts, and a high cut feeding a delay.
BENCHMARK_CAPTURE (chainOf, HighCut, { "HighCutProcessor" }, { { "freq", 5000 } })->Name ("Chain/HighCut")->Arg (8)->Arg (64);
BENCHMARK_CAPTURE (chainOf, HighCutDelay, { "HighCutProcessor", "DelayProcessor" }, { { "freq", 5000 }, { "delayamt", 20 } })
    ->Name ("Chain/HighCutDelay")->Arg (8)->Arg (64);

// One family member per chain, 16 deep.
BENCHMARK_CAPTURE (chainOf, Tone, { "ToneProcessor" }, { { "low_level", -6 }, { "high_level", 4 } })->Name ("Chain/Tone")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Filter, { "FilterProcessor" }, { { "freq", 2000 }, { "qfactor", 2 } })->Name ("Chain/Filter")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Equalizer, { "EqualizerProcessor" }, { { "boost", 6 }, { "type", 1 } })->Name ("Chain/Equalizer")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Ladder, { "LadderFilterProcessor" }, { { "freq", 3000 }, { "resonance", 20 } })->Name ("Chain/Ladder")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Sk20x1, { "SK20FilterProcessor" }, { { "cutoff", 0.6f }, { "resonance", 0.7f }, { "oversampling", 1 } })
    ->Name ("Chain/SK20x1")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Sk20x4, { "SK20FilterProcessor" }, { { "cutoff", 0.6f }, { "resonance", 0.7f }, { "oversampling", 4 } })
    ->Name ("Chain/SK20x4")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Iir8, { "IIRProcessor" }, { { "i_sections", 8 }, { "freq", 3000 } })->Name ("Chain/IIR8")->Arg (16);
BENCHMARK_CAPTURE (chainOf, ClipTanh, { "ClipProcessor" }, { { "mode", 1 }, { "drive", 12 } })->Name ("Chain/ClipTanh")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Delay, { "DelayProcessor" }, { { "delayamt", 20 } })->Name ("Chain/Delay")->Arg (16);
BENCHMARK_CAPTURE (chainOf, ModDelay, { "ModDelayProcessor" }, { { "delayamt", 20 } })->Name ("Chain/ModDelay")->Arg (16);
BENCHMARK_CAPTURE (chainOf, MicroDelay8, { "MicroDelayProcessor" }, { { "delayamt", 2 } })->Name ("Chain/MicroDelay8")->Arg (16);
BENCHMARK_CAPTURE (chainOf, ReverseDelay, { "ReverseDelayProcessor" }, { { "reverseamount", 50 } })->Name ("Chain/ReverseDelay")->Arg (16);
BENCHMARK_CAPTURE (chainOf, MultiTaps8, { "MultiTapsProcessor" }, { { "length", 100 } })->Name ("Chain/MultiTaps8")->Arg (16);
BENCHMARK_CAPTURE (chainOf, MultiTaps64, { "MultiTapsProcessor" }, { { "length", 100 }, { "numbertaps", 64 } })
    ->Name ("Chain/MultiTaps64")->Arg (16);
BENCHMARK_CAPTURE (chainOf, DelayNet, { "DelayNetProcessor" }, { { "feedback", 0.7f } })->Name ("Chain/DelayNet")->Arg (16);
BENCHMARK_CAPTURE (chainOf, LoopSampler, { "LoopSamplerProcessor" }, { { "active", 1 }, { "capturelength", 100 }, { "repeatdiv", 3 } })
    ->Name ("Chain/LoopSampler")->Arg (16);
BENCHMARK_CAPTURE (chainOf, MicroDelay32, { "MicroDelayProcessor" }, { { "delayamt", 2 }, { "quality", 2 } })
    ->Name ("Chain/MicroDelay32")->Arg (16);

// The diffusers and the reverb, 4 deep: two sections each (the defaults), and the reverb's 20
// lines with and without modulation.
BENCHMARK_CAPTURE (chainOf, Diffusor, { "DiffusorProcessor" }, { { "size", 0.5f } })->Name ("Chain/Diffusor")->Arg (4);
BENCHMARK_CAPTURE (chainOf, ModDiffuser, { "ModDiffuserProcessor" }, { { "moddepth", 2 } })->Name ("Chain/ModDiffuser")->Arg (4);
BENCHMARK_CAPTURE (chainOf, Reverb, { "ReverbProcessor" }, { { "decay", 2 } })->Name ("Chain/Reverb")->Arg (4);
BENCHMARK_CAPTURE (chainOf, ModulatedReverb, { "ReverbProcessor" }, { { "moddepth", 2 }, { "modrate", 0.5f }, { "readmode", 4 } })
    ->Name ("Chain/ModulatedReverb")->Arg (4);

// The disperser, 4 deep: its default 80 one-sample stages, all 128, and 80 tuned biquads.
BENCHMARK_CAPTURE (chainOf, Disperser, { "ModDisperserProcessor" }, {})->Name ("Chain/Disperser80")->Arg (4);
BENCHMARK_CAPTURE (chainOf, Disperser128, { "ModDisperserProcessor" }, { { "stages", 128 } })->Name ("Chain/Disperser128")->Arg (4);
BENCHMARK_CAPTURE (chainOf, DisperserBiquad, { "ModDisperserProcessor" }, { { "mode", 2 } })->Name ("Chain/DisperserBiquad80")->Arg (4);
