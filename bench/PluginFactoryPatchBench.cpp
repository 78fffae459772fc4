// Cost of each factory patch: one second of 48 kHz stereo noise through the loaded patch in
// 256-sample blocks, as a host would run it. "rtf" is the real-time factor (seconds of audio per
// second of processing; above 1 the patch keeps up on one core).
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=FactoryPatch/
//
// And the load of each factory patch as the user meets it, in its phases (milliseconds):
// - FactoryPatchLoad/<file>: through the processor (`loadPatchFileDefault`) into a prepared
//   processor that runs the init patch: `read_ms` the text fetched and read as a document,
//   `load_ms` the whole call (the document read again, the graph built, the compile asked for),
//   `load_cpu_ms` the message thread's processor time in it, and `compile_ms` the hand-off after
//   it, until the audio thread runs the patch's plan (polled every 2 ms while blocks are run);
//   `first_load_compile_ms` the two of the process's first load of the patch alone, which pays
//   for memory the later loads find ready. Goal: load_ms + compile_ms under 100 ms.
// - FactoryPatchLoadAfterPause/<file>: the same, for the patches with reverse shifters (16 MB of
//   rings), with a pause of 3 s before each load, as a user browsing patches makes: on a virtual
//   machine whose guest hands freed memory back to the hypervisor (free page reporting) the load
//   then writes pages the host must back again.
// - FactoryPatchLoadInEditor/<file>: through the open editor's `loadPresetRecord` (the preset
//   browser's load), with the canvas drawing the front panel: `load_ms` and `load_cpu_ms` the
//   call (the processor's load and the view's rebuild), `frame_ms` until the canvas drew the
//   loaded patch, and `compile_ms` until the audio thread runs its plan, both from the start.
//   Needs a display:
//   HOME=$(mktemp -d) LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/nimbrel_bench --benchmark_filter=FactoryPatchLoad   (one command line)

#include "documents/PatchDocument.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "presets/EmbeddedResources.h"
#include "presets/PresetLibraryScan.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/editor/AudioPluginAudioProcessorEditor.h"
#include "ui/editor/GraphEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;
namespace presets = Quorvane::Nimbrel::Presets;
namespace ui = Quorvane::Nimbrel::UI;

constexpr double factoryBenchRate = 48000.0;
constexpr int factoryBenchBlock = 256;

// Steps the processor until its compiler has nothing left to do and the audio thread runs the
// plan it built last, seen on a few polls in a row: a compile that has just taken its requests
// has not yet closed the plan gate, and one poll could fall in between. Each poll frees what the
// audio thread retired, as the processor's timer does on a host's message thread, so that a
// replaced patch's plan and rings go as they would there.
bool settled (plugin::AudioPluginAudioProcessor& processor, std::uint64_t buildsBefore)
{
    constexpr int quietPolls = 3;
    juce::AudioBuffer<float> buffer (2, factoryBenchBlock);
    juce::MidiBuffer midi;
    int quiet = 0;
    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        (void) processor.drainRetiredObjects();
        auto& objects = processor.getCompiledObjects();
        const auto& compiler = processor.getGraphCompiler();
        const bool idle = compiler.planBuilds() > buildsBefore && compiler.pendingRequests() == 0 && ! compiler.isPaused()
                          && objects.plan.getCurrent() != nullptr && ! objects.plan.hasPending() && ! objects.planGate.isClosed();
        quiet = idle ? quiet + 1 : 0;
        if (quiet == quietPolls)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

// A prepared processor running the patch's compiled plan, or null when it does not load. The
// compile of the empty graph that preparing asks for is waited out first, so that its build is
// not taken for the patch's.
std::unique_ptr<plugin::AudioPluginAudioProcessor> processorRunning (const juce::String& patchText)
{
    auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    processor->prepareToPlay (factoryBenchRate, factoryBenchBlock);
    if (! settled (*processor, 0))
        return nullptr;

    const auto builds = processor->getGraphCompiler().planBuilds();
    if (! processor->loadPatchFile (patchText, {}) || ! settled (*processor, builds))
        return nullptr;
    return processor;
}

void factoryPatchSecond (benchmark::State& state, std::string fileName)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = processorRunning (*presets::embeddedResourceText (fileName));
    if (processor == nullptr)
    {
        state.SkipWithError ("the patch did not load");
        return;
    }

    constexpr int blocksPerSecond = static_cast<int> (factoryBenchRate) / factoryBenchBlock;
    juce::AudioBuffer<float> buffer (2, factoryBenchBlock);
    juce::MidiBuffer midi;
    juce::Random random (48000);

    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerSecond; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < factoryBenchBlock; ++i)
                    buffer.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    const auto audioSeconds = static_cast<double> (state.iterations()) * blocksPerSecond * factoryBenchBlock / factoryBenchRate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (state.iterations() * blocksPerSecond * factoryBenchBlock);
}

double factoryLoadThreadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1000.0 + 1.0e-6 * static_cast<double> (now.tv_nsec);
}

// The first minute of audio after a load, on a new processor every run, with the patch's cost
// per second of audio on the audio thread: the first pass over a ring's pages is part of it (a
// 2 s reverse shifter's ring of 8 MB takes 44 s of 48 kHz audio to be written round once), which
// `FactoryPatch/` spreads over however many seconds of audio it happens to run.
// `ms_per_audio_second` is the median of the runs' thread processor time per second of 48 kHz
// stereo noise (the same noise every second), `slowest_ms_per_audio_second` the largest.
void factoryPatchFirstMinute (benchmark::State& state, std::string fileName)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    constexpr int seconds = 60;
    constexpr int blocksPerSecond = static_cast<int> (factoryBenchRate) / factoryBenchBlock;
    const auto text = *presets::embeddedResourceText (fileName);

    juce::AudioBuffer<float> noise (2, blocksPerSecond * factoryBenchBlock);
    juce::Random random (48000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);

    juce::AudioBuffer<float> buffer (2, factoryBenchBlock);
    juce::MidiBuffer midi;
    std::vector<double> msPerSecond;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = processorRunning (text);
        if (processor == nullptr)
        {
            state.SkipWithError ("the patch did not load");
            break;
        }
        state.ResumeTiming();

        const auto start = factoryLoadThreadCpuMs();
        for (int block = 0; block < seconds * blocksPerSecond; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, noise, channel, (block % blocksPerSecond) * factoryBenchBlock, factoryBenchBlock);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        msPerSecond.push_back ((factoryLoadThreadCpuMs() - start) / seconds);

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }

    if (msPerSecond.empty())
        return;
    std::sort (msPerSecond.begin(), msPerSecond.end());
    state.counters["ms_per_audio_second"] = msPerSecond[msPerSecond.size() / 2];
    state.counters["slowest_ms_per_audio_second"] = msPerSecond.back();
}

// Longer than the kernel waits before it reports freed memory to a hypervisor (2 s).
constexpr std::chrono::milliseconds factoryLoadPause { 3000 };

// The factory list's record of a patch file under its own category (not a Welcome copy); null when
// it has none.
std::optional<presets::PresetRecord> factoryRecordOf (const std::string& fileName)
{
    std::vector<presets::PresetRecord> records;
    presets::loadFactoryPresetList (records);
    const auto resource = presets::embeddedResourceName (fileName);
    for (auto& record : records)
        if (record.resourceName == resource && record.category != presets::PresetCategory::welcome && record.kind == presets::PresetKind::Patch)
            return record;
    return std::nullopt;
}

void factoryPatchLoad (benchmark::State& state, std::string fileName, std::chrono::milliseconds pauseBefore)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto record = factoryRecordOf (fileName);
    auto processor = processorRunning (*presets::embeddedResourceText ("init.d00iri"));
    if (! record.has_value() || processor == nullptr)
    {
        state.SkipWithError ("no factory record, or the init patch did not load");
        return;
    }

    double readMs = 0.0, loadMs = 0.0, loadCpuMs = 0.0, compileMs = 0.0, firstMs = 0.0;
    int loads = 0;
    for (auto _ : state)
    {
        if (pauseBefore.count() > 0)
            std::this_thread::sleep_for (pauseBefore);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto text = presets::loadPresetText (*record);
        benchmark::DoNotOptimize (Quorvane::Nimbrel::Serialization::loadPatchDocumentText (*text).isUsable());
        const auto read = juce::Time::getMillisecondCounterHiRes();
        const auto builds = processor->getGraphCompiler().planBuilds();
        const auto cpuStart = factoryLoadThreadCpuMs();
        const bool loaded = processor->loadPatchFileDefault (*text, {});
        loadCpuMs += factoryLoadThreadCpuMs() - cpuStart;
        const auto built = juce::Time::getMillisecondCounterHiRes();
        if (! loaded || ! settled (*processor, builds))
        {
            state.SkipWithError ("the patch did not load");
            return;
        }
        const auto end = juce::Time::getMillisecondCounterHiRes();
        state.SetIterationTime ((end - read) * 0.001);
        readMs += read - start;
        loadMs += built - read;
        compileMs += end - built;
        if (loads == 0)
            firstMs = end - read;
        ++loads;
    }
    const auto n = static_cast<double> (std::max (1, loads));
    state.counters["read_ms"] = readMs / n;
    state.counters["load_ms"] = loadMs / n;
    state.counters["load_cpu_ms"] = loadCpuMs / n;
    state.counters["compile_ms"] = compileMs / n;
    state.counters["first_load_compile_ms"] = firstMs;
}

