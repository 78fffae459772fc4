// The Edit Graph drawing on a real window and OpenGL context (Xvfb, Mesa's software renderer): the
// factory init patch and a factory patch of more than twenty modules, each module's title strip
// and each cable where the component view puts them, saved as PNG snapshots to look at.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/CanvasGraphDrawing.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;
namespace presets = Quorvane::Nimbrel::Presets;
using Quorvane::Loomwork::Graph;

// The title strip as the module's own header colour over the canvas background.
constexpr std::uint32_t drawnTitleColour = 0xFF262C34;

// How long a frame may take to arrive. Mesa's software renderer draws a patch of twenty modules
// in well under a second, but on a machine loaded far beyond its cores (a load of 50 on two) the
// window's first frames took more than 20 s: the bound is only there to end a test that hangs.
constexpr int graphFrameArrivalMs = 180000;

class ImGuiCanvasGraphWindowTest : public RealWindowTest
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
        const auto contents = ns::loadPatchDocumentText (patchText);
        ASSERT_TRUE (contents.isUsable());
        ns::GraphRateSettings settings;
        const auto report = ns::restoreGraphFromJson (contents.graphText, &graph, records, settings,
                                                      ns::GraphLoadSource::sourceFactoryPreset, "Patch", "Patch");
        ASSERT_TRUE (report.ok);
    }

    // The view with the canvas drawing it, in a window, until the cables have grown in.
    // The graph is laid out once the view has its size, as the editor does, so that the hidden
    // components sit below the canvas's top bar where the canvas draws their modules.
    juce::Image showAndCapture (ui::GraphViewComponent& view, const juce::String& snapshotName, float zoom)
    {
        view.setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view.setUseGpuRenderer (true);
        view.setModuleDockVisible (false);
        window = std::make_unique<TestWindow> (view, juce::Rectangle<int> { 40, 40, 1200, 800 });
        view.clearViewContents();
        view.rebuildNodeComponents (records);
        view.resetViewTransform();
        view.setZoom (zoom);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
        EXPECT_NE (canvas, nullptr);
        if (canvas == nullptr)
            return {};
        EXPECT_TRUE (pumpUntil ([&] { return canvas->isContextAttached() && canvas->getFramesRendered() > 2; }, graphFrameArrivalMs));

        // The cables grow from their sources for 320 ms after the graph was shown.
        const auto grown = juce::Time::getMillisecondCounterHiRes() + 400.0;
        EXPECT_TRUE (pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() > grown; }, graphFrameArrivalMs));
        canvas->requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, graphFrameArrivalMs));
        if (! frame.has_value())
            return {};
        saveSnapshot (*frame, snapshotName);
        return *frame;
    }

    // Where the component view puts a module (its graph position through the view's mapping, its
    // size at the view's zoom), and a pin's centre. The hidden components are not moved while the
    // canvas draws, so their own bounds can be stale: the view's mapping is what they follow.
    static juce::Rectangle<float> placedBounds (const ui::GraphViewComponent& view, const ui::NodeComponent& node)
    {
        const auto origin = view.graphToView (node.getGraphPosition());
        return { origin.x, origin.y, static_cast<float> (node.getWidth()) * view.getZoom(),
                 static_cast<float> (node.getHeight()) * view.getZoom() };
    }

    static juce::Point<float> placedPinCentre (const ui::GraphViewComponent& view, const ui::PinComponent& pin)
    {
        const auto local = pin.getPosition() + pin.getPinCentre();
        return view.graphToView (pin.getOwner()->getGraphPosition() + local.toFloat());
    }

    // Every module whose header lies in the graph area shows its title strip there, and every cable
    // whose middle lies clear of the modules shows its colour there.
    // Returns the modules it found.
    std::set<const ui::NodeComponent*> expectModulesAndCablesWhereTheViewPutsThem (const ui::GraphViewComponent& view,
                                                                                  const juce::Image& frame)
    {
        std::set<const ui::NodeComponent*> seen;
        const auto area = view.computeLayoutRegions().graphArea.toNearestInt();
        const auto& theme = view.getTheme();
        const auto zoom = view.getZoom();
        std::vector<juce::Rectangle<int>> frames;
        for (const auto& [id, node] : view.getNodeComponents())
        {
            const auto bounds = placedBounds (view, *node);
            frames.push_back (bounds.getSmallestIntegerContainer());
            // The header strip of the body, inside the pin columns, a pixel in from its edges.
            const auto header = bounds.withHeight (static_cast<float> (theme.nodeHeaderHeight) * zoom)
                                    .reduced (static_cast<float> (theme.pinInset + 3) * zoom, 2.0f)
                                    .toNearestInt();
            if (! area.contains (header))
                continue;
            seen.insert (node.get());
            EXPECT_GT (countPixelsNear (frame, header, juce::Colour (drawnTitleColour), 24), header.getWidth())
                << node->getTitle() << " at " << bounds.toString();
        }

        const auto palette = ui::CanvasPalette::fromTheme (theme);
        int cablesSeen = 0;
        for (const auto& [id, cable] : view.getEdgeComponents())
        {
            const auto* source = cable->getSourcePin();
            const auto* target = cable->getTargetPin();
            EXPECT_TRUE (source != nullptr && target != nullptr);
            if (source == nullptr || target == nullptr)
                continue;
            const auto start = placedPinCentre (view, *source);
            const auto end = placedPinCentre (view, *target);
            const auto curve = ui::cableControlPoints (view.isCatenaryCablesEnabled(), 0, { start.x, start.y }, { end.x, end.y }, 1.0f);
            const auto middle = ui::bezierPoint (curve, 0.5f);
            const juce::Point<int> at { juce::roundToInt (middle.x), juce::roundToInt (middle.y) };
            const auto probe = juce::Rectangle<int> (at.x - 2, at.y - 2, 5, 5);
            const bool underModule = std::any_of (frames.begin(), frames.end(),
                                                  [&] (const auto& f) { return f.expanded (4).intersects (probe); });
            // Below zoom 0.8 a cable's core is thinner than a pixel and its smoothed colour too faint to match.
            if (underModule || ! area.contains (probe) || zoom < 0.8f)
                continue;
            ++cablesSeen;
            const auto colour = ui::cableColourOfKind (palette, static_cast<int> (source->getPin().kind)).withAlpha (1.0f);
            EXPECT_GT (countPixelsNear (frame, probe, colour, 60), 0) << "cable at " << at.toString();
        }
        if (zoom >= 0.8f)
        {
            EXPECT_GT (cablesSeen, 0);
        }
        return seen;
    }

    juce::Image captureNow (ui::GraphViewComponent& view)
    {
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view.getCanvas());
        EXPECT_NE (canvas, nullptr);
        if (canvas == nullptr)
            return {};
        canvas->requestFrameCapture();
        std::optional<juce::Image> frame;
        EXPECT_TRUE (pumpUntil ([&] { return (frame = canvas->takeCapturedFrame()).has_value(); }, graphFrameArrivalMs));
        return frame.value_or (juce::Image());
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::unique_ptr<TestWindow> window;
};

