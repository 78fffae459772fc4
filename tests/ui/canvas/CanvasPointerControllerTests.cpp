// The canvas's pointer controller against a real graph view whose edits go through an undo
// history: what each press does, the gestures from press to release (node drag with snap and Ctrl
// duplication, cable drag and re-routing, lasso), how cancelled and lost-release gestures end, the
// wheel, double clicks and the in-place rename. Events are made in the view's coordinates, which
// are the canvas's (the canvas covers the view).

#include "../graph_view/DuplicableTestModule.h"
#include "../graph_view/GraphEditFixture.h"
#include "SyntheticMouse.h"
#include "documents/FrontPanelState.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/canvas/CanvasGraphSceneSource.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/canvas/CanvasPointerController.h"

#include <cmath>

namespace nimbrel::test
{
namespace
{

using Mods = juce::ModifierKeys;
constexpr int pointerLeft = Mods::leftButtonModifier;
constexpr int pointerRight = Mods::rightButtonModifier;
constexpr int pointerMiddle = Mods::middleButtonModifier;
constexpr int pointerShift = Mods::shiftModifier;
constexpr int pointerCtrl = Mods::ctrlModifier;

// Sets up three modules, A with an audio output, B and C with audio inputs, and sends mouse events
// directly to the controller's handlers. Results are read from three places: the shared canvas
// state, the lists filled by the hooks, and the names of the undo steps submitted to the history.
class CanvasPointerControllerTest : public GraphEditTest
{
protected:
    void SetUp() override
    {
        // The base class must go first, since the graph and the view used below come from it.
        GraphEditTest::SetUp();
        view->setBounds (0, 0, 900, 600);
        a = addDuplicableModule (graph, { audioOut() }, "A");
        b = addDuplicableModule (graph, { audioIn() }, "B");
        c = addDuplicableModule (graph, { audioIn() }, "C");
        // The records carry each module's graph position and are filled in before rebuild(), so
        // that the view's components start at these places. Expected positions in the drag tests
        // are worked out from them.
        records[a->id] = makeNodeRecord (a, 40, 40);
        records[b->id] = makeNodeRecord (b, 400, 40);
        records[c->id] = makeNodeRecord (c, 400, 300);
        rebuild();

        controller = std::make_unique<ui::CanvasPointerController> (*view, state);
        auto& hooks = controller->getHooks();
        // The menu and dialog hooks only record that they were called, so the tests can count
        // menus and read dialog texts without any user interface.
        hooks.openNodeContextMenu = [this] (ui::NodeComponent& node, juce::Point<float>, juce::Point<float>)
        { nodeMenus.push_back (node.getNodeId()); };
        hooks.openCanvasContextMenu = [this] (juce::Point<float>, juce::Point<float>) { ++canvasMenus; };
        hooks.showDialog = [this] (ui::GraphDialogModel model) { dialogs.push_back (std::move (model)); };
        // Reads the fixture's flag each time the controller asks, so a test can open or close the
        // pretend dialog between two events.
        hooks.describeUiRegions = [this] (ui::PointerRegions& regions) { regions.dialogOpen = dialogOpen; };
    }

    // Made anew on each call, because zooming and scrolling change it. The offset is where the
    // graph's origin lies in the view, so a graph point maps to its coordinates times zoom plus
    // that offset.
    ui::CanvasViewTransform transform() const
    {
        const auto origin = view->graphToView ({ 0.0f, 0.0f });
        return { view->getZoom(), { origin.x, origin.y } };
    }

    // Dereferences the lookup without a check, so the module must still be in the view. After
    // removeNodeAndComponent its points can no longer be asked for and must have been computed
    // earlier.
    ui::NodeComponent& node (const std::shared_ptr<DuplicableTestModule>& module) const { return *view->findNodeComponent (module->id); }

    static juce::Point<float> centreOf (ui::CanvasRect r) { return { r.x + r.width * 0.5f, r.y + r.height * 0.5f }; }

    // The middle of the module's body, below its title line.
    juce::Point<float> bodyPoint (const std::shared_ptr<DuplicableTestModule>& module) const
    {
        // The distance from the bottom edge is 6 view pixels at whatever zoom, while the
        // horizontal middle follows the body's width.
        const auto body = ui::nodeViewBounds (node (module), transform());
        return { body.x + body.width * 0.5f, body.bottom() - 6.0f };
    }
    juce::Point<float> titlePoint (const std::shared_ptr<DuplicableTestModule>& module) const
    {
        return centreOf (ui::nodeTitleBounds (node (module), transform()));
    }
    juce::Point<float> pinPoint (const std::shared_ptr<DuplicableTestModule>& module, bool output) const
    {
        // Takes the first pin of the chosen side, so the module must have one there: in these
        // tests that means A for outputs and B or C for inputs.
        const auto& pins = output ? node (module).getOutputPins() : node (module).getInputPins();
        return centreOf (ui::pinDotViewBounds (*pins.front(), transform()));
    }
    // The middle of the cable's drawn curve.
    juce::Point<float> cablePoint (const Graph::Edge& edge) const
    {
        // at() throws for an edge without a component, so a test that connects through the graph
        // must call rebuild() before asking for the cable's place.
        auto* cable = view->getEdgeComponents().at (edge.id).get();
        const auto t = transform();
        // Recomputes the curve from the two pin centres with the canvas's own geometry functions,
        // so the point follows the modules when they or the view move.
        const auto curve = ui::cableControlPoints (false, 0, ui::pinCentre (*cable->getSourcePin(), t),
                                                   ui::pinCentre (*cable->getTargetPin(), t), 1.0f);
        const auto mid = ui::bezierPoint (curve, 0.5f);
        return { mid.x, mid.y };
    }
    // Lies clear of the three modules and of the cable from A to B, which is what the lasso and
    // click-away tests need.
    static constexpr juce::Point<float> emptyPoint { 250.0f, 500.0f };

