// The editor window with the OpenGL canvas as its renderer, on a real display, opened and closed
// again and again while the processor runs audio on a thread of its own: no crash, no assertion,
// and the process holds no more memory after fifty windows than after five; a window opened
// again bakes no fonts and draws no icons again; the fonts bake while the editor is made, before
// its window appears; a window put on screen makes its OpenGL context once; a window closed while
// a frame draws waits for that frame alone, and stops the frames before it calls the window system;
// a process that exits while a frame draws, on the message thread or another, stops the frames and
// the preset indexing before exit destroys what they use.

#include "DisplayLock.h"
#include "DisplaylessRun.h"
#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "presets/PresetLibraryIndex.h"
#include "ui/canvas/CanvasFontAtlas.h"
#include "ui/canvas/CanvasIconImages.h"
#include "ui/canvas/CanvasWindowEventWake.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Resident set size of this process in megabytes, from /proc.
double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class ImGuiCanvasEditorWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ui::registerImGuiGraphCanvas();
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    }

    void TearDown() override
    {
        shown.reset();
        window.reset();
        processor.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    // Opens the window on screen with the canvas drawing it and waits for its first frames.
    void openAndDraw (int round)
    {
        window.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (window, nullptr) << round;
        window->setSize (900, 560);
        shown = std::make_unique<TestWindow> (*window, juce::Rectangle<int> { 40, 40, 900, 560 });
        auto& view = *window->getGraphEditor();
        view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view.setUseGpuRenderer (true);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
        ASSERT_NE (canvas, nullptr) << round;
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() >= 2; }, 20000)) << round;
    }

    // The open window's next frame, read back.
    std::optional<juce::Image> captureFrame()
    {
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (window->getGraphEditor()->getCanvas());
        if (canvas == nullptr)
            return std::nullopt;
        canvas->requestFrameCapture();
        std::optional<juce::Image> frame;
        if (! pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, 20000))
            return std::nullopt;
        return frame;
    }

    void close()
    {
        shown.reset();
        window.reset();
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
    std::unique_ptr<editor::AudioPluginAudioProcessorEditor> window;
    std::unique_ptr<TestWindow> shown;
};

TEST_F (ImGuiCanvasEditorWindowTest, OpeningAndClosingFiftyTimesWhileAudioRunsKeepsMemoryFlat)
{
    ASSERT_TRUE (ui::isGraphCanvasRendererSupported());
    constexpr int blockSize = 256;
    processor->prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::yield();
        }
    });

    constexpr int warmUpRounds = 5, rounds = 50;
    double afterWarmUp = 0.0;
    for (int round = 0; round < rounds && ! HasFatalFailure(); ++round)
    {
        openAndDraw (round);
        close();
        pumpFor (20);
        if (round + 1 == warmUpRounds)
            afterWarmUp = residentMegabytes();
    }
    const auto afterAll = residentMegabytes();

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0) << "audio ran throughout";
    RecordProperty ("rss_after_5_mb", static_cast<int> (afterWarmUp));
    RecordProperty ("rss_after_50_mb", static_cast<int> (afterAll));
    std::printf ("resident after %d windows: %.1f MB, after %d: %.1f MB\n", warmUpRounds, afterWarmUp, rounds, afterAll);
    // One canvas holds an ImGui context with its font atlas and textures (a few megabytes): a
    // canvas left behind per window would add far more than this over 45 windows.
    EXPECT_LT (afterAll - afterWarmUp, 48.0);
}

