// Cost of one frame of the graph canvas on Mesa's software OpenGL (llvmpipe), with a graph of
// 2,000 modules in the Edit Graph view (1200 x 800), in one of three layouts (the last argument):
// - 0, packed: one chain of 1,999 cables through modules placed every 60 x 45 px, so that they
//   overlap; at zoom 40 % every module and cable is on screen at once: the worst case;
// - 1, arranged: 40 chains of 50 modules (1,960 cables) placed by the editor's own automatic
//   layout, at their own sizes and without overlap, as a real patch would be; culling keeps only
//   what is visible, at zoom 100 % and at the smallest zoom (40 %);
// - 2, empty: no modules, so that the frame is the background (and the top bar) alone.
// - CanvasGraphFrame/<zoom %>/<grid>/<layout>: the render thread's whole frame (the scene read,
//   the ImGui frame with the grid, cables and modules, and OpenGL finishing its drawing), as the
//   canvas measures it. With grid 1 the grid bends around the pointer (Gravity) and carries the
//   Fractal lights. Goal: under 50 ms. `fastest_ms` is the fastest of the frames, which other
//   work on a shared machine disturbs least; `render_cpu_ms` the processor time of the render
//   thread per frame and `faults` its page faults, which a loaded machine changes little.
// - CanvasGraphDrawLists/<zoom %>/<layout>/<grid>: the same graph's ImGui frame alone (scene read
//   and draw lists, no OpenGL), with the vertices it makes: the canvas's own share of a frame.
// - CanvasModelLockWait/<timing>: how long the message thread waits for the view's model lock while
//   the canvas draws the packed graph at 40 %, with the canvas's frame timing (which waits for
//   OpenGL to finish each frame) off (0) or on (1). Between frames the message thread takes the
//   lock every millisecond or so, as its edits, keys and timers do. `longest_wait_ms` is the
//   longest wait of all (goal: under 10 ms), `waits_over_5ms` how many took longer than 5 ms.
// Needs a display:
//   HOME=$(mktemp -d) LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/nimbrel_bench --benchmark_filter=CanvasGraphFrame   (one command line)

#include "BenchGraph.h"
#include "documents/NodeDescriptor.h"
#include "ui/canvas/CanvasGraphSceneSource.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

constexpr int canvasBenchModules = 2000;
constexpr int canvasBenchColumns = 50;
constexpr int canvasBenchChainLength = 50;   // arranged layout: modules per chain
constexpr int canvasBenchWidth = 1200, canvasBenchHeight = 800;
constexpr int canvasBenchTimeoutMs = 20000;

int ignoreCanvasBenchXError (Display*, XErrorEvent*) { return 0; }

// Runs the message loop until the condition holds or the time is up.
bool runCanvasBenchLoopUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + canvasBenchTimeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }
    return true;
}

enum class CanvasBenchLayout { packed = 0, arranged = 1, empty = 2 };

// The view of a graph of gain modules, each feeding the next (in one chain when packed, in chains
// of 50 when arranged), with the canvas drawing it.
struct CanvasBenchSession
{
    explicit CanvasBenchSession (CanvasBenchLayout layout)
    {
        ui::registerImGuiGraphCanvas();
        const int moduleCount = layout == CanvasBenchLayout::empty ? 0 : canvasBenchModules;
        std::vector<std::shared_ptr<Quorvane::Loomwork::NodeProcessor>> modules;
        for (int i = 0; i < moduleCount; ++i)
            modules.push_back (nimbrel::bench::addModule (graph, "GainProcessor"));

        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        view->setBounds (0, 0, canvasBenchWidth, canvasBenchHeight);
        view->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        view->setVisible (true);

        for (int i = 0; i < moduleCount; ++i)
        {
            auto record = std::make_unique<ns::NodeDescriptor>();
            record->processor = modules[static_cast<std::size_t> (i)];
            record->positionX = static_cast<float> ((i % canvasBenchColumns) * 60);
            record->positionY = static_cast<float> ((i / canvasBenchColumns) * 45);
            record->translation = ns::NodeTransform::translation (record->positionX, record->positionY);
            record->zoom = 1.0f;
            records[modules[static_cast<std::size_t> (i)]->id] = std::move (record);
        }
        rebuild();
        const bool arranged = layout == CanvasBenchLayout::arranged;
        for (int i = 1; i < moduleCount; ++i)
        {
            if (arranged && i % canvasBenchChainLength == 0)
                continue;
            auto* from = view->findNodeComponent (modules[static_cast<std::size_t> (i - 1)]->id);
            auto* to = view->findNodeComponent (modules[static_cast<std::size_t> (i)]->id);
            if (from != nullptr && to != nullptr && ! from->getOutputPins().empty() && ! to->getInputPins().empty())
                (void) graph.connect (from->getOutputPins().front()->getPin().id, to->getInputPins().front()->getPin().id);
        }
        for (auto& [id, record] : records)
            if (auto* node = view->findNodeComponent (id))
                view->storeNodeDescriptor (*node);
        rebuild();
        if (arranged)
            view->autoArrangeGraph();
    }