    // The modifiers are given per event, so Ctrl or Shift may change in the middle of a gesture.
    // As in JUCE, the release still names the button that went up.
    void press (juce::Point<float> p, int mods = pointerLeft) { controller->mouseDown (makeMouseEvent (*view, p, Mods (mods))); }
    void drag (juce::Point<float> p, int mods = pointerLeft) { controller->mouseDrag (makeMouseEvent (*view, p, Mods (mods))); }
    void release (juce::Point<float> p, int mods = pointerLeft) { controller->mouseUp (makeMouseEvent (*view, p, Mods (mods))); }
    // Sends only the double-click event, without the presses and releases that come with a real
    // one, so whatever a test sees was done by that handler.
    void doubleClick (juce::Point<float> p) { controller->mouseDoubleClick (makeMouseEvent (*view, p, Mods (pointerLeft), p, 2)); }

    std::set<Uuid> selectedModules() const
    {
        std::set<Uuid> ids;
        for (auto* n : view->getSelectedNodeComponents())
            ids.insert (n->getNodeId());
        return ids;
    }
    // The direction counts: a cable from A to B makes connected (a, b) true and connected (b, a)
    // false. The edges are read under the graph's mutex.
    bool connected (Uuid from, Uuid to)
    {
        const std::scoped_lock lock (graph.mutex);
        for (const auto& [id, edge] : graph.edges)
            if (edge.fromNode == from && edge.toNode == to)
                return true;
        return false;
    }
    std::size_t moduleCount()
    {
        const std::scoped_lock lock (graph.mutex);
        return graph.nodes.size();
    }

    std::shared_ptr<DuplicableTestModule> a, b, c;
    // Declared before the controller, which writes to it, so it is destroyed after the controller.
    ui::CanvasGraphState state;
    std::unique_ptr<ui::CanvasPointerController> controller;
    std::vector<Uuid> nodeMenus;
    int canvasMenus = 0;
    std::vector<ui::GraphDialogModel> dialogs;
    bool dialogOpen = false;
};

//==============================================================================
// Presses

TEST_F (CanvasPointerControllerTest, EachPressStartsWhatItsPlaceAndButtonAskAndAClickWithoutMovementRecordsNothing)
{
    // Connecting through the graph itself bypasses the undo history, so this cable adds no
    // submitted name and the later check for an empty list still holds.
    const auto ab = graph.connect (a->outputPin (0), b->inputPin (0))->id;
    rebuild();
    const auto cableAt = cablePoint (graph.edges.at (ab));

    // Names the one gesture flag a press is expected to raise. The checks below compare all four
    // flags for each row, so a press that starts a second gesture fails too.
    enum class Started { nothing, cableDrag, nodeDrag, lasso, pan };
    struct Row
    {
        const char* name;
        // A function instead of a fixed point, because the places are looked up when the row runs,
        // from the layout as it is by then.
        std::function<juce::Point<float>()> where;
        int mods;
        Started started;
        // C is selected before each press, which separates three outcomes: the selection is kept
        // ({ c }), replaced by the pressed module ({ a } or { b }), or cleared by selecting the
        // cable ({}). Pressing empty space still shows C, since a plain click there clears only
        // later.
        std::set<Uuid> selectedAfterPress;   // modules
        bool cableSelected;
        int nodeMenus, canvasMenus;
        bool imguiSeesPress = false;         // only presses that are ImGui's reach it
    };
    const std::vector<Row> rows {
        { "left on a pin", [&] { return pinPoint (a, true); }, pointerLeft, Started::cableDrag, { a->id }, false, 0, 0 },
        { "left on a body", [&] { return bodyPoint (b); }, pointerLeft, Started::nodeDrag, { b->id }, false, 0, 0 },
        { "left on a cable", [&] { return cableAt; }, pointerLeft, Started::nothing, {}, true, 0, 0 },
        { "left on empty space", [&] { return emptyPoint; }, pointerLeft, Started::lasso, { c->id }, false, 0, 0 },
        { "middle anywhere", [&] { return bodyPoint (a); }, pointerMiddle, Started::pan, { c->id }, false, 0, 0 },
        { "right on a body", [&] { return bodyPoint (a); }, pointerRight, Started::nothing, { a->id }, false, 1, 0 },
        { "right on a cable", [&] { return cableAt; }, pointerRight, Started::nothing, {}, true, 0, 1 },
        { "right on empty space", [&] { return emptyPoint; }, pointerRight, Started::nothing, { c->id }, false, 0, 1 },
        { "left on the top bar", [&] { return juce::Point<float> (200.0f, 10.0f); }, pointerLeft, Started::nothing, { c->id }, false, 0, 0, true },
    };

    // Replaces the hook that passes button states on to ImGui, so the rows can tell a press
    // handled by the canvas from one passed on. Only the top bar row expects a pass.
    bool imguiButtonDown = false;
    controller->getHooks().setImGuiButtons = [&] (bool left, bool right, bool middle) { imguiButtonDown = left || right || middle; };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row starts from the same selection and from empty menu counts, so the rows do not
        // depend on their order.
        selectOnly ({ c->id });
        nodeMenus.clear();
        canvasMenus = 0;
        const auto p = row.where();
        press (p, row.mods);

        EXPECT_EQ (state.cableDragActive, row.started == Started::cableDrag);
        EXPECT_EQ (state.nodeDragActive, row.started == Started::nodeDrag);
        EXPECT_EQ (state.lassoActive, row.started == Started::lasso);
        EXPECT_EQ (state.panning, row.started == Started::pan);
        EXPECT_EQ (selectedModules(), row.selectedAfterPress);
        EXPECT_EQ (view->getEdgeComponents().at (ab)->isSelected(), row.cableSelected);
        EXPECT_EQ (static_cast<int> (nodeMenus.size()), row.nodeMenus);
        EXPECT_EQ (canvasMenus, row.canvasMenus);
        EXPECT_EQ (imguiButtonDown, row.imguiSeesPress);

        release (p, row.mods);
        EXPECT_FALSE (imguiButtonDown);
        EXPECT_FALSE (controller->isInteractionActive());
        // The streamed front() is evaluated only if the check fails, and then the list has an
        // entry.
        EXPECT_TRUE (submittedNames.empty()) << submittedNames.front();
        // The cable rows leave the cable selected, and the next row compares its flag again.
        view->getEdgeComponents().at (ab)->setSelected (false);
    }
}

// A plain click on a module that is already part of the selection keeps both, which lets a drag
// begun there move them together. Shift on B then removes only B and leaves A.
TEST_F (CanvasPointerControllerTest, SelectionClicksKeepAMultiSelectionAndShiftTogglesOneModule)
{
    selectOnly ({ a->id, b->id });
    press (bodyPoint (a));
    release (bodyPoint (a));
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { a->id, b->id }));

    press (bodyPoint (b), pointerLeft | pointerShift);
    release (bodyPoint (b), pointerLeft | pointerShift);
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { a->id }));

    // A plain click on empty space clears the selection; with Shift it keeps it.
    press (emptyPoint, pointerLeft | pointerShift);
    release (emptyPoint, pointerLeft | pointerShift);
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { a->id }));
    press (emptyPoint);
    release (emptyPoint);
    EXPECT_TRUE (selectedModules().empty());
}

