// Per-sample cost of the filter and delay modules, stepped through the compiled plan in chains of
// one module type between an audio input and an audio output. Run a Release or RelWithDebInfo
// build:
//   build/nimbrel_bench --benchmark_filter=Chain

#include "compiler/CompiledPlan.h"
#include "compiler/PlanBuilder.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

using Settings = std::vector<std::pair<std::string, float>>;

// Audio in -> `count` modules (each given `settings`) -> audio out, compiled at 48 kHz.
struct ModuleChain
{
    lw::Graph graph;
    std::shared_ptr<lw::NodeProcessor> input, output;
    std::unique_ptr<cc::CompiledPlan> plan;

    ModuleChain (const std::vector<std::string>& typeNames, int count, const Settings& settings)
    {
        graph.sampleRate = 48000.0f;
        input = add ("AudioIn1NodeProcessor");
        auto previous = input;

        for (int i = 0; i < count; ++i)
        {
            auto module = add (typeNames[static_cast<std::size_t> (i) % typeNames.size()]);
            for (const auto& [key, value] : settings)
                if (auto* parameter = module->findParameter (key))
                {
                    parameter->setFloatValue (value);
                    module->dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
                }

            connect (previous, module);
            previous = module;
        }

        output = add ("AudioOutNodeProcessor");
        connect (previous, output);

        plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 1, 1, 4, false);
        if (plan == nullptr || plan->nodes.size() != static_cast<std::size_t> (count + 2))
            throw std::runtime_error ("chain did not compile");
    }

    std::shared_ptr<lw::NodeProcessor> add (const std::string& typeName)
    {
        auto module = np::createProcessor (typeName, &graph);
        if (module == nullptr)
            throw std::runtime_error ("unknown module " + typeName);
        lw::initialiseNewNode (*module);
        graph.addNode (module);
        return module;
    }

    void connect (const std::shared_ptr<lw::NodeProcessor>& from, const std::shared_ptr<lw::NodeProcessor>& to)
    {
        const auto source = lw::resolvePinByName (from, false, "out");
        const auto target = lw::resolvePinByName (to, true, "in");
        if (! source || ! target || ! graph.connect (*source, *target))
            throw std::runtime_error ("cable refused");
    }

    // Steps the plan with a sine at the input; the items are module-samples.
    void run (benchmark::State& state, int count)
    {
        auto& in = static_cast<np::AudioInNodeProcessor&> (*input);
        auto& out = static_cast<np::AudioOutNodeProcessor&> (*output);
        auto phase = 0.0f;

        for (auto _ : state)
        {
            in.hostSample = 0.5f * std::sin (phase);
            phase = phase > 6.2831855f ? phase - 6.2831855f : phase + 0.0131f;
            cc::runCompiledPlanStep (plan.get(), false);
            benchmark::DoNotOptimize (out.hostSample);
        }

        state.SetItemsProcessed (state.iterations() * count);
    }
};

void chainOf (benchmark::State& state, std::vector<std::string> typeNames, Settings settings)
{
    const auto count = static_cast<int> (state.range (0));
    ModuleChain chain (typeNames, count, settings);
    chain.run (state, count);
}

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
BENCHMARK_CAPTURE (chainOf, Iir8, { "IIRProcessor" }, { { "i_sections", 8 }, { "freq", 3000 } })->Name ("Chain/IIR8")->Arg (16);
BENCHMARK_CAPTURE (chainOf, Delay, { "DelayProcessor" }, { { "delayamt", 20 } })->Name ("Chain/Delay")->Arg (16);
BENCHMARK_CAPTURE (chainOf, ModDelay, { "ModDelayProcessor" }, { { "delayamt", 20 } })->Name ("Chain/ModDelay")->Arg (16);
BENCHMARK_CAPTURE (chainOf, MicroDelay8, { "MicroDelayProcessor" }, { { "delayamt", 2 } })->Name ("Chain/MicroDelay8")->Arg (16);
BENCHMARK_CAPTURE (chainOf, MicroDelay32, { "MicroDelayProcessor" }, { { "delayamt", 2 }, { "quality", 2 } })
    ->Name ("Chain/MicroDelay32")->Arg (16);
