// Per-sample cost of stepping a compiled plan, next to a hand-written loop that drives the same
// modules through their slot operations, one call each, as the plan once did. Neither is the
// floor: EngineFloorBench.cpp writes the modules' maths out by hand for that. Run a Release or
// RelWithDebInfo build:
//   build/nimbrel_bench --benchmark_filter=Step

#include "compiler/CompiledPlan.h"
#include "compiler/PlanBuilder.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;

// One audio input, one audio output: output = gain x input (+ a constant for the chain's source).
class BenchGain final : public lw::NodeProcessor
{
public:
    BenchGain (lw::Graph* owner, std::uint32_t moduleFlags, bool hasInput, bool hasOutput)
        : NodeProcessor (owner), flags (moduleFlags), withInput (hasInput), withOutput (hasOutput) {}

    std::string displayName() const override { return "Gain"; }
    std::string typeName() const override { return "BenchGain"; }
    std::uint32_t nodeFlags() const override { return flags; }
    std::shared_ptr<lw::NodeProcessor> clone() const override { return nullptr; }

    void createPins() override
    {
        if (withInput)
            addBuiltinInputPin (lw::PinKind::audio);
        if (withOutput)
            addBuiltinOutputPin (lw::PinKind::audio);
    }

    void processSample() noexcept override
    {
        const float in = audio.inputs.empty() ? 1.0f : audio.inputs[0];
        if (! audio.outputs.empty())
            audio.outputs[0] = gainFactor * in;
        else
            lastValue = in;
    }

    float gainFactor = 0.999f;
    float lastValue = 0.0f;

private:
    std::uint32_t flags;
    bool withInput, withOutput;
};

// Source -> (count - 2) gains -> sink, compiled.
struct Chain
{
    lw::Graph graph;
    std::vector<std::shared_ptr<BenchGain>> modules;
    std::unique_ptr<cc::CompiledPlan> plan;

    explicit Chain (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const bool first = i == 0;
            const bool last = i == count - 1;
            const auto flags = first ? lw::NodeFlags::signalSource : (last ? lw::NodeFlags::signalSink : 0u);
            auto module = std::make_shared<BenchGain> (&graph, flags, ! first, ! last);
            lw::initialiseNewNode (*module);
            graph.addNode (module);

            if (! first)
                graph.connect (modules.back()->outputs.begin()->first, module->inputs.begin()->first);

            modules.push_back (std::move (module));
        }

        plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 2, 2, 4, false);
        if (plan == nullptr || plan->nodes.size() != modules.size())
            throw std::runtime_error ("chain did not compile");
    }
};

void planStep (benchmark::State& state)
{
    Chain chain (static_cast<int> (state.range (0)));
    auto* plan = chain.plan.get();

    for (auto _ : state)
    {
        cc::runCompiledPlanStep (plan, false);
        benchmark::DoNotOptimize (chain.modules.back()->lastValue);
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

// The module calls a graph walker makes without packed cables: per module, start its input
// cycle, hand it the previous module's output, run it, read its output.
void directLoop (benchmark::State& state)
{
    Chain chain (static_cast<int> (state.range (0)));
    std::vector<lw::NodeProcessor*> order;
    for (const auto& module : chain.modules)
        order.push_back (module.get());

    for (auto _ : state)
    {
        float carried = 0.0f;
        for (std::size_t i = 0; i < order.size(); ++i)
        {
            auto* module = order[i];
            module->beginAudioInputCycle();
            if (i > 0)
                module->accumulateAudioInput (0, carried);
            module->processSample();
            carried = module->readAudioOutput (0);
        }
        benchmark::DoNotOptimize (chain.modules.back()->lastValue);
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

} // namespace

BENCHMARK (planStep)->Name ("PlanStep")->Arg (8)->Arg (64)->Arg (512);
BENCHMARK (directLoop)->Name ("DirectLoop")->Arg (8)->Arg (64)->Arg (512);
