// The decisions behind the canvas's graph drawing: cable curves and their animation, cable strokes,
// colour mixing, gradient strips, pin states and scroll-bar thumbs.

#include "ui/canvas/CanvasGraphDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Compares per axis with a 1e-3 tolerance, so rounding in the float arithmetic passes while a
// shift of a hundredth of a pixel fails. The label goes with both checks, because a failure inside
// a table loop would otherwise not tell which row broke.
void expectPoint (ImVec2 actual, ImVec2 expected, const char* what)
{
    EXPECT_NEAR (actual.x, expected.x, 1.0e-3f) << what;
    EXPECT_NEAR (actual.y, expected.y, 1.0e-3f) << what;
}

TEST (CanvasCableCurve, PlainCablesBendTowardsTheirEndsWithHandlesOfAtLeast36)
{
    struct Case { const char* what; ImVec2 start, end; ImVec2 c1, c2; };
    // The handle length is half the horizontal distance: from 0 to 200 it is 100, so the handles
    // sit at 0 + 100 and 200 - 100. For 20 px the half would be 10, so 36 takes over and the
    // second handle lands at 20 - 36 = -16. Going left from 300 to 100 the half is 100 again, but
    // both handles point inwards and meet at x = 200.
    const Case cases[] = {
        { "left to right, long", { 0.0f, 0.0f }, { 200.0f, 50.0f }, { 100.0f, 0.0f }, { 100.0f, 50.0f } },
        { "left to right, short: 36", { 0.0f, 0.0f }, { 20.0f, 50.0f }, { 36.0f, 0.0f }, { -16.0f, 50.0f } },
        { "end left of the start: handles pulled towards each other", { 300.0f, 0.0f }, { 100.0f, 80.0f },
          { 200.0f, 0.0f }, { 200.0f, 80.0f } },
        { "vertical: still 36", { 10.0f, 0.0f }, { 10.0f, 100.0f }, { 46.0f, 0.0f }, { -26.0f, 100.0f } },
    };
    for (const auto& c : cases)
    {
        // The progress of 1 asks for the fully grown cable, so the last point must be the real end
        // and not a place on the way to it.
        const auto curve = ui::cableControlPoints (false, 3, c.start, c.end, 1.0f);
        expectPoint (curve[0], c.start, c.what);
        expectPoint (curve[1], c.c1, c.what);
        expectPoint (curve[2], c.c2, c.what);
        expectPoint (curve[3], c.end, c.what);
    }
}

TEST (CanvasCableCurve, PlainCablesGrowFromTheirSourceOver320Ms)
{
    // The input is the time since the load in milliseconds, the result a share from 0 to 1. Times
    // before 0 and past the duration are held to those limits. At 160 of 320 ms, t is 0.5 and the
    // share 1 - 0.5^3 = 0.875.
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (false, 0.0), 0.0f);
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (false, -50.0), 0.0f) << "a clock before the load";
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (false, 160.0), 1.0f - 0.125f) << "ease-out: 1 - (1 - t)^3";
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (false, 320.0), 1.0f);
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (false, 5000.0), 1.0f);
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (true, 400.0), 0.5f) << "catenary: linear over 800 ms";
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (true, 900.0), 1.0f);
    // A time that is not a number counts as finished, so the cable shows whole.
    EXPECT_FLOAT_EQ (ui::cableAnimationProgress (false, std::numeric_limits<double>::quiet_NaN()), 1.0f);

    const auto atLoad = ui::cableControlPoints (false, 0, { 10.0f, 20.0f }, { 300.0f, 90.0f }, 0.0f);
    expectPoint (atLoad[3], { 10.0f, 20.0f }, "a point at its source");
    // The curve takes the progress as it is: 0.5 puts the end at 10 + 0.5 x 290 = 155 and 20 + 0.5
    // x 70 = 55. The easing belongs to cableAnimationProgress alone and must not be applied a
    // second time here.
    const auto half = ui::cableControlPoints (false, 0, { 10.0f, 20.0f }, { 300.0f, 90.0f }, 0.5f);
    expectPoint (half[3], { 155.0f, 55.0f }, "halfway");
}

