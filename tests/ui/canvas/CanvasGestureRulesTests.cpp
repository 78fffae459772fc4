// The canvas's gesture arithmetic and outcomes: node drag with grid snapping and its end, the lasso
// threshold and selection, where a dragged cable connects, how each way of ending a gesture
// commits, and the in-place rename's result.

#include "ui/canvas/CanvasGestureRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
constexpr float gestureNan = std::numeric_limits<float>::quiet_NaN();

//==============================================================================
TEST (CanvasNodeDrag, MovementIsThePointersDividedByTheZoom)
{
    // The press is at (100, 100), so a pointer at (130, 90) has moved (30, -10) px; at zoom 2 that
    // is (15, -5) graph units. A zoom of 0 is raised to 0.0001, which turns 1 px into 10000 units,
    // and one that is not a number counts as 1.
    struct Case { ImVec2 pointer; float zoom; ImVec2 expected; const char* what; };
    const Case cases[] = {
        { { 130.0f, 90.0f }, 1.0f, { 30.0f, -10.0f }, "zoom 1" },
        { { 130.0f, 90.0f }, 2.0f, { 15.0f, -5.0f }, "zoomed in" },
        { { 130.0f, 90.0f }, 0.5f, { 60.0f, -20.0f }, "zoomed out" },
        { { 101.0f, 100.0f }, 0.0f, { 10000.0f, 0.0f }, "a zero zoom divides by 0.0001" },
        { { 130.0f, 90.0f }, gestureNan, { 30.0f, -10.0f }, "a zoom that is not a number" },
    };
    for (const auto& c : cases)
    {
        // The empty snap leaves the grid off, so the plain movement comes back. The tolerance of
        // 0.01 allows for float rounding at 10000 units.
        const auto d = ui::nodeDragDelta (c.pointer, { 100.0f, 100.0f }, c.zoom, {});
        EXPECT_NEAR (d.x, c.expected.x, 1e-2f) << c.what;
        EXPECT_NEAR (d.y, c.expected.y, 1e-2f) << c.what;
    }
}

