// Selection, background gestures, wheel zoom and pan, the key map and the rapid-Escape mute of the
// graph view, driven by events made in the test.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "SyntheticMouse.h"

#include <cmath>
#include <limits>

namespace nimbrel::test
{
namespace
{

const juce::ModifierKeys inputCtrl { juce::ModifierKeys::ctrlModifier };
const juce::ModifierKeys inputLeft { juce::ModifierKeys::leftButtonModifier };

// The handlers of the view are called directly with made events, so no real pointer or window
// focus is involved. The helpers send single steps of a gesture: a test that presses must also
// send the release if a later step needs an idle view.
class GraphViewInputTest : public GraphViewTest
{
protected:
    // Shown, so that finding the component under the pointer works as on screen.
    void SetUp() override
    {
        GraphViewTest::SetUp();
        view->setVisible (true);
    }

    // A at the left feeding B far to the right: one long cable between them.
    void buildTwoConnectedNodes()
    {
        // The nodes are far apart in both directions, which gives the cable bounds with a real
        // width and height and leaves empty background around (200, 280), where several tests
        // press.
        a = addRecordedNode ({ audioOut() }, "A", 10, 120);
        b = addRecordedNode ({ audioIn() }, "B", 300, 20);
        cable = graph.connect (a->outputPin (0), b->inputPin (0));
        // Fatal assertions need a function that returns void, which is why the results go into
        // members and not into a return value.
        ASSERT_TRUE (cable);
        rebuild();
    }

    // Looks the component up on each call, because a rebuild or a clear may replace it. The view
    // keeps ownership, and at() throws when the cable has no component.
    ui::EdgeComponent* cableComponent() const { return view->getEdgeComponents().at (cable->id).get(); }

    void press (juce::Point<float> at, juce::ModifierKeys mods = inputLeft)
    {
        view->mouseDown (makeMouseEvent (*view, at, mods));
    }

    void dragTo (juce::Point<float> from, juce::Point<float> to)
    {
        // The current position goes first and the press position last. The latter must match the
        // point given to press(), as the lasso is measured from where the button went down.
        view->mouseDrag (makeMouseEvent (*view, to, inputLeft, from));
    }

    void wheel (float delta, juce::ModifierKeys mods = inputCtrl)
    {
        // The pointer is always at (150, 120) and only the vertical delta is set. With Ctrl, the
        // default, the wheel zooms; with empty modifiers it scrolls.
        view->mouseWheelMove (makeMouseEvent (*view, { 150.0f, 120.0f }, mods), makeWheel (0.0f, delta));
    }

