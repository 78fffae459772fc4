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
//
// PdModule/Loaded: the same at 48 kHz for 5 s (3,750 host blocks) on a machine kept busy: the
// benchmark, its modules' threads and Pd children, and "busy" processes that only spin are all
// held to the same "cores" (the first ones this process may use), and the modules run with the
// "slack" in Pd blocks their manifest names, or (slack 0) with the manifest as shipped, which
// leaves it open: each module then takes more as it misses blocks, and "latency_samples" is
// what they report at the end (the mean of the modules). Misses are the blocks the modules' statuses
// count as played as silence, from the first block every module plays, so the blocks missed
// while a module finds its slack, and the block after each rise, count too.
// The benchmark's thread plays a host's audio thread, at the audio kind of priority (real time,
// level 60, where this process may); the Pd engines' own threads run a level below it, and
// without real time when it has none. "pd_child_rt_pct" says how many Pd children run at real
// time, "pd_child_level" their mean real-time level and "pd_child_nice" their mean nice value.
// With "rights" 0 the benchmark first gives up what lets it raise a priority, as an ordinary user
// without a real-time limit has nothing: its thread (and so the modules' threads it starts, and
// through them the Pd children) loses CAP_SYS_NICE, and the process's RLIMIT_RTPRIO and
// RLIMIT_NICE soft limits become 0 (nice 0 is then the best it may take); all come back after.
//   build/nimbrel_bench --benchmark_filter=PdModule

#include "BenchGraph.h"

#include "processors/pd/PdAudioPriority.h"
#include "processors/pd/PdChildEngine.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// The count in a status "... (N blocks played as silence)", 0 without one.
double pdBenchMissedBlocks (const std::string& status)
{
    const auto open = status.rfind (" (");
    if (open == std::string::npos || status.find ("played as silence", open) == std::string::npos)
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

// Field `wanted` (3 and on: after the name) of the process `pid`'s stat line, empty when gone.
std::string pdBenchStatField (pid_t pid, int wanted)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (file, line);
    const auto afterName = line.rfind (')');
    if (afterName == std::string::npos)
        return {};
    std::istringstream fields (line.substr (afterName + 2));
    std::string field;
    for (int index = 3; index <= wanted && fields >> field; ++index)
        if (index == wanted)
            return field;
    return {};
}

// Whether the process `pid` runs at a real-time policy (field 41 of its stat line).
bool pdBenchRunsRealTime (pid_t pid)
{
    const auto policy = pdBenchStatField (pid, 41);
    return policy == "1" || policy == "2";   // SCHED_FIFO, SCHED_RR
}

double pdBenchNice (pid_t pid) { return std::atof (pdBenchStatField (pid, 19).c_str()); }

// Takes from the calling thread the right to raise priorities, and from the process its
// real-time and nice allowances, as an ordinary user without a limits.conf line has neither;
// both are given back when this goes. Threads the caller starts meanwhile inherit the loss.
class PdBenchWithoutPriorityRights
{
public:
    explicit PdBenchWithoutPriorityRights (bool giveUp) : gaveUp (giveUp)
    {
        if (! giveUp)
            return;
        ::getrlimit (RLIMIT_RTPRIO, &previousRealTime);
        ::getrlimit (RLIMIT_NICE, &previousNice);
        rlimit none { 0, previousRealTime.rlim_max };
        ::setrlimit (RLIMIT_RTPRIO, &none);
        none.rlim_max = previousNice.rlim_max;
        ::setrlimit (RLIMIT_NICE, &none);

        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall (SYS_capget, &header, previousCapabilities) != 0)
            return;
        __user_cap_data_struct lowered[2] = { previousCapabilities[0], previousCapabilities[1] };
        lowered[0].effective &= ~(1u << CAP_SYS_NICE);
        loweredCapabilities = ::syscall (SYS_capset, &header, lowered) == 0;
    }

    ~PdBenchWithoutPriorityRights()
    {
        if (loweredCapabilities)
            ::syscall (SYS_capset, &header, previousCapabilities);
        if (gaveUp)
        {
            ::setrlimit (RLIMIT_RTPRIO, &previousRealTime);
            ::setrlimit (RLIMIT_NICE, &previousNice);
        }
    }

    PdBenchWithoutPriorityRights (const PdBenchWithoutPriorityRights&) = delete;
    PdBenchWithoutPriorityRights& operator= (const PdBenchWithoutPriorityRights&) = delete;

private:
    rlimit previousRealTime {}, previousNice {};
    __user_cap_header_struct header {};
    __user_cap_data_struct previousCapabilities[2] {};
    bool gaveUp = false, loweredCapabilities = false;
};

// Processes that do nothing but spin, held to the cores of whoever starts them, until this
// goes (or the benchmark process dies).
class PdBenchBusyProcesses
{
public:
    explicit PdBenchBusyProcesses (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto pid = ::fork();
            if (pid == 0)
            {
                ::prctl (PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids.push_back (pid);
        }
    }

    ~PdBenchBusyProcesses()
    {
        for (const auto pid : pids)
            ::kill (pid, SIGKILL);
        for (const auto pid : pids)
            ::waitpid (pid, nullptr, 0);
    }

    PdBenchBusyProcesses (const PdBenchBusyProcesses&) = delete;
    PdBenchBusyProcesses& operator= (const PdBenchBusyProcesses&) = delete;

private:
    std::vector<pid_t> pids;
};

// Holds the calling thread, and so every thread and process it starts from then on, to the
// first `cores` processors it may use, and on request gives it the audio kind of priority; both
// are put back when this goes.
class PdBenchAudioThreadPlacement
{
public:
    explicit PdBenchAudioThreadPlacement (int cores)
    {
        ::sched_getaffinity (0, sizeof (previousCores), &previousCores);
        ::sched_getparam (0, &previousParameters);
        previousPolicy = ::sched_getscheduler (0);
        previousNice = ::getpriority (PRIO_PROCESS, static_cast<id_t> (::gettid()));
        if (cores > 0)
        {
            cpu_set_t chosen;
            CPU_ZERO (&chosen);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
                if (CPU_ISSET (cpu, &previousCores))
                {
                    CPU_SET (cpu, &chosen);
                    ++taken;
                }
            ::sched_setaffinity (0, sizeof (chosen), &chosen);
        }
    }