TEST (CanvasNodeDrag, SnapPutsTheFirstNodeOnTheNearestGridLine)
{
    struct Case { float grid; ImVec2 firstStart; ImVec2 movement; ImVec2 landsAt; const char* what; };
    // The first node's landing place is rounded to the grid, not the movement. From x = -7 moved
    // by -20 it would land at -27, which is -1.35 cells and rounds to -20, so the movement
    // returned is -13. Cells are held between 2 and 256 units, with 0 and not-a-number read as 20.
    const Case cases[] = {
        { 20.0f, { 0.0f, 0.0f }, { 9.0f, 11.0f }, { 0.0f, 20.0f }, "below and above half a cell" },
        { 20.0f, { 5.0f, 3.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, "an unmoved node off the grid snaps already" },
        { 20.0f, { 0.0f, 0.0f }, { 10.0f, -10.0f }, { 20.0f, -20.0f }, "halves go away from zero" },
        { 20.0f, { -7.0f, 33.0f }, { -20.0f, 20.0f }, { -20.0f, 60.0f }, "negative positions" },
        { 0.0f, { 0.0f, 0.0f }, { 31.0f, 0.0f }, { 40.0f, 0.0f }, "a grid of 0 is 20" },
        { gestureNan, { 0.0f, 0.0f }, { 29.0f, 0.0f }, { 20.0f, 0.0f }, "a grid that is not a number is 20" },
        { 1000.0f, { 0.0f, 0.0f }, { 200.0f, 100.0f }, { 256.0f, 0.0f }, "a grid of 1000 is 256" },
        { 1.0f, { 0.0f, 0.0f }, { 2.9f, 3.1f }, { 2.0f, 4.0f }, "a grid of 1 is 2" },
    };
    for (const auto& c : cases)
    {
        ui::NodeDragSnap snap;
        snap.enabled = true;
        snap.gridSize = c.grid;
        snap.firstStart = c.firstStart;
        const auto d = ui::nodeDragDelta ({ 100.0f + c.movement.x, 100.0f + c.movement.y }, { 100.0f, 100.0f }, 1.0f, snap);
        // The start is added back because the function returns a movement. For the unmoved node at
        // (5, 3) it is (-5, -3): snapping shifts a node even when the pointer has not moved.
        EXPECT_NEAR (c.firstStart.x + d.x, c.landsAt.x, 1e-3f) << c.what;
        EXPECT_NEAR (c.firstStart.y + d.y, c.landsAt.y, 1e-3f) << c.what;
    }

    // Zoomed in twice, 16 px of pointer are 8 graph units: under half of the 20-unit cell.
    ui::NodeDragSnap snap { true, 20.0f, { 0.0f, 0.0f } };
    // The division by the zoom comes before the rounding. Rounding the 16 px first would give 20
    // px, or 10 units, which is off the grid.
    EXPECT_FLOAT_EQ (ui::nodeDragDelta ({ 116.0f, 100.0f }, { 100.0f, 100.0f }, 2.0f, snap).x, 0.0f);
    EXPECT_FLOAT_EQ (ui::nodeDragDelta ({ 124.0f, 100.0f }, { 100.0f, 100.0f }, 2.0f, snap).x, 20.0f);
}

TEST (CanvasNodeDrag, EndSubmitsMovesOrClonesAndACancelLeavesTheGraphAsItWas)
{
    // The expected values stand in the order submitMoves, commitClones, restoreStartPositions,
    // removeClones, and just one of them is set for each combination.
    struct Case { bool commit, duplicated; ui::NodeDragEnd expected; const char* what; };
    const Case cases[] = {
        { true, false, { true, false, false, false }, "release: one move step" },
        { true, true, { false, true, false, false }, "release after Ctrl: one clone step" },
        { false, false, { false, false, true, false }, "cancel: the nodes go back" },
        { false, true, { false, false, false, true }, "cancel after Ctrl: the clones go, nothing is recorded" },
    };
    for (const auto& c : cases)
    {
        const auto end = ui::decideNodeDragEnd (c.commit, c.duplicated);
        EXPECT_EQ (end.submitMoves, c.expected.submitMoves) << c.what;
        EXPECT_EQ (end.commitClones, c.expected.commitClones) << c.what;
        EXPECT_EQ (end.restoreStartPositions, c.expected.restoreStartPositions) << c.what;
        EXPECT_EQ (end.removeClones, c.expected.removeClones) << c.what;
        const auto submits = (end.submitMoves ? 1 : 0) + (end.commitClones ? 1 : 0);
        EXPECT_EQ (submits, c.commit ? 1 : 0) << "at most one undo step per gesture: " << c.what;
    }
}

TEST (CanvasNodeDrag, MovesKeepOnlyNodesThatStillExistAndMoved)
{
    const auto a = Quorvane::Loomwork::Uuid::from_string ("00000000-0000-4000-8000-000000000001").value();
    const auto b = Quorvane::Loomwork::Uuid::from_string ("00000000-0000-4000-8000-000000000002").value();
    const auto c = Quorvane::Loomwork::Uuid::from_string ("00000000-0000-4000-8000-000000000003").value();
    // Each entry holds the node's id, where it started and where it is now. The threshold lies
    // between 0.0005 and 0.002 units, and a move along one axis is enough to pass it: the first
    // entry moves in x, the last in y.
    const std::vector<ui::NodeDragEntry> entries {
        { a, { 10.0f, 10.0f }, { 30.0f, 10.0f } },
        { std::nullopt, { 0.0f, 0.0f }, { 20.0f, 0.0f } },      // its module went away during the drag
        { b, { 5.0f, 5.0f }, { 5.0f, 5.0005f } },                // a move too small to record
        { c, { 5.0f, 5.0f }, { 5.0f, 5.002f } },
    };
    const auto moves = ui::nodeDragMoves (entries);
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[0].nodeId, a);
    EXPECT_FLOAT_EQ (moves[0].before.x, 10.0f);
    EXPECT_FLOAT_EQ (moves[0].after.x, 30.0f);
    EXPECT_EQ (moves[1].nodeId, c);
    EXPECT_TRUE (ui::nodeDragMoves ({}).empty());
}

