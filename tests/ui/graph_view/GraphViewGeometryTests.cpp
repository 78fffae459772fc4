// Layout regions, graph <-> view transforms, content bounds with the scroll bars, culling and the
// renderer switch.

#include "GraphViewFixture.h"
#include "MessagePump.h"

#include <thread>

namespace nimbrel::test
{
namespace
{


// The view in Edit Graph mode drawn by a fake canvas.
class CanvasGeometryTest : public GraphViewTest
{
protected:
    // Runs the base set-up first because the two lines after it need the view. Edit Graph mode and
    // the GPU preference are both required before a module dock appears: the tests here without a
    // canvas get an empty dock even in Edit Graph mode.
    void SetUp() override
    {
        GraphViewTest::SetUp();
        view->setFrontPanelViewMode (EditorViewMode::editGraph);
        view->setUseGpuRenderer (true);
    }

    // As a fixture member it is constructed before SetUp() runs, so it is already in place when
    // setUseGpuRenderer (true) asks for a canvas. Its count of canvases made is read by the
    // renderer switching test.
    ScopedFakeCanvasMaker maker;
};

TEST_F (GraphViewTest, TopBarTakesFiftyFourPixelsOrAllOfAShorterView)
{
    struct TopBarCase { int height; float topBar; float graphAreaHeight; };
    // The bar is min (54, height) and the graph area gets the rest: 100 gives 54 and 46, 40 gives
    // 40 and 0, and 0 gives nothing to either, so no height goes negative.
    for (const auto& c : { TopBarCase { 100, 54.0f, 46.0f }, TopBarCase { 40, 40.0f, 0.0f }, TopBarCase { 0, 0.0f, 0.0f } })
    {
        view->setSize (300, c.height);
        const auto layout = view->computeLayoutRegions();
        EXPECT_FLOAT_EQ (layout.topBar.getHeight(), c.topBar) << c.height;
        EXPECT_FLOAT_EQ (layout.graphArea.getY(), c.topBar) << c.height;
        EXPECT_FLOAT_EQ (layout.graphArea.getHeight(), c.graphAreaHeight) << c.height;
    }
}

TEST_F (CanvasGeometryTest, ModuleDockLeavesEightyPixelsAndIsAtMost321Wide)
{
    struct DockCase { int width; float dock; };
    // The dock is the view width less 80, capped at 321 and never below 0: 300 - 80 = 220, 500 -
    // 80 = 420 is cut to 321, and 80 - 80 = 0.
    for (const auto& c : { DockCase { 300, 220.0f }, DockCase { 500, 321.0f }, DockCase { 80, 0.0f } })
    {
        view->setSize (c.width, 400);
        const auto layout = view->computeLayoutRegions();
        EXPECT_FLOAT_EQ (layout.moduleDock.getWidth(), c.dock) << c.width;
        EXPECT_FLOAT_EQ (layout.graphArea.getX(), c.dock) << c.width;
        // The origin used by the transforms has to agree with the layout: it starts right of the
        // dock and below the 54 px top bar. If the two drifted apart, hit testing would miss what
        // is drawn.
        EXPECT_FLOAT_EQ (view->getGraphAreaOrigin().x, c.dock) << c.width;
        EXPECT_FLOAT_EQ (view->getGraphAreaOrigin().y, 54.0f) << c.width;
    }

    view->setModuleDockVisible (false);
    EXPECT_TRUE (view->computeLayoutRegions().moduleDock.isEmpty());
}

TEST_F (GraphViewTest, NoDockWithoutTheCanvasAndTheSidePanelKeepsItsGap)
{
    view->setFrontPanelViewMode (EditorViewMode::editGraph);
    view->setSize (500, 400);
    auto layout = view->computeLayoutRegions (true);
    // The mode is Edit Graph, but no canvas maker is installed in this fixture, so the dock stays
    // empty.
    EXPECT_TRUE (layout.moduleDock.isEmpty());
    // The side panel takes 260 px off the right of the main area, of which the first 22 are a gap,
    // leaving 260 - 22 = 238 for the panel itself. The right edge lies 10 px inside the 500 px
    // view.
    EXPECT_FLOAT_EQ (layout.mainArea.getWidth(), layout.graphArea.getWidth() - 260.0f);
    EXPECT_FLOAT_EQ (layout.sidePanelArea.getX(), layout.graphArea.getRight() - 260.0f + 22.0f);
    EXPECT_FLOAT_EQ (layout.sidePanelArea.getWidth(), 238.0f);
    EXPECT_FLOAT_EQ (layout.inspectorArea.getWidth(), 320.0f);
    EXPECT_FLOAT_EQ (layout.rightEdgeX, 490.0f);

    // Here 30 - 260 would be negative, so the split is dropped: the main area keeps the full width
    // and the side panel is empty.
    view->setSize (30, 400);
    layout = view->computeLayoutRegions (true);
    EXPECT_EQ (layout.mainArea, layout.graphArea) << "1..40 px wide: the whole graph area";
    EXPECT_TRUE (layout.sidePanelArea.isEmpty());
}

TEST_F (CanvasGeometryTest, ViewToGraphUndoesGraphToViewAtEveryZoom)
{
    view->setSize (700, 500);
    // A distant node makes the content larger than the view, which gives the scroll bars a range
    // to move in. Without it the offset set below could not be relied on to differ from zero.
    addRecordedNode ({}, "Far", 1500, 1200);
    rebuild();
    view->setScrollOffset (37.0f, 21.5f);

    for (const auto z : { 0.4f, 0.55f, 1.0f, 1.37f, 2.0f })
    {
        view->setZoom (z);
        for (const auto p : { juce::Point<float> (0, 0), { 123.25f, -40.0f }, { -900.0f, 310.5f } })
        {
            // The round trip must cancel zoom, scroll and origin together. The tolerance covers
            // float rounding from dividing by zooms such as 1.37.
            const auto back = view->viewToGraph (view->graphToView (p));
            EXPECT_NEAR (back.x, p.x, 1.0e-3f) << z;
            EXPECT_NEAR (back.y, p.y, 1.0e-3f) << z;
        }
        // Scroll is read back for each zoom instead of assumed to be 37 and 21.5, because a zoom
        // change may move or limit it.
        const auto scroll = view->getScrollOffset();
        const auto origin = view->getGraphAreaOrigin();
        // This fixes the order of the transform: scale first, then subtract the scroll in view
        // pixels, then add the origin. At zoom 0.4 the point (10, 20) becomes (4, 8) before scroll
        // and origin are applied.
        EXPECT_EQ (view->graphToView ({ 10.0f, 20.0f }), juce::Point<float> (10.0f * z, 20.0f * z) - scroll + origin);
    }
}

TEST_F (GraphViewTest, OneNodeAtTheOriginNeedsBothBarsFromMinusEighty)
{
    auto node = addRecordedNode ({}, "Solo", 0, 0);
    rebuild();
    // The size is forced so that the bounds do not depend on the node's own layout, and
    // updateContentBounds() must follow because it is what takes the new size into account.
    view->findNodeComponent (node->id)->setSize (100, 50);
    view->updateContentBounds();

    // The node covers 0..100 by 0..50. A margin of 80 on each side gives -80..180 by -80..130,
    // hence 260 by 210.
    EXPECT_EQ (view->getContentBounds(), juce::Rectangle<float> (-80.0f, -80.0f, 260.0f, 210.0f));
    const auto& horizontal = view->getHorizontalScrollBar();
    const auto& vertical = view->getVerticalScrollBar();
    ASSERT_TRUE (horizontal.isVisible());
    ASSERT_TRUE (vertical.isVisible());
    EXPECT_DOUBLE_EQ (horizontal.getRangeLimit().getStart(), -80.0);
    EXPECT_DOUBLE_EQ (vertical.getRangeLimit().getStart(), -80.0);
    // The content ends at 180 and 130, yet the ranges run to 390 and 290, which is the visible
    // area left once each 10 px bar is taken off. Position 0 therefore stays reachable.
    EXPECT_DOUBLE_EQ (horizontal.getRangeLimit().getEnd(), 390.0);
    EXPECT_DOUBLE_EQ (vertical.getRangeLimit().getEnd(), 290.0);
    EXPECT_EQ (horizontal.getBounds(), juce::Rectangle<int> (0, 290, 390, 10));
    EXPECT_EQ (vertical.getBounds(), juce::Rectangle<int> (390, 0, 10, 290));
}

TEST_F (GraphViewTest, ContentThatFitsExactlyShowsNoBar)
{
    auto node = addRecordedNode ({}, "Fits", 80, 80);
    rebuild();
    // With the margin of 80, 80..320 by 80..220 grows to 0..400 by 0..300, the exact size of the
    // view. One more pixel would need a bar, so this pins the comparison at equality.
    view->findNodeComponent (node->id)->setSize (240, 140);
    view->updateContentBounds();

    EXPECT_EQ (view->getContentBounds(), juce::Rectangle<float> (0.0f, 0.0f, 400.0f, 300.0f));
    EXPECT_FALSE (view->getHorizontalScrollBar().isVisible());
    EXPECT_FALSE (view->getVerticalScrollBar().isVisible());
}

TEST_F (GraphViewTest, BarsHideOutsideEditGraphAndDegenerateViewsDoNotBreakTheLayout)
{
    // With the margin the content begins at -580, left of and above the view's origin, so bars are
    // needed whatever the node's size.
    addRecordedNode ({}, "Solo", -500, -500);
    rebuild();
    EXPECT_TRUE (view->getHorizontalScrollBar().isVisible());

    view->setFrontPanelViewMode (EditorViewMode::operate);
    EXPECT_FALSE (view->getHorizontalScrollBar().isVisible());
    EXPECT_FALSE (view->getVerticalScrollBar().isVisible());

    view->setFrontPanelViewMode (EditorViewMode::editGraph);
    // Edit Graph mode is restored before the size drops to zero, so that the layout runs the path
    // that handles bars and panels. Widths that subtract a fixed amount must then stop at 0.
    view->setSize (0, 0);
    view->refreshLayout();
    const auto layout = view->computeLayoutRegions (true);
    EXPECT_TRUE (layout.graphArea.isEmpty());
    EXPECT_GE (layout.mainArea.getWidth(), 0.0f);
    EXPECT_EQ (graph.nodes.size(), 1u);
}

TEST_F (GraphViewTest, NodesFarOutsideTheViewAreCulled)
{
    auto near = addRecordedNode ({ audioOut() }, "Near", 10, 10);
    auto far = addRecordedNode ({ audioIn() }, "Far", 5000, 10);
    graph.connect (near->outputPin (0), far->inputPin (0));
    rebuild();

    EXPECT_TRUE (view->findNodeComponent (near->id)->isVisible());
    EXPECT_FALSE (view->findNodeComponent (far->id)->isVisible());

    // At zoom 1 the far node lands about 5000 - 4800 = 200 px into the view, while the near one
    // moves to about -4790. Culling must be redone on scrolling, not just on a rebuild.
    view->setScrollPositionAndRelayout (4800.0, 0.0);
    EXPECT_FALSE (view->findNodeComponent (near->id)->isVisible()) << "scrolled past it";
    EXPECT_TRUE (view->findNodeComponent (far->id)->isVisible());
}

TEST_F (GraphViewTest, NodeTransformsFollowZoomAndScroll)
{
    auto node = addRecordedNode ({}, "Placed", 100, 40);
    rebuild();
    auto* component = view->findNodeComponent (node->id);
    view->setZoom (0.5f);
    view->setScrollPositionAndRelayout (0.0, 0.0);

    // The position is scaled along with the node: (100, 40) * 0.5 = (50, 20). Scroll is zero, so
    // no further offset is mixed in.
    EXPECT_EQ (component->getTransform(), juce::AffineTransform::scale (0.5f).translated (50.0f, 20.0f));
    EXPECT_FLOAT_EQ (component->getZoom(), 0.5f);

    // Moving through the view updates the graph position and the transform in one step, (300, 10)
    // * 0.5 = (150, 5), and marks the UI state as changed.
    view->setNodeComponentPosition (*component, { 300.0f, 10.0f });
    EXPECT_EQ (component->getGraphPosition(), juce::Point<float> (300.0f, 10.0f));
    EXPECT_EQ (component->getTransform(), juce::AffineTransform::scale (0.5f).translated (150.0f, 5.0f));
    EXPECT_TRUE (view->isUiStateDirty());
}

TEST_F (GraphViewTest, ResetViewTransformReturnsToDefaultZoomAtTheOrigin)
{
    addRecordedNode ({}, "Away", -300, -300);
    rebuild();
    view->setZoom (1.8f);
    view->setScrollPositionAndRelayout (50.0, 60.0);
    view->resetViewTransform();

    EXPECT_FLOAT_EQ (view->getZoom(), 1.0f);
    // Zero is a valid scroll position here because the range starts further left, at -300 - 80 =
    // -380. The reset goes to the origin and not to the start of the content.
    EXPECT_EQ (view->getScrollOffset(), juce::Point<float>());
    EXPECT_FLOAT_EQ (static_cast<float> (view->getHorizontalScrollBar().getRangeLimit().getStart()), -380.0f);
    for (const auto& [id, node] : view->getNodeComponents())
        EXPECT_FLOAT_EQ (node->getZoom(), 1.0f);
}

TEST_F (GraphViewTest, ClearingWithoutACanvasLeavesTheUiStateClean)
{
    addRecordedNode ({ audioOut() }, "A", 0, 0);
    rebuild();
    // The flag is set first so that the check below proves the clear resets it. With a canvas the
    // same call keeps the flag, as the next test shows.
    view->markUiStateDirty();
    view->clearViewContents();
    EXPECT_TRUE (view->getNodeComponents().empty());
    EXPECT_FALSE (view->isUiStateDirty());
    EXPECT_EQ (graph.nodes.size(), 1u) << "clearing the view leaves the graph alone";
}

TEST_F (CanvasGeometryTest, ClearingWithACanvasClearsItsTransientStateAndKeepsTheDirtyFlag)
{
    addRecordedNode ({ audioOut() }, "A", 0, 0);
    rebuild();
    // The cast holds because the fixture's maker supplies the canvas. The counter is compared with
    // its earlier value, since set-up and rebuild may have cleared the transient state already.
    auto& canvas = static_cast<FakeGraphCanvas&> (*view->getCanvas());
    const auto clearsBefore = canvas.transientClears;
    view->markUiStateDirty();
    view->clearViewContents();
    EXPECT_EQ (canvas.transientClears, clearsBefore + 1);
    EXPECT_TRUE (view->isUiStateDirty());
}

TEST_F (GraphViewTest, RefreshAfterAnEditLeavesCablesAloneWhileUpdatesAreSuspended)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 0, 0);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 0);
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    auto* cable = view->getEdgeComponents().begin()->second.get();
    const auto before = cable->getBounds();

    // While suspended, the refresh must not touch the cable even though its end has moved.
    // Resuming alone is not what the test relies on: a second refresh follows it.
    view->suspendCableUpdates();
    view->findNodeComponent (b->id)->setGraphPosition ({ 200.0f, 150.0f });
    view->refreshAfterGraphEdit();
    EXPECT_EQ (cable->getBounds(), before);

    view->resumeCableUpdates();
    view->refreshAfterGraphEdit();
    EXPECT_NE (cable->getBounds(), before);
    // Both nodes started at y = 0 and B is now 150 lower, so a cable that follows its pins must be
    // taller than 150.
    EXPECT_GT (cable->getHeight(), 150);
}

