// Cost of a Pd module running the built-in gain patch in the real Pure Data program, per host
// block of 64 and 512 samples. The engine is waited for at every Pd block (as when rendering
// offline), so the figure holds the whole round trip to the child process.
//   build/nimbrel_bench --benchmark_filter=PdModule

#include "BenchGraph.h"

#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdPatchProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

void pdModuleBlocks (benchmark::State& state)
{
    namespace np = Quorvane::Nimbrel::Processors;
    const auto hostBlock = static_cast<int> (state.range (0));

    Quorvane::Loomwork::Graph graph;
    auto made = nimbrel::bench::addModule (graph, "PdPatchProcessor");
    auto& module = static_cast<np::PdPatchProcessor&> (*made);
    module.prepare ({ made->inputs.begin()->first }, { made->outputs.begin()->first });
    np::PdChildEngine::setOfflineRendering (true);
    module.beginAsyncRuntimeCompile();
    if (! module.waitUntilCompileSettled (20000))
    {
        state.SkipWithError ("the Pd engine did not start");
        return;
    }

    float phase = 0.0f;
    for (auto _ : state)
        for (int i = 0; i < hostBlock; ++i)
        {
            module.audio.inputs[0] = std::sin (phase += 0.05f);
            module.processSample();
            benchmark::DoNotOptimize (module.audio.outputs[0]);
        }

    np::PdChildEngine::setOfflineRendering (false);
    state.SetItemsProcessed (state.iterations() * hostBlock);
}

} // namespace

BENCHMARK (pdModuleBlocks)->Name ("PdModule/HostBlock")->Arg (64)->Arg (512)->UseRealTime();
