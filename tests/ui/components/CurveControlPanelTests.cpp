// The curve editor's rules (values per segment shape, inserting, removing, reshaping and dragging,
// picking), the module's operating point, and the panel's undo steps: a drag of many frames is one
// "Edit curve", a click is one at once, and an edit of a module deleted since fails quietly.

#include "../graph_view/GraphEditFixture.h"
#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/CurveControlProcessor.h"
#include "ui/components/ControlCurveEditing.h"
#include "ui/components/CurveControlPanel.h"
#include "ui/graph_view/CurveGraphActions.h"

#include <cmath>
#include <thread>

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;
using ui::CurveEditorFrameResult;
using ui::CurvePlot;
using ui::CurveSegmentKind;
using ui::CurveState;

// Builds small curves by hand and compares the editor's results with values worked out in the
// tests, first on free functions that take a CurveState, then through a fixture that joins a
// graph, a view with a recording hook, one curve module and its panel. The gesture tests change
// the panel's working curve directly and then call finishEditorFrame with the curve as it stood
// before the frame and flags for what happened, so no drawing or pointer input takes part. Results
// are read back from modelCurve, from the recorded step names, and by undoing and redoing.
CurveState curveThrough (std::initializer_list<std::pair<float, float>> points, CurveSegmentKind kind = CurveSegmentKind::linear)
{
    CurveState curve;
    for (const auto& [x, y] : points)
    {
        // The count grows with each pair, so the list must fit the points array. Values are stored
        // as given, even outside 0..1, which the clamping case with a y of 4.0 needs.
        auto& p = curve.points[curve.count++];
        p.x = x;
        p.y = y;
        p.segment = static_cast<std::uint8_t> (kind);
        // Both handle heights start at the point's own y, not on the line to the next point, so a
        // test that needs a certain Bezier sets the handles itself or chooses the shape anew.
        p.h1y = p.h2y = y;
    }
    return curve;
}

// The cast gives null both when the registry makes nothing and when it makes another type. That
// null is returned, and SetUp asserts on it.
std::shared_ptr<processors::CurveControlProcessor> makeCurveModule (Graph& graph)
{
    auto module = std::dynamic_pointer_cast<processors::CurveControlProcessor> (processors::createProcessor ("CurveControlProcessor", &graph));
    if (module != nullptr)
        Quorvane::Loomwork::initialiseNewNode (*module);
    return module;
}

