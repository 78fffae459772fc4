// The canvas's pointer decisions: the pin and cable hit tests at their distances and ranks, the
// selection click, the routing of a press and of a double click, and the wheel's pan and zoom.

#include "ui/canvas/CanvasPointerRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using ui::PointerTarget;
using ui::PressAction;

//==============================================================================
TEST (CanvasPinHit, TwelvePixelsFromTheCentreIsInAndJustBeyondIsOut)
{
    // Each candidate holds a centre, a rank and the index of the node that owns the pin. With a
    // single candidate, pinAt can only answer 0 for a hit or -1 for a miss.
    const std::vector<ui::PinHitCandidate> pins { { { 100.0f, 100.0f }, 0, 0 } };
    struct Case { ImVec2 point; int expected; const char* what; };
    // The reach is a circle that includes its edge: 12 px exactly counts, 12.01 px does not. The
    // diagonal rows rule out a square test, because (109, 109) is only 9 px off on each axis, yet
    // sqrt(81 + 81) = 12.73 px away.
    const Case cases[] = {
        { { 100.0f, 100.0f }, 0, "on the centre" },
        { { 112.0f, 100.0f }, 0, "12 px right, the edge" },
        { { 100.0f, 88.0f }, 0, "12 px up" },
        { { 112.01f, 100.0f }, -1, "just past 12 px" },
        { { 109.0f, 109.0f }, -1, "12.7 px on the diagonal" },
        { { 108.0f, 108.0f }, 0, "11.3 px on the diagonal" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::pinAt (pins, c.point), c.expected) << c.what;
}

// The expected values are positions in the candidate list, not node indices. Rank is compared
// first, then distance, then list order, and only among pins within reach.
TEST (CanvasPinHit, HigherRankedNodeWinsEvenWhenFartherAndEqualRanksTakeTheNearestThenTheFirst)
{
    // The pins below share y = 50 with this point, so each distance is simply the difference in x.
    const ImVec2 p { 50.0f, 50.0f };
    // A near pin of a plain node, a far pin of a selected node drawn on top.
    EXPECT_EQ (ui::pinAt ({ { { 51.0f, 50.0f }, 0, 0 }, { { 60.0f, 50.0f }, 3, 1 } }, p), 1);
    // The same two pins in reverse order. The winner still belongs to node 1 but now stands first
    // in the list, so the answer is 0, which shows that the list position is returned.
    EXPECT_EQ (ui::pinAt ({ { { 60.0f, 50.0f }, 3, 1 }, { { 51.0f, 50.0f }, 0, 0 } }, p), 0) << "order does not matter for rank";
    // Equal ranks: the nearest, and on a tie the first in node order.
    EXPECT_EQ (ui::pinAt ({ { { 58.0f, 50.0f }, 1, 0 }, { { 53.0f, 50.0f }, 1, 1 } }, p), 1);
    // 55 and 45 are both 5 px from 50. A later pin must be strictly nearer to replace the one
    // already found, so the first stays.
    EXPECT_EQ (ui::pinAt ({ { { 55.0f, 50.0f }, 1, 0 }, { { 45.0f, 50.0f }, 1, 1 } }, p), 0);
    // A higher-ranked pin out of reach does not hide a lower one within it.
    EXPECT_EQ (ui::pinAt ({ { { 80.0f, 50.0f }, 9, 0 }, { { 55.0f, 50.0f }, 0, 1 } }, p), 1);
    // Without candidates the answer is -1, the same as for a miss, so a caller has to check the
    // sign before using it as an index.
    EXPECT_EQ (ui::pinAt ({}, p), -1);
}

TEST (CanvasPinHit, AnOpenHostEditorUnderThePointerLimitsTheCandidatesToItsOwnPins)
{
    // Another node's pin peeks out above the host node's editor, nearer and ranked higher.
    const std::vector<ui::PinHitCandidate> pins { { { 52.0f, 50.0f }, 5, 0 }, { { 58.0f, 50.0f }, 1, 1 } };
    // With no node given, both pins compete. The first is 2 px away with rank 5, the second 8 px
    // away with rank 1, so the first wins on both counts.
    EXPECT_EQ (ui::pinAt (pins, { 50.0f, 50.0f }), 0);
    // The third argument is matched against the candidate's node index. Limited to node 1, the
    // farther and lower-ranked pin wins because the other is no longer considered.
    EXPECT_EQ (ui::pinAt (pins, { 50.0f, 50.0f }, 1), 1);
    // No pin belongs to node 2. The limit then yields a miss and does not fall back to the pins of
    // other nodes.
    EXPECT_EQ (ui::pinAt (pins, { 50.0f, 50.0f }, 2), -1);
}

// A wrong clamp shows at once here, because the points beyond the ends form 3-4-5 triangles with
// the nearest end: the clamped distance is 5, while the distance to the endless line would be 4.
TEST (CanvasCableHit, SegmentDistanceProjectsOntoTheSegmentAndClampsAtItsEnds)
{
    const ImVec2 a { 0.0f, 0.0f }, b { 10.0f, 0.0f };
    // The projection falls at t = 0.5, on (5, 0), so the distance is the plain vertical 3.
    EXPECT_FLOAT_EQ (ui::distanceToSegment ({ 5.0f, 3.0f }, a, b), 3.0f);
    // Here t would be -0.3. Clamped to 0 it measures from the start, sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ (ui::distanceToSegment ({ -3.0f, 4.0f }, a, b), 5.0f) << "before the start";
    // Here t would be 1.3. Clamped to 1 it measures from (10, 0), again a 3-4-5 triangle.
    EXPECT_FLOAT_EQ (ui::distanceToSegment ({ 13.0f, 4.0f }, a, b), 5.0f) << "past the end";
    // Both ends coincide, so projecting would divide by a squared length of zero. The distance to
    // the start has to be returned without that division.
    EXPECT_FLOAT_EQ (ui::distanceToSegment ({ 3.0f, 4.0f }, a, a), 5.0f) << "a point segment is its start";
    // Projecting here would clamp to the far end and give about 4.99994, which EXPECT_FLOAT_EQ
    // rejects, as it allows only 4 units in the last place. So a segment this short must also
    // count as its start point.
    EXPECT_FLOAT_EQ (ui::distanceToSegment ({ 3.0f, 4.0f }, a, { 1.0e-4f, 0.0f }), 5.0f) << "almost no length";
}

// Builds a straight cable with the same number of points that cableHitPoints yields for a drawn
// one, so the hit tests work on polylines of the usual size.
std::vector<ImVec2> pointerRulesStraightCable (ImVec2 from, ImVec2 to)
{
    std::vector<ImVec2> points;
    // The bound is inclusive: n segments need n + 1 points, and the last one lands on the end of
    // the cable.
    for (int i = 0; i <= ui::cableHitSegments; ++i)
    {
        // Both operands are cast before dividing. Integer division would give 0 for every point
        // but the last.
        const auto t = static_cast<float> (i) / static_cast<float> (ui::cableHitSegments);
        points.push_back ({ from.x + t * (to.x - from.x), from.y + t * (to.y - from.y) });
    }
    return points;
}

TEST (CanvasCableHit, StrictlyBelowSevenPixelsAndTheNearestCableWins)
{
    // Only the points are given. The skip flag is left out, and such a cable takes part in the hit
    // test.
    const std::vector<ui::CableHitCandidate> one { { pointerRulesStraightCable ({ 0.0f, 100.0f }, { 180.0f, 100.0f }) } };
    struct Case { ImVec2 point; int expected; const char* what; };
    // Unlike the 12 px of a pin, the 7 px of a cable are exclusive. The same limit rounds off the
    // ends: the cable stops at x = 180, so 187 is exactly 7 px away and out, while 186 is 6 px
    // away and in.
    const Case cases[] = {
        { { 90.0f, 100.0f }, 0, "on the curve" },
        { { 90.0f, 106.9f }, 0, "6.9 px off" },
        { { 90.0f, 107.0f }, -1, "7 px off is out" },
        { { 187.0f, 100.0f }, -1, "7 px beyond the end" },
        { { 186.0f, 100.0f }, 0, "6 px beyond the end" },
    };
    // The last argument says whether a pin or node lies under the pointer. False lets the distance
    // alone decide.
    for (const auto& c : cases)
        EXPECT_EQ (ui::cableAt (one, c.point, false), c.expected) << c.what;

    const std::vector<ui::CableHitCandidate> two {
        { pointerRulesStraightCable ({ 0.0f, 100.0f }, { 180.0f, 100.0f }) },
        { pointerRulesStraightCable ({ 0.0f, 104.0f }, { 180.0f, 104.0f }) },
    };
    // At y = 103 the first cable is 3 px away and the second 1 px. Both are within reach, so the
    // nearer one decides and not the order.
    EXPECT_EQ (ui::cableAt (two, { 90.0f, 103.0f }, false), 1) << "nearer the second";
    // At y = 102 both are 2 px away. Only a strictly smaller distance replaces the earlier find,
    // so index 0 stays.
    EXPECT_EQ (ui::cableAt (two, { 90.0f, 102.0f }, false), 0) << "halfway keeps the earlier";
}

TEST (CanvasCableHit, APinOrNodeUnderThePointerAndSkippedCablesAreNeverHit)
{
    // The first cable is marked to be skipped, the second is ordinary, and the third has no points
    // at all. The third must neither be hit nor upset the search.
    std::vector<ui::CableHitCandidate> cables {
        { pointerRulesStraightCable ({ 0.0f, 0.0f }, { 100.0f, 0.0f }), true },
        { pointerRulesStraightCable ({ 0.0f, 5.0f }, { 100.0f, 5.0f }) },
        { {}, false },
    };
    // The pointer lies right on the skipped cable, yet the answer is the one 5 px below it.
    // Skipping removes a cable from the search and does not end it.
    EXPECT_EQ (ui::cableAt (cables, { 50.0f, 0.0f }, false), 1) << "the lifted cable is skipped";
    // The pointer is exactly on the second cable, but a pin or node under it takes precedence at
    // any distance.
    EXPECT_EQ (ui::cableAt (cables, { 50.0f, 5.0f }, true), -1);
    // With this cable skipped as well, only the one without points is left, so the answer must be
    // -1.
    cables[1].skip = true;
    EXPECT_EQ (ui::cableAt (cables, { 50.0f, 5.0f }, false), -1);
}

TEST (CanvasCableHit, ACurvedCableIsHitAlongItsSampledShape)
{
    // A quarter circle of radius 100 around the origin: the bend is hit, the chord's middle is not.
    std::vector<ImVec2> arc;
    // The arc runs from (100, 0) to (0, 100) and is sampled at even angles, both ends included.
    for (int i = 0; i <= ui::cableHitSegments; ++i)
    {
        const auto angle = 1.5707963f * static_cast<float> (i) / static_cast<float> (ui::cableHitSegments);
        arc.push_back ({ 100.0f * std::cos (angle), 100.0f * std::sin (angle) });
    }
    const std::vector<ui::CableHitCandidate> cables { { arc } };
    // (70, 70) has radius 98.99 and so lies about 1 px inside the arc. (50, 50), the middle of the
    // chord, has radius 70.7 and lies some 29 px off it.
    EXPECT_EQ (ui::cableAt (cables, { 70.0f, 70.0f }, false), 0);
    EXPECT_EQ (ui::cableAt (cables, { 50.0f, 50.0f }, false), -1);
}

//==============================================================================
TEST (CanvasPointerRegions, EachAreaCountsWithItsMarginAndOnlyWhileShown)
{
    // These numbers are repeated in the lambdas below, which must stay free of captures to convert
    // to plain function pointers. Change both together, or the expected edges no longer match the
    // regions.
    const ui::CanvasRect box { 100.0f, 100.0f, 50.0f, 40.0f };
    struct Case { const char* what; void (*set) (ui::PointerRegions&); float margin; bool edgesIn; };
    // The margin widens the rectangle on each side before the test. edgesIn tells whether a point
    // exactly on the widened right edge still counts, which holds for the preset browser alone.
    const Case cases[] = {
        { "module browser", [] (ui::PointerRegions& r) { r.moduleBrowser = ui::CanvasRect { 100.0f, 100.0f, 50.0f, 40.0f }; }, 2.0f, false },
        { "rename field", [] (ui::PointerRegions& r) { r.renameField = ui::CanvasRect { 100.0f, 100.0f, 50.0f, 40.0f }; }, 4.0f, false },
        { "preset browser", [] (ui::PointerRegions& r) { r.presetBrowser = ui::CanvasRect { 100.0f, 100.0f, 50.0f, 40.0f }; }, 8.0f, true },
        { "inspector", [] (ui::PointerRegions& r) { r.inspector = ui::CanvasRect { 100.0f, 100.0f, 50.0f, 40.0f }; }, 0.0f, false },
        { "panic mute banner", [] (ui::PointerRegions& r) { r.panicMuteBanner = ui::CanvasRect { 100.0f, 100.0f, 50.0f, 40.0f }; }, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        ui::PointerRegions r;
        // The same point is tested before and after the area is set, so the hit can only come from
        // the area itself.
        EXPECT_FALSE (ui::isPointerOverOverlay (r, { 120.0f, 120.0f })) << c.what << " not shown";
        c.set (r);
        // For the module browser, for instance, the margin of 2 moves the edges to 98 and 152; for
        // the preset browser, the margin of 8 moves them to 92 and 158.
        const auto left = box.x - c.margin, right = box.right() + c.margin;
        EXPECT_TRUE (ui::isPointerOverOverlay (r, { left, 120.0f })) << c.what << " left edge";
        EXPECT_FALSE (ui::isPointerOverOverlay (r, { left - 0.01f, 120.0f })) << c.what << " left of it";
        // The left edge is inside for each area, but the right one is normally outside, so a width
        // covers a half-open range.
        EXPECT_EQ (ui::isPointerOverOverlay (r, { right, 120.0f }), c.edgesIn) << c.what << " right edge";
        EXPECT_FALSE (ui::isPointerOverOverlay (r, { right + 0.01f, 120.0f })) << c.what << " right of it";
        // An overlay hit must also show in the two wider questions, for presses and for the wheel.
        EXPECT_TRUE (ui::isPointerOverUi (r, { 120.0f, 120.0f })) << c.what;
        EXPECT_TRUE (ui::isWheelOverUi (r, { 120.0f, 120.0f })) << c.what;
    }

    // These three states have no rectangle. Each one alone makes the whole canvas count as
    // covered, which is why an arbitrary point such as the origin will do.
    ui::PointerRegions flags;
    // The unary plus turns each lambda into a function pointer. Without it the list would hold
    // three different closure types and its element type could not be deduced.
    for (auto set : { +[] (ui::PointerRegions& r) { r.imguiPopupOpen = true; }, +[] (ui::PointerRegions& r) { r.automationManagerOpen = true; },
                      +[] (ui::PointerRegions& r) { r.dialogOpen = true; } })
    {
        // A fresh copy for each round keeps the flags apart, so one that has no effect cannot hide
        // behind an earlier one.
        auto r = flags;
        set (r);
        EXPECT_TRUE (ui::isPointerOverOverlay (r, { 0.0f, 0.0f }));
    }
}

// Three questions about the same point can differ: whether it is over a bar, whether a press there
// belongs to the interface, and whether the wheel does.
TEST (CanvasPointerRegions, TheBarsTakePressesButNotTheWheelAndTheDockCountsOnlyInTheGraph)
{
    ui::PointerRegions r;
    r.topBar = ui::CanvasRect { 0.0f, 0.0f, 800.0f, 48.0f };
    r.navigationBar = ui::CanvasRect { 239.0f, 56.0f, 322.0f, 32.0f };
    r.moduleDock = ui::CanvasRect { 0.0f, 500.0f, 800.0f, 100.0f };
    r.automationWindow = ui::CanvasRect { 600.0f, 100.0f, 150.0f, 200.0f };

    struct Case { ImVec2 p; bool bars, ui, wheel; const char* what; };
    // The navigation bar starts at y = 56 and reaches up by 2 px, so 55 is in and 53.9 is out. The
    // dock at y = 500 already counts at 499. The point at x = 595 is 5 px left of the automation
    // window, which claims the wheel there but not the press.
    const Case cases[] = {
        { { 400.0f, 20.0f }, true, true, false, "top bar" },
        { { 400.0f, 55.0f }, true, true, false, "2 px above the navigation bar" },
        { { 400.0f, 53.9f }, false, false, false, "above that" },
        { { 400.0f, 499.0f }, false, true, true, "the dock's margin" },
        { { 400.0f, 300.0f }, false, false, false, "the graph" },
        { { 595.0f, 150.0f }, false, false, true, "beside the automation window" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::isPointerOverBars (r, c.p), c.bars) << c.what;
        EXPECT_EQ (ui::isPointerOverUi (r, c.p), c.ui) << c.what;
        EXPECT_EQ (ui::isWheelOverUi (r, c.p), c.wheel) << c.what;
    }

    auto frontPanel = r;
    frontPanel.editGraphView = false;
    // The dock's rectangle is still set and holds this point, but it counts only while the graph
    // view is shown.
    EXPECT_FALSE (ui::isPointerOverModuleDock (frontPanel, { 400.0f, 550.0f }));
    EXPECT_TRUE (ui::isPointerOverUi (frontPanel, { 400.0f, 300.0f })) << "no press reaches the graph outside its view";
    EXPECT_TRUE (ui::isWheelOverUi (frontPanel, { 400.0f, 300.0f }));

    auto editor = r;
    // The editor flag is set directly, with no rectangle behind it, on a point that the table
    // above treats as free graph space.
    editor.onHostEditorArea = true;
    EXPECT_TRUE (ui::isPointerOverUi (editor, { 400.0f, 300.0f }));
    EXPECT_TRUE (ui::isWheelOverUi (editor, { 400.0f, 300.0f }));
    EXPECT_FALSE (ui::isPointerOverOverlay (editor, { 400.0f, 300.0f })) << "a host editor is no overlay: the press reaches the routing";

    // A rectangle shrunk below nothing by its margin never holds the point.
    ui::PointerRegions shrunk;
    // Even with the module browser's margin of 2, the left edge is at 8 and the right one at -8.
    // The origin lies between the two, so a test that swapped the edges would wrongly report a
    // hit.
    shrunk.moduleBrowser = ui::CanvasRect { 10.0f, 10.0f, -20.0f, -20.0f };
    EXPECT_FALSE (ui::isPointerInModuleBrowser (shrunk, { 0.0f, 0.0f }));
}

// While a popup is open, a right press outside it is the graph's (its menu opens where it lands);
// every other press stays ImGui's, which closes the popup with it.
TEST (CanvasPointerRegions, ARightPressOutsideAnOpenPopupIsTakenAsIfNoPopupWereOpen)
{
    ui::PointerRegions r;
    r.imguiPopupOpen = true;
    // ImGui asks for the input as well, as the popup is open. The first row therefore passes only
    // if both this flag and the popup are set aside for the press.
    r.imguiWantsInput = true;
    r.openPopups = ui::CanvasRect { 100.0f, 100.0f, 200.0f, 150.0f };
    auto unknownBounds = r;
    // The popup stays open, but its bounds are now absent rather than empty.
    unknownBounds.openPopups.reset();

    struct Case { const ui::PointerRegions* regions; ImVec2 p; bool right, overUi; const char* what; };
    // Only a right press at a point known to be outside the popup is released to the graph. Where
    // the bounds are missing that cannot be established, so the press stays with the interface.
    const Case cases[] = {
        { &r, { 500.0f, 400.0f }, true, false, "right, outside the popup" },
        { &r, { 150.0f, 150.0f }, true, true, "right, inside the popup" },
        { &r, { 500.0f, 400.0f }, false, true, "left, outside the popup" },
        { &unknownBounds, { 500.0f, 400.0f }, true, true, "right, the popup's place unknown" },
    };
    for (const auto& c : cases)
    {
        // The regions are adjusted for this one press, and the hit tests then run on the result
        // with the same point.
        const auto regions = ui::regionsForPress (*c.regions, c.p, c.right);
        EXPECT_EQ (ui::isPointerOverUi (regions, c.p), c.overUi) << c.what;
        EXPECT_EQ (ui::isPointerOverOverlay (regions, c.p), c.overUi) << c.what;
    }

    auto activeItem = r;
    // This is the first row's press again, with one more flag, so the changed answer is due to the
    // active item alone.
    activeItem.imguiItemActive = true;
    EXPECT_TRUE (ui::isPointerOverUi (ui::regionsForPress (activeItem, { 500.0f, 400.0f }, true), { 500.0f, 400.0f }))
        << "an item held active keeps the press";
}

// Checks the path a drawn cable takes to the hit test: control points, sampled points, then
// cableAt.
TEST (CanvasCableHit, TheDrawnCurveIsHitNotItsStraightChord)
{
    // A settled plain cable from (0, 0) to (300, 100): its handles pull it level at both ends, so
    // the chord's quarter point lies well off the curve while the curve's own quarter point is hit.
    const auto curve = ui::cableControlPoints (false, 0, { 0.0f, 0.0f }, { 300.0f, 100.0f }, 1.0f);
    const auto points = ui::cableHitPoints (curve);
    // An assertion that stops the test, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ (points.size(), static_cast<std::size_t> (ui::cableHitSegments + 1));
    EXPECT_FLOAT_EQ (points.front().x, 0.0f);
    EXPECT_FLOAT_EQ (points.back().x, 300.0f);
    EXPECT_FLOAT_EQ (points.back().y, 100.0f);

    const std::vector<ui::CableHitCandidate> cables { { points } };
    // The point at t = 0.25 is moved down by 3 px, which stays below the 7 px limit.
    const auto onCurve = ui::bezierPoint (curve, 0.25f);
    EXPECT_EQ (ui::cableAt (cables, { onCurve.x, onCurve.y + 3.0f }, false), 0);
    // The chord rises 100 over 300, so x / 3 is its height at the same x. If the curve ran close
    // to it, the miss expected next would prove nothing.
    EXPECT_GT (std::abs (onCurve.y - onCurve.x / 3.0f), 7.0f) << "the fixture needs a bent cable";
    EXPECT_EQ (ui::cableAt (cables, { onCurve.x, onCurve.x / 3.0f }, false), -1) << "the chord is not the cable";
}

//==============================================================================
TEST (CanvasClickSelection, ShiftTogglesAPlainClickKeepsAMultiSelectionOnlyForNodes)
{
    using ui::ClickSelection;
    struct Case { bool shift, selected, cable; ClickSelection expected; };
    // Shift decides before anything else. Without it, a selected node keeps the selection as it
    // is, while a selected cable is still reduced to the only selection.
    const Case cases[] = {
        { true, false, false, ClickSelection::toggle }, { true, true, false, ClickSelection::toggle },
        { true, true, true, ClickSelection::toggle },   { false, true, false, ClickSelection::keep },
        { false, false, false, ClickSelection::selectOnly }, { false, true, true, ClickSelection::selectOnly },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::decideClickSelection (c.shift, c.selected, c.cable), c.expected)
            << "shift " << c.shift << " selected " << c.selected << " cable " << c.cable;
}

//==============================================================================
// The press routing as one table: each row changes a plain left press on empty graph space.
ui::PointerPressInput pointerRulesPress (std::initializer_list<void (*) (ui::PointerPressInput&)> changes)
{
    ui::PointerPressInput in;
    // The left button starts pressed, so rows for another button must clear it first. A row that
    // only adds the right button describes both pressed at once.
    in.left = true;
    for (auto change : changes)
        change (in);
    return in;
}

TEST (CanvasPressRouting, DecisionTable)
{
    using In = ui::PointerPressInput;
    struct Row
    {
        const char* what;
        In in;
        PressAction action;
        // These default to false, so a row names them only when it expects one of them, and those
        // before it have to be spelled out as well. They are filled by position: reordering them
        // would silently change what the rows expect.
        bool finishRename = false, selectEditorNode = false, overUiMemo = false;
    };
    // Several rows set more than one condition to pin down which is asked first. The resize handle
    // and the inline editor are decided although overUi is set, and a right press in the editor
    // acts even with the left button down. An open module browser turns left and middle presses
    // into closing it, while a right press still gets its menu. An active rename is committed by a
    // left press outside the field, which is then routed as usual.
    const Row rows[] = {
        // Regions: the press is ImGui's.
        { "front panel view", pointerRulesPress ({ [] (In& i) { i.editGraphView = false; i.hovered = PointerTarget::node; } }), PressAction::imguiOnly, false, false, true },
        { "over the inspector", pointerRulesPress ({ [] (In& i) { i.overOverlay = true; i.hovered = PointerTarget::pin; } }), PressAction::imguiOnly, false, false, true },
        { "over the dock", pointerRulesPress ({ [] (In& i) { i.overModuleDock = true; } }), PressAction::imguiOnly, false, false, true },
        { "over the top bar", pointerRulesPress ({ [] (In& i) { i.overUi = i.overTopBarOrNavigationBar = true; i.hovered = PointerTarget::node; } }), PressAction::imguiOnly, false, false, true },
        { "over another widget", pointerRulesPress ({ [] (In& i) { i.overUi = true; i.hovered = PointerTarget::cable; } }), PressAction::imguiOnly },

        // What hover finds, left button.
        { "empty space", pointerRulesPress ({}), PressAction::beginLasso },
        { "pin", pointerRulesPress ({ [] (In& i) { i.hovered = PointerTarget::pin; } }), PressAction::beginCableDrag },
        { "node body", pointerRulesPress ({ [] (In& i) { i.hovered = PointerTarget::node; } }), PressAction::beginNodeDrag },
        { "node with Shift held", pointerRulesPress ({ [] (In& i) { i.hovered = PointerTarget::node; i.shift = true; } }), PressAction::beginNodeDrag },
        { "cable", pointerRulesPress ({ [] (In& i) { i.hovered = PointerTarget::cable; } }), PressAction::selectCable },
        { "expand button", pointerRulesPress ({ [] (In& i) { i.hovered = PointerTarget::node; i.onExpandButton = true; } }), PressAction::toggleExpanded },

        // Right button.
        { "right on empty space", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; } }), PressAction::canvasMenu },
        { "right on a node", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.hovered = PointerTarget::node; } }), PressAction::nodeMenu },
        { "right on a pin is the node's menu", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.hovered = PointerTarget::pin; } }), PressAction::nodeMenu },
        { "right on a cable", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.hovered = PointerTarget::cable; } }), PressAction::cableMenu },
        { "right on the expand button", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.hovered = PointerTarget::node; i.onExpandButton = true; } }), PressAction::nodeMenu },

        // Middle button pans wherever the graph takes the press.
        { "middle on a node", pointerRulesPress ({ [] (In& i) { i.left = false; i.middle = true; i.hovered = PointerTarget::node; } }), PressAction::beginPan },
        { "middle on a pin", pointerRulesPress ({ [] (In& i) { i.left = false; i.middle = true; i.hovered = PointerTarget::pin; } }), PressAction::beginPan },

        // Host node editors.
        { "left on the resize handle", pointerRulesPress ({ [] (In& i) { i.onEditorResizeHandle = true; i.overUi = true; } }), PressAction::beginEditorResize },
        { "left in the editor goes to ImGui after selecting", pointerRulesPress ({ [] (In& i) { i.onInlineEditor = true; i.overUi = true; i.hovered = PointerTarget::node; } }), PressAction::imguiOnly, false, true },
        { "right in an editor that takes it", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.onInlineEditor = true; i.overUi = true; i.editorHandlesContextClick = true; } }), PressAction::editorContextClick },
        { "right in an editor that does not", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.onInlineEditor = true; i.overUi = true; } }), PressAction::editorNodeMenu },
        { "right in an excluded editor", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.onInlineEditor = true; i.overUi = true; i.inlineEditorExcluded = true; i.editorHandlesContextClick = true; } }), PressAction::imguiOnly },
        { "left and right in the editor", pointerRulesPress ({ [] (In& i) { i.right = true; i.onInlineEditor = true; i.overUi = true; i.editorHandlesContextClick = true; } }), PressAction::editorContextClick, false, true },
        { "right on the resize handle", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.onEditorResizeHandle = true; i.overUi = true; } }), PressAction::imguiOnly },

        // Module browser open.
        { "left outside the browser closes it", pointerRulesPress ({ [] (In& i) { i.moduleBrowserOpen = true; i.hovered = PointerTarget::node; } }), PressAction::closeModuleBrowser },
        { "middle outside the browser closes it", pointerRulesPress ({ [] (In& i) { i.left = false; i.middle = true; i.moduleBrowserOpen = true; } }), PressAction::closeModuleBrowser },
        { "right outside the browser opens a menu", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.moduleBrowserOpen = true; i.hovered = PointerTarget::cable; } }), PressAction::cableMenu },
        { "inside the browser", pointerRulesPress ({ [] (In& i) { i.moduleBrowserOpen = true; i.insideModuleBrowser = true; i.overOverlay = i.overUi = true; } }), PressAction::imguiOnly, false, false, true },

        // Rename in progress.
        { "left outside the field commits and goes on", pointerRulesPress ({ [] (In& i) { i.renameActive = true; i.hovered = PointerTarget::node; } }), PressAction::beginNodeDrag, true },
        { "right outside the field keeps the rename", pointerRulesPress ({ [] (In& i) { i.left = false; i.right = true; i.renameActive = true; } }), PressAction::canvasMenu },
        { "left outside the field with the browser open", pointerRulesPress ({ [] (In& i) { i.renameActive = true; i.moduleBrowserOpen = true; } }), PressAction::closeModuleBrowser, true },
        { "left in the field is ImGui's", pointerRulesPress ({ [] (In& i) { i.renameActive = true; i.insideRenameField = true; i.overOverlay = true; } }), PressAction::imguiOnly, false, false, true },
    };

    for (const auto& row : rows)
    {
        // One decision carries the action and its side effects together. A left press in an inline
        // editor, for example, is left to ImGui and still asks for the editor's node to be
        // selected.
        const auto d = ui::decidePointerPress (row.in);
        // The casts make a failure print the two enumerators as plain numbers.
        EXPECT_EQ (static_cast<int> (d.action), static_cast<int> (row.action)) << row.what;
        EXPECT_EQ (d.finishRename, row.finishRename) << row.what;
        EXPECT_EQ (d.selectEditorNode, row.selectEditorNode) << row.what;
        // The memo is narrower than overUi: it is set over overlays, the dock, the bars and
        // outside the graph view, but not when overUi alone is true.
        EXPECT_EQ (d.pointerDownOverUi, row.overUiMemo) << row.what;
    }
}

