// The graph view's background: grid spacing and offset, the warp around the focus, the light
// field, and which lines the lighting modes light, painted into an image.

#include "GuiTestSession.h"
#include "ui/graph_view/GraphBackgroundPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <set>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using Point = juce::Point<float>;

TEST (GraphBackground, MinorSpacingFollowsTheZoomWithinItsLimits)
{
    GraphViewTheme theme;
    struct SpacingCase { int themeSpacing; float zoom; float spacing; };
    // The expected values are the theme's spacing times a zoom held between 0.6 and 2: spacing 24
    // gives 24 x 0.6 = 14.4 at zoom 0.25 and 24 x 2 = 48 at zoom 3. The result also has a floor of
    // 8, because 10 x 0.6 would be only 6. A NaN zoom has to count as zoom 1.
    for (const auto& c : { SpacingCase { 24, 1.0f, 24.0f }, SpacingCase { 24, 0.25f, 14.4f }, SpacingCase { 24, 3.0f, 48.0f },
                           SpacingCase { 10, 0.25f, 8.0f }, SpacingCase { 24, std::numeric_limits<float>::quiet_NaN(), 24.0f } })
    {
        theme.gridSpacing = c.themeSpacing;
        EXPECT_FLOAT_EQ (ui::minorGridSpacing (theme, c.zoom), c.spacing) << c.themeSpacing << " at " << c.zoom;
    }

    // The first line is origin - scroll, moved by whole spacings into the range from origin up to,
    // but not including, origin + spacing. Scroll 30 gives -30 + 48 = 18. Origin 10 with scroll 5
    // gives 5, which lies before the origin, so the next line at 29 is the first. Origin 5 with
    // scroll 48 lands exactly on the origin and stays there.
    struct OffsetCase { float origin; float scroll; float first; };
    for (const auto& c : { OffsetCase { 0.0f, 30.0f, 18.0f }, OffsetCase { 0.0f, -30.0f, 6.0f }, OffsetCase { 5.0f, 48.0f, 5.0f },
                           OffsetCase { 10.0f, -5.0f, 15.0f }, OffsetCase { 10.0f, 5.0f, 29.0f } })
        EXPECT_FLOAT_EQ (ui::firstGridLine (c.origin, c.scroll, 24.0f), c.first) << c.origin << " scrolled " << c.scroll;
}

TEST (GraphBackground, WarpMovesOnlyPointsNearTheFocus)
{
    const Point focus (100.0f, 100.0f);
    // 100 px away: g = (1 - 1/3)^2 = 4/9 at full strength.
    const Point near (0.0f, 100.0f);
    const float g = 4.0f / 9.0f;

    // Gravity moves the point straight towards the focus by 0.65 x g of its distance: 100 x 0.65 x
    // 4/9 is about 28.9 px to the right, with y unchanged.
    const auto pulled = ui::warpGridPoint (near, focus, ui::GridMode::gravity, 1.0f);
    EXPECT_FLOAT_EQ (pulled.x, 100.0f * 0.65f * g);
    EXPECT_FLOAT_EQ (pulled.y, 100.0f);
    EXPECT_EQ (ui::warpGridPoint (near, focus, ui::GridMode::gravity, 7.0f), pulled) << "strength counts up to 1";

    const auto turned = ui::warpGridPoint (near, focus, ui::GridMode::frameDragging, 1.0f);
    // Frame dragging shrinks the distance to the focus and turns the point around it. With g = 4/9
    // the radius is 100 x (1 - 0.08) = 92 and the angle about 1.04 radians, so the point left of
    // the focus ends near (53.8, 20.5).
    const float radius = 100.0f * (1.0f - 0.18f * g), angle = 2.35f * g;
    EXPECT_NEAR (turned.x, 100.0f - radius * std::cos (angle), 1.0e-3f);
    EXPECT_NEAR (turned.y, 100.0f - radius * std::sin (angle), 1.0e-3f);

    for (const int mode : { ui::GridMode::gravity, ui::GridMode::frameDragging })
    {
        // At the focus the distance is zero and there is no direction to move in, so the point
        // must come back exactly, without a NaN from a division by that distance.
        EXPECT_EQ (ui::warpGridPoint (focus, focus, mode, 1.0f), focus) << mode;
        // Exactly 300 px away is the edge of the warp, where g = (1 - 300/300)^2 = 0, so the point
        // has to stay put to the last bit.
        EXPECT_EQ (ui::warpGridPoint ({ 400.0f, 100.0f }, focus, mode, 1.0f), Point (400.0f, 100.0f)) << mode << ": 300 px away";
        EXPECT_EQ (ui::warpGridPoint (near, focus, mode, 0.0f), near) << mode << ": no strength";
    }
    EXPECT_EQ (ui::warpGridPoint (near, focus, ui::GridMode::off, 1.0f), near);
}

