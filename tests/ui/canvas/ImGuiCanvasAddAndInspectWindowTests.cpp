// On a real window and OpenGL context (Xvfb, Mesa's software renderer), with real pointer input
// through the X server: a module row dragged out of the module dock onto the graph is created
// there, and "Clone" chosen in a module's context menu clones it, each as one undo step; then the
// dock, the module browser, the inspector and a context menu are saved as snapshots to look at.

#include "../graph_view/GraphEditFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

class ImGuiCanvasAddAndInspectWindowTest : public RealWindowTest, protected RecordedEdits
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        installRecordingHook (*view);
    }

    void TearDown() override
    {
        history.clearUndoHistory();
        window.reset();
        view.reset();
        pumpPendingMessages();
        ui::registerGraphCanvasMaker (nullptr);
    }

    ui::ImGuiGraphCanvasComponent* canvas() const { return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas()); }

    std::size_t nodeCount()
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.nodeOrder.size();
    }

    // Waits until the canvas has drawn a few more frames.
    void settle (int frames = 4)
    {
        const auto target = canvas()->getFramesRendered() + frames;
        EXPECT_TRUE (pumpUntil ([&] { return canvas()->getFramesRendered() >= target; }, 20000));
    }

    juce::Image capture (const juce::String& name)
    {
        settle();
        canvas()->requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas()->takeCapturedFrame()).has_value(); }, 20000));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, name);
        return *frame;
    }

    void moveInSteps (juce::Point<int> from, juce::Point<int> to, int steps)
    {
        for (int i = 1; i <= steps; ++i)
        {
            ASSERT_TRUE (xdo::moveTo (*canvas(), from + (to - from) * i / steps));
            settle (2);
        }
    }

    Graph graph;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::unique_ptr<TestWindow> window;
};

TEST_F (ImGuiCanvasAddAndInspectWindowTest, ADockRowDraggedOntoTheGraphAndACloneFromTheMenuAreOneUndoStepEach)
{
    window = std::make_unique<TestWindow> (*view, juce::Rectangle<int> { 40, 40, 1200, 800 });
    auto* imgui = canvas();
    ASSERT_NE (imgui, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return imgui->isContextAttached() && imgui->getFramesRendered() > 2; }, 20000));

    imgui->openModuleDock (true, {}, { 40.0f, 40.0f });
    settle();
    const auto dock = view->computeLayoutRegions().moduleDock.toNearestInt();
    ASSERT_GT (dock.getWidth(), 100);

    // The "Delay" row (the audio input and output rows above it are modules that are not cloned),
    // dragged to the middle of the graph area.
    const juce::Point<int> row { dock.getX() + 60, dock.getY() + 510 };
    const auto target = view->computeLayoutRegions().graphArea.getCentre().toInt();
    ASSERT_TRUE (xdo::moveTo (*imgui, row));
    settle();
    ASSERT_TRUE (xdo::press());
    settle();
    moveInSteps (row, target, 8);
    EXPECT_TRUE (imgui->isModuleDockDragActive()) << "the row is being dragged";
    ASSERT_TRUE (xdo::release());
    ASSERT_TRUE (pumpUntil ([&] { return nodeCount() == 1u; }, 20000)) << "the dropped module is made";
    settle();
    ASSERT_EQ (submittedNames.size(), 1u);

    auto selected = view->getSelectedNodeComponents();
    ASSERT_EQ (selected.size(), 1u) << "the new module is the selection";
    auto* made = selected.front();
    EXPECT_EQ (made->getProcessor()->typeName(), "DelayProcessor");
    const auto placed = view->graphToView (made->getGraphPosition());
    EXPECT_NEAR (placed.x, static_cast<float> (target.x), 2.0f) << "made where it was dropped";
    EXPECT_NEAR (placed.y, static_cast<float> (target.y), 2.0f);

    // The inspector on it, the browser beside it: the snapshot to look at.
    imgui->showInspector (made);
    imgui->openModuleBrowser ({ 380.0f, 120.0f }, { 300.0f, 40.0f });
    capture ("canvas-dock-browser-inspector");
    const auto rects = imgui->getOverlayWindowRects();
    EXPECT_TRUE (rects.inspector.hasArea() && rects.moduleBrowser.hasArea() && rects.moduleDock.hasArea());
    EXPECT_EQ (rects.moduleDock.x, static_cast<float> (dock.getX()));
    imgui->closeModuleBrowser();

    // The module's menu opens where the pointer is; "Clone" is its first entry.
    const auto menuAt = target + juce::Point<int> (10, 10);
    ASSERT_TRUE (xdo::moveTo (*imgui, menuAt));
    settle (6);
    imgui->openNodeContextMenuAt (made, menuAt.toFloat());
    ASSERT_TRUE (pumpUntil ([&] { return imgui->isImGuiPopupOpen(); }, 20000)) << "the menu opens";
    capture ("canvas-node-context-menu");
    const auto cloneAt = menuAt + juce::Point<int> (30, 17);
    ASSERT_TRUE (xdo::moveTo (*imgui, cloneAt));
    // A loaded machine may deliver the X events late: press only once the canvas has seen the
    // pointer over the entry.
    ASSERT_TRUE (pumpUntil ([&] { return imgui->getPointerController().getPointerPosition().getDistanceFrom (cloneAt.toFloat()) < 0.5f; },
                            5000));
    settle();
    // Each half of the click is seen by frames of its own.
    ASSERT_TRUE (xdo::press());
    settle (3);
    ASSERT_TRUE (xdo::release());
    const auto cloned = pumpUntil ([&] { return nodeCount() == 2u; }, 20000);
    if (! cloned)
    {
        capture ("canvas-node-context-menu-clone-missed");
        juce::StringArray names;
        for (const auto& name : submittedNames)
            names.add (name);
        ADD_FAILURE() << "Clone made no second module; edits: [" << names.joinIntoString (", ") << "], menu open: "
                      << imgui->isImGuiPopupOpen() << ", selected: " << view->getSelectedNodeComponents().size()
                      << ", pointer: " << imgui->getPointerController().getPointerPosition().toString();
        return;
    }
    settle();
    ASSERT_EQ (submittedNames.size(), 2u);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeCount(), 1u) << "the clone is undone in one step";
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (nodeCount(), 0u) << "and the dropped module in one more";
}

} // namespace
} // namespace nimbrel::test
