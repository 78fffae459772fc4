// Where the canvas puts a node, its title, its editor area, its handles and its pins, and which
// node lies on top: the drawing and every hit test share these rectangles.

#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "tests/ui/graph_view/GraphViewFixture.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

using ui::CanvasRect;

// Checks each component on its own, so a failure tells which edge is off, and `what` names the
// table row or case. The tolerance takes up float rounding from the zoomed sums.
void expectRect (CanvasRect actual, CanvasRect expected, const char* what)
{
    EXPECT_NEAR (actual.x, expected.x, 1.0e-4f) << what;
    EXPECT_NEAR (actual.y, expected.y, 1.0e-4f) << what;
    EXPECT_NEAR (actual.width, expected.width, 1.0e-4f) << what;
    EXPECT_NEAR (actual.height, expected.height, 1.0e-4f) << what;
}

// The frame is in zoomed pixels with its corner fixed at (100, 50), while `width` and `height`
// stay unzoomed: 120 x 40 at zoom 2 gives a frame of 240 x 80. Fields not set here keep their
// defaults, and the tests count on those being a collapsed node that is no host and has no
// resizable editor.
ui::NodeShape plainShape (int width, int height, bool inputs, bool outputs, float zoom = 1.0f)
{
    ui::NodeShape shape;
    shape.frame = { 100.0f, 50.0f, static_cast<float> (width) * zoom, static_cast<float> (height) * zoom };
    shape.zoom = zoom;
    shape.width = width;
    shape.height = height;
    shape.hasInputPins = inputs;
    shape.hasOutputPins = outputs;
    return shape;
}

TEST (CanvasNodeGeometry, TheNodeMetricsComeFromTheThemeFieldsOfTheSameDefaultAndRole)
{
    const auto metrics = ui::CanvasNodeMetrics::fromTheme (GraphViewTheme {});
    EXPECT_EQ (metrics.pinColumnWidth, 6);
    EXPECT_EQ (metrics.pinSize, 12);
    EXPECT_EQ (metrics.nodeCornerRadius, 6);
    EXPECT_EQ (metrics.nodeTitleHeight, 22);
    EXPECT_EQ (metrics.hostHeaderHeight, 30);

    // Each one follows its own field, not another of the same default.
    GraphViewTheme theme;
    theme.pinInset = 7;
    // Nothing below expects 9: it is there so that a column width read from the padding would come
    // out as 9 instead of 7.
    theme.nodePadding = 9;
    theme.pinHeight = 14;
    theme.nodeHeaderHeight = 24;
    theme.hostTitleHeight = 33;
    const auto changed = ui::CanvasNodeMetrics::fromTheme (theme);
    EXPECT_EQ (changed.pinColumnWidth, 7);
    EXPECT_EQ (changed.pinSize, 14);
    EXPECT_EQ (changed.nodeTitleHeight, 24);
    EXPECT_EQ (changed.hostHeaderHeight, 33);
}

TEST (CanvasNodeGeometry, TheBodyLeavesOutThePinColumnOfEachSideThatHasPins)
{
    // `body` is the frame less 6 x zoom on each side with pins. At zoom 2 that is 12 a side: x =
    // 100 + 12 and width = 240 - 24 = 216. In the 4 wide frame the left edge stops at the frame's
    // right edge, 104, and the width at 0, so the body neither leaves the frame nor turns
    // negative.
    struct Case { const char* what; int width; bool inputs, outputs; float zoom; CanvasRect body; };
    const Case cases[] = {
        { "pins on both sides", 120, true, true, 1.0f, { 106.0f, 50.0f, 108.0f, 40.0f } },
        { "no pins: body = frame", 120, false, false, 1.0f, { 100.0f, 50.0f, 120.0f, 40.0f } },
        { "inputs only", 120, true, false, 1.0f, { 106.0f, 50.0f, 114.0f, 40.0f } },
        { "outputs only: starts at the frame", 120, false, true, 1.0f, { 100.0f, 50.0f, 114.0f, 40.0f } },
        { "zoomed", 120, true, true, 2.0f, { 112.0f, 50.0f, 216.0f, 80.0f } },
        { "narrower than the columns: width 0", 4, true, true, 1.0f, { 104.0f, 50.0f, 0.0f, 40.0f } },
    };
    for (const auto& c : cases)
        expectRect (ui::nodeBodyRect (plainShape (c.width, 40, c.inputs, c.outputs, c.zoom), 6), c.body, c.what);
}

