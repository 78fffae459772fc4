// The modules' own faces drawn by the canvas in their nodes, on a real window and OpenGL context
// (Xvfb, Mesa's software renderer): a macro knob, a switch, a curve, a tempo selector and a text
// selector draw, so their nodes stay expanded, and the knob's face shows its value arc. Saved as a
// PNG snapshot to look at.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "documents/NodeDescriptor.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/graph_view/GraphViewComponent.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;
using Quorvane::Loomwork::Graph;

class ImGuiCanvasModuleFacesWindowTest : public RealWindowTest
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

    std::shared_ptr<Quorvane::Loomwork::NodeProcessor> addModule (std::string_view typeName, float x, float y)
    {
        auto module = Quorvane::Nimbrel::Processors::createProcessor (typeName, &graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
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

    Quorvane::Loomwork::Graph graph;
    ns::NodeDescriptorMap records;
    std::unique_ptr<TestWindow> window;
};

TEST_F (ImGuiCanvasModuleFacesWindowTest, KnobSwitchCurveTempoAndTextSelectorFacesDrawInTheirNodes)
{
    const auto macro = addModule ("MacroKnobProcessor", 30.0f, 30.0f);
    macro->findParameter ("value")->setFloatValue (0.7f);
    const auto toggle = addModule ("SwitchKnobProcessor", 280.0f, 30.0f);
    toggle->findParameter ("value")->setFloatValue (1.0f);
    const auto curve = addModule ("CurveControlProcessor", 30.0f, 330.0f);
    const auto tempo = addModule ("TempoSelectorProcessor", 530.0f, 30.0f);
    const auto text = addModule ("TextSelectorProcessor", 560.0f, 360.0f);

    ui::GraphViewComponent view (&graph);
    view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    view.setUseGpuRenderer (true);
    view.setModuleDockVisible (false);
    window = std::make_unique<TestWindow> (view, juce::Rectangle<int> { 40, 40, 1100, 760 });
    view.clearViewContents();
    view.rebuildNodeComponents (records);
    view.resetViewTransform();
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 5; }, 20000));
    canvas->requestFrameCapture();
    std::optional<juce::Image> frame;
    ASSERT_TRUE (pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, 20000));
    saveSnapshot (*frame, "canvas-module-faces");

    for (const auto& module : { macro, toggle, curve, tempo, text })
    {
        auto* host = dynamic_cast<ui::HostNodeComponent*> (view.findNodeComponent (module->id));
        ASSERT_NE (host, nullptr);
        EXPECT_TRUE (host->isExpanded()) << module->typeName() << ": its face drew";
    }

    // The macro knob's value arc and the lit switch are in the knob value colour.
    const auto valueColour = juce::Colour (view.getTheme().cKnobValue.argb);
    EXPECT_GT (countPixelsNear (*frame, frame->getBounds(), valueColour, 24), 100);
    window.reset();
}

} // namespace
} // namespace nimbrel::test
