// The canvas on a real window and OpenGL context (Xvfb with Mesa's software renderer): it attaches
// only while showing, draws frames with its top bar and toast, keeps two canvases apart, never takes
// the interface lock before the model lock, and can be torn down under the model lock or while
// frames run.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "SyntheticMouse.h"
#include "TestWindow.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/canvas/OpenGLSupportProbe.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

class ImGuiCanvasWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }

    static std::unique_ptr<ui::GraphViewComponent> makeCanvasView()
    {
        auto view = std::make_unique<ui::GraphViewComponent> (nullptr);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
        return view;
    }

    static ui::ImGuiGraphCanvasComponent& canvasOf (ui::GraphViewComponent& view)
    {
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
        EXPECT_NE (canvas, nullptr);
        return *canvas;
    }

    static bool waitForFrames (ui::ImGuiGraphCanvasComponent& canvas, int count)
    {
        const auto target = canvas.getFramesRendered() + count;
        return pumpUntil ([&] { return canvas.getFramesRendered() >= target; }, 20000);
    }
};

TEST_F (ImGuiCanvasWindowTest, DrawsTheBackgroundTopBarAndToastOnlyWhileShowing)
{
    auto view = makeCanvasView();
    auto& canvas = canvasOf (*view);
    EXPECT_FALSE (canvas.isContextAttached()) << "nothing attaches before the view is on screen";

    TestWindow window (*view, { 40, 40, 900, 500 });
    ASSERT_TRUE (pumpUntil ([&] { return canvas.isContextAttached(); }));
    ASSERT_TRUE (waitForFrames (canvas, 3));

    view->showUndoNotification ("Undo Add Module", 5000, 1.0f);
    canvas.requestFrameCapture();
    std::optional<juce::Image> frame;
    ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
    saveSnapshot (*frame, "canvas-top-bar-and-toast");

    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    EXPECT_TRUE (coloursClose (probePixel (*frame, 450, 400), juce::Colour (palette.canvasBackground.argb), 3))
        << "the graph area shows the background";
    EXPECT_FALSE (coloursClose (probePixel (*frame, 450, 20), juce::Colour (palette.canvasBackground.argb), 3))
        << "the top bar is drawn over it";
    // The toast sits at the top of the graph area (right of the module dock when it shows).
    const auto graphArea = view->computeLayoutRegions().graphArea.toNearestInt();
    const auto toastArea = graphArea.withHeight (40);
    EXPECT_GT (countPixelsNear (*frame, toastArea, juce::Colour (palette.overlayText.argb), 60), 20)
        << "the toast's text is on screen";

    view->setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! canvas.isContextAttached(); })) << "hiding detaches";
    view->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return canvas.isContextAttached(); })) << "showing again attaches";
    view->setSize (0, 500);
    ASSERT_TRUE (pumpUntil ([&] { return ! canvas.isContextAttached(); })) << "an empty size detaches";
}

TEST_F (ImGuiCanvasWindowTest, TwoCanvasesKeepTheirOwnStateAndABusyModelLockSkipsFramesWithoutBlockingTheOther)
{
    auto first = makeCanvasView();
    auto second = makeCanvasView();
    TestWindow firstWindow (*first, { 40, 40, 500, 300 });
    TestWindow secondWindow (*second, { 560, 40, 500, 300 });
    auto& a = canvasOf (*first);
    auto& b = canvasOf (*second);
    ASSERT_TRUE (waitForFrames (a, 2));
    ASSERT_TRUE (waitForFrames (b, 2));
    EXPECT_NE (a.getRootWindowId(), b.getRootWindowId());

    // While the message thread holds the first view's model lock, its frames are skipped, and the
    // second canvas goes on drawing: the first never holds the interface lock while it waits.
    {
        const juce::ScopedLock held (first->modelLock);
        const auto skippedBefore = a.getFramesSkipped();
        EXPECT_TRUE (waitForFrames (b, 5));
        EXPECT_TRUE (pumpUntil ([&] { return a.getFramesSkipped() > skippedBefore; }, 20000));

        // Detaching under the model lock returns: the frame it waits for never waits on it.
        first->setVisible (false);
        EXPECT_TRUE (pumpUntil ([&] { return ! a.isContextAttached(); }, 20000));
    }
}

TEST_F (ImGuiCanvasWindowTest, TwoCanvasesDrawTheirOwnContent)
{
    auto first = makeCanvasView();
    auto second = makeCanvasView();
    TestWindow firstWindow (*first, { 40, 40, 600, 300 });
    TestWindow secondWindow (*second, { 40, 380, 600, 300 });
    auto& a = canvasOf (*first);
    auto& b = canvasOf (*second);
    ASSERT_TRUE (waitForFrames (a, 2));
    ASSERT_TRUE (waitForFrames (b, 2));

    first->showUndoNotification ("Undo Move Node", 20000, 1.0f);
    const auto capture = [] (ui::ImGuiGraphCanvasComponent& canvas) {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    };
    const auto firstFrame = capture (a);
    const auto secondFrame = capture (b);
    ASSERT_TRUE (firstFrame.isValid() && secondFrame.isValid());

    const auto palette = ui::CanvasPalette::fromTheme (first->getTheme());
    const auto toastArea = first->computeLayoutRegions().graphArea.toNearestInt().withHeight (40);
    const auto text = juce::Colour (palette.overlayText.argb);
    EXPECT_GT (countPixelsNear (firstFrame, toastArea, text, 60), 20) << "the first canvas shows its toast";
    EXPECT_EQ (countPixelsNear (secondFrame, toastArea, text, 60), 0) << "the second shows none of it";
}

