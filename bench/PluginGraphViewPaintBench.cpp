// Cost of the graph view on the message thread, with the component renderer and a factory patch of
// some 25 modules loaded in the editor window (1200 x 800):
// - GraphViewFullPaint/<lights>/<zooming>: one full paint of the view with its modules and cables
//   into an image, the cost of one frame that repaints everything (no display needed); with
//   zooming, the zoom changes by a step before each paint, so that nothing drawn before still holds
//   (the time is the paint's CPU time on the message thread, the zoom step not counted);
// - GraphViewIdleSecond/<case>: one second of the open, untouched editor in a real window, with
//   what the message thread spends (cpu_pct: its CPU time in % of one core), how many frames of
//   the view were painted (frames), how many pixels their clip boxes covered (mpx, in millions)
//   and the CPU time their painting took (paint_ms), all per second, and in how many of its looks
//   (every 50 ms) the grid animation was running (anim_pct). The cases: grid effects off and silence, off with audio
//   playing through the patch (cable activity), the Gravity grid with the pointer resting over
//   the view, the Pulses lights and the Fractal lights. Needs a display:
//   HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" build/nimbrel_bench --benchmark_filter=GraphView

#include "plugin/AudioPluginAudioProcessor.h"
#include "presets/EmbeddedResources.h"
#include "ui/editor/AudioPluginAudioProcessorEditor.h"
#include "ui/editor/GraphEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace juce
{
// JUCE's own one-step dispatch, which its modal loops use (those are compiled out here).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;
namespace presets = Quorvane::Nimbrel::Presets;
namespace ui = Quorvane::Nimbrel::UI;

constexpr const char* paintBenchPatch = "zoq-sprongh.d00iri";
constexpr int paintBenchWidth = 1200, paintBenchHeight = 800;
constexpr double paintBenchRate = 48000.0;
constexpr int paintBenchBlock = 256;

// Runs the message loop as a host would for this long, waiting for events rather than polling.
void runMessageLoopFor (int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Without a window manager (Xvfb) some window properties are refused; a host's X error handler
// reports and carries on, where Xlib's default one would end the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

// Stands in for the view's painting: every frame the window paints of the view passes through
// here, so that its count, area and time can be read.
class FrameRecorder final : public juce::CachedComponentImage
{
public:
    explicit FrameRecorder (juce::Component& component) : owner (component) {}

    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();
        const auto start = threadCpuSeconds();
        owner.paintEntireComponent (g, false);
        paintSeconds += threadCpuSeconds() - start;
        pixels += static_cast<double> (clip.getWidth()) * static_cast<double> (clip.getHeight());
        ++frames;
    }

    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    void reset() noexcept { frames = 0; pixels = 0.0; paintSeconds = 0.0; }

    juce::Component& owner;
    int frames = 0;
    double pixels = 0.0;
    double paintSeconds = 0.0;
};

// A processor running the factory patch, and its editor with the component renderer in Edit Graph.
struct PaintBenchSession
{
    PaintBenchSession()
    {
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        processor->prepareToPlay (paintBenchRate, paintBenchBlock);
        const auto builds = processor->getGraphCompiler().planBuilds();
        loaded = processor->loadPatchFile (*presets::embeddedResourceText (paintBenchPatch), {});

        juce::AudioBuffer<float> buffer (2, paintBenchBlock);
        juce::MidiBuffer midi;
        for (int attempt = 0; loaded && attempt < 5000; ++attempt)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            auto& objects = processor->getCompiledObjects();
            if (processor->getGraphCompiler().planBuilds() > builds && objects.plan.getCurrent() != nullptr
                && ! objects.plan.hasPending() && ! objects.planGate.isClosed())
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        editor.reset (dynamic_cast<plugin::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        editor->setSize (paintBenchWidth, paintBenchHeight);
        view().setUseGpuRenderer (false);
        view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view().setRelativityGridMode (0);
        view().setVelurinMode (0);
        editor->resized();
    }

    ~PaintBenchSession()
    {
        stopAudio();
        view().setCachedComponentImage (nullptr);
        if (editor->isOnDesktop())
            editor->removeFromDesktop();
        editor.reset();
        processor.reset();
    }

    [[nodiscard]] ui::GraphEditor& view() const { return *editor->getGraphEditor(); }

    // Noise through the patch at the pace of a host playing it, on a thread of its own.
    void startAudio()
    {
        playing = true;
        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, paintBenchBlock);
            juce::MidiBuffer midi;
            juce::Random random (48000);
            const auto period = std::chrono::duration<double> (paintBenchBlock / paintBenchRate);
            auto next = std::chrono::steady_clock::now();
            while (playing)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < paintBenchBlock; ++i)
                        buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
                processor->processBlock (buffer, midi);
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        });
    }

    void stopAudio()
    {
        playing = false;
        if (audio.joinable())
            audio.join();
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
    std::unique_ptr<plugin::AudioPluginAudioProcessorEditor> editor;
    bool loaded = false;
    std::atomic<bool> playing { false };
    std::thread audio;
};

void graphViewFullPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    PaintBenchSession session;
    if (! session.loaded)
    {
        state.SkipWithError ("the patch did not load");
        return;
    }
    auto& view = session.view();
    view.setVelurinMode (static_cast<int> (state.range (0)));

    // Zooming by a step before each paint: every frame shows the view anew (as while zooming).
    const bool zooming = state.range (1) != 0;
    int frame = 0;

    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    for (auto _ : state)
    {
        if (zooming)
            view.setZoom ((++frame % 2) == 0 ? 1.0f : 0.97f);
        // The message thread's own CPU time: other threads and other processes do not count.
        const auto start = threadCpuSeconds();
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        state.SetIterationTime (threadCpuSeconds() - start);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    state.counters["modules"] = static_cast<double> (view.getNodeComponents().size());
    state.counters["cables"] = static_cast<double> (view.getEdgeComponents().size());
}

// The idle cases: grid mode, lighting mode, audio playing.
struct IdleCase
{
    int gridMode = 0;
    int lighting = 0;
    bool audio = false;
};
constexpr IdleCase idleCases[] = { { 0, 0, false }, { 0, 0, true }, { 1, 0, false }, { 0, 1, false }, { 0, 2, false } };

void graphViewIdleSecond (benchmark::State& state)
{
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (xvfb-run)");
        return;
    }
    PaintBenchSession session;
    if (! session.loaded)
    {
        state.SkipWithError ("the patch did not load");
        return;
    }

    const auto& idle = idleCases[state.range (0)];
    auto& view = session.view();
    auto& recorder = *new FrameRecorder (view);   // the view owns it
    view.setCachedComponentImage (&recorder);
    view.setRelativityGridMode (idle.gridMode);
    view.setVelurinMode (idle.lighting);

    session.editor->setTopLeftPosition (0, 0);
    session.editor->addToDesktop (0);
    session.editor->setVisible (true);
    juce::Desktop::setMousePosition (view.localPointToGlobal (juce::Point<int> (view.getWidth() / 2, view.getHeight() / 2)));
    if (idle.audio)
        session.startAudio();

    // Settle: the first paints, the cable activity reaching its level.
    runMessageLoopFor (1500);

    double cpu = 0.0, wall = 0.0;
    int frames = 0, animating = 0, looks = 0;
    double pixels = 0.0, paintSeconds = 0.0;
    for (auto _ : state)
    {
        recorder.reset();
        const auto cpuStart = threadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int slice = 0; slice < 20; ++slice)
        {
            runMessageLoopFor (50);
            animating += view.isGridAnimationRunning() ? 1 : 0;
            ++looks;
        }
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        const auto spent = threadCpuSeconds() - cpuStart;
        state.SetIterationTime (spent);
        cpu += spent;
        wall += elapsed;
        frames += recorder.frames;
        pixels += recorder.pixels;
        paintSeconds += recorder.paintSeconds;
    }
    session.stopAudio();

    const auto seconds = wall > 0.0 ? wall : 1.0;
    state.counters["cpu_pct"] = 100.0 * cpu / seconds;
    state.counters["frames"] = frames / seconds;
    state.counters["mpx"] = 1.0e-6 * pixels / seconds;
    state.counters["paint_ms"] = 1000.0 * paintSeconds / seconds;
    state.counters["anim_pct"] = looks > 0 ? 100.0 * animating / looks : 0.0;
}

} // namespace

BENCHMARK (graphViewFullPaint)->Name ("GraphViewFullPaint")->ArgNames ({ "lights", "zooming" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })
    ->UseManualTime()->MinTime (2.0)->Unit (benchmark::kMillisecond);
BENCHMARK (graphViewIdleSecond)->Name ("GraphViewIdleSecond")->ArgName ("case")->DenseRange (0, 4)->UseManualTime()->Iterations (3)
    ->Unit (benchmark::kMillisecond);
