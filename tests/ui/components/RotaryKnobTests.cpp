// The shared immediate-mode knob on an ImGui context without a renderer: where its parts go, the
// dial's arcs and pointer, and what pointer, wheel and typed input make of it.

#include "canvas/ImGuiHeadless.h"
#include "ui/components/RotaryKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

constexpr float rotaryTestPi = 3.14159265f;

// The dial's own angle (0 up, clockwise) of a point seen from the centre.
float dialAngleOf (ImVec2 centre, ImVec2 point)
{
    auto angle = std::atan2 (point.x - centre.x, centre.y - point.y);
    if (angle < 0.0f)
        angle += 2.0f * rotaryTestPi;
    return angle;
}

ImVec2 pointOnDial (ImVec2 centre, float dialAngle, float distance)
{
    return { centre.x + distance * std::sin (dialAngle), centre.y - distance * std::cos (dialAngle) };
}

// The vertices drawn in exactly this colour (anti-aliased fringes carry a transparent copy).
std::vector<ImVec2> verticesOfColour (const ImDrawList& list, ImU32 colour)
{
    std::vector<ImVec2> found;
    for (const auto& vertex : list.VtxBuffer)
        if (vertex.col == colour)
            found.push_back (vertex.pos);
    return found;
}

bool allVerticesFinite (const ImDrawList& list)
{
    for (const auto& vertex : list.VtxBuffer)
        if (! std::isfinite (vertex.pos.x) || ! std::isfinite (vertex.pos.y))
            return false;
    return true;
}

class RotaryKnobTest : public ::testing::Test
{
protected:
    ~RotaryKnobTest() override { ui::applyKnobInteractionSettings (0.1f, 0.1f, false); }

    // A 100 x 120 knob at (100, 100): no label, so the dial has radius 49 about (150, 151).
    ui::RotaryKnobOptions knob (float value, float minimum = 0.0f, float maximum = 1.0f, float step = 0.0f) const
    {
        ui::RotaryKnobOptions options;
        options.id = "##test-knob";
        options.theme = &theme;
        options.value = value;
        options.minimum = minimum;
        options.maximum = maximum;
        options.step = step;
        options.width = 100.0f;
        options.height = 120.0f;
        options.position = { 100.0f, 100.0f };
        options.usePosition = true;
        return options;
    }

    ui::RotaryKnobResult frame (const ui::RotaryKnobOptions& options)
    {
        ui::RotaryKnobResult result;
        imgui.frame ([&] (ImDrawList&) { result = ui::drawRotaryKnob (options, state); });
        return result;
    }

    // Moves the pointer, then runs a frame; the button as the latch holds it.
    ui::RotaryKnobResult frameAt (const ui::RotaryKnobOptions& options, ImVec2 pointer)
    {
        imgui.setPointer (pointer);
        return frame (options);
    }

    ui::RotaryKnobResult press (const ui::RotaryKnobOptions& options, ImVec2 pointer)
    {
        imgui.setPointer (pointer);
        imgui.input().pressButton (0);
        return frame (options);
    }

    ui::RotaryKnobResult release (const ui::RotaryKnobOptions& options)
    {
        imgui.input().releaseButton (0);
        return frame (options);
    }

    // Half a second of frames without input, so that the next press is no double click, then a
    // fresh knob state.
    void startOver (const ui::RotaryKnobOptions& options)
    {
        imgui.setPointer ({ 0.0f, 0.0f });
        for (int i = 0; i < 30; ++i)
            frame (options);
        state = {};
    }

    const ImVec2 centre { 150.0f, 151.0f };
    ImGuiHeadless imgui;
    GraphViewTheme theme;
    ui::RotaryKnobState state;
};