TEST (CanvasPressRouting, LassoIsAdditiveWithShiftAndHoverIsTakenOnlyWhenTheGraphHasThePress)
{
    auto plain = ui::decidePointerPress (pointerRulesPress ({}));
    EXPECT_FALSE (plain.lassoAdditive);
    EXPECT_TRUE (plain.updateHover);
    auto additive = ui::decidePointerPress (pointerRulesPress ({ [] (ui::PointerPressInput& i) { i.shift = true; } }));
    EXPECT_EQ (additive.action, PressAction::beginLasso);
    EXPECT_TRUE (additive.lassoAdditive);

    // Each flag is tried alone on a press that would otherwise update the hover, so each is enough
    // to prevent it. With the browser open the press is used up by closing it.
    for (auto change : { +[] (ui::PointerPressInput& i) { i.overUi = true; }, +[] (ui::PointerPressInput& i) { i.overOverlay = true; },
                         +[] (ui::PointerPressInput& i) { i.moduleBrowserOpen = true; } })
        EXPECT_FALSE (ui::decidePointerPress (pointerRulesPress ({ change })).updateHover);
}

//==============================================================================
TEST (CanvasDoubleClick, RenamesOnTheTitleDeletesACableOpensASubmoduleElseInspects)
{
    using ui::DoubleClickAction;
    using In = ui::DoubleClickInput;
    const auto make = [] (PointerTarget hovered, bool title = false, bool submodule = false)
    {
        In in;
        in.hovered = hovered;
        in.insideNodeTitle = title;
        in.isSubmodule = submodule;
        return in;
    };
    struct Row { const char* what; In in; DoubleClickAction expected; };
    // Each blocked case starts from an input that would lead to an action, here deleting the
    // cable. The expected none can then only come from the flag that is added.
    auto overUi = make (PointerTarget::cable);
    overUi.firstPressOverUi = true;
    auto frontPanel = make (PointerTarget::node, true);
    frontPanel.editGraphView = false;
    auto overlay = make (PointerTarget::cable);
    overlay.overOverlay = true;
    auto editor = make (PointerTarget::node, true);
    editor.onHostEditorArea = true;
    // Two rows fix the order of precedence: a pin is inspected even with the title flag set, and
    // the title of a submodule is renamed rather than the submodule opened.
    const Row rows[] = {
        { "cable", make (PointerTarget::cable), DoubleClickAction::deleteCable },
        { "pin", make (PointerTarget::pin, true), DoubleClickAction::inspectPin },
        { "title", make (PointerTarget::node, true, true), DoubleClickAction::renameTitle },
        { "submodule body", make (PointerTarget::node, false, true), DoubleClickAction::openSubmodule },
        { "module body", make (PointerTarget::node), DoubleClickAction::inspectNode },
        { "empty space", make (PointerTarget::none), DoubleClickAction::none },
        { "first press was ImGui's", overUi, DoubleClickAction::none },
        { "front panel", frontPanel, DoubleClickAction::none },
        { "over an overlay", overlay, DoubleClickAction::none },
        { "in a host editor", editor, DoubleClickAction::none },
    };
    for (const auto& row : rows)
        EXPECT_EQ (static_cast<int> (ui::decideDoubleClick (row.in)), static_cast<int> (row.expected)) << row.what;
}

