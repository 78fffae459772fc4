// Per-sample cost of the FIR, all-pass and phase-shift modules, stepped through the compiled
// plan in chains of one module type, and the time one 63-tap design takes (the Dolph-Chebyshev
// window is the costly one; it runs off the audio thread). Run a Release or RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter='Chain/(FIR|Allpass|PhaseShift|DeepPhase)|Design/FIR'

#include "ModuleChain.h"

#include "processors/filters/FirDesign.h"

#include <benchmark/benchmark.h>

namespace
{
const auto& phaseChainOf = nimbrel::bench::runModuleChain;

// One whole design per iteration, alternating two settings so that nothing can be reused.
void firDesignOf63Taps (benchmark::State& state)
{
    namespace np = Quorvane::Nimbrel::Processors;
    np::FirDesign design;
    design.sampleRate = 48000.0f;
    design.lowCut = 200.0f;
    design.highCut = 6000.0f;
    design.tapCount = 63;
    design.windowType = static_cast<std::int32_t> (state.range (0));
    std::int64_t n = 0;

    for (auto _ : state)
    {
        design.beta = (n++ % 2 == 0) ? 8.0f : 9.0f;
        np::designFirTaps (design);
        benchmark::DoNotOptimize (design.taps.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK_CAPTURE (phaseChainOf, Fir63, { "FIRProcessor" }, { { "lowcut", 300 }, { "highcut", 5000 } })->Name ("Chain/FIR63")->Arg (16);
BENCHMARK_CAPTURE (phaseChainOf, Fir15, { "FIRProcessor" }, { { "lowcut", 300 }, { "numtaps", 15 } })->Name ("Chain/FIR15")->Arg (16);
BENCHMARK_CAPTURE (phaseChainOf, Allpass, { "AllpassProcessor" }, { { "delayamt", 7 } })->Name ("Chain/Allpass")->Arg (16);
BENCHMARK_CAPTURE (phaseChainOf, PhaseShift2, { "PhaseShiftProcessor" }, {})->Name ("Chain/PhaseShift2")->Arg (16);
BENCHMARK_CAPTURE (phaseChainOf, PhaseShift50, { "PhaseShiftProcessor" }, { { "poles", 50 } })->Name ("Chain/PhaseShift50")->Arg (16);
BENCHMARK_CAPTURE (phaseChainOf, DeepPhase6, { "DeepPhaseShiftProcessor" }, { { "feedback", 20 } })->Name ("Chain/DeepPhase6")->Arg (16);
BENCHMARK_CAPTURE (phaseChainOf, DeepPhase12TwoPole, { "DeepPhaseShiftProcessor" }, { { "stages", 12 }, { "mode", 1 }, { "feedback", 20 } })
    ->Name ("Chain/DeepPhase12TwoPole")->Arg (16);

// Swept by an LFO at the control rate, as the phaser patches sweep them: the coefficients move at
// every control tick.
const auto& sweptPhaseChainOf = nimbrel::bench::runSweptModuleChain;
BENCHMARK_CAPTURE (sweptPhaseChainOf, PhaseShift6, { "PhaseShiftProcessor" }, { { "poles", 6 } }, "mod")->Name ("Swept/PhaseShift6")->Arg (16);
BENCHMARK_CAPTURE (sweptPhaseChainOf, DeepPhase6, { "DeepPhaseShiftProcessor" }, { { "depth", 96 }, { "feedback", -30 } }, "mod")
    ->Name ("Swept/DeepPhase6")->Arg (16);
BENCHMARK_CAPTURE (sweptPhaseChainOf, DeepPhase12, { "DeepPhaseShiftProcessor" }, { { "stages", 12 }, { "depth", 96 } }, "mod")
    ->Name ("Swept/DeepPhase12")->Arg (16);
BENCHMARK_CAPTURE (sweptPhaseChainOf, DeepPhase6TwoPole, { "DeepPhaseShiftProcessor" }, { { "mode", 1 }, { "depth", 96 } }, "mod")
    ->Name ("Swept/DeepPhase6TwoPole")->Arg (16);

// 3 Hamming, 5 Kaiser, 6 Dolph-Chebyshev.
BENCHMARK (firDesignOf63Taps)->Name ("Design/FIR63")->Arg (3)->Arg (5)->Arg (6)->Unit (benchmark::kMicrosecond);