TEST (CanvasNodeGeometry, TitleRectanglesFollowTheBodyAndKeepRoomForTheExpandButton)
{
    // Plain node 120 x 40 with pins on both sides at zoom 1: body (106, 50, 108, 40).
    const auto plain = plainShape (120, 40, true, true);
    // The text area is the body less 8 on the left and right and 3 above and below: 106 + 8, 50 +
    // 3, 108 - 16, 40 - 6.
    expectRect (ui::nodeTitleTextRect (plain, 6, 30), { 114.0f, 53.0f, 92.0f, 34.0f }, "plain text");
    // The title line is 22 high and centred in the text area: 53 + (34 - 22) / 2 = 59.
    expectRect (ui::nodeTitleRect (plain, 6, 30), { 114.0f, 59.0f, 92.0f, 22.0f }, "plain title line, centred");

    auto collapsedHost = plain;
    collapsedHost.hostNode = true;
    // The button's room comes off the right end only, 92 - 30 = 62, so the text starts where it
    // does on a plain node.
    expectRect (ui::nodeTitleTextRect (collapsedHost, 6, 30), { 114.0f, 53.0f, 62.0f, 34.0f }, "host: 30 kept for the button");

    auto expandedHost = plainShape (200, 160, true, true, 2.0f);
    expandedHost.hostNode = expandedHost.expanded = true;
    // Body (112, 50, 376, 320); header min(320, 60) − 12 = 48; width 376 − 32 − 60.
    expectRect (ui::nodeTitleTextRect (expandedHost, 6, 30), { 128.0f, 56.0f, 284.0f, 48.0f }, "expanded host: header only");
    // The line height grows with the zoom, 22 x 2 = 44, and is centred in the 48 high header: 56 +
    // (48 - 44) / 2 = 58.
    expectRect (ui::nodeTitleRect (expandedHost, 6, 30), { 128.0f, 58.0f, 284.0f, 44.0f }, "expanded host title line");

    // The body is 20 - 12 = 8 wide, so margins and button would leave 8 - 16 - 30 = -38, and the
    // lower limit takes over.
    auto narrow = plainShape (20, 40, true, true);
    narrow.hostNode = true;
    EXPECT_EQ (ui::nodeTitleTextRect (narrow, 6, 30).width, 6.0f) << "never narrower than 6";
}

TEST (CanvasNodeGeometry, ANodeTitleIsShrunkThenCutToItsBandNeverRunOn)
{
    // Six pixels a byte at the full font size.
    const auto sixPerByte = [] (std::string_view text) { return 6.0f * static_cast<float> (text.size()); };
    struct Case
    {
        const char* name;
        float width;
        const char* shown;
        float scale;
        // False once letters are dropped. A title that is only shrunk is still whole, and so is an
        // empty one, which has nothing to lose.
        bool whole;
    };
    // Shrinking stops at 0.8. "Flutter" is 42 wide, and 34 / 42 = 0.81 is still allowed.
    // "WowAndFlutter" is 78 wide and would need 0.51, so it is cut at 0.8 instead: 40 / 0.8 = 50
    // holds 8 bytes, five letters and three dots. In a width of 10 there is room for 12.5, less
    // than the 18 of the dots, so nothing is shown.
    const Case cases[] = {
        { "Gain", 24.0f, "Gain", 1.0f, true },                 // fits
        { "Flutter", 40.0f, "Flutter", 40.0f / 42.0f, true },  // shrunk a little
        { "Flutter", 34.0f, "Flutter", 34.0f / 42.0f, true },  // nearly at the smallest size
        { "WowAndFlutter", 40.0f, "WowAn...", 0.8f, false },   // 50 px of full-size text: 8 bytes
        { "Crusher", 10.0f, "", 0.8f, false },                 // not even the dots
        { "", 40.0f, "", 1.0f, true },
    };
    for (const auto& c : cases)
    {
        const auto fit = ui::fitNodeTitle (c.name, c.width, sixPerByte);
        EXPECT_EQ (fit.shown, c.shown) << c.name << " in " << c.width;
        EXPECT_FLOAT_EQ (fit.scale, c.scale) << c.name << " in " << c.width;
        EXPECT_EQ (fit.whole, c.whole) << c.name << " in " << c.width;
        // The small allowance is for rounding: a shrunk title fills the band exactly, as 42 x (40
        // / 42) does.
        EXPECT_LE (sixPerByte (fit.shown) * fit.scale, c.width + 0.01f) << "never wider than the band: " << c.name;
    }
}

