// How long the message thread waits for the graph view's model lock while the front panel shows a
// 4096 x 4096 background image for the first time (its decode and its texture), in the Operate
// view of a factory patch on Mesa's software OpenGL (llvmpipe).
// - CanvasBackgroundFirstShow: each iteration gives the panel a new asset (a new id, so nothing is
//   cached) of the same PNG and takes the model lock from the message thread every millisecond
//   until the image is on screen and two more frames are drawn (argument 1). `longest_wait_ms` is
//   the longest wait for the lock over all iterations (goal: under 20 ms); `mean_wait_ms` the mean
//   of the waits; `shown_ms` how long the image took to show. With argument 0 the image shown is
//   the same one throughout and each iteration waits for ten frames: the waits that the frames
//   alone cause, on the same machine, to compare with.
// Needs a display:
//   HOME=$(mktemp -d) LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/nimbrel_bench --benchmark_filter=CanvasBackgroundFirstShow   (one command line)

#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

constexpr int backgroundBenchSide = 4096;
constexpr int backgroundBenchTimeoutMs = 60000;

int ignoreBackgroundBenchXError (Display*, XErrorEvent*) { return 0; }

// A 4096 x 4096 picture of a few flat bands: small as a PNG, 64 MiB decoded.
juce::MemoryBlock backgroundBenchPng()
{
    juce::Image image (juce::Image::RGB, backgroundBenchSide, backgroundBenchSide, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff203040u));
        for (int band = 0; band < 8; ++band)
        {
            g.setColour (juce::Colour::fromHSV (static_cast<float> (band) / 8.0f, 0.6f, 0.8f, 1.0f));
            g.fillRect (0, band * backgroundBenchSide / 8, backgroundBenchSide, backgroundBenchSide / 16);
        }
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void canvasBackgroundFirstShow (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreBackgroundBenchXError);
    ui::registerImGuiGraphCanvas();

    Quorvane::Loomwork::Graph graph;
    ns::NodeDescriptorMap records;
    auto contents = ns::loadPatchDocumentText (Quorvane::Nimbrel::Presets::embeddedResourceText ("glorious-hall.d00iri").value());
    auto document = std::move (contents.document);
    ns::GraphRateSettings settings;
    (void) ns::restoreGraphFromJson (contents.graphText, &graph, records, settings, ns::GraphLoadSource::sourceFactoryPreset, "Patch",
                                     "Patch");

    {
        auto view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setPatchDocument (&document, &document.frontPanel);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        view->setBounds (0, 0, 1200, 800);
        view->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        view->setVisible (true);
        view->rebuildNodeComponents (records);
        view->setFrontPanelViewMode (ui::EditorViewMode::operate);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());

        const auto runUntil = [] (const std::function<bool()>& condition, const std::function<void()>& eachTurn)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + backgroundBenchTimeoutMs;
            while (! condition())
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;
                juce::dispatchNextMessageOnSystemQueue (true);
                if (eachTurn)
                    eachTurn();
                juce::Thread::sleep (1);
            }
            return true;
        };

        if (canvas == nullptr || ! runUntil ([canvas] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, {}))
        {
            state.SkipWithError ("no OpenGL canvas (a display and OpenGL 3.2 are needed)");
        }
        else
        {
            const auto png = backgroundBenchPng();
            const auto base64 = juce::Base64::toBase64 (png.getData(), png.getSize());
            double longestWaitMs = 0.0, totalWaitMs = 0.0, shownMs = 0.0;
            long waits = 0;
            int round = 0;

            // The message thread's wait for the model lock, as its edits take it.
            const auto takeModelLock = [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const juce::ScopedLock lock (view->getModelLock());
                const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
                longestWaitMs = std::max (longestWaitMs, waited);
                totalWaitMs += waited;
                ++waits;
            };

            const bool firstShow = state.range (0) != 0;
            for (auto _ : state)
            {
                if (! firstShow && round > 0)
                {
                    const auto target = canvas->getFramesRendered() + 10;
                    (void) runUntil ([&] { return canvas->getFramesRendered() >= target; }, takeModelLock);
                    state.SetIterationTime (0.001);
                    continue;
                }
                const auto id = juce::String::formatted ("asset-bg-%032d", ++round);
                const auto start = juce::Time::getMillisecondCounterHiRes();
                {
                    const juce::ScopedLock lock (view->getModelLock());
                    document.frontPanel.assets.clear();
                    document.frontPanel.assets.push_back ({ id, "image", "image/png", "bench.png", "", base64 });
                    document.frontPanel.background = {};
                    document.frontPanel.background.assetId = id;
                }
                const auto shown = [&]
                {
                    const juce::ScopedLock lock (view->getModelLock());
                    return canvas->getFrontPanelBackgroundTexture().hasTexture();
                };
                if (! runUntil (shown, takeModelLock))
                {
                    state.SkipWithError ("the image was not shown");
                    break;
                }
                shownMs += juce::Time::getMillisecondCounterHiRes() - start;
                const auto target = canvas->getFramesRendered() + 2;
                (void) runUntil ([&] { return canvas->getFramesRendered() >= target; }, takeModelLock);
                if (! firstShow)
                {
                    // From here on, only the frames of an image already shown count.
                    longestWaitMs = totalWaitMs = 0.0;
                    waits = 0;
                }
                state.SetIterationTime (0.001);
            }
            const auto iterations = std::max<double> (1.0, static_cast<double> (state.iterations()));
            state.counters["longest_wait_ms"] = benchmark::Counter (longestWaitMs);
            state.counters["mean_wait_ms"] = benchmark::Counter (totalWaitMs / std::max<double> (1.0, static_cast<double> (waits)));
            state.counters["shown_ms"] = benchmark::Counter (shownMs / iterations);
        }
        view->removeFromDesktop();
    }
    ui::registerGraphCanvasMaker (nullptr);
}

} // namespace

BENCHMARK (canvasBackgroundFirstShow)->Name ("CanvasBackgroundFirstShow")->Arg (1)->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