TEST (CanvasCableCurve, CatenaryCablesHangLowerAtFirstAndSwingOutOfPhase)
{
    const ImVec2 start { 0.0f, 100.0f }, end { 200.0f, 100.0f };
    // At rest both handles hang straight below their own ends, by 0.3 of the distance: 100 + 0.3 x
    // 200 = 160. For ends only 10 px apart that would give 3, so the minimum sag of 15 applies.
    const auto rest = ui::cableControlPoints (true, 0, start, end, 1.0f);
    expectPoint (rest[1], { 0.0f, 160.0f }, "resting sag 0.3 x 200");
    expectPoint (rest[2], { 200.0f, 160.0f }, "resting sag");
    EXPECT_FLOAT_EQ (ui::cableControlPoints (true, 0, start, { 10.0f, 100.0f }, 1.0f)[1].y, 115.0f) << "at least 15";

    const auto first = ui::cableControlPoints (true, 0, start, end, 0.0f);
    EXPECT_FLOAT_EQ (first[1].y, 100.0f + 150.0f + 60.0f) << "150 deeper at the load (sin 0 = 0)";
    // The second argument shifts the phase of the swing. Index 0 starts at sin 0, index 1 at sin
    // 1.37, which is about 0.98, so its handle hangs some 117.6 px lower at the same moment. Only
    // the handles swing.
    const auto other = ui::cableControlPoints (true, 1, start, end, 0.0f);
    EXPECT_NEAR (other[1].y - first[1].y, std::sin (1.37f) * 120.0f, 1.0e-3f) << "another cable swings elsewhere";
    EXPECT_FLOAT_EQ (first[0].x, start.x);
    EXPECT_FLOAT_EQ (first[3].y, end.y) << "the ends stay on their pins";
}

TEST (CanvasCableStroke, ActivityWidensAndTintsAndHoverOrSelectionGlowMore)
{
    ui::CableStrokeInput in;
    in.kindColour = juce::Colour (0xB00072B2);
    in.selectedColour = juce::Colour (0xFFFF3F6A);
    in.activityColour = juce::Colour (0xFFFF483C);
    in.zoom = 2.0f;

    // The widths build on each other: the core is 4.8, the glow adds 1.8 to make 6.6, and the
    // shadow adds another 1.2 to make 7.8. A change to the core width therefore moves all three.
    auto quiet = ui::cableStrokes (in);
    EXPECT_FLOAT_EQ (quiet.coreWidth, 4.8f);
    EXPECT_FLOAT_EQ (quiet.glowWidth, 1.8f + 4.8f);
    EXPECT_FLOAT_EQ (quiet.shadowWidth, 1.8f + 4.8f + 1.2f);
    EXPECT_FLOAT_EQ (quiet.glowAlpha, 0.12f);
    EXPECT_FLOAT_EQ (quiet.shadowAlpha, 0.24f);
    EXPECT_FLOAT_EQ (quiet.coreAlpha, 0.92f);
    EXPECT_EQ (quiet.colour, in.kindColour);

    // The intensity scales what activity does. At 50 percent a full level widens the core by 0.65
    // x 0.5, so 1.325 x 4.8 = 6.36, and a full tint goes only half of the way to the activity
    // colour.
    in.activityLevel = 1.0f;
    in.activityTint = 1.0f;
    in.activityIntensityPercent = 50.0f;
    const auto busy = ui::cableStrokes (in);
    EXPECT_FLOAT_EQ (busy.coreWidth, (1.0f + 0.65f * 0.5f) * 4.8f);
    EXPECT_FLOAT_EQ (busy.glowAlpha, 0.12f + 0.15f);
    EXPECT_FLOAT_EQ (busy.coreAlpha, 1.0f);
    EXPECT_EQ (busy.colour, in.kindColour.interpolatedWith (in.activityColour, 0.5f));

    // The intensity is raised to 100 so that a bad level would show at full strength if it got
    // through. The core must come back to the quiet 4.8.
    in.activityLevel = std::numeric_limits<float>::quiet_NaN();
    in.activityTint = std::numeric_limits<float>::infinity();
    in.activityIntensityPercent = 100.0f;
    const auto broken = ui::cableStrokes (in);
    EXPECT_TRUE (std::isfinite (broken.coreWidth));
    EXPECT_FLOAT_EQ (broken.coreWidth, 4.8f) << "a non-finite level counts as none";

    in = {};
    // The reset above also drops the activity and the zoom of 2, so the widths below are those of
    // the default zoom. The kind colour is set again so that the selected colour has something to
    // override.
    in.kindColour = juce::Colour (0xB00072B2);
    in.selectedColour = juce::Colour (0xFFFF3F6A);
    in.selected = true;
    const auto selected = ui::cableStrokes (in);
    EXPECT_EQ (selected.colour, in.selectedColour);
    EXPECT_FLOAT_EQ (selected.coreWidth, 3.2f);
    EXPECT_FLOAT_EQ (selected.glowAlpha, 0.3f);
    EXPECT_FLOAT_EQ (selected.shadowAlpha, 0.38f);
    EXPECT_FLOAT_EQ (selected.glowWidth, 4.5f + 3.2f);
}

