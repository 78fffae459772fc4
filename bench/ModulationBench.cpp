// Per-sample cost of the LFO, oscillator and tempo modules, stepped through the compiled plan:
// `count` modules of one type all cabled into one AmpMod between an audio input and an audio
// output (control-rate modules into its "mod", oscillators into its audio input). The LFOs run
// once per control tick (divider 4), so their figure is a quarter of one tick's cost. Run a
// Release or RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=Modulation

#include "BenchGraph.h"
#include "ModuleChain.h"

#include "compiler/CompiledPlan.h"
#include "compiler/PlanBuilder.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

using nimbrel::bench::addModule;
using nimbrel::bench::applySettings;
using nimbrel::bench::ChainLoop;
using nimbrel::bench::connectPins;
using nimbrel::bench::ModuleChain;
using nimbrel::bench::Settings;

struct ModulatedAmp
{
    lw::Graph graph;
    std::shared_ptr<lw::NodeProcessor> input, output, amp;
    std::unique_ptr<cc::CompiledPlan> plan;

    ModulatedAmp (const std::string& typeName, int count, const Settings& settings, const std::string& sourcePin,
                  const std::string& ampPin, int voices)
    {
        graph.sampleRate = 48000.0f;
        graph.context->storeSampleRate (48000.0);
        input = add ("AudioIn1NodeProcessor");
        output = add ("AudioOutNodeProcessor");
        amp = add ("AmpModProcessor");
        connect (input, "out", amp, "in");
        connect (amp, "out", output, "in");

        for (int i = 0; i < count; ++i)
        {
            auto module = add (typeName);
            if (voices > 0)
                module->resizePinGroup ("voices", voices);
            applySettings (*module, settings);
            connect (module, sourcePin, amp, ampPin);
        }

        plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 1, 1, 4, false);
        if (plan == nullptr || plan->nodes.size() != static_cast<std::size_t> (count + 3))
            throw std::runtime_error ("graph did not compile");
    }

    std::shared_ptr<lw::NodeProcessor> add (const std::string& typeName) { return addModule (graph, typeName); }

    void connect (const std::shared_ptr<lw::NodeProcessor>& from, const std::string& fromPin,
                  const std::shared_ptr<lw::NodeProcessor>& to, const std::string& toPin)
    {
        connectPins (graph, from, fromPin, to, toPin);
    }
};

void modulating (benchmark::State& state, std::string typeName, Settings settings, std::string sourcePin, std::string ampPin,
                 int voices)
{
    const auto count = static_cast<int> (state.range (0));
    ModulatedAmp graph (typeName, count, settings, sourcePin, ampPin, voices);
    auto& in = static_cast<np::AudioInNodeProcessor&> (*graph.input);
    auto& out = static_cast<np::AudioOutNodeProcessor&> (*graph.output);
    in.hostSample = 0.5f;

    for (auto _ : state)
    {
        cc::runCompiledPlanStep (graph.plan.get(), false);
        benchmark::DoNotOptimize (out.hostSample);
    }

    state.SetItemsProcessed (state.iterations() * count);
}

// `count` delays of one type in a chain between an audio input and an audio output, one LFO
// cabled into every delay's "mod": each delay reads at a new time every control tick, as in the
// flangers, choruses and tuned springs of the factory patches. The items are delay-samples.
void modulatedDelays (benchmark::State& state, std::string typeName, Settings settings)
{
    const auto count = static_cast<int> (state.range (0));
    ModuleChain chain ({ typeName }, count, settings, ChainLoop::none, "mod", 0.7f);
    chain.run (state, count);
}

} // namespace

BENCHMARK_CAPTURE (modulating, Lfo, "LfoProcessor", { { "freq", 3 }, { "wave", 4 } }, "out", "mod", 0)
    ->Name ("Modulation/Lfo")->Arg (16);
BENCHMARK_CAPTURE (modulating, SynchronizedLfo, "SynchronizedLfoProcessor", { { "freq", 3 }, { "phase", 30 } }, "out", "mod", 0)
    ->Name ("Modulation/SynchronizedLfo")->Arg (16);
BENCHMARK_CAPTURE (modulating, MultiLfo8, "MultiLfoProcessor", { { "freq", 3 } }, "voices.out1.out", "mod", 8)
    ->Name ("Modulation/MultiLfo8Voices")->Arg (16);
BENCHMARK_CAPTURE (modulating, TempoTrigger, "TempoTriggerProcessor", {}, "trig", "mod", 0)
    ->Name ("Modulation/TempoTrigger")->Arg (16);
BENCHMARK_CAPTURE (modulating, OscillatorSine, "OscillatorProcessor", { { "freq", 440 } }, "out", "in", 0)
    ->Name ("Modulation/OscillatorSine")->Arg (16);
BENCHMARK_CAPTURE (modulating, OscillatorPink, "OscillatorProcessor", { { "wave", 5 } }, "out", "in", 0)
    ->Name ("Modulation/OscillatorPink")->Arg (16);

BENCHMARK_CAPTURE (modulatedDelays, MicroDelay8, "MicroDelayProcessor", { { "delayamt", 5 }, { "modamt", 2 } })
    ->Name ("Modulation/MicroDelay8ByLfo")->Arg (6);
BENCHMARK_CAPTURE (modulatedDelays, MicroDelay32, "MicroDelayProcessor", { { "delayamt", 5 }, { "modamt", 2 }, { "quality", 2 } })
    ->Name ("Modulation/MicroDelay32ByLfo")->Arg (6);
BENCHMARK_CAPTURE (modulatedDelays, ModDelay, "ModDelayProcessor", { { "delayamt", 20 }, { "modamt", 2 } })
    ->Name ("Modulation/ModDelayByLfo")->Arg (6);