// The Bezier segment's value at x, solved in double by plain bisection: a reference independent
// of the editor's Newton steps.
double referenceBezier (double y0, double y1, double a, double b, double h1y, double h2y, double x)
{
    // The segment runs from 0 to 1 in x, so the first Bernstein term is zero and the last has the
    // factor 1; only the two handle positions p and q remain as inputs.
    const auto along = [] (double p, double q, double u) { return 3 * (1 - u) * (1 - u) * u * p + 3 * (1 - u) * u * u * q + u * u * u; };
    double lo = 0.0, hi = 1.0;
    // Each step keeps the half of the bracket that holds x, which works because the x polynomial
    // does not fall while both handles lie within 0..1. Sixty halvings narrow it to about 1e-18,
    // finer than a double can tell apart near 0.5.
    for (int step = 0; step < 60; ++step)
        (along (a, b, (lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
    const double u = (lo + hi) / 2, m = 1 - u;
    return m * m * m * y0 + 3 * m * m * u * h1y + 3 * m * u * u * h2y + u * u * u * y1;
}

//==============================================================================
TEST (CurveEditingRules, EverySegmentShapeGivesItsFormula)
{
    // With a segment from 0 to 1, x is also the fraction t. Smooth at 0.25 gives 0.0625 * 2.5 =
    // 0.15625 of the rise, so 0.2 + 0.15625 * 0.6 = 0.29375.
    struct Case { std::uint8_t kind; float x; float expected; };
    // From (0, 0.2) to (1, 0.8): d = 0.6.
    const Case cases[] {
        { 0, 0.25f, 0.35f },                 // linear
        { 1, 0.75f, 0.2f },                  // hold keeps the start value
        { 2, 0.25f, 0.2f + 0.15625f * 0.6f },   // smooth: t^2 (3 - 2t)
        { 3, 0.25f, 0.2f + 0.0625f * 0.6f },    // ease in: t^2
        { 4, 0.25f, 0.2f + 0.4375f * 0.6f },    // ease out: 1 - (1 - t)^2
        { 5, 0.25f, 0.2f + 0.125f * 0.6f },     // ease in/out, first half: 2t^2
        { 5, 0.75f, 0.2f + 0.875f * 0.6f },     // second half: 1 - 2(1 - t)^2
        { 9, 0.25f, 0.35f },                 // an unknown shape is linear
    };
    for (const auto& c : cases)
    {
        auto curve = curveThrough ({ { 0.0f, 0.2f }, { 1.0f, 0.8f } });
        // A segment takes its shape from the point at its left end. Writing the raw number lets 9,
        // which is no known shape, get into the curve.
        curve.points[0].segment = c.kind;
        EXPECT_NEAR (ui::evaluateControlCurve (curve, c.x), c.expected, 1.0e-6f) << "kind " << int (c.kind) << " at " << c.x;
        EXPECT_NEAR (ui::evaluateCurveSegment (curve, 0, c.x), c.expected, 1.0e-6f) << "the drawn sample agrees";
    }
    // Names go by the stored number, and an unknown one falls back to Linear, just as the
    // evaluation of shape 9 does.
    EXPECT_STREQ (ui::curveSegmentName (5), "Ease In/Out");
    EXPECT_STREQ (ui::curveSegmentName (6), "Bezier");
    EXPECT_STREQ (ui::curveSegmentName (200), "Linear");
}

TEST (CurveEditingRules, BezierFollowsItsHandles)
{
    auto curve = curveThrough ({ { 0.0f, 0.1f }, { 1.0f, 0.9f } }, CurveSegmentKind::bezier);
    auto& p = curve.points[0];
    // The handles pull steeply up and then steeply down. At x 0.5 the parameter is 0.5 by
    // symmetry, and y is 0.0125 + 0.35625 + 0.01875 + 0.1125 = 0.5.
    p.h1x = 0.1f; p.h1y = 0.95f; p.h2x = 0.9f; p.h2y = 0.05f;

    // Near the ends x grows slowly with the parameter, at a rate of 0.3 against 1.35 in the
    // middle, so the samples at 0.05 and 0.97 react most to an error in solving for it.
    for (const float x : { 0.05f, 0.3f, 0.5f, 0.7f, 0.97f })
        EXPECT_NEAR (ui::evaluateControlCurve (curve, x), referenceBezier (0.1, 0.9, 0.1, 0.9, 0.95, 0.05, x), 2.0e-3) << x;

    // Handles on the straight line make the Bezier the straight line.
    ASSERT_TRUE (ui::setCurveSegmentKind (curve, 0, CurveSegmentKind::linear));
    // The change to linear just before is needed: choosing the shape a segment already has changes
    // nothing and would leave the bent handles in place. The expected height is 0.1 + 0.4 * 0.8 =
    // 0.42.
    ASSERT_TRUE (ui::setCurveSegmentKind (curve, 0, CurveSegmentKind::bezier));
    EXPECT_NEAR (ui::evaluateControlCurve (curve, 0.4f), 0.1f + 0.4f * 0.8f, 2.0e-3);
}

TEST (CurveEditingRules, EdgesAndOddCurvesStayInTheUnitRange)
{
    const auto line = curveThrough ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } });
    EXPECT_EQ (ui::evaluateControlCurve (line, std::nanf ("")), 0.0f) << "a non-finite x reads as 0";
    // An x outside the curve reads as the nearer end, so -3 gives the first height and 7 the last.
    EXPECT_EQ (ui::evaluateControlCurve (line, -3.0f), 0.0f);
    EXPECT_EQ (ui::evaluateControlCurve (line, 7.0f), 1.0f);
    EXPECT_EQ (ui::evaluateControlCurve (CurveState {}, 0.5f), 0.0f) << "no points";
    // The lone point at 0.3 also sets the height at 0.5, and its 4.0 is cut to 1.
    EXPECT_EQ (ui::evaluateControlCurve (curveThrough ({ { 0.3f, 4.0f } }), 0.5f), 1.0f) << "one point, clamped";
}