TEST_F (RotaryKnobTest, LayoutPlacesDialLabelAndValueRow)
{
    struct Case
    {
        const char* what;
        float width, height, scale;
        const char* label;
        float radius, centreX, centreY, rowTop, textWidth;
    };
    // Rectangle at (0, 0); value row 18 s high, field 72 s wide, padding 2 s; a label takes
    // min(10 s, line height) plus a gap of 2 s above the dial.
    const Case cases[] {
        { "square, no label", 100.0f, 100.0f, 1.0f, nullptr, 40.0f, 50.0f, 41.0f, 82.0f, 72.0f },
        { "square, label", 100.0f, 100.0f, 1.0f, "Gain", 32.0f, 50.0f, 45.0f, 82.0f, 72.0f },
        { "narrow: width decides", 40.0f, 200.0f, 1.0f, nullptr, 19.0f, 20.0f, 91.0f, 182.0f, 72.0f },
        { "zoom held to 2", 200.0f, 200.0f, 5.0f, nullptr, 80.0f, 100.0f, 82.0f, 164.0f, 144.0f },
        { "zoom held to 0.55", 100.0f, 100.0f, 0.1f, nullptr, 44.5f, 50.0f, 45.05f, 90.1f, 39.6f },
        { "one pixel: smallest area and radius", 1.0f, 1.0f, 1.0f, nullptr, 4.0f, 0.5f, 4.0f, -17.0f, 72.0f },
    };
    for (const auto& c : cases)
    {
        ui::RotaryKnobOptions options;
        options.width = c.width;
        options.height = c.height;
        options.scale = c.scale;
        options.label = c.label;
        const auto layout = ui::layoutRotaryKnob (options, { 500.0f, 500.0f }, { 0.0f, 0.0f }, 13.0f);
        EXPECT_NEAR (layout.radius, c.radius, 1.0e-3f) << c.what;
        EXPECT_NEAR (layout.centre.x, c.centreX, 1.0e-3f) << c.what;
        EXPECT_NEAR (layout.centre.y, c.centreY, 1.0e-3f) << c.what;
        EXPECT_NEAR (layout.rowTop, c.rowTop, 1.0e-3f) << c.what;
        EXPECT_NEAR (layout.textWidth, c.textWidth, 1.0e-3f) << c.what;
    }

    ui::RotaryKnobOptions unsized;
    unsized.scale = std::numeric_limits<float>::quiet_NaN();
    unsized.width = std::numeric_limits<float>::infinity();
    const auto layout = ui::layoutRotaryKnob (unsized, { 300.0f, 200.0f }, { 10.0f, 20.0f }, 13.0f);
    EXPECT_EQ (layout.scale, 1.0f) << "a zoom that is no number reads as 1";
    EXPECT_EQ (layout.size.x, 300.0f) << "an unusable width takes the available region";
    EXPECT_EQ (layout.size.y, 200.0f);
    EXPECT_EQ (layout.topLeft.x, 10.0f);
}

TEST_F (RotaryKnobTest, PointerAndValueArcFollowTheValue)
{
    struct Case { float norm; float pointerAngle; };
    // 1.2 pi at the start, 2.8 pi (0.8 pi past a full turn) at the end.
    const Case cases[] { { 0.0f, 1.2f * rotaryTestPi }, { 0.5f, 2.0f * rotaryTestPi }, { 1.0f, 0.8f * rotaryTestPi } };
    const auto pointerColour = ui::argbToImU32 (theme.cKnobPointer.argb, 1.0f);
    const auto valueColour = ui::argbToImU32 (theme.cKnobValue.argb, 1.0f);
    const auto radius = 40.0f;

    for (const auto& c : cases)
    {
        imgui.frame ([&] (ImDrawList& list) { ui::drawRotaryKnobFace (list, theme, centre, radius, c.norm, false, true, 1.0f); });
        const auto& list = imgui.drawList();

        // The pointer runs from 0.15 r to 0.58 r along its angle: its vertices centre on 0.365 r
        // (ImGui draws lines through pixel centres, half a pixel down and right).
        const auto pointer = verticesOfColour (list, pointerColour);
        ASSERT_FALSE (pointer.empty()) << c.norm;
        float middleX = 0.0f, middleY = 0.0f;
        for (const auto& p : pointer)
        {
            middleX += p.x / static_cast<float> (pointer.size());
            middleY += p.y / static_cast<float> (pointer.size());
        }
        const auto expected = pointOnDial (centre, c.pointerAngle, 0.365f * radius);
        EXPECT_NEAR (middleX, expected.x + 0.5f, 0.05f) << c.norm;
        EXPECT_NEAR (middleY, expected.y + 0.5f, 0.05f) << c.norm;

        // The value arc starts at the dial's start and ends at the pointer's angle; none at 0.
        const auto arc = verticesOfColour (list, valueColour);
        if (c.norm == 0.0f)
        {
            EXPECT_TRUE (arc.empty()) << "an empty value arc at the minimum";
            continue;
        }
        ASSERT_FALSE (arc.empty()) << c.norm;
        float first = 10.0f, last = -10.0f;
        for (const auto& p : arc)
        {
            auto angle = dialAngleOf (centre, p);
            if (angle < 1.0f * rotaryTestPi)
                angle += 2.0f * rotaryTestPi;   // past straight up: count on beyond a full turn
            first = std::min (first, angle);
            last = std::max (last, angle);
        }
        const auto sweepEnd = 1.2f * rotaryTestPi + 1.6f * rotaryTestPi * c.norm;
        EXPECT_NEAR (first, 1.2f * rotaryTestPi, 0.08f) << c.norm;   // the stroke's width widens it a little
        EXPECT_NEAR (last, sweepEnd, 0.08f) << c.norm;
    }
}