// Tries two ways a press is not the canvas's: a dialog is open, or the view shows another mode
// than the graph. In both the press falls on A's body, where it would otherwise select A and start
// a drag.
TEST_F (CanvasPointerControllerTest, PressesOverAnOpenDialogOrOutsideTheGraphViewBelongToImGui)
{
    dialogOpen = true;
    press (bodyPoint (a));
    EXPECT_FALSE (controller->isInteractionActive());
    // The controller remembers that this press belonged to the user interface; being idle alone
    // would not show that.
    EXPECT_TRUE (controller->wasPointerDownOverUi());
    release (bodyPoint (a));

    dialogOpen = false;
    view->setFrontPanelViewMode (ui::EditorViewMode::operate);
    press (bodyPoint (a));
    EXPECT_FALSE (controller->isInteractionActive());
    EXPECT_TRUE (selectedModules().empty());
}

//==============================================================================
// Node drag

TEST_F (CanvasPointerControllerTest, ANodeDragMovesTheSelectionAsOneUndoStepSnappedToTheGraphGrid)
{
    // The snap settings are read from this panel state, so each row can change them without
    // rebuilding anything.
    ns::FrontPanelState panel;
    view->setPatchDocument (nullptr, &panel);
    // Computed once for all rows; it stays right because each row ends with an undo that puts A
    // back at (40, 40).
    const auto start = bodyPoint (a);

    // Unsnapped, A ends at 40 + 33 = 73 and 40 + 17 = 57. On a grid of 20 these round to 80 and
    // 60. A grid of 0 gives the same result as 20, so a zero size does no harm, and with 1000 both
    // coordinates land on 0.
    struct Row
    {
        bool snap;
        float grid;
        juce::Point<float> expected;
    };
    // A starts at (40, 40) and the pointer moves by (33, 17).
    for (const auto& row : { Row { false, 20.0f, { 73.0f, 57.0f } }, Row { true, 20.0f, { 80.0f, 60.0f } },
                             Row { true, 0.0f, { 80.0f, 60.0f } }, Row { true, 1000.0f, { 0.0f, 0.0f } } })
    {
        SCOPED_TRACE (testing::Message() << "snap " << row.snap << " grid " << row.grid);
        panel.snap.graphEnabled = row.snap;
        panel.snap.graphGridSize = row.grid;
        submittedNames.clear();
        press (start);
        drag (start + juce::Point<float> (10.0f, 5.0f));
        // Both drags are measured from the press, so the total is (33, 17). Adding up the events
        // would give (43, 22) and miss the expected place.
        drag (start + juce::Point<float> (33.0f, 17.0f));
        release (start + juce::Point<float> (33.0f, 17.0f));

        EXPECT_EQ (node (a).getGraphPosition(), row.expected);
        // Two drag events and a release make a single step, submitted when the gesture ends.
        EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Move Node" }));
        history.undo();
        EXPECT_EQ (node (a).getGraphPosition(), juce::Point<float> (40.0f, 40.0f));
    }
    // The panel is a local variable, so the view is detached from it before it goes out of scope.
    view->setPatchDocument (nullptr, nullptr);
}

// The drag starts on A only, yet C must move by the same (25, 30): from (400, 300) to (425, 330).
// One undo then has to bring both back, which is checked on C, the module that was not under the
// pointer.
TEST_F (CanvasPointerControllerTest, DraggingTwoSelectedModulesRecordsOneMoveOfBoth)
{
    selectOnly ({ a->id, c->id });
    const auto start = bodyPoint (a);
    press (start);
    drag (start + juce::Point<float> (25.0f, 30.0f));
    release (start + juce::Point<float> (25.0f, 30.0f));

    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Move Nodes" }));
    EXPECT_EQ (node (a).getGraphPosition(), juce::Point<float> (65.0f, 70.0f));
    EXPECT_EQ (node (c).getGraphPosition(), juce::Point<float> (425.0f, 330.0f));
    history.undo();
    EXPECT_EQ (node (c).getGraphPosition(), juce::Point<float> (400.0f, 300.0f));
}

