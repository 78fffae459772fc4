// Cables, the dragged cable and the lasso: curve geometry, stroke widths and colours with and
// without activity, hit testing along the curve, and the bounds rules.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "ui/components/EdgeComponent.h"
#include "ui/components/SelectionComponent.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UnboundEdgeComponent.h"

#include <array>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using ui::toColour;

// The points of a path's first cubic segment: start, two control points, end.
std::array<juce::Point<float>, 4> cubicPointsOf (const juce::Path& path)
{
    // The points start at zero, so a path without a cubic segment gives four points at the origin.
    // The reader suits a path with one start and one cubic: a later segment would overwrite the
    // earlier one.
    std::array<juce::Point<float>, 4> points {};
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            points[0] = { it.x1, it.y1 };
        else if (it.elementType == juce::Path::Iterator::cubicTo)
        {
            points[1] = { it.x1, it.y1 };
            points[2] = { it.x2, it.y2 };
            points[3] = { it.x3, it.y3 };
        }
    }
    return points;
}

// Two nodes and the cable from the first's output to the second's input, in one parent.
class CableTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        parent.setSize (600, 400);
        source = std::make_unique<ui::NodeComponent> (theme, addNode (graph, { audioOut() }, "Source"));
        target = std::make_unique<ui::NodeComponent> (theme, addNode (graph, { audioIn() }, "Target"));
        // Both nodes need this common parent before anything is measured: connect() converts the
        // pin dots into its coordinates.
        for (auto* node : { source.get(), target.get() })
            parent.addAndMakeVisible (*node);
    }

    // Places the nodes, then the cable over both pin dots as the view does.
    ui::EdgeComponent& connect (juce::Point<int> sourceAt, juce::Point<int> targetAt)
    {
        // The nodes move first because the dots are measured at their current places.
        source->setTopLeftPosition (sourceAt);
        target->setTopLeftPosition (targetAt);
        auto* out = source->getOutputPins().front();
        auto* in = target->getInputPins().front();
        // A second call replaces the cable and destroys the earlier one, so a reference from a
        // previous connect() must not be used afterwards.
        cable = std::make_unique<ui::EdgeComponent> (theme, out, in, ThemeColour { 0xFFFF483C }, 100.0f, Graph::Edge {});
        const auto dotOf = [this] (ui::PinComponent& pin) { return parent.getLocalArea (&pin, pin.getPinDotBounds()); };
        const auto sourceDot = dotOf (*out), targetDot = dotOf (*in);
        // The direction flag and the bounds are both set before updatePath() builds the curve from
        // the finished layout.
        cable->rightToLeft = targetDot.getX() < sourceDot.getX();
        cable->setBounds (sourceDot.getUnion (targetDot));
        parent.addAndMakeVisible (*cable);
        cable->updatePath();
        return *cable;
    }

    // Members are destroyed in reverse order: the cable goes before the nodes whose pins it was
    // given, and the graph and theme go last.
    Graph graph;
    GraphViewTheme theme;
    juce::Component parent;
    std::unique_ptr<ui::NodeComponent> source, target;
    std::unique_ptr<ui::EdgeComponent> cable;
};

TEST_F (CableTest, CurveRunsFromTheRightOfTheSourceDotToTheLeftOfTheTargetDot)
{
    auto& edge = connect ({ 20, 40 }, { 300, 120 });
    const auto points = cubicPointsOf (edge.getPath());
    auto* out = source->getOutputPins().front();
    auto* in = target->getInputPins().front();
    const auto sourceDot = parent.getLocalArea (out, out->getPinDotBounds());
    const auto targetDot = parent.getLocalArea (in, in->getPinDotBounds());
    // The path is in the cable's own coordinates and the dots are in the parent's, so the cable's
    // position is added before comparing.
    const auto origin = edge.getPosition().toFloat();

    EXPECT_EQ (points[0] + origin, juce::Point<float> (sourceDot.getRight(), sourceDot.getY() + sourceDot.getHeight() / 2));
    EXPECT_EQ (points[3] + origin, juce::Point<float> (targetDot.getX(), targetDot.getY() + targetDot.getHeight() / 2));
    // Each control point lies half the horizontal distance in from its end: ends 200 px apart
    // would give a bend of 100.
    const auto bend = std::abs (points[3].x - points[0].x) * 0.5f;
    EXPECT_FLOAT_EQ (points[1].x, points[0].x + bend);
    EXPECT_FLOAT_EQ (points[2].x, points[3].x - bend);
    // The input pin comes first in this call; naming the output twice does not match.
    EXPECT_TRUE (edge.connectsPins (in, out));
    EXPECT_FALSE (edge.connectsPins (out, out));
}