TEST_F (RotaryKnobTest, StylesDrawShadowHighlightAndInnerRingOnlyWhereTheyBelong)
{
    const auto shadow = ui::argbToImU32 (theme.cKnobShadow.argb, 1.0f);
    const auto highlight = ui::argbToImU32 (theme.cKnobHighlight.argb, 1.0f);
    const auto innerRing = ui::argbToImU32 (theme.cKnobInnerRing.argb, 1.0f);
    struct Case { bool flat, raised; bool hasShadow, hasHighlight, hasInnerRing; };
    const Case cases[] {
        { false, true, true, true, true },
        { false, false, false, true, true },
        { true, true, false, false, false },   // flat faces are never raised
    };
    for (const auto& c : cases)
    {
        imgui.frame ([&] (ImDrawList& list) { ui::drawRotaryKnobFace (list, theme, centre, 30.0f, 0.3f, c.flat, c.raised, 1.0f); });
        const auto& list = imgui.drawList();
        EXPECT_EQ (! verticesOfColour (list, shadow).empty(), c.hasShadow) << c.flat << c.raised;
        EXPECT_EQ (! verticesOfColour (list, highlight).empty(), c.hasHighlight) << c.flat << c.raised;
        EXPECT_EQ (! verticesOfColour (list, innerRing).empty(), c.hasInnerRing) << c.flat << c.raised;
    }

    imgui.frame ([&] (ImDrawList& list) { ui::drawRotaryKnobFace (list, theme, centre, 30.0f, 0.3f, false, false, 0.5f); });
    EXPECT_FALSE (verticesOfColour (imgui.drawList(), ui::argbToImU32 (theme.cKnobValue.argb, 0.5f)).empty())
        << "every colour takes the face's alpha";
}

// The pointer jumps onto the knob and presses within one frame: that frame's pointer delta is the
// whole travel, and the press lands anywhere on the dial. Neither may move the value.
TEST_F (RotaryKnobTest, APressThatLandsFromAfarKeepsTheValueWhereverItLands)
{
    struct Case { const char* what; float dialAngle; bool linear; bool shift; };
    const Case cases[] {
        { "lower right of the dial", 2.5f * rotaryTestPi, false, false },
        { "straight up", 2.0f * rotaryTestPi, false, false },
        { "the gap below", 1.0f * rotaryTestPi, false, false },
        { "linear drag, from the lower left", 1.3f * rotaryTestPi, true, false },
        { "fine drag, upper right", 2.3f * rotaryTestPi, false, true },
    };
    for (const auto& c : cases)
    {
        ui::applyKnobInteractionSettings (0.1f, 0.1f, c.linear);
        const auto options = knob (0.3f, 0.0f, 1.0f, 0.0f);
        startOver (options);   // leaves the pointer at (0, 0), far up and left
        ImGui::GetIO().KeyShift = c.shift;
        const auto pressed = press (options, pointOnDial (centre, c.dialAngle, 30.0f));
        ImGui::GetIO().KeyShift = false;
        EXPECT_TRUE (pressed.activated) << c.what;
        EXPECT_FALSE (pressed.changed) << c.what;
        EXPECT_NEAR (pressed.value, 0.3f, 1.0e-6f) << c.what;
        const auto held = frame (options);
        EXPECT_FALSE (held.changed) << c.what << ": held still after the press";
        EXPECT_STREQ (state.text, "0.3") << c.what;
        const auto released = release (options);
        EXPECT_TRUE (released.released) << c.what;
        EXPECT_FALSE (released.changed) << c.what;
        EXPECT_FALSE (release (options).released) << c.what << ": the end is reported once";
    }
}