// The fonts are baked once per process, and the icons drawn once: a window opened again only
// uploads them into its new OpenGL context. Each window still draws its text and icons.
TEST_F (ImGuiCanvasEditorWindowTest, AnEditorOpenedAgainBakesNoFontsAndDrawsNoIconsAgain)
{
    openAndDraw (0);
    ASSERT_FALSE (HasFatalFailure());
    const auto first = captureFrame();
    ASSERT_TRUE (first.has_value());
    saveSnapshot (*first, "editor-first-opened");
    const auto bakes = ui::canvasFontAtlasBakes();
    const auto iconImages = ui::canvasIconImagesMade();
    EXPECT_GE (bakes, 1);
    EXPECT_GE (iconImages, 1);
    close();

    for (int round = 1; round <= 2 && ! HasFatalFailure(); ++round)
    {
        openAndDraw (round);
        EXPECT_EQ (ui::canvasFontAtlasBakes(), bakes) << round;
        EXPECT_EQ (ui::canvasIconImagesMade(), iconImages) << round;

        // The top bar (its text and icons) looks as it did in the first window.
        const auto again = captureFrame();
        ASSERT_TRUE (again.has_value()) << round;
        saveSnapshot (*again, "editor-reopened-" + juce::String (round));
        constexpr int topBarRows = 40;
        const juce::Rectangle<int> topBar (0, 0, first->getWidth(), topBarRows);
        EXPECT_LT (countDifferentPixels (first->getClippedImage (topBar), again->getClippedImage (topBar), 8),
                   first->getWidth() * topBarRows / 100) << round;
        close();
    }
}

// An editor that will draw with the canvas has its fonts baked on a thread of their own while it is
// made and put on screen: the first context's start only uploads them. The atlas holds one row of
// samples per pixel down (text sits on whole pixels), which keeps the bake and each context's
// upload small.
TEST_F (ImGuiCanvasEditorWindowTest, TheFontsBakeWhileTheEditorIsMadeBeforeItsWindowAppears)
{
    window.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (window, nullptr);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (window->getGraphEditor()->getCanvas());
    ASSERT_NE (canvas, nullptr) << "the canvas is the stored renderer, made with the editor";
    EXPECT_TRUE (pumpUntil ([] { return ui::canvasFontAtlasBakes() >= 1; }, 20000)) << "baked with no window on screen";
    EXPECT_EQ (canvas->getOpenGLContextsMade(), 0);

    const auto fonts = ui::sharedCanvasFontAtlas();
    ASSERT_NE (fonts.atlas, nullptr);
    ASSERT_NE (fonts.regular, nullptr);
    EXPECT_LE (fonts.atlas->TexWidth * fonts.atlas->TexHeight, 512 * 512);
    EXPECT_EQ (fonts.regular->FontSize, 13.0f);
    EXPECT_GE (fonts.atlas->Fonts.Size, 5) << "the regular face at four sizes and the italic one";
}

// The canvas made with the editor (the stored renderer choice) starts drawing as the window
// appears: one OpenGL context, made once, whose frames the window shows. A context attached from
// inside the window's hierarchy change was dropped by that same change and made again, after the
// window had waited for the first one's start and first frame.
TEST_F (ImGuiCanvasEditorWindowTest, AWindowPutOnScreenMakesItsOpenGLContextOnce)
{
    for (int round = 0; round < 2 && ! HasFatalFailure(); ++round)
    {
        window.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (window, nullptr);
        window->setSize (900, 560);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (window->getGraphEditor()->getCanvas());
        ASSERT_NE (canvas, nullptr) << "the canvas is the stored renderer, made with the editor";
        EXPECT_EQ (canvas->getOpenGLContextsMade(), 0);

        shown = std::make_unique<TestWindow> (*window, juce::Rectangle<int> { 40, 40, 900, 560 });
        // A frame asked for now is drawn by the context the window keeps.
        ASSERT_TRUE (captureFrame().has_value()) << round;
        EXPECT_EQ (canvas->getOpenGLContextsMade(), 1) << round;
        EXPECT_EQ (canvas->getContextAttachmentCount(), 1) << round;
        close();
    }
}