TEST (CanvasNodeGeometry, OnlyAnExpandedHostNodeWithRoomHasAnEditorAreaAndOnlyAResizableOneAHandle)
{
    auto host = plainShape (200, 160, true, true, 1.0f);
    host.hostNode = true;
    // Relative to the node's frame and unzoomed, in the order x, y, width, height. Its top 30
    // belong to the host header, so the editor starts below that.
    host.content = { 14, 6, 172, 148 };

    EXPECT_FALSE (ui::inlineEditorRect (host, 30).hasArea()) << "collapsed";
    EXPECT_FALSE (ui::resizeHandleRect (host, 6).hasArea()) << "collapsed";

    host.expanded = true;
    // left = 100 + 14 + 7, top = 50 + (6 + 30) + 5, w = 172 − 7 − 7, h = 118 − 5 − 5.
    expectRect (ui::inlineEditorRect (host, 30), { 121.0f, 91.0f, 158.0f, 108.0f }, "fixed-size editor");
    EXPECT_FALSE (ui::resizeHandleRect (host, 6).hasArea()) << "a fixed-size editor has no handle";

    host.resizableEditor = true;
    // The top left corner stays and only the far edges move in. The editor now ends at (268, 186),
    // short of the handle that starts at (278, 194).
    expectRect (ui::inlineEditorRect (host, 30), { 121.0f, 91.0f, 147.0f, 95.0f }, "room for the handle");
    // Body (106, 50, 188, 160): side 14, 2 in from the bottom right.
    expectRect (ui::resizeHandleRect (host, 6), { 278.0f, 194.0f, 14.0f, 14.0f }, "handle");

    // The 4 left under the header are less than the 5 kept free above and below. The handle is
    // placed from the body, not from the content, so it stays.
    host.content = { 14, 6, 172, 34 };   // 30 of header + 4: too small for an editor
    EXPECT_FALSE (ui::inlineEditorRect (host, 30).hasArea());
    EXPECT_TRUE (ui::resizeHandleRect (host, 6).hasArea()) << "a resizable node keeps its handle";
    host.content = { 14, 6, 4, 148 };
    EXPECT_FALSE (ui::inlineEditorRect (host, 30).hasArea()) << "too narrow";

    // Only the zoom changes here, the frame keeps its size: 14 x 0.4 = 5.6 is raised to 8.
    host.zoom = 0.4f;
    EXPECT_EQ (ui::resizeHandleRect (host, 6).width, 8.0f) << "the handle is at least 8 wide";
}

TEST (CanvasNodeGeometry, PinCentresUseIntegerHalvesAndDotsTheInsetBounds)
{
    const ImVec2 origin { 10.0f, 20.0f };
    // Halves are rounded down before the zoom: 11 / 2 = 5 and 10 + 13 / 2 = 16. The origin is
    // already in view pixels and is not scaled.
    const auto centre = ui::pinCentreInView (origin, { 0, 10, 11, 13 }, 1.5f);
    EXPECT_FLOAT_EQ (centre.x, 10.0f + 5.0f * 1.5f);
    EXPECT_FLOAT_EQ (centre.y, 20.0f + 16.0f * 1.5f);

    EXPECT_EQ (ui::pinDotInset (12), 2);
    EXPECT_EQ (ui::pinDotInset (2), 1);
    // The inset comes off each side before the zoom: x = 10 + 2 x 2, y = 20 + (10 + 2) x 2, side =
    // (12 - 4) x 2 = 16.
    expectRect (ui::pinDotInView (origin, { 0, 10, 12, 12 }, 2, 2.0f), { 14.0f, 44.0f, 16.0f, 16.0f }, "dot");
    // A pin of 3 less twice the inset would be -1, so the size stops at 0 while the position still
    // moves in by 2.
    expectRect (ui::pinDotInView (origin, { 0, 10, 3, 3 }, 2, 1.0f), { 12.0f, 32.0f, 0.0f, 0.0f }, "no negative dot");
    // The last two arguments grow the rectangle on both sides, x and y apart. With -3 the left
    // edge moves to 8 and the width, 2 - 6, is held at 0; with 1 the top moves to 4 and the height
    // becomes 4.
    expectRect (ui::expandRect (5.0f, 5.0f, 2.0f, 2.0f, -3.0f, 1.0f), { 8.0f, 4.0f, 0.0f, 4.0f }, "expandRect");
}