// Ctrl goes down only after the drag has begun and A has already moved by 20. From then on a clone
// follows the pointer and A returns to its place.
TEST_F (CanvasPointerControllerTest, ACtrlDragRecordsOneCloneStepAndLeavesTheSourceWhereItWas)
{
    const auto start = bodyPoint (a);
    press (start);
    drag (start + juce::Point<float> (20.0f, 0.0f));
    drag (start + juce::Point<float> (50.0f, 60.0f), pointerLeft | pointerCtrl);
    drag (start + juce::Point<float> (60.0f, 80.0f), pointerLeft | pointerCtrl);
    release (start + juce::Point<float> (60.0f, 80.0f), pointerLeft | pointerCtrl);

    // Three modules and one clone. The second Ctrl drag event moves the existing clone instead of
    // making another.
    EXPECT_EQ (moduleCount(), 4u);
    EXPECT_EQ (node (a).getGraphPosition(), juce::Point<float> (40.0f, 40.0f));
    ASSERT_EQ (submittedNames.size(), 1u);
    const auto clones = selectedModules();
    ASSERT_EQ (clones.size(), 1u);
    // The clone's place is A's original position plus the whole way from the press: 40 + 60 = 100
    // and 40 + 80 = 120, with the part dragged before Ctrl included.
    EXPECT_EQ (view->findNodeComponent (*clones.begin())->getGraphPosition(), juce::Point<float> (100.0f, 120.0f));

    history.undo();
    EXPECT_EQ (moduleCount(), 3u);
    // Undo removes the clone and also gives the selection back to the source module.
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { a->id }));
}

// Cancelling a Ctrl drag used to leave its clones in the graph with no undo step recording them.
TEST_F (CanvasPointerControllerTest, ACancelledCtrlDragLeavesTheGraphAsItWasWithNoUndoStep)
{
    const auto ab = graph.connect (a->outputPin (0), b->inputPin (0))->id;
    rebuild();
    // The cable between the two modules is selected as well, so the clones bring a copy of it that
    // a cancel must also remove.
    selectOnly ({ a->id, b->id }, { ab });

    // Each entry interrupts the drag in its own way. The second also clicks on empty space, which
    // clears the selection, so the loop selects the modules and the cable again before each drag.
    const std::vector<std::pair<const char*, std::function<void()>>> cancels {
        { "focus loss", [&] { controller->focusLost(); } },
        { "a new press", [&] { press (emptyPoint); release (emptyPoint); } },
        { "a menu", [&] { controller->openCanvasContextMenu (emptyPoint); } },
    };
    for (const auto& [name, cancel] : cancels)
    {
        SCOPED_TRACE (name);
        selectOnly ({ a->id, b->id }, { ab });
        const auto start = bodyPoint (a);
        press (start);
        drag (start + juce::Point<float> (30.0f, 40.0f), pointerLeft | pointerCtrl);
        // Confirms that clones exist before the cancel: 3 modules plus 2 make 5, and the copied
        // cable makes 2 edges. Without this the checks below could pass on a drag that cloned
        // nothing.
        ASSERT_EQ (moduleCount(), 5u);
        ASSERT_EQ (graph.edges.size(), 2u);

        cancel();
        EXPECT_EQ (moduleCount(), 3u);
        EXPECT_EQ (graph.edges.size(), 1u);
        EXPECT_TRUE (graph.edges.contains (ab));
        // The view is checked besides the graph, since a clone's component could remain on the
        // canvas after its module is gone.
        EXPECT_EQ (view->getNodeComponents().size(), 3u);
        EXPECT_EQ (node (a).getGraphPosition(), juce::Point<float> (40.0f, 40.0f));
        EXPECT_EQ (node (b).getGraphPosition(), juce::Point<float> (400.0f, 40.0f));
        EXPECT_TRUE (submittedNames.empty());
        // Looks at the history itself, besides the submitted names. The cable was made without the
        // history, so nothing at all may be there to undo.
        EXPECT_FALSE (history.canUndo());
        EXPECT_FALSE (controller->isInteractionActive());
    }
}

// Contrasts the two ways a drag can end without a release event. cancelPointerInteraction puts the
// module back and records nothing; completePointerInteraction treats the last position, 40 + 30
// and 40 + 40, as the result and records the move.
TEST_F (CanvasPointerControllerTest, ACancelledPlainDragPutsTheModulesBackAndALostReleaseKeepsTheMove)
{
    const auto start = bodyPoint (a);
    press (start);
    drag (start + juce::Point<float> (30.0f, 40.0f));
    controller->cancelPointerInteraction();
    EXPECT_EQ (node (a).getGraphPosition(), juce::Point<float> (40.0f, 40.0f));
    EXPECT_TRUE (submittedNames.empty());

    press (start);
    drag (start + juce::Point<float> (30.0f, 40.0f));
    controller->completePointerInteraction();
    EXPECT_EQ (node (a).getGraphPosition(), juce::Point<float> (70.0f, 80.0f));
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Move Node" }));
}