TEST (CurveEditingRules, InsertingRefusesAFullCurveTheEndsAndCrowdedPlaces)
{
    auto full = curveThrough ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } });
    full.count = 32;
    // The points are 1/31 apart, so 0.51 falls between 0.4839 and 0.5161 with more than 0.006 to
    // spare on both sides. Crowding can't be the reason for the refusal, only the full count.
    for (std::uint32_t i = 0; i < 32; ++i)
        full.points[i] = { static_cast<float> (i) / 31.0f, 0.5f };
    // The copy shows that a refused insertion leaves the points alone as well as the count.
    const auto fullBefore = full;
    EXPECT_EQ (ui::insertCurvePoint (full, 0.51f, 0.5f), -1) << "32 points";
    EXPECT_EQ (full, fullBefore);

    struct Case { float x; int expected; };
    // The result is the new point's index, or -1 for a refusal. 0.25 lands between points 0 and 1
    // and becomes 1; 0.49995 is only 0.00005 from the middle point, under the gap of 0.0001.
    const Case cases[] {
        { 0.0f, -1 }, { 1.0f, -1 }, { 0.0001f, -1 }, { 0.99995f, -1 }, { -0.2f, -1 }, { std::nanf (""), -1 },
        { 0.50005f, -1 },   // within 0.0001 of the neighbour at 0.5: no room
        { 0.49995f, -1 },
        { 0.5f, -1 },       // on the neighbour
        { 0.25f, 1 }, { 0.75f, 2 },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a new curve, as an accepted insertion would give the next case
        // other neighbours.
        auto curve = curveThrough ({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, CurveSegmentKind::easeIn);
        EXPECT_EQ (ui::insertCurvePoint (curve, c.x, 0.4f), c.expected) << c.x;
        EXPECT_EQ (curve.count, c.expected < 0 ? 3u : 4u) << c.x;
    }

    auto curve = curveThrough ({ { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, CurveSegmentKind::easeIn);
    ASSERT_EQ (ui::insertCurvePoint (curve, 0.25f, 0.4f), 1);
    const auto& added = curve.points[1];
    EXPECT_EQ (added.segment, static_cast<std::uint8_t> (CurveSegmentKind::easeIn)) << "the left neighbour's shape";
    // The new point at 0.4 rises by 0.6 to its right neighbour at 1.0, so a third of the way is
    // 0.6 and two thirds is 0.8.
    EXPECT_NEAR (added.h1y, 0.4f + 0.6f / 3.0f, 1.0e-6f) << "handles on the line to the right neighbour";
    EXPECT_NEAR (added.h2y, 0.4f + 1.2f / 3.0f, 1.0e-6f);
    EXPECT_EQ (curve.points[2].x, 0.5f) << "later points moved up";
}

TEST (CurveEditingRules, OnlyInteriorPointsCanBeRemoved)
{
    auto two = curveThrough ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } });
    EXPECT_FALSE (ui::removeCurvePoint (two, 0));
    EXPECT_FALSE (ui::removeCurvePoint (two, 1));

    auto three = curveThrough ({ { 0.0f, 0.0f }, { 0.4f, 0.7f }, { 1.0f, 1.0f } });
    EXPECT_FALSE (ui::removeCurvePoint (three, 2)) << "the last point";
    EXPECT_FALSE (ui::removeCurvePoint (three, 5));
    ASSERT_TRUE (ui::removeCurvePoint (three, 1));
    // This relies on the refused removals above having left the two-point curve unchanged.
    EXPECT_EQ (three, two);
}