TEST (CanvasNodeGeometry, RanksPutExpandedHostsOnTopAndWeighDragOverActiveOverHoverOverSelection)
{
    struct Case { ui::NodeRankFlags flags; int rank; };
    // The flags are, in order, expanded host, selected, hovered, active and dragged. On other
    // nodes they add up, 100 + 200 + 300 + 400 = 1000. On an expanded host the same four add 4100,
    // so the last row is not simply 10000 + 1000.
    const Case cases[] = {
        { {}, 0 },
        { { false, true, false, false, false }, 100 },
        { { false, false, true, false, false }, 200 },
        { { false, false, false, true, false }, 300 },
        { { false, false, false, false, true }, 400 },
        { { false, true, true, true, true }, 1000 },
        { { true, false, false, false, false }, 10000 },
        { { true, true, true, true, true }, 14100 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::nodeDrawRank (c.flags), c.rank);

    EXPECT_GT (ui::nodeDrawRank ({ false, false, false, false, true }), ui::nodeDrawRank ({ false, true, true, false, false }))
        << "dragged beats selected and hovered";
    // Even with every other flag set, a node that is not an expanded host reaches only 1000, so it
    // cannot cover an expanded one.
    EXPECT_GT (ui::nodeDrawRank ({ true, false, false, false, false }), ui::nodeDrawRank ({ false, true, true, true, true }));
}

TEST (CanvasNodeGeometry, TheNodeDrawnOnTopIsTheOneHit)
{
    // Three overlapping frames in map order: plain, selected, plain; and an expanded host apart.
    const std::vector<ui::RankedFrame> frames = {
        { { 0.0f, 0.0f, 100.0f, 100.0f }, 0 },
        { { 50.0f, 50.0f, 100.0f, 100.0f }, 100 },
        { { 60.0f, 60.0f, 100.0f, 100.0f }, 0 },
        { { 300.0f, 0.0f, 50.0f, 50.0f }, 10000 },
    };
    std::vector<int> ranks;
    for (const auto& f : frames)
        ranks.push_back (f.rank);
    // The order lists frame indexes from the bottom up, so the last one is drawn on top.
    const auto order = ui::drawOrderByRank (ranks);
    ASSERT_EQ (order, (std::vector<std::size_t> { 0, 2, 1, 3 })) << "stable: equal ranks keep the map order";

    // The result is an index into `frames`, not a place in the draw order, and -1 where no frame
    // lies. All three frames contain this point, so rank 100 decides.
    EXPECT_EQ (ui::topmostFrameAt (frames, { 70.0f, 70.0f }), 1) << "the selected node, drawn last of the three";
    // Frame 1 ends at 150 and frame 2 at 160, so only the latter is left here, whatever its rank.
    EXPECT_EQ (ui::topmostFrameAt (frames, { 155.0f, 155.0f }), 2);
    EXPECT_EQ (ui::topmostFrameAt (frames, { 10.0f, 10.0f }), 0);
    // Frame 1 covers x from 50 up to but not including 150, so frame 2 gets the hit despite its
    // lower rank.
    EXPECT_EQ (ui::topmostFrameAt (frames, { 150.0f, 100.0f }), 2) << "the right edge is outside the frame";
    EXPECT_EQ (ui::topmostFrameAt (frames, { 500.0f, 500.0f }), -1);

    // Equal ranks: the later one in map order, also the one drawn later.
    const std::vector<ui::RankedFrame> ties = { { { 0.0f, 0.0f, 10.0f, 10.0f }, 0 }, { { 0.0f, 0.0f, 10.0f, 10.0f }, 0 } };
    EXPECT_EQ (ui::topmostFrameAt (ties, { 5.0f, 5.0f }), 1);
}

//==============================================================================
// On the graph view's own components: the canvas puts nodes and pins where the component view does.
class CanvasNodeGeometryViewTest : public GraphViewTest
{
};

// The source has only output pins and the sink only inputs, so both sides are covered. A zoom and
// a scroll that differ from the defaults make a transform that leaves one out miss by more than
// the pixel allowed.
TEST_F (CanvasNodeGeometryViewTest, FramesAndPinCentresMatchTheComponentView)
{
    auto source = addRecordedNode ({ audioOut ("out"), modOut ("mod") }, "Source", 30.0f, 40.0f);
    auto sink = addRecordedNode ({ audioIn ("in"), paramIn ("amount") }, "Sink", 260.0f, 90.0f);
    rebuild();
    view->setZoom (1.5f);
    view->setScrollPositionAndRelayout (12.0, 7.0);

    const auto scroll = view->getScrollOffset();
    // Scrolling moves the content the other way, hence the negated offset. Zoom and scroll are
    // read back from the view, so both sides of the comparison use the same values.
    const ui::CanvasViewTransform transform { view->getZoom(), { -scroll.x, -scroll.y } };
    for (const auto* module : { source.get(), sink.get() })
    {
        const auto* node = view->findNodeComponent (module->id);
        ASSERT_NE (node, nullptr);
        const auto frame = ui::nodeFrameBounds (*node, transform);
        const auto onView = view->getLocalArea (node, node->getLocalBounds()).toFloat();
        // The component view works in whole pixels and the canvas in floats, so they may differ by
        // up to a pixel.
        EXPECT_NEAR (frame.x, onView.getX(), 1.0f) << module->name;
        EXPECT_NEAR (frame.y, onView.getY(), 1.0f) << module->name;
        EXPECT_NEAR (frame.width, onView.getWidth(), 1.0f) << module->name;
        EXPECT_NEAR (frame.height, onView.getHeight(), 1.0f) << module->name;

        for (const auto* pins : { &node->getInputPins(), &node->getOutputPins() })
            for (const auto* pin : *pins)
            {
                const auto centre = ui::pinCentre (*pin, transform);
                const auto expected = view->getLocalPoint (pin, pin->getPinCentre().toFloat());
                EXPECT_NEAR (centre.x, expected.x, 1.0f) << pin->getPin().name;
                EXPECT_NEAR (centre.y, expected.y, 1.0f) << pin->getPin().name;
            }
    }

    // The scene holds bare pointers to nodes the view owns. It is filled once, and the selection
    // is read from the nodes at each call, so the changes below show without filling it again.
    ui::CanvasGraphScene scene;
    for (const auto& [id, node] : view->getNodeComponents())
        scene.nodes.push_back (node.get());
    EXPECT_EQ (ui::singleSelectedNode (scene), nullptr) << "none selected";
    view->setNodeComponentSelected (view->findNodeComponent (sink->id), true);
    EXPECT_EQ (ui::singleSelectedNode (scene), view->findNodeComponent (sink->id));
    // Selecting the source leaves the sink selected too, which is what makes two.
    view->setNodeComponentSelected (view->findNodeComponent (source->id), true);
    EXPECT_EQ (ui::singleSelectedNode (scene), nullptr) << "two selected: the inspector shows none";

    const auto* sinkNode = view->findNodeComponent (sink->id);
    const auto body = ui::nodeViewBounds (*sinkNode, transform);
    const auto frame = ui::nodeFrameBounds (*sinkNode, transform);
    // Both rectangles come from the same transform, so no pixel rounding comes between them and
    // the tolerance can be tight: the column is 6 x 1.5 = 9 wide.
    EXPECT_NEAR (body.x, frame.x + 6.0f * 1.5f, 1.0e-3f) << "the input column is left out";
    EXPECT_NEAR (body.right(), frame.right(), 1.0e-3f) << "no output column";
}

} // namespace
} // namespace nimbrel::test
