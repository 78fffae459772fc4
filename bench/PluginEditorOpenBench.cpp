// Cost of opening and closing the editor window with the OpenGL canvas (on Mesa's software
// OpenGL, llvmpipe), as a host opens it: the processor with its init patch, the editor made
// through createEditorIfNeeded, put on the desktop at 1200 x 800 and waited for until the canvas's
// OpenGL context that stays drew its first frame (a context dropped and made again as the window
// appeared does not count); closing takes it off the desktop and deletes it.
// - EditorOpen/first: the first editor of the process (run it alone: a second run in the same
//   process is no longer the first). Goal: under 500 ms.
// - EditorOpen/again: an editor opened after others were opened and closed. Goal: under 100 ms.
// - EditorClose: the close of an editor that drew its frames. Goal: under 200 ms.
// `wall_ms` is the whole open (or close) by the clock, `cpu_ms` the processor time the process
// spent meanwhile (all threads, which other work on a shared machine disturbs little), and the
// open's steps, in milliseconds from its start: `editor_ms` the editor made, `shown_ms` its window
// shown (the window mapped and the components told), then on the render thread (the window and
// its OpenGL context made before) `fonts_ms` the canvas's font atlas ready (baked once per process,
// on a thread of its own from the editor's making), `context_ms` its ImGui context made,
// `renderer_ms` its shaders and font texture made, `icons_ms` its icons made, and `frame_ms` its
// first frame drawn.
// Needs a display:
//   HOME=$(mktemp -d) LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/nimbrel_bench --benchmark_filter=EditorOpen/first   (one command line)

#include "plugin/AudioPluginAudioProcessor.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/editor/AudioPluginAudioProcessorEditor.h"
#include "ui/editor/GraphEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <ctime>
#include <functional>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;
namespace ui = Quorvane::Nimbrel::UI;

constexpr int openBenchWidth = 1200, openBenchHeight = 800;
constexpr int openBenchTimeoutMs = 30000;
bool openBenchEditorOpened = false;   // whether any editor of this process was opened yet

int ignoreOpenBenchXError (Display*, XErrorEvent*) { return 0; }

double processCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1000.0 + 1.0e-6 * static_cast<double> (now.tv_nsec);
}

bool runOpenBenchLoopUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + openBenchTimeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }
    return true;
}

// Times of one open, in milliseconds from its start.
struct OpenTimes
{
    double wallMs = 0.0, cpuMs = 0.0, editorMs = 0.0, shownMs = 0.0, contextMs = 0.0, fontsMs = 0.0, rendererMs = 0.0, iconsMs = 0.0, frameMs = 0.0;

    void add (const OpenTimes& other)
    {
        wallMs += other.wallMs;
        cpuMs += other.cpuMs;
        editorMs += other.editorMs;
        shownMs += other.shownMs;
        contextMs += other.contextMs;
        fontsMs += other.fontsMs;
        rendererMs += other.rendererMs;
        iconsMs += other.iconsMs;
        frameMs += other.frameMs;
    }

    void report (benchmark::State& state, int count) const
    {
        const auto n = static_cast<double> (std::max (1, count));
        state.counters["wall_ms"] = wallMs / n;
        state.counters["cpu_ms"] = cpuMs / n;
        state.counters["editor_ms"] = editorMs / n;
        state.counters["shown_ms"] = shownMs / n;
        state.counters["context_ms"] = contextMs / n;
        state.counters["fonts_ms"] = fontsMs / n;
        state.counters["renderer_ms"] = rendererMs / n;
        state.counters["icons_ms"] = iconsMs / n;
        state.counters["frame_ms"] = frameMs / n;
    }
};

struct OpenBenchSession
{
    OpenBenchSession()
    {
        XSetErrorHandler (ignoreOpenBenchXError);
        ui::registerImGuiGraphCanvas();   // as the plug-in's entry point does
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
    }

