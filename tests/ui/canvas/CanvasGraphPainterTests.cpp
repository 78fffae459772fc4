// The Edit Graph drawing on an ImGui context without a renderer: culling, the drawing order, the
// frame's checks of pointers whose components went, and input the drawing must survive (broken
// cables, odd names, positions and activity that are not numbers, thousands of modules).

#include "canvas/ImGuiHeadless.h"
#include "tests/ui/graph_view/GraphViewFixture.h"
#include "ui/canvas/CanvasDrawListRoom.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/graph_view/GraphBackgroundPainter.h"

#include <cmath>
#include <limits>
#include <vector>

namespace nimbrel::test
{
namespace
{

constexpr double drawingStartMs = 1.0e6;   // well after the load: cables fully grown

// Each test starts from two modules joined by one cable, both in view. State and scratch are
// members, so they carry over from one drawOnce to the next within a test, as they would from
// frame to frame; several tests depend on that.
class CanvasGraphPainterTest : public GraphViewTest
{
protected:
    // The base class sets up the graph and the view first. The modules and the cable go into the
    // graph before rebuild, since the tests then look up their components in the view. The
    // assertion on the edge keeps its id from being read when the connection was refused.
    void SetUp() override
    {
        GraphViewTest::SetUp();
        source = addRecordedNode ({ audioOut ("out") }, "Source", 20.0f, 40.0f);
        target = addRecordedNode ({ audioIn ("in"), paramIn ("amount") }, "Target", 220.0f, 60.0f);
        const auto edge = graph.connect (source->outputPin (0), target->inputPin (0));
        ASSERT_TRUE (edge);
        cableId = edge->id;
        rebuild();
    }

    // The scene as the canvas reads it from the view: every component in map order, no scroll.
    ui::CanvasGraphScene sceneOfView() const
    {
        // The scene only borrows raw pointers to the view's components. After a test removes a
        // module it has to make a new scene, as the old one still holds the address of the
        // component that went.
        ui::CanvasGraphScene scene;
        scene.theme = &view->getTheme();
        for (const auto& [id, node] : view->getNodeComponents())
            scene.nodes.push_back (node.get());
        for (const auto& [id, cable] : view->getEdgeComponents())
            scene.cables.push_back (cable.get());
        const auto scroll = view->getScrollOffset();
        // The scroll is subtracted: scrolling the view by 50 to the right moves everything drawn
        // 50 to the left.
        scene.transform = { view->getZoom(), { -scroll.x, -scroll.y } };
        scene.graphArea = { 0.0f, 0.0f, 400.0f, 300.0f };
        // The callback captures the fixture, so a scene must not outlive the test it was made in.
        scene.canConnectPins = [this] (const ui::PinComponent* a, const ui::PinComponent* b) { return view->canConnectPins (a, b); };
        return scene;
    }

    // Each call is one whole ImGui frame at the same clock time, so two results differ by what the
    // test changed or by what the state carried over, not by cable growth or swing. The vertices
    // stay readable through imgui.drawList() afterwards.
    ui::CanvasGraphDrawStats drawOnce (const ui::CanvasGraphScene& scene)
    {
        ui::CanvasGraphDrawStats stats;
        imgui.frame ([&] (ImDrawList& list) { stats = ui::drawGraphCanvas (list, scene, state, scratch, drawingStartMs); });
        return stats;
    }

    // Looks at the list of the last frame drawn, so it belongs after a drawOnce. One bad
    // coordinate is enough to fail, wherever it came from: grid, cable, node or text.
    bool allVerticesFinite() const
    {
        const auto& list = imgui.drawList();
        for (const auto& vertex : list.VtxBuffer)
            if (! std::isfinite (vertex.pos.x) || ! std::isfinite (vertex.pos.y))
                return false;
        return true;
    }

