// The curve control: every segment shape against its formula, the Bezier segment against a
// dense reference, normalising, the custom state, and the curve's road to the audio thread.

#include "ControlTestNodes.h"
#include "NonFiniteValues.h"
#include "PublishRecorder.h"
#include "SavedGraphRoundTrip.h"

#include "processors/control/CurveControlProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::nan;

// Starts from the default curve, so the point count, both x positions and the handles stay valid
// and a test states just what it varies. A segment's kind is stored in the point at its left end,
// so points[0] shapes the whole curve.
CurveState twoPointCurve (float y0, float y1, CurveSegmentKind kind)
{
    auto curve = CurveState::defaultCurve();
    curve.points[0].y = y0;
    curve.points[1].y = y1;
    curve.points[0].segment = static_cast<std::uint8_t> (kind);
    return curve;
}

// x of a cubic Bezier in double, solved by bisection to the bottom of double precision.
double referenceBezier (double a, double b, double y0, double h1y, double h2y, double y1, double u)
{
    // The end points lie at x = 0 and x = 1, so the (1 - k)^3 term drops out and the k^3 term has
    // factor 1.
    const auto x = [a, b] (double k) { return 3 * (1 - k) * (1 - k) * k * a + 3 * (1 - k) * k * k * b + k * k * k; };
    double lo = 0.0, hi = 1.0;
    // Halving finds the right k only if x never falls as k grows, which holds for 0 <= a <= b <=
    // 1; the caller clamps its handles to that. 200 halvings are far more than a double can
    // resolve, so lo and hi end next to each other.
    for (int i = 0; i < 200; ++i)
        (x ((lo + hi) / 2) < u ? lo : hi) = (lo + hi) / 2;
    const double k = (lo + hi) / 2;
    return (1 - k) * (1 - k) * (1 - k) * y0 + 3 * (1 - k) * (1 - k) * k * h1y + 3 * (1 - k) * k * k * h2y + k * k * k * y1;
}