// A host closes the editor while a frame of its canvas draws, and that frame holds the display's
// lock (as a slow glXMakeCurrent does under load). The close stops the canvas's frames first: until
// it has, it makes no call on the display (it would wait behind the frame), and once it has it
// waits for the frame drawing and no other. The hook holds the frame until the canvas's frames are
// stopped, with a bound only so that a close that waits behind it fails instead of hanging.
TEST_F (ImGuiCanvasEditorWindowTest, AWindowClosedWhileAFrameHoldsTheDisplayStopsTheFramesBeforeTouchingIt)
{
    window.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (window, nullptr);
    window->setSize (900, 560);
    auto& view = *window->getGraphEditor();
    view.setUseGpuRenderer (true);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);
    ASSERT_FALSE (canvas->isContextAttached()) << "the hook is installed before the render thread starts";

    struct FrameHold
    {
        std::atomic<bool> armed { false }, held { false }, stoppedWhileHeld { false };
        std::atomic<int> framesSubmittedAfter { 0 };
        juce::WaitableEvent closeBegins;
    };
    auto hold = std::make_shared<FrameHold>();
    canvas->setSubmissionObserver ([hold, canvas]
    {
        if (hold->held.load())
        {
            ++hold->framesSubmittedAfter;
            return;
        }
        if (! hold->armed.load())
            return;
        hold->held = true;
        if (! hold->closeBegins.wait (20000))
            return;
        const ScopedDisplayLock displayLock (ui::currentWindowEventConnection());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! canvas->areFramesStopped() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        hold->stoppedWhileHeld = canvas->areFramesStopped();
    });

    shown = std::make_unique<TestWindow> (*window, juce::Rectangle<int> { 40, 40, 900, 560 });
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() >= 2; }, 20000));
    hold->armed = true;
    canvas->requestFrameCapture();   // a frame now, whatever the timer decides
    ASSERT_TRUE (pumpUntil ([&] { return hold->held.load(); }, 20000));

    // Closed as a host closes it: the editor goes while its window still shows.
    hold->closeBegins.signal();
    window.reset();

    EXPECT_TRUE (hold->stoppedWhileHeld.load()) << "the close waited behind the frame before stopping the frames";
    EXPECT_EQ (hold->framesSubmittedAfter.load(), 0) << "a frame drew after the close began";
}


// Every canvas of the process draws on one render thread, one frame after another, and a close
// waits until that thread lets go of the canvases' list: it waited for the frames of every other
// open editor too, which draw on every tick of the graph view (seconds under load with a few, tens
// of seconds with twenty, the host's interface frozen meanwhile). While a canvas lets its context
// go the others' frames skip, so the close waits for the frame already drawing and no other. The
// frame held is another canvas's; the third canvas has a frame asked for behind it.
TEST_F (ImGuiCanvasEditorWindowTest, AClosingWindowWaitsForTheFrameDrawingAndNoOtherCanvasesFrame)
{
    struct OpenEditor
    {
        std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
        std::unique_ptr<editor::AudioPluginAudioProcessorEditor> window;
        std::unique_ptr<TestWindow> shown;
        ui::ImGuiGraphCanvasComponent* canvas = nullptr;
    };
    struct Frames
    {
        std::atomic<bool> armed { false }, held { false }, letGoByTheClose { false };
        std::atomic<int> drawnWhileAContextGoes { 0 };
    };
    auto frames = std::make_shared<Frames>();
    std::array<OpenEditor, 3> editors;   // the one closing, the one drawing, the one waiting
    for (std::size_t i = 0; i < editors.size(); ++i)
    {
        auto& open = editors[i];
        open.processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        open.window.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (open.processor->createEditorIfNeeded()));
        ASSERT_NE (open.window, nullptr);
        open.window->setSize (600, 360);
        auto& view = *open.window->getGraphEditor();
        view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view.setUseGpuRenderer (true);
        open.canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
        ASSERT_NE (open.canvas, nullptr);
    }
    editors[1].canvas->setSubmissionObserver ([frames]
    {
        if (! frames->armed.load() || frames->held.exchange (true))
            return;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! ui::ImGuiGraphCanvasComponent::isAnyContextDetaching() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        frames->letGoByTheClose = ui::ImGuiGraphCanvasComponent::isAnyContextDetaching();
    });
    editors[2].canvas->setSubmissionObserver ([frames]
    {
        if (ui::ImGuiGraphCanvasComponent::isAnyContextDetaching())
            ++frames->drawnWhileAContextGoes;
    });
    for (std::size_t i = 0; i < editors.size(); ++i)
        editors[i].shown = std::make_unique<TestWindow> (*editors[i].window, juce::Rectangle<int> { 20 + 40 * static_cast<int> (i), 20 + 40 * static_cast<int> (i), 600, 360 });
    ASSERT_TRUE (pumpUntil ([&] { return std::all_of (editors.begin(), editors.end(), [] (const OpenEditor& e) { return e.canvas->getFramesRendered() >= 2; }); }, 30000));

    frames->armed = true;
    editors[1].canvas->requestFrameCapture();
    ASSERT_TRUE (pumpUntil ([&] { return frames->held.load(); }, 20000));
    editors[2].canvas->requestFrameCapture();

    // Closed as a host closes it: the editor goes while its window still shows.
    editors[0].window.reset();

    EXPECT_TRUE (frames->letGoByTheClose.load()) << "the held frame was let go by the time limit, not the close";
    EXPECT_EQ (frames->drawnWhileAContextGoes.load(), 0) << "the close waited for another canvas's next frame";
    for (auto& open : editors)
    {
        open.window.reset();
        open.shown.reset();
    }
}