TEST (CanvasCableDash, DashesOf5AlternateWithGapsOf4AlongTheWholeCurve)
{
    // A straight curve of 90 px: ten periods of 9, so ten dashes of 5 px, whatever the steps.
    const ui::CableCurve line { ImVec2 { 0.0f, 0.0f }, ImVec2 { 30.0f, 0.0f }, ImVec2 { 60.0f, 0.0f }, ImVec2 { 90.0f, 0.0f } };
    // Adding up b.x - a.x gives the drawn length only because this line is horizontal and runs to
    // the right. A dash may arrive in several pieces, so the total and the starting places are
    // checked, not the number of pieces.
    float onLength = 0.0f;
    std::vector<std::pair<float, float>> pieces;
    ui::forEachCableDash (line, [&] (ImVec2 a, ImVec2 b) {
        onLength += b.x - a.x;
        pieces.emplace_back (a.x, b.x);
    });
    EXPECT_NEAR (onLength, 50.0f, 1.0e-2f);
    // The 1e-3 is added before the remainder is taken because a dash meant to start at 9 may come
    // out as 8.9999. Its remainder would be 8.9999, inside a gap, while with the shift it wraps
    // round to nearly 0.
    for (const auto& [from, to] : pieces)
        EXPECT_LT (std::fmod (from + 1.0e-3f, 9.0f), 5.0f + 1.0e-3f) << "every piece starts inside a dash";

    // Only one handle is infinite here and both ends are finite, so looking at the ends alone
    // would not be enough to refuse the curve.
    const ui::CableCurve broken { ImVec2 { 0.0f, 0.0f }, ImVec2 { std::numeric_limits<float>::infinity(), 0.0f },
                                  ImVec2 { 0.0f, 0.0f }, ImVec2 { 10.0f, 0.0f } };
    EXPECT_EQ (ui::forEachCableDash (broken, [] (ImVec2, ImVec2) {}), 0) << "a non-finite curve draws nothing";
    // Every coordinate is finite, but 3e9 px at 9 px a period would mean over 300 million dashes.
    // The cap keeps one absurd position from stalling the frame.
    const ui::CableCurve huge { ImVec2 { 0.0f, 0.0f }, ImVec2 { 1.0e9f, 0.0f }, ImVec2 { 2.0e9f, 0.0f }, ImVec2 { 3.0e9f, 0.0f } };
    EXPECT_LE (ui::forEachCableDash (huge, [] (ImVec2, ImVec2) {}), ui::maximumCableDashes);
}