TEST_F (ImGuiCanvasGraphWindowTest, TheInitPatchIsDrawnWhereTheComponentViewPutsIt)
{
    load (presets::factoryPresetText ("qa.nimbrel.factory.init").value());
    ui::GraphViewComponent view (&graph);
    const auto frame = showAndCapture (view, "canvas-graph-init-patch", 1.0f);
    ASSERT_TRUE (frame.isValid());
    ASSERT_EQ (view.getNodeComponents().size(), 4u);
    EXPECT_EQ (expectModulesAndCablesWhereTheViewPutsThem (view, frame).size(), 4u);
    window.reset();
}

TEST_F (ImGuiCanvasGraphWindowTest, AFactoryPatchOfMoreThanTwentyModulesIsDrawnWhereTheComponentViewPutsIt)
{
    load (presets::embeddedResourceText ("zoq-sprongh.d00iri").value());
    ui::GraphViewComponent view (&graph);
    const auto frame = showAndCapture (view, "canvas-graph-factory-patch", 1.0f);
    ASSERT_TRUE (frame.isValid());
    EXPECT_GE (view.getNodeComponents().size(), 20u);
    EXPECT_FALSE (expectModulesAndCablesWhereTheViewPutsThem (view, frame).empty());

    // Zoomed out as far as the view goes and scrolled across the whole patch in steps of half the
    // graph area, every module turns up where the view puts it.
    view.setZoom (0.4f);
    const auto area = view.computeLayoutRegions().graphArea;
    const auto& horizontal = view.getHorizontalScrollBar();
    const auto& vertical = view.getVerticalScrollBar();
    std::set<const ui::NodeComponent*> seen;
    int frameIndex = 0;
    for (auto y = vertical.getMinimumRangeLimit(); y <= vertical.getMaximumRangeLimit(); y += area.getHeight() * 0.5)
        for (auto x = horizontal.getMinimumRangeLimit(); x <= horizontal.getMaximumRangeLimit(); x += area.getWidth() * 0.5)
        {
            view.setScrollPositionAndRelayout (x, y);
            const auto zoomedOut = captureNow (view);
            ASSERT_TRUE (zoomedOut.isValid());
            saveSnapshot (zoomedOut, "canvas-graph-factory-patch-zoomed-out-" + juce::String (frameIndex++));
            const auto inFrame = expectModulesAndCablesWhereTheViewPutsThem (view, zoomedOut);
            seen.insert (inFrame.begin(), inFrame.end());
        }
    EXPECT_EQ (seen.size(), view.getNodeComponents().size()) << "every module is drawn somewhere";
    window.reset();
}

} // namespace
} // namespace nimbrel::test