// Between two pointer events the dragged module, or the module whose pin a cable hangs on, leaves
// the view. The drag and release that follow must cope with a component that no longer exists.
TEST_F (CanvasPointerControllerTest, AModuleTakenAwayMidDragEndsTheDragWithoutACrashOrAStep)
{
    const auto start = bodyPoint (a);
    press (start);
    drag (start + juce::Point<float> (30.0f, 40.0f));
    view->removeNodeAndComponent (a->id);
    drag (start + juce::Point<float> (50.0f, 40.0f));
    release (start + juce::Point<float> (50.0f, 40.0f));
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_FALSE (controller->isInteractionActive());

    // The same for a cable dragged from a pin of a module that goes.
    const auto from = pinPoint (b, false);
    // The pin's place was taken while B was still in the view; after the removal it could not be
    // looked up.
    press (from);
    ASSERT_TRUE (state.cableDragActive);
    view->removeNodeAndComponent (b->id);
    drag (pinPoint (c, false));
    release (pinPoint (c, false));
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_FALSE (controller->isInteractionActive());
}

//==============================================================================
// Cables

TEST_F (CanvasPointerControllerTest, ACableDraggedFromAPinConnectsOnlyOverAPinOfTheOtherSide)
{
    // Each row drags from A's output and drops somewhere else. The connecting row comes last,
    // because its cable stays in the graph and the earlier rows expect A and B to be unconnected.
    struct Row
    {
        const char* name;
        std::function<juce::Point<float>()> drop;
        bool connects;
    };
    const std::vector<Row> rows {
        { "over nothing", [&] { return emptyPoint; }, false },
        { "over its own pin", [&] { return pinPoint (a, true); }, false },
        { "over an input", [&] { return pinPoint (b, false); }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        press (pinPoint (a, true));
        drag (row.drop());
        release (row.drop());
        EXPECT_EQ (connected (a->id, b->id), row.connects);
        // The list of names grows over the rows, so the two rows before the last must leave it
        // empty and the last adds exactly one.
        EXPECT_EQ (submittedNames.size(), row.connects ? 1u : 0u);
    }
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Add Edge" }));
    history.undo();
    EXPECT_FALSE (connected (a->id, b->id));

    // From an input to another input: nothing; from an input back to an output: connected.
    press (pinPoint (c, false));
    // There is no drag event here: the point of the release alone decides what the cable meets.
    // Two inputs cannot be joined, so the count stays at the one step from the rows above.
    release (pinPoint (b, false));
    EXPECT_EQ (submittedNames.size(), 1u);
    press (pinPoint (c, false));
    release (pinPoint (a, true));
    // Although the cable was drawn from C's input, the edge runs from A's output to C's input; the
    // order of drawing does not set its direction.
    EXPECT_TRUE (connected (a->id, c->id));
}

// With Shift, a press on a connected input takes hold of the existing cable's end instead of
// starting a new cable. Removing the old connection and adding the new one is one step, so a
// single undo restores A to B.
TEST_F (CanvasPointerControllerTest, ShiftDraggingAConnectedPinReroutesItsCableAsOneStep)
{
    graph.connect (a->outputPin (0), b->inputPin (0));
    rebuild();
    press (pinPoint (b, false), pointerLeft | pointerShift);
    ASSERT_TRUE (state.cableDragActive);
    drag (pinPoint (c, false), pointerLeft | pointerShift);
    release (pinPoint (c, false), pointerLeft | pointerShift);

    EXPECT_FALSE (connected (a->id, b->id));
    EXPECT_TRUE (connected (a->id, c->id));
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Reconnect Edge" }));
    history.undo();
    EXPECT_TRUE (connected (a->id, b->id));
}

// The pointer is over a valid input when the gesture is completed, so only the missing release
// keeps the cable from connecting. This differs from a node drag, which completePointerInteraction
// keeps.
TEST_F (CanvasPointerControllerTest, ALostReleaseNeverConnectsADraggedCable)
{
    press (pinPoint (a, true));
    drag (pinPoint (b, false));
    controller->completePointerInteraction();
    EXPECT_FALSE (connected (a->id, b->id));
    EXPECT_TRUE (submittedNames.empty());
}

// The timer can see the button up before the release event is delivered: a release that arrives
// after the gesture was taken for lost ends the cable where it was released, once; a release that
// truly was lost stays so once a new press has come, and a re-routed cable stays where it was.
TEST_F (CanvasPointerControllerTest, ACableReleaseArrivingAfterTheTimerGaveUpOnItStillConnectsOnce)
{
    press (pinPoint (a, true));
    drag (pinPoint (b, false));
    controller->completePointerInteraction();
    ASSERT_FALSE (connected (a->id, b->id));
    // The late release supplies the end point the lost gesture was waiting for, and the edge is
    // added as an ordinary step.
    release (pinPoint (b, false));
    EXPECT_TRUE (connected (a->id, b->id));
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Add Edge" }));
    // The late release may be used once; after that nothing is waiting, so another release over C
    // finds no cable to end.
    release (pinPoint (c, false));
    EXPECT_FALSE (connected (a->id, c->id)) << "a second release is not the cable's";

    press (pinPoint (a, true));
    drag (pinPoint (c, false));
    controller->completePointerInteraction();
    // A new press shows that the old gesture is over. The release over C then ends this press and
    // must not revive the cable from A.
    press (emptyPoint);
    release (pinPoint (c, false));
    EXPECT_FALSE (connected (a->id, c->id)) << "after a new press the lost release stays lost";

    press (pinPoint (b, false), pointerLeft | pointerShift);
    drag (pinPoint (c, false), pointerLeft | pointerShift);
    controller->completePointerInteraction();
    release (pinPoint (c, false), pointerLeft | pointerShift);
    EXPECT_TRUE (connected (a->id, b->id));
    EXPECT_FALSE (connected (a->id, c->id)) << "a re-route taken for lost is put back for good";
    // Still only the first "Add Edge": neither the lost cable to C nor the abandoned re-route
    // submitted a step.
    EXPECT_EQ (submittedNames.size(), 1u);
}

//==============================================================================
// Lasso

TEST_F (CanvasPointerControllerTest, TheLassoStartsSelectingAtThreePixels)
{
    // Measures from the frame's edge, because the test depends on single pixels between the
    // lasso's corner and the module.
    const auto frame = ui::nodeFrameBounds (node (a), transform());
    // Just outside A's bottom-right corner, dragged up and left into it by 2 and then 3 pixels.
    const juce::Point<float> start (frame.right() + 1.0f, frame.bottom() + 1.0f);
    press (start);
    // Two pixels are still under the threshold, so this counts as a click that has not moved.
    drag (start - juce::Point<float> (2.0f, 0.0f));
    EXPECT_TRUE (selectedModules().empty());
    drag (start - juce::Point<float> (3.0f, 0.0f));
    EXPECT_TRUE (selectedModules().empty());   // moved, but the rectangle still misses A
    // The corner is now 2 pixels inside the frame both ways, since the start lay 1 pixel outside
    // it. A is selected while the button is still down, and the release below only has to keep
    // that.
    drag (start - juce::Point<float> (3.0f, 3.0f));
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { a->id }));
    EXPECT_EQ (state.lassoEnd.x, start.x - 3.0f);
    release (start - juce::Point<float> (3.0f, 3.0f));
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { a->id }));
    EXPECT_FALSE (state.lassoActive);
    EXPECT_TRUE (submittedNames.empty());
}