TEST (CanvasColours, MixColoursMovesEveryChannelAndClampsT)
{
    const juce::Colour a (0x00000000), b (0xFF804020);
    const auto half = ui::mixColours (a, b, 0.5f);
    // The tolerance of 0.003 lies between half a step of an 8-bit channel, about 0.002, and a
    // whole step, about 0.004. Half of 255 may thus round either way, but a channel that is one
    // step off fails.
    EXPECT_NEAR (half.getFloatAlpha(), 0.5f, 0.003f);
    EXPECT_NEAR (half.getFloatRed(), 0.5f * 128.0f / 255.0f, 0.003f);
    EXPECT_NEAR (half.getFloatGreen(), 0.5f * 64.0f / 255.0f, 0.003f);
    EXPECT_NEAR (half.getFloatBlue(), 0.5f * 32.0f / 255.0f, 0.003f);
    // T is held between 0 and 1, and a T that is not a number gives the first colour unchanged.
    EXPECT_EQ (ui::mixColours (a, b, -1.0f), a);
    EXPECT_EQ (ui::mixColours (a, b, 3.0f), b);
    EXPECT_EQ (ui::mixColours (a, b, std::numeric_limits<float>::quiet_NaN()), a);
    // The body's selected tint: 0.45 of the way from the body bottom to the active fill.
    const auto tinted = ui::mixColours (juce::Colour (0xD1171B20), juce::Colour (0xE61D2B34), 0.45f);
    // In numbers: 209 + (230 - 209) x 0.45 = 218.45, which rounds to 218.
    EXPECT_EQ (tinted.getAlpha(), juce::roundToInt (0xD1 + (0xE6 - 0xD1) * 0.45f));
}

TEST (CanvasColours, CableAndPinColoursFollowTheKindAndUnknownKindsDrawAsParameters)
{
    const auto p = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    EXPECT_EQ (ui::cableColourOfKind (p, 0).getARGB(), 0xB00072B2u);
    EXPECT_EQ (ui::cableColourOfKind (p, 1).getARGB(), 0xB083C783u);
    EXPECT_EQ (ui::cableColourOfKind (p, 2).getARGB(), 0xB0B8B8B8u);
    EXPECT_EQ (ui::cableColourOfKind (p, 3).getARGB(), 0xB0E69F00u);
    // Kind 17 stands for any value outside the known ones and must get the same colour as kind 2.
    EXPECT_EQ (ui::cableColourOfKind (p, 17).getARGB(), 0xB0B8B8B8u);
    EXPECT_EQ (ui::pinHighlightOfKind (p, 0).getARGB(), 0xFF4DA6E6u);
    EXPECT_EQ (ui::pinHighlightOfKind (p, 1).getARGB(), 0xFF8BD38Fu) << "MIDI pins light in their own colour";
}