    // The lookup result is dereferenced directly, so this may be called only for modules whose
    // component is still in the view.
    ui::NodeComponent& nodeOf (const TestNode& module) const { return *view->findNodeComponent (module.id); }

    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    ui::CanvasGraphState state;
    // Holds the lists the drawing fills for itself, among them the drawing order that some tests
    // read back after a frame.
    ui::CanvasGraphScratch scratch;
    std::shared_ptr<TestNode> source, target;
    Uuid cableId;
};

TEST_F (CanvasGraphPainterTest, DrawsEveryNodeAndCableOfTheGraph)
{
    const auto stats = drawOnce (sceneOfView());
    EXPECT_EQ (stats.nodesDrawn, 2);
    EXPECT_EQ (stats.cablesDrawn, 1);
    EXPECT_EQ (stats.cablesSkipped, 0);
    EXPECT_TRUE (allVerticesFinite());
    EXPECT_EQ (imgui.drawList()._ClipRectStack.Size, 1) << "the graph area's clip is popped again";

    // Where the triangles went: the cable's core is ImGui's three bands (more than a pixel wide at
    // 100 %), six triangles for each of its segments; its shadow and glow are soft strokes drawn
    // from the line texture, two triangles a segment; every kind drew something, and together
    // they are no more than the list holds.
    EXPECT_EQ (stats.cableCores.indices, ui::cableBezierSegments * 18);
    // An open line of n segments has n + 1 points, and each point of the core has four vertices
    // across the stroke. Between two points lie three bands of two triangles, hence the 18 indices
    // a segment.
    EXPECT_EQ (stats.cableCores.vertices, (ui::cableBezierSegments + 1) * 4);
    for (const auto* share : { &stats.cableShadows, &stats.cableGlows })
    {
        EXPECT_EQ (share->indices, ui::cableBezierSegments * 6);
        EXPECT_EQ (share->vertices, (ui::cableBezierSegments + 1) * 2);
    }
    int indices = 0;
    for (const auto* share : { &stats.background, &stats.cableShadows, &stats.cableGlows, &stats.cableCores, &stats.nodeBodies,
                               &stats.pins, &stats.text })
    {
        // Each share has to be above zero by itself; a sum alone would hide a kind that drew
        // nothing or was booked under another one.
        EXPECT_GT (share->indices, 0);
        indices += share->indices;
    }
    // At most, not equal: the list may also hold triangles that are counted in none of these
    // shares.
    EXPECT_LE (indices, imgui.drawList().IdxBuffer.Size);
}

TEST_F (CanvasGraphPainterTest, NodesAndCablesFarOutsideTheGraphAreaAreCulled)
{
    auto scene = sceneOfView();
    scene.transform.offset = { 5000.0f, 0.0f };   // everything 5000 px to the right
    const auto stats = drawOnce (scene);
    EXPECT_EQ (stats.nodesDrawn, 0);
    EXPECT_EQ (stats.cablesDrawn, 0);

    // Near the area but out of its clip: walked (the cable still counts for the swing), not drawn.
    scene.transform.offset = { 300.0f, 0.0f };   // the source straddles the right edge, the target lies past it
    auto near = drawOnce (scene);
    // With the offset of 300 the source starts at x = 320, inside the 400 px area, and the target
    // at 520, outside it. Each is near enough to be walked, but only the source is drawn.
    EXPECT_EQ (near.nodesDrawn, 1);
    EXPECT_EQ (near.nodesOutOfSight, 1);
    EXPECT_EQ (near.cablesDrawn, 1) << "the cable leaves the area from the visible source";

    scene.transform.offset = { 430.0f, 0.0f };   // both modules just right of the area
    near = drawOnce (scene);
    EXPECT_EQ (near.nodesDrawn, 0);
    // The source now starts at 450, which is 50 px past the edge. Both modules are counted as out
    // of sight, which tells them apart from nodes that were drawn.
    EXPECT_EQ (near.nodesOutOfSight, 2);
    EXPECT_EQ (near.cablesDrawn, 0);
    EXPECT_EQ (near.cablesOutOfSight, 1);

    // The node being renamed keeps its field wherever it is.
    state.renameTarget = &nodeOf (*target);
    // The offset is still 430, so the target sits at x = 650 and is drawn only because it is being
    // renamed. The count of 1 also shows that the source gains nothing from it.
    EXPECT_EQ (drawOnce (scene).nodesDrawn, 1);
}

TEST (CanvasGraphVisibility, ACableIsDrawnWhenAnyOfItsStrokesCanReachTheArea)
{
    const ui::CanvasRect area { 0.0f, 0.0f, 400.0f, 300.0f };
    struct Case
    {
        const char* what;
        ui::CableCurve curve;
        float width;
        bool shows;
    };
    // A cubic curve stays within the hull of its four points, so the handles count as well as the
    // ends. In the hanging case the ends are at y = -200, yet the middle of the curve is at 0.25 x
    // -200 + 0.75 x 200 = 100, inside the area. Where a point is not a number the answer is to
    // draw, so a cable is not dropped on the strength of a failed comparison.
    const Case cases[] = {
        { "inside", { ImVec2 { 10, 10 }, { 60, 10 }, { 100, 50 }, { 150, 50 } }, 4.0f, true },
        { "far right", { ImVec2 { 600, 10 }, { 650, 10 }, { 700, 50 }, { 750, 50 } }, 4.0f, false },
        { "far above", { ImVec2 { 10, -600 }, { 60, -600 }, { 100, -550 }, { 150, -550 } }, 4.0f, false },
        // Ends and handles outside, but the wide stroke's corners could still reach in.
        { "just past the edge", { ImVec2 { 410, 10 }, { 420, 10 }, { 430, 50 }, { 440, 50 } }, 4.0f, true },
        { "past a thin stroke's reach", { ImVec2 { 440, 10 }, { 450, 10 }, { 460, 50 }, { 470, 50 } }, 2.0f, false },
        // Both ends above the area, the sag of the handles well inside it.
        { "hanging into the area", { ImVec2 { 100, -200 }, { 100, 200 }, { 300, 200 }, { 300, -200 } }, 2.0f, true },
        { "a point that is not a number", { ImVec2 { NAN, 10 }, { 600, 10 }, { 700, 50 }, { 750, 50 } }, 2.0f, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::cableCanShowIn (c.curve, c.width, area), c.shows) << c.what;
}

TEST (CanvasGraphVisibility, OnlyThePartOfALineThatCanReachTheAreaIsStrokedWithItsJoinsUnchanged)
{
    const ui::CanvasRect area { 0.0f, 0.0f, 400.0f, 300.0f };
    // 25 points 50 px apart from x = -500 to 700; a 2 px stroke reaches 20 px from its line.
    std::vector<ImVec2> across;
    for (int i = 0; i < 25; ++i)
        across.push_back ({ -500.0f + 50.0f * static_cast<float> (i), 100.0f + (i % 2 == 0 ? 0.0f : 6.0f) });
    std::vector<ImVec2> outside (across);
    // The same line moved to y = 1100 and more, far below the 300 px area, so its x range still
    // crosses the area and only the y test can reject it.
    for (auto& p : outside)
        p.y += 1000.0f;
    auto withNan = across;
    withNan[3].x = NAN;

    struct Case
    {
        const char* what;
        const std::vector<ImVec2>* points;
        float width;
        int first, count;
    };
    // First and count are points, not segments. At 2 px wide the area grows to x = -20 to 420;
    // segments 9 to 18 touch it and use points 9 to 19, and one more at each end gives 8 to 20,
    // which is 13 points. Values that are not numbers keep the whole line.
    const Case cases[] = {
        // Segments 9 (x -50..0) to 18 (400..450) can reach the area; one more at each end.
        { "across the area", &across, 2.0f, 8, 13 },
        // A 10 px stroke reaches 60 px: segments 8 to 19.
        { "a wider stroke reaches further", &across, 10.0f, 7, 15 },
        { "wholly outside", &outside, 2.0f, 0, 0 },
        { "a point that is not a number", &withNan, 2.0f, 0, 25 },
        { "a width that is not a number", &across, NAN, 0, 25 },
    };
    for (const auto& c : cases)
    {
        const auto run = ui::visiblePolylineRun (c.points->data(), static_cast<int> (c.points->size()), c.width, area);
        EXPECT_EQ (run.first, c.first) << c.what;
        EXPECT_EQ (run.count, c.count) << c.what;
    }

    // Stroked whole and stroked as its run, the line has the same vertices at every join inside
    // the run: what can show is drawn the same.
    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    // The width has a fraction on purpose of the check below: ImGui may stroke whole-pixel widths
    // from its line texture, with two vertices a point, whereas 2.76 px gives the four that
    // perPoint counts on.
    const auto run = ui::visiblePolylineRun (across.data(), 25, 2.76f, area);
    std::vector<ImDrawVert> whole, part;
    imgui.frame ([&] (ImDrawList& list) {
        list.AddPolyline (across.data(), 25, IM_COL32_WHITE, ImDrawFlags_None, 2.76f);
        // The vertices are copied out before the second stroke, because adding to the list may
        // move its buffer. The second line goes into the same list, so its own vertices begin at
        // the size noted here.
        whole.assign (list.VtxBuffer.begin(), list.VtxBuffer.end());
        const auto start = list.VtxBuffer.Size;
        list.AddPolyline (across.data() + run.first, run.count, IM_COL32_WHITE, ImDrawFlags_None, 2.76f);
        part.assign (list.VtxBuffer.begin() + start, list.VtxBuffer.end());
    });
    const std::size_t perPoint = 4;   // ImGui's bands for a 2.76 px line
    ASSERT_EQ (whole.size(), 25 * perPoint);
    ASSERT_EQ (part.size(), static_cast<std::size_t> (run.count) * perPoint);
    // The first and last points of the run are left out: there the part has an open end, shaped by
    // one segment only, where the whole line has a join shaped by two. These are the extra points
    // the run adds outside the reach of the area.
    for (int i = 1; i + 1 < run.count; ++i)
        for (std::size_t k = 0; k < perPoint; ++k)
        {
            // Point i of the run is point run.first + i of the whole line. The positions are
            // compared exactly, since the same points go through the same arithmetic.
            const auto& a = whole[static_cast<std::size_t> (run.first + i) * perPoint + k];
            const auto& b = part[static_cast<std::size_t> (i) * perPoint + k];
            EXPECT_EQ (a.pos.x, b.pos.x) << "join " << run.first + i;
            EXPECT_EQ (a.pos.y, b.pos.y) << "join " << run.first + i;
        }
}

TEST (CanvasGraphVisibility, ANodeIsDrawnWhileItsShadowOrHaloCanReachTheArea)
{
    const ui::CanvasRect area { 0.0f, 0.0f, 400.0f, 300.0f };
    struct Case
    {
        const char* what;
        ui::CanvasRect frame;
        float zoom;
        bool shows;
    };
    // The third row starts 5 px past the right edge and still shows, while the fifth starts 60 px
    // past it and does not. In the last row the frame ends at -100 + 80 = -20, and at a zoom of
    // 0.4 the margin no longer covers those 20 px.
    const Case cases[] = {
        { "inside", { 100, 100, 120, 80 }, 1.0f, true },
        { "straddling the left edge", { -60, 100, 120, 80 }, 1.0f, true },
        { "a halo's width past the right edge", { 405, 100, 120, 80 }, 1.0f, true },
        { "a halo's width below, zoomed in", { 100, 310, 120, 80 }, 2.0f, true },
        { "well past the right edge", { 460, 100, 120, 80 }, 1.0f, false },
        { "well above, zoomed out", { 100, -100, 120, 80 }, 0.4f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::nodeCanShowIn (c.frame, c.zoom, area), c.shows) << c.what;
}

TEST_F (CanvasGraphPainterTest, TheSelectedNodeIsDrawnLastAndIsTheOneHit)
{
    // Put both nodes on the same spot: the one selected must come out on top of both lists.
    nodeOf (*target).setGraphPosition ({ 20.0f, 40.0f });
    view->setNodeComponentSelected (&nodeOf (*source), true);
    const auto scene = sceneOfView();
    drawOnce (scene);

    // The drawing order holds indices into drawnNodes, not pointers. The last one is painted over
    // the others, so it is the module the user sees on top.
    ASSERT_EQ (scratch.drawOrder.size(), 2u);
    EXPECT_EQ (scratch.drawnNodes[scratch.drawOrder.back()], &nodeOf (*source));
    // The point lies 20 px right of and 10 px below the corner the two nodes share, so both
    // contain it. The hit test has to settle the tie as the drawing does, or a click would reach a
    // module hidden under the visible one.
    EXPECT_EQ (ui::nodeComponentAt (scene, state, { 40.0f, 50.0f }), &nodeOf (*source));

    // The source stays selected, so this sets the two reasons for being on top against each other.
    state.nodeDragItems = { &nodeOf (*target) };
    drawOnce (scene);
    EXPECT_EQ (scratch.drawnNodes[scratch.drawOrder.back()], &nodeOf (*target)) << "a dragged node rises above the selection";
    EXPECT_EQ (ui::nodeComponentAt (scene, state, { 40.0f, 50.0f }), &nodeOf (*target));
}

TEST_F (CanvasGraphPainterTest, PointersToComponentsThatWentAreClearedBeforeDrawing)
{
    auto& targetNode = nodeOf (*target);
    state.hoveredPin = targetNode.getInputPins().front();
    state.hoveredNode = &targetNode;
    auto scene = sceneOfView();
    EXPECT_TRUE (drawOnce (scene).tooltipShown) << "while the pin is there, its tooltip shows";

    // From here on each kind of pointer in the state refers to the target or its cable, except for
    // one drag item that refers to the source. The frame below, with all of them alive, must leave
    // the drag going.
    state.cableDragSource = targetNode.getInputPins().front();
    state.cableDragActive = true;
    state.renameTarget = &targetNode;
    state.nodeDragItems = { &targetNode, &nodeOf (*source) };
    state.hoveredCable = view->getEdgeComponents().at (cableId).get();
    EXPECT_FALSE (drawOnce (scene).tooltipShown) << "no tooltip during a cable drag";
    EXPECT_TRUE (state.cableDragActive);

    // The target module goes with an edit: its component, pins and cable are gone from the view.
    ASSERT_TRUE (view->removeNodeAndComponent (target->id));
    // The scene has to be read again, as the old one lists the component that was just removed.
    // The state is deliberately left as it was, with pointers to things that are gone.
    scene = sceneOfView();
    const auto stats = drawOnce (scene);
    EXPECT_EQ (state.hoveredPin, nullptr);
    EXPECT_EQ (state.hoveredNode, nullptr);
    EXPECT_EQ (state.cableDragSource, nullptr);
    EXPECT_FALSE (state.cableDragActive) << "a drag from a vanished pin ends";
    EXPECT_EQ (state.renameTarget, nullptr);
    // The list of dragged nodes is thinned out, not emptied: the source is still in the view and
    // stays in it.
    EXPECT_EQ (state.nodeDragItems, (std::vector<ui::NodeComponent*> { &nodeOf (*source) }));
    EXPECT_EQ (state.hoveredCable, nullptr);
    EXPECT_FALSE (stats.tooltipShown);
    EXPECT_EQ (stats.nodesDrawn, 1);
}

TEST_F (CanvasGraphPainterTest, ForgettingTheComponentsEndsEveryGestureThatHeldOne)
{
    auto& node = nodeOf (*target);
    state.hoveredNode = state.renameTarget = state.inspectedNode = state.resizeTarget = &node;
    state.hoveredPin = state.cableDragSource = node.getInputPins().front();
    state.cableDragActive = state.nodeDragActive = true;
    state.nodeDragItems = { &node };
    state.hoveredCable = view->getEdgeComponents().at (cableId).get();
    state.lassoActive = true;

    // This takes the state alone, without a scene to compare against, so it clears every component
    // pointer regardless of whether the component still exists. The gestures that depend on one
    // have to end with it, or their flags would stay on with nothing to act upon.
    ui::forgetCanvasGraphComponents (state);
    EXPECT_EQ (state.hoveredNode, nullptr);
    EXPECT_EQ (state.renameTarget, nullptr);
    EXPECT_EQ (state.inspectedNode, nullptr);
    EXPECT_EQ (state.resizeTarget, nullptr);
    EXPECT_EQ (state.hoveredPin, nullptr);
    EXPECT_EQ (state.cableDragSource, nullptr);
    EXPECT_EQ (state.hoveredCable, nullptr);
    EXPECT_TRUE (state.nodeDragItems.empty());
    EXPECT_FALSE (state.cableDragActive);
    EXPECT_FALSE (state.nodeDragActive);
    EXPECT_TRUE (state.lassoActive) << "the lasso holds no component";
}

TEST_F (CanvasGraphPainterTest, ACableWhosePinsVanishedIsSkippedWithoutFollowingThem)
{
    // A cable left pointing at pins of a component that no longer exists (as between an edit and
    // the view's rebinding): the frame compares addresses only and skips it.
    auto scene = sceneOfView();
    {
        // A second component for the same module has pins of its own at other addresses. Once the
        // block ends, the cable's input pin is an address that no live component owns, while its
        // output pin is still valid.
        auto orphan = std::make_unique<ui::NodeComponent> (view->getTheme(), target);
        auto* cable = view->getEdgeComponents().at (cableId).get();
        cable->setPins (nodeOf (*source).getOutputPins().front(), orphan->getInputPins().front());
    }   // the orphan and its pins are freed here
    // Reading anything through the cable's input pin would touch freed memory. The pin has to be
    // looked up by address among the pins of the scene's nodes before it is used.
    const auto stats = drawOnce (scene);
    EXPECT_EQ (stats.cablesDrawn, 0);
    EXPECT_EQ (stats.cablesSkipped, 1);
    EXPECT_EQ (stats.nodesDrawn, 2);

    // The scene now has two cable entries, one null and one reported as being re-routed. Each is
    // counted once, so the result is 2.
    scene.cables.push_back (nullptr);
    scene.isReconnectingCable = [this] (Uuid id) { return id == cableId; };
    EXPECT_EQ (drawOnce (scene).cablesSkipped, 2) << "a null cable and the one lifted for re-routing";
}

TEST_F (CanvasGraphPainterTest, OddNamesAndNonFiniteValuesAreDrawnOrSkippedSafely)
{
    // An empty name, one far wider than any node, one with the # marks that ImGui treats as id
    // separators in labels, and one with bytes that never occur in valid UTF-8. The failure
    // messages give the length, which differs for each name, instead of printing the raw bytes.
    const std::string names[] = { "", std::string (500, 'W'), "Gain##hidden###id", "\xE2\x82\xAC\xFF\xFE" };
    for (const auto& name : names)
    {
        source->name = name;
        const auto stats = drawOnce (sceneOfView());
        EXPECT_EQ (stats.nodesDrawn, 2) << name.size();
        EXPECT_TRUE (allVerticesFinite()) << name.size();
    }

    auto* cable = view->getEdgeComponents().at (cableId).get();
    cable->activityLevel = std::numeric_limits<float>::quiet_NaN();
    cable->activityGlow = std::numeric_limits<float>::infinity();
    // Only x is not a number; y is an ordinary value. One bad coordinate must be enough to leave
    // out the node and the cable that ends on it.
    nodeOf (*target).setGraphPosition ({ std::numeric_limits<float>::quiet_NaN(), 10.0f });
    state.cableDragActive = true;
    state.cableDragSource = nodeOf (*source).getOutputPins().front();
    state.cableDragEnd = { std::numeric_limits<float>::infinity(), 0.0f };
    auto scene = sceneOfView();
    scene.cableActivityIntensity = std::numeric_limits<float>::quiet_NaN();
    scene.gridStrength = std::numeric_limits<float>::quiet_NaN();
    // The grid mode is switched on and the pointer placed inside the area so that the bending
    // really runs and meets the strength that is not a number.
    scene.gridMode = 1;
    state.pointerPosition = { 100.0f, 100.0f };
    const auto stats = drawOnce (scene);
    EXPECT_EQ (stats.nodesDrawn, 1) << "a node at no number is not drawn";
    EXPECT_EQ (stats.cablesSkipped, 1) << "nor is its cable";
    EXPECT_FALSE (stats.draggedCableDrawn);
    EXPECT_TRUE (allVerticesFinite());
}

TEST_F (CanvasGraphPainterTest, ADraggedCableIsDashedAndDrawnOnlyOnceLongerThanSixPixels)
{
    auto& sourceNode = nodeOf (*source);
    state.cableDragActive = true;
    state.cableDragSource = sourceNode.getOutputPins().front();
    const auto scene = sceneOfView();
    // The start is measured with the scene's own transform, so the drag ends below are offsets
    // from the pin as it appears on screen. An offset of 3 by 3 is about 4.2 px long, short of the
    // six needed; 150 by 40 is about 155.
    const auto start = ui::pinCentre (*state.cableDragSource, scene.transform);

    state.cableDragEnd = { start.x + 3.0f, start.y + 3.0f };
    EXPECT_FALSE (drawOnce (scene).draggedCableDrawn);
    state.cableDragEnd = { start.x + 150.0f, start.y + 40.0f };
    EXPECT_TRUE (drawOnce (scene).draggedCableDrawn);
}

//==============================================================================
// What the frame draws under the modules after it let go of the model lock.

struct DrawnVertex
{
    float x, y;
    ImU32 colour;
    // Compares position and colour exactly, without a tolerance. The two ways of drawing are
    // expected to run the same arithmetic, so even a small difference means that they parted.
    bool operator== (const DrawnVertex&) const = default;
};

// Makes a copy, since ImGui reuses its lists and the next frame would overwrite the vertices being
// kept for comparison.
std::vector<DrawnVertex> verticesOf (const ImDrawList& list)
{
    std::vector<DrawnVertex> vertices;
    for (const auto& v : list.VtxBuffer)
        vertices.push_back ({ v.pos.x, v.pos.y, v.col });
    return vertices;
}

TEST_F (CanvasGraphPainterTest, TheTwoStepDrawingPutsIntoItsTwoListsWhatTheOneStepDrawingPutsIntoOne)
{
    // Every part of the underlay: the grid bent by the pointer, the lasso, a selected and hovered
    // cable, and a cable being dragged.
    auto scene = sceneOfView();
    scene.gridMode = 1;
    scene.gridStrength = 1.0f;
    scene.gridVisibility = 1.0f;
    auto* cable = view->getEdgeComponents().at (cableId).get();
    cable->setSelected (true);
    state.hoveredCable = cable;
    state.lassoActive = true;
    state.lassoStart = { 10.0f, 10.0f };
    state.lassoEnd = { 120.0f, 90.0f };
    state.cableDragActive = true;
    state.cableDragSource = nodeOf (*source).getOutputPins().front();
    state.cableDragEnd = { 300.0f, 250.0f };
    state.pointerPosition = { 150.0f, 120.0f };

    // Drawing a frame moves the grid focus towards the pointer and keeps it in the state. Without
    // putting it back, the second drawing would start from a moved focus and bend the grid
    // differently.
    const auto initialFocus = state.gridFocus;
    const auto oneStep = drawOnce (scene);
    const auto oneList = verticesOf (imgui.drawList());

    state.gridFocus = initialFocus;
    ui::CanvasGraphDrawStats over, under;
    std::vector<DrawnVertex> underList;
    imgui.frame ([&] (ImDrawList& list)
    {
        // The first step reads the graph, draws the upper part and leaves in scratch.underlay what
        // the second step needs. The order of the two calls is fixed, although the underlay ends
        // up beneath.
        over = ui::drawGraphCanvasOverUnderlay (list, scene, state, scratch, drawingStartMs);
        auto& background = *ImGui::GetBackgroundDrawList();
        under = ui::drawGraphUnderlay (background, scratch.underlay);
        underList = verticesOf (background);
        EXPECT_EQ (background._ClipRectStack.Size, 1) << "the graph area's clip is popped again";
    });
    EXPECT_EQ (imgui.drawList()._ClipRectStack.Size, 1) << "and so is the one pushed over the underlay";
    // The underlay comes first in the joined list because ImGui renders the background list behind
    // its windows. The one-step drawing puts it first in its single list for the same effect.
    auto twoLists = underList;
    const auto overList = verticesOf (imgui.drawList());
    twoLists.insert (twoLists.end(), overList.begin(), overList.end());

    EXPECT_EQ (twoLists, oneList) << "the same vertices, the underlay's first";
    EXPECT_EQ (under.cablesDrawn, 1);
    EXPECT_EQ (over.cablesDrawn, 0) << "the first step strokes no cable";
    EXPECT_TRUE (under.draggedCableDrawn);
    // The counts are split between the two steps, so their sum has to match the one-step frame; a
    // node counted in both would show up here.
    EXPECT_EQ (over.nodesDrawn + under.nodesDrawn, oneStep.nodesDrawn);
    EXPECT_EQ (under.background.vertices + under.cableShadows.vertices + under.cableGlows.vertices + under.cableCores.vertices,
               oneStep.background.vertices + oneStep.cableShadows.vertices + oneStep.cableGlows.vertices + oneStep.cableCores.vertices);
}

TEST_F (CanvasGraphPainterTest, TheUnderlayIsDrawnFromCopiesOnceAfterEachFrameThatReadIt)
{
    auto scene = sceneOfView();
    ui::CanvasGraphDrawStats first, afterTheComponentsWent, again;
    imgui.frame ([&] (ImDrawList& list)
    {
        auto& background = *ImGui::GetBackgroundDrawList();
        // The scratch is fresh, so there is nothing prepared yet. The second step must then add
        // nothing.
        EXPECT_EQ (ui::drawGraphUnderlay (background, scratch.underlay).background.vertices, 0) << "no frame read the graph yet";
        ui::drawGraphCanvasOverUnderlay (list, scene, state, scratch, drawingStartMs);
        first = ui::drawGraphUnderlay (background, scratch.underlay);
        // Drawing the underlay uses it up. A repeat without a new first step adds no cables and no
        // background, so a stale one is not painted again.
        again = ui::drawGraphUnderlay (background, scratch.underlay);
    });
    EXPECT_EQ (first.cablesDrawn, 1);
    EXPECT_GT (first.background.vertices, 0);
    EXPECT_EQ (again.cablesDrawn, 0) << "an underlay is drawn once";
    EXPECT_EQ (again.background.vertices, 0);

    // The message thread removes the modules, their pins and the cable between the two steps, as
    // it may once the frame let go of the lock: the second step follows none of them.
    imgui.frame ([&] (ImDrawList& list)
    {
        ui::drawGraphCanvasOverUnderlay (list, scene, state, scratch, drawingStartMs);
        // An assertion that fails in here leaves only the lambda, not the test. The scene still
        // holds the addresses of the removed components and must not be drawn again after this
        // point.
        ASSERT_TRUE (view->removeNodeAndComponent (source->id));
        ASSERT_TRUE (view->removeNodeAndComponent (target->id));
        afterTheComponentsWent = ui::drawGraphUnderlay (*ImGui::GetBackgroundDrawList(), scratch.underlay);
    });
    EXPECT_EQ (afterTheComponentsWent.cablesDrawn, 1) << "drawn as it was when the frame read it";
}

TEST_F (CanvasGraphPainterTest, ANameIsFittedAgainWhenItOrItsRoomChanges)
{
    auto scene = sceneOfView();
    // ImGui makes one quad of four vertices for each visible character, so the vertex count
    // measures how much of the names was drawn. The position or size of the text does not change
    // it by itself.
    const auto textOf = [&] { return drawOnce (scene).text.vertices; };
    const auto shortName = textOf();
    // The name is changed on the module directly, without a rebuild. The drawing has to notice it
    // by itself, although it keeps fitted titles in the scratch.
    target->name = "A much longer name than the node has room for";
    const auto longName = textOf();
    EXPECT_GT (longName, shortName) << "the new name is drawn, not the one fitted before";
    target->name = "Target";
    EXPECT_EQ (textOf(), shortName);

    target->name = "Wide enough to be cut";
    const auto atFullSize = textOf();
    scene.transform.zoom = 0.5f;
    EXPECT_LT (textOf(), atFullSize) << "less of it fits at half the size";
    scene.transform.zoom = 1.0f;
    // Going back to full size must bring back the longer cut. A fit remembered from the smaller
    // zoom would show here as a lower count.
    EXPECT_EQ (textOf(), atFullSize);
}

TEST_F (CanvasGraphPainterTest, ThousandsOfModulesDrawOnlyWhatIsNearAndFramesKeepTheirScratchSize)
{
    // Owns the extra components, while the scene only points to them. They are never added to the
    // view, so this vector has to live until the last frame is drawn.
    std::vector<std::unique_ptr<ui::NodeComponent>> many;
    auto scene = sceneOfView();
    for (int i = 0; i < 2000; ++i)
    {
        auto module = addNode (graph, { audioIn(), audioOut() }, "Module " + std::to_string (i));
        auto node = std::make_unique<ui::NodeComponent> (view->getTheme(), module);
        // Fifty columns 150 px apart and forty rows 90 px apart cover about 7350 by 3510 px. The
        // 400 by 300 area can show only a small corner of that, so the limit of 200 below leaves
        // plenty of room.
        node->setGraphPosition ({ static_cast<float> ((i % 50) * 150), static_cast<float> ((i / 50) * 90) });
        scene.nodes.push_back (node.get());
        many.push_back (std::move (node));
    }
    const auto first = drawOnce (scene);
    EXPECT_GT (first.nodesDrawn, 0);
    EXPECT_LT (first.nodesDrawn, 200) << "only the modules near the graph area";

    // Capacities are compared rather than sizes, as a list that is cleared and refilled has the
    // same size even if it allocated again. The title fits are the exception: their number of
    // entries must stay the same, which shows that old ones do not pile up.
    const auto capacities = [this] {
        return std::vector<std::size_t> { scratch.livePins.capacity(), scratch.liveNodes.capacity(), scratch.drawnNodes.capacity(),
                                          scratch.drawnRanks.capacity(), scratch.drawOrder.capacity(), scratch.underlay.gridPoints.capacity(),
                                          scratch.underlay.cables.capacity(), scratch.titleFits.size() };
    };
    const auto afterFirst = capacities();
    for (int frame = 0; frame < 5; ++frame)
        drawOnce (scene);
    EXPECT_EQ (capacities(), afterFirst) << "nothing the drawing keeps grows from frame to frame";
}

TEST (CanvasGraphVisibility, BelowNormalZoomACableHasTheFewestSegmentsThatKeepItsChordsOnTheCurve)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Two modules 24 px apart: the handles (36 px at least) make a loop, whose second
    // differences are 84 px: sqrt (0.75 * 84 / 0.25) is just under 16.
    const ui::CableCurve loop { { { 0, 0 }, { 36, 0 }, { -12, 0 }, { 24, 0 } } };
    // Evenly spaced points on a line have second differences of 0, so the bend asks for no
    // segments at all and the lower limit decides.
    const ui::CableCurve straight { { { 0, 0 }, { 100, 0 }, { 200, 0 }, { 300, 0 } } };
    // The handles overshoot by 900 px each way, which gives second differences of about 2700. The
    // same formula then asks for sqrt (0.75 x 2700 / 0.25) = 90 segments, and the count stops at
    // cableBezierSegments.
    const ui::CableCurve hairpin { { { 0, 0 }, { 900, 0 }, { -900, 40 }, { 0, 40 } } };
    struct Case
    {
        const char* what;
        ui::CableCurve curve;
        float zoom;
        int segments;
    };
    const Case cases[] = {
        { "normal zoom: every segment, however plain the curve", straight, 1.0f, ui::cableBezierSegments },
        { "closer: every segment", loop, 2.5f, ui::cableBezierSegments },
        { "far: a loop keeps what its bend needs", loop, 0.4f, 16 },
        { "far: a straight cable the fewest", straight, 0.4f, ui::fewestCableSegments },
        { "far: a sharp bend all of them", hairpin, 0.4f, ui::cableBezierSegments },
        { "a point not a number: every segment", { { { 0, 0 }, { nan, 0 }, { 5, 0 }, { 6, 0 } } }, 0.4f, ui::cableBezierSegments },
        { "a zoom not a number: every segment", loop, nan, ui::cableBezierSegments },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::cableSegmentCount (c.curve, c.zoom), c.segments) << c.what;
}

TEST_F (CanvasGraphPainterTest, ACableZoomedOutIsStrokedWithFewerSegments)
{
    // The soft strokes make two vertices per point whatever their width: their counts compare.
    auto scene = sceneOfView();
    const auto near = drawOnce (scene);
    scene.transform.zoom = 0.5f;
    const auto far = drawOnce (scene);
    ASSERT_EQ (far.cablesDrawn, 1);
    // Holds even at the fewest segments, as a line of n segments has n + 1 points and so 2 x n + 2
    // vertices. It shows that the cable was really stroked and not merely counted.
    EXPECT_GT (far.cableShadows.vertices, 2 * ui::fewestCableSegments);
    EXPECT_LT (far.cableShadows.vertices, near.cableShadows.vertices);
    // Shadow and glow have different widths but follow the same points, so the number of segments
    // must be the same for both.
    EXPECT_EQ (far.cableGlows.vertices, far.cableShadows.vertices);
}

TEST_F (CanvasGraphPainterTest, RoomKeptForTheWholeGraphLetsAFrameShowingEveryModuleDrawWithoutGrowingItsList)
{
    // 400 modules in a chain, all in view at a far zoom: more vertices than 16-bit indices reach,
    // as the canvas's renderer allows.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    std::vector<std::shared_ptr<TestNode>> chain;
    // Twenty modules a row, 150 px apart, and twenty rows, 90 px apart: the last one starts at
    // 2850 by 1710. At the zoom of 0.12 used below that is 342 by 205, well within the area of 800
    // by 600.
    for (int i = 0; i < 400; ++i)
    {
        chain.push_back (addRecordedNode ({ audioIn ("in"), audioOut ("out") }, "Module " + std::to_string (i),
                                          static_cast<float> ((i % 20) * 150), static_cast<float> ((i / 20) * 90)));
        if (i > 0)
        {
            ASSERT_TRUE (graph.connect (chain[static_cast<std::size_t> (i - 1)]->outputPin (0), chain.back()->inputPin (0)));
        }
    }
    rebuild();
    auto scene = sceneOfView();
    scene.graphArea = { 0.0f, 0.0f, 800.0f, 600.0f };

    // The frame before: at full size, a few of them in view; its list has room for that alone.
    scene.transform.zoom = 1.0f;
    EXPECT_LT (drawOnce (scene).nodesDrawn, 200);
    auto& list = const_cast<ImDrawList&> (imgui.drawList());
    const auto room = ui::graphFrameDrawListRoom (scene.nodes.size(), scene.cables.size());
    // The rest of the test proves something only if the list is too small beforehand. A list that
    // already had the room would keep its buffers without any reservation.
    EXPECT_LT (list.VtxBuffer.Capacity, room.vertices);
    // The room is worked out from the number of nodes and cables in the whole graph, not from what
    // the last frame showed, since the next one may zoom out and show everything. Reserving
    // reports true only when it had to make room.
    ASSERT_TRUE (ui::reserveDrawListRoom (list, room));
    ui::mapDrawListStorage (list);
    EXPECT_FALSE (ui::reserveDrawListRoom (list, room)) << "room already kept is not made again";
    // A buffer that grows is allocated anew and normally moves. Unchanged addresses after the big
    // frame therefore show that it fitted into what was reserved.
    const auto* vertices = list.VtxBuffer.Data;
    const auto* indices = list.IdxBuffer.Data;

    scene.transform.zoom = 0.12f;
    const auto far = drawOnce (scene);
    // The 400 modules of the chain plus the fixture's source and target.
    EXPECT_EQ (far.nodesDrawn, 402);
    EXPECT_GE (far.cablesDrawn, 399);
    // Checked first, because comparing buffer addresses means nothing if the frame went into
    // another list.
    EXPECT_EQ (&imgui.drawList(), &list);
    EXPECT_EQ (imgui.drawList().VtxBuffer.Data, vertices) << "the vertices fit the room kept";
    EXPECT_EQ (imgui.drawList().IdxBuffer.Data, indices) << "the indices fit the room kept";
}

//==============================================================================
TEST (CanvasGridFocus, FollowsThePointerOverTheGraphAndFadesElsewhere)
{
    const ui::CanvasRect area { 0.0f, 54.0f, 800.0f, 500.0f };
    ui::GridFocus focus;
    ui::stepGridFocus (focus, { 100.0f, 100.0f }, area, 1);
    EXPECT_FLOAT_EQ (focus.point.x, 100.0f) << "from rest it jumps to the pointer";
    // The intensity moves 0.18 of the way to its goal at each step, here from 0 towards 1. The
    // point does the same once the focus is no longer at rest: 100 + 0.18 x 100 = 118.
    EXPECT_FLOAT_EQ (focus.intensity, 0.18f);

    ui::stepGridFocus (focus, { 200.0f, 100.0f }, area, 1);
    EXPECT_FLOAT_EQ (focus.point.x, 118.0f) << "then moves 0.18 of the way";
    for (int i = 0; i < 100; ++i)
        ui::stepGridFocus (focus, { 200.0f, 100.0f }, area, 1);
    EXPECT_FLOAT_EQ (focus.intensity, 1.0f) << "settles exactly";

    // The area begins at y = 54, so a pointer at y = 10 is outside and the goal becomes 0. One
    // step takes the intensity from 1 to 0.82.
    ui::stepGridFocus (focus, { 200.0f, 10.0f }, area, 1);   // over the top bar
    EXPECT_NEAR (focus.intensity, 0.82f, 1.0e-6f);
    for (int i = 0; i < 100; ++i)
        ui::stepGridFocus (focus, { 200.0f, 100.0f }, area, 0);   // grid mode Off
    // Multiplying by 0.82 a hundred times would still leave about 2e-9, which this check does not
    // accept as 0. The fade has to snap to its goal at the end, so that a grid at rest is truly
    // unbent.
    EXPECT_FLOAT_EQ (focus.intensity, 0.0f);
}

TEST (CanvasGridFocus, LightingModesLightTheirLayersAndStrengthScalesWithTheFocus)
{
    // The first argument says whether the layer is the major one, the second is the grid mode.
    // Mode 0 lights nothing.
    EXPECT_FALSE (ui::isGridLayerLit (false, 0));
    EXPECT_FALSE (ui::isGridLayerLit (true, 0));
    EXPECT_FALSE (ui::isGridLayerLit (false, 1)) << "Pulses: only the major layer";
    EXPECT_TRUE (ui::isGridLayerLit (true, 1));
    EXPECT_TRUE (ui::isGridLayerLit (false, 2)) << "Fractal: both";
    EXPECT_TRUE (ui::isGridLayerLit (true, 2));

    ui::GridBackgroundInput input;
    input.gridStrength = 0.6f;
    input.focus.intensity = 0.5f;
    // The strength is the product of the two, 0.6 x 0.5 = 0.3. An intensity of 4 is held to 1
    // first and so gives 0.6, not 2.4. A strength that is not a number counts as none.
    EXPECT_FLOAT_EQ (ui::gridWarpStrength (input), 0.3f);
    input.focus.intensity = 4.0f;
    EXPECT_FLOAT_EQ (ui::gridWarpStrength (input), 0.6f) << "the intensity counts as at most 1";
    input.gridStrength = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ (ui::gridWarpStrength (input), 0.0f);
}

TEST (CanvasGridBackground, AStraightGridIsOneLinePerGridLineAndABentOneAPolylineThatReachesThePointer)
{
    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    const auto palette = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    std::vector<ImVec2> points;
    ui::GridBackgroundInput input;
    input.area = { 0.0f, 0.0f, 240.0f, 96.0f };   // 10 minor columns, 4 rows; 3 major columns, 1 row

    // Counts only the vertices added by the call, as a frame's list may already hold some. The
    // background leaves its clip pushed for whatever is drawn on top of it, so it is popped here
    // to keep ImGui's stack balanced.
    const auto vertices = [&] {
        int count = 0;
        imgui.frame ([&] (ImDrawList& list) {
            const auto before = list.VtxBuffer.Size;
            ui::drawGraphBackground (list, palette, input, points);
            count = list.VtxBuffer.Size - before;
            list.PopClipRect();
        });
        return count;
    };
    const auto straight = vertices();
    input.gridMode = 1;
    input.gridStrength = 1.0f;
    input.focus = { { 120.0f, 48.0f }, 1.0f };
    const auto bent = vertices();
    EXPECT_GT (bent, straight) << "bent lines are sampled every minor spacing";
    // The longest line is 240 px and has a sample every 24 px, with some slack on top. Since the
    // same buffer serves every line, its capacity must not grow with their number.
    EXPECT_LE (points.capacity(), static_cast<std::size_t> (240 / 24 + 2 + 8)) << "the point buffer holds one line";
}

// A bent line keeps only the samples the bending moves and those next to them, so a row of
// unmoved samples is one segment: the reference is every sample bent, as the line is specified.
TEST (CanvasGridBackground, ABentLineKeepsItsBentSamplesAndJoinsTheStraightOnesIntoOneSegment)
{
    const ImVec2 focus { 600.0f, 400.0f };
    constexpr float step = 24.0f, length = 1200.0f;
    struct Case
    {
        int mode;
        bool vertical;
        float offset;        // from the focus, across the line
        bool reached;        // whether the bending reaches the line (it does not from 300 px on)
    };
    // The rows at 299 and 300 px pin down the limit of the reach: 299 is still bent, 300 is not.
    // Both signs, both directions and both modes occur, as the distance counts on either side of
    // the focus.
    const Case cases[] = {
        { 1, true, 0.0f, true },    { 1, true, 150.0f, true },   { 1, false, -299.0f, true },
        { 1, true, 300.0f, false }, { 1, false, 450.0f, false },
        { 2, true, 10.0f, true },   { 2, false, 200.0f, true },  { 2, true, -300.0f, false },
    };
    std::vector<ImVec2> points;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "mode " << c.mode << (c.vertical ? ", vertical" : ", horizontal") << ", " << c.offset);
        const ui::GridWarp warp { focus, c.mode, 1.0f };
        // Every line runs past the focus, starting 500 or 600 px before it and ending 700 or 600
        // px after it. Both ends are thus out of the 300 px reach, and a bent line has a straight
        // part at each end to be joined.
        const ImVec2 start = c.vertical ? ImVec2 { focus.x + c.offset, focus.y - 500.0f } : ImVec2 { focus.x - 600.0f, focus.y + c.offset };
        const auto at = [&] (float d) { return c.vertical ? ImVec2 { start.x, start.y + d } : ImVec2 { start.x + d, start.y }; };
        const auto bend = [&] (ImVec2 p) {
            const auto q = ui::warpGridPoint ({ p.x, p.y }, { focus.x, focus.y }, c.mode, 1.0f);
            return ImVec2 { q.x, q.y };
        };
        std::vector<ImVec2> reference;
        // Gives 50 samples from 0 to 1176. The one at 1200 is added after the loop, because the
        // line has to reach its exact end whether or not the length is a multiple of the step.
        for (float d = 0.0f; d < length; d += step)
            reference.push_back (bend (at (d)));
        reference.push_back (bend (at (length)));

        ui::sampleBentGridLine (points, start, c.vertical, length, step, warp);
        // The walk below needs a point on either side of a left-out sample, so a shorter result
        // has to stop the test here.
        ASSERT_GE (points.size(), 2u);
        if (! c.reached)
        {
            EXPECT_EQ (points.size(), 2u) << "out of reach, the line is one segment";
        }
        else
        {
            EXPECT_GT (points.size(), 4u);
            EXPECT_LT (points.size(), reference.size()) << "the straight ends are joined";
        }

        // Each kept point is a reference sample, in order, from the first to the last; every
        // sample left out lies on the segment between the kept points around it.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
        {
            const auto& r = reference[i];
            // The comparison is exact, so a kept point has to be the very value the bending gives
            // for that sample. A point moved slightly, or added between two samples, is never
            // matched and shows up in the final count.
            if (kept < points.size() && points[kept].x == r.x && points[kept].y == r.y)
            {
                ++kept;
                continue;
            }
            ASSERT_GT (kept, 0u) << "the first sample is kept";
            ASSERT_LT (kept, points.size()) << "sample " << i << " is after the last point";
            const auto a = points[kept - 1], b = points[kept];
            // The cross product is 0 when the sample lies on the line through a and b. That alone
            // would also accept samples beyond the ends, so the dot product has to be at least 0
            // too: from 0 to 48, a sample at 24 gives 24 x 24 = 576, while one at 72 would give 72
            // x -24.
            const auto cross = (b.x - a.x) * (r.y - a.y) - (b.y - a.y) * (r.x - a.x);
            const auto within = (r.x - a.x) * (b.x - r.x) + (r.y - a.y) * (b.y - r.y);
            EXPECT_NEAR (cross, 0.0f, 1.0e-3f) << "sample " << i << " is off the drawn line";
            EXPECT_GE (within, 0.0f) << "sample " << i << " is beyond its segment";
            const auto unbent = at (static_cast<float> (i) * step);
            // Lying on the segment is not enough: a sample may be left out only if the bending did
            // not move it at all, or the drawn line would differ from the specified one.
            EXPECT_TRUE (r.x == unbent.x && r.y == unbent.y) << "sample " << i << " was bent but left out";
        }
        EXPECT_EQ (kept, points.size()) << "every point is a sample, in order";
    }

    ui::sampleBentGridLine (points, { 600.0f, 0.0f }, true, length, step, { focus, 1, 0.0f });
    EXPECT_EQ (points.size(), 2u) << "no strength: straight";
    // The buffer still holds the points of the call before, so an empty result also shows that it
    // is cleared before the spacing is refused.
    ui::sampleBentGridLine (points, { 600.0f, 0.0f }, true, length, 0.0f, { focus, 1, 1.0f });
    EXPECT_TRUE (points.empty()) << "no spacing: nothing, rather than an endless line";
}

} // namespace
} // namespace nimbrel::test