//==============================================================================
// A host that ends its process with exit() while the canvas draws a frame, on the message thread
// or on a thread of its own while the message thread goes on: run in a child process of
// ImGuiCanvasEditorWindowTest.AProcessThatExitsWhileAFrameDrawsStopsTheFramesAndTheIndexingFirst,
// which reads what it prints.
class ImGuiCanvasExitWindowTest : public ImGuiCanvasEditorWindowTest
{
protected:
    // Never destroyed: read by exit's handlers and by the frames through exit.
    struct AtExit
    {
        std::atomic<bool> handlerRegistered { false }, armed { false }, frameHeld { false }, frameLetGo { false };
        std::atomic<bool> driverObjectsGone { false }, messageThreadGoesOn { false }, messageThreadStopped { false };
        std::shared_ptr<Quorvane::Nimbrel::Presets::PresetLibraryIndex> index;
    };
    static AtExit& atExit()
    {
        static auto* const state = new AtExit();
        return *state;
    }

    // Registered as the canvas's first frame draws, as the OpenGL driver registers the objects it
    // makes for a frame's shaders: what exit has stopped by the time it destroys them.
    static void reportAtTheDriversExit()
    {
        auto& state = atExit();
        const bool frameDrawing = state.frameHeld.load() && ! state.frameLetGo.load();
        std::printf ("at the driver's exit: frame drawing %s, indexing %s\n", frameDrawing ? "yes" : "no",
                     state.index->isIndexThreadRunning() ? "yes" : "no");
        std::fflush (stdout);
        state.driverObjectsGone = true;
        // A message thread going on stops here, before exit destroys the test's own objects
        // registered before these.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (state.messageThreadGoesOn.load() && ! state.messageThreadStopped.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    }

    // Opens the editor with its canvas drawing and the preset list indexing, holds a frame until
    // the canvas's frames are stopped, and calls `exitProcess` while it holds.
    void exitWhileAFrameDraws (const std::function<void()>& exitProcess)
    {
        auto& state = atExit();
        state.index = Quorvane::Nimbrel::Presets::getSharedPresetLibraryIndex();
        state.index->requestIndexing();

        // Never destroyed: the process ends with the editor open.
        auto* editorLeftOpen = dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor.release()->createEditorIfNeeded());
        ASSERT_NE (editorLeftOpen, nullptr);
        editorLeftOpen->setSize (900, 560);
        auto& view = *editorLeftOpen->getGraphEditor();
        view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view.setUseGpuRenderer (true);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
        ASSERT_NE (canvas, nullptr);
        canvas->setSubmissionObserver ([canvas]
        {
            auto& frames = atExit();
            if (! frames.handlerRegistered.exchange (true))
                std::atexit (reportAtTheDriversExit);
            if (! frames.armed.load() || frames.frameHeld.exchange (true))
                return;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (! canvas->areFramesStopped() && ! frames.driverObjectsGone.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            frames.frameLetGo = canvas->areFramesStopped();
        });
        (void) new TestWindow (*editorLeftOpen, juce::Rectangle<int> { 40, 40, 900, 560 });
        ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() >= 2; }, 20000));
        state.armed = true;
        canvas->requestFrameCapture();
        ASSERT_TRUE (pumpUntil ([&] { return state.frameHeld.load(); }, 20000));

        keepGuiRunningThroughExit();
        std::printf ("exit called: indexing %s\n", state.index->isIndexThreadRunning() ? "yes" : "no");
        std::fflush (stdout);
        exitProcess();
    }
};