// The one lock order: the model lock, then the interface lock. A thread that takes them in that
// order while both canvases draw must always get the interface lock; a frame that took the
// interface lock first and then waited for the model lock would hold it forever (the guard turns
// that deadlock into a failure).
TEST_F (ImGuiCanvasWindowTest, FramesNeverTakeTheInterfaceLockBeforeTheModelLock)
{
    auto first = makeCanvasView();
    auto second = makeCanvasView();
    TestWindow firstWindow (*first, { 40, 40, 500, 300 });
    TestWindow secondWindow (*second, { 560, 40, 500, 300 });
    auto& a = canvasOf (*first);
    ASSERT_TRUE (waitForFrames (a, 2));

    constexpr int rounds = 200;
    std::atomic<int> acquired { 0 }, timedOut { 0 };
    std::atomic<bool> done { false };
    std::thread taker ([&] {
        for (int round = 0; round < rounds; ++round)
        {
            const juce::ScopedLock model (first->modelLock);
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;
            bool got = false;
            while (! (got = ui::ImGuiGraphCanvasComponent::getInterfaceLock().tryEnter())
                   && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            if (! got)
            {
                ++timedOut;
                break;
            }
            ++acquired;
            ui::ImGuiGraphCanvasComponent::getInterfaceLock().exit();
        }
        done = true;
    });

    // Frames keep being asked for by the canvases' timers while the message loop runs.
    const auto finished = pumpUntil ([&] { return done.load(); }, 60000);
    taker.join();
    EXPECT_TRUE (finished);
    EXPECT_EQ (timedOut.load(), 0);
    EXPECT_EQ (acquired.load(), rounds);
}

TEST_F (ImGuiCanvasWindowTest, DrawsTheSubmoduleBarForANestedGraphAndItsUpButtonLeavesIt)
{
    auto view = makeCanvasView();
    int ups = 0;
    view->hooks.getScopeBreadcrumbs = [] { return ui::ScopeBreadcrumbs { { "Patch", "Drums" }, true }; };
    view->hooks.navigateScopeUp = [&] { ++ups; };
    TestWindow window (*view, { 40, 40, 900, 500 });
    auto& canvas = canvasOf (*view);
    ASSERT_TRUE (pumpUntil ([&] { return canvas.getSubmoduleBreadcrumbBounds().hasArea(); }, 20000));
    ASSERT_TRUE (waitForFrames (canvas, 3));

    canvas.requestFrameCapture();
    std::optional<juce::Image> frame;
    ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
    saveSnapshot (*frame, "canvas-submodule-bar");
    const auto bar = canvas.getSubmoduleBreadcrumbBounds();
    const auto palette = ui::CanvasPalette::fromTheme (view->getTheme());
    const auto barArea = juce::Rectangle<float> (bar.x, bar.y, bar.width, bar.height).toNearestInt();
    EXPECT_GT (countPixelsNear (*frame, barArea, juce::Colour (palette.overlayText.argb), 60), 10)
        << "the bar's texts are on screen";

    // A click on Up, as the pointer delivers it; the frame posts it to the view's hook.
    const juce::Point<float> onUp { bar.x + 20.0f, bar.y + 16.0f };
    canvas.mouseMove (makeMouseEvent (canvas, onUp, {}));
    ASSERT_TRUE (waitForFrames (canvas, 2));
    canvas.mouseDown (makeMouseEvent (canvas, onUp));
    ASSERT_TRUE (waitForFrames (canvas, 2));
    canvas.mouseUp (makeMouseEvent (canvas, onUp));
    EXPECT_TRUE (pumpUntil ([&] { return ups == 1; }, 20000)) << "Up reached the view";
}

// Once ImGui's frame is built the model lock is let go: OpenGL draws the frame's own draw data
// under the interface lock alone, so the message thread's edits never wait for the rasteriser.
TEST_F (ImGuiCanvasWindowTest, TheDrawDataGoesToOpenGLUnderTheInterfaceLockAloneWithTimingOnOrOff)
{
    auto view = makeCanvasView();
    auto& canvas = canvasOf (*view);
    std::atomic<int> submissions { 0 }, modelLockFree { 0 }, interfaceLockHeld { 0 };
    canvas.setSubmissionObserver ([&] {
        // Asked from another thread: both locks are recursive for the render thread itself.
        bool modelFree = false, interfaceBusy = false;
        std::thread probe ([&] {
            if (view->getModelLock().tryEnter())
            {
                modelFree = true;
                view->getModelLock().exit();
            }
            auto& interfaceLock = ui::ImGuiGraphCanvasComponent::getInterfaceLock();
            interfaceBusy = ! interfaceLock.tryEnter();
            if (! interfaceBusy)
                interfaceLock.exit();
        });
        probe.join();
        ++submissions;
        modelLockFree += modelFree ? 1 : 0;
        interfaceLockHeld += interfaceBusy ? 1 : 0;
    });

    TestWindow window (*view, { 40, 40, 600, 400 });
    ASSERT_TRUE (waitForFrames (canvas, 3));
    canvas.setFrameTimingEnabled (true);
    ASSERT_TRUE (waitForFrames (canvas, 3));
    canvas.setFrameTimingEnabled (false);
    view->setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! canvas.isContextAttached(); }));

    EXPECT_GE (submissions.load(), 6);
    EXPECT_EQ (modelLockFree.load(), submissions.load()) << "no frame holds the model lock while OpenGL draws";
    EXPECT_EQ (interfaceLockHeld.load(), submissions.load()) << "the draw data is the ImGui context's, under its lock";
}

