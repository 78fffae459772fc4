// On a real window and OpenGL context: what the drawing records reaches the graph view once a
// frame has rendered, through the handlers the canvas installs.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "TestWindow.h"
#include "documents/PatchDocument.h"
#include "engine/Graph.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Sets up a graph view that uses the ImGui canvas, over a graph and a document owned by the
// fixture. The view is given pointers to both, so it is declared after them and destroyed first.
class ImGuiCanvasDeferredRequestsWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        // Registered before the GPU renderer is switched on below, so that the view can make this
        // canvas.
        ui::registerImGuiGraphCanvas();
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        // The Layout view shows a front panel: without one the canvas goes back to the graph.
        view->setPatchDocument (&document, &document.frontPanel);
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
    }

    void TearDown() override
    {
        // The view goes first, then the messages it may have left queued are delivered while the
        // graph and document still exist; the canvas maker is withdrawn last.
        view.reset();
        pumpPendingMessages();
        ui::registerGraphCanvasMaker (nullptr);
    }

    // Null when the view has no canvas or one of another type, which the test asserts against
    // before using it.
    ui::ImGuiGraphCanvasComponent* canvas() const { return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas()); }

    // Reads the node list under the graph's mutex, which is held until the size has been copied
    // out.
    std::size_t nodeCount()
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.nodeOrder.size();
    }

    Quorvane::Loomwork::Graph graph;
    Quorvane::Nimbrel::Serialization::PatchDocument document;
    std::unique_ptr<ui::GraphViewComponent> view;
};

TEST_F (ImGuiCanvasDeferredRequestsWindowTest, AFrameHandsItsRequestsToTheViewAfterRendering)
{
    // A local, so the window is gone before TearDown destroys the view it shows.
    TestWindow window (*view, { 40, 40, 900, 500 });
    auto* imgui = canvas();
    ASSERT_NE (imgui, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return imgui->isContextAttached() && imgui->getFramesRendered() > 0; }, 20000));

    auto& requests = imgui->getDeferredRequests();
    requests.requestModuleCreateByType ("DelayProcessor", { 120.0f, 80.0f });
    requests.requestGraphContextAction (ui::GraphViewComponent::graphActionId (ui::GraphViewComponent::GraphAction::layoutView), {});
    // No messages are pumped between the requests and this check, so both are still only recorded.
    EXPECT_EQ (nodeCount(), 0u) << "nothing happens before a frame";

    // Waits for both effects together: one request adds the module, the other switches the view to
    // Layout.
    ASSERT_TRUE (pumpUntil ([&] { return nodeCount() == 1u && view->getViewMode() == ui::EditorViewMode::layout; }, 20000))
        << nodeCount() << " modules, frames: " << imgui->getFramesRendered();
    EXPECT_FALSE (requests.hasPendingRequests());
    // The created module is also selected, and stays so after the switch to the Layout view.
    const auto selected = view->getSelectedNodeComponents();
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected.front()->getProcessor()->typeName(), "DelayProcessor");
}

} // namespace
} // namespace nimbrel::test
