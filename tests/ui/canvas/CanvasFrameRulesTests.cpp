// The canvas's frame and timer decisions: the animation time step, the status toast's scale, fade
// and placement, the repaint policy, the repair of a lost button release and the navigation bar's
// place.

#include "ui/canvas/CanvasFrameRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
constexpr float frameNan = std::numeric_limits<float>::quiet_NaN();
constexpr float frameInf = std::numeric_limits<float>::infinity();

// A quarter of a 1/60 s frame is 1/240 s, the lower limit, and 0.1 s is the upper one. A last time
// of 0 or less counts as no earlier frame and gives a plain 1/60 s; a clock that went back gives
// -1 s, which the lower limit lifts to 1/240.
TEST (CanvasFrameTiming, StepIsHeldBetweenAQuarterOfAFrameAndATenthOfASecond)
{
    struct Case { double now, last, expected; const char* what; };
    const Case cases[] = {
        { 10.0, 0.0, 1.0 / 60.0, "first frame" },
        { 10.0, -1.0, 1.0 / 60.0, "no earlier frame" },
        { 10.001, 10.0, 1.0 / 240.0, "1 ms apart" },
        { 10.010, 10.0, 0.010, "10 ms apart" },
        { 11.0, 10.0, 0.1, "after a 1 s pause" },
        { 12.0, 10.0, 0.1, "after a 2 s pause" },
        { 9.0, 10.0, 1.0 / 240.0, "a clock that went back" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ui::frameDeltaSeconds (c.now, c.last), c.expected, 1e-12) << c.what;
}

// The range is 0.75 to 2. Infinities become the default 1.2 rather than the nearer limit, so
// finiteness has to be tested before clamping.
TEST (CanvasToast, ScaleIsClampedAndANonFiniteOneIsTheDefault)
{
    struct Case { float scale, expected; };
    const Case cases[] = { { 1.0f, 1.0f }, { 0.1f, 0.75f }, { 5.0f, 2.0f }, { frameNan, 1.2f }, { frameInf, 1.2f }, { -frameInf, 1.2f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ui::clampToastScale (c.scale), c.expected) << c.scale;
}

// The fade is the remaining time over 320 ms, held at 1 above that: 160 ms left give 160 / 320 =
// 0.5.
TEST (CanvasToast, FadesOutOverItsLast320Milliseconds)
{
    const std::uint32_t now = 5000;
    EXPECT_FLOAT_EQ (ui::toastFade (ui::toastRemainingMs (now + 1000, now)), 1.0f);
    EXPECT_FLOAT_EQ (ui::toastFade (ui::toastRemainingMs (now + 320, now)), 1.0f);
    EXPECT_FLOAT_EQ (ui::toastFade (ui::toastRemainingMs (now + 160, now)), 0.5f);
    EXPECT_FLOAT_EQ (ui::toastFade (ui::toastRemainingMs (now, now)), 0.0f);
    EXPECT_LT (ui::toastRemainingMs (now - 1, now), 0) << "an expiry already passed draws nothing";
    // 0xfffffffb is 5 ms before the 32-bit counter returns to 0 and the expiry is 5 ms after it,
    // so 10 ms remain. A plain comparison of the two numbers would call this toast expired.
    EXPECT_EQ (ui::toastRemainingMs (5u, 0xfffffffbu), 10) << "across the counter's wrap";
}

TEST (CanvasToast, BoxIsCentredBelowTheAreaTopAndKeptInsideItsEdges)
{
    const ui::CanvasRect area { 100.0f, 60.0f, 800.0f, 500.0f };

    // The area's middle is x = 100 + 800 / 2 = 500. The box is the text plus 12 px of padding on
    // each side, 200 + 24 = 224 wide, and starts 12 px under the area's top, at 60 + 12 = 72.
    const auto centred = ui::computeToastLayout (area, { 200.0f, 16.0f }, 1.0f);
    EXPECT_FLOAT_EQ (centred.box.width, 224.0f);
    EXPECT_FLOAT_EQ (centred.box.x, 500.0f - 112.0f);
    EXPECT_FLOAT_EQ (centred.box.y, 72.0f);
    EXPECT_FLOAT_EQ (centred.box.height, 16.0f + 14.0f);
    EXPECT_FLOAT_EQ (centred.textPosition.x, centred.box.x + 12.0f);
    EXPECT_FLOAT_EQ (centred.textPosition.y, 79.0f);
    EXPECT_FLOAT_EQ (centred.cornerRadius, 5.0f);
    EXPECT_FLOAT_EQ (centred.borderThickness, 1.0f);

    // 2000 + 24 px do not fit, so the box is cut to 800 - 2 * 8 = 784 px, from 108 to 892.
    const auto wide = ui::computeToastLayout (area, { 2000.0f, 16.0f }, 1.0f);
    EXPECT_FLOAT_EQ (wide.box.x, 108.0f) << "never left of area.x + 8";
    EXPECT_FLOAT_EQ (wide.box.right(), 892.0f) << "cut 8 px before the right edge";

    const auto large = ui::computeToastLayout (area, { 100.0f, 20.0f }, 9.0f);
    EXPECT_FLOAT_EQ (large.box.width, 2.0f * 12.0f * 2.0f + 100.0f) << "the scale is clamped to 2";
    EXPECT_FLOAT_EQ (large.borderThickness, 2.0f);
    EXPECT_FLOAT_EQ (ui::computeToastLayout (area, { 100.0f, 20.0f }, frameNan).cornerRadius, 5.0f * 1.2f);
}

TEST (CanvasRepaint, GraphEveryTickOtherViewsEverySecondUnlessSomethingMoves)
{
    using Mode = ui::EditorViewMode;
    // An idle view alternates: toggle 0 skips the tick and becomes 1, toggle 1 repaints and
    // becomes 0. A live meter or held button repaints at toggle 0 as well, with the toggle still
    // advancing, while the graph view sets it to 0 on both.
    struct Case { Mode mode; bool meter, button; int toggle; bool repaint; int newToggle; const char* what; };
    const Case cases[] = {
        { Mode::editGraph, false, false, 1, true, 0, "graph, every tick" },
        { Mode::editGraph, false, false, 0, true, 0, "graph, every tick" },
        { Mode::operate, false, false, 0, false, 1, "idle panel, off tick" },
        { Mode::operate, false, false, 1, true, 0, "idle panel, on tick" },
        { Mode::layout, true, false, 0, true, 1, "live meter" },
        { Mode::presetBrowser, false, true, 0, true, 1, "held button" },
        { Mode::presetBrowser, false, false, 1, true, 0, "browser, on tick" },
    };
    for (const auto& c : cases)
    {
        ui::CanvasRepaintInput input;
        input.attached = input.showing = true;
        input.viewMode = c.mode;
        input.anyMeterLive = c.meter;
        input.anyButtonHeld = c.button;
        input.repaintToggle = c.toggle;
        const auto decision = ui::decideCanvasRepaint (input);
        EXPECT_EQ (decision.repaint, c.repaint) << c.what;
        EXPECT_EQ (decision.repaintToggle, c.newToggle) << c.what;
    }

    // Each of these inputs fails one condition: the canvas has to be showing, attached and not
    // closing.
    ui::CanvasRepaintInput hidden;
    hidden.attached = true;
    EXPECT_FALSE (ui::decideCanvasRepaint (hidden).repaint) << "not showing";
    ui::CanvasRepaintInput detached;
    detached.showing = true;
    EXPECT_FALSE (ui::decideCanvasRepaint (detached).repaint) << "no context";
    ui::CanvasRepaintInput closing;
    closing.attached = closing.showing = closing.closing = true;
    EXPECT_FALSE (ui::decideCanvasRepaint (closing).repaint) << "closing";
}

TEST (CanvasLostRelease, AGestureWithoutAHeldButtonIsCompletedOnTheSecondTick)
{
    // The arguments are the ticks counted so far, whether a button is held and whether a gesture
    // runs. The caller keeps the returned count and passes it to the next tick, as one tick
    // without a button does not end the gesture.
    auto step = ui::stepLostRelease (0, false, true);
    EXPECT_EQ (step.lostReleaseTicks, 1);
    EXPECT_FALSE (step.completeGesture);
    step = ui::stepLostRelease (step.lostReleaseTicks, false, true);
    EXPECT_TRUE (step.completeGesture);

    EXPECT_EQ (ui::stepLostRelease (1, true, true).lostReleaseTicks, 0) << "a held button starts again";
    EXPECT_EQ (ui::stepLostRelease (1, false, false).lostReleaseTicks, 0) << "no gesture, nothing to repair";
    EXPECT_FALSE (ui::stepLostRelease (0, true, true).completeGesture);
}

TEST (CanvasNavigationBar, SitsBelowTheTopBarOnlyWhileANestedGraphIsEdited)
{
    const ui::CanvasRect area { 10.0f, 64.0f, 700.0f, 400.0f }, topBar { 0.0f, 0.0f, 720.0f, 54.0f };
    // The bar's y of 62 is 8 px under the top bar's bottom edge at 54, and its x of 20 is 10 px in
    // from the area's left edge.
    EXPECT_EQ (ui::submoduleBreadcrumbBounds (area, topBar, true, true), (ui::CanvasRect { 20.0f, 62.0f, 322.0f, 32.0f }));
    EXPECT_FALSE (ui::submoduleBreadcrumbBounds (area, topBar, false, true).hasArea());
    EXPECT_FALSE (ui::submoduleBreadcrumbBounds (area, topBar, true, false).hasArea());
}

} // namespace
