// The canvas on a real window and OpenGL context (Xvfb with Mesa's software renderer): it attaches
// only while showing, draws frames with its top bar and toast, keeps two canvases apart, never takes
// the interface lock before the model lock, and can be torn down under the model lock or while
// frames run.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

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
