// Module faces drawn by the canvas inside expanded host nodes, on a real window and OpenGL context
// (Xvfb, Mesa's software renderer): a face fills its node's editor area and nothing outside it, and
// a face that cannot draw has its node collapsed through the message thread. Saved as a PNG
// snapshot to look at.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestNodes.h"
#include "TestWindow.h"
#include "documents/NodeDescriptor.h"
#include "ui/canvas/CanvasInlineEditorHost.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/KnobRules.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <atomic>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

// The face's fill: a colour nothing else on the canvas uses.
const juce::Colour faceFill { 0xFF19D28Cu };

// A face that fills its area and puts a button in it; or, asked to, one that cannot draw.
class FillingInlineFace final : public juce::Component, public ui::IInlineNodeEditor
{
public:
    explicit FillingInlineFace (bool failsToDraw) : fails (failsToDraw) {}

    bool drawImGuiInlineEditor (ui::InlineEditorContext& context) override
    {
        ++calls;
        if (fails)
            return false;
        auto* list = ImGui::GetWindowDrawList();
        list->AddRectFilled (context.origin, { context.origin.x + context.size.x, context.origin.y + context.size.y },
                             ui::colourToImU32 (faceFill, 1.0f), 0.0f);
        ImGui::Button ("Face");
        return true;
    }

    const bool fails;
    std::atomic<int> calls { 0 };
};

class FaceWindowTestModule final : public TestNode
{
public:
    using TestNode::TestNode;

    std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override { return std::pair { 220, 150 }; }
    juce::Component* createEditor (const GraphViewTheme&) override { return new FillingInlineFace (failing); }

    bool failing = false;
};

class ImGuiCanvasInlineEditorWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }
    void TearDown() override
    {
        window.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    std::shared_ptr<FaceWindowTestModule> addFaceModule (std::string name, float x, float y, bool failing)
    {
        auto module = makeTestNodeOf<FaceWindowTestModule> (graph, {}, std::move (name));
        module->failing = failing;
        graph.addNode (module);
        auto record = std::make_unique<ns::NodeDescriptor>();
        record->kind = ns::NodeDescriptor::hostNode;
        record->processor = module;
        record->positionX = x;
        record->positionY = y;
        record->translation = ns::NodeTransform::translation (x, y);
        record->zoom = 1.0f;
        records[module->id] = std::move (record);
        return module;
    }

    ui::HostNodeComponent& hostOf (ui::GraphViewComponent& view, const TestNode& module)
    {
        return dynamic_cast<ui::HostNodeComponent&> (*view.findNodeComponent (module.id));
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::unique_ptr<TestWindow> window;
};

TEST_F (ImGuiCanvasInlineEditorWindowTest, AFaceFillsItsNodesEditorAreaAndAFailingFacesNodeCollapses)
{
    const auto drawing = addFaceModule ("Drawing face", 40.0f, 40.0f, false);
    const auto failing = addFaceModule ("Failing face", 420.0f, 40.0f, true);

    ui::GraphViewComponent view (&graph);
    view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    view.setUseGpuRenderer (true);
    view.setModuleDockVisible (false);
    window = std::make_unique<TestWindow> (view, juce::Rectangle<int> { 40, 40, 1000, 700 });
    view.clearViewContents();
    view.rebuildNodeComponents (records);
    view.resetViewTransform();

    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);
    auto& drawingNode = hostOf (view, *drawing);
    auto& failingNode = hostOf (view, *failing);
    ASSERT_TRUE (drawingNode.isExpanded());
    ASSERT_TRUE (failingNode.isExpanded());

    // The failing face is asked once; its node collapses on the message thread after that frame.
    EXPECT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2 && ! failingNode.isExpanded(); },
                            20000));
    auto* failingFace = dynamic_cast<FillingInlineFace*> (failingNode.getEditor());
    ASSERT_NE (failingFace, nullptr);
    EXPECT_EQ (failingFace->calls.load(), 1);
    EXPECT_TRUE (drawingNode.isExpanded());

    canvas->requestFrameCapture();
    std::optional<juce::Image> frame;
    ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, 20000));
    saveSnapshot (*frame, "canvas-inline-editor-face");
    EXPECT_EQ (failingFace->calls.load(), 1) << "a collapsed node's face is not asked again";

    // The face's fill covers its area, inset from the node's editor area, and stays inside it.
    const ui::CanvasViewTransform transform { view.getZoom(),
                                              { view.graphToView ({ 0.0f, 0.0f }).x, view.graphToView ({ 0.0f, 0.0f }).y } };
    const auto editor = ui::inlineEditorBounds (drawingNode, transform);
    ASSERT_TRUE (editor.hasArea());
    const auto area = ui::inlineEditorArea (editor, view.getZoom());
    const auto inner = juce::Rectangle<float> (area.origin.x, area.origin.y, area.size.x, area.size.y).reduced (2.0f).toNearestInt();
    EXPECT_GT (countPixelsNear (*frame, inner, faceFill, 8), inner.getWidth() * inner.getHeight() / 2)
        << "the fill, under the button";
    const auto outside = juce::Rectangle<float> (editor.x, editor.y, editor.width, editor.height).expanded (3.0f).toNearestInt();
    EXPECT_EQ (countPixelsNear (*frame, frame->getBounds(), faceFill, 8), countPixelsNear (*frame, outside, faceFill, 8))
        << "nothing of the face outside its node's editor area";

    // The collapsed node offers its expand button again: expanded, its face is asked once more.
    {
        const juce::ScopedLock lock (view.getModelLock());
        failingNode.expandEditor();
    }
    EXPECT_TRUE (pumpUntil ([&] { return failingFace->calls.load() == 2 && ! failingNode.isExpanded(); }, 20000));
    window.reset();
}

} // namespace
} // namespace nimbrel::test