//==============================================================================
// Wheel

TEST_F (CanvasPointerControllerTest, CtrlWheelZoomsAboutThePointerAndThePlainWheelPans)
{
    // A module far off, so that the view has room to scroll both ways.
    const auto far = addDuplicableModule (graph, { audioIn() }, "Far");
    // Stored before rebuild(), as in SetUp, so the view takes the distant module into its
    // scrollable area.
    records[far->id] = makeNodeRecord (far, 3000, 2000);
    rebuild();
    const juce::Point<float> pointer (300.0f, 250.0f);
    // Remembers which graph point lies under the pointer; zooming about the pointer must leave
    // this point there, here to within half a graph unit.
    const auto graphPointBefore = view->viewToGraph (pointer);
    const auto zoomBefore = view->getZoom();
    controller->mouseWheelMove (makeMouseEvent (*view, pointer, Mods (pointerCtrl)), makeWheel (0.0f, 0.2f));
    // The zoom changes by a factor: a wheel step of 0.2 multiplies it by exp (0.1), about 1.105.
    EXPECT_NEAR (view->getZoom(), zoomBefore * std::exp (0.1f), 1.0e-4f);
    EXPECT_NEAR (view->viewToGraph (pointer).x, graphPointBefore.x, 0.5f);
    EXPECT_NEAR (view->viewToGraph (pointer).y, graphPointBefore.y, 0.5f);

    // Far past the limit: held at 2.
    controller->mouseWheelMove (makeMouseEvent (*view, pointer, Mods (pointerCtrl)), makeWheel (0.0f, 10.0f));
    EXPECT_FLOAT_EQ (view->getZoom(), 2.0f);

    const auto scroll = view->getScrollOffset();
    controller->mouseWheelMove (makeMouseEvent (*view, pointer, Mods()), makeWheel (0.0f, -1.0f));
    // Without Ctrl, a wheel step of -1 raises the vertical scroll offset by the view's pan speed,
    // whatever zoom the lines above have left.
    EXPECT_NEAR (view->getScrollOffset().y, scroll.y + view->getTrackpadPanSpeed(), 0.5f);

    // Over a dialog the wheel is ImGui's.
    dialogOpen = true;
    const auto zoomed = view->getZoom();
    // The step is negative on purpose of the check: the zoom already stands at its limit of 2,
    // where zooming in would change nothing even if the canvas did take the event.
    controller->mouseWheelMove (makeMouseEvent (*view, pointer, Mods (pointerCtrl)), makeWheel (0.0f, -0.5f));
    EXPECT_FLOAT_EQ (view->getZoom(), zoomed);
}

//==============================================================================
// Double clicks and rename

TEST_F (CanvasPointerControllerTest, DoubleClicksDeleteACableRenameATitleAndInspectABody)
{
    const auto ab = graph.connect (a->outputPin (0), b->inputPin (0))->id;
    rebuild();
    doubleClick (cablePoint (graph.edges.at (ab)));
    EXPECT_FALSE (connected (a->id, b->id));
    // The cable goes through the history, so a deletion by double click can be undone like other
    // edits.
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Delete Edge" }));

    std::vector<std::pair<Uuid, std::string>> inspected;
    // Records the module and the parameter key of each request, so the body and the pin can be
    // compared after both double clicks.
    controller->getHooks().inspectorRequested = [&] (ui::NodeComponent& n, const std::string& key)
    { inspected.emplace_back (n.getNodeId(), key); };
    doubleClick (bodyPoint (c));
    EXPECT_EQ (state.inspectedNode, &node (c));
    EXPECT_TRUE (state.inspectorVisible);
    EXPECT_FALSE (controller->isRenameActive());
    // On a pin: its module, and the parameter the pin feeds (the test modules' second input).
    doubleClick (centreOf (ui::pinDotViewBounds (*node (b).getInputPins().back(), transform())));
    // The inspected module changes from C to B, and B also becomes the selection. The body of C
    // gives no parameter key, while B's last input pin gives "level".
    EXPECT_EQ (state.inspectedNode, &node (b));
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { b->id }));
    ASSERT_EQ (inspected.size(), 2u);
    EXPECT_EQ (inspected[0], std::make_pair (c->id, std::string()));
    EXPECT_EQ (inspected[1], std::make_pair (b->id, std::string ("level")));

    // The title line takes the same double click for a rename, so where the pointer lies inside
    // the module decides between inspecting and renaming.
    doubleClick (titlePoint (b));
    EXPECT_TRUE (controller->isRenameActive());
    EXPECT_EQ (state.renameTarget, &node (b));
}