int ignoreFactoryLoadXError (Display*, XErrorEvent*) { return 0; }

// Runs the message loop until the condition holds (false after 30 s), running a block every
// few milliseconds as a host would, so that the compiled plan is taken.
bool runFactoryLoadLoopUntil (plugin::AudioPluginAudioProcessor& processor, const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    juce::AudioBuffer<float> buffer (2, factoryBenchBlock);
    juce::MidiBuffer midi;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        juce::Thread::sleep (1);
    }
    return true;
}

void factoryPatchLoadInEditor (benchmark::State& state, std::string fileName)
{
    XSetErrorHandler (ignoreFactoryLoadXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (xvfb-run)");
        return;
    }
    ui::registerImGuiGraphCanvas();
    const auto record = factoryRecordOf (fileName);
    auto processor = processorRunning (*presets::embeddedResourceText ("init.d00iri"));
    if (! record.has_value() || processor == nullptr)
    {
        state.SkipWithError ("no factory record, or the init patch did not load");
        ui::registerGraphCanvasMaker (nullptr);
        return;
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessorEditor> editor (
        dynamic_cast<plugin::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    editor->setSize (1200, 800);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (editor->getGraphEditor()->getCanvas());
    if (canvas == nullptr || ! runFactoryLoadLoopUntil (*processor, [canvas] { return canvas->getFramesRendered() >= 2; }))
    {
        state.SkipWithError ("the canvas drew no frame");
        editor.reset();
        ui::registerGraphCanvasMaker (nullptr);
        return;
    }

    double loadMs = 0.0, loadCpuMs = 0.0, frameMs = 0.0, compileMs = 0.0;
    int loads = 0;
    for (auto _ : state)
    {
        const auto builds = processor->getGraphCompiler().planBuilds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = factoryLoadThreadCpuMs();
        editor->loadPresetRecord (*record);
        loadCpuMs += factoryLoadThreadCpuMs() - cpuStart;
        const auto loaded = juce::Time::getMillisecondCounterHiRes();
        const auto framesBefore = canvas->getFramesRendered();
        double framed = 0.0, compiled = 0.0;
        const bool done = runFactoryLoadLoopUntil (*processor, [&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (framed == 0.0 && canvas->getFramesRendered() > framesBefore)
                framed = now;
            const auto& compiler = processor->getGraphCompiler();
            auto& objects = processor->getCompiledObjects();
            if (compiled == 0.0 && compiler.planBuilds() > builds && compiler.pendingRequests() == 0 && ! objects.plan.hasPending()
                && ! objects.planGate.isClosed())
                compiled = now;
            return framed != 0.0 && compiled != 0.0;
        });
        if (! done)
        {
            state.SkipWithError ("the loaded patch was not drawn or not compiled");
            break;
        }
        state.SetIterationTime ((std::max (framed, compiled) - start) * 0.001);
        loadMs += loaded - start;
        frameMs += framed - start;
        compileMs += compiled - start;
        ++loads;
    }
    const auto n = static_cast<double> (std::max (1, loads));
    state.counters["load_ms"] = loadMs / n;
    state.counters["load_cpu_ms"] = loadCpuMs / n;
    state.counters["frame_ms"] = frameMs / n;
    state.counters["compile_ms"] = compileMs / n;
    editor->removeFromDesktop();
    editor.reset();
    ui::registerGraphCanvasMaker (nullptr);
}

// Benchmarks per built-in factory patch file, registered before main runs.
const bool factoryPatchBenchmarksRegistered = []
{
    for (const auto* fileName : presets::presetResourceFileNames())
    {
        const std::string name (fileName);
        if (! name.ends_with (".d00iri") || presets::findEmbeddedResource (presets::embeddedResourceName (name).c_str()).data == nullptr)
            continue;
        benchmark::RegisterBenchmark (("FactoryPatch/" + name).c_str(), factoryPatchSecond, name)->Unit (benchmark::kMillisecond);
        if (presets::embeddedResourceText (name)->contains ("ReverseShiftProcessor"))
            benchmark::RegisterBenchmark (("FactoryPatchFirstMinute/" + name).c_str(), factoryPatchFirstMinute, name)
                ->Iterations (3)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("FactoryPatchLoad/" + name).c_str(), factoryPatchLoad, name, std::chrono::milliseconds (0))
            ->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
        if (presets::embeddedResourceText (name)->contains ("ReverseShiftProcessor"))
            benchmark::RegisterBenchmark (("FactoryPatchLoadAfterPause/" + name).c_str(), factoryPatchLoad, name, factoryLoadPause)
                ->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("FactoryPatchLoadInEditor/" + name).c_str(), factoryPatchLoadInEditor, name)
            ->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