//==============================================================================
TEST (CanvasPan, TheScrollFollowsThePointerAgainstItsMovement)
{
    // The arguments are the scroll at the start, the pointer at the start and the pointer now. The
    // pointer moved by (30, -10), which is subtracted: 200 - 30 = 170 and 100 + 10 = 110.
    const auto s = ui::panScrollOffset ({ 200.0f, 100.0f }, { 50.0f, 50.0f }, { 80.0f, 40.0f });
    EXPECT_FLOAT_EQ (s.x, 170.0f);
    EXPECT_FLOAT_EQ (s.y, 110.0f);
}

TEST (CanvasWheel, PansByTheTrackpadSpeedAndNotOverImGui)
{
    ui::WheelInput in;
    // The new scroll is the old one minus delta times speed: 100 - 0.5 * 40 = 80 and 50 + 0.25 *
    // 40 = 60.
    in.scroll = { 100.0f, 50.0f };
    in.panSpeed = 40.0f;
    in.deltaX = 0.5f;
    in.deltaY = -0.25f;
    auto d = ui::decideWheel (in);
    // The scroll values below are worth comparing only if a pan was decided, so a different kind
    // ends the test here.
    ASSERT_EQ (d.kind, ui::WheelDecision::Kind::pan);
    EXPECT_FLOAT_EQ (d.newScroll.x, 80.0f);
    EXPECT_FLOAT_EQ (d.newScroll.y, 60.0f);

    in.overUi = true;
    EXPECT_EQ (ui::decideWheel (in).kind, ui::WheelDecision::Kind::none) << "the inspector or the browser scrolls instead";
    // The flag is cleared again, so that the next two results come from the deltas and not from
    // the interface.
    in.overUi = false;
    in.deltaX = in.deltaY = 0.0f;
    EXPECT_EQ (ui::decideWheel (in).kind, ui::WheelDecision::Kind::none);
    // Comparisons such as less or greater are false for NaN, and it is not equal to zero either.
    // It must end as no movement, or the scroll itself would become NaN.
    in.deltaY = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (ui::decideWheel (in).kind, ui::WheelDecision::Kind::none);
}