TEST_F (CableTest, MirroredAndVerticalCurves)
{
    // The ends are 80 px apart, so a bend of half that would put both control points at x = 60.
    // Only their sides are checked here.
    const auto mirrored = cubicPointsOf (ui::EdgeComponent::makeCablePath ({ 100, 20 }, { 20, 60 }, true));
    EXPECT_LT (mirrored[1].x, mirrored[0].x) << "first control point left of the start";
    EXPECT_GT (mirrored[2].x, mirrored[3].x) << "second control point right of the end";

    // Both ends have x = 50, so half the horizontal distance is 0 and each control point falls on
    // its end.
    const auto vertical = cubicPointsOf (ui::EdgeComponent::makeCablePath ({ 50, 10 }, { 50, 90 }, false));
    EXPECT_EQ (vertical[1], vertical[0]) << "no bend: a straight line";
    EXPECT_EQ (vertical[2], vertical[3]);
}

TEST_F (CableTest, StrokeAtRestSelectedAndActive)
{
    auto& edge = connect ({ 20, 40 }, { 300, 120 });
    const auto audio = toColour (theme.cCableAudio);

    auto stroke = edge.computeStroke();
    EXPECT_FLOAT_EQ (stroke.width, 2.4f);
    // The shadow is 1.6 wider than the cable, both here (2.4 and 4.0) and when selected (3.2 and
    // 4.8).
    EXPECT_FLOAT_EQ (stroke.shadowWidth, 4.0f);
    EXPECT_EQ (stroke.colour, audio.withAlpha (0.78f)) << "the kind colour with its alpha replaced";

    edge.setSelected (true);
    stroke = edge.computeStroke();
    EXPECT_FLOAT_EQ (stroke.width, 3.2f);
    EXPECT_FLOAT_EQ (stroke.shadowWidth, 4.8f);
    EXPECT_EQ (stroke.colour, juce::Colour (0xFFFF3F6Au));
    // Deselecting brings back the resting width of 2.4, from which the activity widths below are
    // reckoned.
    edge.setSelected (false);

    edge.activityLevel = 1.0f;
    edge.activityGlow = 1.0f;
    stroke = edge.computeStroke();
    EXPECT_FLOAT_EQ (stroke.width, 2.4f * 1.65f);
    EXPECT_EQ (stroke.colour, juce::Colour (0xFFFF483Cu)) << "full activity: the activity colour, opaque";

    // Level and glow are still 1 here, so the intensity alone brings back the resting stroke.
    edge.setActivityStyle (ThemeColour { 0xFFFF483C }, 0.0f);
    stroke = edge.computeStroke();
    EXPECT_FLOAT_EQ (stroke.width, 2.4f) << "intensity 0 hides activity";
    EXPECT_EQ (stroke.colour, audio.withAlpha (0.78f));

    // Full intensity returns, so that the resting colour below can only come from the glow of -3
    // and not from hidden activity.
    edge.setActivityStyle (ThemeColour { 0xFFFF483C }, 100.0f);
    edge.activityLevel = 0.0f;
    edge.activityGlow = -3.0f;
    EXPECT_EQ (edge.computeStroke().colour, audio.withAlpha (0.78f)) << "a negative tint blends nothing";
}

TEST_F (CableTest, HitsCountOnlyNearTheCurve)
{
    // Pins at one height: the cable is a straight line.
    auto& edge = connect ({ 20, 40 }, { 300, 40 });
    const auto points = cubicPointsOf (edge.getPath());
    const auto middle = (points[0] + points[3]) / 2.0f;
    // The reach is strictly less than 5 px: 4.9 hits and 5.0 misses. isNearCurve() takes
    // fractions, which the whole-pixel hitTest() could not probe.
    EXPECT_TRUE (edge.isNearCurve (middle.translated (0.0f, 4.9f)));
    EXPECT_FALSE (edge.isNearCurve (middle.translated (0.0f, 5.0f)));
    EXPECT_TRUE (edge.hitTest (juce::roundToInt (middle.x), juce::roundToInt (middle.y)));

    auto& curved = connect ({ 20, 40 }, { 300, 200 });
    // The curve falls from the top left to the bottom right, so a point 2 px from the top right
    // corner is inside the bounds but far from the line.
    EXPECT_FALSE (curved.hitTest (curved.getWidth() - 2, 2)) << "the empty corner of a bent cable lets clicks through";
}

