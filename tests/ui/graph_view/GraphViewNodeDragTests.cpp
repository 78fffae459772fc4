// Pressing and dragging node components: the click rules, the live move of a selection with
// cables, the drag ghost of unconnected nodes, and one recorded move per drag.

#include "GraphViewFixture.h"
#include "SyntheticMouse.h"

namespace nimbrel::test
{
namespace
{

// Replaces the view's move action with one that stores each request, so a test can count the drags
// recorded and see which nodes each one covers.
class GraphViewNodeDragTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, since the view is used on the next line.
        GraphViewTest::SetUp();
        view->moveNodes = [this] (const std::vector<ui::GraphViewComponent::NodeMove>& moves) { recorded.push_back (moves); };
    }

    ui::NodeComponent* component (const TestNode& node) const { return view->findNodeComponent (node.id); }

    // A press at (5, 5) in the node, drags to each offset from it in turn (view pixels) and the
    // release at the last one. The pointer is given in the view's coordinates, as the screen
    // would have it, since the pressed node moves under it.
    void dragNode (ui::NodeComponent* node, std::vector<juce::Point<float>> offsets, juce::ModifierKeys mods = {},
                   std::function<void()> beforeRelease = {})
    {
        const juce::Point<float> start (5.0f, 5.0f);
        // Taken before the press, while the node is still in its place. With the view unscrolled,
        // a node at (10, 10) gives (15, 15), and each offset is added to this fixed point. Offsets
        // of (10, 0) and then (30, 20) therefore end 30 px to the right, not 40.
        const auto pressAt = view->getLocalPoint (node, start);
        // The extra modifiers go with the press only, as the press decides the selection. The
        // drags carry just the left button.
        view->pressNodeComponent (node, makeMouseEvent (*node, start, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
        auto last = pressAt;
        for (const auto offset : offsets)
        {
            last = pressAt + offset;
            view->dragNodes (node, makeMouseEvent (*view, last, juce::ModifierKeys::leftButtonModifier, pressAt));
        }
        // The checks run while the drag is still open, since the commit below ends it. An empty
        // function must not be called.
        if (beforeRelease)
            beforeRelease();
        // With no offsets this is a release at the point of the press.
        view->commitChildDrag (makeMouseEvent (*view, last, juce::ModifierKeys::leftButtonModifier, pressAt));
    }

    std::vector<std::vector<ui::GraphViewComponent::NodeMove>> recorded;
};

TEST_F (GraphViewNodeDragTest, PressSelectsByTheClickRules)
{
    auto a = addRecordedNode ({}, "A", 10, 10);
    auto b = addRecordedNode ({}, "B", 200, 10);
    rebuild();
    const auto pressOn = [&] (ui::NodeComponent* node, juce::ModifierKeys mods = {})
    {
        view->pressNodeComponent (node, makeMouseEvent (*node, { 5.0f, 5.0f }, mods));
        // Each press is closed with a release at the same point, so that the next one does not
        // start inside an unfinished drag.
        view->commitChildDrag (makeMouseEvent (*node, { 5.0f, 5.0f }));
    };

    pressOn (component (*a));
    EXPECT_EQ (view->getSelectedNodeComponents(), std::vector<ui::NodeComponent*> { component (*a) });
    pressOn (component (*b), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (view->getSelectedNodeComponents().size(), 2u) << "Shift adds";
    EXPECT_TRUE (view->isNodeGroupSelection());
    pressOn (component (*a));
    EXPECT_EQ (view->getSelectedNodeComponents().size(), 2u) << "a plain press keeps a group for dragging";


    // A click on the empty background clears the group. Without it the plain press on B would keep
    // both nodes selected, by the rule just checked.
    view->mouseDown (makeMouseEvent (*view, { 390.0f, 290.0f }));
    view->mouseUp (makeMouseEvent (*view, { 390.0f, 290.0f }));
    pressOn (component (*b));
    EXPECT_EQ (view->getSelectedNodeComponents(), std::vector<ui::NodeComponent*> { component (*b) });
    EXPECT_TRUE (recorded.empty()) << "presses without a drag record no move";
}

TEST_F (GraphViewNodeDragTest, ConnectedSelectionMovesLiveAndRecordsOneMove)
{
    auto a = addRecordedNode ({ audioOut() }, "A", 10, 10);
    auto b = addRecordedNode ({ audioIn() }, "B", 200, 10);
    // This one cable is what makes the selection move live. Without it the same two nodes would be
    // dragged as a ghost.
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    view->selectAll();
    dragNode (component (*a), { { 10.0f, 0.0f }, { 30.0f, 20.0f } });

    EXPECT_FALSE (view->isDragGhostShown()) << "nodes with cables move live";
    ASSERT_EQ (recorded.size(), 1u);
    // The move of both nodes arrives as one list, so a single undo step can cover the whole
    // selection.
    EXPECT_EQ (recorded.front().size(), 2u);
    // Both nodes move by the last offset from where they started: A goes from (10, 10) to (40, 30)
    // and B from (200, 10) to (230, 30).
    EXPECT_EQ (component (*a)->getGraphPosition(), juce::Point<float> (40.0f, 30.0f));
    EXPECT_EQ (component (*b)->getGraphPosition(), juce::Point<float> (230.0f, 30.0f));
    for (const auto& move : recorded.front())
        EXPECT_EQ (move.after - move.before, juce::Point<float> (30.0f, 20.0f));
}

TEST_F (GraphViewNodeDragTest, DragsBelowAThousandthRecordNoMove)
{
    auto a = addRecordedNode ({}, "A", 10, 10);
    rebuild();
    // Unlike a plain press, this goes through the drag code, but with no distance covered. The 1
    // px drag after it is the first to be recorded, which is why the count is then 1.
    dragNode (component (*a), { { 0.0f, 0.0f } });
    EXPECT_TRUE (recorded.empty());
    dragNode (component (*a), { { 1.0f, 0.0f } });
    EXPECT_EQ (recorded.size(), 1u);
}

TEST_F (GraphViewNodeDragTest, TwoUnconnectedNodesDragAsAGhostUntilTheRelease)
{
    auto a = addRecordedNode ({}, "A", 10, 10);
    auto b = addRecordedNode ({}, "B", 200, 10);
    rebuild();
    view->selectAll();
    EXPECT_TRUE (view->canDragSelectionAsGhost());

    // The checks sit in a callback, so this flag shows that they ran.
    bool checked = false;
    dragNode (component (*a), { { 20.0f, 10.0f } }, {}, [&]
    {
        EXPECT_TRUE (view->isDragGhostShown());
        // The nodes are made fully transparent while the ghost stands in for them. The release has
        // to restore them, or they would stay invisible in their new places.
        EXPECT_EQ (component (*a)->getAlpha(), 0.0f);
        EXPECT_EQ (component (*b)->getAlpha(), 0.0f);
        EXPECT_EQ (component (*a)->getGraphPosition(), juce::Point<float> (10.0f, 10.0f)) << "the nodes wait for the release";
        checked = true;
    });
    ASSERT_TRUE (checked);
    EXPECT_FALSE (view->isDragGhostShown());
    EXPECT_EQ (component (*a)->getAlpha(), 1.0f);
    EXPECT_EQ (component (*b)->getGraphPosition(), juce::Point<float> (220.0f, 20.0f));
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded.front().size(), 2u);
}

TEST_F (GraphViewNodeDragTest, ClearingTheViewMidDragRecordsNothingAndKeepsNoGhost)
{
    auto a = addRecordedNode ({}, "A", 10, 10);
    auto b = addRecordedNode ({}, "B", 200, 10);
    rebuild();
    view->selectAll();
    auto* pressed = component (*a);
    view->pressNodeComponent (pressed, makeMouseEvent (*pressed, { 5.0f, 5.0f }));
    // The pointer can be given in the node's own coordinates here, because a ghost drag leaves the
    // node where it is. From (5, 5) to (25, 15) it moves by (20, 10).
    view->dragNodes (pressed, makeMouseEvent (*pressed, { 25.0f, 15.0f }, juce::ModifierKeys::leftButtonModifier,
                                              juce::Point<float> (5.0f, 5.0f)));
    ASSERT_TRUE (view->isDragGhostShown());

    // This deletes the node components in the middle of the drag, so the pressed pointer must not
    // be used from here on.
    view->clearViewContents();
    EXPECT_FALSE (view->isDragGhostShown());
    // The button is still released after the clear, far from the press. The view must have
    // forgotten the drag by then, or it would commit a move of nodes that are gone.
    view->commitChildDrag (makeMouseEvent (*view, { 5000.0f, 5000.0f }));
    EXPECT_TRUE (recorded.empty());
}

} // namespace
} // namespace nimbrel::test
