// The graph view in a real window on the X display: the factory init patch drawn and saved as a
// PNG, the grid animation timer, and repeated opening and closing.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/components/ThemeColourConversion.h"

namespace nimbrel::test
{
namespace
{

namespace presets = Quorvane::Nimbrel::Presets;

// The hidden factory patch every new instance starts from, restored into `graph` and `records`.
void loadInitPatch (Graph& graph, ns::NodeDescriptorMap& records)
{
    const auto contents = ns::loadPatchDocumentText (presets::factoryPresetText ("qa.nimbrel.factory.init").value());
    ASSERT_TRUE (contents.isUsable());
    ns::GraphRateSettings settings;
    const auto report = ns::restoreGraphFromJson (contents.graphText, &graph, records, settings,
                                                  ns::GraphLoadSource::sourceFactoryPreset, "Init", "Patch");
    ASSERT_TRUE (report.ok);
}

// The view as the editor sets it up for a scope: clear, rebuild from the records, reset.
void showScope (ui::GraphViewComponent& view, ns::NodeDescriptorMap& records)
{
    view.setFrontPanelViewMode (EditorViewMode::editGraph);
    view.clearViewContents();
    view.rebuildNodeComponents (records);
    view.resetViewTransform();
}

class GraphViewWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loadInitPatch (graph, records);
    }

    Graph graph;
    ns::NodeDescriptorMap records;
};

TEST_F (GraphViewWindowTest, InitPatchShowsFourModulesAndTwoCables)
{
    ui::GraphViewComponent view (&graph);
    showScope (view, records);
    TestWindow window (view, { 40, 40, 760, 360 });
    ASSERT_TRUE (window.isShowing());
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing() && view.getWidth() == 760; }));

    ASSERT_EQ (view.getNodeComponents().size(), 4u);
    ASSERT_EQ (view.getEdgeComponents().size(), 2u);
    for (const auto& [id, node] : view.getNodeComponents())
        EXPECT_TRUE (node->isShowing()) << node->getTitle();

    const auto image = window.snapshot();
    const auto file = saveSnapshot (image, "graph-view-init-patch");
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // Every module's header and every cable is on screen in its own colour.
    const GraphViewTheme theme;
    for (const auto& [id, node] : view.getNodeComponents())
    {
        const auto header = view.getLocalArea (node.get(), juce::Rectangle<int> (node->getWidth(), theme.nodeHeaderHeight));
        EXPECT_GT (countPixelsNear (image, header.reduced (8, 4), juce::Colour (0xFF262C34u), 24), header.getWidth())
            << node->getTitle() << " header";
    }
    // A cable at rest is drawn in its colour with the alpha replaced by 0.78.
    const auto audioCable = juce::Colours::black.overlaidWith (ui::toColour (theme.cCableAudio).withAlpha (0.78f));
    for (const auto& [id, cable] : view.getEdgeComponents())
        EXPECT_GT (countPixelsNear (image, cable->getBounds(), audioCable, 24), cable->getWidth()) << "cable";

    // The view's dark background shows between the modules.
    EXPECT_TRUE (coloursClose (probePixel (image, 300, 330), ui::toColour (theme.cBackground), 12))
        << probePixel (image, 300, 330).toString();
}

TEST_F (GraphViewWindowTest, AskingForTheCanvasWithoutOneDrawsTheSameView)
{
    ui::GraphViewComponent view (&graph);
    showScope (view, records);
    TestWindow window (view, { 40, 40, 760, 360 });
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing(); }));
    const auto before = window.snapshot();

    view.setUseGpuRenderer (true);
    pumpPendingMessages();
    EXPECT_EQ (countDifferentPixels (before, window.snapshot(), 0), 0);
}

TEST_F (GraphViewWindowTest, GridGlowFollowsThePointerWhileTheGridAnimates)
{
    ui::GraphViewComponent view (&graph);
    showScope (view, records);
    TestWindow window (view, { 40, 40, 400, 300 });
    ASSERT_TRUE (pumpUntil ([&] { return view.isShowing(); }));
    ASSERT_TRUE (xdo::moveTo ({ 700, 600 }));
    EXPECT_FALSE (view.isGridAnimationRunning());

    // The lights alone keep the animation running, with no grid glow.
    view.setVelurinMode (1);
    EXPECT_TRUE (view.isGridAnimationRunning());

    // With the grid on, the glow rises to 1 while the pointer is over the view ... The glow moves
    // a share of the way per animation tick, and under the sanitizers a frame of the warped, lit
    // grid takes long enough that the ticks come seconds apart: allow for it.
    constexpr int glowTimeoutMs = 60000;
    view.setRelativityGridMode (1);
    ASSERT_TRUE (xdo::moveTo (view, { 200, 150 }));
    EXPECT_TRUE (pumpUntil ([&] { return view.getGridGlow() == 1.0f; }, glowTimeoutMs));
    EXPECT_TRUE (view.getGridFocusPoint().getDistanceFrom ({ 200.0f, 150.0f }) < 20.0f);

    // ... and falls back to 0 once it left.
    ASSERT_TRUE (xdo::moveTo ({ 700, 600 }));
    EXPECT_TRUE (pumpUntil ([&] { return view.getGridGlow() == 0.0f; }, glowTimeoutMs));

    view.setRelativityGridMode (0);
    EXPECT_TRUE (view.isGridAnimationRunning()) << "the lights still animate";
    view.setVelurinMode (0);
    EXPECT_FALSE (view.isGridAnimationRunning());
    EXPECT_FLOAT_EQ (view.getGridGlow(), 0.0f);
}

TEST_F (GraphViewWindowTest, RepeatedOpenAndCloseLeavesNothingBehind)
{
    const auto desktopBefore = juce::Desktop::getInstance().getNumComponents();
    for (int round = 0; round < 12; ++round)
    {
        auto view = std::make_unique<ui::GraphViewComponent> (&graph);
        showScope (*view, records);
        {
            TestWindow window (*view, { 60, 60, 500, 300 });
            ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); })) << round;
            ASSERT_EQ (view->getNodeComponents().size(), 4u) << round;
        }
        view->markUiStateDirty();
        EXPECT_TRUE (view->captureNodeUiState (records));
        view.reset();
        pumpPendingMessages();
    }

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
    EXPECT_EQ (records.size(), 4u);
    for (const auto& [id, node] : graph.nodes)
        EXPECT_FALSE (std::dynamic_pointer_cast<NodeProcessor> (node)->pinsChangedCallback) << "no callback into a closed view";
    EXPECT_EQ (graph.edges.size(), 2u);
}

} // namespace
} // namespace nimbrel::test