// Calls applyRename directly with a module id and the typed text, without opening the field. The
// name is cleaned before it is used: "Lead Voice" loses its blank and becomes "LeadVoice", and
// undo and redo switch between that and "B".
TEST_F (CanvasPointerControllerTest, ARenameIsOneUndoStepAndATakenNameShowsTheDialog)
{
    controller->applyRename ({ b->id, "Lead Voice" });
    EXPECT_EQ (b->name, "LeadVoice");
    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Rename Module" }));
    history.undo();
    EXPECT_EQ (b->name, "B");
    history.redo();
    EXPECT_EQ (b->name, "LeadVoice");

    // Another module's name, typed with a dot: refused, the dialog shows the cleaned name.
    controller->applyRename ({ c->id, "Lead.Voice" });
    // The clash is found after cleaning: "Lead.Voice" differs from B's name as typed, but is equal
    // to it without the dot. C keeps its name and no step is submitted.
    EXPECT_EQ (c->name, "C");
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs.front().title, "Module name already used");
    EXPECT_EQ (dialogs.front().message, "LeadVoice");
    EXPECT_EQ (submittedNames.size(), 1u);

    // Unchanged, or nothing left after cleaning: closed silently.
    controller->applyRename ({ c->id, "C" });
    // " . " consists only of characters that cleaning removes, so no name is left to set. Both
    // counts below must stay as they were after the refused rename.
    controller->applyRename ({ c->id, " . " });
    EXPECT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (submittedNames.size(), 1u);
}

// The field is open when its module goes. Both the commit of the open field and a rename that
// names the module by its id must notice that it is gone and end quietly.
TEST_F (CanvasPointerControllerTest, ARenameOfAModuleThatWentMeanwhileEndsWithoutAStepOrADialog)
{
    doubleClick (titlePoint (b));
    ASSERT_TRUE (controller->isRenameActive());
    view->removeNodeAndComponent (b->id);   // as an undo of its creation would
    controller->finishNodeRename (true);
    controller->applyRename ({ b->id, "Other" });
    EXPECT_FALSE (controller->isRenameActive());
    EXPECT_TRUE (dialogs.empty());
    EXPECT_TRUE (submittedNames.empty());
}

TEST_F (CanvasPointerControllerTest, ARenameEndsWithoutAnEditOnEscapeAndCommitsOnAPressOutsideItsField)
{
    doubleClick (titlePoint (a));
    ASSERT_TRUE (controller->isRenameActive());
    // False discards the typed text, as Escape does. The target is cleared as well, so the state
    // does not go on pointing to a component that may later be removed.
    controller->finishNodeRename (false);
    EXPECT_FALSE (controller->isRenameActive());
    EXPECT_EQ (state.renameTarget, nullptr);

    // The field still holds the name it opened with: the commit changes nothing and shows nothing.
    doubleClick (titlePoint (a));
    // The press outside ends the rename first. Since the text equals the current name, the commit
    // takes the silent path and neither a step nor a dialog follows.
    press (emptyPoint);
    release (emptyPoint);
    EXPECT_FALSE (controller->isRenameActive());
    EXPECT_EQ (a->name, "A");
    EXPECT_TRUE (dialogs.empty());
    EXPECT_TRUE (submittedNames.empty());
}

//==============================================================================
// A host node showing its module's editor (a curve control's panel, which has size limits of its
// own and so a resize handle).

class CanvasPointerHostNodeTest : public CanvasPointerControllerTest
{
protected:
    // Adds one host node to the three plain modules. The checks are fatal, and GoogleTest does not
    // run a test's body after a fatal failure in SetUp, so the tests may use host without testing
    // it again.
    void SetUp() override
    {
        CanvasPointerControllerTest::SetUp();
        curve = Quorvane::Nimbrel::Processors::createProcessor ("CurveControlProcessor", &graph);
        ASSERT_NE (curve, nullptr);
        Quorvane::Loomwork::initialiseNewNode (*curve);
        graph.addNode (curve);
        // The record is marked as a host node before rebuild(), because the view must create a
        // HostNodeComponent for it; with another kind the cast below would give null.
        auto record = makeNodeRecord (curve, 40, 180);
        record->kind = ns::NodeDescriptor::hostNode;
        records[curve->id] = std::move (record);
        rebuild();
        host = dynamic_cast<ui::HostNodeComponent*> (view->findNodeComponent (curve->id));
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->isExpanded());
        // A handle without area could not be hit, and the resize test would then press on
        // something else.
        ASSERT_TRUE (ui::hostEditorResizeHandleBounds (*host, transform()).hasArea());
    }

    std::shared_ptr<NodeProcessor> curve;
    // A plain pointer to the component found in the view; the fixture does not own it.
    ui::HostNodeComponent* host = nullptr;
};

