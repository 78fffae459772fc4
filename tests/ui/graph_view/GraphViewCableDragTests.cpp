// Re-routing a cable by Shift-dragging its end and pulling a cable off by its body: each gesture
// ends in at most one edit.

#include "GraphViewFixture.h"
#include "SyntheticMouse.h"

namespace nimbrel::test
{
namespace
{

// Each gesture here is driven by hand-made mouse events. Shift with the left button selects the
// re-route of an existing cable from a pin, and the left button alone is used for pulling a cable
// by its body.
const juce::ModifierKeys cableDragShift { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys cableDragLeft { juce::ModifierKeys::leftButtonModifier };

// Source feeds Sink's first input; Sink has a second, free input; Other has a free input too.
class GraphViewCableDragTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first because the lines below already use the view and the graph.
        GraphViewTest::SetUp();
        view->setVisible (true);
        src = addRecordedNode ({ audioOut() }, "Source", 10, 20);
        sink = addRecordedNode ({ audioIn(), audioIn() }, "Sink", 220, 20);
        cable = graph.connect (src->outputPin (0), sink->inputPin (0));
        rebuild();
        // The three hooks only record a name and return true, so the view takes the edit as made
        // while the graph keeps its cable. That lets a test repeat a gesture from the same pins
        // after edits.clear(). No expected list holds "Add Edge", so a gesture that also went
        // through connectPins would fail the comparison.
        view->connectPins = [this] (ui::PinComponent*, ui::PinComponent*) { edits.push_back ("Add Edge"); return true; };
        view->reconnectEdge = [this] (const Graph::Edge& edge, ui::PinComponent* out, ui::PinComponent* in)
        {
            edits.push_back ("Reconnect Edge");
            reconnected = { edge.id, out->getPin().id, in->getPin().id };
            return true;
        };
        view->deleteEdge = [this] (const Graph::Edge&) { edits.push_back ("Delete Edge"); return true; };
    }

    // Looked up by id on each call, so a test need not hold a pointer across rebuild(). The id
    // must have a component in the view, since at() throws otherwise.
    ui::EdgeComponent* cableComponent() const { return view->getEdgeComponents().at (cable->id).get(); }

    // A drag from `grabbed` to the centre of `over` (or a free spot) and the release there.
    void dragPin (ui::PinComponent* grabbed, ui::PinComponent* over, juce::ModifierKeys mods)
    {
        const auto at = over != nullptr ? view->getLocalPoint (over, over->getPinCentre().toFloat()) : juce::Point<float> (150.0f, 250.0f);
        // The target is worked out in view coordinates, but the event belongs to the grabbed pin,
        // so the point is converted to that pin's own space. Drag and release use the same point,
        // with the pin's centre as the place of the press.
        const auto inPin = grabbed->getLocalPoint (view.get(), at);
        view->dragCableFromPin (grabbed, makeMouseEvent (*grabbed, inPin, mods, grabbed->getPinCentre().toFloat()));
        view->endCableDragOnPin (grabbed, makeMouseEvent (*grabbed, inPin, mods, grabbed->getPinCentre().toFloat()));
    }