TEST (GraphBackground, LightFieldStartsOnItsFirstBandAndStaysInRange)
{
    // At the origin and time 0 only the first band is lit: (0 + 1) x 0.78, hue 0.7.
    const auto origin = ui::backgroundGridLight (0.0f, 0.0f, 0.0);
    EXPECT_NEAR (origin.intensity, 0.78f, 1.0e-5f);
    EXPECT_EQ (origin.colour, juce::Colour::fromHSV (0.7f, 0.96f, 1.0f, 1.0f));

    EXPECT_EQ (ui::gridLightAt (ui::GridLighting::off, { 5.0f, 5.0f }, 3.0).intensity, 0.0f);
    // The late times and the negative coordinates check that the intensity stays between 0 and 1
    // far away from the simple case at the origin.
    for (const double t : { 0.0, 1.3, 77.7, 5000.0 })
    {
        for (const Point p : { Point (0.0f, 0.0f), Point (123.0f, -45.0f), Point (-900.0f, 600.0f) })
        {
            const auto pulses = ui::gridLightAt (ui::GridLighting::pulses, p, t);
            const auto plain = ui::backgroundGridLight (p.x, p.y, t);
            EXPECT_EQ (pulses.colour, plain.colour);
            EXPECT_EQ (pulses.intensity, plain.intensity);

            const auto fractal = ui::gridLightAt (ui::GridLighting::fractal, p, t);
            EXPECT_GE (fractal.intensity, 0.0f);
            EXPECT_LE (fractal.intensity, 1.0f);
            EXPECT_TRUE (fractal.colour.isOpaque());
        }
    }
}