TEST_F (CanvasPointerHostNodeTest, DraggingTheResizeHandleIsOneUndoStepAndACancelGivesTheSizeBack)
{
    const auto handle = centreOf (ui::hostEditorResizeHandleBounds (*host, transform()));
    juce::MouseCursor::StandardCursorType cursor = juce::MouseCursor::NormalCursor;
    // Takes the place of the real cursor, so the test can see it change over the handle and go
    // back after the release.
    controller->getHooks().setMouseCursor = [&] (juce::MouseCursor::StandardCursorType c) { cursor = c; };
    controller->mouseMove (makeMouseEvent (*view, handle, Mods()));
    EXPECT_EQ (cursor, juce::MouseCursor::BottomRightCornerResizeCursor);

    // The sizes from before the press. The expected growth is the last pointer offset, 40 and 30,
    // and not the sum of both drag events, which would be 60 and 40.
    const auto width = host->getExpandedWidth(), height = host->getExpandedHeight();
    press (handle);
    // Pressing the handle also selects the module it belongs to.
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { curve->id }));
    drag (handle + juce::Point<float> (20.0f, 10.0f));
    drag (handle + juce::Point<float> (40.0f, 30.0f));
    release (handle + juce::Point<float> (40.0f, 30.0f));
    EXPECT_EQ (host->getExpandedWidth(), width + 40);
    EXPECT_EQ (host->getExpandedHeight(), height + 30);
    EXPECT_EQ (cursor, juce::MouseCursor::NormalCursor);
    EXPECT_FALSE (controller->isInteractionActive());
    EXPECT_EQ (submittedNames, std::vector<juce::String> { "Resize Editor" }) << "one step for the whole drag";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (host->getExpandedWidth(), width);
    EXPECT_EQ (host->getExpandedHeight(), height);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (host->getExpandedWidth(), width + 40);
    EXPECT_EQ (host->getExpandedHeight(), height + 30);

    // Cancelled mid-drag (Escape, focus lost): the size from the press comes back, with no step.
    const auto grown = centreOf (ui::hostEditorResizeHandleBounds (*host, transform()));
    // The handle sits on the editor's corner and has moved with the redone size, so its place is
    // looked up again.
    press (grown);
    drag (grown + juce::Point<float> (30.0f, 20.0f));
    // The size follows the pointer during the drag: 40 from the first resize and 30 from this one.
    // The cancel must therefore undo a change that has already been made, back to the size at this
    // press and not to the first one.
    ASSERT_EQ (host->getExpandedWidth(), width + 70);
    controller->cancelPointerInteraction();
    EXPECT_EQ (host->getExpandedWidth(), width + 40);
    EXPECT_EQ (host->getExpandedHeight(), height + 30);
    EXPECT_EQ (submittedNames.size(), 1u);
    EXPECT_FALSE (controller->isInteractionActive());
}

// The open editor lies inside the node, so presses on it are shared: the controller takes the
// selection and leaves the rest. That is why no interaction is active even while the button is
// down.
TEST_F (CanvasPointerHostNodeTest, PressesOnTheOpenEditorSelectItsModuleAndLeaveTheRestToTheEditor)
{
    const auto editor = centreOf (ui::inlineEditorBounds (*host, transform()));

    // Left: the module is selected and the press is the editor's (no drag starts).
    press (editor);
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { curve->id }));
    EXPECT_FALSE (controller->isInteractionActive());
    release (editor);

    // Right: the module's menu, unless the editor takes the right click itself.
    selectOnly ({});
    // The selection was emptied first, so the menu and the later selection can only come from the
    // right press itself.
    press (editor, pointerRight);
    EXPECT_EQ (nodeMenus, (std::vector<Uuid> { curve->id }));
    release (editor, pointerRight);
    // Now the editor claims the right click: the menu count stays at 1, but the module is still
    // selected.
    controller->getHooks().editorHandlesContextClick = [] (const ui::NodeComponent&) { return true; };
    selectOnly ({});
    press (editor, pointerRight);
    EXPECT_EQ (nodeMenus.size(), 1u);
    EXPECT_EQ (selectedModules(), (std::set<Uuid> { curve->id }));
    release (editor, pointerRight);

    // A double click on the editor does nothing to the graph.
    doubleClick (editor);
    EXPECT_FALSE (controller->isRenameActive());
    // Elsewhere on a module a double click inspects or renames; over the editor neither may
    // happen, and the inspected module stays unset.
    EXPECT_EQ (state.inspectedNode, nullptr);
}

TEST_F (CanvasPointerHostNodeTest, TheExpandButtonClosesAndOpensTheEditor)
{
    // The middle of the 18-unit square 25 units left of the body's right edge, 7 below its top; the
    // collapsed node is narrower, so the button moves with it.
    const auto button = [&]
    {
        // The bounds are read on each call, because closing the editor makes the node narrower and
        // the button moves with its right edge.
        const auto body = ui::nodeViewBounds (*host, transform());
        const auto z = view->getZoom();
        // From the right edge 25 - 9 = 16 units, and from the top 7 + 9 = 16, both scaled by the
        // zoom.
        return juce::Point<float> (body.right() - 16.0f * z, body.y + 16.0f * z);
    };
    press (button());
    release (button());
    // The click has already taken effect here, and no gesture is left over that could catch the
    // next press.
    EXPECT_FALSE (host->isExpanded());
    EXPECT_FALSE (controller->isInteractionActive());
    press (button());
    release (button());
    EXPECT_TRUE (host->isExpanded());
    // Opening and closing the editor changes only how the node is shown in this test's steps, and
    // neither click is submitted to the undo history.
    EXPECT_TRUE (submittedNames.empty());
}

} // namespace
} // namespace nimbrel::test