TEST (CurveEditingRules, ReshapingDraggingAndHandleOrder)
{
    auto curve = curveThrough ({ { 0.0f, 0.2f }, { 0.5f, 0.6f }, { 1.0f, 1.0f } }, CurveSegmentKind::bezier);
    // The second handle of point 0 and the first handle of point 1 are the ones on either side of
    // point 1. Moving that point up by 0.1 takes 0.98 past the top, so it stops at 1, and takes
    // 0.05 to 0.15 with no clamping.
    curve.points[0].h2y = 0.98f;
    curve.points[1].h1y = 0.05f;

    EXPECT_FALSE (ui::setCurveSegmentKind (curve, 0, CurveSegmentKind::bezier)) << "the current shape changes nothing";
    EXPECT_FALSE (ui::setCurveSegmentKind (curve, 2, CurveSegmentKind::hold)) << "the last point starts no segment";

    // A point of two Bezier segments carries both neighbouring handles up by as much, clamped.
    ASSERT_TRUE (ui::moveCurvePoint (curve, 1, 0.6f, 0.7f));
    EXPECT_NEAR (curve.points[1].x, 0.6f, 1.0e-6f);
    EXPECT_NEAR (curve.points[1].h1y, 0.15f, 1.0e-6f);
    EXPECT_EQ (curve.points[0].h2y, 1.0f);
    EXPECT_FALSE (ui::moveCurvePoint (curve, 1, 0.6f, 0.7f)) << "no movement, no change";

    // Interior points stay inside their neighbours; the ends move only vertically.
    ASSERT_TRUE (ui::moveCurvePoint (curve, 1, 1.5f, 0.7f));
    // The requested 1.5 is held 0.0001 short of the last point, the same gap that insertion keeps,
    // so the points stay in order of x.
    EXPECT_NEAR (curve.points[1].x, 1.0f - 1.0e-4f, 1.0e-6f);
    // The move counts as a change because y falls from 0.2 to 0, while the requested x of 0.3 is
    // dropped.
    ASSERT_TRUE (ui::moveCurvePoint (curve, 0, 0.3f, 0.0f));
    EXPECT_EQ (curve.points[0].x, 0.0f);

    // Choosing Bezier again resets the handles to the straight line.
    ASSERT_TRUE (ui::setCurveSegmentKind (curve, 0, CurveSegmentKind::smooth));
    ASSERT_TRUE (ui::setCurveSegmentKind (curve, 0, CurveSegmentKind::bezier));
    // Point 0 is now at 0 and point 1 at 0.7, so the handles belong at 0.2333 and 0.4667. The
    // start height can be left out of the formulas below only because it is 0.
    const float d = curve.points[1].y - curve.points[0].y;
    EXPECT_NEAR (curve.points[0].h1y, d / 3.0f, 1.0e-6f);
    EXPECT_NEAR (curve.points[0].h2y, 2.0f * d / 3.0f, 1.0e-6f);

    // The first handle stops at the second, and the second at the first.
    ASSERT_TRUE (ui::moveCurveHandle (curve, 0, false, 0.9f, 0.5f));
    EXPECT_NEAR (curve.points[0].h1x, curve.points[0].h2x, 1.0e-6f);
    // Setting the first handle by hand gives the second one an exact limit to stop at when it is
    // sent to 0.
    curve.points[0].h1x = 0.5f;
    ASSERT_TRUE (ui::moveCurveHandle (curve, 0, true, 0.0f, 0.5f));
    EXPECT_EQ (curve.points[0].h2x, 0.5f);
}