    // Empty until buildTwoConnectedNodes() has run, so cableComponent() may only be called after
    // it.
    std::shared_ptr<TestNode> a, b;
    std::optional<Graph::Edge> cable;
};

TEST_F (GraphViewInputTest, MenuButtonCoversItsOwnRectangleAndEveryOtherPressStartsALasso)
{
    struct Case { juce::Point<float> at; bool opensMenu; };
    // The corners (8, 8) and (87, 39) belong to the button while x = 88 and y = 40 do not: the
    // right and bottom edges are exclusive, giving 80 by 32 pixels.
    for (const auto& c : { Case { { 87.0f, 39.0f }, true }, Case { { 8.0f, 8.0f }, true },
                           Case { { 88.0f, 39.0f }, false }, Case { { 87.0f, 40.0f }, false } })
    {
        int menuCalls = 0;
        view->onMenuButtonPressed = [&] (juce::Point<float>) { ++menuCalls; };
        press (c.at);
        EXPECT_EQ (menuCalls, c.opensMenu ? 1 : 0) << c.at.toString();
        // Exactly one of the two happens on a press: a press that opens the menu must not begin a
        // lasso as well.
        EXPECT_EQ (view->isLassoShown(), ! c.opensMenu) << c.at.toString();
        // Ends the gesture so that the next case starts from an idle view.
        view->mouseUp (makeMouseEvent (*view, c.at));
        EXPECT_FALSE (view->isLassoShown());
    }
}

TEST_F (GraphViewInputTest, LassoTakesACableOnlyWhenItSpansTheCablesWholeWidth)
{
    buildTwoConnectedNodes();
    const auto bounds = cableComponent()->getBounds().toFloat();
    // Guards the premise of the first lasso: it is 20 px wide, so it can only fail to span the
    // cable if the cable is clearly wider than that.
    ASSERT_GT (bounds.getWidth(), 60.0f);

    // Down through the middle of the cable, top to bottom: crosses it but not its width.
    const juce::Point<float> top (bounds.getCentreX() - 10.0f, bounds.getY() - 4.0f);
    press (top);
    dragTo (top, { bounds.getCentreX() + 10.0f, bounds.getBottom() + 4.0f });
    // The selection is checked before the release because the lasso updates it live, during the
    // drag.
    EXPECT_FALSE (cableComponent()->isSelected());
    EXPECT_FALSE (view->isEdgeGroupSelection());
    view->mouseUp (makeMouseEvent (*view, top));

    // A flat band wider than the cable, far shorter than its height.
    const juce::Point<float> left (bounds.getX() - 2.0f, bounds.getCentreY() - 3.0f);
    // This band extends 2 px past each end of the cable but is just 6 px high, so full height is
    // not required, only full width.
    press (left);
    dragTo (left, { bounds.getRight() + 2.0f, bounds.getCentreY() + 3.0f });
    EXPECT_TRUE (cableComponent()->isSelected());
    EXPECT_TRUE (view->isEdgeGroupSelection());
    view->mouseUp (makeMouseEvent (*view, left));
    EXPECT_TRUE (cableComponent()->isSelected()) << "the selection stays after the release";
}

TEST_F (GraphViewInputTest, LassoSelectsTheNodesItTouchesAndABackgroundPressClearsThem)
{
    buildTwoConnectedNodes();
    int notices = 0;
    ui::NodeComponent* last = nullptr;
    view->hooks.onNodeSelected = [&] (ui::NodeComponent* node) { ++notices; last = node; };

    auto* nodeA = view->findNodeComponent (a->id);
    // Taken in the parent's coordinates, which include the node's transform, because the lasso is
    // given in view coordinates.
    const auto areaA = nodeA->getBoundsInParent().toFloat();
    // The press is 5 px outside the corner so that it falls on the background, and the drag ends 3
    // px inside. Touching the node is enough, unlike for a cable.
    press (areaA.getTopLeft() - juce::Point<float> (5.0f, 5.0f));
    dragTo (areaA.getTopLeft() - juce::Point<float> (5.0f, 5.0f), areaA.getTopLeft() + juce::Point<float> (3.0f, 3.0f));
    EXPECT_TRUE (nodeA->isSelected());
    EXPECT_FALSE (view->findNodeComponent (b->id)->isSelected());
    EXPECT_TRUE (view->isNodeGroupSelection());
    EXPECT_EQ (last, nodeA);
    view->mouseUp (makeMouseEvent (*view, {}));

    // The drag may send more than one notice, so only the difference caused by the next press is
    // checked: a single notice with a null node, meaning nothing is selected.
    const auto before = notices;
    press ({ 200.0f, 280.0f });
    EXPECT_FALSE (nodeA->isSelected());
    EXPECT_FALSE (view->isNodeGroupSelection());
    EXPECT_EQ (notices, before + 1);
    EXPECT_EQ (last, nullptr);
}

TEST_F (GraphViewInputTest, SelectAllSetsBothGroupFlagsAndCableClicksFollowThem)
{
    buildTwoConnectedNodes();
    view->selectAll();
    EXPECT_EQ (view->getSelectedNodeComponents().size(), 2u);
    EXPECT_TRUE (view->isNodeGroupSelection() && view->isEdgeGroupSelection());

    // A plain click on a selected cable of a group flips only that cable.
    view->toggleEdgeSelection (cableComponent(), makeMouseEvent (*cableComponent(), {}));
    EXPECT_FALSE (cableComponent()->isSelected());
    EXPECT_EQ (view->getSelectedNodeComponents().size(), 2u);

    // Outside a group a plain click selects the cable alone.
    press ({ 200.0f, 280.0f });
    view->mouseUp (makeMouseEvent (*view, {}));
    // Selects A directly, without a lasso or selectAll(), so no group flag is set and the click on
    // the cable has to replace this selection.
    view->findNodeComponent (a->id)->setSelected (true);
    view->toggleEdgeSelection (cableComponent(), makeMouseEvent (*cableComponent(), {}));
    EXPECT_TRUE (cableComponent()->isSelected());
    EXPECT_TRUE (view->getSelectedNodeComponents().empty());
}

TEST_F (GraphViewInputTest, DoubleClickOnAPinSelectsOnlyItsNodeAndRevealsThePin)
{
    buildTwoConnectedNodes();
    // Starting with everything selected and both group flags set gives the call something to undo:
    // B must be the only node left, the cable unselected and both flags cleared.
    view->selectAll();
    ui::NodeComponent* revealedNode = nullptr;
    Uuid revealedPin;
    view->hooks.revealParameterById = [&] (ui::NodeComponent* node, Uuid pin) { revealedNode = node; revealedPin = pin; };

    auto* pin = pinOf (*b, b->inputPin (0));
    view->selectOnlyPinNode (pin, makeMouseEvent (*pin, {}));
    EXPECT_EQ (view->getSelectedNodeComponents(), std::vector<ui::NodeComponent*> { view->findNodeComponent (b->id) });
    EXPECT_FALSE (cableComponent()->isSelected());
    EXPECT_FALSE (view->isNodeGroupSelection() || view->isEdgeGroupSelection());
    EXPECT_EQ (revealedNode, view->findNodeComponent (b->id));
    EXPECT_EQ (revealedPin, b->inputPin (0));
}

//==============================================================================
TEST_F (GraphViewInputTest, CtrlWheelZoomsOnlyOnceTheDeltasAddUpPastTheThreshold)
{
    buildTwoConnectedNodes();
    const auto start = view->getZoom();
    // Two steps add up to 0.008, which is still below the threshold, and the zoom must not move at
    // all. The third brings the sum to 0.012 and passes it.
    wheel (0.004f);
    wheel (0.004f);
    EXPECT_EQ (view->getZoom(), start);
    wheel (0.004f);
    // The whole sum is applied, not just the last step: exp (0.5 * 0.012) = exp (0.006), about
    // 1.006 times the starting zoom. The pending amount then returns to zero, so nothing is
    // counted twice.
    EXPECT_NEAR (view->getZoom(), start * std::exp (0.5f * 0.012f), 1.0e-4f);
    EXPECT_EQ (view->getPendingWheelZoom(), 0.0f);
    EXPECT_TRUE (view->isZoomSnapshotActive());
    // The snapshot is taken down later by the message loop, so the test has to pump messages for
    // it to go.
    EXPECT_TRUE (pumpUntil ([&] { return ! view->isZoomSnapshotActive(); }, 2000)) << "removed after the movement";
}

TEST_F (GraphViewInputTest, WheelZoomKeepsTheGraphPointUnderThePointer)
{
    buildTwoConnectedNodes();
    const juce::Point<float> anchor (150.0f, 120.0f);
    // Read before zooming; converting the same graph point back afterwards shows how far it slid
    // from under the pointer.
    const auto graphPoint = view->viewToGraph (anchor);
    view->zoomViewBy (1.5f, anchor);
    // Removes the snapshot at once instead of waiting for the message loop, so that the node
    // transforms checked below are in their settled state.
    view->removeZoomSnapshot();
    EXPECT_NEAR (view->getZoom(), 1.5f, 1.0e-5f);
    const auto after = view->graphToView (graphPoint);
    // The scroll bars may not go below their range start; within it the point stays put.
    if (view->getHorizontalScrollBar().getCurrentRangeStart() > view->getHorizontalScrollBar().getMinimumRangeLimit())
    {
        EXPECT_NEAR (after.x, anchor.x, 1.0f);
    }
    // The horizontal scale of the node itself is checked too, since a changed zoom value alone
    // would not prove that the components were laid out again. The limit sits a little below 1.5.
    EXPECT_GT (view->findNodeComponent (a->id)->getTransform().mat00, 1.4f);
}

TEST_F (GraphViewInputTest, ZoomNeedsNodesAndTheEditGraphModeAndSurvivesBadDeltas)
{
    // No nodes: nothing to zoom.
    rebuild();
    // A delta of 1 is far past the threshold and would give exp (0.5), about 1.65, so an unchanged
    // zoom means the wheel was refused and not merely still adding up.
    wheel (1.0f);
    EXPECT_EQ (view->getZoom(), 1.0f);

    buildTwoConnectedNodes();
    view->setFrontPanelViewMode (EditorViewMode::operate);
    wheel (1.0f);
    EXPECT_EQ (view->getZoom(), 1.0f) << "the wheel belongs to the front panel outside Edit Graph";

    view->setFrontPanelViewMode (EditorViewMode::editGraph);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto bad : { nan, inf, -inf })
    {
        // Each bad value is tried as a zoom and as a scroll. A NaN or infinity that got into the
        // pending sum would stay in every later sum, so the sum must still read zero afterwards.
        wheel (bad);
        wheel (bad, {});
        EXPECT_EQ (view->getZoom(), 1.0f);
        EXPECT_EQ (view->getPendingWheelZoom(), 0.0f);
        EXPECT_TRUE (std::isfinite (view->getScrollOffset().x) && std::isfinite (view->getScrollOffset().y));
    }
    // Also shows that the view still reacts after the bad values. The exponential of such a delta
    // overflows, so the result must be held to the range 0.4 to 2.0.
    wheel (1.0e30f);
    EXPECT_FLOAT_EQ (view->getZoom(), 2.0f) << "a huge delta only reaches the limit";
    wheel (-1.0e30f);
    EXPECT_FLOAT_EQ (view->getZoom(), 0.4f);
    // Without Ctrl the huge delta goes to scrolling, where only a finite offset is demanded, not a
    // particular one.
    wheel (1.0e30f, {});
    EXPECT_TRUE (std::isfinite (view->getScrollOffset().y));
}

TEST_F (GraphViewInputTest, ZoomKeysStepAndResetReturnsToTheDefault)
{
    buildTwoConnectedNodes();
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('=', inputCtrl, 0)));
    // One step in from zoom 1 gives 1.0323. The two steps out that follow must outweigh it and end
    // below 1, so that the reset key has something to restore.
    EXPECT_NEAR (view->getZoom(), 1.0323f, 1.0e-5f);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('-', inputCtrl, 0)));
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('-', inputCtrl, 0)));
    EXPECT_LT (view->getZoom(), 1.0f);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('0', inputCtrl, 0)));
    EXPECT_NEAR (view->getZoom(), 1.0f, 1.0e-4f);
}