// The context is attached once, when the canvas first has a window and a size. Its attachment then
// follows the canvas into another window, through hiding and showing: attaching again would replace
// the attachment while a render thread setting up its context may be reading it.
TEST_F (ImGuiCanvasWindowTest, TheContextIsAttachedOnceAndFollowsTheCanvasIntoAnotherWindow)
{
    auto view = makeCanvasView();
    auto& canvas = canvasOf (*view);
    auto window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, 600, 400 });
    ASSERT_TRUE (pumpUntil ([&] { return canvas.isContextAttached(); }));
    ASSERT_TRUE (waitForFrames (canvas, 2));
    EXPECT_EQ (canvas.getContextAttachmentCount(), 1);

    window.reset();
    window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 80, 60, 700, 420 });
    ASSERT_TRUE (pumpUntil ([&] { return canvas.isContextAttached(); }));
    ASSERT_TRUE (waitForFrames (canvas, 2)) << "frames go on in the new window";

    view->setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! canvas.isContextAttached(); }));
    view->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return canvas.isContextAttached(); }));
    ASSERT_TRUE (waitForFrames (canvas, 2));
    EXPECT_EQ (canvas.getContextAttachmentCount(), 1) << "never attached again";

    // The top bar's icons come with the first frames of each context.
    canvas.requestFrameCapture();
    std::optional<juce::Image> frame;
    ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
    saveSnapshot (*frame, "canvas-after-another-window");
}

// The message thread resizes the canvas while its frames draw (as a view switch resizing the
// window does): each frame lays out at a size the canvas had, and the last frames at its last
// size. The frames read the size the message thread publishes, not the component's bounds, which
// it is changing (a data race under ThreadSanitizer before).
TEST_F (ImGuiCanvasWindowTest, FramesFollowTheSizeWhileTheWindowIsResizedUnderThem)
{
    auto view = makeCanvasView();
    auto& canvas = canvasOf (*view);
    TestWindow window (*view, { 40, 40, 900, 500 });
    ASSERT_TRUE (waitForFrames (canvas, 2));

    for (int step = 0; step < 24; ++step)
    {
        view->setSize (600 + (step % 4) * 70, 360 + (step % 3) * 50);
        pumpFor (15);
    }
    view->setSize (720, 430);
    ASSERT_EQ (canvas.getBounds(), view->getLocalBounds()) << "the canvas covers the view";
    ASSERT_TRUE (waitForFrames (canvas, 2));

    canvas.requestFrameCapture();
    std::optional<juce::Image> frame;
    ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
    EXPECT_EQ (frame->getBounds(), juce::Rectangle<int> (720, 430)) << "the frame after the last resize";
}

TEST_F (ImGuiCanvasWindowTest, TheDisplayGivesTheCanvasItsOpenGLContext)
{
    const auto version = ui::probeCanvasOpenGLContext();
    ASSERT_TRUE (version.has_value()) << "Mesa's software renderer makes a 3.2 core context";
    EXPECT_TRUE (ui::isCanvasOpenGLVersion (*version)) << version->major << "." << version->minor;
    EXPECT_TRUE (ui::isGraphCanvasRendererSupported()) << "the registered canvas passes its check";
}

TEST_F (ImGuiCanvasWindowTest, OpeningAndClosingRepeatedlyLeavesNothingBehind)
{
    for (int round = 0; round < 10; ++round)
    {
        auto view = makeCanvasView();
        TestWindow window (*view, { 40, 40, 400, 300 });
        auto& canvas = canvasOf (*view);
        ASSERT_TRUE (waitForFrames (canvas, 1)) << round;
        // Torn down with frames requested and running.
        canvas.requestFrameCapture();
    }
}

} // namespace
} // namespace nimbrel::test
