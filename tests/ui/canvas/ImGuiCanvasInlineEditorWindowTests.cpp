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
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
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
        addRecord (module, x, y);
        return module;
    }

    std::shared_ptr<Quorvane::Loomwork::NodeProcessor> addRegisteredModule (std::string_view typeName, float x, float y)
    {
        auto module = Quorvane::Nimbrel::Processors::createProcessor (typeName, &graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        addRecord (module, x, y);
        return module;
    }

    void addRecord (const std::shared_ptr<Quorvane::Loomwork::NodeProcessor>& module, float x, float y)
    {
        graph.addNode (module);
        auto record = std::make_unique<ns::NodeDescriptor>();
        record->kind = ns::NodeDescriptor::hostNode;
        record->processor = module;
        record->positionX = x;
        record->positionY = y;
        record->translation = ns::NodeTransform::translation (x, y);
        record->zoom = 1.0f;
        records[module->id] = std::move (record);
    }

    // The view in a window with the canvas drawing it, until the canvas has drawn a few frames.
    ui::ImGuiGraphCanvasComponent* show (ui::GraphViewComponent& view)
    {
        view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view.setUseGpuRenderer (true);
        view.setModuleDockVisible (false);
        window = std::make_unique<TestWindow> (view, juce::Rectangle<int> { 40, 40, 1000, 700 });
        view.clearViewContents();
        view.rebuildNodeComponents (records);
        view.resetViewTransform();
        return dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    }

    std::optional<juce::Image> capture (ui::ImGuiGraphCanvasComponent& canvas, const juce::String& name)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        if (frame.has_value())
            saveSnapshot (*frame, name);
        return frame;
    }

    ui::HostNodeComponent& hostOf (ui::GraphViewComponent& view, const Quorvane::Loomwork::NodeProcessor& module)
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
    auto* canvas = show (view);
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

    const auto frame = capture (*canvas, "canvas-inline-editor-face");
    ASSERT_TRUE (frame.has_value());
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

// The Pd module's and the submodule's own faces: drawn, so their nodes stay expanded.
TEST_F (ImGuiCanvasInlineEditorWindowTest, ThePdAndSubmoduleFacesDrawInTheirNodes)
{
    const auto pd = addRegisteredModule ("PdPatchProcessor", 40.0f, 40.0f);
    const auto submodule = addRegisteredModule ("SubmoduleProcessor", 600.0f, 40.0f);

    ui::GraphViewComponent view (&graph);
    auto* canvas = show (view);
    ASSERT_NE (canvas, nullptr);
    auto& pdNode = hostOf (view, *pd);
    auto& submoduleNode = hostOf (view, *submodule);
    ASSERT_TRUE (pdNode.isExpanded());
    ASSERT_TRUE (submoduleNode.isExpanded());

    const auto drawnBefore = canvas->getFramesRendered();
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > drawnBefore + 5; }, 20000));
    const auto frame = capture (*canvas, "canvas-inline-editor-pd-and-submodule");
    ASSERT_TRUE (frame.has_value());
    EXPECT_TRUE (pdNode.isExpanded()) << "the Pd face drew";
    EXPECT_TRUE (submoduleNode.isExpanded()) << "the submodule face drew";
    window.reset();
}

} // namespace
} // namespace nimbrel::test