TEST_F (GraphViewInputTest, MiddleButtonDragPansTheView)
{
    // Added before the shared nodes so that their rebuild covers it too. It makes the content
    // larger than the view, and without that room the pan would be limited by the scroll bars.
    addRecordedNode ({}, "Far", 1200, 900);
    buildTwoConnectedNodes();
    const auto start = view->getScrollOffset();
    const juce::ModifierKeys middle { juce::ModifierKeys::middleButtonModifier };
    view->mouseDown (makeMouseEvent (*view, { 200.0f, 150.0f }, middle));
    view->mouseDrag (makeMouseEvent (*view, { 150.0f, 110.0f }, middle, juce::Point<float> (200.0f, 150.0f)));
    // The content follows the pointer, so the offset grows by press minus current position: (200 -
    // 150, 150 - 110) = (50, 40).
    EXPECT_EQ (view->getScrollOffset(), start + juce::Point<float> (50.0f, 40.0f));
    EXPECT_FALSE (view->isLassoShown());
    view->mouseUp (makeMouseEvent (*view, {}, middle));
    EXPECT_FALSE (view->isZoomSnapshotActive());
}

//==============================================================================
TEST_F (GraphViewInputTest, OnlyKeysActedOnInTheCurrentModeAreConsumed)
{
    buildTwoConnectedNodes();
    int undos = 0, deletes = 0;
    struct Case { EditorViewMode mode; juce::KeyPress key; bool consumed; const char* what; };
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    const juce::KeyPress del (juce::KeyPress::deleteKey);
    const juce::KeyPress undo ('z', inputCtrl, 0);

    // The return value matters because JUCE offers a key that was not consumed to the parent
    // components. A key that the view has nothing to do for must therefore give false, while
    // Escape and select all are taken even in operate mode.
    const Case withoutHooks[] = {
        { EditorViewMode::editGraph, space, false, "space" },
        { EditorViewMode::editGraph, juce::KeyPress ('q'), false, "unused letter" },
        { EditorViewMode::editGraph, juce::KeyPress ('k', inputCtrl, 0), false, "unused Ctrl letter" },
        { EditorViewMode::editGraph, undo, false, "undo without a hook" },
        { EditorViewMode::editGraph, del, false, "Delete without the edit" },
        { EditorViewMode::operate, juce::KeyPress (juce::KeyPress::escapeKey), true, "Escape" },
        { EditorViewMode::operate, juce::KeyPress ('a', inputCtrl, 0), true, "select all" },
    };
    for (const auto& c : withoutHooks)
    {
        view->setFrontPanelViewMode (c.mode);
        EXPECT_EQ (view->keyPressed (c.key), c.consumed) << c.what;
    }

    view->hooks.undoHook = [&] { ++undos; };
    // Returning true reports that something was deleted, and the row for Delete in Edit Graph mode
    // expects the key to be consumed with it.
    view->deleteSelection = [&] { ++deletes; return true; };
    const Case withHooks[] = {
        { EditorViewMode::operate, del, false, "Delete outside Edit Graph" },
        { EditorViewMode::operate, space, false, "space" },
        { EditorViewMode::editGraph, del, true, "Delete" },
        { EditorViewMode::layout, undo, false, "undo with no step to undo (the query is missing)" },
    };
    for (const auto& c : withHooks)
    {
        view->setFrontPanelViewMode (c.mode);
        EXPECT_EQ (view->keyPressed (c.key), c.consumed) << c.what;
    }
    // An undo hook alone is not enough: with no query to say that a step exists the hook is not
    // called. Delete was sent twice with its handler set, but only the Edit Graph case reached it.
    EXPECT_EQ (undos, 0);
    EXPECT_EQ (deletes, 1);
}

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y are the host's own shortcuts too: the view takes them only
// when it has a step to undo or redo, so that the host's undo still works otherwise.
TEST_F (GraphViewInputTest, UndoAndRedoKeysAreTakenOnlyWhenThereIsAStep)
{
    buildTwoConnectedNodes();
    bool undoable = false, redoable = false;
    int undos = 0, redos = 0;
    view->hooks.undoHook = [&] { ++undos; };
    view->hooks.redoHook = [&] { ++redos; };
    // The queries capture the flags by reference, so each row of the table can change the answer
    // without setting the hooks again.
    view->hooks.canUndoHook = [&] { return undoable; };
    view->hooks.canRedoHook = [&] { return redoable; };

    struct Case { bool undoable, redoable; juce::KeyPress key; bool consumed; int undos, redos; const char* what; };
    const juce::KeyPress undo ('z', inputCtrl, 0);
    const juce::KeyPress shiftRedo ('z', inputCtrl.withFlags (juce::ModifierKeys::shiftModifier), 0);
    const juce::KeyPress redo ('y', inputCtrl, 0);
    // The rows with only the opposite step available would fail if undo asked the redo query or
    // the other way round.
    const Case cases[] = {
        { false, false, undo, false, 0, 0, "Ctrl+Z, nothing to undo" },
        { false, false, shiftRedo, false, 0, 0, "Ctrl+Shift+Z, nothing to redo" },
        { false, false, redo, false, 0, 0, "Ctrl+Y, nothing to redo" },
        { false, true, undo, false, 0, 0, "Ctrl+Z with only a redo step" },
        { true, false, redo, false, 0, 0, "Ctrl+Y with only an undo step" },
        { true, false, undo, true, 1, 0, "Ctrl+Z" },
        { false, true, shiftRedo, true, 0, 1, "Ctrl+Shift+Z" },
        { false, true, redo, true, 0, 1, "Ctrl+Y" },
    };
    for (const auto& c : cases)
    {
        undoable = c.undoable;
        redoable = c.redoable;
        // Reset for each row, so the expected counts are those of one key press and do not build
        // up.
        undos = redos = 0;
        EXPECT_EQ (view->keyPressed (c.key), c.consumed) << c.what;
        EXPECT_EQ (undos, c.undos) << c.what;
        EXPECT_EQ (redos, c.redos) << c.what;
    }
}