TEST (CurveEditingRules, PickingPointsAndSegmentsInThePlot)
{
    // The plot leaves 40 pixels at the left, 12 at the right, 18 above and 28 below. Pixel y grows
    // downwards, so curve y 0 lies at 118 and y 1 at 18.
    const auto plot = CurvePlot::insideCanvas ({ 0.0f, 0.0f, 252.0f, 146.0f });   // 200 x 100 plot at (40, 18)
    EXPECT_EQ (plot.toPixel (0.5f, 0.5f), juce::Point<float> (140.0f, 68.0f));
    EXPECT_EQ (plot.toCurve ({ 140.0f, 68.0f }), juce::Point<float> (0.5f, 0.5f));

    const auto curve = curveThrough ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } });
    // Point 1 is drawn at (140, 68). Six pixels off both ways is a distance of about 8.5 and hits;
    // ten both ways is about 14.1 and misses.
    EXPECT_EQ (ui::hitTestCurvePoint (curve, plot, { 146.0f, 74.0f }), 1) << "within 9 pixels";
    EXPECT_EQ (ui::hitTestCurvePoint (curve, plot, { 150.0f, 78.0f }), -1);
    // Pixel 90 is x 0.25, where the line is at pixel 93, so the pointer is 3 pixels below it.
    // Pixel 190 mirrors this on the second segment.
    EXPECT_EQ (ui::hitTestCurveSegment (curve, plot, { 90.0f, 96.0f }, 9.0f), 0);
    EXPECT_EQ (ui::hitTestCurveSegment (curve, plot, { 190.0f, 96.0f }, 9.0f), 1);
    EXPECT_EQ (ui::hitTestCurveSegment (curve, plot, { 140.0f, 110.0f }, 9.0f), -1);
}

//==============================================================================
class CurveControlPanelTest : public ComponentTest, protected RecordedEdits
{
protected:
    // The hook is on the view before the panel exists, so the steps submitted through that view
    // are recorded from the first edit on.
    void SetUp() override
    {
        ComponentTest::SetUp();
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        installRecordingHook (*view);
        module = makeCurveModule (graph);
        ASSERT_NE (module, nullptr);
        // The panel is handed a raw pointer, so the tests that delete the module drop the panel
        // first.
        panel = std::make_unique<ui::CurveControlPanel> (module.get(), theme);
    }

    // The recorded steps are dropped while the view still exists, and the panel goes before the
    // view. Some tests have already reset the panel, and resetting it again does nothing.
    void TearDown() override
    {
        history.clearUndoHistory();
        panel.reset();
        view.reset();
    }

    // Declared first and so destroyed last, as the view and the module are both created with its
    // address.
    Graph graph;
    GraphViewTheme theme;
    std::unique_ptr<ui::GraphViewComponent> view;
    std::shared_ptr<processors::CurveControlProcessor> module;
    std::unique_ptr<ui::CurveControlPanel> panel;
};