//==============================================================================
TEST (CanvasLasso, StartsSelectingAtThreePixelsAndStaysStarted)
{
    // The straight distance counts, not either axis alone: (2, 2) px is the square root of 8, or
    // 2.83 px, and (2.2, 2.2) px is 3.11 px. Exactly 3 px is enough.
    struct Case { ImVec2 pointer; bool moved; const char* what; };
    const Case cases[] = {
        { { 102.0f, 100.0f }, false, "2 px" },
        { { 102.9f, 100.0f }, false, "2.9 px" },
        { { 103.0f, 100.0f }, true, "3 px" },
        { { 100.0f, 97.0f }, true, "3 px up" },
        { { 102.0f, 102.0f }, false, "2.83 px diagonally" },
        { { 102.2f, 102.2f }, true, "3.1 px diagonally" },
    };
    for (const auto& c : cases)
    {
        ui::LassoState lasso { { 100.0f, 100.0f }, { 100.0f, 100.0f } };
        lasso = ui::updateLassoState (lasso, c.pointer);
        EXPECT_EQ (lasso.moved, c.moved) << c.what;
        EXPECT_FLOAT_EQ (lasso.end.x, c.pointer.x) << c.what;
    }

    ui::LassoState lasso { { 100.0f, 100.0f }, { 100.0f, 100.0f } };
    // The inner update goes 10 px out and sets moved; the outer one comes back to 1 px from the
    // press and has to leave it set, or a lasso drawn back on itself would end as a click and
    // clear the selection.
    lasso = ui::updateLassoState (ui::updateLassoState (lasso, { 110.0f, 100.0f }), { 101.0f, 100.0f });
    EXPECT_TRUE (lasso.moved) << "coming back near the press keeps it started";
}

TEST (CanvasLasso, SelectsNodesItOverlapsAndAdditiveKeepsTheSelection)
{
    // Three nodes in a row; the lasso drags from (0, 0) to (120, 50): it covers the first, touches
    // the second's left edge only and misses the third.
    const std::vector<ui::CanvasRect> frames { { 10.0f, 10.0f, 50.0f, 30.0f }, { 120.0f, 10.0f, 50.0f, 30.0f },
                                               { 300.0f, 10.0f, 50.0f, 30.0f } };
    // The third node is selected beforehand and lies outside the lasso, so it shows whether an
    // earlier selection is replaced or kept.
    const std::vector<bool> before { false, false, true };

    // Pressed at the lower right and dragged to the upper left, so the corners have to be put in
    // order before the overlap test. The lasso then spans x 0 to 120, and the second node,
    // starting at 120, shares an edge with it but no area.
    ui::LassoState lasso { { 120.0f, 50.0f }, { 120.0f, 50.0f } };
    lasso = ui::updateLassoState (lasso, { 0.0f, 0.0f });
    auto plain = ui::lassoSelection (lasso, frames, before);
    ASSERT_TRUE (plain.has_value());
    EXPECT_EQ (plain->nodesSelected, (std::vector<bool> { true, false, false }));
    EXPECT_TRUE (plain->deselectCables);

    lasso.additive = true;
    auto additive = ui::lassoSelection (lasso, frames, before);
    ASSERT_TRUE (additive.has_value());
    EXPECT_EQ (additive->nodesSelected, (std::vector<bool> { true, false, true }));
    EXPECT_FALSE (additive->deselectCables);

    // A lasso of 2 px selects nothing and deselects nothing.
    ui::LassoState small { { 15.0f, 15.0f }, { 15.0f, 15.0f } };
    // No value means the selection stays as it is, which differs from a selection with all nodes
    // off.
    EXPECT_FALSE (ui::lassoSelection (ui::updateLassoState (small, { 17.0f, 15.0f }), frames, before).has_value());

    // A flat lasso (no area) overlaps nothing, even across a node.
    ui::LassoState flat { { 0.0f, 20.0f }, { 0.0f, 20.0f } };
    auto flatSelection = ui::lassoSelection (ui::updateLassoState (flat, { 100.0f, 20.0f }), frames, before);
    // 100 px of travel started the lasso, so there is a result, and it replaces the selection: the
    // third node goes off although nothing was hit.
    ASSERT_TRUE (flatSelection.has_value());
    EXPECT_EQ (flatSelection->nodesSelected, (std::vector<bool> { false, false, false }));
}

TEST (CanvasLasso, AClickOnEmptySpaceClearsTheSelectionUnlessShiftOrCancelled)
{
    // The selection is cleared only when the press ended without moving, without Shift and with a
    // commit; a change in one of the three is enough to keep it.
    struct Case { bool moved, additive, commit, clears; const char* what; };
    const Case cases[] = {
        { false, false, true, true, "plain click" },
        { false, true, true, false, "Shift click" },
        { true, false, true, false, "a lasso that moved selected already" },
        { false, false, false, false, "cancelled" },
    };
    for (const auto& c : cases)
    {
        ui::LassoState lasso;
        lasso.moved = c.moved;
        lasso.additive = c.additive;
        EXPECT_EQ (ui::lassoClearsSelection (lasso, c.commit), c.clears) << c.what;
    }
}