TEST_F (GraphViewInputTest, FourEscapesWithinTheWindowMuteOnce)
{
    struct Case { std::vector<juce::uint32> times; bool alreadyMuted; int mutes; int countAfter; const char* what; };
    // The limit applies between neighbouring presses, not to the whole series: 900 ms gaps count
    // although the four span 2700 ms. In the second row the counts go 1, 2, then 1 again after 901
    // ms, then 2. Reaching four sets the count back to zero, so eight presses mute twice, and this
    // happens even when the output is already muted.
    const Case cases[] = {
        { { 1000, 1900, 2800, 3700 }, false, 1, 0, "900 ms apart" },
        { { 1000, 1900, 2801, 3701 }, false, 0, 2, "a 901 ms gap restarts the count" },
        { { 1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700 }, false, 2, 0, "eight quick presses" },
        { { 1000, 1100, 1200, 1300 }, true, 0, 0, "already muted" },
    };
    for (const auto& c : cases)
    {
        // A new view per case starts with a count of zero; on a shared one the count left by the
        // second row would carry over into the third.
        ui::GraphViewComponent fresh (&graph);
        int mutes = 0;
        // Only requests to turn the mute on are counted, so a request to turn it off would not
        // hide behind the total.
        fresh.setPanicMuteHook ([&] (bool on) { mutes += on ? 1 : 0; });
        fresh.isPanicMuteActive = [&] { return c.alreadyMuted; };
        for (const auto t : c.times)
            fresh.registerRapidEscape (t);
        EXPECT_EQ (mutes, c.mutes) << c.what;
        EXPECT_EQ (fresh.getEscapeCount(), c.countAfter) << c.what;
    }
}