    void raisePriority() { granted = np::raiseThreadToAudioPriority(); }

    ~PdBenchAudioThreadPlacement()
    {
        ::sched_setscheduler (0, previousPolicy, &previousParameters);
        ::setpriority (PRIO_PROCESS, static_cast<id_t> (::gettid()), previousNice);
        ::sched_setaffinity (0, sizeof (previousCores), &previousCores);
    }

    PdBenchAudioThreadPlacement (const PdBenchAudioThreadPlacement&) = delete;
    PdBenchAudioThreadPlacement& operator= (const PdBenchAudioThreadPlacement&) = delete;

    np::PdPriorityGranted granted = np::PdPriorityGranted::unchanged;

private:
    cpu_set_t previousCores {};
    sched_param previousParameters {};
    int previousPolicy = SCHED_OTHER;
    int previousNice = 0;
};

// Runs `moduleCount` modules of the built-in patch paced in real time. A `slackBlocks` of 0 keeps
// the manifest as shipped.
void pdModulesInRealTime (benchmark::State& state, int moduleCount, bool stopOne, int slackBlocks, double rate)
{
    constexpr int hostBlock = 64;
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
        auto manifest = np::defaultPdManifest();
        manifest.slackBlocks = std::max (1, slackBlocks);
        manifest.slackBlocksChosen = slackBlocks > 0;
        module.applyPatchAndManifest (np::defaultPdPatchText(), np::writePdManifest (manifest), false);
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

    // Settle: every module takes its engine and plays (a block after its status says so).
    auto next = std::chrono::steady_clock::now();
    const auto everyModulePlays = [&]
    {
        return std::all_of (modules.begin(), modules.end(), [] (auto* module) { return module->statusText().rfind ("Compiled", 0) == 0; });
    };
    for (int block = 0, playing = 0; block < 2000 && playing < 4; ++block)
    {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        runHostBlock();
        playing = everyModulePlays() ? playing + 1 : 0;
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

    const auto children = pdBenchChildren();
    const auto realTimeChildren = std::count_if (children.begin(), children.end(), pdBenchRunsRealTime);
    state.counters["pd_child_rt_pct"] = children.empty() ? 0.0 : 100.0 * static_cast<double> (realTimeChildren) / static_cast<double> (children.size());
    double nice = 0.0, latency = 0.0, level = 0.0;
    for (const auto pid : children)
    {
        nice += pdBenchNice (pid);
        level += std::atof (pdBenchStatField (pid, 40).c_str());   // rt_priority
    }
    state.counters["pd_child_level"] = children.empty() ? 0.0 : level / static_cast<double> (children.size());
    for (auto* module : modules)
        latency += module->processingLatency();
    state.counters["pd_child_nice"] = children.empty() ? 0.0 : nice / static_cast<double> (children.size());
    state.counters["latency_samples"] = latency / static_cast<double> (modules.size());
    if (stopOne)
        for (const auto pid : children)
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

void pdModulesPaced (benchmark::State& state)
{
    pdModulesInRealTime (state, static_cast<int> (state.range (0)), state.range (1) != 0, 1, 44100.0);
}

void pdModulesUnderLoad (benchmark::State& state)
{
    const auto moduleCount = static_cast<int> (state.range (0));
    const auto busyCount = static_cast<int> (state.range (1));
    const auto cores = static_cast<int> (state.range (2));
    const auto slackBlocks = static_cast<int> (state.range (3));
    const bool withRights = state.range (4) != 0;

    // The spinning processes start before the priority is raised: they run at an ordinary one.
    PdBenchAudioThreadPlacement placement (cores);
    const PdBenchBusyProcesses busy (busyCount);
    const PdBenchWithoutPriorityRights ordinaryUser (! withRights);
    placement.raisePriority();
    pdModulesInRealTime (state, moduleCount, false, slackBlocks, 48000.0);
    state.counters["audio_thread_rt"] = placement.granted == np::PdPriorityGranted::realTime ? 1.0 : 0.0;
}

} // namespace

BENCHMARK (pdModuleBlocks)->Name ("PdModule/HostBlock")->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (pdModulesPaced)->Name ("PdModule/RealTime")->ArgNames ({ "modules", "stopped" })
    ->Args ({ 1, 0 })->Args ({ 4, 0 })->Args ({ 16, 0 })->Args ({ 16, 1 })
    ->UseManualTime()->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (pdModulesUnderLoad)->Name ("PdModule/Loaded")->ArgNames ({ "modules", "busy", "cores", "slack", "rights" })
    ->Args ({ 4, 8, 2, 0, 1 })->Args ({ 4, 8, 4, 0, 1 })->Args ({ 4, 8, 8, 0, 1 })
    ->Args ({ 4, 8, 2, 1, 1 })->Args ({ 4, 8, 2, 3, 1 })->Args ({ 4, 8, 4, 1, 1 })
    ->Args ({ 4, 8, 2, 0, 0 })->Args ({ 4, 8, 4, 0, 0 })->Args ({ 4, 8, 8, 0, 0 })
    ->UseManualTime()->Iterations (3750)->Unit (benchmark::kMicrosecond);