TEST_F (CurveControlPanelTest, ADragOfManyFramesIsOneEditCurveStep)
{
    const auto original = module->modelCurve();
    // This is a reference into the panel, so edits made through it are the panel's own.
    auto& working = panel->getWorkingCurve();
    ASSERT_EQ (ui::insertCurvePoint (working, 0.5f, 0.5f), 1);
    panel->finishEditorFrame (view.get(), original, { .changed = true, .discreteChange = true });
    ASSERT_EQ (submittedNames.size(), 1u) << "a double click is one step at once";
    const auto withPoint = module->modelCurve();

    // The frame that starts the drag changes nothing yet; it opens the gesture on the curve as it
    // stands before the first movement.
    panel->finishEditorFrame (view.get(), working, { .dragStarted = true });
    for (int frame = 1; frame <= 20; ++frame)
    {
        // A copy taken before the move, because the working curve is a reference and would already
        // show the new height.
        const auto frameStart = working;
        // The height goes from 0.52 to 0.9 in steps of 0.02, so each frame is a real change and
        // the move returns true.
        ASSERT_TRUE (ui::moveCurvePoint (working, 1, 0.5f, 0.5f + 0.02f * static_cast<float> (frame)));
        panel->finishEditorFrame (view.get(), frameStart, { .changed = true });
        EXPECT_EQ (module->modelCurve(), working) << "the module follows every frame";
    }
    EXPECT_TRUE (panel->isGestureActive());
    panel->finishEditorFrame (view.get(), working, { .dragEnded = true });

    EXPECT_EQ (submittedNames, (std::vector<juce::String> { "Edit curve", "Edit curve" }));
    EXPECT_EQ (submittedSizes.back(), 2);
    EXPECT_EQ (submittedKinds.back(), ui::GraphEditStateChange::Parameter);
    const auto dragged = module->modelCurve();
    EXPECT_NEAR (dragged.points[1].y, 0.9f, 1.0e-6f);

    // The history holds the inserted point and then the drag. The first undo puts the point back
    // at 0.5 and the second removes it.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (module->modelCurve(), withPoint) << "one undo takes back the whole drag";
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (module->modelCurve(), original);
    ASSERT_TRUE (history.redo());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (module->modelCurve(), dragged);
}

TEST_F (CurveControlPanelTest, AReleaseWithoutMovementRecordsNothing)
{
    const auto start = panel->getWorkingCurve();
    panel->finishEditorFrame (view.get(), start, { .dragStarted = true });
    // A frame without flags stands for holding the button still. The gesture stays open until the
    // frame with dragEnded.
    panel->finishEditorFrame (view.get(), start, {});
    panel->finishEditorFrame (view.get(), start, { .dragEnded = true });
    EXPECT_TRUE (submittedNames.empty());
    EXPECT_FALSE (panel->isGestureActive());
}

TEST_F (CurveControlPanelTest, InvertReplacesAnyCurveByTheFallingLine)
{
    module->setCurve (curveThrough ({ { 0.0f, 0.3f }, { 0.4f, 0.9f }, { 1.0f, 0.6f } }, CurveSegmentKind::smooth));
    // The module was set directly, past the panel, so the panel has to take that curve over before
    // the preset is applied.
    panel->followModuleCurve();
    // A selection is an index, which would mean another point once the curve is replaced, so it
    // must be cleared to -1.
    panel->getEditorState().selectedPoint = 1;

    panel->applyPresetCurve (view.get(), true);
    const auto inverted = module->modelCurve();
    ASSERT_EQ (inverted.count, 2u);
    // Mirroring the old points would give about 0.29 here: the smooth segment stands at 0.71 at x
    // 0.25.
    EXPECT_EQ (ui::evaluateControlCurve (inverted, 0.25f), 0.75f) << "the falling line, not a mirror of the points";
    EXPECT_EQ (panel->getEditorState().selectedPoint, -1);

    panel->applyPresetCurve (view.get(), false);
    EXPECT_EQ (module->modelCurve(), CurveState::defaultCurve());
    EXPECT_EQ (submittedNames.size(), 2u);

    panel->applyPresetCurve (view.get(), false);
    EXPECT_EQ (submittedNames.size(), 2u) << "the same curve again records nothing";
}

TEST_F (CurveControlPanelTest, ThePanelFollowsTheModuleOnlyBetweenGestures)
{
    const auto start = panel->getWorkingCurve();
    panel->finishEditorFrame (view.get(), start, { .dragStarted = true });
    // The module changes while the gesture opened above is still running, so the two curves now
    // differ and following would show.
    module->setCurve (curveThrough ({ { 0.0f, 1.0f }, { 1.0f, 1.0f } }));
    panel->followModuleCurve();
    EXPECT_EQ (panel->getWorkingCurve(), start) << "a running drag leads the module";

    panel->finishEditorFrame (view.get(), start, { .dragEnded = true });
    panel->followModuleCurve();
    EXPECT_EQ (panel->getWorkingCurve(), module->modelCurve());
}