TEST (CanvasWheel, CtrlZoomsByTheExponentialFactorHeldBetweenTheLimits)
{
    struct Case { float zoom, dx, dy; ui::WheelDecision::Kind kind; float newZoom; const char* what; };
    using Kind = ui::WheelDecision::Kind;
    // The factor is exp(0.5 * (dx + dy)), and the product is held between 0.4 and 2. From 1.9 a
    // delta of 1 would give 1.9 * 1.6487 = 3.13, so 2 is expected. From 0.5 a delta of -1 would
    // give 0.30, so 0.4 is expected. At a limit nothing would change, and the kind is none instead
    // of a zoom to the same value.
    const Case cases[] = {
        { 1.0f, 0.0f, 0.2f, Kind::zoom, std::exp (0.1f), "in" },
        { 1.0f, 0.1f, -0.3f, Kind::zoom, std::exp (-0.1f), "both axes add up" },
        { 1.9f, 0.0f, 1.0f, Kind::zoom, 2.0f, "in past the top" },
        { 0.5f, 0.0f, -1.0f, Kind::zoom, 0.4f, "out past the bottom" },
        { 2.0f, 0.0f, 0.5f, Kind::none, 2.0f, "already at the top" },
        { 0.4f, 0.0f, -0.5f, Kind::none, 0.4f, "already at the bottom" },
        { 1.0f, 0.00005f, 0.0f, Kind::none, 1.0f, "too small to count" },
        { 1.0f, 0.3f, -0.3f, Kind::none, 1.0f, "axes cancel out" },
    };
    for (const auto& c : cases)
    {
        ui::WheelInput in;
        in.ctrl = true;
        in.zoom = c.zoom;
        in.deltaX = c.dx;
        in.deltaY = c.dy;
        // A scroll other than zero, so that a zoom that reset or moved it would be noticed.
        in.scroll = { 7.0f, 9.0f };
        const auto d = ui::decideWheel (in);
        EXPECT_EQ (d.kind, c.kind) << c.what;
        // Checked for none as well, where newZoom must still hold the current zoom.
        EXPECT_NEAR (d.newZoom, c.newZoom, 1e-6f) << c.what;
        if (d.kind == Kind::zoom)
        {
            // The factor is reported before the limits apply: in the row that starts at 1.9 it is
            // exp(0.5) = 1.6487, not the 2 / 1.9 = 1.05 by which the zoom really changes.
            EXPECT_NEAR (d.zoomFactor, std::exp (0.5f * (c.dx + c.dy)), 1e-6f) << c.what;
        }
        EXPECT_FLOAT_EQ (d.newScroll.x, 7.0f) << "a zoom leaves the scroll to the view: " << c.what;
    }
}

} // namespace