// The background of a 480 x 200 area at zoom 1, unscrolled, at a fixed time.
juce::Image paintTestBackground (const ui::GraphBackgroundState& state)
{
    juce::Image image (juce::Image::ARGB, 480, 200, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    ui::paintGraphBackground (g, image.getBounds().toFloat(), GraphViewTheme {}, state);
    return image;
}

bool isNearLine (int x, int spacing)
{
    // Expects x of zero or more and a line at 0, which holds for the unscrolled test background.
    // The 3 px on either side leave room for the width of a stroke: with spacing 96, columns 93 to
    // 99 count as near the line at 96.
    const int offset = x % spacing;
    return offset <= 3 || offset >= spacing - 3;
}

bool pixelsDiffer (juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha is left out of the comparison, and a difference equal to the tolerance still counts as
    // the same.
    return std::abs (a.getRed() - b.getRed()) > tolerance || std::abs (a.getGreen() - b.getGreen()) > tolerance
        || std::abs (a.getBlue() - b.getBlue()) > tolerance;
}

// Columns (x) in which the two images differ by more than `tolerance`, in the rows `rowWanted` picks.
std::set<int> differingColumns (const juce::Image& a, const juce::Image& b, int tolerance,
                                const std::function<bool (int)>& rowWanted = [] (int) { return true; })
{
    // The set is ordered, so a caller can read the rightmost differing column from its end. One
    // differing pixel in a wanted row is enough to add a column.
    std::set<int> columns;
    for (int x = 0; x < a.getWidth(); ++x)
        for (int y = 0; y < a.getHeight(); ++y)
            if (rowWanted (y) && pixelsDiffer (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                columns.insert (x);
    return columns;
}

TEST (GraphBackground, PulsesLightTheMajorLinesAndFractalTheMinorOnesToo)
{
    initialiseGuiForTests();
    ui::GraphBackgroundState state;
    state.timeSeconds = 2.0;
    const auto dark = paintTestBackground (state);

    // Horizontal lines light whole rows: look only between them.
    const auto columnsBetweenRows = [&] (const juce::Image& lit)
    {
        // With lines every 24 px this keeps rows 4 to 20 of each cell, so a lit horizontal line
        // cannot put every column into the result.
        return differingColumns (dark, lit, 0, [] (int y) { return ! isNearLine (y, 24); });
    };

    state.lightingMode = ui::GridLighting::pulses;
    const auto pulses = columnsBetweenRows (paintTestBackground (state));
    // Without a lit column the loop below would check nothing and pass.
    ASSERT_FALSE (pulses.empty()) << "some major line is lit at this time";
    for (const int x : pulses)
        EXPECT_TRUE (isNearLine (x, 96)) << "column " << x;

    state.lightingMode = ui::GridLighting::fractal;
    const auto fractal = columnsBetweenRows (paintTestBackground (state));
    EXPECT_TRUE (std::any_of (fractal.begin(), fractal.end(), [] (int x) { return ! isNearLine (x, 96); })) << "minor lines lit";
    for (const int x : fractal)
        EXPECT_TRUE (isNearLine (x, 24)) << "column " << x;
}

TEST (GraphBackground, TheWarpBendsTheGridOnlyAroundTheFocus)
{
    initialiseGuiForTests();
    ui::GraphBackgroundState state;
    state.visibility = 1.0f;
    const auto straight = paintTestBackground (state);

    state.focus = { 100.0f, 100.0f };
    state.gridMode = ui::GridMode::gravity;
    // The mode alone must not change a single pixel, hence the tolerance of 0; the comparison
    // further down needs a looser one.
    EXPECT_TRUE (differingColumns (straight, paintTestBackground (state), 0).empty()) << "no strength, no warp";

    for (const int mode : { ui::GridMode::gravity, ui::GridMode::frameDragging })
    {
        state.gridMode = mode;
        state.warpStrength = 1.0f;
        // Warped lines are drawn as paths, which may shade a pixel a little differently anywhere.
        const auto changed = differingColumns (straight, paintTestBackground (state), 8);
        // This must stop the test, because the next line dereferences the last element, which an
        // empty set does not have.
        ASSERT_FALSE (changed.empty()) << mode;
        // Only the right side can be checked: the focus is at x = 100, so a reach of 300 px runs
        // past the left edge, while columns 408 to 479 must stay unchanged.
        EXPECT_LT (*changed.rbegin(), 100 + 300 + 8) << mode << ": the warp reaches 300 px, the strokes a few more";
    }
}

// Everything a step of the lights changes lies in the lights' areas before and after it, and those
// are strips along the lit lines: the middle of every grid cell stays out, so that a step of the
// lights repaints neither the cells nor what lies in them.
TEST (GraphBackground, TheLightsAreaHoldsEveryPixelAStepOfTheLightsChangesAndLeavesTheCellsOut)
{
    initialiseGuiForTests();
    struct AreaCase { int lighting; int gridMode; juce::Point<float> scroll; float zoom; double time; };
    const AreaCase cases[] = {
        { ui::GridLighting::pulses, ui::GridMode::off, {}, 1.0f, 2.0 },
        { ui::GridLighting::pulses, ui::GridMode::off, { 37.5f, -120.25f }, 1.3f, 741.3 },
        { ui::GridLighting::fractal, ui::GridMode::off, {}, 1.0f, 2.0 },
        { ui::GridLighting::fractal, ui::GridMode::off, { -13.0f, 51.0f }, 0.7f, 88.8 },
        { ui::GridLighting::pulses, ui::GridMode::gravity, {}, 1.0f, 5.5 },
    };
    const GraphViewTheme theme;
    const juce::Rectangle<int> bounds (0, 0, 480, 200);
    for (const auto& c : cases)
    {
        ui::GraphBackgroundState state;
        state.lightingMode = c.lighting;
        state.gridMode = c.gridMode;
        state.warpStrength = c.gridMode != ui::GridMode::off ? 1.0f : 0.0f;
        state.focus = { 200.0f, 90.0f };
        state.scroll = c.scroll;
        state.zoom = c.zoom;
        // The lambda captures the state by reference and leaves its time at the last one painted,
        // so the time has to be set again before an area is asked for.
        const auto paintAt = [&] (double time)
        {
            state.timeSeconds = time;
            juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            ui::paintGraphBackground (g, bounds.toFloat(), theme, state);
            return image;
        };

        // Three steps of a 60 Hz animation.
        for (int step = 0; step < 3; ++step)
        {
            const double before = c.time + step / 60.0, after = before + 1.0 / 60.0;
            const auto first = paintAt (before), second = paintAt (after);
            // Both paintings are done by now and the state holds the later time; without this
            // reset both areas would be those of the later time.
            state.timeSeconds = before;
            const auto areaBefore = ui::gridLightArea (bounds.toFloat(), theme, state);
            state.timeSeconds = after;
            // A pixel can change because a light left it or because one reached it, so neither
            // area would be enough alone.
            const auto area = ui::joinGridLightAreas (areaBefore, ui::gridLightArea (bounds.toFloat(), theme, state));

            int changed = 0;
            for (int y = 0; y < bounds.getHeight(); ++y)
                for (int x = 0; x < bounds.getWidth(); ++x)
                    if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                    {
                        ++changed;
                        EXPECT_TRUE (area.containsPoint ({ x, y })) << c.lighting << " at " << before << ": " << x << ", " << y;
                    }
            // Proves that the lights moved in this step; if no pixel changed, the containment
            // check above would have tested nothing.
            EXPECT_GT (changed, 0) << c.lighting << " at " << before;

            if (c.gridMode != ui::GridMode::off)
                continue;   // bent lines leave their cells near the focus
            // The cells of the finest lit lines: the major ones for Pulses, the minor ones for Fractal.
            const float minor = ui::minorGridSpacing (theme, c.zoom);
            // Pulses leaves the minor lines dark, so its cells are larger. At zoom 0.7 the Fractal
            // spacing is 24 x 0.7 = 16.8.
            const float spacing = c.lighting == ui::GridLighting::fractal ? minor : minor * static_cast<float> (theme.gridMajorEvery);
            // Starts half a spacing after the first visible line, so a cell cut off by the left or
            // top edge is skipped. For the Fractal case scrolled by -13 the first line is at 13
            // and the first middle at 13 + 8.4 = 21.4, tested as pixel 21.
            for (float x = ui::firstGridLine (0.0f, c.scroll.x, spacing) + 0.5f * spacing; x < bounds.getRight(); x += spacing)
                for (float y = ui::firstGridLine (0.0f, c.scroll.y, spacing) + 0.5f * spacing; y < bounds.getBottom(); y += spacing)
                    EXPECT_FALSE (area.containsPoint (juce::Point<float> (x, y).toInt()))
                        << c.lighting << " at " << before << ": cell middle " << x << ", " << y;
        }
    }

    ui::GraphBackgroundState dark;
    EXPECT_TRUE (ui::gridLightArea (bounds.toFloat(), theme, dark).isEmpty()) << "no lights, nothing to repaint";
}

} // namespace
} // namespace nimbrel::test
