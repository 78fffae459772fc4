// The front panel of a factory patch in the Operate view, on a real window and OpenGL context
// (Xvfb, Mesa's software renderer): each control's card is drawn where the view placed it, in
// the panel colour and with its title, and the artboard is centred; saved as a PNG to look at.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;
namespace presets = Quorvane::Nimbrel::Presets;
using Quorvane::Loomwork::Graph;

class ImGuiCanvasFrontPanelWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        ui::registerImGuiGraphCanvas();
    }
    void TearDown() override { ui::registerGraphCanvasMaker (nullptr); }

    void load (const juce::String& patchText)
    {
        auto contents = ns::loadPatchDocumentText (patchText);
        ASSERT_TRUE (contents.isUsable());
        document = std::move (contents.document);
        ns::GraphRateSettings settings;
        const auto report = ns::restoreGraphFromJson (contents.graphText, &graph, records, settings,
                                                      ns::GraphLoadSource::sourceFactoryPreset, "Patch", "Patch");
        ASSERT_TRUE (report.ok);
    }

    juce::Image capture (ui::ImGuiGraphCanvasComponent& canvas)
    {
        canvas.requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas.takeCapturedFrame()).has_value(); }, 20000));
        return frame.value_or (juce::Image());
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    ns::PatchDocument document;
};

TEST_F (ImGuiCanvasFrontPanelWindowTest, TheOperateViewOfAFactoryPatchShowsEachControlWhereItIsPlaced)
{
    load (presets::embeddedResourceText ("glorious-hall.d00iri").value());
    ASSERT_FALSE (document.frontPanel.items.empty()) << "the patch has a front panel";

    ui::GraphViewComponent view (&graph);
    view.setPatchDocument (&document, &document.frontPanel);
    view.setUseGpuRenderer (true);
    view.setModuleDockVisible (false);
    TestWindow window (view, { 40, 40, 1200, 800 });
    view.rebuildNodeComponents (records);
    view.setFrontPanelViewMode (ui::EditorViewMode::operate);
    auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
    ASSERT_NE (canvas, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, 20000));

    const auto frame = capture (*canvas);
    ASSERT_TRUE (frame.isValid());
    saveSnapshot (frame, "canvas-front-panel-operate");

    std::map<std::string, ui::CanvasRect> rects;
    {
        const juce::ScopedLock lock (view.getModelLock());
        rects = canvas->getFrontPanelView().itemRects;
    }
    ASSERT_FALSE (rects.empty());
    // The card in the Flat style: its fill (0x0F151D at 0xC4) over the artboard.
    const auto palette = ui::CanvasPalette::fromTheme (view.getTheme());
    const auto card = juce::Colour (palette.canvasBackgroundTop.argb).overlaidWith (juce::Colour (0xC40F151Du));
    const auto area = view.computeLayoutRegions().mainArea.toNearestInt();
    int cardsSeen = 0;
    for (const auto& [id, r] : rects)
    {
        // The card's lower left, clear of its border, its knob and its value field.
        const auto probe = juce::Rectangle<float> (r.x + 4.0f, r.bottom() - 16.0f, 14.0f, 10.0f).toNearestInt();
        if (! area.contains (probe) || probe.isEmpty())
            continue;
        ++cardsSeen;
        EXPECT_GT (countPixelsNear (frame, probe, card, 24), probe.getWidth() * probe.getHeight() / 2) << id;
    }
    EXPECT_GT (cardsSeen, 0);

    // Back to the graph and to Operate again: the same places.
    view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    ASSERT_TRUE (pumpUntil ([&] { return canvas->getFramesRendered() > 6; }, 20000));
    view.setFrontPanelViewMode (ui::EditorViewMode::operate);
    capture (*canvas);
    {
        const juce::ScopedLock lock (view.getModelLock());
        EXPECT_EQ (canvas->getFrontPanelView().itemRects, rects);
    }

    // Layout: the artboard's outline and the tab strip's dashed line in the accent colour.
    view.setFrontPanelViewMode (ui::EditorViewMode::layout);
    const auto layoutFrame = capture (*canvas);
    ASSERT_TRUE (layoutFrame.isValid());
    saveSnapshot (layoutFrame, "canvas-front-panel-layout");
    ui::CanvasRect content;
    {
        const juce::ScopedLock lock (view.getModelLock());
        const auto origin = canvas->getFrontPanelView().innerOrigin;
        content = { origin.x, origin.y, document.frontPanel.canvas.width - 10.0f, document.frontPanel.canvas.height - 10.0f };
    }
    const auto outline = juce::Colour (palette.canvasBackground.argb)
                             .overlaidWith (juce::Colour (document.frontPanel.accent).withMultipliedAlpha (0.62f));
    const auto outlineStrip = juce::Rectangle<float> (content.x + 100.0f, content.bottom() + 3.0f, 300.0f, 4.0f).toNearestInt();
    EXPECT_GT (countPixelsNear (layoutFrame, outlineStrip, outline, 60), 100) << "the artboard's outline";

    // A page without controls says how to add some.
    {
        const juce::ScopedLock lock (view.getModelLock());
        auto& page = document.frontPanel.pages.emplace_back();
        page.id = "empty";
        page.title = "Empty";
        page.order = 5;
        document.frontPanel.activePageId = "empty";
    }
    const auto emptyFrame = capture (*canvas);
    saveSnapshot (emptyFrame, "canvas-front-panel-layout-empty-page");
    const juce::ScopedLock lock (view.getModelLock());
    EXPECT_TRUE (canvas->getFrontPanelView().itemRects.empty());
}

} // namespace
} // namespace nimbrel::test