// The mute is shown on the view for as long as it lasts, whoever turned it on, and the card's
// button turns it off.
TEST_F (GraphViewInputTest, AMutedOutputIsShownUntilItIsUndone)
{
    bool muted = false;
    std::vector<bool> requests;
    // The local flag plays the part of the real mute state: the hook writes it and the query below
    // reads it, which closes the loop the card depends on.
    view->setPanicMuteHook ([&] (bool on) { requests.push_back (on); muted = on; });
    view->isPanicMuteActive = [&] { return muted; };
    auto& notice = view->getPanicMuteNotice();
    EXPECT_FALSE (notice.isVisible());

    // Four presses 100 ms apart are the shortest series that mutes. The card must appear from this
    // call itself, without a refresh by the test.
    for (const juce::uint32 t : { 1000u, 1100u, 1200u, 1300u })
        view->registerRapidEscape (t);
    ASSERT_TRUE (muted);
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getBounds().getCentreX(), view->getWidth() / 2);
    EXPECT_EQ (notice.getParentComponent(), view.get());

    notice.getUnmuteButton().onClick();
    // Exactly one request each way: neither the presses nor the button may repeat theirs.
    EXPECT_EQ (requests, (std::vector<bool> { true, false }));
    EXPECT_FALSE (notice.isVisible());

    muted = true;   // turned on elsewhere (the menu, another view): the card follows
    notice.refresh();
    EXPECT_TRUE (notice.isVisible());
    // The flag is still true here, so the card can only disappear because there is no longer a
    // query to ask.
    view->isPanicMuteActive = nullptr;
    notice.refresh();
    EXPECT_FALSE (notice.isVisible()) << "nothing to ask, nothing shown";
}

