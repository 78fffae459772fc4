#pragma once

// A chain of real modules between an audio input and an audio output, compiled at 48 kHz, for
// the benchmarks that step the compiled plan.

#include "BenchGraph.h"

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

namespace nimbrel::bench
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

// Feedback cables a chain can be given besides its forward cables.
enum class ChainLoop
{
    none,
    aroundChain,   // the last module's output back into the first module's input
    eachModule,    // every module's output back into its own input
};

// Audio in -> `count` modules (each given `settings`) -> audio out, compiled at 48 kHz. Given a
// `sweptPin`, a sine LFO (2 Hz unless `sweepHz` says otherwise) drives that modulation input of
// every module, as in a phaser patch.
struct ModuleChain
{
    lw::Graph graph;
    std::shared_ptr<lw::NodeProcessor> input, output;
    std::unique_ptr<cc::CompiledPlan> plan;

    ModuleChain (const std::vector<std::string>& typeNames, int count, const Settings& settings,
                 ChainLoop loop = ChainLoop::none, const std::string& sweptPin = {}, float sweepHz = 2.0f)
    {
        graph.sampleRate = 48000.0f;
        graph.context->storeSampleRate (48000.0);
        input = add ("AudioIn1NodeProcessor");
        auto previous = input;
        std::shared_ptr<lw::NodeProcessor> first;
        std::shared_ptr<lw::NodeProcessor> sweep;
        if (! sweptPin.empty())
        {
            sweep = add ("LfoProcessor");
            applySettings (*sweep, { { "freq", sweepHz } });
        }

        for (int i = 0; i < count; ++i)
        {
            auto module = add (typeNames[static_cast<std::size_t> (i) % typeNames.size()]);
            applySettings (*module, settings);
            if (sweep != nullptr)
                connectPins (graph, sweep, "out", module, sweptPin);

            connect (previous, module);
            if (loop == ChainLoop::eachModule)
                connect (module, module);
            if (first == nullptr)
                first = module;
            previous = module;
        }

        if (loop == ChainLoop::aroundChain && first != nullptr)
            connect (previous, first);

        output = add ("AudioOutNodeProcessor");
        connect (previous, output);

        plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 1, 1, 4, false);
        if (plan == nullptr || plan->nodes.size() != static_cast<std::size_t> (count + (sweep != nullptr ? 3 : 2)))
            throw std::runtime_error ("chain did not compile");
    }

    std::shared_ptr<lw::NodeProcessor> add (const std::string& typeName) { return addModule (graph, typeName); }

    void connect (const std::shared_ptr<lw::NodeProcessor>& from, const std::shared_ptr<lw::NodeProcessor>& to)
    {
        connectPins (graph, from, "out", to, "in");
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

    // Steps the plan in spans of `length` samples, as the plug-in does between host events; the
    // items are module-samples.
    void runSpans (benchmark::State& state, int count, std::uint32_t length)
    {
        std::vector<float> block (length);
        auto phase = 0.0f;
        plan->spanProgram.hostInputs.at (0) = block.data();

        for (auto _ : state)
        {
            for (auto& sample : block)
            {
                sample = 0.5f * std::sin (phase);
                phase = phase > 6.2831855f ? phase - 6.2831855f : phase + 0.0131f;
            }
            cc::runCompiledPlanSpan (plan.get(), length, false);
            benchmark::DoNotOptimize (cc::spanHostOutput (*plan, 0)[length - 1]);
        }

        state.SetItemsProcessed (state.iterations() * count * static_cast<std::int64_t> (length));
    }
};

// A benchmark body: a chain of state.range (0) modules (the types taken in turn), stepped.
inline void runModuleChain (benchmark::State& state, std::vector<std::string> typeNames, Settings settings)
{
    const auto count = static_cast<int> (state.range (0));
    ModuleChain chain (typeNames, count, settings);
    chain.run (state, count);
}

// The same with a sine LFO sweeping each module's `sweptPin`.
inline void runSweptModuleChain (benchmark::State& state, std::vector<std::string> typeNames, Settings settings, std::string sweptPin)
{
    const auto count = static_cast<int> (state.range (0));
    ModuleChain chain (typeNames, count, settings, ChainLoop::none, sweptPin);
    chain.run (state, count);
}

} // namespace nimbrel::bench