    ~OpenBenchSession()
    {
        close();
        processor.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    [[nodiscard]] ui::ImGuiGraphCanvasComponent* canvas() const
    {
        return editor == nullptr ? nullptr : dynamic_cast<ui::ImGuiGraphCanvasComponent*> (editor->getGraphEditor()->getCanvas());
    }

    // Opens the editor on screen and waits for the canvas's first frame; false when it never came.
    bool open (OpenTimes& times)
    {
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        const auto startCpuMs = processCpuMs();
        openBenchEditorOpened = true;
        editor.reset (dynamic_cast<plugin::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        if (editor == nullptr)
            return false;
        editor->setSize (openBenchWidth, openBenchHeight);
        times.editorMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        times.shownMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        auto* drawing = canvas();
        if (drawing == nullptr || ! runOpenBenchLoopUntil ([drawing] { return drawing->getStartupTimes().firstFrameMs > 0.0; }))
            return false;
        times.wallMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        times.cpuMs = processCpuMs() - startCpuMs;
        const auto steps = drawing->getStartupTimes();
        times.contextMs = steps.contextMadeMs - startMs;
        times.fontsMs = steps.fontsReadyMs - startMs;
        times.rendererMs = steps.rendererReadyMs - startMs;
        times.iconsMs = steps.iconsReadyMs - startMs;
        times.frameMs = steps.firstFrameMs - startMs;
        return true;
    }

    void close()
    {
        if (editor == nullptr)
            return;
        editor->removeFromDesktop();
        editor.reset();
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
    std::unique_ptr<plugin::AudioPluginAudioProcessorEditor> editor;
};

bool hasDisplay (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return true;
    state.SkipWithError ("needs a display (xvfb-run)");
    return false;
}

void editorFirstOpen (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (! hasDisplay (state))
        return;
    if (openBenchEditorOpened)
    {
        state.SkipWithError ("an editor was opened before in this process: run this benchmark alone");
        return;
    }
    OpenBenchSession session;
    OpenTimes times;
    for (auto _ : state)
    {
        if (! session.open (times))
        {
            state.SkipWithError ("the canvas drew no frame");
            return;
        }
        state.SetIterationTime (times.wallMs * 0.001);
    }
    times.report (state, 1);
}

void editorOpenAgain (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (! hasDisplay (state))
        return;
    OpenBenchSession session;
    OpenTimes times, sum;
    // The first open of the session pays what a process pays once.
    if (! session.open (times))
    {
        state.SkipWithError ("the canvas drew no frame");
        return;
    }
    session.close();
    int opens = 0;
    for (auto _ : state)
    {
        if (! session.open (times))
        {
            state.SkipWithError ("the canvas drew no frame");
            return;
        }
        state.SetIterationTime (times.wallMs * 0.001);
        sum.add (times);
        ++opens;
        state.PauseTiming();
        session.close();
        state.ResumeTiming();
    }
    sum.report (state, opens);
}

void editorClose (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (! hasDisplay (state))
        return;
    OpenBenchSession session;
    OpenTimes times;
    double wallSum = 0.0, cpuSum = 0.0;
    int closes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (! session.open (times))
        {
            state.SkipWithError ("the canvas drew no frame");
            return;
        }
        state.ResumeTiming();
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        const auto startCpuMs = processCpuMs();
        session.close();
        const auto wallMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        state.SetIterationTime (wallMs * 0.001);
        wallSum += wallMs;
        cpuSum += processCpuMs() - startCpuMs;
        ++closes;
    }
    state.counters["wall_ms"] = wallSum / std::max (1, closes);
    state.counters["cpu_ms"] = cpuSum / std::max (1, closes);
}

} // namespace

BENCHMARK (editorFirstOpen)->Name ("EditorOpen/first")->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (editorOpenAgain)->Name ("EditorOpen/again")->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK (editorClose)->Name ("EditorClose")->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
