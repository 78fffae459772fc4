// The SK20 solver of two filters, one model step each: run one after the other, and side by
// side in vector lanes (`Sk20Integrators::stepPair`). The solver's step is one long dependent
// chain, so the pair costs about what one step costs. Per item: one step of both filters.
//   build/nimbrel_bench --benchmark_filter=Sk20Solve

#include "processors/filters/Sk20Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::Processors;

// A resonant lowpass at the factory stereo patch's settings (cutoff 0.16, resonance 0.55, two
// times oversampling), each side with its own signal.
struct Sk20SolveInputs
{
    Sk20StepCoefficients left { 0.0452f, 1.1f, Sk20Settings::lowpass, Sk20Settings::tanhSaturation, Sk20Settings::hardClipper };
    Sk20StepCoefficients right { 0.0481f, 1.1f, Sk20Settings::lowpass, Sk20Settings::tanhSaturation, Sk20Settings::hardClipper };
    std::vector<float> in1, in2;

    Sk20SolveInputs()
    {
        for (int n = 0; n < 4096; ++n)
        {
            in1.push_back (2.5f * std::sin (0.031f * static_cast<float> (n)));
            in2.push_back (2.5f * std::sin (0.017f * static_cast<float> (n) + 1.0f));
        }
    }
};

void sk20SolveOneAfterTheOther (benchmark::State& state)
{
    const Sk20SolveInputs inputs;
    Sk20Integrators left, right;
    std::size_t n = 0;
    for (auto _ : state)
    {
        n = (n + 1) & 4095;
        benchmark::DoNotOptimize (left.step (inputs.in1[n], inputs.left));
        benchmark::DoNotOptimize (right.step (inputs.in2[n], inputs.right));
    }
    state.SetItemsProcessed (state.iterations());
}

void sk20SolveSideBySide (benchmark::State& state)
{
    const Sk20SolveInputs inputs;
    Sk20Integrators left, right;
    std::size_t n = 0;
    for (auto _ : state)
    {
        n = (n + 1) & 4095;
        auto y1 = 0.0f, y2 = 0.0f;
        Sk20Integrators::stepPair (left, inputs.in1[n], inputs.left, y1, right, inputs.in2[n], inputs.right, y2);
        benchmark::DoNotOptimize (y1);
        benchmark::DoNotOptimize (y2);
    }
    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (sk20SolveOneAfterTheOther)->Name ("Sk20Solve/OneAfterTheOther");
BENCHMARK (sk20SolveSideBySide)->Name ("Sk20Solve/SideBySide");