    ~CanvasBenchSession()
    {
        view->removeFromDesktop();
        view.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    void rebuild()
    {
        view->clearViewContents();
        view->rebuildNodeComponents (records);
        view->resetViewTransform();
    }

    [[nodiscard]] ui::ImGuiGraphCanvasComponent* canvas() const
    {
        return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
    }

    Quorvane::Loomwork::Graph graph;
    ns::NodeDescriptorMap records;
    std::unique_ptr<ui::GraphViewComponent> view;
};

void canvasGraphFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreCanvasBenchXError);
    CanvasBenchSession session (static_cast<CanvasBenchLayout> (state.range (2)));
    auto* canvas = session.canvas();
    if (canvas == nullptr || ! runCanvasBenchLoopUntil ([canvas] { return canvas->isContextAttached() && canvas->getFramesRendered() > 0; }))
    {
        state.SkipWithError ("no OpenGL canvas (a display and OpenGL 3.2 are needed)");
        return;
    }

    session.view->setZoom (static_cast<float> (state.range (0)) * 0.01f);
    const bool effects = state.range (1) != 0;
    session.view->setRelativityGridMode (effects ? 1 : 0);
    session.view->setRelativityGridStrength (effects ? 1.0f : 0.0f);
    session.view->setVelurinMode (effects ? 2 : 0);
    canvas->setFrameTimingEnabled (true);
    if (effects)
    {
        // The pointer over the middle of the graph, so that the grid bends there.
        const juce::Point<float> middle { canvasBenchWidth * 0.5f, canvasBenchHeight * 0.5f };
        canvas->mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), middle, {}, 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, canvas, canvas, juce::Time::getCurrentTime(), middle,
                                             juce::Time::getCurrentTime(), 1, false));
    }

    // The processor time of the whole process (the renderer's threads included) per frame: the
    // work a frame takes, which a loaded machine stretches in time but not in amount.
    const auto processorMs = [] {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto ms = [] (const timeval& t) { return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_usec) * 0.001; };
        return ms (usage.ru_utime) + ms (usage.ru_stime);
    };
    const auto processorStartMs = processorMs();
    double totalMs = 0.0, fastestMs = 1.0e9, threadMs = 0.0, faults = 0.0;
    for (auto _ : state)
    {
        const auto target = canvas->getFramesRendered() + 1;
        if (! runCanvasBenchLoopUntil ([canvas, target] { return canvas->getFramesRendered() >= target; }))
        {
            state.SkipWithError ("the canvas stopped drawing");
            break;
        }
        const auto ms = canvas->getLastFrameMilliseconds();
        totalMs += ms;
        threadMs += canvas->getLastFrameThreadMilliseconds();
        faults += static_cast<double> (canvas->getLastFramePageFaults());
        fastestMs = std::min (fastestMs, ms);
        state.SetIterationTime (ms * 0.001);
    }
    const auto frames = std::max<double> (1.0, static_cast<double> (state.iterations()));
    state.counters["frame_ms"] = benchmark::Counter (totalMs / frames);
    // The fastest frame: the least disturbed by other work on a shared machine.
    state.counters["fastest_ms"] = benchmark::Counter (fastestMs);
    state.counters["cpu_ms"] = benchmark::Counter ((processorMs() - processorStartMs) / frames);
    // The render thread's own share (the scene, the draw lists and OpenGL's vertex work and
    // binning, which llvmpipe does on the calling thread) and its page faults per frame.
    state.counters["render_cpu_ms"] = benchmark::Counter (threadMs / frames);
    state.counters["faults"] = benchmark::Counter (faults / frames);
    canvas->setFrameTimingEnabled (false);
}

} // namespace

