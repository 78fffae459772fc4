// Every kind of front-panel control on a real window and OpenGL context (Xvfb, Mesa's software
// renderer): a knob, a macro knob with its automation badge, a switch, a toggle, a tempo selector,
// a text selector and a control whose module is gone, in the three card styles in Operate and in
// Layout. Saved as PNG snapshots to look at; the missing module's card says so in orange-red.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "documents/PatchDocument.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

class ImGuiCanvasFrontPanelControlsWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }

    // The name is set before the module joins the graph, because it is what a control refers to in
    // addControl. The module is returned so that a test can go on setting it up.
    std::shared_ptr<Quorvane::Loomwork::NodeProcessor> addModule (std::string_view type, std::string name)
    {
        auto module = Quorvane::Nimbrel::Processors::createProcessor (type, &graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        module->name = std::move (name);
        graph.addNode (module);
        return module;
    }

    // Adds a control at a fixed place. Its order is the number of controls already there, so the
    // first gets 0 and the second 1. The module's name is not checked against the graph, which
    // lets a test add a control that points nowhere.
    void addControl (juce::String id, juce::String module, juce::String key, float x, float y, float w, float h)
    {
        ns::FrontPanelItem item;
        item.id = id;
        item.targetNodeName = module;
        item.parameterKey = key;
        item.order = static_cast<int> (document.frontPanel.items.size());
        item.manualPosition = true;
        item.x = x;
        item.y = y;
        item.w = w;
        item.h = h;
        document.frontPanel.items.push_back (item);
    }

    juce::Image capture (ui::ImGuiGraphCanvasComponent& canvas)
    {
        // The request comes first, then messages are pumped until the frame can be taken. A
        // timeout fails the expectation and returns an invalid image.
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    }

    // Both outlive the view, a local of the test that is given their addresses.
    Quorvane::Loomwork::Graph graph;
    ns::PatchDocument document;
};

TEST_F (ImGuiCanvasFrontPanelControlsWindowTest, EveryControlKindInEachCardStyle)
{
    addModule ("GainProcessor", "Drive");
    const auto macro = addModule ("MacroKnobProcessor", "Macro");
    macro->statusFlags |= Quorvane::Nimbrel::Processors::HostAutomationSourceProcessor::automationBadgeStatus;
    // A cast to a reference throws if the module is of another type, so the test cannot go on
    // without an automation slot.
    dynamic_cast<Quorvane::Nimbrel::Processors::HostAutomationSourceProcessor&> (*macro).setAutomationSlot (2);
    addModule ("SwitchKnobProcessor", "Switch")->findParameter ("value")->setFloatValue (1.0f);
    addModule ("ReverbProcessor", "Room");
    addModule ("TempoSelectorProcessor", "Tempo");
    const auto words = addModule ("TextSelectorProcessor", "Words");
    // The group needs its two entries before the names at index 0 and 1 are looked up, since the
    // results are used without a null check.
    words->resizePinGroup ("values", 2);
    words->findGroupParameter ("values", 0, "name")->textValue = "Bright";
    words->findGroupParameter ("values", 1, "name")->textValue = "Dark";

    addControl ("knob", "Drive", "gain", 20, 20, 140, 140);
    addControl ("macro", "Macro", "value", 180, 20, 100, 140);
    addControl ("switch", "Switch", "value", 300, 20, 120, 64);
    addControl ("toggle", "Room", "wetonly", 300, 96, 120, 64);
    addControl ("tempo", "Tempo", "msec", 440, 20, 180, 140);
    addControl ("words", "Words", "value", 640, 20, 160, 90);
    // No module named "Deleted" is ever added, so this control has no target and its card shows
    // the missing state.
    addControl ("gone", "Deleted", "gain", 20, 180, 150, 100);

    ui::GraphViewComponent view (&graph);
    view.setPatchDocument (&document, &document.frontPanel);
    view.setUseGpuRenderer (true);
    view.setModuleDockVisible (false);
    view.setBadgesShown (true);
    TestWindow window (view, { 40, 40, 1200, 800 });
    view.setFrontPanelViewMode (ui::EditorViewMode::operate);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));

    using Style = Quorvane::Nimbrel::Settings::FrontPanelVisualStyle;
    const std::pair<Style, const char*> styles[] { { Style::flat, "flat" }, { Style::meaty, "meaty" }, { Style::flatter, "flatter" } };
    for (const auto& [style, name] : styles)
    {
        view.setFrontPanelVisualStyle (style);
        // The first capture only lets a frame go by in the new style; its image is dropped and the
        // next one is saved and measured.
        capture (*canvas);   // the text selector's texts arrive from the message thread
        const auto frame = capture (*canvas);
        ASSERT_TRUE (frame.isValid());
        saveSnapshot (frame, juce::String ("canvas-front-panel-controls-") + name);

        ui::CanvasRect gone;
        {
            const juce::ScopedLock lock (view.getModelLock());
            // The rectangle is copied under the lock, so the pixel work below can run without it.
            // at() throws if the canvas has laid out no card for this id.
            gone = canvas->getFrontPanelView().itemRects.at ("gone");
        }
        // A band inside the card where the message is drawn: on a card of 150 x 100 it spans 8 to
        // 98 across and 36 to 58 down, clear of the title above it.
        const auto below = juce::Rectangle<float> (gone.x + 8.0f, gone.y + 36.0f, 90.0f, 22.0f).toNearestInt();
        // Smoothed letters blend with the card, so pixels near the orange-red count as well, and a
        // little over ten are enough to show that there is text in that colour.
        EXPECT_GT (countPixelsNear (frame, below, juce::Colour (0xFFFF4500u), 90), 10) << name << ": Missing link";
    }

    view.setFrontPanelViewMode (ui::EditorViewMode::layout);
    view.setFrontPanelVisualStyle (Style::meaty);
    // As in the loop, one frame is let go by after the change of mode and style before the
    // snapshot is taken.
    capture (*canvas);
    saveSnapshot (capture (*canvas), "canvas-front-panel-controls-layout");
}

} // namespace
} // namespace nimbrel::test