TEST (CanvasGradient, StripsFollowTheZoomAndTheRoundedCorners)
{
    std::array<ui::GradientStrip, ui::maximumGradientStrips> strips;
    // The function fills the caller's fixed array and returns how many strips it used; entries
    // beyond that count are not part of the result. The counts in this test agree with 12 x zoom
    // cut to a whole number and held between 3 and 12: 0.4 gives 4.8 and so 4, 0.1 gives the
    // minimum 3, and 2 gives the maximum 12.
    EXPECT_EQ (ui::gradientStrips (0.0f, 100.0f, 5.0f, 0.4f, strips), 4);
    EXPECT_EQ (ui::gradientStrips (0.0f, 100.0f, 5.0f, 0.1f, strips), 3);
    EXPECT_EQ (ui::gradientStrips (0.0f, 100.0f, 5.0f, 2.0f, strips), 12);

    const auto n = ui::gradientStrips (10.0f, 70.0f, 10.0f, 0.5f, strips);   // 6 strips of 10
    ASSERT_EQ (n, 6);
    EXPECT_FLOAT_EQ (strips[0].top, 10.0f);
    EXPECT_FLOAT_EQ (strips[0].bottom, 20.65f) << "overlaps the next strip";
    // The colour of a strip is taken at its middle, so the first of six lies at half a sixth,
    // about 0.083, and not at 0.
    EXPECT_FLOAT_EQ (strips[0].mix, 0.5f / 6.0f);
    // Middle 5 px from the top with radius 10: inset 10 − sqrt(100 − 25).
    EXPECT_NEAR (strips[0].inset, 10.0f - std::sqrt (75.0f), 1.0e-4f);
    // The third strip runs from 30 to 40, so its middle is 25 px below the top. That is past the
    // corner radius of 10, where the sides are straight and nothing is inset.
    EXPECT_FLOAT_EQ (strips[2].inset, 0.0f);
    EXPECT_NEAR (strips[5].inset, strips[0].inset, 1.0e-4f) << "symmetric at the bottom";

    EXPECT_EQ (ui::gradientStrips (50.0f, 50.0f, 6.0f, 1.0f, strips), 12) << "a flat rectangle still draws";
    // The scaled radius is held between 1 and 10: 6 x 2 = 12 comes down to 10, and 6 x 0.1 = 0.6
    // goes up to 1.
    EXPECT_FLOAT_EQ (ui::nodeCornerRadius (6, 2.0f), 10.0f);
    EXPECT_FLOAT_EQ (ui::nodeCornerRadius (6, 0.1f), 1.0f);
}

