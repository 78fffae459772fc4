// Pd modules running the built-in gain patch in the real Pure Data program.
//
// PdModule/HostBlock: the cost of one module per host block of 64 and 512 samples, waiting for
// the engine at every Pd block as an offline render does, so the figure holds the whole round
// trip to the child process.
//
// PdModule/RealTime: modules paced as a host's audio thread runs them, one 64-sample host block
// per period (1.45 ms at 44.1 kHz), sleeping between blocks. The manual time is the audio
// thread's own time per host block (all modules); the counters give the budget, the worst
// block, its median and 99th percentile, the share of blocks over budget and the Pd blocks the
// modules missed (on a loaded machine the children may not get the processor in time: those
// blocks are silence, but they never cost the audio thread anything). The "stopped"
// variant freezes one module's child (SIGSTOP) after the start: the others must not notice.
//   build/nimbrel_bench --benchmark_filter=PdModule

#include "BenchGraph.h"

#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdPatchProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{

namespace np = Quorvane::Nimbrel::Processors;

void pdModuleBlocks (benchmark::State& state)
{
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

// The count in a status "... (N blocks missed)", 0 without one.
double pdBenchMissedBlocks (const std::string& status)
{
    const auto open = status.rfind (" (");
    if (open == std::string::npos || status.find ("blocks missed", open) == std::string::npos)
        return 0.0;
    return std::atof (status.c_str() + open + 2);
}

// The process ids of this process's Pd children.
std::vector<pid_t> pdBenchChildren()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string pid, name, processState, parent;
        if (stat >> pid >> name >> processState >> parent && parent == std::to_string (::getpid()) && name == "(pd)")
            found.push_back (static_cast<pid_t> (std::stoi (pid)));
    }
    return found;
}

void pdModulesInRealTime (benchmark::State& state)
{
    const auto moduleCount = static_cast<int> (state.range (0));
    const bool stopOne = state.range (1) != 0;
    constexpr int hostBlock = 64;
    constexpr double rate = 44100.0;
    const auto period = std::chrono::duration<double> (hostBlock / rate);

    np::PdChildEngine::setOfflineRendering (false);
    Quorvane::Loomwork::Graph graph;
    graph.sampleRate = static_cast<float> (rate);
    std::vector<np::PdPatchProcessor*> modules;
    std::vector<std::shared_ptr<Quorvane::Loomwork::NodeProcessor>> owned;
    for (int m = 0; m < moduleCount; ++m)
    {
        auto made = nimbrel::bench::addModule (graph, "PdPatchProcessor");
        auto& module = static_cast<np::PdPatchProcessor&> (*made);
        module.prepare ({ made->inputs.begin()->first }, { made->outputs.begin()->first });
        module.beginAsyncRuntimeCompile();
        owned.push_back (made);
        modules.push_back (&module);
    }
    for (auto* module : modules)
        if (! module->waitUntilCompileSettled (30000))
        {
            state.SkipWithError ("a Pd engine did not start");
            return;
        }

    float phase = 0.0f;
    auto runHostBlock = [&]
    {
        for (int i = 0; i < hostBlock; ++i)
        {
            const auto input = std::sin (phase += 0.05f);
            for (auto* module : modules)
            {
                module->audio.inputs[0] = input;
                module->processSample();
                benchmark::DoNotOptimize (module->audio.outputs[0]);
            }
        }
    };

    // Settle: every module takes its engine and plays.
    auto next = std::chrono::steady_clock::now();
    for (int block = 0; block < 200; ++block)
    {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        runHostBlock();
        std::this_thread::sleep_until (next);
    }

    if (stopOne)
    {
        const auto children = pdBenchChildren();
        if (children.empty())
        {
            state.SkipWithError ("no Pd child found");
            return;
        }
        ::kill (children.front(), SIGSTOP);
    }

    std::vector<double> missedBefore;
    for (auto* module : modules)
        missedBefore.push_back (pdBenchMissedBlocks (module->statusText()));

    double worst = 0.0;
    std::int64_t overruns = 0, blocks = 0;
    std::vector<double> times;
    times.reserve (static_cast<std::size_t> (state.max_iterations));
    next = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        const auto start = std::chrono::steady_clock::now();
        runHostBlock();
        const auto spent = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (spent);
        worst = std::max (worst, spent);
        times.push_back (spent);
        overruns += spent > period.count() ? 1 : 0;
        ++blocks;
        std::this_thread::sleep_until (next);
        if (std::chrono::steady_clock::now() > next + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period))
            next = std::chrono::steady_clock::now();   // fell behind: start a new period
    }

    double missed = 0.0, missedByRunning = 0.0;
    for (std::size_t m = 0; m < modules.size(); ++m)
    {
        const auto count = pdBenchMissedBlocks (modules[m]->statusText()) - missedBefore[m];
        missed += count;
        if (! stopOne || m != 0)
            missedByRunning += count;
    }

    if (stopOne)
        for (const auto pid : pdBenchChildren())
            ::kill (pid, SIGCONT);

    state.counters["budget_ms"] = period.count() * 1000.0;
    state.counters["worst_ms"] = worst * 1000.0;
    std::sort (times.begin(), times.end());
    if (! times.empty())
    {
        state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
        state.counters["p99_ms"] = times[times.size() * 99 / 100] * 1000.0;
    }
    state.counters["over_budget_pct"] = blocks > 0 ? 100.0 * static_cast<double> (overruns) / static_cast<double> (blocks) : 0.0;
    state.counters["pd_blocks_missed_pct"] = blocks > 0 ? 100.0 * missed / static_cast<double> (blocks * moduleCount) : 0.0;
    state.counters["missed_by_running_pct"] = blocks > 0 ? 100.0 * missedByRunning / static_cast<double> (blocks * moduleCount) : 0.0;

    modules.clear();
    owned.clear();
}

} // namespace

BENCHMARK (pdModuleBlocks)->Name ("PdModule/HostBlock")->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (pdModulesInRealTime)->Name ("PdModule/RealTime")->ArgNames ({ "modules", "stopped" })
    ->Args ({ 1, 0 })->Args ({ 4, 0 })->Args ({ 16, 0 })->Args ({ 16, 1 })
    ->UseManualTime()->Iterations (2000)->Unit (benchmark::kMicrosecond);