TEST_F (GraphViewTest, WithoutACanvasTheGpuPreferenceKeepsTheComponentRenderer)
{
    addRecordedNode ({ audioOut() }, "A", 0, 0);
    rebuild();
    int rendererChanges = 0;
    view->hooks.onRendererChanged = [&] { ++rendererChanges; };

    EXPECT_FALSE (view->isGpuRendererSupported());
    view->setUseGpuRenderer (true);
    EXPECT_FALSE (view->isGpuRendererActive());
    EXPECT_EQ (view->getCanvas(), nullptr);
    // Asking for a renderer that is not available is not a change, so the hook stays silent and
    // the node components remain visible.
    EXPECT_EQ (rendererChanges, 0);
    for (const auto& [id, node] : view->getNodeComponents())
        EXPECT_TRUE (node->isVisible()) << "the view must not go blank";
}

TEST_F (CanvasGeometryTest, SwitchingTheRendererOffAndOnReusesTheCanvasAndHidesTheComponents)
{
    addRecordedNode ({ audioOut() }, "A", 0, 0);
    rebuild();
    // Counting starts after SetUp() has already switched the canvas on, so the off and on below
    // account for exactly two changes.
    int rendererChanges = 0;
    view->hooks.onRendererChanged = [&] { ++rendererChanges; };
    auto* canvas = static_cast<FakeGraphCanvas*> (view->getCanvas());
    ASSERT_NE (canvas, nullptr);
    EXPECT_TRUE (view->isGpuRendererSupported());
    EXPECT_TRUE (canvas->isVisible());
    EXPECT_TRUE (canvas->renderingEnabled);
    EXPECT_EQ (canvas->getBounds(), view->getLocalBounds());
    // While the canvas draws the nodes their components are hidden; otherwise each node would be
    // drawn twice.
    EXPECT_FALSE (view->getNodeComponents().begin()->second->isVisible());

    view->setUseGpuRenderer (false);
    EXPECT_FALSE (canvas->isVisible());
    EXPECT_FALSE (canvas->renderingEnabled);
    EXPECT_TRUE (view->getNodeComponents().begin()->second->isVisible());

    view->setUseGpuRenderer (true);
    // Switching off hides the canvas and stops its rendering but keeps the object, so the same
    // pointer comes back and just one canvas has been made.
    EXPECT_EQ (view->getCanvas(), canvas);
    EXPECT_EQ (maker.made, 1);
    EXPECT_EQ (rendererChanges, 2);
}

TEST_F (CanvasGeometryTest, ScrollingFromTheRenderThreadIsAppliedOnTheMessageThread)
{
    // The margin puts the range start at -680, so the target (-200, -100) lies inside the limits
    // and arrives unclamped.
    addRecordedNode ({}, "Wide", -600, -600);
    rebuild();
    // The join ends the call before the first check. No messages have been pumped by then, so the
    // offset is still zero; pumping afterwards delivers the change on the message thread.
    std::thread renderThread ([this] { view->setScrollOffset (-200.0f, -100.0f); });
    renderThread.join();
    EXPECT_EQ (view->getScrollOffset(), juce::Point<float>()) << "the scroll bars were not touched off the message thread";

    EXPECT_TRUE (pumpUntil ([this] { return view->getScrollOffset() == juce::Point<float> (-200.0f, -100.0f); }));
}

} // namespace
} // namespace nimbrel::test