//==============================================================================
TEST (CanvasEditorResize, TheHeldCornerMovesTheSizeInUnzoomedWholeUnits)
{
    // The node's body at zoom 2 shows a 200 × 100 editor; the pointer took the corner 3 px inside.
    const ui::CanvasRect body { 100.0f, 100.0f, 420.0f, 260.0f };
    // The body's lower right corner is (520, 360), so the pointer at (517, 357) is 3 px short on
    // both axes. Adding this offset back later keeps the size from jumping when the drag starts.
    const auto grab = ui::editorResizeGrabOffset (body, { 517.0f, 357.0f });
    EXPECT_FLOAT_EQ (grab.x, 3.0f);
    EXPECT_FLOAT_EQ (grab.y, 3.0f);

    // The new size is the start size plus the corner's movement over the zoom. A pointer at (557,
    // 337) puts the corner at (560, 340), moved by (40, -20) px, which at zoom 2 gives 200 + 20 by
    // 100 - 10. At zoom 0, 0.1 px over 0.001 adds 100 units. The body alone cannot give the size,
    // as 420 / 2 is 210 and not 200.
    struct Case { ImVec2 pointer; float zoom; ui::EditorSize expected; const char* what; };
    const Case cases[] = {
        { { 517.0f, 357.0f }, 2.0f, { 200, 100 }, "not moved" },
        { { 557.0f, 337.0f }, 2.0f, { 220, 90 }, "40 px right, 20 px up at zoom 2" },
        { { 518.0f, 358.0f }, 2.0f, { 201, 101 }, "half a unit rounds away from zero" },
        { { 516.2f, 357.0f }, 2.0f, { 200, 100 }, "less than half a unit" },
        { { 517.1f, 357.0f }, 0.0f, { 300, 100 }, "a zero zoom counts as 0.001" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::resizedEditorSize (body, c.pointer, grab, c.zoom, { 200, 100 }), c.expected) << c.what;
}

//==============================================================================
TEST (CanvasCableDrag, ConnectsOutputFirstOnlyWhenCommittedOverAnAcceptedPinOfTheOtherSide)
{
    using ui::CableDrop;
    struct Case { ui::CableDropInput in; CableDrop expected; const char* what; };
    // Builds a drop that meets every condition but the choice of sides. The inputs below each
    // change one flag of it, so a failing case points to that condition.
    const auto make = [] (bool sourceIsInput, bool dropIsInput)
    {
        ui::CableDropInput in;
        in.commit = in.hasSource = in.hasDrop = in.canConnect = true;
        in.sourceIsInput = sourceIsInput;
        in.dropIsInput = dropIsInput;
        return in;
    };
    auto overNothing = make (false, true);
    overNothing.hasDrop = false;
    auto refused = make (false, true);
    refused.canConnect = false;
    auto cancelled = make (false, true);
    cancelled.commit = false;
    auto rerouted = make (false, true);
    // The other flags still allow a connection; a re-route already handled has to win, or the drop
    // would connect the cable on top of it.
    rerouted.rerouteHandled = true;
    auto noSource = make (false, true);
    noSource.hasSource = false;
    const Case cases[] = {
        { make (false, true), CableDrop::connectSourceToDrop, "output to input" },
        { make (true, false), CableDrop::connectDropToSource, "input to output" },
        { make (false, false), CableDrop::nothing, "output to output" },
        { make (true, true), CableDrop::nothing, "input to input" },
        { overNothing, CableDrop::nothing, "over nothing" },
        { refused, CableDrop::nothing, "a pin the view refuses" },
        { cancelled, CableDrop::nothing, "cancelled or lost release" },
        { rerouted, CableDrop::nothing, "a re-route the view resolved" },
        { noSource, CableDrop::nothing, "the source went away" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (static_cast<int> (ui::decideCableDrop (c.in)), static_cast<int> (c.expected)) << c.what;

    EXPECT_EQ (ui::decideCableDragStart (false), ui::CableDragStart::fromPin);
    EXPECT_EQ (ui::decideCableDragStart (true), ui::CableDragStart::reroute);
}

TEST (CanvasGestureEnd, ReleaseCommitsCancelDropsALostReleaseCommitsAllButTheCable)
{
    using End = ui::PointerInteractionEnd;
    struct Case { End end; bool resize, drag, lasso, cable; const char* what; };
    const Case cases[] = {
        { End::release, true, true, true, true, "release" },
        { End::cancel, false, false, false, false, "cancel" },
        { End::complete, true, true, true, false, "lost release" },
    };
    for (const auto& c : cases)
    {
        const auto o = ui::gestureOutcome (c.end);
        EXPECT_EQ (o.resizeCommits, c.resize) << c.what;
        EXPECT_EQ (o.nodeDragCommits, c.drag) << c.what;
        EXPECT_EQ (o.lassoCommits, c.lasso) << c.what;
        EXPECT_EQ (o.cableConnects, c.cable) << c.what;
    }
    // A lost release during a cable drag, routed through the drop: nothing connects.
    ui::CableDropInput drop;
    drop.hasSource = drop.hasDrop = drop.canConnect = drop.dropIsInput = true;
    // Takes commit from the outcome of a lost release while the other conditions are met, so the
    // missing commit alone stops the connection.
    drop.commit = ui::gestureOutcome (End::complete).cableConnects;
    EXPECT_EQ (ui::decideCableDrop (drop), ui::CableDrop::nothing);
}

//==============================================================================
TEST (CanvasRename, FieldTextFitsTheBufferWithoutSplittingACharacter)
{
    EXPECT_EQ (ui::renameFieldText ("Filter"), "Filter");
    EXPECT_EQ (ui::renameFieldText (std::string (127, 'a')).size(), 127u);
    EXPECT_EQ (ui::renameFieldText (std::string (200, 'a')), std::string (127, 'a'));
    // 63 two-byte letters are 126 bytes; a 64th would need bytes 127 and 128.
    std::string wide;
    // 70 letters are 140 bytes. A cut at 127 would leave the first byte of the 64th letter, so it
    // has to step back to 126.
    for (int i = 0; i < 70; ++i)
        wide += "\xC3\xA9";
    const auto cut = ui::renameFieldText (wide);
    EXPECT_EQ (cut.size(), 126u);
    // 0xA9 is the letter's second byte. The cast matters where char is signed, as the byte would
    // then be negative.
    EXPECT_EQ (static_cast<unsigned char> (cut.back()), 0xA9u) << "ends on a whole character";
}

TEST (CanvasRename, ATakenNameShowsTheDialogWithTheCleanedNameAndOtherwiseClosesSilently)
{
    using Kind = ui::RenameOutcome::Kind;
    // Cleaning takes out blanks, tabs and dots, so "De lay.2" becomes "Delay2". The dialog is due
    // only when a committed name was refused for a module that still exists, is not empty once
    // cleaned and differs from the old one.
    struct Case { bool commit, hasModule, accepted; std::string typed, old; Kind kind; std::string message; const char* what; };
    const Case cases[] = {
        { true, true, true, "Lowpass", "Filter", Kind::renamed, "", "accepted" },
        { true, true, false, "Delay", "Filter", Kind::nameTaken, "Delay", "another module's name" },
        { true, true, false, "De lay.2", "Filter", Kind::nameTaken, "Delay2", "the dialog shows the cleaned name" },
        { true, true, false, "Filter", "Filter", Kind::nothing, "", "unchanged" },
        { true, true, false, " Fil.ter ", "Filter", Kind::nothing, "", "unchanged once cleaned" },
        { true, true, false, " . \t", "Filter", Kind::nothing, "", "nothing left once cleaned" },
        { true, true, false, "", "Filter", Kind::nothing, "", "empty" },
        { false, true, false, "Delay", "Filter", Kind::nothing, "", "Escape" },
        { true, false, false, "Delay", "", Kind::nothing, "", "the module went away" },
    };
    for (const auto& c : cases)
    {
        // The cleaned text is what gets compared with the old name: without that, " Fil.ter "
        // would count as a refused new name and bring up the dialog for an unchanged one.
        const auto outcome = ui::decideRenameOutcome (c.commit, c.hasModule, c.accepted, c.typed, c.old);
        EXPECT_EQ (static_cast<int> (outcome.kind), static_cast<int> (c.kind)) << c.what;
        EXPECT_EQ (outcome.message, c.message) << c.what;
    }
    EXPECT_STREQ (ui::moduleNameUsedTitle, "Module name already used");
}

} // namespace