TEST (CanvasPins, TheFirstMatchingStateSetsColourGrowthAndRing)
{
    const auto p = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    struct Case { const char* what; ui::PinDrawState state; bool lit, grown, ring, halo; float alpha; };
    // Going by the labels, the four flags are hovered, highlighted, drag source and valid target.
    // They do not simply add up: a hovered valid target has ring and halo, whereas a drag source
    // grows only once it is over a valid target and never gets the ring in these rows.
    const Case cases[] = {
        { "resting", {}, false, false, false, false, 0.88f },
        { "hovered", { true, false, false, false }, true, true, true, false, 1.0f },
        { "highlighted", { false, true, false, false }, true, true, true, false, 1.0f },
        { "drag source", { false, false, true, false }, true, false, false, true, 1.0f },
        { "drag source over a valid target", { false, false, true, true }, true, true, false, true, 1.0f },
        { "valid target", { false, false, false, true }, true, true, false, true, 1.0f },
        { "hovered valid target: ring and halo", { true, false, false, true }, true, true, true, true, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto style = ui::pinDrawStyle (p, 0, c.state);
        EXPECT_EQ (style.colour.getARGB(), c.lit ? 0xFF4DA6E6u : 0xFF0072B2u) << c.what;
        EXPECT_EQ (style.grown, c.grown) << c.what;
        EXPECT_EQ (style.ring, c.ring) << c.what;
        EXPECT_EQ (style.halo, c.halo) << c.what;
        EXPECT_FLOAT_EQ (style.alpha, c.alpha) << c.what;
    }

    // The square is inset by 0.35 on each side: 8 - 0.7 = 7.3 wide, starting at 10.35.
    const auto square = ui::pinSquare ({ 10.0f, 10.0f, 8.0f, 8.0f }, 1.0f, false);
    EXPECT_FLOAT_EQ (square.square.width, 7.3f);
    EXPECT_FLOAT_EQ (square.square.x, 10.35f);
    EXPECT_FLOAT_EQ (square.radius, 2.4f);
    const auto tiny = ui::pinSquare ({ 10.0f, 10.0f, 2.0f, 2.0f }, 1.0f, true);
    EXPECT_FLOAT_EQ (tiny.radius, 2.0f) << "the radius is at least 2";
    EXPECT_FLOAT_EQ (tiny.square.width, 3.3f + 3.0f) << "side 4 for small dots, grown by 1.5 on each side";
}

TEST (CanvasScrollBar, TheThumbShowsTheVisibleShareAndItsPlace)
{
    const ui::CanvasRect strip { 100.0f, 54.0f, 10.0f, 404.0f };   // track length 400
    struct Case { const char* what; ui::ScrollBarRange range; bool visible; float thumbLength, thumbOffset; };
    // A range holds the content's start and end, then the visible start and end. The thumb is the
    // visible share of the track, 500 / 2000 x 400 = 100, which leaves 300 to travel. A start of
    // 750 out of the 1500 that can be scrolled puts it at 150.
    const Case cases[] = {
        { "a quarter shown, at the top", { 0.0, 2000.0, 0.0, 500.0 }, true, 100.0f, 0.0f },
        { "a quarter shown, at the end", { 0.0, 2000.0, 1500.0, 2000.0 }, true, 100.0f, 300.0f },
        { "halfway", { 0.0, 2000.0, 750.0, 1250.0 }, true, 100.0f, 150.0f },
        { "a tiny share: at least 28", { 0.0, 100000.0, 0.0, 100.0 }, true, 28.0f, 0.0f },
        { "everything shown: no bar", { 0.0, 2000.0, 0.0, 2000.0 }, false, 0.0f, 0.0f },
        { "empty range", { 0.0, 0.0, 0.0, 0.0 }, false, 0.0f, 0.0f },
        { "scrolled past the end: held to the track", { 0.0, 2000.0, 2500.0, 3000.0 }, true, 100.0f, 300.0f },
        { "not a number", { 0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 10.0 }, false, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto bar = ui::scrollBarThumb (strip, c.range, true);
        EXPECT_EQ (bar.visible, c.visible) << c.what;
        // A hidden bar promises nothing about its rectangles, so the zeros in those rows are never
        // compared.
        if (! c.visible)
            continue;
        EXPECT_FLOAT_EQ (bar.track.x, 103.0f) << c.what;
        EXPECT_FLOAT_EQ (bar.track.width, 4.0f) << c.what;
        EXPECT_FLOAT_EQ (bar.track.height, 400.0f) << c.what;
        EXPECT_FLOAT_EQ (bar.thumb.height, c.thumbLength) << c.what;
        EXPECT_FLOAT_EQ (bar.thumb.y, 56.0f + c.thumbOffset) << c.what;
    }

    // The same rules turned on their side: the track is 200 long from x = 2, half of it is thumb,
    // and the range is at its end, so the thumb starts at 2 + 100.
    const auto horizontal = ui::scrollBarThumb ({ 0.0f, 500.0f, 204.0f, 10.0f }, { 0.0, 1000.0, 500.0, 1000.0 }, false);
    ASSERT_TRUE (horizontal.visible);
    EXPECT_FLOAT_EQ (horizontal.thumb.width, 100.0f);
    EXPECT_FLOAT_EQ (horizontal.thumb.x, 102.0f);
    EXPECT_FLOAT_EQ (horizontal.thumb.y, 503.0f);

    // The strip of 20 leaves a track of 16. The minimum of 28 must give way to it, or the thumb
    // would stick out of its own track.
    const auto cramped = ui::scrollBarThumb ({ 0.0f, 0.0f, 10.0f, 20.0f }, { 0.0, 1000.0, 0.0, 500.0 }, true);
    EXPECT_FLOAT_EQ (cramped.thumb.height, 16.0f) << "a track shorter than 28 gets a thumb of the track";
    EXPECT_FALSE (ui::scrollBarThumb ({ 0.0f, 0.0f, 0.0f, 400.0f }, { 0.0, 1000.0, 0.0, 500.0 }, true).visible) << "no strip";
}

} // namespace