TEST (ControlCurve, EverySegmentShapeFollowsItsFormula)
{
    struct Shape { CurveSegmentKind kind; double (*s) (double); };
    const Shape shapes[] {
        { CurveSegmentKind::linear, [] (double u) { return u; } },
        { CurveSegmentKind::smooth, [] (double u) { return u * u * (3 - 2 * u); } },
        { CurveSegmentKind::easeIn, [] (double u) { return u * u; } },
        { CurveSegmentKind::easeOut, [] (double u) { return 1 - (1 - u) * (1 - u); } },
        { CurveSegmentKind::easeInOut, [] (double u) { return u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u); } },
    };

    // The step of 1/16 is exact in binary, so x reaches 1.0 without rounding drift and the end
    // point is tested too.
    for (const auto& shape : shapes)
        for (double x = 0.0; x <= 1.0; x += 0.0625)
        {
            const auto curve = twoPointCurve (0.2f, 0.8f, shape.kind);
            // The shape s runs from 0 to 1 and is scaled onto y0..y1. For easeIn at x = 0.5, s is
            // 0.25 and the expected value is 0.2 + 0.25 * 0.6 = 0.35.
            EXPECT_NEAR (curveValueAt (curve, static_cast<float> (x)), 0.2 + shape.s (x) * 0.6, 1.0e-6)
                << "kind " << static_cast<int> (shape.kind) << " at " << x;
        }

    // A hold keeps the start value up to the end point; an unknown kind is linear.
    const auto hold = twoPointCurve (0.2f, 0.8f, CurveSegmentKind::hold);
    EXPECT_FLOAT_EQ (curveValueAt (hold, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ (curveValueAt (hold, 0.9999f), 0.2f);
    EXPECT_FLOAT_EQ (curveValueAt (hold, 1.0f), 0.8f);
    auto unknown = twoPointCurve (0.0f, 1.0f, CurveSegmentKind::linear);
    // The kind is written straight into the point with no normalising call in between, so the
    // evaluation itself has to cope with a number outside the enum.
    unknown.points[0].segment = 12;
    EXPECT_FLOAT_EQ (curveValueAt (unknown, 0.3f), 0.3f);
}

TEST (ControlCurve, BezierMatchesADenseReference)
{
    struct Handles { float h1x, h1y, h2x, h2y; };
    const Handles handles[] {
        { 1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f },    // the smooth shape
        { 0.1f, 0.9f, 0.9f, 0.1f },
        { 0.0f, 1.0f, 1.0f, 0.0f },                  // flat ends: Newton stalls there
        { 0.0f, 0.0f, 0.0f, 1.0f },
        { 1.0f, 0.2f, 1.0f, 0.7f },
        { 0.5f, 0.5f, 0.5f, 0.5f },
        { 0.9f, 0.3f, 0.2f, 0.6f },                  // h2x below h1x is raised to it
    };

    for (const auto& h : handles)
    {
        auto curve = twoPointCurve (0.1f, 0.95f, CurveSegmentKind::bezier);
        curve.points[0].h1x = h.h1x;
        curve.points[0].h1y = h.h1y;
        curve.points[0].h2x = h.h2x;
        curve.points[0].h2y = h.h2y;
        // Repeats the handle rule the reference needs: h2x may not lie left of h1x. With h1x = 0.9
        // and h2x = 0.2, b becomes 0.9. The lower bound is the raw h1x, so table entries must keep
        // it at or below 1, because std::clamp is undefined when its low bound exceeds its high
        // one.
        const double a = std::clamp (h.h1x, 0.0f, 1.0f), b = std::clamp (h.h2x, h.h1x, 1.0f);

        // Runs over the inside of the segment, from 1/400 to 399/400, close enough to both ends to
        // reach the steep or flat stretches there.
        for (int i = 1; i < 400; ++i)
        {
            const double u = i / 400.0;
            EXPECT_NEAR (curveValueAt (curve, static_cast<float> (u)), referenceBezier (a, b, 0.1, h.h1y, h.h2y, 0.95, u), 1.0e-5)
                << "handles " << h.h1x << "," << h.h1y << " " << h.h2x << "," << h.h2y << " at " << u;
        }
    }
}

TEST (ControlCurve, BezierWithThirdHandlesMatchesSmoothAndLinear)
{
    // With handle x at 1/3 and 2/3 the cubic for x reduces to x = k, so y can be read off
    // directly. Handle y values are absolute, not fractions of the segment: 0.2 and 0.8 repeat the
    // end points and give 3u^2 - 2u^3, the smooth shape.
    auto bezier = twoPointCurve (0.2f, 0.8f, CurveSegmentKind::bezier);
    bezier.points[0].h1x = 1.0f / 3.0f;
    bezier.points[0].h1y = 0.2f;
    bezier.points[0].h2x = 2.0f / 3.0f;
    bezier.points[0].h2y = 0.8f;
    auto line = bezier;
    // 0.4 and 0.6 are the third points between 0.2 and 0.8. All four control points then lie on
    // one line, and the result is 0.2 + 0.6 * x.
    line.points[0].h1y = 0.4f;
    line.points[0].h2y = 0.6f;

    for (float x = 0.05f; x < 1.0f; x += 0.05f)
    {
        EXPECT_NEAR (curveValueAt (bezier, x), curveValueAt (twoPointCurve (0.2f, 0.8f, CurveSegmentKind::smooth), x), 1.0e-5);
        EXPECT_NEAR (curveValueAt (line, x), 0.2f + 0.6f * x, 1.0e-5);
    }
}

TEST (ControlCurve, EvaluationMapsTheInputAndOutputRanges)
{
    const auto line = CurveState::defaultCurve();
    // The inputs are in, input minimum, input maximum, output minimum, output maximum. For 15 in
    // 10..20, x is 0.5, and -100 + 0.5 * 200 gives 0. In the last row the output span is 2^25,
    // which a float still holds exactly, so the top comes out without rounding.
    struct Case { CurveInputs inputs; float expected; };
    const Case cases[] {
        { { 0.25f, 0.0f, 1.0f, 0.0f, 1.0f }, 0.25f },
        { { 7.0f, 5.0f, 5.0f, 2.0f, 4.0f }, 2.0f },       // empty input range: x = 0
        { { -3.0f, 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f },      // below the range: first point
        { { 9.0f, 0.0f, 1.0f, 0.0f, 1.0f }, 1.0f },       // above: last point
        { { 1.0f, 0.0f, 1.0f, 10.0f, 0.0f }, 0.0f },      // an inverted output range
        { { 15.0f, 10.0f, 20.0f, -100.0f, 100.0f }, 0.0f },
        { { 1.0f, 0.0f, 1.0f, -16777216.0f, 16777216.0f }, 16777216.0f },
    };

    for (const auto& [inputs, expected] : cases)
        EXPECT_FLOAT_EQ (evaluateCurve (line, inputs), expected) << inputs.in;

    // Curves too short to have a segment still answer: no points give 0, and one point gives its
    // own y whatever the input.
    CurveState empty;
    EXPECT_FLOAT_EQ (evaluateCurve (empty, {}), 0.0f);
    CurveState single;
    single.count = 1;
    single.points[0].y = 0.4f;
    EXPECT_FLOAT_EQ (evaluateCurve (single, { 0.9f }), 0.4f);
}

TEST (ControlCurve, NormalisingSpreadsPointsAndForcesTheEnds)
{
    // Equal x values are spread by a gap of 0.0001. The first and last points are forced to 0 and
    // 1, the second keeps 0.3, and the third moves to 0.3001.
    CurveState four;
    four.count = 4;
    for (std::uint32_t i = 0; i < 4; ++i)
        four.points[i].x = 0.3f;
    normaliseCurvePoints (four);
    EXPECT_FLOAT_EQ (four.points[0].x, 0.0f);
    EXPECT_FLOAT_EQ (four.points[1].x, 0.3f);
    EXPECT_FLOAT_EQ (four.points[2].x, 0.3001f);
    EXPECT_FLOAT_EQ (four.points[3].x, 1.0f);

    // Here the gap has to open downwards: the end point occupies 1, so the middle point drops to
    // 0.9999 to stay below it.
    CurveState three;
    three.count = 3;
    for (std::uint32_t i = 0; i < 3; ++i)
        three.points[i].x = 1.0f;
    normaliseCurvePoints (three);
    EXPECT_FLOAT_EQ (three.points[0].x, 0.0f);
    EXPECT_FLOAT_EQ (three.points[1].x, 0.9999f);
    EXPECT_FLOAT_EQ (three.points[2].x, 1.0f);

    CurveState odd;
    odd.count = 3;
    // The fields are x, y, segment, h1x, h1y, h2x, h2y. The three points are given out of order
    // and mix NaN, values outside 0..1 and an unknown kind, so sorting and repairing are tested
    // together.
    odd.points[0] = { 0.9f, nan, 9, nan, 2.0f, 0.1f, nan };
    odd.points[1] = { nan, 1.5f, 6, 0.8f, -1.0f, 0.2f, 0.5f };
    odd.points[2] = { 0.2f, -0.5f, 3, 0.3f, 0.3f, 0.6f, 0.6f };
    normaliseCurvePoints (odd);
    // Sorted by x: the point at 0.2, then NaN x (which became 1/2), then 0.9.
    EXPECT_FLOAT_EQ (odd.points[0].y, 0.0f);
    // The segment moves with its point: kind 3 was entered at index 2 and arrives at index 0 after
    // the sort.
    EXPECT_EQ (odd.points[0].segment, 3);
    EXPECT_FLOAT_EQ (odd.points[1].x, 0.5f);
    EXPECT_FLOAT_EQ (odd.points[1].y, 1.0f);
    // Only the x values of the handles trade places. h1x 0.8 and h2x 0.2 are exchanged, while h1y
    // stays with the first handle and is clamped from -1 to 0.
    EXPECT_FLOAT_EQ (odd.points[1].h1x, 0.2f) << "handles swapped into order";
    EXPECT_FLOAT_EQ (odd.points[1].h2x, 0.8f);
    EXPECT_FLOAT_EQ (odd.points[1].h1y, 0.0f);
    EXPECT_EQ (odd.points[2].segment, 0) << "an unknown kind becomes linear";
    EXPECT_FLOAT_EQ (odd.points[2].y, 0.0f);
    EXPECT_FLOAT_EQ (odd.points[2].h1x, 0.1f);
    // The NaN h1x first becomes its default of 1/3, and the swap with h2x = 0.1 then moves it
    // here.
    EXPECT_FLOAT_EQ (odd.points[2].h2x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (odd.points[2].h1y, 1.0f);
    EXPECT_FLOAT_EQ (odd.points[2].h2y, 0.0f) << "NaN handle y takes the point's y";

    CurveState lonely;
    lonely.count = 1;
    // A curve needs both ends, so a lone point comes out as the two-point default curve.
    normaliseCurvePoints (lonely);
    EXPECT_EQ (lonely, CurveState::defaultCurve());
}

//==============================================================================
struct CurveControlTest : ::testing::Test
{
    Graph graph;
    std::shared_ptr<CurveControlProcessor> curve = addRegisteredModule<CurveControlProcessor> (graph);
    PublishRecorder recorder;
    ActivationRecorder activation;

    // Not called by the fixture itself: a test that counts pushes or activation requests has to
    // call it before its first edit.
    void bind()
    {
        curve->bindControlOutput (curve->outputPort().pinId(), recorder.binding());
        curve->bindActivation (activation.binding());
    }

    // The fallback of -1 lies outside the 0..1 results these tests expect, so a missing output
    // cannot pass for a real value.
    float output() const { return curve->readControlOutput (curve->outputPort().pinId()).value_or (-1.0f); }
};

TEST_F (CurveControlTest, DeclaresItsInputsAndFlags)
{
    ASSERT_NE (curve, nullptr);
    EXPECT_EQ (curve->displayName(), "CurveControl");
    EXPECT_EQ (curve->nodeFlags(), 16u);
    EXPECT_TRUE (curve->advancesOnRequest());
    EXPECT_EQ (curve->parameterOrder, (std::vector<std::string> { "in", "inputmin", "inputmax", "outputmin", "outputmax" }));
    EXPECT_EQ (curve->findParameter ("inputmax")->displayName, "Input Max");
    EXPECT_EQ (curve->preferredEditorSize(), (std::pair<std::int32_t, std::int32_t> { 460, 300 }));
    EXPECT_EQ (curve->modelCurve(), CurveState::defaultCurve());
    EXPECT_EQ (curve->curveVersion(), 1u);
    EXPECT_FLOAT_EQ (output(), 0.0f);
}

TEST_F (CurveControlTest, AnInputChangeOffTheRuntimeWaitsForTheNextTick)
{
    bind();
    // An edit here asks for activation and pushes nothing. The following advance call computes and
    // pushes the value, and its false result says that no further ticks are needed.
    editParameter (*curve, "in", 0.25f);
    EXPECT_EQ (activation.requests, 1);
    EXPECT_TRUE (recorder.pushes.empty());
    EXPECT_TRUE (curve->advance (4, 48000.0f) == false);
    EXPECT_EQ (recorder.values(), std::vector<float> { 0.25f });
    EXPECT_FLOAT_EQ (output(), 0.25f);
    EXPECT_FALSE (curve->advance (4, 48000.0f)) << "nothing more to do";
    EXPECT_EQ (recorder.pushes.size(), 1u);
}

TEST_F (CurveControlTest, ANewCurveReachesTheOutputAtTheNextTick)
{
    bind();
    editParameter (*curve, "in", 0.5f);
    curve->advance (4, 48000.0f);
    const auto before = curve->curveVersion();
    int contentChanges = 0;
    curve->appearanceChangedCallback = [&contentChanges] { ++contentChanges; };

    // The module holds two curves: setCurve replaces the model curve and raises the version at
    // once, while the output goes on using the active curve until advance takes over the new one.
    curve->setCurve (twoPointCurve (0.9f, 0.1f, CurveSegmentKind::linear));
    EXPECT_EQ (curve->curveVersion(), before + 1);
    EXPECT_EQ (contentChanges, 1);
    EXPECT_FLOAT_EQ (output(), 0.5f) << "the active curve is the old one until the tick";
    curve->advance (4, 48000.0f);
    // The falling line gives 0.9 - 0.8 * 0.5 = 0.5, the same as the default curve at this input.
    // The easeIn curve below gives a different number, 0.5 * 0.5^2 = 0.125.
    EXPECT_FLOAT_EQ (output(), 0.5f);
    curve->setCurve (twoPointCurve (0.0f, 0.5f, CurveSegmentKind::easeIn));
    curve->advance (4, 48000.0f);
    EXPECT_FLOAT_EQ (output(), 0.125f);

    // The same curve again changes nothing at all.
    const auto requests = activation.requests;
    // Setting an equal curve must stop before the version, the callback and the activation
    // request, or repeated calls would cause needless work.
    curve->setCurve (twoPointCurve (0.0f, 0.5f, CurveSegmentKind::easeIn));
    EXPECT_EQ (curve->curveVersion(), before + 2);
    EXPECT_EQ (contentChanges, 2);
    EXPECT_EQ (activation.requests, requests);
}

TEST_F (CurveControlTest, LoadingReadsPointsWithTheirDefaults)
{
    // The saved tree is wrapped in a parent because loadCustomState is handed the whole state and
    // looks for the curve among its children.
    const auto load = [this] (juce::ValueTree saved)
    {
        juce::ValueTree state ("state");
        state.appendChild (saved, nullptr);
        curve->loadCustomState (state);
        return curve->modelCurve();
    };

    juce::ValueTree one ("curve");
    // A point that stores just y gets its handle y from that value, and the missing second point
    // is filled with the default end at (1, 1).
    one.appendChild (juce::ValueTree ("point").setProperty ("y", 0.3, nullptr), nullptr);
    const auto read = load (one);
    ASSERT_EQ (read.count, 2u);
    EXPECT_FLOAT_EQ (read.points[0].y, 0.3f);
    EXPECT_FLOAT_EQ (read.points[0].h1y, 0.3f);
    EXPECT_FLOAT_EQ (read.points[1].x, 1.0f);
    EXPECT_FLOAT_EQ (read.points[1].y, 1.0f);

    juce::ValueTree many ("curve");
    // Points 0 to 31 lie at i / 40. The last one kept, at 31 / 40 = 0.775, is then forced to 1 as
    // the new end of the curve.
    for (int i = 0; i < 40; ++i)
        many.appendChild (juce::ValueTree ("point").setProperty ("x", i < 32 ? i / 40.0 : 0.99, nullptr)
                                                   .setProperty ("segment", i == 1 ? 9 : 2, nullptr), nullptr);
    const auto capped = load (many);
    EXPECT_EQ (capped.count, 32u);
    EXPECT_FLOAT_EQ (capped.points[31].x, 1.0f);
    EXPECT_FLOAT_EQ (capped.points[30].x, 30.0f / 40.0f) << "the 33rd and later points are dropped";
    EXPECT_EQ (capped.points[1].segment, 0) << "9 becomes linear";
    EXPECT_EQ (capped.points[2].segment, 2);

    // A state without a curve child gives the default curve; the curve loaded just before does not
    // linger.
    EXPECT_EQ (load (juce::ValueTree ("somethingElse")), CurveState::defaultCurve());

    // Numbers no editor writes (a hostile state) saturate rather than meet a plain cast: a huge y
    // is above 1 and becomes 1, huge or odd segments become linear, a negative huge y becomes 0.
    juce::ValueTree hostile ("curve");
    // Converting a double to a type that cannot hold it is undefined in C++: 1e300 is beyond the
    // largest float, and 1e30 is beyond a 64-bit integer.
    hostile.appendChild (juce::ValueTree ("point").setProperty ("y", 1.0e300, nullptr).setProperty ("segment", 1.0e30, nullptr), nullptr);
    hostile.appendChild (juce::ValueTree ("point").setProperty ("x", 0.5, nullptr).setProperty ("y", -1.0e300, nullptr)
                                                  .setProperty ("segment", -4294967296.0, nullptr), nullptr);
    // The number arrives as text and is larger than a 64-bit integer can hold, so the string path
    // has to saturate as well.
    hostile.appendChild (juce::ValueTree ("point").setProperty ("segment", "99999999999999999999", nullptr), nullptr);
    const auto clamped = load (hostile);
    ASSERT_EQ (clamped.count, 3u);
    EXPECT_FLOAT_EQ (clamped.points[0].y, 1.0f);
    EXPECT_FLOAT_EQ (clamped.points[1].y, 0.0f);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ (clamped.points[i].segment, 0) << i;
}

TEST_F (CurveControlTest, ACloneKeepsInputsAndCurve)
{
    editParameter (*curve, "in", 3.0f);
    editParameter (*curve, "inputmax", 4.0f);
    editParameter (*curve, "outputmax", 10.0f);
    curve->setCurve (twoPointCurve (0.0f, 1.0f, CurveSegmentKind::easeOut));
    // The copy answers before it has been bound or ticked. Its input 3 in 0..4 gives x = 0.75,
    // easeOut gives 1 - 0.25^2 = 0.9375, and the output range 0..10 makes that 9.375.
    const auto copy = std::dynamic_pointer_cast<CurveControlProcessor> (curve->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->modelCurve(), curve->modelCurve());
    EXPECT_FLOAT_EQ (copy->findParameter ("inputmax")->value, 4.0f);
    EXPECT_FLOAT_EQ (copy->readControlOutput (copy->outputPort().pinId()).value_or (-1.0f), 9.375f);
}

// A curve with every shape, through a patch and through the host state.
void expectCurveSurvives (const std::function<Quorvane::Nimbrel::Serialization::GraphLoadReport (Graph&, Graph&)>& roundTrip)
{
    Graph source;
    source.async = false;
    auto original = addRegisteredModule<CurveControlProcessor> (source);
    original->name = "Shaper";
    CurveState shaped;
    shaped.count = 8;
    // The points already satisfy the normalising rules: x rises from 0 to 1, y stays within 0..1,
    // and h1x 0.2 lies below h2x 0.7. The curves can therefore be compared for equality
    // afterwards. Since 5 and 8 share no factor, (i * 5) % 8 gives eight different heights.
    for (std::uint32_t i = 0; i < shaped.count; ++i)
        shaped.points[i] = { static_cast<float> (i) / 7.0f, static_cast<float> ((i * 5) % 8) / 7.0f,
                             static_cast<std::uint8_t> (i % curveSegmentKindCount), 0.2f, 0.9f, 0.7f, 0.1f };
    original->setCurve (shaped);
    editParameter (*original, "in", 0.37f);
    editParameter (*original, "outputmin", -2.0f);

    Graph destination;
    destination.async = false;
    EXPECT_TRUE (roundTrip (source, destination).published);
    std::shared_ptr<CurveControlProcessor> restored;
    for (const auto& [id, node] : destination.nodes)
        if (node->name == "Shaper")
            restored = std::dynamic_pointer_cast<CurveControlProcessor> (node);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->modelCurve(), original->modelCurve());
    EXPECT_FLOAT_EQ (restored->findParameter ("in")->value, 0.37f);
    // A runtime build binds the output before it reads it.
    PublishRecorder recorder;
    restored->bindControlOutput (restored->outputPort().pinId(), recorder.binding());
    // The expected value uses the two edited inputs and the defaults for the others. The output
    // range is -2..1, so the fallback of -99 cannot be mistaken for a result.
    EXPECT_FLOAT_EQ (restored->readControlOutput (restored->outputPort().pinId()).value_or (-99.0f),
                     evaluateCurve (original->modelCurve(), { 0.37f, 0.0f, 1.0f, -2.0f, 1.0f }));
}

TEST (CurveControlState, TheCurveSurvivesAPatch) { expectCurveSurvives (restoreThroughPatch); }
TEST (CurveControlState, TheCurveSurvivesTheHostState) { expectCurveSurvives (restoreThroughHostState); }

} // namespace