//==============================================================================
TEST_F (GraphViewInputTest, DraggingFromAnOutputHighlightsAndConnectsOnlyAnAllowedInput)
{
    // The source has an input of its own so that a connection from a node to itself can be tried,
    // and the target has a MIDI input for the mismatch of kinds.
    auto src = addRecordedNode ({ audioOut(), audioIn() }, "Src", 10, 20);
    auto dst = addRecordedNode ({ audioIn(), { PinDirection::input, PinKind::midi, "midi" } }, "Dst", 220, 40);
    rebuild();
    std::vector<std::pair<Uuid, Uuid>> connected;
    // Records the pair and reports success but leaves the graph as it is, so no case is influenced
    // by a cable from an earlier one.
    view->connectPins = [&] (ui::PinComponent* out, ui::PinComponent* in)
    {
        connected.emplace_back (out->getPin().id, in->getPin().id);
        return true;
    };

    auto* from = pinOf (*src, src->outputPin (0));
    // Hides the fixture's helper of the same name, since this drag starts on a pin. Events of a
    // drag are relative to the component that was pressed, so the centre of the target pin is
    // converted to view coordinates and from there to those of the source pin.
    const auto dragTo = [&] (ui::PinComponent* over)
    {
        const auto target = view->getLocalPoint (over, over->getPinCentre().toFloat());
        const auto inPin = from->getLocalPoint (view.get(), target);
        view->dragCableFromPin (from, makeMouseEvent (*from, inPin, inputLeft, from->getPinCentre().toFloat()));
        return inPin;
    };

    struct Case { ui::PinComponent* over; bool allowed; const char* what; };
    const Case cases[] = {
        { pinOf (*dst, dst->inputPin (0)), true, "audio input of another node" },
        { pinOf (*src, src->inputPin (0)), false, "input of the same node" },
        { pinOf (*dst, dst->inputPin (1)), false, "MIDI input from an audio output" },
    };
    for (const auto& c : cases)
    {
        connected.clear();
        // The release must happen at the same point as the last drag, so the helper hands that
        // point back.
        const auto releaseAt = dragTo (c.over);
        EXPECT_TRUE (view->isCableDragShown()) << c.what;
        EXPECT_EQ (view->getCableAnchorPin(), from);
        // The highlight is the promise made to the user: it must appear for just those pins on
        // which a release would connect, and the count below checks the same condition.
        EXPECT_EQ (c.over->isHighlighted(), c.allowed) << c.what;
        view->endCableDragOnPin (from, makeMouseEvent (*from, releaseAt, inputLeft, from->getPinCentre().toFloat()));
        EXPECT_FALSE (view->isCableDragShown());
        EXPECT_FALSE (c.over->isHighlighted());
        EXPECT_EQ (connected.size(), c.allowed ? 1u : 0u) << c.what;
        if (c.allowed)
        {
            // The output comes first and the input second, the order in which connectPins receives
            // them.
            EXPECT_EQ (connected.front(), std::make_pair (src->outputPin (0), dst->inputPin (0)));
        }
    }
}