TEST_F (CurveControlPanelTest, UndoOfADeletedModulesEditFailsQuietly)
{
    auto edited = panel->getWorkingCurve();
    edited.points[1].y = 0.25f;
    const auto before = panel->getWorkingCurve();
    // The edit replaces the panel's curve, so the state before it has to be copied first;
    // finishEditorFrame needs it as the start of the frame.
    panel->getWorkingCurve() = edited;
    panel->finishEditorFrame (view.get(), before, { .changed = true, .discreteChange = true });
    ASSERT_EQ (submittedNames.size(), 1u);

    panel.reset();
    module.reset();   // no one else holds it
    // The undo still reports success, and the step is listed by name as skipped.
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (skipped, (std::vector<juce::String> { "Edit curve" }));
}

TEST_F (CurveControlPanelTest, ACurveAppliedOffTheMessageThreadAnnouncesItselfOnIt)
{
    int calls = 0;
    bool onMessageThread = false;
    // The callback writes to locals by reference, so the posted calls have to be pumped before the
    // test returns.
    module->appearanceChangedCallback = [&]
    {
        ++calls;
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    };

    std::thread renderThread ([this] { ui::applyCurveToProcessor (*module, curveThrough ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } })); });
    // After the join the counter can be read without a race. The message loop has not run since,
    // so a posted call can't have arrived yet.
    renderThread.join();
    EXPECT_EQ (calls, 0) << "posted, not called on the render thread";
    ASSERT_TRUE (pumpUntil ([&] { return calls == 1; }));
    EXPECT_TRUE (onMessageThread);

    // A module deleted before the posted call runs is simply not told.
    std::thread lateThread ([this] { ui::applyCurveToProcessor (*module, CurveState::defaultCurve()); });
    // Joining before the module is reset means the curve is applied to a live module; only the
    // posted call can find it gone.
    lateThread.join();
    panel.reset();
    module.reset();
    // No event marks a call that does not come, so the loop runs for a fixed time instead.
    pumpFor (50);
    EXPECT_EQ (calls, 1);
}

TEST_F (CurveControlPanelTest, OperatingPointAndRanges)
{
    // The default curve is the straight line from 0 to 1, so the normalised output must equal the
    // normalised input.
    const auto curve = CurveState::defaultCurve();
    struct Case { float in, inMin, inMax, normalised; };
    // The input is placed as (in - min) / (max - min) and clamped: 5 in 0..2 gives 2.5, cut to 1,
    // and 0.5 in 2..0 gives -1.5 / -2 = 0.75.
    const Case cases[] {
        { 0.5f, 0.0f, 2.0f, 0.25f },
        { 5.0f, 0.0f, 2.0f, 1.0f },
        { 0.5f, 2.0f, 0.0f, 0.75f },    // a reversed range works
        { 0.7f, 0.3f, 0.3f, 0.0f },     // no span: the left edge
    };
    for (const auto& c : cases)
    {
        module->findParameter ("in")->setFloatValue (c.in);
        module->findParameter ("inputmin")->setFloatValue (c.inMin);
        module->findParameter ("inputmax")->setFloatValue (c.inMax);
        // The test reports the changes itself, once all three values are set, so the range is read
        // from a complete case.
        module->onParameterChanged (module->findParameter ("in"), 0);
        module->onParameterChanged (module->findParameter ("inputmin"), 0);
        module->onParameterChanged (module->findParameter ("inputmax"), 0);
        const auto range = ui::readCurveDisplayRange (*module, curve);
        // The range counts as valid even when both limits are 0.3 and there is no span to divide
        // by.
        EXPECT_TRUE (range.valid);
        EXPECT_FLOAT_EQ (range.normalisedInput, c.normalised) << c.in << " in " << c.inMin << ".." << c.inMax;
        EXPECT_FLOAT_EQ (range.normalisedOutput, c.normalised);
    }
}

} // namespace
} // namespace nimbrel::test