class UnboundCableTest : public ComponentTest {};
class LassoTest : public ComponentTest {};

TEST_F (UnboundCableTest, DraggedCableIsDashedInItsOwnColour)
{
    ui::UnboundEdgeComponent dragged;
    // With the 20 px margin the bounds become (0, 0, 240, 40), so the image's pixels match the
    // coordinates given here and the line runs along y = 20.
    dragged.setCableEndpoints ({ 20, 20 }, { 220, 20 });
    const auto image = dragged.createComponentSnapshot (dragged.getLocalBounds());

    // Along the straight line: dashes in the dragged colour with gaps between them.
    int dashPixels = 0, gapPixels = 0;
    // The scan leaves out 5 px at each end and covers 190 pixels.
    for (int x = 25; x < 215; ++x)
    {
        const auto pixel = image.getPixelAt (x, 20);
        if (pixel.getAlpha() == 0)
            ++gapPixels;
        else if (std::abs (pixel.getRed() - 0xC5) < 12 && std::abs (pixel.getGreen() - 0xD7) < 12 && std::abs (pixel.getBlue() - 0xE3) < 12)
            ++dashPixels;
    }
    // Blended pixels at the dash edges may count as neither dash nor gap, so both limits are lower
    // bounds and not exact counts.
    EXPECT_GT (dashPixels, 40);
    EXPECT_GT (gapPixels, 25) << "gaps between the dashes";
}

TEST_F (UnboundCableTest, EndpointsSetBoundsWithAMarginAndMirror)
{
    ui::UnboundEdgeComponent dragged;
    dragged.setCableEndpoints ({ 100, 40 }, { 20, 80 });
    // The ends span x 20 to 100 and y 40 to 80; 20 px on each side gives (0, 20) and a size of 120
    // x 80.
    EXPECT_EQ (dragged.getBounds(), juce::Rectangle<int> (0, 20, 120, 80));
    EXPECT_TRUE (dragged.isMirrored());
    // Start and end are relative to the component: (100, 40) less its position (0, 20) is (100,
    // 20).
    EXPECT_EQ (dragged.getStartPoint(), juce::Point<float> (100.0f, 20.0f));
    EXPECT_EQ (dragged.getEndPoint(), juce::Point<float> (20.0f, 60.0f));

    // The same component is used again, so the mirrored flag has to be cleared by the new
    // endpoints.
    dragged.setCableEndpoints ({ 10, 10 }, { 50, 10 });
    EXPECT_FALSE (dragged.isMirrored());
    // A level cable has no height of its own, so the 40 is margin alone; the position may go
    // negative.
    EXPECT_EQ (dragged.getBounds(), juce::Rectangle<int> (-10, -10, 80, 40));
    // Both flags start as true, so the false below must have been written by the call.
    bool clicksHere = true, clicksOnChildren = true;
    dragged.getInterceptsMouseClicks (clicksHere, clicksOnChildren);
    EXPECT_FALSE (clicksHere) << "the pointer goes through it";
}

TEST_F (LassoTest, BoundsFollowTheDragInEveryDirection)
{
    ui::SelectionComponent lasso (ThemeColour { 0x335BA7C8 });
    struct Case { juce::Point<int> start, offset; juce::Rectangle<int> bounds; };
    // Each side is at least 2 px. For the offset (-1, -1) the box ends at the start point and
    // grows back to 48; for a zero x offset it grows to the right, from 50 to 52.
    const Case cases[] {
        { { 50, 50 }, { -1, -1 }, { 48, 48, 2, 2 } },
        { { 50, 50 }, { 30, 20 }, { 50, 50, 30, 20 } },
        { { 50, 50 }, { -30, 20 }, { 20, 50, 30, 20 } },
        { { 50, 50 }, { 0, -40 }, { 50, 10, 2, 40 } },
    };
    for (const auto& c : cases)
    {
        // One lasso serves all the cases, so the bounds must depend on the start and offset alone
        // and not on the previous drag.
        lasso.setLassoBounds (c.start, c.offset);
        EXPECT_EQ (lasso.getBounds(), c.bounds) << c.offset.toString();
    }
    EXPECT_TRUE (lasso.isAlwaysOnTop());
    // A component that is not opaque has what lies behind it painted too, so the nodes stay
    // visible under the lasso.
    EXPECT_FALSE (lasso.isOpaque());
}

} // namespace
} // namespace nimbrel::test