BENCHMARK (canvasGraphFrame)->Name ("CanvasGraphFrame")
    ->Args ({ 40, 0, 0 })->Args ({ 40, 1, 0 })->Args ({ 100, 0, 0 })
    ->Args ({ 40, 0, 1 })->Args ({ 100, 0, 1 })->Args ({ 200, 0, 1 })
    ->Args ({ 40, 1, 1 })->Args ({ 100, 1, 1 })->Args ({ 200, 1, 1 })
    ->Args ({ 40, 1, 2 })->Args ({ 100, 1, 2 })->Args ({ 200, 1, 2 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);

namespace
{

// The same graph's ImGui frame alone (scene read and draw lists, no OpenGL): the part of a frame
// that is the canvas's own work rather than the rasteriser's.
void canvasGraphDrawLists (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreCanvasBenchXError);
    CanvasBenchSession session (static_cast<CanvasBenchLayout> (state.range (1)));
    session.view->setUseGpuRenderer (false);
    session.view->setZoom (static_cast<float> (state.range (0)) * 0.01f);
    const bool effects = state.range (2) != 0;
    session.view->setRelativityGridMode (effects ? 1 : 0);
    session.view->setRelativityGridStrength (effects ? 1.0f : 0.0f);
    session.view->setVelurinMode (effects ? 2 : 0);

    auto* context = ImGui::CreateContext();
    ImGui::SetCurrentContext (context);
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = { static_cast<float> (canvasBenchWidth), static_cast<float> (canvasBenchHeight) };
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32 (&pixels, &width, &height);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

    ui::CanvasGraphScene scene;
    ui::CanvasGraphState graphState;
    ui::CanvasGraphScratch scratch;
    if (effects)
        graphState.pointerPosition = { canvasBenchWidth * 0.5f, canvasBenchHeight * 0.5f };   // the grid bends there
    int vertices = 0, indices = 0;
    ui::CanvasGraphDrawStats drawn;
    for (auto _ : state)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos ({ 0.0f, 0.0f });
        ImGui::SetNextWindowSize (io.DisplaySize);
        ImGui::Begin ("CanvasBench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        const juce::ScopedLock lock (session.view->getModelLock());
        ui::fillCanvasGraphScene (scene, *session.view);
        auto* list = ImGui::GetWindowDrawList();
        drawn = ui::drawGraphCanvas (*list, scene, graphState, scratch, juce::Time::getMillisecondCounterHiRes());
        vertices = list->VtxBuffer.Size;
        indices = list->IdxBuffer.Size;
        ImGui::End();
        ImGui::Render();
    }
    state.counters["vertices"] = vertices;
    // Triangles in all and by kind of drawing: what the software renderer sets up one by one.
    state.counters["triangles"] = indices / 3;
    const std::pair<const char*, const ui::CanvasDrawShare*> shares[] = {
        { "t_background", &drawn.background }, { "t_cable_shadow", &drawn.cableShadows }, { "t_cable_glow", &drawn.cableGlows },
        { "t_cable_core", &drawn.cableCores },  { "t_node_body", &drawn.nodeBodies },      { "t_pins", &drawn.pins },
        { "t_text", &drawn.text }
    };
    for (const auto& [name, share] : shares)
        state.counters[name] = share->indices / 3;
    state.counters["v_background"] = drawn.background.vertices;
    state.counters["nodes"] = drawn.nodesDrawn;
    state.counters["cables"] = drawn.cablesDrawn;
    ImGui::DestroyContext (context);
}

} // namespace

BENCHMARK (canvasGraphDrawLists)->Name ("CanvasGraphDrawLists")
    ->Args ({ 40, 0, 0 })->Args ({ 100, 0, 0 })->Args ({ 40, 1, 0 })->Args ({ 100, 1, 0 })->Args ({ 200, 1, 0 })
    ->Args ({ 40, 1, 1 })->Args ({ 100, 1, 1 })->Args ({ 200, 1, 1 })->Unit (benchmark::kMillisecond)->MinTime (1.0);

namespace
{

// The message thread's waits for the model lock while the canvas draws the 2,000-module graph.
void canvasModelLockWait (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreCanvasBenchXError);
    CanvasBenchSession session (CanvasBenchLayout::packed);
    auto* canvas = session.canvas();
    if (canvas == nullptr || ! runCanvasBenchLoopUntil ([canvas] { return canvas->isContextAttached() && canvas->getFramesRendered() > 0; }))
    {
        state.SkipWithError ("no OpenGL canvas (a display and OpenGL 3.2 are needed)");
        return;
    }
    session.view->setZoom (0.4f);
    canvas->setFrameTimingEnabled (state.range (0) != 0);

    double longestMs = 0.0, totalMs = 0.0;
    long waits = 0, waitsOver5Ms = 0;
    for (auto _ : state)
    {
        // Until the canvas drew one more frame, the message thread keeps taking the lock.
        const auto target = canvas->getFramesRendered() + 1;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + canvasBenchTimeoutMs;
        double longestThisFrame = 0.0;
        while (canvas->getFramesRendered() < target)
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                state.SkipWithError ("the canvas stopped drawing");
                break;
            }
            juce::dispatchNextMessageOnSystemQueue (true);
            const auto startMs = juce::Time::getMillisecondCounterHiRes();
            {
                const juce::ScopedLock lock (session.view->getModelLock());
            }
            const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
            longestThisFrame = std::max (longestThisFrame, waitedMs);
            totalMs += waitedMs;
            ++waits;
            waitsOver5Ms += waitedMs > 5.0 ? 1 : 0;
            juce::Thread::sleep (1);
        }
        longestMs = std::max (longestMs, longestThisFrame);
        state.SetIterationTime (longestThisFrame * 0.001);
    }
    canvas->setFrameTimingEnabled (false);
    state.counters["longest_wait_ms"] = benchmark::Counter (longestMs);
    state.counters["mean_wait_ms"] = benchmark::Counter (totalMs / static_cast<double> (std::max (1L, waits)));
    state.counters["waits"] = benchmark::Counter (static_cast<double> (waits));
    state.counters["waits_over_5ms"] = benchmark::Counter (static_cast<double> (waitsOver5Ms));
}

} // namespace

BENCHMARK (canvasModelLockWait)->Name ("CanvasModelLockWait")->Arg (0)->Arg (1)
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (60);