TEST (RotaryKnobTurn, OnlyHowThePointerTurnedRoundTheCentreCounts)
{
    struct Turn { ImVec2 from, to; float radians; };
    const Turn turns[] {
        { { 100.0f, 90.0f }, { 110.0f, 100.0f }, 0.5f * rotaryTestPi },    // top to right: a quarter clockwise
        { { 110.0f, 100.0f }, { 100.0f, 90.0f }, -0.5f * rotaryTestPi },   // and back
        { { 95.0f, 110.0f }, { 105.0f, 110.0f }, -0.9273f },               // across the bottom, anticlockwise
        { { 100.0f, 90.0f }, { 100.0f, 90.0f }, 0.0f },                    // a press that did not move
        { { 102.0f, 101.0f }, { 110.0f, 100.0f }, 0.0f },                  // from within 5 px of the centre
        { { 100.0f, 90.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, 0.0f },
    };
    for (const auto& t : turns)
        EXPECT_NEAR (ui::knobPointerTurn ({ 100.0f, 100.0f }, t.from, t.to), t.radians, 1.0e-4f) << t.from.x << ", " << t.to.x;
}

TEST_F (RotaryKnobTest, TheDialTurnsAsThePointerTurnsRoundIt)
{
    // Pressed on the lower right while the value points elsewhere; a tenth of the sweep clockwise
    // raises the value by a tenth of the range, whatever angle the press was at.
    auto options = knob (0.3f, 0.0f, 1.0f, 0.0f);
    const auto from = 2.5f * rotaryTestPi;
    frameAt (options, pointOnDial (centre, from, 30.0f));
    press (options, pointOnDial (centre, from, 30.0f));
    const auto turned = frameAt (options, pointOnDial (centre, from + 0.16f * rotaryTestPi, 30.0f));
    EXPECT_TRUE (turned.changed);
    EXPECT_NEAR (turned.value, 0.4f, 0.005f) << "ImGui takes the pointer to whole pixels";
    release (options);
}

TEST_F (RotaryKnobTest, DragStopsAtTheEndsInsteadOfWrappingAcrossTheGap)
{
    auto options = knob (0.5f);
    frameAt (options, pointOnDial (centre, 2.0f * rotaryTestPi, 30.0f));
    press (options, pointOnDial (centre, 2.0f * rotaryTestPi, 30.0f));

    // Clockwise round the dial, past its end, across the gap and up the far side.
    float last = 0.0f;
    for (const auto angle : { 2.3f, 2.6f, 2.79f, 2.95f, 3.1f, 3.3f, 3.5f })
    {
        const auto result = frameAt (options, pointOnDial (centre, angle * rotaryTestPi, 30.0f));
        if (result.changed)
            last = result.value;
        options.value = last;   // the caller applies each change
    }
    EXPECT_FLOAT_EQ (last, 1.0f) << "held at the maximum, never wrapped to the minimum";

    // Turned back anticlockwise, the value follows again from the end.
    const auto back = frameAt (options, pointOnDial (centre, 3.2f * rotaryTestPi, 30.0f));
    EXPECT_TRUE (back.changed);
    EXPECT_NEAR (back.value, 1.0f - 0.3f / 1.6f, 0.005f) << "ImGui takes the pointer to whole pixels";
}

TEST_F (RotaryKnobTest, LinearAndFineDragsUseThePointersMovement)
{
    struct Case { const char* what; bool linearSetting; bool shift; float expected; };
    // From n = 0.25, 90 px to the right.
    const Case cases[] {
        { "linear drag: half the range", true, false, 0.75f },
        { "Shift: the fine-tuning share of that", false, true, 0.25f + 0.5f * 0.1f },
    };
    for (const auto& c : cases)
    {
        ui::applyKnobInteractionSettings (0.1f, 0.1f, c.linearSetting);
        auto options = knob (0.25f);
        startOver (options);
        const auto start = pointOnDial (centre, 2.0f * rotaryTestPi, 20.0f);
        frameAt (options, start);
        ImGui::GetIO().KeyShift = c.shift;
        press (options, start);   // a linear drag does not jump on the press
        ImGui::GetIO().KeyShift = false;   // fine-tuning follows Shift at the start only
        ui::RotaryKnobResult result;
        for (int i = 1; i <= 9; ++i)
            result = frameAt (options, { start.x + 10.0f * static_cast<float> (i), start.y });
        EXPECT_NEAR (result.value, c.expected, 1.0e-4f) << c.what;
        release (options);
    }
}

TEST_F (RotaryKnobTest, DoubleClickIsReportedWithoutStartingADrag)
{
    const auto options = knob (0.3f);
    const auto onDial = pointOnDial (centre, 2.5f * rotaryTestPi, 30.0f);
    frameAt (options, onDial);
    press (options, onDial);
    release (options);
    const auto second = press (options, onDial);
    EXPECT_TRUE (second.doubleClicked);
    EXPECT_FALSE (second.activated);
    EXPECT_FALSE (second.released);
    EXPECT_FALSE (state.hasPending) << "a double click drops the pending value";
    EXPECT_FALSE (state.dragging);
    release (options);
}

TEST_F (RotaryKnobTest, WheelOverTheDialStepsTheValueOnlyWhenEnabled)
{
    auto options = knob (0.0f);
    frameAt (options, centre);
    ImGui::GetIO().MouseWheel = 1.0f;
    const auto off = frame (options);
    EXPECT_FALSE (off.wheelUsed);
    EXPECT_FALSE (off.changed);

    options.wheelEnabled = true;
    state = {};
    ImGui::GetIO().MouseWheel = 1.0f;
    const auto on = frame (options);
    EXPECT_TRUE (on.wheelUsed);
    EXPECT_TRUE (on.wheelChanged);
    EXPECT_TRUE (on.changed);
    EXPECT_NEAR (on.value, 0.1f, 1.0e-5f) << "one notch is the wheel sensitivity's share of the range";

    imgui.setPointer ({ 5.0f, 5.0f });
    ImGui::GetIO().MouseWheel = 1.0f;
    EXPECT_FALSE (frame (options).wheelUsed) << "away from the dial the wheel is not taken";
}

TEST_F (RotaryKnobTest, TypedTextCommitsItsNumberOrZeroIntoTheRange)
{
    auto& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeyMap[ImGuiKey_Backspace] = 8;
    const auto tap = [&] (int key, const ui::RotaryKnobOptions& options)
    {
        imgui.input().pressKey (key);
        const auto result = frame (options);
        imgui.input().releaseKey (key);
        frame (options);
        return result;
    };

    struct Case { const char* typed; float expected; };
    // Range 3 .. 9, showing 7: a number is snapped into the range, anything else commits 0.
    const Case cases[] { { "5", 5.0f }, { "42", 9.0f }, { "abc", 3.0f }, { "nan", 3.0f } };
    for (const auto& c : cases)
    {
        const auto options = knob (7.0f, 3.0f, 9.0f);
        startOver (options);
        frame (options);
        ASSERT_STREQ (state.text, "7");
        const auto field = ImVec2 { 100.0f + 50.0f + 30.0f, 100.0f + 120.0f - 9.0f };   // right of the text
        press (options, field);
        release (options);
        ASSERT_TRUE (state.textActive) << c.typed;

        tap (8, options);   // backspace the "7"
        io.AddInputCharactersUTF8 (c.typed);
        frame (options);
        imgui.input().pressKey (13);
        const auto committed = frame (options);
        imgui.input().releaseKey (13);
        EXPECT_TRUE (committed.changed) << c.typed;
        EXPECT_FLOAT_EQ (committed.value, c.expected) << c.typed;
        frame (options);
    }
}

TEST_F (RotaryKnobTest, DrawsNothingWithoutAnIdOrATheme)
{
    for (const bool withId : { false, true })
    {
        auto options = knob (0.4f);
        if (withId)
            options.theme = nullptr;
        else
            options.id = nullptr;
        imgui.setPointer (centre);
        imgui.input().pressButton (0);
        const auto result = frame (options);
        imgui.input().releaseButton (0);
        EXPECT_TRUE (imgui.drawList().VtxBuffer.empty()) << withId;
        EXPECT_FALSE (result.changed);
        EXPECT_FALSE (result.activated);
        EXPECT_EQ (result.value, 0.4f);
        frame (options);
    }
}

TEST_F (RotaryKnobTest, OddSizesAndValuesDrawFiniteGeometry)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case { float width, height, scale, value, minimum, maximum; };
    const Case cases[] {
        { 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f },
        { 20000.0f, 20000.0f, 1.0f, 0.5f, 0.0f, 1.0f },
        { 80.0f, 80.0f, nan, nan, 0.0f, 1.0f },
        { 80.0f, 80.0f, 1.0f, inf, 5.0f, 5.0f },       // an empty range
        { 80.0f, 80.0f, 1.0f, 0.0f, 9.0f, -9.0f },     // a reversed range
        { inf, nan, 1.0f, 1.0e30f, -1.0e30f, 1.0e30f },
    };
    for (const auto& c : cases)
    {
        auto options = knob (c.value, c.minimum, c.maximum);
        startOver (options);
        options.width = c.width;
        options.height = c.height;
        options.scale = c.scale;
        options.label = "Label";
        options.unit = "dB";
        const auto layout = ui::layoutRotaryKnob (options, { 800.0f, 600.0f }, {}, 13.0f);
        frameAt (options, layout.centre);
        press (options, { layout.centre.x + 10.0f, layout.centre.y - 3.0f });
        const auto result = frameAt (options, { layout.centre.x + 40.0f, layout.centre.y + 40.0f });
        EXPECT_TRUE (! result.changed || std::isfinite (result.value)) << c.width << " x " << c.height;
        EXPECT_TRUE (allVerticesFinite (imgui.drawList())) << c.width << " x " << c.height;
        release (options);
    }
}

} // namespace