    std::shared_ptr<TestNode> src, sink;
    std::optional<Graph::Edge> cable;
    std::vector<std::string> edits;
    std::tuple<Uuid, Uuid, Uuid> reconnected;
};

TEST_F (GraphViewCableDragTest, ShiftDragOfAnInputEndsInOneEditOrNone)
{
    auto* grabbed = pinOf (*sink, sink->inputPin (0));
    auto* freeInput = pinOf (*sink, sink->inputPin (1));

    dragPin (grabbed, freeInput, cableDragShift);
    EXPECT_EQ (edits, std::vector<std::string> { "Reconnect Edge" });
    // The Sink end was grabbed, so the Source output stays and only the input changes: the same
    // edge id, now with input 1.
    EXPECT_EQ (reconnected, std::make_tuple (cable->id, src->outputPin (0), sink->inputPin (1)));
    EXPECT_FALSE (view->isReconnectingEdge (cable->id));

    edits.clear();
    // With the same pin as target the two conversions cancel out, and the release lands exactly on
    // the press point.
    dragPin (grabbed, grabbed, cableDragShift);
    EXPECT_TRUE (edits.empty()) << "dropped back where it was";
    EXPECT_TRUE (cableComponent()->isVisible());
    EXPECT_EQ (cableComponent()->getParentComponent(), view.get());

    dragPin (grabbed, nullptr, cableDragShift);
    EXPECT_EQ (edits, std::vector<std::string> { "Delete Edge" }) << "dropped on empty space";
}

// The view shows a submodule's inner graph (the fixture's) below the patch's root graph: the
// re-route belongs to the shown graph, and is dropped when the view has moved to another one
// before the release.
TEST_F (GraphViewCableDragTest, AReRouteInsideASubmoduleEndsOnlyInTheGraphItStartedIn)
{
    Graph root, elsewhere;
    view->setScopeGraph (&root);
    auto* grabbed = pinOf (*sink, sink->inputPin (0));
    auto* freeInput = pinOf (*sink, sink->inputPin (1));

    dragPin (grabbed, freeInput, cableDragShift);
    EXPECT_EQ (edits, std::vector<std::string> { "Reconnect Edge" }) << "in the shown graph";

    edits.clear();
    // The drag and the release are written out instead of using dragPin, because the shown graph
    // has to change between them.
    const auto over = grabbed->getLocalPoint (freeInput, freeInput->getPinCentre().toFloat());
    const auto overFreeInput = makeMouseEvent (*grabbed, over, cableDragShift, grabbed->getPinCentre().toFloat());
    view->dragCableFromPin (grabbed, overFreeInput);
    // These two checks prove that the re-route was running over a pin that would accept it. The
    // empty edit list below is then due to the change of graph, not to a drag that never began.
    ASSERT_TRUE (view->isReconnectingEdge (cable->id));
    ASSERT_TRUE (freeInput->isHighlighted());
    view->setGraph (&elsewhere);
    view->endCableDragOnPin (grabbed, overFreeInput);
    view->setGraph (&graph);
    EXPECT_TRUE (edits.empty()) << "released after the view moved on";
    EXPECT_FALSE (view->isReconnectingEdge (cable->id));
    EXPECT_TRUE (cableComponent()->isVisible());
}

TEST_F (GraphViewCableDragTest, ShiftDragOfAPinWithoutOneCableDoesNothing)
{
    // A second cable from the same output leaves no single cable for Shift-drag to pick up. The
    // rebuild lets the view show both before the drag.
    graph.connect (src->outputPin (0), sink->inputPin (1));
    rebuild();
    auto* output = pinOf (*src, src->outputPin (0));   // feeds two inputs now
    const auto inPin = output->getPinCentre().toFloat() + juce::Point<float> (40.0f, 40.0f);
    view->dragCableFromPin (output, makeMouseEvent (*output, inPin, cableDragShift, output->getPinCentre().toFloat()));
    EXPECT_EQ (view->getCableAnchorPin(), nullptr);
    EXPECT_FALSE (view->isCableDragShown());
    view->endCableDragOnPin (output, makeMouseEvent (*output, inPin, cableDragShift));
    EXPECT_TRUE (edits.empty());
}

TEST_F (GraphViewCableDragTest, PulledOffCableIsReroutedInOneStepDeletedOrPutBack)
{
    // The edits field is the full list expected after the release, and shownAgain tells whether
    // the cable's component must be a child of the view again.
    struct Case { EditorViewMode mode; bool overFreeInput; std::vector<std::string> edits; bool shownAgain; const char* what; };
    const Case cases[] = {
        { EditorViewMode::editGraph, true, { "Reconnect Edge" }, false, "released over a suitable pin" },
        { EditorViewMode::editGraph, false, { "Delete Edge" }, false, "released on empty space" },
        { EditorViewMode::operate, false, {}, true, "outside Edit Graph" },
    };
    for (const auto& c : cases)
    {
        // A case that ends in an edit leaves the cable's component off the view, although the
        // graph still has the edge. Rebuilding first gives each case an attached cable, and the
        // component pointers are fetched only afterwards.
        rebuild();
        view->setFrontPanelViewMode (c.mode);
        edits.clear();
        auto* body = cableComponent();
        auto* target = pinOf (*sink, sink->inputPin (0));
        auto* freeInput = pinOf (*sink, sink->inputPin (1));
        // Grabbed near the Sink end: that end follows the pointer, the Source end is the anchor.
        const auto grab = view->getLocalPoint (target, target->getPinCentre().toFloat()) - juce::Point<float> (12.0f, 0.0f);
        const auto to = c.overFreeInput ? view->getLocalPoint (freeInput, freeInput->getPinCentre().toFloat()) : juce::Point<float> (150.0f, 260.0f);
        // Built before the first drag call, while the cable is still a child of the view, since
        // the pull removes that parent link. The press point stays at the grab, so the second drag
        // call carries the whole movement.
        const auto event = makeMouseEvent (*body, body->getLocalPoint (view.get(), to), cableDragLeft, body->getLocalPoint (view.get(), grab));
        view->dragCableBody (body, makeMouseEvent (*body, body->getLocalPoint (view.get(), grab), cableDragLeft));
        view->dragCableBody (body, event);
        // This holds in operate mode too: the cable does come off during the drag there, and only
        // the release differs, putting it back without an edit.
        EXPECT_EQ (view->getCableAnchorPin(), pinOf (*src, src->outputPin (0))) << c.what;
        EXPECT_EQ (body->getParentComponent(), nullptr) << c.what << ": off the view while pulled";
        view->endCableBodyDrag (body, event);

        EXPECT_EQ (edits, c.edits) << c.what;
        EXPECT_EQ (body->getParentComponent() == view.get(), c.shownAgain) << c.what;
        // The entry the framework reports after the release adds nothing more.
        if (c.overFreeInput)
            view->completeCableDropOnEnter (freeInput, makeMouseEvent (*view, to));
        // In the first case the list must still be a single "Reconnect Edge", so the entry event
        // may not connect the same pin a second time.
        EXPECT_EQ (edits, c.edits) << c.what << " (after the entry event)";
    }
}

TEST_F (GraphViewCableDragTest, ReconnectWithoutAnEditShowsTheCableAgain)
{
    // With these two hooks empty the release has no way to make its edit, so the view must end the
    // re-route and show the cable. Only connectPins can still write to edits, which is what the
    // last check covers.
    view->reconnectEdge = nullptr;
    view->deleteEdge = nullptr;
    auto* grabbed = pinOf (*sink, sink->inputPin (0));
    dragPin (grabbed, pinOf (*sink, sink->inputPin (1)), cableDragShift);
    EXPECT_FALSE (view->isReconnectingEdge (cable->id));
    EXPECT_TRUE (cableComponent()->isVisible());

    // Cleared under a re-route: nothing stays detached.
    const auto at = grabbed->getPinCentre().toFloat() + juce::Point<float> (30.0f, 30.0f);
    // This drag is left without a release, so that the view is cleared while the cable is still
    // detached.
    view->dragCableFromPin (grabbed, makeMouseEvent (*grabbed, at, cableDragShift, grabbed->getPinCentre().toFloat()));
    ASSERT_TRUE (view->isReconnectingEdge (cable->id));
    view->clearViewContents();
    EXPECT_FALSE (view->isReconnectingEdge (cable->id));
    // The late release names no pin and comes from a component outside the view, so it does not
    // rely on the pins that were cleared.
    juce::Component stray;
    view->endCableDragOnPin (nullptr, makeMouseEvent (stray, { -50.0f, 9000.0f }));
    EXPECT_TRUE (edits.empty());
}

} // namespace
} // namespace nimbrel::test
