// The left and right deep phase shifters of a stereo phaser, one sample of each per item: run one
// after the other, and side by side (`processSamplePair`, the stage chains in two vector lanes),
// at the settings of the factory phaser patches, each side swept by its own modulation, which
// moves at control ticks 16 samples apart (so the stages are designed again every 16th sample). A
// module's sample is one long dependent chain through its stages, so the pair costs less than
// two samples one after the other.
//   build/nimbrel_bench --benchmark_filter=DeepPhasePair

#include "BenchGraph.h"

#include "processors/filters/DeepPhaseShiftProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace nimbrel::bench;

struct DeepPhasePairInputs
{
    lw::Graph graph;
    np::DeepPhaseShiftProcessor* left = nullptr;
    np::DeepPhaseShiftProcessor* right = nullptr;
    std::vector<float> in1, in2, m1, m2;

    explicit DeepPhasePairInputs (const Settings& settings)
    {
        graph.sampleRate = 48000.0f;
        for (auto** side : { &left, &right })
        {
            auto module = addModule (graph, "DeepPhaseShiftProcessor");
            applySettings (*module, settings);
            module->prepare (pinIdsInIndexOrder (module->inputs, lw::PinKind::audio), pinIdsInIndexOrder (module->outputs, lw::PinKind::audio));
            module->configurePins (pinIdsInIndexOrder (module->inputs, lw::PinKind::modulation),
                                   pinIdsInIndexOrder (module->outputs, lw::PinKind::modulation));
            *side = dynamic_cast<np::DeepPhaseShiftProcessor*> (module.get());
        }

        for (int n = 0; n < 4096; ++n)
        {
            const auto t = static_cast<float> (n);
            in1.push_back (0.8f * std::sin (0.031f * t));
            in2.push_back (0.8f * std::sin (0.017f * t + 1.0f));
            const auto tick = static_cast<float> (n / 16 * 16);
            m1.push_back (std::sin (0.0015f * tick));
            m2.push_back (std::sin (0.0015f * tick + 2.1f));
        }
    }

    void feed (np::DeepPhaseShiftProcessor& module, float input, float m)
    {
        module.beginAudioInputCycle();
        module.accumulateAudioInput (0, input);
        module.beginModulationInputCycle();
        module.accumulateModulationInput (0, m);
    }
};

void deepPhaseOneAfterTheOther (benchmark::State& state, Settings settings)
{
    DeepPhasePairInputs inputs (settings);
    std::size_t n = 0;
    for (auto _ : state)
    {
        n = (n + 1) & 4095;
        inputs.feed (*inputs.left, inputs.in1[n], inputs.m1[n]);
        inputs.left->processSample();
        inputs.feed (*inputs.right, inputs.in2[n], inputs.m2[n]);
        inputs.right->processSample();
        benchmark::DoNotOptimize (inputs.left->audio.outputs.data());
        benchmark::DoNotOptimize (inputs.right->audio.outputs.data());
    }
    state.SetItemsProcessed (state.iterations());
}

void deepPhaseSideBySide (benchmark::State& state, Settings settings)
{
    DeepPhasePairInputs inputs (settings);
    std::size_t n = 0;
    for (auto _ : state)
    {
        n = (n + 1) & 4095;
        inputs.feed (*inputs.left, inputs.in1[n], inputs.m1[n]);
        inputs.feed (*inputs.right, inputs.in2[n], inputs.m2[n]);
        inputs.left->processSamplePair (*inputs.right);
        benchmark::DoNotOptimize (inputs.left->audio.outputs.data());
        benchmark::DoNotOptimize (inputs.right->audio.outputs.data());
    }
    state.SetItemsProcessed (state.iterations());
}

// infected-phaser's and zoq-dual-phasing-fun's settings, and twelve stages of each mode.
const Settings deepPairFeverish { { "stages", 5 }, { "freq", 26 }, { "depth", 100 }, { "spread", 60 }, { "feedback", -30 } };
const Settings deepPairDual { { "stages", 3 }, { "freq", 50 }, { "depth", 50 }, { "spread", 40 } };
const Settings deepPairTwelve { { "stages", 12 }, { "depth", 96 }, { "feedback", 20 } };
const Settings deepPairTwelveTwoPole { { "stages", 12 }, { "mode", 1 }, { "depth", 96 }, { "feedback", 20 } };
} // namespace

BENCHMARK_CAPTURE (deepPhaseOneAfterTheOther, Feverish5, deepPairFeverish)->Name ("DeepPhasePair/OneAfterTheOther/5Fed");
BENCHMARK_CAPTURE (deepPhaseSideBySide, Feverish5, deepPairFeverish)->Name ("DeepPhasePair/SideBySide/5Fed");
BENCHMARK_CAPTURE (deepPhaseOneAfterTheOther, Dual3, deepPairDual)->Name ("DeepPhasePair/OneAfterTheOther/3");
BENCHMARK_CAPTURE (deepPhaseSideBySide, Dual3, deepPairDual)->Name ("DeepPhasePair/SideBySide/3");
BENCHMARK_CAPTURE (deepPhaseOneAfterTheOther, Twelve, deepPairTwelve)->Name ("DeepPhasePair/OneAfterTheOther/12Fed");
BENCHMARK_CAPTURE (deepPhaseSideBySide, Twelve, deepPairTwelve)->Name ("DeepPhasePair/SideBySide/12Fed");
BENCHMARK_CAPTURE (deepPhaseOneAfterTheOther, TwelveTwoPole, deepPairTwelveTwoPole)->Name ("DeepPhasePair/OneAfterTheOther/12TwoPoleFed");
BENCHMARK_CAPTURE (deepPhaseSideBySide, TwelveTwoPole, deepPairTwelveTwoPole)->Name ("DeepPhasePair/SideBySide/12TwoPoleFed");