TEST_F (GraphViewInputTest, ComponentsDeletedMidDragLeaveNoPinBehind)
{
    auto src = addRecordedNode ({ audioOut() }, "Src", 10, 20);
    auto dst = addRecordedNode ({ audioIn() }, "Dst", 220, 40);
    rebuild();
    int connects = 0;
    view->connectPins = [&] (ui::PinComponent*, ui::PinComponent*) { ++connects; return true; };

    auto* from = pinOf (*src, src->outputPin (0));
    auto* over = pinOf (*dst, dst->inputPin (0));
    const auto inPin = from->getLocalPoint (over, over->getPinCentre().toFloat());
    view->dragCableFromPin (from, makeMouseEvent (*from, inPin, inputLeft, from->getPinCentre().toFloat()));
    // Fatal on purpose: without a drop target before the clear, the null checks after it would
    // prove nothing.
    ASSERT_EQ (view->getDropTargetPin(), over);
    // Gives the view a hovered pin as well, so that all three remembered pins have something to
    // forget.
    view->showPinTooltip (over);

    // The view is cleared under the gesture (the scope changed, the patch was reloaded).
    view->clearViewContents();
    // The view held plain pointers to pins whose components go away with the clear, so each must
    // be null before another event arrives. From here on the test no longer uses its own two pin
    // pointers either.
    EXPECT_EQ (view->getCableAnchorPin(), nullptr);
    EXPECT_EQ (view->getDropTargetPin(), nullptr);
    EXPECT_EQ (view->getHoveredPin(), nullptr);

    // The release the framework still delivers finds nothing to connect.
    juce::Component stray;
    // The source pin no longer exists, so null is passed and the event is built on an unrelated
    // component. The release must still end the drag cleanly, without calling connectPins.
    view->endCableDragOnPin (nullptr, makeMouseEvent (stray, { 5000.0f, -300.0f }));
    EXPECT_EQ (connects, 0);
    EXPECT_FALSE (view->isCableDragShown());
}

} // namespace
} // namespace nimbrel::test