TEST_F (ImGuiCanvasExitWindowTest, DISABLED_ExitsOnTheMessageThread)
{
    exitWhileAFrameDraws ([] { std::exit (0); });
}

TEST_F (ImGuiCanvasExitWindowTest, DISABLED_ExitsOnAnotherThread)
{
    exitWhileAFrameDraws ([]
    {
        atExit().messageThreadGoesOn = true;
        std::thread ([] { std::exit (0); }).detach();
        // The message thread goes on (the canvas's timer ticks) until exit reached the driver.
        while (! pumpUntil ([] { return atExit().driverObjectsGone.load(); }, 60000)) {}
        atExit().messageThreadStopped = true;
        for (;;)
            std::this_thread::sleep_for (std::chrono::hours (1));
    });
}

// Exit's handlers run last-registered first, and the OpenGL driver registers its objects when it
// loads and while the first frames compile their shaders, after the first canvas was made. A
// frame drawing then (and the preset list reading the factory patches) would run inside objects
// exit destroys: under load a crash at exit, in the driver or in the index's thread. On another
// thread than the message thread the frames went on, and the process hung in the window system's
// destructors.
TEST_F (ImGuiCanvasEditorWindowTest, AProcessThatExitsWhileAFrameDrawsStopsTheFramesAndTheIndexingFirst)
{
    juce::String asanOptions = "ASAN_OPTIONS=detect_leaks=0";
    if (const auto* inherited = std::getenv ("ASAN_OPTIONS"))
        asanOptions << ":" << inherited;
    // The child stands in for a host whose framework is linked into it: after the lines checked
    // below, exit destroys that framework's statics while its timer thread still runs, which
    // ThreadSanitizer reports. Its verdict is the lines: a report before them (halt_on_error)
    // ends the child before it prints them, so what the plug-in does up to exit is still checked.
    juce::String tsanOptions = "TSAN_OPTIONS=";
    if (const auto* inherited = std::getenv ("TSAN_OPTIONS"))
        tsanOptions << inherited << ":";
    tsanOptions << "exitcode=0";
    for (const auto* child : { "DISABLED_ExitsOnTheMessageThread", "DISABLED_ExitsOnAnotherThread" })
    {
        SCOPED_TRACE (child);
        const auto run = runThisTestBinary ({ { "--gtest_also_run_disabled_tests",
                                                juce::String ("--gtest_filter=ImGuiCanvasExitWindowTest.") + child },
                                              {},
                                              { asanOptions.toStdString(), tsanOptions.toStdString() },
                                              240000 });
        ASSERT_TRUE (run.ended) << "still running after " << run.seconds << " s:\n" << run.output.getLastCharacters (4000);
        EXPECT_EQ (run.exitCode, 0) << run.output.getLastCharacters (4000);
        EXPECT_TRUE (run.output.contains ("exit called: indexing yes")) << run.output.getLastCharacters (4000);
        EXPECT_TRUE (run.output.contains ("at the driver's exit: frame drawing no, indexing no")) << run.output.getLastCharacters (4000);
    }
}

} // namespace
} // namespace nimbrel::test
